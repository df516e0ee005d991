// qyappserver serve against callers who hold its resources: connections opened and left idle,
// more of them than it may hold, more than its descriptors allow. Each case ends with a call
// that must be answered. Only loopback; every wait is bounded.
#include "GrpcTestClient.h"
#include "ServeProcess.h"
#include "ServerSettings.h"
#include "ServerTestDb.h"
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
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
};

QTEST_GUILESS_MAIN(tst_GrpcHostile)
#include "tst_grpchostile.moc"
