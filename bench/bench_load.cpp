// Load on the shared installation: 20 clients at once (ten makers, ten checkers, in pairs)
// doing mixed list / add / edit / verify for a fixed time, against one `qyappserver serve`
// and against two servers sharing one PostgreSQL database; the floor is the same work done by
// 20 threads calling the engine in this process on the same database (no network, no
// sessions). Afterwards every change is read back from the database: a record added twice or
// a successful change that is not there is counted.
//
// Run by hand, not in CI: QY_BENCH_PG (else QY_TEST_PG) names a PostgreSQL server whose user
// may create databases (scripts/pg-test-cluster start DIR prints one); QY_LOAD_SECONDS sets
// the time of each run (60 by default). Servers listen on 127.0.0.1 only; every call has a
// deadline.
#include "AppServerClient.h"
#include "AppServerEngine.h"
#include "PgAdmin.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Each benchmark builds its own database, hands run() a factory that gives each thread a Caller,
// and reports the result. run() starts the threads together, and each keeps private counts that go
// into one Tally when it ends. The two halves of a pair share just a Handover queue and a done
// flag. After all threads are joined, run() compares the Tally with the stored rows. The
// in-process benchmark has to run first, because its rate is kept in a global that the later
// reports divide by.
constexpr int kPairs = 10;          // ten makers, ten checkers: 20 clients
constexpr int kBook = 1;
constexpr int kPerMaker = 6000;     // securities each maker may use (two per cycle)
const QString kPassword = QStringLiteral("load-pass1");

QString pgUrl()
{
    const QString b = qEnvironmentVariable("QY_BENCH_PG");
    return b.isEmpty() ? qEnvironmentVariable("QY_TEST_PG") : b;
}

int seconds()
{
    // An unset variable or one that is not a number reads as 0, so these and negative values all
    // fall back to 60.
    const int s = qEnvironmentVariableIntValue("QY_LOAD_SECONDS");
    return s > 0 ? s : 60;
}

QString urlFor(const QString &db) { return pgUrlWithDatabase(pgUrl(), db); }
void admin(const QString &sql) { pgAdminExec(pgUrl(), sql); }

// Operator ids are computed, not looked up: makers get 1 to 10 and checkers 11 to 20.
// makeDatabase() must therefore add all makers before the first checker, and it throws if an id
// differs.
int makerId(int pair) { return 1 + pair; }
int checkerId(int pair) { return 1 + kPairs + pair; }
QString loginOf(int op) { return op <= kPairs ? QStringLiteral("maker%1").arg(op) : QStringLiteral("checker%1").arg(op - kPairs); }
// Gives each maker its own block of numbers, so two pairs never touch the same security. Pair 0
// has 100000 to 105999; pair 3 with n = 5 gives 100000 + 18000 + 5 = 118005.
int zqnmOf(int pair, int n) { return 100000 + pair * kPerMaker + n; }
QString codeOf(int zqnm) { return QStringLiteral("S%1").arg(zqnm); }

QString databaseName(int serial)
{
    return QStringLiteral("qy_load_%1_%2").arg(QCoreApplication::applicationPid()).arg(serial);
}

// A fresh database: one book, the operators, kPerMaker securities for each maker.
QString makeDatabase(int serial)
{
    const QString name = databaseName(serial);
    // Both statements go through the server's base URL, since a database cannot be dropped or
    // created from a connection to itself. The drop clears a leftover of the same name, which is
    // possible when a process id comes round again.
    admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    admin(QStringLiteral("CREATE DATABASE %1").arg(name));
    const QString url = urlFor(name);
    ServerDb db;
    QString error;
    if (!db.open(url, &error))
        throw std::runtime_error(error.toStdString());
    ServerAdmin a(db);
    // One transaction covers the whole setup, so the 60,000 securities do not each pay for a
    // commit.
    db.begin();
    a.addBook(kBook, QStringLiteral("压力测试账套"), 1);
    for (int p = 0; p < kPairs; ++p) {
        if (a.addOperator(loginOf(makerId(p)), QStringLiteral("录入员%1").arg(p), kPassword) != makerId(p))
            throw std::runtime_error("unexpected operator id");
    }
    for (int p = 0; p < kPairs; ++p) {
        if (a.addOperator(loginOf(checkerId(p)), QStringLiteral("复核员%1").arg(p), kPassword) != checkerId(p))
            throw std::runtime_error("unexpected operator id");
    }
    for (int p = 0; p < kPairs; ++p) {
        // Maker and checker masks share no bits: 3 against 12, the same for the book and for the
        // form. Each client can then be given only its own half of the work.
        a.grantBook(makerId(p), kBook, 1 | 2);
        a.grantBook(checkerId(p), kBook, 4 | 8);
        a.grantForm(makerId(p), QStringLiteral("ARCLS"), 3);
        a.grantForm(checkerId(p), QStringLiteral("ARCLS"), 12);
    }
    a.setAccountParam(0, QStringLiteral("FHSZ_ARCLSSZ"), QStringLiteral("1"));
    for (int p = 0; p < kPairs; ++p)
        for (int n = 0; n < kPerMaker; ++n) {
            const int z = zqnmOf(p, n);
            a.addSecurity(z, codeOf(z), QString(), QStringLiteral("压测券%1").arg(z), QStringLiteral("2"), 1);
        }
    db.commit();
    return url;
}

