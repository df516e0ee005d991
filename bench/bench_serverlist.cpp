// "ARCLS_List" on the server engine for 1,000 to 100,000 reclassification records (bonds over
// two books, SQLite file): the whole call (parameter, transaction, rights, the record set
// answered) beside the floor, the same JOIN through the sqlite3 C API reading every column,
// and the same JOIN alone through ServerDb's cached cursor (every column read as a variant). With QY_BENCH_PG
// holding a PostgreSQL URL (scripts/pg-test-cluster start prints one), the same on a database
// of its own there, beside the same JOIN through libpq.
#include "AppServerEngine.h"
#include "AppServerEngine_p.h"
#include "PgAdmin.h"
#include "BussinessMethod.h"
#include "EmbeddedTransport.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include "TADODataSet.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <malloc.h>
#include <pugixml.hpp>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace {

// The fixtures create the operator with this password and the transport benchmarks log in with it,
// so both sides must take it from here.
const QString Password = QStringLiteral("bench-pw");

// Selects 16 columns, and the reading loops below count to a literal 16, so change them together.
// A record joins t_security when its vc_zclb is '2' or '11' and t_counterparty otherwise; the LEFT
// JOINs keep a record with no match, its columns null. BM_FloorPqJoin searches for the exact text
// "(?, ?)" to put in its own placeholders, so that text must stay as it is and occur once.
const char *const JoinSql =
    "SELECT a.l_id, a.l_ztbh, a.d_date, a.vc_zclb, a.l_zqnm, a.vc_old_fl, a.vc_new_fl, a.l_cflzt, a.l_state,"
    " a.l_llr, a.l_fhr, s.vc_zqdm, s.vc_zqmc, s.l_sclb, c.vc_ywdm, c.vc_kmxfbm"
    " FROM t_arcls a"
    " LEFT JOIN t_security s ON a.vc_zclb IN ('2', '11') AND s.l_zqnm = a.l_zqnm AND s.vc_zclb = a.vc_zclb"
    " LEFT JOIN t_counterparty c ON a.vc_zclb NOT IN ('2', '11') AND c.l_id = a.l_zqnm AND c.vc_zclb = a.vc_zclb"
    " WHERE a.l_ztbh IN (?, ?) ORDER BY a.l_ztbh, a.l_id";

struct Fixture
{
    // QTemporaryDir deletes the folder, and the database in it, when the fixture is destroyed, so
    // the fixture must outlive each connection opened on path.
    QTemporaryDir dir;
    QString path;
    // The id addOperator returned; the engine benchmarks make their calls as this operator.
    int maker = 0;

