// Load on the shared installation: 20 clients at once (ten makers, ten checkers, in pairs)
// doing mixed list / add / edit / verify for a fixed time, against one `qyappserver serve`
// and against two servers sharing one PostgreSQL database; the floor is the same work done by
// 20 threads calling the engine in this process on the same database (no network, no
// sessions). Afterwards every change is read back from the database: a record added twice or
// a successful change that is not there is counted.
//
// Besides calls/s and p50/p99 per operation, each run reports the CPU time per call of the
// server processes and of the PostgreSQL cluster (from /proc: the postmaster named by its
// socket's lock file, and its children), the new database sessions per second
// (pg_stat_database) and calls/s in successive windows, so that a fall shows.
//
// Run by hand, not in CI: QY_BENCH_PG (else QY_TEST_PG) names a PostgreSQL server whose user
// may create databases (scripts/pg-test-cluster start DIR prints one); QY_LOAD_SECONDS sets
// the time of each run (60 by default). Cores: QY_LOAD_CLUSTER_CPUS (the cluster's processes,
// new backends follow the postmaster), QY_LOAD_SERVER_CPUS (one list per server, separated by
// ";"), QY_LOAD_CLIENT_CPUS (this process: clients and the in-process floor), each a list as
// taskset takes it ("0-3,8"). Servers listen on 127.0.0.1 only; every call has a deadline.
#include "AppServerClient.h"
#include "AppServerEngine.h"
#include "PgAdmin.h"
#include "ServerAdmin.h"
#include "DatabaseSpec.h"
#include "ServerDb.h"
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPairs = 10;          // ten makers, ten checkers: 20 clients
constexpr int kBook = 1;
constexpr int kListed = 100;        // records of the checkers' longer list, there from the start
constexpr int kListedFirst = 90000; // their securities, codes L90000 to L90099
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

// A CPU list as taskset takes it ("0-3,8"); empty for an empty text.
cpu_set_t cpuList(const QString &text, bool *given)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    *given = false;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList range = part.trimmed().split(QLatin1Char('-'));
        const int from = range.value(0).toInt();
        const int to = range.size() > 1 ? range.value(1).toInt() : from;
        for (int c = from; c <= to && c < CPU_SETSIZE; ++c) {
            CPU_SET(c, &set);
            *given = true;
        }
    }
    return set;
}

void pinTo(pid_t pid, const QString &cpus)
{
    bool given = false;
    const cpu_set_t set = cpuList(cpus, &given);
    // A backend that ended meanwhile (ESRCH) needs no pinning.
    if (given && sched_setaffinity(pid, sizeof set, &set) != 0 && errno != ESRCH)
        std::fprintf(stderr, "cannot pin process %d to %s\n", int(pid), qPrintable(cpus));
}

QString serverCpus(int server)
{
    return qEnvironmentVariable("QY_LOAD_SERVER_CPUS").split(QLatin1Char(';')).value(server);
}

struct ProcStat
{
    pid_t ppid = 0;
    double own = 0, reaped = 0;   // CPU seconds, user + system: its own, its waited-for children's
};

bool procStat(pid_t pid, ProcStat &out)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = f.readAll();
    // "pid (name) state ppid ...": the fields after the name's closing parenthesis.
    const QList<QByteArray> v = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (v.size() < 15)
        return false;
    static const double tick = double(sysconf(_SC_CLK_TCK));
    out.ppid = pid_t(v[1].toInt());
    out.own = (v[11].toDouble() + v[12].toDouble()) / tick;
    out.reaped = (v[13].toDouble() + v[14].toDouble()) / tick;
    return true;
}

double processCpu(pid_t pid)
{
    ProcStat s;
    return procStat(pid, s) ? s.own : 0;
}

// The postmaster of the cluster behind a URL with a Unix socket folder: the first line of the
// socket's lock file. 0 when it cannot be told (a TCP address, a cluster of another user).
pid_t postmasterOf(const QString &url)
{
    DatabaseSpec spec;
    QString error;
    if (!DatabaseSpec::parse(url, spec, &error) || !spec.host.startsWith(QLatin1Char('/')))
        return 0;
    QFile lock(QStringLiteral("%1/.s.PGSQL.%2.lock").arg(spec.host).arg(spec.port > 0 ? spec.port : 5432));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(lock.readLine().trimmed().toInt());
}

std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> found;
    for (const QString &e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(e.toInt(&number));
        ProcStat s;
        if (number && procStat(pid, s) && s.ppid == parent)
            found.push_back(pid);
    }
    return found;
}

