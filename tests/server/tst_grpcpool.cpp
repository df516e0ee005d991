// The server's pool of engines and what its calls keep between them: many calls at once are
// served on a bounded set of database connections that outlive gRPC's threads; a connection the
// database ends is replaced; a change of rights, settings, an operator's enabling or a session,
// made anywhere on the database, holds from the next call on even though the server keeps
// sessions and rights between calls.
#include "AppServerEngine.h"
#include "AppServerNet.h"
#include "EnginePool.h"
#include "GrpcTestClient.h"
#include "ServeProcess.h"
#include "ServerSettings.h"
#include "ServerTestDb.h"
#include "ServerTexts.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <barrier>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {
grpc::ChannelArguments ownConnection()
{
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return args;
}

const QString kListA = QStringLiteral("<param FundID=\"12\" RQ=\"2024-06-30\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>");
}

class tst_GrpcPool : public QObject
{
    Q_OBJECT
    ServerTestDb fx;

    // The database sessions of the server process: PostgreSQL's backends of this database
    // other than the test's own, or the server's open descriptors of the SQLite file.
    QSet<QString> serverConnections(const ServeProcess &server)
    {
        QSet<QString> found;
        if (fx.db().isPostgres()) {
            QSqlQuery q = fx.db().exec(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = current_database()"
                                                      " AND backend_type = 'client backend' AND pid <> pg_backend_pid()"));
            while (q.next())
                found.insert(q.value(0).toString());
            return found;
        }
        const QString file = QFileInfo(fx.spec()).canonicalFilePath();
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(server.processId()));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() == file)
                found.insert(fd);
        return found;
    }

    // `clients` clients at once, each logged in on its own connection and making `calls` lists;
    // the most database sessions of the server seen meanwhile. Every call must succeed.
    int burst(ServeProcess &server, int clients, int calls)
    {
        std::vector<std::unique_ptr<GrpcTestClient>> cs;
        for (int i = 0; i < clients; ++i) {
            cs.push_back(std::make_unique<GrpcTestClient>(server.target(), grpc::InsecureChannelCredentials(), ownConnection()));
            const grpc::Status s = cs.back()->login(QStringLiteral("maker"), QStringLiteral("pw-maker"));
            if (!s.ok())
                qFatal("log-in failed: %s", s.error_message().c_str());
        }
        std::atomic<int> failed{0}, running{clients};
        std::mutex firstMutex;
        QString first;   // the first failure, to be told
        std::barrier start(clients + 1);
        std::vector<std::jthread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                for (int n = 0; n < calls; ++n) {
                    pb::CallReply r;
                    const grpc::Status s = n % 2 ? cs[std::size_t(i)]->call(QStringLiteral("ARCLS_List"), kListA, &r)
                                                 : cs[std::size_t(i)]->call(QStringLiteral("Stock_List"),
                                                                            QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>"), &r);
                    if (!s.ok() || r.result() < 0) {
                        if (++failed == 1) {
                            const std::lock_guard lock(firstMutex);
                            first = QStringLiteral("%1 %2 %3").arg(int(s.error_code())).arg(GrpcTestClient::message(s),
                                                                                            QString::fromStdString(r.error_text()));
                        }
                    }
                }
                --running;
            });
        start.arrive_and_wait();
        int most = 0;
        while (running > 0) {
            most = std::max(most, int(serverConnections(server).size()));
            QTest::qWait(5);
        }
        threads.clear();
        if (failed)
            qWarning("%d calls failed, the first: %s", int(failed), qPrintable(first));
        return failed ? -1 : most;
    }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    // Twelve clients on a pool of three: never more than three connections besides the
    // checkpointer's, and a second burst runs on the very same ones.
    void concurrentCallsShareTheConnections()
    {
        constexpr int kPool = 3;
        fx.admin().setSetting(Setting::DatabaseConnections, QString::number(kPool));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        // Outside the pool: the audit sealer's, open before the server listens, and the
        // checkpointer's (signing beside a SQLite file by default), opened on its own thread
        // and so awaited here.
        const int outside = server.output().contains(QStringLiteral("no audit key")) ? 1 : 2;
        QTRY_COMPARE_WITH_TIMEOUT(int(serverConnections(server).size()), outside, 10000);
        const QSet<QString> before = serverConnections(server);
        const int first = burst(server, 12, 40);
        QVERIFY2(first >= 0, qPrintable(server.output()));
        QVERIFY2(first <= before.size() + kPool, qPrintable(QStringLiteral("%1 connections").arg(first)));
        const QSet<QString> pooled = serverConnections(server);
        QVERIFY(pooled.size() > before.size());
        QVERIFY(pooled.size() <= before.size() + kPool);
        const int second = burst(server, 12, 40);
        QVERIFY2(second >= 0, qPrintable(server.output()));
        QCOMPARE(serverConnections(server), pooled);
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // Every engine lent: a caller waits for one only while it still waits itself, then gets
    // none and the text that its call was not carried out; an engine given back meanwhile is
    // taken.
    void anEngineIsAwaitedOnlyWithinTheCall_data()
    {
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("deadline passes") << 300 << false;
        QTest::newRow("deadline passed already") << 0 << false;
        QTest::newRow("caller cancelled") << -1 << true;
    }
    void anEngineIsAwaitedOnlyWithinTheCall()
    {
        QFETCH(int, deadlineMs);
        QFETCH(bool, cancelled);
        EnginePool pool(fx.spec(), 1);
        QString error;
        std::optional<EnginePool::Lease> lent(pool.acquire(&error));
        QVERIFY2(*lent, qPrintable(error));
        CallLimits limits;
        if (deadlineMs >= 0)
            limits.deadline = QDeadlineTimer(deadlineMs);
        if (cancelled)
            limits.cancelled = [] { return true; };
        const EnginePool::Lease none = pool.acquire(&error, limits);
        QVERIFY(!none);
        QCOMPARE(error, Texts::callerGone());
        QVERIFY(limits.gone());
        QCOMPARE(pool.openCount(), 1);
        // Given back while another caller waits with time left: that one gets it.
        CallLimits patient;
        patient.deadline = QDeadlineTimer(60000);
        bool got = false;
        QString waiterError;
        {
            std::jthread waiter([&] {
                const EnginePool::Lease e = pool.acquire(&waiterError, patient);
                got = bool(e) && e->isOpen();
            });
            lent.reset();
        }
        QVERIFY2(got, qPrintable(waiterError));
        QCOMPARE(pool.openCount(), 1);
    }

    // The one database connection held by a change waiting for a row lock: a call, a log-in or
    // a log-out that waits for the connection gives up when its caller stops waiting, while the
    // lock is still held, and says so in the log; it does not wait on past its caller.
    void aCallWaitingForAConnectionEndsWithItsCaller_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("logged");
        QTest::newRow("call") << QStringLiteral("call") << QStringLiteral(" - Stock_List gone ");
        QTest::newRow("log-in") << QStringLiteral("log-in") << QStringLiteral(" - LOGIN gone ");
        QTest::newRow("log-out") << QStringLiteral("log-out") << QStringLiteral(" - LOGOUT gone ");
    }
    void aCallWaitingForAConnectionEndsWithItsCaller()
    {
        QFETCH(QString, kind);
        QFETCH(QString, logged);
        // SQLite's writer waits inside its busy handler, which the test cannot see from outside;
        // PostgreSQL shows the waiting lock.
        if (!fx.db().isPostgres())
            QSKIP("the change's wait for its lock is seen in PostgreSQL's activity only");
        const int id = fx.addRecord(ServerTestDb::BookA, 1001, 1, 0, ServerTestDb::Maker2);
        fx.admin().setSetting(Setting::DatabaseConnections, QStringLiteral("1"));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient maker(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
        GrpcTestClient other(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
        QVERIFY(maker.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        QVERIFY(other.login(QStringLiteral("viewer"), QStringLiteral("pw-viewer")).ok());

        ServerDb holder;
        QString error;
        QVERIFY2(holder.open(fx.spec(), &error), qPrintable(error));
        holder.begin(ServerDb::Mode::Write);
        holder.exec(QStringLiteral("SELECT l_id FROM t_arcls WHERE l_id = ?") + holder.forUpdate(), {id});
        const auto lockWaits = [&] {
            return fx.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
                                            " AND wait_event_type = 'Lock'"));
        };
        grpc::Status edited;
        pb::CallReply editReply;
        {
            std::jthread edit([&] {
                maker.setDeadlineSeconds(120);
                edited = maker.call(QStringLiteral("ARCLS_Edit"),
                                    QStringLiteral("<param ItemID=\"%1\" Verify=\"1\" FundID=\"12\" ZQNM=\"1001\" ZCLB=\"2\""
                                                   " VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>").arg(id), &editReply);
            });
            // The edit holds the server's one connection, waiting for the row.
            QTRY_COMPARE_WITH_TIMEOUT(lockWaits(), QStringLiteral("1"), 30000);
            other.setDeadlineSeconds(2);
            grpc::Status s;
            if (kind == QLatin1String("call"))
                s = other.call(QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>"));
            else if (kind == QLatin1String("log-in"))
                s = other.login(QStringLiteral("viewer"), QStringLiteral("pw-viewer"));
            else
                s = other.logout();
            QCOMPARE(s.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
            // Given up while the lock is still held.
            QTRY_VERIFY2_WITH_TIMEOUT(server.output().contains(logged), qPrintable(server.output()), 30000);
            QCOMPARE(lockWaits(), QStringLiteral("1"));
            holder.rollback();
        }
        QVERIFY2(edited.ok() && editReply.result() > 0, qPrintable(QString::fromStdString(editReply.error_text())));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // The pool's connections ended by the database (as by an administrator, or a restart of
    // the backend): the next call gets a new one and succeeds.
    void terminatedConnectionIsReplaced()
    {
        if (!fx.db().isPostgres())
            QSKIP("PostgreSQL ends a connection from its side");
        fx.admin().setSetting(Setting::DatabaseConnections, QStringLiteral("2"));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        const QSet<QString> checkpointer = serverConnections(server);
        GrpcTestClient client(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
        QVERIFY(client.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        for (int round = 0; round < 3; ++round) {
            pb::CallReply r;
            QVERIFY(client.call(QStringLiteral("ARCLS_List"), kListA, &r).ok());
            QVERIFY2(r.result() >= 0, r.error_text().c_str());
            const QSet<QString> pool = serverConnections(server) - checkpointer;
            QVERIFY(!pool.isEmpty());
            for (const QString &pid : pool)
                fx.db().exec(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid.toInt()});
            QTRY_VERIFY_WITH_TIMEOUT((serverConnections(server) & pool).isEmpty(), 10000);
            pb::CallReply after;
            const grpc::Status s = client.call(QStringLiteral("ARCLS_List"), kListA, &after);
            QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s)));
            QVERIFY2(after.result() >= 0, after.error_text().c_str());
            QVERIFY((serverConnections(server) - checkpointer - pool).size() >= 1);
        }
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // A change made outside the server that keeps the session (plain SQL stands for the command
    // line and any other process), or a log-out on the other server: the very next call on the
    // first server sees it.
    void changesTakeEffectOnTheNextCall_data()
    {
        QTest::addColumn<QString>("change");          // SQL; empty: log out on the other server
        QTest::addColumn<bool>("refusedSession");     // UNAUTHENTICATED, else this answer:
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("errorText");

        // The list leaves out books the operator may not see.
        QTest::newRow("operator disabled") << QStringLiteral("UPDATE t_operator SET l_enabled = 0 WHERE l_id = 1") << true
                                           << 0 << QString();
        QTest::newRow("book right withdrawn") << QStringLiteral("DELETE FROM t_book_right WHERE l_operator = 1 AND l_ztbh = 12")
                                              << false << 0 << QString();
        QTest::newRow("book right moved to another book")
            << QStringLiteral("UPDATE t_book_right SET l_ztbh = 30 WHERE l_operator = 1 AND l_ztbh = 12") << false << 0 << QString();
        QTest::newRow("parameter limit lowered") << QStringLiteral("INSERT INTO t_setting (vc_key, vc_value) VALUES ('MAX_PARAM_CHARS', '20')")
                                                 << false << -1 << Texts::parameterTooLarge(kListA.size(), 20);
        QTest::newRow("session removed") << QStringLiteral("DELETE FROM t_session") << true << 0 << QString();
        QTest::newRow("logged out on the other server") << QString() << true << 0 << QString();
    }
    void changesTakeEffectOnTheNextCall()
    {
        QFETCH(QString, change);
        QFETCH(bool, refusedSession);
        QFETCH(int, result);
        QFETCH(QString, errorText);
        fx.addRecord(ServerTestDb::BookA, 1001, 1, 0, ServerTestDb::Maker);
        ServeProcess first, second;
        QVERIFY2(first.start(fx.spec()), qPrintable(first.output()));
        QVERIFY2(second.start(fx.spec()), qPrintable(second.output()));
        GrpcTestClient a(first.target(), grpc::InsecureChannelCredentials(), ownConnection());
        QVERIFY(a.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        // Used on both servers, so that both keep it.
        GrpcTestClient b(second.target(), grpc::InsecureChannelCredentials(), ownConnection());
        b.setToken(a.token());
        for (int i = 0; i < 3; ++i) {
            for (GrpcTestClient *c : {&a, &b}) {
                pb::CallReply r;
                QVERIFY(c->call(QStringLiteral("ARCLS_List"), kListA, &r).ok());
                QVERIFY2(r.result() == 1, r.error_text().c_str());
            }
        }
        if (change.isEmpty())
            QVERIFY(b.logout().ok());
        else
            fx.db().exec(change);
        for (GrpcTestClient *c : {&a, &b}) {
            pb::CallReply r;
            const grpc::Status s = c->call(QStringLiteral("ARCLS_List"), kListA, &r);
            if (refusedSession) {
                QCOMPARE(s.error_code(), grpc::StatusCode::UNAUTHENTICATED);
                QCOMPARE(GrpcTestClient::message(s), sessionInvalidText());
            } else {
                QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s)));
                QCOMPARE(r.result(), result);
                QCOMPARE(QString::fromStdString(r.error_text()), errorText);
            }
        }
        QVERIFY2(first.stop() == 0, qPrintable(first.output()));
        QVERIFY2(second.stop() == 0, qPrintable(second.output()));
    }
};

QTEST_GUILESS_MAIN(tst_GrpcPool)
#include "tst_grpcpool.moc"
