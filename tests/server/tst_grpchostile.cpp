// qyappserver serve against callers who hold its resources: connections opened and left idle,
// more of them than it may hold, more than its descriptors allow; uploads too large, or
// stalled, without a session; a database that goes away. Each case ends with a call that must
// be answered. Only loopback; every wait is bounded.
#include "GrpcTestClient.h"
#include "PgAdmin.h"
#include "PriceItemRules.h"
#include "RawUpload.h"
#include "ServeProcess.h"
#include "ServerSettings.h"
#include "ServerTestDb.h"
#include "ServerTexts.h"
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Plain TCP connections that never send a byte.
class IdleSockets
{
public:
    IdleSockets() = default;
    IdleSockets(const IdleSockets &) = delete;
    IdleSockets &operator=(const IdleSockets &) = delete;
    ~IdleSockets() { closeAll(); }

    bool open(int port, int count)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return false;
            m_fds.push_back(fd);
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0)
                return false;
        }
        return true;
    }

    // How many the server has closed (end of stream or reset), waiting up to `waitMs` for
    // at least `atLeast` of them. What the server sends first (its HTTP/2 settings) is read
    // and dropped.
    int closedByServer(int atLeast, int waitMs)
    {
        m_closed.resize(m_fds.size(), false);
        QElapsedTimer t;
        t.start();
        int closed = 0;
        do {
            std::vector<pollfd> watched;
            for (size_t i = 0; i < m_fds.size(); ++i)
                watched.push_back({m_closed[i] ? -1 : m_fds[i], POLLIN | POLLRDHUP, 0});
            ::poll(watched.data(), nfds_t(watched.size()), 50);
            for (size_t i = 0; i < m_fds.size(); ++i) {
                if (m_closed[i] || !watched[i].revents)
                    continue;
                char buffer[4096];
                for (;;) {
                    const ssize_t n = ::recv(m_fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n > 0)
                        continue;
                    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                        m_closed[i] = true;
                    break;
                }
            }
            closed = int(std::count(m_closed.begin(), m_closed.end(), true));
        } while (closed < atLeast && t.elapsed() < waitMs);
        return closed;
    }

    int count() const { return int(m_fds.size()); }

    void closeAll()
    {
        for (int fd : m_fds)
            ::close(fd);
        m_fds.clear();
        m_closed.clear();
    }

private:
    std::vector<int> m_fds;
    std::vector<bool> m_closed;
};

}

// Under ThreadSanitizer the server's memory is its shadow's too: its figures mean nothing.
// And it is many times slower: a request that has arrived whole may wait seconds for its
// handler.
#if defined(__SANITIZE_THREAD__)
constexpr bool kMemoryMeasured = false;
constexpr int kLegitimateStallSeconds = 20;
#else
constexpr bool kMemoryMeasured = true;
constexpr int kLegitimateStallSeconds = 3;
#endif
// The uploads' memory bound in the server's settings, and what its polling watch may let
// loopback uploads outrun it by before they are cut.
constexpr qint64 kUploadBoundMiB = 16;
constexpr qint64 kUploadSlackMiB = 40;

class tst_GrpcHostile : public QObject
{
    Q_OBJECT
    ServerTestDb fx;

    static grpc::Status loginWithin(const QString &target, int seconds)
    {
        GrpcTestClient client(target);
        client.setDeadlineSeconds(seconds);
        return client.login(QStringLiteral("maker"), QStringLiteral("pw-maker"));
    }

