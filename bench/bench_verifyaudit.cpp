// verify-audit over 10,000 to 1,000,000 audit rows (SQLite file): the whole check (read
// every row in order, hash it with the one before, compare) beside its floor, the same
// bytes hashed in a plain loop from memory, chained the same way. The log is written once
// per size through the server's own append, in one transaction.
#include "AuditChain.h"
#include "ServerDb.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// One row's fields as the chain frames them: a null mark, or a mark, a 64-bit length and the
// UTF-8 bytes.
void frame(QByteArray &out, const QVariant &v)
{
    out.append(char(v.isNull() ? 0 : 1));
    if (v.isNull())
        return;
    const QByteArray b = v.toString().toUtf8();
    const quint64 n = quint64(b.size());
    for (int i = 0; i < 8; ++i)
        out.append(char(n >> (8 * i)));
    out.append(b);
}

struct Fixture
{
    QTemporaryDir dir;
    QString path;
    std::vector<QByteArray> framed;   // each row's fields after its predecessor's hash

    explicit Fixture(int rows)
    {
        path = dir.filePath(QStringLiteral("audit.db"));
        ServerDb db;
        QString error;
        if (!db.open(path, &error))
            throw std::runtime_error(error.toStdString());
        QList<AuditEntry> entries;
        entries.reserve(rows);
        framed.reserve(size_t(rows));
        for (int i = 0; i < rows; ++i) {
            AuditEntry e;
            e.time = QStringLiteral("2024-06-28T09:%1:%2.%3").arg(i / 60000 % 60, 2, 10, QLatin1Char('0'))
                         .arg(i / 1000 % 60, 2, 10, QLatin1Char('0')).arg(i % 1000, 3, 10, QLatin1Char('0'));
            e.operatorId = 1 + i % 3;
            e.operation = i % 4 == 0 ? QStringLiteral("LOGIN") : QStringLiteral("ARCLS_Add");
            e.record = QStringLiteral("12/%1").arg(100000 + i);
            e.outcome = QStringLiteral("OK");
            if (i % 4 != 0)
                e.after = QStringLiteral("{\"l_ztbh\":12,\"l_zqnm\":%1,\"vc_zclb\":\"2\",\"vc_old_fl\":\"7\",\"vc_new_fl\":\"6\"}")
                              .arg(100000 + i);
            QByteArray f;
            frame(f, e.time);
            frame(f, QString::number(e.operatorId.toLongLong()));
            frame(f, e.operation);
            frame(f, e.record);
            frame(f, e.outcome);
            frame(f, e.before);
            frame(f, e.after);
            framed.push_back(f);
            entries.append(e);
        }
        db.begin();
        appendAudit(db, entries);
        db.commit();
        sealAudit(db);
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
};

Fixture &fixture(int rows)
{
    static std::map<int, std::unique_ptr<Fixture>> all;
    auto &f = all[rows];
    if (!f)
        f = std::make_unique<Fixture>(rows);
    return *f;
}

void args(benchmark::internal::Benchmark *b)
{
    for (int n : {10000, 100000, 1000000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
    // The 1,000,000-row check takes seconds; a few iterations give a stable median.
    b->MinTime(0.5);
}

// The floor: the same framed bytes, each hashed after the hex of the one before, as the
// chain does, with nothing read from a database.
void BM_FloorHashLoop(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    if (sodium_init() < 0)
        throw std::runtime_error("sodium_init");
    for (auto _ : state) {
        QByteArray prev;
        unsigned char out[crypto_generichash_BYTES];
        for (const QByteArray &row : f.framed) {
            QByteArray head;
            frame(head, prev.isNull() ? QString(QLatin1String("")) : QString::fromLatin1(prev));
            crypto_generichash_state st;
            crypto_generichash_init(&st, nullptr, 0, sizeof out);
            crypto_generichash_update(&st, reinterpret_cast<const unsigned char *>(head.constData()), size_t(head.size()));
            crypto_generichash_update(&st, reinterpret_cast<const unsigned char *>(row.constData()), size_t(row.size()));
            crypto_generichash_final(&st, out, sizeof out);
            prev = QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex();
        }
        benchmark::DoNotOptimize(prev);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FloorHashLoop)->Apply(args);

void BM_VerifyAudit(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    ServerDb db;
    QString error;
    if (!db.open(f.path, &error))
        throw std::runtime_error(error.toStdString());
    for (auto _ : state) {
        const AuditCheck c = verifyAuditChain(db);
        if (!c.ok || c.rows != state.range(0))
            state.SkipWithError("the chain does not verify");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VerifyAudit)->Apply(args);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