// The cluster's CPU seconds so far: the postmaster's, its ended children's (waited for by
// it) and its running children's.
double clusterCpu(pid_t postmaster)
{
    ProcStat s;
    if (!postmaster || !procStat(postmaster, s))
        return -1;
    double total = s.own + s.reaped;
    for (const pid_t child : childrenOf(postmaster)) {
        ProcStat c;
        if (procStat(child, c))
            total += c.own + c.reaped;
    }
    return total;
}

void pinCluster(pid_t postmaster)
{
    const QString cpus = qEnvironmentVariable("QY_LOAD_CLUSTER_CPUS");
    if (!postmaster || cpus.isEmpty())
        return;
    pinTo(postmaster, cpus);
    for (const pid_t child : childrenOf(postmaster))
        pinTo(child, cpus);
}

double selfCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QString urlFor(const QString &db) { return pgUrlWithDatabase(pgUrl(), db); }
void admin(const QString &sql) { pgAdminExec(pgUrl(), sql); }

int makerId(int pair) { return 1 + pair; }
int checkerId(int pair) { return 1 + kPairs + pair; }
QString loginOf(int op) { return op <= kPairs ? QStringLiteral("maker%1").arg(op) : QStringLiteral("checker%1").arg(op - kPairs); }
// Securities each maker may use, two per cycle: enough for the run's length at a few thousand
// calls a second, so that no maker runs out before the end.
int perMaker() { return 1000 + 250 * seconds(); }
int zqnmOf(int pair, int n) { return 100000 + pair * perMaker() + n; }
QString codeOf(int zqnm) { return QStringLiteral("S%1").arg(zqnm); }

QString databaseName(int serial)
{
    return QStringLiteral("qy_load_%1_%2").arg(QCoreApplication::applicationPid()).arg(serial);
}