struct Outcome
{
    // Negative means the call failed, and the default counts as a failure too. For an add, a
    // positive result is the id of the new record.
    int result = -1;
    QString error;
};

// One client's way to the server.
class Caller
{
public:
    virtual ~Caller() = default;
    virtual Outcome call(const QString &op, const QString &param) = 0;
};

class NetCaller : public Caller
{
public:
    // Connects and logs in at once, so the operator is fixed for the life of the object and call()
    // need not name it. Either step failing throws, which run() counts as a setup failure.
    NetCaller(const QString &target, int op)
    {
        AppClientOptions o;
        o.server = target;
        QString error;
        m_client = AppServerClient::create(o, &error);
        if (!m_client)
            throw std::runtime_error(error.toStdString());
        const AppLoginResult r = m_client->login(loginOf(op), kPassword);
        if (!r.ok)
            throw std::runtime_error(r.errorText.toStdString());
    }
    Outcome call(const QString &op, const QString &param) override
    {
        const AppCallResult r = m_client->call(op, param);
        return {r.result, r.errorText};
    }

private:
    std::unique_ptr<AppServerClient> m_client;
};

class EngineCaller : public Caller
{
public:
    // There is no login here: the operator id is stored and passed with each call. Each object
    // opens its own engine, so threads share no engine object.
    EngineCaller(const QString &url, int op) : m_op(op)
    {
        QString error;
        if (!m_engine.open(url, &error, false))
            throw std::runtime_error(error.toStdString());
    }
    Outcome call(const QString &op, const QString &param) override
    {
        const ServerReply r = m_engine.call(m_op, op, param);
        return {r.result, r.errorText};
    }

private:
    AppServerEngine m_engine;
    int m_op;
};

// `qyappserver serve` on a free loopback port; its call log goes to a file, so a full pipe
// never stalls it.
class Server
{
public:
    Server(const QString &url, const QString &logFile)
    {
        m_p.setStandardErrorFile(logFile);
        // Port 0 lets the operating system pick a free port, so two servers can run side by side.
        // The real address is known only from the line the server prints.
        m_p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qyappserver"),
                  {QStringLiteral("serve"), QStringLiteral("--database"), url, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        QByteArray out;
        QDeadlineTimer deadline(30000);
        // Waiting in slices of 200 ms lets the loop notice a process that has exited, instead of
        // sitting out the full 30 seconds. Output is gathered because the line may arrive in
        // pieces.
        while (!deadline.hasExpired() && m_p.state() != QProcess::NotRunning && !out.contains('\n')) {
            m_p.waitForReadyRead(200);
            out += m_p.readAllStandardOutput();
        }
        const QString line = QString::fromUtf8(out).trimmed();
        if (!line.startsWith(QLatin1String("listening on ")))
            throw std::runtime_error("qyappserver serve did not start (log: " + logFile.toStdString() + ")");
        // 13 is the length of "listening on " with its final space; the rest is the address
        // clients connect to.
        m_target = line.mid(13);
    }
    ~Server()
    {
        // Asks for an orderly stop first and kills only after 30 seconds. The last wait collects a
        // killed process, and returns at once if it has already ended.
        m_p.terminate();
        if (!m_p.waitForFinished(30000))
            m_p.kill();
        m_p.waitForFinished(5000);
    }
    QString target() const { return m_target; }

private:
    QProcess m_p;
    QString m_target;
};

// What the pairs did, to be found again in the database.
struct Expected
{
    // 0 means that this client does not know the security, as in a checker's entry, which records
    // only the verification.
    int zqnm = 0;       // the security after the edit (or the one added, when the edit failed)
    bool verified = false;
};

struct Tally
{
    std::mutex mutex;
    std::vector<double> latenciesMs;
    long calls = 0, failed = 0, adds = 0;
    std::map<int, Expected> records;
    std::vector<QString> firstErrors;