    // One attack of `uploads` on a server of its own; `peakOver` is how far the server's memory
    // went past what it held before (KiB).
    void attackWithUploads(int uploads, qint64 declared, qint64 sent, const QString &cutFor, qint64 *peakOver)
    {
        fx.admin().setSetting(Setting::MaxRequestBytes, QString::number(4 * 1024 * 1024));
        fx.admin().setSetting(Setting::UploadMemoryMb, QString::number(kUploadBoundMiB));
        fx.admin().setSetting(Setting::UploadStallSeconds, QStringLiteral("2"));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient client(server.target());
        client.setDeadlineSeconds(15);
        QVERIFY(client.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        const QString stocks = QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>");
        pb::CallReply reply;
        QVERIFY(client.call(QStringLiteral("Stock_List"), stocks, &reply).ok());
        const int expected = reply.result();
        const qint64 before = server.statusKb("VmRSS");
        // The peak is sampled: the server's own high-water mark is the log-in's password hash.
        std::atomic<bool> sampling{true};
        std::atomic<qint64> peak{before};
        std::thread sampler([&sampling, &peak, pid = server.pid()] {
            while (sampling) {
                peak = std::max<qint64>(peak, ServeProcess::statusKb(pid, "VmRSS"));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        struct Join
        {
            std::atomic<bool> &sampling;
            std::thread &t;
            ~Join() { sampling = false; t.join(); }
        } join{sampling, sampler};

        std::vector<std::unique_ptr<RawUpload>> attack;
        for (int i = 0; i < uploads; ++i) {
            attack.push_back(std::make_unique<RawUpload>(server.port(), declared, sent));
            attack.back()->start();
        }
        // Each upload has sent what it meant to, been closed, or is held back by the server's
        // flow control (nothing more let through for a second).
        std::vector<qint64> last(attack.size(), -1);
        const auto settled = [&] {
            bool all = true;
            for (size_t i = 0; i < attack.size(); ++i) {
                const qint64 now = attack[i]->bytesSent();
                all = all && (attack[i]->stalled() || attack[i]->closedByServer() || now == last[i]);
                last[i] = now;
            }
            return all;
        };
        for (QDeadlineTimer until(20000); !settled() && !until.hasExpired();)
            QThread::msleep(1000);
        // Answered while the uploads are held or being cut. Under memory pressure gRPC may
        // end the client's connection too: its session holds, on a new connection.
        grpc::Status c = client.call(QStringLiteral("Stock_List"), stocks, &reply);
        if (c.error_code() == grpc::StatusCode::UNAVAILABLE) {
            GrpcTestClient again(server.target());
            again.setToken(client.token());
            again.setDeadlineSeconds(15);
            c = again.call(QStringLiteral("Stock_List"), stocks, &reply);
        }
        QVERIFY2(c.ok(), qPrintable(GrpcTestClient::message(c) + server.output().right(3000)));
        QCOMPARE(reply.result(), expected);
        // Those that stalled holding memory are closed (the rest may wait in the kernel's
        // socket buffers, outside the server's memory).
        const auto heldClosed = [&] {
            return std::all_of(attack.begin(), attack.end(), [](const auto &u) { return !u->stalled() || u->closedByServer(); });
        };
        for (QDeadlineTimer until(15000); !heldClosed() && !until.hasExpired();)
            QThread::msleep(50);
        if (cutFor == QLatin1String("stalled"))
            QVERIFY2(heldClosed(), qPrintable(server.output().right(2000)));
        // Stalled within the limit, only the server's own watch can close them.
        // The reason may be the memory bound for all of them: which limit a connection meets
        // first depends on how fast the uploads arrive.
        QVERIFY2(cutFor.isEmpty() || server.output().contains(QStringLiteral("UPLOAD cut")),
                 qPrintable(server.output().right(2000)));
        if (kMemoryMeasured) {
            *peakOver = peak - before;
            // Handed back, not kept by malloc: within the bound again, well below what was sent.
            qint64 now = server.statusKb("VmRSS");
            for (QDeadlineTimer until(10000); now - before > 2 * kUploadBoundMiB * 1024 && !until.hasExpired(); now = server.statusKb("VmRSS"))
                QThread::msleep(100);
            QVERIFY2(now - before <= 2 * kUploadBoundMiB * 1024, qPrintable(QStringLiteral("%1 KiB before, %2 KiB after").arg(before).arg(now)));
        }
        attack.clear();
        GrpcTestClient after(server.target());
        after.setToken(client.token());
        QVERIFY(after.call(QStringLiteral("Stock_List"), stocks, &reply).ok());
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    // More connections than the descriptors allow: the surplus is refused, and once they are
    // closed the server answers again (it used to stop accepting for good).
    void servesAgainAfterTheDescriptorLimit()
    {
        ServeProcess server;
        server.setOpenFilesLimit(64);
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        {
            IdleSockets idle;
            QVERIFY(idle.open(server.port(), 80));
            // Refused at once, not left waiting in the queue.
            QVERIFY2(idle.closedByServer(30, 10000) >= 30, qPrintable(server.output()));
        }
        // The server frees the descriptors as it sees the peers gone, at its own pace on a busy
        // machine: a log-in made before that is refused at once, and the next one goes through.
        // A server that stopped accepting for good fails every try until the deadline.
        grpc::Status s = loginWithin(server.target(), 15);
        for (QDeadlineTimer until(15000); !s.ok() && !until.hasExpired(); s = loginWithin(server.target(), 15))
            QTest::qWait(100);
        QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s) + server.output()));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // The cap's worth of idle connections is held, the rest refused as they arrive; a client
    // already connected keeps being answered meanwhile, and a new one once some are gone.
    void holdsTheCapAndRefusesTheSurplus()
    {
        constexpr int kCap = 40;
        fx.admin().setSetting(Setting::MaxConnections, QString::number(kCap));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient client(server.target());
        QVERIFY(client.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());

        IdleSockets idle;
        QVERIFY(idle.open(server.port(), 2 * kCap));
        // The database connections of the server's threads count against the cap too.
        // Refused within moments; the rest stay held.
        const int refused = idle.closedByServer(2 * kCap, 2000);
        QVERIFY2(refused >= kCap && refused <= kCap + 10, qPrintable(QString::number(refused)));
        QThread::msleep(500);
        QCOMPARE(idle.closedByServer(0, 0), refused);
        const QString stocks = QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>");
        pb::CallReply reply;
        const grpc::Status c = client.call(QStringLiteral("Stock_List"), stocks, &reply);
        QVERIFY2(c.ok(), qPrintable(GrpcTestClient::message(c)));
        QCOMPARE(reply.result(), fx.call(ServerTestDb::Maker, QStringLiteral("Stock_List"), stocks).result);

        idle.closeAll();
        const grpc::Status s = loginWithin(server.target(), 15);
        QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s)));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // A connection that never finishes its handshake is closed after the idle time.
    void closesIdleConnections()
    {
        fx.admin().setSetting(Setting::ConnectionIdleSeconds, QStringLiteral("2"));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        IdleSockets idle;
        QVERIFY(idle.open(server.port(), 20));
        QElapsedTimer t;
        t.start();
        QCOMPARE(idle.closedByServer(20, 15000), 20);
        QVERIFY2(t.elapsed() >= 1500, qPrintable(QString::number(t.elapsed())));
        const grpc::Status s = loginWithin(server.target(), 15);
        QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s)));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // Uploads without a session that would hold the server's memory: stalled short of their
    // end, or larger than a request may be. Limits small (4 MiB a request, 16 MiB for all):
    // without them every row holds 80 MiB and more, the stalled ones for good. Each row keeps the server's peak
    // within the bound (and some slack for its own buffers), closes every upload, answers a
    // legitimate call meanwhile, and gives the memory back.
    void uploadsStayWithinTheMemoryBound_data()
    {
        QTest::addColumn<int>("uploads");
        QTest::addColumn<qint64>("declared");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<QString>("cutFor");   // what the server's log must say, if anything
        constexpr qint64 MiB = 1024 * 1024;
        // Each below the request limit, more than the bound together, then silent.
        QTest::newRow("stalled within the request limit") << 24 << 4 * MiB - 1024 << 3 * MiB + MiB / 2 << QStringLiteral("stalled");
        // As above, each past the limit (gRPC would take each whole before refusing it).
        QTest::newRow("stalled past the request limit") << 12 << 8 * MiB + MiB / 8 << 8 * MiB << QString();
        // Sent whole, six times the limit each.
        QTest::newRow("whole, past the request limit") << 6 << 24 * MiB << 24 * MiB << QString();
    }
    void uploadsStayWithinTheMemoryBound()
    {
        QFETCH(int, uploads);
        QFETCH(qint64, declared);
        QFETCH(qint64, sent);
        QFETCH(QString, cutFor);
        // The server's watch polls on a thread of its own: on a machine busy with other work it
        // comes late by some milliseconds, in which loopback uploads outrun it further. A peak
        // past the bound is told and the attack made once more; without the watch every
        // attempt holds all that was sent.
        for (int attempt = 1;; ++attempt) {
            qint64 over = 0;
            attackWithUploads(uploads, declared, sent, cutFor, &over);
            if (QTest::currentTestFailed() || !kMemoryMeasured || over <= (kUploadBoundMiB + kUploadSlackMiB) * 1024)
                return;
            if (attempt == 2)
                QFAIL(qPrintable(QStringLiteral("the peak went %1 KiB past what the server held before").arg(over)));
            qWarning("attempt %d: the peak went %lld KiB past what the server held before", attempt, qlonglong(over));
        }
    }

    // Large legitimate calls on one connection, then a pause past the stall time: the server
    // counts each call's bytes against its connection (named by gRPC as by the socket, on
    // IPv4 and IPv6), so it never takes the connection for a stalled or oversize upload.
    void keepsLegitimateConnections_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4") << QStringLiteral("127.0.0.1");
        QTest::newRow("IPv6") << QStringLiteral("[::1]");
    }
    void keepsLegitimateConnections()
    {
        QFETCH(QString, host);
#if defined(__SANITIZE_THREAD__)
        // A 3 MB request at times waits past its 15 s deadline for its handler on a 2-core
        // machine under the sanitizer; what this checks is timing, not threads.
        QSKIP("timing of large requests, not checked under ThreadSanitizer");
#endif
        fx.admin().setSetting(Setting::MaxRequestBytes, QString::number(4 * 1024 * 1024));
        // Short, but longer than a request that has arrived whole waits for its handler on a
        // busy machine (ThreadSanitizer, tests side by side).
        fx.admin().setSetting(Setting::UploadStallSeconds, QString::number(kLegitimateStallSeconds));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec(), {}, host + QStringLiteral(":0")), qPrintable(server.output()));
        GrpcTestClient client(QStringLiteral("%1:%2").arg(host).arg(server.port()));
        client.setDeadlineSeconds(15);
        QVERIFY(client.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        // Together far past what one connection may hold unfinished; each well past the floor.
        const QString big = QStringLiteral("<param X=\"%1\"/>").arg(QString(3 * 1024 * 1024, QLatin1Char('x')));
        pb::CallReply reply;
        for (int i = 0; i < 6; ++i) {
            const grpc::Status s = client.call(QStringLiteral("No_Such_Operation"), big, &reply);
            QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s) + server.output()));
        }
        QThread::msleep((kLegitimateStallSeconds + 1) * 1000);
        QVERIFY(client.call(QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>"), &reply).ok());
        QVERIFY2(!server.output().contains(QStringLiteral("UPLOAD cut")), qPrintable(server.output()));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // The request limit by default takes the largest real call, a price import of 100,000
    // lines with every value at its longest, and refuses a request one byte past it. One table
    // for both sides: the server (through the bare stub) and the desktop's client, which keeps
    // a request past the limit from being sent at all.
    void requestLimitTakesTheLargestImport_data()
    {
        QTest::addColumn<int>("padTo");    // the request's size in bytes, 0: the import as it is
        QTest::addColumn<bool>("taken");
        QTest::newRow("100,000 lines at their longest") << 0 << true;
        QTest::newRow("at the limit") << Setting::MaxRequestBytesDefault << true;
        QTest::newRow("one byte past the limit") << Setting::MaxRequestBytesDefault + 1 << false;
    }
    void requestLimitTakesTheLargestImport()
    {
        QFETCH(int, padTo);
        QFETCH(bool, taken);
        const QString n18 = QString(18, QLatin1Char('9')) + QLatin1Char('.') + QString(18, QLatin1Char('9'));
        const QString name(PriceItemRules::MaxNameLength, QChar(0x4e2d));
        const QString item = QStringLiteral("<Item HQRQ=\"2024-09-30\" ZQDM=\"0195470000\" SPJ=\"%1\" PJJ=\"%1\" JSJ=\"%1\""
                                            " SCMC=\"%2\" ZQLBMC=\"%2\" FundID=\"12\" SZ=\"%1\" Hqjsfs=\"1\"/>").arg(n18, name);
        QString param = QStringLiteral("<Param NeedCheck=\"0\" iFlag=\"1\" >");
        param.reserve(param.size() + 100000 * item.size() + 16);
        for (int i = 0; i < 100000; ++i)
            param += item;
        param += QStringLiteral("</Param>");
        // The operation is unknown, so the server answers as soon as it has read the request.
        const QString operation = QStringLiteral("No_Such_Operation");
        pb::CallRequest req;
        req.set_operation(operation.toStdString());
        req.set_parameter(param.toStdString());
        QVERIFY(qint64(req.ByteSizeLong()) > 60 * 1000 * 1000);
        if (padTo) {
            // The parameter's length prefix keeps its width: spaces fill it to the size.
            param += QString(padTo - qint64(req.ByteSizeLong()), QLatin1Char(' '));
            req.set_parameter(param.toStdString());
            QCOMPARE(qint64(req.ByteSizeLong()), qint64(padTo));
        }
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient client(server.target());
        client.setDeadlineSeconds(60);
        QVERIFY(client.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        pb::CallReply reply;
        const grpc::Status s = client.call(operation, param, &reply);
        if (taken) {
            QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s)));
            QCOMPARE(QString::fromStdString(reply.error_text()), Texts::unknownOperation(operation));
        } else {
            QCOMPARE(int(s.error_code()), int(grpc::StatusCode::RESOURCE_EXHAUSTED));
        }

#ifdef QY_TEST_HAVE_APPCLIENT
        AppClientOptions options;
        options.server = server.target();
        options.callSeconds = 60;
        QString error;
        const std::unique_ptr<AppServerClient> desk = AppServerClient::create(options, &error);
        QVERIFY2(desk, qPrintable(error));
        QVERIFY(desk->login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok);
        const qsizetype logged = server.output().count(operation);
        const AppCallResult r = desk->call(operation, param);
        QCOMPARE(r.result, -1);
        if (taken) {
            QCOMPARE(r.errorText, Texts::unknownOperation(operation));
            QCOMPARE(server.output().count(operation), logged + 1);
        } else {
            QVERIFY(r.transportFailure);
            QVERIFY2(r.errorText.contains(QString::number(Setting::MaxRequestBytesDefault)), qPrintable(r.errorText));
            QCOMPARE(server.output().count(operation), logged);
        }
        QVERIFY(desk->call(QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>")).result >= 0);
#endif
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // A PostgreSQL cluster of the test's own, stopped and started again under the server: the
    // calls while it is down fail with the text that says so, and the next call after it is
    // back succeeds, also when no call came while it was down (the connections held died with
    // the old server).
    void servesAgainAfterPostgresRestarts()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("postgresql"))
            QSKIP("PostgreSQL only");
        const QString script = QString::fromUtf8(QT_TESTCASE_SOURCEDIR) + QStringLiteral("/../../scripts/pg-test-cluster");
        QTemporaryDir dir;
        // Run as root, the cluster's server runs as postgres, who must reach its folder.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                              | QFileDevice::ExeOther);
        const QString cluster = dir.filePath(QStringLiteral("pg"));
        const auto runScript = [&](const QString &command) {
            QProcess p;
            p.start(script, {command, cluster});
            p.waitForFinished(120000);
            return std::make_pair(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                                  QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QLatin1Char('\n')
                                      + QString::fromUtf8(p.readAllStandardError()));
        };
        const auto [started, url] = runScript(QStringLiteral("start"));
        QVERIFY2(started, qPrintable(url));
        struct Remove
        {
            std::function<void()> f;
            ~Remove() { f(); }
        } remove{[&] { runScript(QStringLiteral("stop")); }};
        const QString database = url.section(QLatin1Char('\n'), 0, 0);
        QProcess demo;
        demo.start(ServeProcess::program(), {QStringLiteral("init-demo"), QStringLiteral("--database"), database,
                                             QStringLiteral("--password"), QStringLiteral("pw")});
        QVERIFY(demo.waitForFinished(120000));
        QVERIFY2(demo.exitCode() == 0, demo.readAllStandardError().constData());

        ServeProcess server;
        QVERIFY2(server.start(database), qPrintable(server.output()));
        GrpcTestClient client(server.target());
        client.setDeadlineSeconds(15);
        QVERIFY(client.login(QStringLiteral("maker"), QStringLiteral("pw")).ok());
        const QString stocks = QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>");
        pb::CallReply reply;
        // Every thread of the server comes to hold a connection.
        for (int i = 0; i < 8; ++i)
            QVERIFY(client.call(QStringLiteral("Stock_List"), stocks, &reply).ok());
        const int expected = reply.result();
        QVERIFY(expected >= 0);

        const auto cycle = [&](const char *command) {
            const auto done = runScript(QString::fromLatin1(command));
            QVERIFY2(done.first, qPrintable(done.second));
        };
        const auto served = [&] {
            for (int i = 0; i < 8; ++i) {
                const grpc::Status s = client.call(QStringLiteral("Stock_List"), stocks, &reply);
                QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s)));
                QVERIFY2(reply.result() == expected, reply.error_text().c_str());
            }
        };
        // Restarted between two calls: the connections held are dead, which the next call
        // must not be the one to find out.
        cycle("pause");
        cycle("resume");
        served();
        // Down during the calls.
        cycle("pause");
        for (int i = 0; i < 4; ++i) {
            const grpc::Status s = client.call(QStringLiteral("Stock_List"), stocks, &reply);
            QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s)));
            QCOMPARE(reply.result(), -1);
            QCOMPARE(QString::fromStdString(reply.error_text()), Texts::databaseUnavailable());
        }
        cycle("resume");
        served();
        QVERIFY(client.logout().ok());
        QVERIFY2(server.output().contains(QStringLiteral("database unavailable")), qPrintable(server.output()));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // PostgreSQL ends the server's connections and takes no new ones for a while, as when it
    // restarts: a call then fails with the text that says so, the server's log says why, and
    // the next call once the database is back succeeds.
    void tellsTheDatabaseUnavailable()
    {
        if (!fx.spec().startsWith(QLatin1String("postgresql:")))
            QSKIP("PostgreSQL only: a SQLite file does not go away");
        QString name = fx.spec().mid(fx.spec().lastIndexOf(QLatin1Char('/')) + 1);
        name = name.left(name.indexOf(QLatin1Char('?')) < 0 ? name.size() : name.indexOf(QLatin1Char('?')));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient client(server.target());
        client.setDeadlineSeconds(15);
        QVERIFY(client.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        const QString stocks = QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>");
        pb::CallReply reply;
        QVERIFY(client.call(QStringLiteral("Stock_List"), stocks, &reply).ok());
        const int expected = reply.result();
        QVERIFY(expected >= 0);

        const QString admin = ServerTestDb::pgUrl();
        pgAdminExec(admin, QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(name));
        struct Reopen
        {
            QString admin, name;
            ~Reopen() { pgAdminExec(admin, QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(name)); }
        } reopen{admin, name};
        pgAdminExec(admin, QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1'").arg(name));
        // Every thread of the server may hold a connection: several calls, each refused.
        for (int i = 0; i < 4; ++i) {
            const grpc::Status s = client.call(QStringLiteral("Stock_List"), stocks, &reply);
            QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s)));
            QCOMPARE(reply.result(), -1);
            QCOMPARE(QString::fromStdString(reply.error_text()), Texts::databaseUnavailable());
        }
        QVERIFY2(server.output().contains(QStringLiteral("database unavailable")), qPrintable(server.output()));

        pgAdminExec(admin, QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(name));
        const grpc::Status s = client.call(QStringLiteral("Stock_List"), stocks, &reply);
        QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s)));
        QCOMPARE(reply.result(), expected);
        QCOMPARE(QString::fromStdString(reply.error_text()), QString());
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }
};

QTEST_GUILESS_MAIN(tst_GrpcHostile)
#include "tst_grpchostile.moc"