// A fresh database: one book, the operators, perMaker() securities for each maker, its
// statistics taken (as autovacuum would have them on a database in use).
QString makeDatabase(int serial)
{
    const QString name = databaseName(serial);
    admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    admin(QStringLiteral("CREATE DATABASE %1").arg(name));
    const QString url = urlFor(name);
    ServerDb db;
    QString error;
    if (!db.open(url, &error))
        throw std::runtime_error(error.toStdString());
    ServerAdmin a(db);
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
        a.grantBook(makerId(p), kBook, 1 | 2);
        a.grantBook(checkerId(p), kBook, 4 | 8);
        a.grantForm(makerId(p), QStringLiteral("ARCLS"), 3);
        a.grantForm(checkerId(p), QStringLiteral("ARCLS"), 12);
    }
    a.setAccountParam(0, QStringLiteral("FHSZ_ARCLSSZ"), QStringLiteral("1"));
    for (int n = 0; n < kListed; ++n) {
        const int z = kListedFirst + n;
        a.addSecurity(z, QStringLiteral("L%1").arg(z), QString(), QStringLiteral("列表券%1").arg(z), QStringLiteral("2"), 1);
        db.exec(QStringLiteral("INSERT INTO t_arcls (l_ztbh, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl, l_cflzt, l_state, l_llr,"
                               " l_cjr, vc_cjsj) VALUES (?, '2', ?, '7', '6', 1, 1, ?, ?, '2024-01-01T00:00:00.000')"),
                {kBook, z, makerId(0), makerId(0)});
    }
    for (int p = 0; p < kPairs; ++p)
        for (int n = 0; n < perMaker(); ++n) {
            const int z = zqnmOf(p, n);
            a.addSecurity(z, codeOf(z), QString(), QStringLiteral("压测券%1").arg(z), QStringLiteral("2"), 1);
        }
    db.commit();
    db.exec(QStringLiteral("ANALYZE"));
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
    Server(const QString &url, const QString &logFile, const QString &cpus)
    {
        m_p.setStandardErrorFile(logFile);
        // Pinned before it starts a thread.
        bool pinned = false;
        const cpu_set_t set = cpuList(cpus, &pinned);
        m_p.setChildProcessModifier([set, pinned] {
            if (pinned)
                sched_setaffinity(0, sizeof set, &set);
        });
        m_p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qyappserver"),
                  {QStringLiteral("serve"), QStringLiteral("--database"), url, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        QByteArray out;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && m_p.state() != QProcess::NotRunning && !out.contains('\n')) {
            m_p.waitForReadyRead(200);
            out += m_p.readAllStandardOutput();
        }
        const QString line = QString::fromUtf8(out).trimmed();
        if (!line.startsWith(QLatin1String("listening on ")))
            throw std::runtime_error("qyappserver serve did not start (log: " + logFile.toStdString() + ")");
        m_target = line.mid(13);
    }
    ~Server()
    {
        m_p.terminate();
        if (!m_p.waitForFinished(30000))
            m_p.kill();
        m_p.waitForFinished(5000);
    }
    QString target() const { return m_target; }
    pid_t pid() const { return pid_t(m_p.processId()); }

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
    std::map<QString, std::vector<double>> latenciesMs;   // by operation
    std::vector<long> windows;                            // calls ended in each window
    long calls = 0, failed = 0, adds = 0;
    std::map<int, Expected> records;
    std::vector<QString> firstErrors;

    void merge(std::map<QString, std::vector<double>> &lat, const std::vector<long> &win, long c, long f, long a,
               std::map<int, Expected> &recs, std::vector<QString> &errs)
    {
        std::lock_guard lock(mutex);
        for (auto &[op, l] : lat) {
            std::vector<double> &mine = latenciesMs[op];
            mine.insert(mine.end(), l.begin(), l.end());
        }
        windows.resize(std::max(windows.size(), win.size()));
        for (std::size_t i = 0; i < win.size(); ++i)
            windows[i] += win[i];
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

QString listedParam()
{
    return QStringLiteral("<param FundID=\"%1\" RQ=\"2024-06-30\" Verify=\"1\" ZQDM=\"L900\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>")
        .arg(kBook);
}

struct RunResult
{
    double callsPerSecond = 0, p50 = 0, p99 = 0;
    long calls = 0, failed = 0, lost = 0, duplicated = 0;
    std::map<QString, std::pair<double, double>> byOperation;   // p50, p99
    std::vector<double> windowCallsPerSecond;
    double windowSeconds = 0;
    double serverCpuMsPerCall = -1, clusterCpuMsPerCall = -1, clientCpuMsPerCall = -1;
    double newSessions = -1, newSessionsPerSecond = -1;
};

// The sessions PostgreSQL has counted on the run's database (backends report theirs within a
// second or so; a run's own few connections are in it).
double databaseSessions(const QString &url)
{
    ServerDb db;
    QString error;
    if (!db.open(url, &error))
        return -1;
    QSqlQuery q = db.exec(QStringLiteral("SELECT sessions FROM pg_stat_database WHERE datname = current_database()"));
    return q.next() ? q.value(0).toDouble() : -1;
}

std::pair<double, double> percentiles(std::vector<double> &v)
{
    if (v.empty())
        return {0, 0};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

RunResult run(const QString &url, const std::function<std::unique_ptr<Caller>(int client, int op)> &connect,
              const std::vector<pid_t> &servers = {})
{
    Tally tally;
    std::vector<Handover> handovers(kPairs);
    std::atomic<bool> makersDone[kPairs];
    for (auto &d : makersDone)
        d = false;
    const int clients = 2 * kPairs;
    std::barrier start(clients + 1);
    std::vector<std::thread> threads;
    std::atomic<int> setupFailures{0}, connected{0};
    const auto runFor = std::chrono::seconds(seconds());
    // Six windows (one a second on a short run).
    const int windowCount = std::min(6, seconds());
    const double windowSeconds = double(seconds()) / windowCount;
    std::chrono::steady_clock::time_point began;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const int pair = c / 2;
            const bool maker = c % 2 == 0;
            const int op = maker ? makerId(pair) : checkerId(pair);
            std::unique_ptr<Caller> caller;
            try {
                caller = connect(c, op);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "client %d: %s\n", c, e.what());
                ++setupFailures;
            }
            ++connected;
            start.arrive_and_wait();
            if (!caller)
                return;
            std::map<QString, std::vector<double>> lat;
            std::vector<long> win(std::size_t(windowCount), 0);
            std::map<int, Expected> recs;
            std::vector<QString> errs;
            long calls = 0, failed = 0, adds = 0;
            const auto timed = [&](const QString &name, const QString &param, const QString &label = QString()) {
                const auto t0 = std::chrono::steady_clock::now();
                Outcome o = caller->call(name, param);
                const auto t1 = std::chrono::steady_clock::now();
                lat[label.isEmpty() ? name : label].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                const int w = int(std::chrono::duration<double>(t1 - began).count() / windowSeconds);
                ++win[std::size_t(std::clamp(w, 0, windowCount - 1))];
                ++calls;
                if (o.result < 0) {
                    ++failed;
                    if (errs.size() < 5)
                        errs.push_back(name + QStringLiteral(": ") + o.error);
                }
                return o;
            };
            const auto end = std::chrono::steady_clock::now() + runFor;
            int next = 0;
            while (std::chrono::steady_clock::now() < end) {
                if (maker) {
                    if (next + 1 >= perMaker())
                        break; // its securities are used up
                    const int first = zqnmOf(pair, next++), second = zqnmOf(pair, next++);
                    const Outcome added = timed(QStringLiteral("ARCLS_Add"), saveParam(0, first));
                    if (added.result <= 0)
                        continue;
                    ++adds;
                    recs[added.result].zqnm = first;
                    timed(QStringLiteral("ARCLS_List"), listParam(first));
                    if (timed(QStringLiteral("ARCLS_Edit"), saveParam(added.result, second)).result >= 0)
                        recs[added.result].zqnm = second;
                    std::lock_guard lock(handovers[pair].mutex);
                    handovers[pair].ids.push_back(added.result);
                } else {
                    int id = 0;
                    {
                        std::lock_guard lock(handovers[pair].mutex);
                        if (!handovers[pair].ids.empty()) {
                            id = handovers[pair].ids.front();
                            handovers[pair].ids.pop_front();
                        }
                    }
                    if (id == 0) {
                        if (makersDone[pair])
                            break;
                        timed(QStringLiteral("ARCLS_List"), listParam(zqnmOf(pair, std::max(0, next))));
                        continue;
                    }
                    if (timed(QStringLiteral("ARCLS_Check"), QStringLiteral("<Params ItemID=\"%1\"/>").arg(id)).result >= 0)
                        recs[id].verified = true;
                    // Every other time the list of 100 records.
                    if (++next % 2)
                        timed(QStringLiteral("ARCLS_List"), listParam(zqnmOf(pair, next % perMaker())));
                    else
                        timed(QStringLiteral("ARCLS_List"), listedParam(), QStringLiteral("ARCLS_List100"));
                }
            }
            if (maker)
                makersDone[pair] = true;
            tally.merge(lat, win, calls, failed, adds, recs, errs);
        });
    }
    // What the log-ins opened is not counted: the run starts once every client is connected.
    while (connected < clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const pid_t postmaster = postmasterOf(url);
    const double sessionsBefore = databaseSessions(url);
    std::vector<double> serverCpuBefore;
    for (const pid_t p : servers)
        serverCpuBefore.push_back(processCpu(p));
    const double clusterBefore = clusterCpu(postmaster);
    const double selfBefore = selfCpu();
    began = std::chrono::steady_clock::now();
    start.arrive_and_wait();
    for (std::thread &t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double clusterAfter = clusterCpu(postmaster);
    const double selfAfter = selfCpu();
    double serverCpu = 0;
    for (std::size_t i = 0; i < servers.size(); ++i)
        serverCpu += processCpu(servers[i]) - serverCpuBefore[i];
    if (setupFailures)
        throw std::runtime_error("some clients could not connect");

    RunResult r;
    r.calls = tally.calls;
    r.failed = tally.failed;
    r.callsPerSecond = double(tally.calls) / elapsed;
    std::vector<double> all;
    for (auto &[op, l] : tally.latenciesMs) {
        all.insert(all.end(), l.begin(), l.end());
        r.byOperation[op] = percentiles(l);
    }
    std::tie(r.p50, r.p99) = percentiles(all);
    r.windowSeconds = windowSeconds;
    for (const long n : tally.windows)
        r.windowCallsPerSecond.push_back(double(n) / windowSeconds);
    if (tally.calls > 0) {
        const double calls = double(tally.calls);
        if (!servers.empty())
            r.serverCpuMsPerCall = serverCpu * 1000 / calls;
        if (clusterBefore >= 0 && clusterAfter >= 0)
            r.clusterCpuMsPerCall = (clusterAfter - clusterBefore) * 1000 / calls;
        r.clientCpuMsPerCall = (selfAfter - selfBefore) * 1000 / calls;
    }
    // Backends report their counts within a second of their transaction (or at their end).
    if (seconds() >= 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double sessionsAfter = databaseSessions(url);
    if (sessionsBefore >= 0 && sessionsAfter >= 0) {
        r.newSessions = sessionsAfter - sessionsBefore;
        r.newSessionsPerSecond = r.newSessions / elapsed;
    }
    for (const QString &e : tally.firstErrors)
        std::fprintf(stderr, "failed call: %s\n", qPrintable(e));

    // Everything read back: each record added once, with its last change and its verification.
    ServerDb db;
    QString error;
    if (!db.open(url, &error))
        throw std::runtime_error(error.toStdString());
    std::map<int, std::pair<int, int>> stored; // id -> (zqnm, state)
    // The records there from the start left aside.
    QSqlQuery q = db.exec(QStringLiteral("SELECT l_id, l_zqnm, l_state FROM t_arcls WHERE l_ztbh = ? AND (l_zqnm < ? OR l_zqnm >= ?)"),
                          {kBook, kListedFirst, kListedFirst + kListed});
    while (q.next())
        stored[q.value(0).toInt()] = {q.value(1).toInt(), q.value(2).toInt()};
    for (const auto &[id, e] : tally.records) {
        const auto s = stored.find(id);
        if (s == stored.end() || s->second.first != e.zqnm || (e.verified != (s->second.second == 1)))
            ++r.lost;
    }
    QSqlQuery audits = db.exec(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'ARCLS_Add' AND vc_outcome = 'OK'"));
    const long addAudits = audits.next() ? audits.value(0).toLongLong() : -1;
    r.duplicated = std::max<long>(0, long(stored.size()) - tally.adds) + std::max<long>(0, addAudits - tally.adds);
    return r;
}

// Stays 0 until the in-process benchmark has finished. If a filter leaves that one out, report()
// omits vs_floor instead of dividing by zero.
double g_floorCallsPerSecond = 0;
int g_serial = 0;

void report(benchmark::State &state, const RunResult &r, double seconds, const QString &name)
{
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
    for (const auto &[op, p] : r.byOperation) {
        state.counters[(op + QStringLiteral("_p50_ms")).toStdString()] = p.first;
        state.counters[(op + QStringLiteral("_p99_ms")).toStdString()] = p.second;
    }
    if (r.serverCpuMsPerCall >= 0)
        state.counters["server_cpu_ms_per_call"] = r.serverCpuMsPerCall;
    if (r.clusterCpuMsPerCall >= 0)
        state.counters["pg_cpu_ms_per_call"] = r.clusterCpuMsPerCall;
    state.counters["client_cpu_ms_per_call"] = r.clientCpuMsPerCall;
    if (r.newSessionsPerSecond >= 0) {
        state.counters["new_sessions"] = r.newSessions;
        state.counters["new_sessions_per_s"] = r.newSessionsPerSecond;
    }
    if (!r.windowCallsPerSecond.empty() && r.windowCallsPerSecond.front() > 0) {
        state.counters["first_window_calls_per_s"] = r.windowCallsPerSecond.front();
        state.counters["last_window_calls_per_s"] = r.windowCallsPerSecond.back();
        state.counters["last_vs_first"] = r.windowCallsPerSecond.back() / r.windowCallsPerSecond.front();
    }
    QString windows;
    for (const double w : r.windowCallsPerSecond)
        windows += QStringLiteral(" %1").arg(w, 0, 'f', 0);
    std::fprintf(stderr, "%s: calls/s in windows of %.0f s:%s\n", qPrintable(name), r.windowSeconds, qPrintable(windows));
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
        const auto drop = qScopeGuard([] { admin(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(databaseName(g_serial))); });
        pinCluster(postmasterOf(url));
        const RunResult r = run(url, [&](int, int op) -> std::unique_ptr<Caller> { return std::make_unique<EngineCaller>(url, op); });
        report(state, r, seconds(), QStringLiteral("in process"));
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
        const auto drop = qScopeGuard([] { admin(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(databaseName(g_serial))); });
        pinCluster(postmasterOf(url));
        std::vector<std::unique_ptr<Server>> running;
        std::vector<pid_t> pids;
        for (int i = 0; i < servers; ++i) {
            running.push_back(std::make_unique<Server>(url, logs.filePath(QStringLiteral("serve-%1.log").arg(i)), serverCpus(i)));
            pids.push_back(running.back()->pid());
        }
        const RunResult r = run(url, [&](int client, int op) -> std::unique_ptr<Caller> {
            return std::make_unique<NetCaller>(running[std::size_t(client % servers)]->target(), op);
        }, pids);
        report(state, r, seconds(), QStringLiteral("servers:%1").arg(servers));
    }
}

} // namespace

// One iteration is a complete timed run on a new database, so the count is fixed at 1 to keep the
// library from choosing more. Benchmarks run in the order registered, which puts the floor first.
BENCHMARK(BM_LoadInProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LoadServe)->Arg(1)->Arg(2)->ArgName("servers")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The clients' cores, before any of their threads exists.
    pinTo(0, qEnvironmentVariable("QY_LOAD_CLIENT_CPUS"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