    // Called once by each client thread as it ends. Maker and checker report the same id
    // separately and in either order, so entries are combined, not overwritten: {100001, false}
    // from the maker and {0, true} from the checker give {100001, true}.
    void merge(std::vector<double> &lat, long c, long f, long a, std::map<int, Expected> &recs, std::vector<QString> &errs)
    {
        std::lock_guard lock(mutex);
        latenciesMs.insert(latenciesMs.end(), lat.begin(), lat.end());
        calls += c;
        failed += f;
        adds += a;
        for (auto &[id, e] : recs) {
            Expected &mine = records[id];
            mine.zqnm = e.zqnm ? e.zqnm : mine.zqnm;
            mine.verified = mine.verified || e.verified;
        }
        for (QString &e : errs)
            if (firstErrors.size() < 5)
                firstErrors.push_back(e);
    }
};

// A maker hands its edited records to its checker.
struct Handover
{
    std::mutex mutex;
    std::deque<int> ids;
};

QString listParam(int zqnm)
{
    return QStringLiteral("<param FundID=\"%1\" RQ=\"2024-06-30\" Verify=\"1\" ZQDM=\"%2\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>")
        .arg(kBook).arg(codeOf(zqnm));
}

// Serves both add and edit: id 0 is passed for a new record, the existing id for an edit.
QString saveParam(int id, int zqnm)
{
    return QStringLiteral("<param ItemID=\"%1\" Verify=\"1\" FundID=\"%2\" ZQNM=\"%3\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>")
        .arg(id).arg(kBook).arg(zqnm);
}

struct RunResult
{
    double callsPerSecond = 0, p50 = 0, p99 = 0;
    long calls = 0, failed = 0, lost = 0, duplicated = 0;
};

// Runs all clients for the set time, then checks the database at url against what they were told
// had succeeded. The connect function is called from several threads at once, so it must not
// change shared state without a lock.
RunResult run(const QString &url, const std::function<std::unique_ptr<Caller>(int client, int op)> &connect)
{
    Tally tally;
    std::vector<Handover> handovers(kPairs);
    std::atomic<bool> makersDone[kPairs];
    for (auto &d : makersDone)
        d = false;
    const int clients = 2 * kPairs;
    std::barrier start(clients);
    std::vector<std::thread> threads;
    std::atomic<int> setupFailures{0};
    const auto runFor = std::chrono::seconds(seconds());
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // Even clients are makers, odd ones checkers: client 6 is the maker of pair 3
            // (operator 4), client 7 its checker (operator 14).
            const int pair = c / 2;
            const bool maker = c % 2 == 0;
            const int op = maker ? makerId(pair) : checkerId(pair);
            std::unique_ptr<Caller> caller;
            try {
                // The caller is created, used and destroyed on this one thread. An exception must
                // be caught here, as one leaving a thread function ends the whole program.
                caller = connect(c, op);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "client %d: %s\n", c, e.what());
                ++setupFailures;
            }
            // A client that could not connect must arrive too; otherwise the others would wait at
            // the barrier for ever.
            start.arrive_and_wait();
            if (!caller)
                return;
            std::vector<double> lat;
            std::map<int, Expected> recs;
            std::vector<QString> errs;
            long calls = 0, failed = 0, adds = 0;
            // Failed calls are timed and counted like the others. Everything written here belongs
            // to this thread, so no lock disturbs the measured time.
            const auto timed = [&](const QString &name, const QString &param) {
                const auto t0 = std::chrono::steady_clock::now();
                Outcome o = caller->call(name, param);
                lat.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                ++calls;
                if (o.result < 0) {
                    ++failed;
                    if (errs.size() < 5)
                        errs.push_back(name + QStringLiteral(": ") + o.error);
                }
                return o;
            };
            // The clock starts after the barrier, so connecting does not use up the run time. It
            // is checked only between cycles: a cycle already begun is finished.
            const auto end = std::chrono::steady_clock::now() + runFor;
            int next = 0;
            while (std::chrono::steady_clock::now() < end) {
                if (maker) {
                    // A cycle needs two unused securities. With 6000 per maker, the last one
                    // starts at next = 5998, which allows 3000 cycles.
                    if (next + 1 >= kPerMaker)
                        break; // its securities are used up
                    // The two initialisers run in order, so the first cycle of pair 0 adds with
                    // 100000 and edits to 100001. Both are used up even if the add fails, so no
                    // security is tried twice.
                    const int first = zqnmOf(pair, next++), second = zqnmOf(pair, next++);
                    const Outcome added = timed(QStringLiteral("ARCLS_Add"), saveParam(0, first));
                    if (added.result <= 0)
                        continue;
                    ++adds;
                    recs[added.result].zqnm = first;
                    timed(QStringLiteral("ARCLS_List"), listParam(first));
                    // The expected security changes only when the edit succeeded; after a failed
                    // edit the record must still hold the first one.
                    if (timed(QStringLiteral("ARCLS_Edit"), saveParam(added.result, second)).result >= 0)
                        recs[added.result].zqnm = second;
                    // Handed over only after the edit has returned, so a check never overlaps the
                    // maker's own change to that record.
                    std::lock_guard lock(handovers[pair].mutex);
                    handovers[pair].ids.push_back(added.result);
                } else {
                    int id = 0;
                    {
                        // The lock covers just the removal from the queue, not the calls that
                        // follow, so the maker is never held up by a check in progress.
                        std::lock_guard lock(handovers[pair].mutex);
                        if (!handovers[pair].ids.empty()) {
                            id = handovers[pair].ids.front();
                            handovers[pair].ids.pop_front();
                        }
                    }
                    // 0 is free to mean "nothing waiting", because only positive ids are queued.
                    // While its maker is still working, an idle checker sends a list call instead
                    // of sleeping, which keeps up the load.
                    if (id == 0) {
                        if (makersDone[pair])
                            break;
                        timed(QStringLiteral("ARCLS_List"), listParam(zqnmOf(pair, std::max(0, next))));
                        continue;
                    }
                    if (timed(QStringLiteral("ARCLS_Check"), QStringLiteral("<Params ItemID=\"%1\"/>").arg(id)).result >= 0)
                        recs[id].verified = true;
                    timed(QStringLiteral("ARCLS_List"), listParam(zqnmOf(pair, next++ % kPerMaker)));
                }
            }
            // Set after the maker's last push, so its checker can stop once it finds the queue
            // empty instead of listing until the time is up.
            if (maker)
                makersDone[pair] = true;
            tally.merge(lat, calls, failed, adds, recs, errs);
        });
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (std::thread &t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (setupFailures)
        throw std::runtime_error("some clients could not connect");

    RunResult r;
    r.calls = tally.calls;
    r.failed = tally.failed;
    r.callsPerSecond = double(tally.calls) / elapsed;
    // The percentiles are read by position, so the times must be sorted first. With 200 calls, p50
    // is index 100 and p99 index 198.
    std::sort(tally.latenciesMs.begin(), tally.latenciesMs.end());
    if (!tally.latenciesMs.empty()) {
        r.p50 = tally.latenciesMs[tally.latenciesMs.size() / 2];
        r.p99 = tally.latenciesMs[std::min(tally.latenciesMs.size() - 1, tally.latenciesMs.size() * 99 / 100)];
    }
    for (const QString &e : tally.firstErrors)
        std::fprintf(stderr, "failed call: %s\n", qPrintable(e));

    // Everything read back: each record added once, with its last change and its verification.
    ServerDb db;
    QString error;
    if (!db.open(url, &error))
        throw std::runtime_error(error.toStdString());
    std::map<int, std::pair<int, int>> stored; // id -> (zqnm, state)
    QSqlQuery q = db.exec(QStringLiteral("SELECT l_id, l_zqnm, l_state FROM t_arcls WHERE l_ztbh = ?"), {kBook});
    while (q.next())
        stored[q.value(0).toInt()] = {q.value(1).toInt(), q.value(2).toInt()};
    // A record is lost if its row is missing, holds another security, or disagrees about
    // verification. That last test works both ways: state 1 without a successful check counts as
    // well.
    for (const auto &[id, e] : tally.records) {
        const auto s = stored.find(id);
        if (s == stored.end() || s->second.first != e.zqnm || (e.verified != (s->second.second == 1)))
            ++r.lost;
    }
    QSqlQuery audits = db.exec(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'ARCLS_Add' AND vc_outcome = 'OK'"));
    const long addAudits = audits.next() ? audits.value(0).toLongLong() : -1;
    // Counts surplus rows and surplus audit entries over the successful adds. Each part stops at
    // 0, so a shortage in one cannot hide a surplus in the other; missing rows are already in
    // lost.
    r.duplicated = std::max<long>(0, long(stored.size()) - tally.adds) + std::max<long>(0, addAudits - tally.adds);
    return r;
}

// Stays 0 until the in-process benchmark has finished. If a filter leaves that one out, report()
// omits vs_floor instead of dividing by zero.
double g_floorCallsPerSecond = 0;
int g_serial = 0;

void report(benchmark::State &state, const RunResult &r, double seconds)
{
    // The benchmark uses manual time, so this is the set run time; building the database and
    // reading it back are not included.
    state.SetIterationTime(seconds);
    state.counters["calls_per_s"] = r.callsPerSecond;
    state.counters["p50_ms"] = r.p50;
    state.counters["p99_ms"] = r.p99;
    state.counters["calls"] = double(r.calls);
    state.counters["failed"] = double(r.failed);
    state.counters["lost"] = double(r.lost);
    state.counters["duplicated"] = double(r.duplicated);
    if (g_floorCallsPerSecond > 0)
        state.counters["vs_floor"] = r.callsPerSecond / g_floorCallsPerSecond;
}

// The floor: the engine itself on 20 threads, one connection each.
void BM_LoadInProcess(benchmark::State &state)
{
    if (pgUrl().isEmpty()) {
        state.SkipWithError("QY_BENCH_PG (or QY_TEST_PG) is not set");
        return;
    }
    for (auto _ : state) {
        const QString url = makeDatabase(++g_serial);
        // Runs at the end of the iteration and rebuilds the name from g_serial, so the serial must
        // not change before then.
        const auto drop = qScopeGuard([] { admin(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(databaseName(g_serial))); });
        const RunResult r = run(url, [&](int, int op) -> std::unique_ptr<Caller> { return std::make_unique<EngineCaller>(url, op); });
        report(state, r, seconds());
        g_floorCallsPerSecond = r.callsPerSecond;
    }
}

// 20 network clients against `servers` server processes on one database, client i on server
// i mod `servers`.
void BM_LoadServe(benchmark::State &state)
{
    if (pgUrl().isEmpty()) {
        state.SkipWithError("QY_BENCH_PG (or QY_TEST_PG) is not set");
        return;
    }
    const int servers = int(state.range(0));
    QTemporaryDir logs;
    for (auto _ : state) {
        const QString url = makeDatabase(++g_serial);
        // Declared before the servers, so it is destroyed after them: they are stopped first and
        // the database is dropped last.
        const auto drop = qScopeGuard([] { admin(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(databaseName(g_serial))); });
        std::vector<std::unique_ptr<Server>> running;
        for (int i = 0; i < servers; ++i)
            running.push_back(std::make_unique<Server>(url, logs.filePath(QStringLiteral("serve-%1.log").arg(i))));
        // With two servers, client % 2 sends all makers to the first and all checkers to the
        // second. Each record is thus added through one server and verified through the other.
        const RunResult r = run(url, [&](int client, int op) -> std::unique_ptr<Caller> {
            return std::make_unique<NetCaller>(running[std::size_t(client % servers)]->target(), op);
        });
        report(state, r, seconds());
    }
}

} // namespace

// One iteration is a complete timed run on a new database, so the count is fixed at 1 to keep the
// library from choosing more. Benchmarks run in the order registered, which puts the floor first.
BENCHMARK(BM_LoadInProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LoadServe)->Arg(1)->Arg(2)->ArgName("servers")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, as Server finds its executable through the application
    // directory.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