    explicit Fixture(int records)
    {
        path = dir.filePath(QStringLiteral("list.db"));
        ServerDb db;
        QString error;
        if (!db.open(path, &error))
            throw std::runtime_error(error.toStdString());
        ServerAdmin admin(db);
        // One transaction around the whole fill; without it SQLite would commit each insert on its
        // own, which is very slow at 100,000 records.
        db.begin();
        admin.addBook(1, QStringLiteral("稳健债券基金"), 1);
        admin.addBook(2, QStringLiteral("固定收益专户"), 1);
        maker = admin.addOperator(QStringLiteral("maker"), QStringLiteral("录入员"), Password);
        for (int b : {1, 2})
            admin.grantBook(maker, b, 1 | 2);
        admin.grantForm(maker, QStringLiteral("ARCLS"), 1 | 2);
        // The record count must be even: 1,000 records give 500 securities and 500 rows in each of
        // two books, while 1,001 would still give 1,000 rows and fail the row count checks.
        const int securities = records / 2;   // each in both books
        // The number 100000 + i and the class '2' are repeated in the records inserted below; that
        // match is what lets the JOIN find a security for each record.
        for (int i = 0; i < securities; ++i)
            admin.addSecurity(100000 + i, QStringLiteral("%1").arg(100000 + i), QString(),
                              QStringLiteral("国债%1").arg(i), QStringLiteral("2"), 1 + i % 2);
        for (int b : {1, 2})
            for (int i = 0; i < securities; ++i) {
                // Every third security (i = 0, 3, 6 ...) gets a dated, completed record; the
                // others have a null d_date and l_fhr. With 500 securities that is 167 completed
                // records per book, so the readers meet both nulls and values in these columns.
                const bool done = i % 3 == 0;
                db.exec(QStringLiteral("INSERT INTO t_arcls (l_ztbh, d_date, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl,"
                                       " l_cflzt, l_state, l_llr, l_fhr, l_cjr, vc_cjsj)"
                                       " VALUES (?, ?, '2', ?, '7', '6', ?, ?, ?, ?, ?, '2024-06-28T09:00:00')"),
                        {b, done ? QVariant(QStringLiteral("2024-06-28")) : QVariant(), 100000 + i, done ? 2 : 1,
                         done ? 1 : 0, maker, done ? QVariant(maker) : QVariant(), maker});
            }
        db.commit();
        // In WAL mode this moves the committed pages into the database file and empties the log,
        // so the timed reads do not go through a long WAL. It has to follow the commit, as a
        // checkpoint cannot run inside an open write transaction.
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
};

// Builds the database for a size on first use and keeps it until the process exits. The benchmark
// library may call a function several times per size while it settles the iteration count, and the
// map spares a refill each time. The map has no lock, so calls must come from one thread.
Fixture &fixture(int records)
{
    static std::map<int, std::unique_ptr<Fixture>> all;
    auto &f = all[records];
    // A constructor that throws leaves the entry null, so the next call for that size tries again.
    if (!f)
        f = std::make_unique<Fixture>(records);
    return *f;
}

void args(benchmark::internal::Benchmark *b)
{
    for (int n : {1000, 10000, 100000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

void BM_FloorSqliteJoin(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    sqlite3 *db = nullptr;
    // Opening and preparing stay outside the timed loop, so the floor counts binding, stepping and
    // reading but not the parsing of the SQL.
    if (sqlite3_open_v2(f.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("sqlite3_open_v2");
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, JoinSql, -1, &st, nullptr);
    for (auto _ : state) {
        // The two placeholders are the book ids 1 and 2, which together hold all the records of
        // the fixture.
        sqlite3_bind_int(st, 1, 1);
        sqlite3_bind_int(st, 2, 2);
        // Every value read feeds this sum, which goes to DoNotOptimize, so the compiler cannot
        // drop the column reads.
        std::size_t bytes = 0;
        long rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < 16; ++c) {
                // A null column is not SQLITE_INTEGER and its text pointer is null, so it adds
                // nothing. The text is fetched before its size because sqlite3_column_bytes then
                // gives the length of that UTF-8 form; for an empty string t[0] is the terminating
                // zero.
                if (sqlite3_column_type(st, c) == SQLITE_INTEGER)
                    bytes += std::size_t(sqlite3_column_int(st, c));
                else if (const unsigned char *t = sqlite3_column_text(st, c))
                    bytes += std::size_t(sqlite3_column_bytes(st, c)) + t[0];
            }
            ++rows;
        }
        // A statement that has been stepped must be reset before values can be bound to it again
        // in the next iteration.
        sqlite3_reset(st);
        // This also catches SQLite errors: a failed prepare or step ends the loop above early, and
        // the count falls short.
        if (rows != state.range(0))
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(bytes);
    }
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // an unfinalized statement.
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Items are records, so the reported rate is records per second and can be compared across the
    // sizes and the benchmarks.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FloorSqliteJoin)->Apply(args);

// The JOIN alone through ServerDb's cached cursor, every column read.
void runServerDbJoin(benchmark::State &state, const QString &database)
{
    ServerDb db;
    QString error;
    if (!db.open(database, &error))
        throw std::runtime_error(error.toStdString());
    const QString sql = QString::fromLatin1(JoinSql);
    for (auto _ : state) {
        // The query is issued anew in each iteration with the same SQL text, so the time includes
        // finding the statement as well as binding and reading.
        ServerDb::Cursor q = db.query(sql, {1, 2});
        qsizetype n = 0;
        // Counting the non-null values makes each column pass through a QVariant; a null adds 0.
        while (q.next())
            for (int c = 0; c < 16; ++c)
                n += q.value(c).isNull() ? 0 : 1;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ServerDbJoin(benchmark::State &state)
{
    runServerDbJoin(state, fixture(int(state.range(0))).path);
}
BENCHMARK(BM_ServerDbJoin)->Apply(args);

void BM_ArclsList(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    AppServerEngine engine;
    QString error;
    // The engine is opened once, before timing, so the loop measures calls on an engine that is
    // already running.
    if (!engine.open(f.path, &error, false))
        throw std::runtime_error(error.toStdString());
    // Names both books, and the answer has to hold completed and open records alike: at 1,000
    // records, 334 are dated 2024-06-28 and 666 have no date, and all 1,000 must come back.
    const QString param = QStringLiteral("<param FundID=\"1,2\" RQ=\"2024-06-28\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>");
    for (auto _ : state) {
        const ServerReply r = engine.call(f.maker, QStringLiteral("ARCLS_List"), param);
        // On success the result is the number of records listed. Any other value fails the run,
        // with the engine's own error text where there is one.
        if (r.result != state.range(0))
            state.SkipWithError(r.errorText.isEmpty() ? "wrong row count" : r.errorText.toUtf8().constData());
        benchmark::DoNotOptimize(r.data.get());
    }
    // Read after the loop and reported as it stands, not divided by iterations; a figure that grew
    // with the iteration count would mean that statements are being prepared again on each call.
    state.counters["statements prepared"] = double(engineDatabase(engine).preparedCount());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArclsList)->Apply(args);

// A one-code list on a book of 500 records and on one of 50,000, in one database (one security
// master of 50,000 bonds, the first 500 of them in the small book): the code is matched on the
// securities, so the large book's list costs what the small one's does. The small book is the
// floor; the ratio is the large book's time over it.
struct OneCodeFixture
{
    QTemporaryDir dir;
    QString path;
    int maker = 0;
    // These are both the record counts of the two books and the benchmark arguments by which
    // listOneCode picks a book, so they must differ. Small must also stay above 250, or the small
    // book loses the code that is searched for.
    static constexpr int Large = 50000, Small = 500;

    OneCodeFixture()
    {
        path = dir.filePath(QStringLiteral("onecode.db"));
        ServerDb db;
        QString error;
        if (!db.open(path, &error))
            throw std::runtime_error(error.toStdString());
        ServerAdmin admin(db);
        db.begin();
        admin.addBook(1, QStringLiteral("稳健债券基金"), 1);
        admin.addBook(2, QStringLiteral("固定收益专户"), 1);
        maker = admin.addOperator(QStringLiteral("maker"), QStringLiteral("录入员"), Password);
        for (int b : {1, 2})
            admin.grantBook(maker, b, 1 | 2);
        admin.grantForm(maker, QStringLiteral("ARCLS"), 1 | 2);
        for (int i = 0; i < Large; ++i)
            admin.addSecurity(100000 + i, QStringLiteral("%1").arg(100000 + i), QString(),
                              QStringLiteral("国债%1").arg(i), QStringLiteral("2"), 1 + i % 2);
        // Book 1 gets all 50,000 securities and book 2 the first 500, numbers 100000 to 100499.
        for (int b : {1, 2})
            for (int i = 0; i < (b == 1 ? Large : Small); ++i)
                db.exec(QStringLiteral("INSERT INTO t_arcls (l_ztbh, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl,"
                                       " l_cflzt, l_state, l_llr, l_cjr, vc_cjsj)"
                                       " VALUES (?, '2', ?, '7', '6', 1, 0, ?, ?, '2024-06-28T09:00:00')"),
                        {b, 100000 + i, maker, maker});
        db.commit();
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
};

// One code's list on the large or the small book of a one-code database.
void listOneCode(benchmark::State &state, const QString &database, int maker)
{
    // An argument other than Large selects book 2.
    const int book = state.range(0) == OneCodeFixture::Large ? 1 : 2;
    AppServerEngine engine;
    QString error;
    if (!engine.open(database, &error, false))
        throw std::runtime_error(error.toStdString());
    // A code both books hold, given in part.
    const QString param = QStringLiteral("<param FundID=\"%1\" RQ=\"2024-06-28\" Verify=\"1\" ZQDM=\"00250\" ZCLB=\"0\""
                                         " WCZT=\"0\" sSQL=\"\"/>").arg(book);
    for (auto _ : state) {
        const ServerReply r = engine.call(maker, QStringLiteral("ARCLS_List"), param);
        // Exactly one record must match. The codes run from 100000 to 149999, and 100250 is the
        // only one containing 00250; it belongs to i = 250, which both books hold.
        if (r.result != 1)
            state.SkipWithError(r.errorText.isEmpty() ? "wrong row count" : r.errorText.toUtf8().constData());
        benchmark::DoNotOptimize(r.data.get());
    }
}

void BM_ArclsListOneCode(benchmark::State &state)
{
    // Built on the first run and shared by both arguments, so the two timings come from the same
    // database.
    static OneCodeFixture f;
    listOneCode(state, f.path, f.maker);
}
BENCHMARK(BM_ArclsListOneCode)->Arg(OneCodeFixture::Small)->Arg(OneCodeFixture::Large)->Unit(benchmark::kMicrosecond);

// Through the in-process transport to a record set the client opens: the default (the record
// set itself) and the rowset XML form of a network transport (written, then read back); then
// a data set opened on it with its cursor located on the last record, as a list does.
const ServiceRequest ListRequest{QStringLiteral("ARCLS_List"),
                                 QStringLiteral("<param FundID=\"1,2\" RQ=\"2024-06-28\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>")};

// Turns a reply of either form into a record set, checks its size and moves a data set to its last
// record. False means that some step gave a wrong answer. It runs inside the timed loop, so its
// work is part of the measured time.
bool openAndLocate(benchmark::State &state, const ServiceReply &r)
{
    RecordSet::Ptr rs;
    if (DataToRecordSet(r.data, rs) != 1 || rs->liveCount() != state.range(0))
        return false;
    TADODataSet ds;
    ds.setRecordset(rs);
    // The key is read from column 0 and then looked up as L_ID, so this depends on L_ID being the
    // first column of the list.
    const QVariant last = rs->value(rs->rowCapacity() - 1, 0);
    // Reading the field back through the data set confirms that the cursor really stands on the
    // record, beyond Locate reporting success.
    return ds.Locate(QStringLiteral("L_ID"), last) && ds.FieldByName(u"L_ID")->Value() == last;
}

// The flag chooses the form of the reply: true passes the record set itself, false the rowset XML,
// which DataToRecordSet must then parse. Connecting and logging in happen before timing starts.
void transportList(benchmark::State &state, bool recordSets)
{
    Fixture &f = fixture(int(state.range(0)));
    QString error;
    auto t = EmbeddedTransport::connect(f.path, QStringLiteral("maker"), Password, &error, recordSets);
    if (!t)
        throw std::runtime_error(error.toStdString());
    for (auto _ : state) {
        const ServiceReply r = t->call(ListRequest);
        if (!openAndLocate(state, r))
            state.SkipWithError("wrong answer");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_ListInProcess(benchmark::State &state) { transportList(state, true); }
void BM_ListThroughXml(benchmark::State &state) { transportList(state, false); }
BENCHMARK(BM_ListInProcess)->Apply(args);
BENCHMARK(BM_ListThroughXml)->Apply(args);

// The end-to-end floor: the JOIN through the sqlite3 C API reading every column, then
// pugixml parsing the list's rowset XML and walking every attribute.
void BM_FloorJoinAndPugi(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    QString error;
    auto t = EmbeddedTransport::connect(f.path, QStringLiteral("maker"), Password, &error, false);
    if (!t)
        throw std::runtime_error(error.toStdString());
    // The XML is fetched once, before timing, so the loop pays for parsing it but not for the
    // server writing it.
    const QByteArray xml = t->call(ListRequest).data.toString().toUtf8();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(f.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("sqlite3_open_v2");
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, JoinSql, -1, &st, nullptr);
    for (auto _ : state) {
        sqlite3_bind_int(st, 1, 1);
        sqlite3_bind_int(st, 2, 2);
        std::size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < 16; ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_INTEGER)
                    bytes += std::size_t(sqlite3_column_int(st, c));
                else if (const unsigned char *text = sqlite3_column_text(st, c))
                    bytes += std::size_t(sqlite3_column_bytes(st, c)) + text[0];
            }
        sqlite3_reset(st);
        // load_buffer works on its own copy of the text, so xml stays unchanged for the next
        // iteration. Clearing parse_wconv_attribute skips the conversion of white space inside
        // attribute values.
        pugi::xml_document doc;
        if (!doc.load_buffer(xml.constData(), size_t(xml.size()), pugi::parse_default & ~pugi::parse_wconv_attribute,
                             pugi::encoding_utf8))
            state.SkipWithError("parse");
        long rows = 0;
        // pugixml does not resolve namespaces, so the prefix is part of the name searched for. If
        // the element is absent, child gives an empty node with no children, and the row count
        // check fails.
        for (pugi::xml_node row : doc.document_element().child("rs:data").children()) {
            // value() gives an empty string rather than null for an empty attribute, so reading
            // its first character is valid and adds 0.
            for (pugi::xml_attribute a : row.attributes())
                bytes += std::size_t(a.value()[0]);
            ++rows;
        }
        if (rows != state.range(0))
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FloorJoinAndPugi)->Apply(args);

// Memory of the list: what the record set holds once read (allocator bytes in use with it
// and without it) and the peak resident set of the call and the read above the process just
// before it (the engine open and logged in).
double heldBytes()
{
    // uordblks counts the bytes in use in the heap, hblkhd those in blocks mapped on their own.
    // glibc serves large requests by mapping, so a big array would be missed without the second
    // term.
    const struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks + mi.hblkhd);
}

// Reads one figure from the process status, the key given with its colon. From "VmRSS: 12345 kB"
// it cuts the key, takes 12345 and multiplies by 1024, giving 12,641,280 bytes. An unreadable file
// or an absent key gives 0.
double statusBytes(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray k(key);
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').first().toDouble() * 1024;
    return 0;
}

void listMemory(benchmark::State &state, bool recordSets)
{
    Fixture &f = fixture(int(state.range(0)));
    QString error;
    auto t = EmbeddedTransport::connect(f.path, QStringLiteral("maker"), Password, &error, recordSets);
    if (!t)
        throw std::runtime_error(error.toStdString());
    double held = 0, peak = 0;
    for (auto _ : state) {
        // Gives free heap pages back to the system first. Pages left resident by earlier work
        // would raise the starting figure, and the list could reuse them without showing in the
        // peak.
        malloc_trim(0);
        if (QFile clear(QStringLiteral("/proc/self/clear_refs")); clear.open(QIODevice::WriteOnly))
            clear.write("5");   // the peak starts again from here
        // Taken after the peak is reset and before the call, so the difference below covers just
        // the call and the read.
        const double rssBefore = statusBytes("VmRSS:");
        RecordSet::Ptr rs;
        {
            // The reply lives in this inner block and is gone before heldBytes runs, so what is
            // measured afterwards is the record set and not the reply it came from.
            const ServiceReply r = t->call(ListRequest);
            if (DataToRecordSet(r.data, rs) != 1 || rs->liveCount() != state.range(0))
                state.SkipWithError("wrong answer");
        }
        // VmHWM keeps the highest value reached, so it still shows the peak although the reply has
        // been released by now.
        peak = statusBytes("VmHWM:") - rssBefore;
        const double with = heldBytes();
        // Releasing the last reference here, between two readings of the allocator, makes the
        // difference the bytes that the record set held.
        rs.reset();
        held = with - heldBytes();
    }
    // MB means 1,000,000 bytes here: 1,000 records holding 400,000 bytes would show as 0.4 held MB
    // and 400 B/record.
    state.counters["held MB"] = held / 1e6;
    state.counters["held B/record"] = held / double(state.range(0));
    state.counters["peak MB"] = peak / 1e6;
}
void BM_ListMemoryInProcess(benchmark::State &state) { listMemory(state, true); }
void BM_ListMemoryThroughXml(benchmark::State &state) { listMemory(state, false); }
// One fixed iteration: the loop overwrites held and peak each time, so more would cost time and
// still report the last one.
BENCHMARK(BM_ListMemoryInProcess)->Apply(args)->Iterations(1);
BENCHMARK(BM_ListMemoryThroughXml)->Apply(args)->Iterations(1);

// --- PostgreSQL (QY_BENCH_PG) ---

QString pgBaseUrl()
{
    // Empty when the variable is unset, in which case main registers none of the PostgreSQL
    // benchmarks.
    return qEnvironmentVariable("QY_BENCH_PG");
}

QString pgUrlFor(const QString &database) { return pgUrlWithDatabase(pgBaseUrl(), database); }

// libpq's own form of the same address: its URI parser takes the socket folder as host.
std::string pgConninfo(const QString &url)
{
    DatabaseSpec spec;
    QString error;
    if (!DatabaseSpec::parse(url, spec, &error))
        throw std::runtime_error(error.toStdString());
    // Parts missing from the URL are left out, and libpq then uses its own defaults for them. A
    // database x on host /tmp/pg and port 5433 becomes dbname='x' host='/tmp/pg' port=5433.
    QString c = QStringLiteral("dbname='%1'").arg(spec.database);
    if (!spec.host.isEmpty())
        c += QStringLiteral(" host='%1'").arg(spec.host);
    if (spec.port > 0)
        c += QStringLiteral(" port=%1").arg(spec.port);
    if (!spec.user.isEmpty())
        c += QStringLiteral(" user='%1'").arg(spec.user);
    if (!spec.password.isEmpty())
        c += QStringLiteral(" password='%1'").arg(spec.password);
    return c.toStdString();
}

// Runs on the database of the base URL, because PostgreSQL cannot drop the database a session is
// connected to.
void pgAdmin(const QString &sql) { pgAdminExec(pgBaseUrl(), sql); }

// The same books, operator, securities and records as the SQLite fixture, filled set-wise.
struct PgFixture
{
    QString url;
    int maker = 0;

    explicit PgFixture(int records)
    {
        // The size is part of the name, so the sizes do not replace each other. Nothing drops the
        // database at exit; the next run does so before creating it again.
        const QString name = QStringLiteral("qy_bench_serverlist_%1").arg(records);
        pgAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
        pgAdmin(QStringLiteral("CREATE DATABASE %1").arg(name));
        url = pgUrlFor(name);
        ServerDb db;
        QString error;
        if (!db.open(url, &error))
            throw std::runtime_error(error.toStdString());
        ServerAdmin admin(db);
        db.begin();
        admin.addBook(1, QStringLiteral("稳健债券基金"), 1);
        admin.addBook(2, QStringLiteral("固定收益专户"), 1);
        maker = admin.addOperator(QStringLiteral("maker"), QStringLiteral("录入员"), Password);
        for (int b : {1, 2})
            admin.grantBook(maker, b, 1 | 2);
        admin.grantForm(maker, QStringLiteral("ARCLS"), 1 | 2);
        const int securities = records / 2;
        // The series runs from 0 to securities - 1, giving the same numbers and codes as the loop
        // in the SQLite fixture.
        db.exec(QStringLiteral("INSERT INTO t_security (l_zqnm, vc_zqdm, vc_zqmc, vc_zclb, l_sclb)"
                               " SELECT 100000 + i, (100000 + i)::text, '国债' || i, '2', 1 + i % 2"
                               " FROM generate_series(0, ? - 1) AS i"), {securities});
        // Crossing the two series gives one row per book and security, inserted in the order of
        // the SQLite loops. A CASE without ELSE yields null for the open records. The placeholders
        // are, in order, l_llr, l_fhr, l_cjr and the number of securities.
        db.exec(QStringLiteral("INSERT INTO t_arcls (l_ztbh, d_date, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl, l_cflzt, l_state,"
                               " l_llr, l_fhr, l_cjr, vc_cjsj)"
                               " SELECT b, CASE WHEN i % 3 = 0 THEN DATE '2024-06-28' END, '2', 100000 + i, '7', '6',"
                               " CASE WHEN i % 3 = 0 THEN 2 ELSE 1 END, CASE WHEN i % 3 = 0 THEN 1 ELSE 0 END, ?,"
                               " CASE WHEN i % 3 = 0 THEN CAST(? AS INTEGER) END, ?, '2024-06-28T09:00:00'"
                               " FROM generate_series(1, 2) AS b, generate_series(0, ? - 1) AS i ORDER BY b, i"),
                {maker, maker, maker, securities});
        db.commit();
        // VACUUM cannot run inside a transaction, so it comes after the commit. ANALYZE gives the
        // planner statistics on the newly filled tables; without them it could choose a poor plan
        // for the JOIN.
        db.exec(QStringLiteral("VACUUM ANALYZE"));
    }
};

PgFixture &pgFixture(int records)
{
    static std::map<int, std::unique_ptr<PgFixture>> all;
    auto &f = all[records];
    if (!f)
        f = std::make_unique<PgFixture>(records);
    return *f;
}

void BM_FloorPqJoin(benchmark::State &state)
{
    PgFixture &f = pgFixture(int(state.range(0)));
    PGconn *c = PQconnectdb(pgConninfo(f.url).c_str());
    if (PQstatus(c) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(c));
    // A copy to edit, as JoinSql is shared. The 6 below is the length of "(?, ?)"; if that text
    // were not found, replace would throw std::out_of_range.
    std::string sql = JoinSql;
    // $1, $2 for libpq's placeholders.
    sql.replace(sql.find("(?, ?)"), 6, "($1, $2)");
    // The result is not checked here; a failed prepare shows up when the first execution does not
    // return PGRES_TUPLES_OK.
    PQclear(PQprepare(c, "join", sql.c_str(), 2, nullptr));
    const char *const values[2] = {"1", "2"};
    for (auto _ : state) {
        // Parameters go out as text and the final 0 asks for text results, so the floor does not
        // convert numbers. The whole result is in client memory when the call returns.
        PGresult *r = PQexecPrepared(c, "join", 2, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != state.range(0))
            state.SkipWithError("wrong row count");
        std::size_t bytes = 0;
        const int rows = PQntuples(r);
        for (int i = 0; i < rows; ++i)
            for (int col = 0; col < 16; ++col)
                if (!PQgetisnull(r, i, col))
                    bytes += std::size_t(PQgetlength(r, i, col)) + std::size_t(PQgetvalue(r, i, col)[0]);
        // Each execution allocates a result of its own, so without this the memory would grow by a
        // whole list per iteration.
        PQclear(r);
        benchmark::DoNotOptimize(bytes);
    }
    PQfinish(c);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ServerDbJoinPg(benchmark::State &state)
{
    // Uses the same loop as the SQLite run, so the two differ in the database behind ServerDb and
    // not in the reading code.
    runServerDbJoin(state, pgFixture(int(state.range(0))).url);
}

void BM_ArclsListPg(benchmark::State &state)
{
    PgFixture &f = pgFixture(int(state.range(0)));
    AppServerEngine engine;
    QString error;
    if (!engine.open(f.url, &error, false))
        throw std::runtime_error(error.toStdString());
    const QString param = QStringLiteral("<param FundID=\"1,2\" RQ=\"2024-06-28\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>");
    for (auto _ : state) {
        const ServerReply r = engine.call(f.maker, QStringLiteral("ARCLS_List"), param);
        if (r.result != state.range(0))
            state.SkipWithError(r.errorText.isEmpty() ? "wrong row count" : r.errorText.toUtf8().constData());
        benchmark::DoNotOptimize(r.data.get());
    }
    state.counters["statements prepared"] = double(engineDatabase(engine).preparedCount());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The one-code lists on PostgreSQL: the same books, securities and records, filled set-wise.
struct PgOneCodeFixture
{
    QString url;
    int maker = 0;

    PgOneCodeFixture()
    {
        const QString name = QStringLiteral("qy_bench_serverlist_onecode");
        pgAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
        pgAdmin(QStringLiteral("CREATE DATABASE %1").arg(name));
        url = pgUrlFor(name);
        ServerDb db;
        QString error;
        if (!db.open(url, &error))
            throw std::runtime_error(error.toStdString());
        ServerAdmin admin(db);
        db.begin();
        admin.addBook(1, QStringLiteral("稳健债券基金"), 1);
        admin.addBook(2, QStringLiteral("固定收益专户"), 1);
        maker = admin.addOperator(QStringLiteral("maker"), QStringLiteral("录入员"), Password);
        for (int b : {1, 2})
            admin.grantBook(maker, b, 1 | 2);
        admin.grantForm(maker, QStringLiteral("ARCLS"), 1 | 2);
        db.exec(QStringLiteral("INSERT INTO t_security (l_zqnm, vc_zqdm, vc_zqmc, vc_zclb, l_sclb)"
                               " SELECT 100000 + i, (100000 + i)::text, '国债' || i, '2', 1 + i % 2"
                               " FROM generate_series(0, ? - 1) AS i"), {OneCodeFixture::Large});
        // The WHERE clause keeps all 50,000 rows for book 1 and those with i below 500 for book 2,
        // 50,500 in total.
        db.exec(QStringLiteral("INSERT INTO t_arcls (l_ztbh, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl, l_cflzt, l_state,"
                               " l_llr, l_cjr, vc_cjsj)"
                               " SELECT b, '2', 100000 + i, '7', '6', 1, 0, ?, ?, '2024-06-28T09:00:00'"
                               " FROM generate_series(1, 2) AS b, generate_series(0, ? - 1) AS i"
                               " WHERE b = 1 OR i < ? ORDER BY b, i"),
                {maker, maker, OneCodeFixture::Large, OneCodeFixture::Small});
        db.commit();
        db.exec(QStringLiteral("VACUUM ANALYZE"));
    }
};

void BM_ArclsListOneCodePg(benchmark::State &state)
{
    // Created when this benchmark first runs, so a filter that leaves it out also avoids building
    // the database.
    static PgOneCodeFixture f;
    listOneCode(state, f.url, f.maker);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Initialize takes the library's own flags out of argv; what remains is reported as
    // unrecognized and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The PostgreSQL runs only where a server is named.
    if (!pgBaseUrl().isEmpty()) {
        // Registered at run time, since the server is known only from the environment. This must
        // happen before RunSpecifiedBenchmarks, which runs what is registered by then.
        benchmark::RegisterBenchmark("BM_FloorPqJoin", BM_FloorPqJoin)->Apply(args);
        benchmark::RegisterBenchmark("BM_ServerDbJoinPg", BM_ServerDbJoinPg)->Apply(args);
        benchmark::RegisterBenchmark("BM_ArclsListPg", BM_ArclsListPg)->Apply(args);
        benchmark::RegisterBenchmark("BM_ArclsListOneCodePg", BM_ArclsListOneCodePg)
            ->Arg(OneCodeFixture::Small)->Arg(OneCodeFixture::Large)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
