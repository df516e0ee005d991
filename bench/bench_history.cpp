// A record's history ("ARCLS_History" on the server) in an audit log of 1,000 and of
// 1,000,000 rows, on a SQLite file and, where QY_BENCH_PG names a server, on PostgreSQL: the
// same record, the same eight events (added, changed twice,
// a refused verification, verified, generated... as the server writes them), the rest of the
// log other records' rows. The index by record keeps the cost that of the record's own rows:
// the floor is the small log's, the goal a ratio of about 1 at a thousand times the rows.
#include "AppServerEngine.h"
#include "AppServerEngine_p.h"
#include "PgAdmin.h"
#include "RecordHistory.h"
#include "ServerAdmin.h"
#include "ServerDb.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace {

Decimal dec(const char *t)
{
    return *Decimal::parse(t);
}

qint64 count(ServerDb &db, const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery q = db.exec(sql, binds);
    return q.next() ? q.value(0).toLongLong() : -1;
}

QString pgBaseUrl()
{
    return qEnvironmentVariable("QY_BENCH_PG");
}

struct Fixture
{
    QTemporaryDir dir;
    QString path;   // a SQLite file or a PostgreSQL URL
    int record = 0;

    Fixture(int rows, bool pg)
    {
        if (pg) {
            const QString name = QStringLiteral("qy_bench_history_%1").arg(rows);
            pgAdminExec(pgBaseUrl(), QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
            pgAdminExec(pgBaseUrl(), QStringLiteral("CREATE DATABASE %1").arg(name));
            path = pgUrlWithDatabase(pgBaseUrl(), name);
        } else {
            path = dir.filePath(QStringLiteral("history.db"));
        }
        AppServerEngine engine;
        QString error;
        if (!engine.open(path, &error))
            throw std::runtime_error(error.toStdString());
        ServerDb &db = engineDatabase(engine);
        int maker = 0, other = 0, checker = 0;
        {
            ServerAdmin a(db);
            db.begin();
            a.addBook(12, QStringLiteral("债券一号"), 1);
            // Hashing the passwords is not what is measured: nobody logs in here.
            maker = a.addOperator(QStringLiteral("maker"), QStringLiteral("录入员"), QStringLiteral("x"));
            other = a.addOperator(QStringLiteral("maker2"), QStringLiteral("全权用户"), QStringLiteral("x"));
            checker = a.addOperator(QStringLiteral("checker"), QStringLiteral("复核员"), QStringLiteral("x"));
            for (int op : {maker, other})
                a.grantBook(op, 12, 1 | 2 | 4 | 8);
            a.grantBook(checker, 12, 4 | 8);
            a.setAccountParam(0, QStringLiteral("FHSZ_ARCLSSZ"), QStringLiteral("1"));
            a.addSecurity(1001, QStringLiteral("019547"), QString(), QStringLiteral("16国债19"), QStringLiteral("2"), 1);
            a.addSecurity(2001, QStringLiteral("101516"), QString(), QStringLiteral("国债1516"), QStringLiteral("2"), 2);
            a.addHolding(12, QStringLiteral("2"), 1001, dec("1000"), dec("100500.00"), dec("-250.40"), dec("1200.00"));
            db.commit();
        }
        const auto call = [&](int op, const char *operation, const QString &param) {
            const ServerReply r = engine.call(op, QString::fromLatin1(operation), param);
            return r.result;
        };
        const QString save = QStringLiteral("<param ItemID=\"%1\" Verify=\"1\" FundID=\"12\" ZQNM=\"%2\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>");
        record = call(maker, "ARCLS_Add", save.arg(0).arg(1001));
        // Half the log before the record's first event, half after, so its rows are spread.
        fill(db, rows / 2, 0);
        call(other, "ARCLS_Edit", save.arg(record).arg(2001));
        call(other, "ARCLS_Edit", save.arg(record).arg(1001));
        call(other, "ARCLS_Check", QStringLiteral("<Params ItemID=\"%1\"/>").arg(record));
        call(checker, "ARCLS_Check", QStringLiteral("<Params ItemID=\"%1\"/>").arg(record));
        call(checker, "ARCLS_UnCheck", QStringLiteral("<Params ItemID=\"%1\"/>").arg(record));
        call(maker, "ARCLS_Edit", save.arg(record).arg(2001));
        call(checker, "ARCLS_Check", QStringLiteral("<Params ItemID=\"%1\"/>").arg(record));
        fill(db, rows - int(count(db, QStringLiteral("SELECT COUNT(*) FROM t_audit"))), rows / 2);
        db.exec(QString::fromLatin1(pg ? "VACUUM ANALYZE" : "ANALYZE"));
        if (!pg)
            db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    // Other records' rows, as the server writes them for changes (the chain's columns are not
    // what a history reads).
    static void fill(ServerDb &db, int rows, int from)
    {
        if (rows <= 0)
            return;
        const bool pg = db.isPostgres();
        db.begin();
        db.exec(QStringLiteral("%1 INSERT INTO t_audit (vc_time, l_operator, vc_operation, vc_record, vc_outcome, vc_before, vc_after)"
            " SELECT '2024-06-28T10:00:00.000', 1 + n % 3, CASE n % 4 WHEN 0 THEN 'ARCLS_Add' WHEN 1 THEN 'ARCLS_Edit'"
            " WHEN 2 THEN 'ARCLS_Check' ELSE 'LOGIN' END, CAST(100000 + n / 4 AS VARCHAR), 'OK',"
            " '{\"l_ztbh\":\"12\",\"l_zqnm\":\"1001\",\"vc_zclb\":\"2\",\"l_state\":\"0\"}',"
            " '{\"l_ztbh\":\"12\",\"l_zqnm\":\"1001\",\"vc_zclb\":\"2\",\"l_state\":\"1\"}' FROM %2")
                    .arg(pg ? QString() : QStringLiteral("WITH RECURSIVE g(n) AS (SELECT CAST(? AS INTEGER) UNION ALL SELECT n + 1 FROM g WHERE n < ?)"),
                         pg ? QStringLiteral("generate_series(CAST(? AS INTEGER), CAST(? AS INTEGER)) AS n") : QStringLiteral("g")),
            {from + 1, from + rows});
        db.commit();
    }
};

Fixture &fixture(int rows, bool pg)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<Fixture>> all;
    auto &f = all[{rows, pg}];
    if (!f)
        f = std::make_unique<Fixture>(rows, pg);
    return *f;
}

void history(benchmark::State &state, bool pg)
{
    Fixture &f = fixture(int(state.range(0)), pg);
    ServerDb db;
    QString error;
    if (!db.open(f.path, &error))
        throw std::runtime_error(error.toStdString());
    const qint64 rows = count(db, QStringLiteral("SELECT COUNT(*) FROM t_audit"));
    for (auto _ : state) {
        ServerDb::Transaction tx(db, ServerDb::Mode::Read);
        const HistoryAnswer h = recordHistory(db, f.record, [](int) { return true; });
        if (h.events != 8)
            state.SkipWithError("the record's history is not its eight events");
        benchmark::DoNotOptimize(h.rows);
    }
    state.counters["log rows"] = double(rows);
}

void BM_RecordHistory(benchmark::State &state) { history(state, false); }
void BM_RecordHistoryPg(benchmark::State &state) { history(state, true); }
BENCHMARK(BM_RecordHistory)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The PostgreSQL runs only where a server is named.
    if (!pgBaseUrl().isEmpty())
        benchmark::RegisterBenchmark("BM_RecordHistoryPg", BM_RecordHistoryPg)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
