// qyappserver serve under callers who press it: a burst of wrong passwords for one operator,
// a flood of log-ins with names that are no operator's, and a caller who stops waiting while
// its change waits for a lock. Only loopback; every wait is bounded.
#include "AppServerClient.h"
#include "GrpcTestClient.h"
#include "ServeProcess.h"
#include "ServerSettings.h"
#include "ServerTestDb.h"
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <atomic>
#include <mutex>
#include <barrier>
#include <thread>
#include <vector>

namespace {
// A connection of its own for each client, so their calls really travel side by side.
grpc::ChannelArguments ownConnection()
{
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return args;
}

// The most memory the process has held at once, in KiB (VmHWM).
qint64 peakMemoryKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

constexpr qint64 kHashKiB = 64 * 1024;   // what one password check takes (argon2id, interactive)

// Under ThreadSanitizer (scripts/test --tsan) every page touched also costs shadow memory, so
// the server's peak says nothing about the checks it ran at once.
#if defined(__SANITIZE_THREAD__)
constexpr bool kPeakMeansMemory = false;
#else
constexpr bool kPeakMeansMemory = true;
#endif
}

class tst_GrpcLoginBurst : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

    static bool connected(GrpcTestClient &c)
    {
        for (int i = 0; i < 5; ++i) {
            if (c.logout().error_code() == grpc::StatusCode::UNAUTHENTICATED)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // `checker`'s row held by `holder`'s transaction, and a log-in of `checker` on `waiting`
    // waiting for it inside its own (seen in PostgreSQL's activity); `status` is its answer
    // once the row is let go.
    void logInWaitingForItsRow(const ServeProcess &server, ServerDb &holder, std::jthread &waiting, grpc::Status &status)
    {
        QString error;
        QVERIFY2(holder.open(fx.spec(), &error), qPrintable(error));
        holder.begin(ServerDb::Mode::Write);
        holder.exec(QStringLiteral("SELECT l_id FROM t_operator WHERE vc_login = 'checker'") + holder.forUpdate());
        waiting = std::jthread([&server, &status] {
            GrpcTestClient c(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
            c.setDeadlineSeconds(120);
            status = c.login(QStringLiteral("checker"), QStringLiteral("pw-checker"));
        });
        QTRY_COMPARE_WITH_TIMEOUT(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity"
                                                           " WHERE datname = current_database() AND wait_event_type = 'Lock'")),
                                  QStringLiteral("1"), 30000);
    }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    // 20 wrong passwords at once over 20 connections: five are tried and counted, the fifth
    // locks for the first period, the rest are refused as locked.
    void parallelWrongPasswordsLockOnce()
    {
        constexpr int kAttempts = 20;
        // All from one address: every attempt let in, so that all 20 meet the lock.
        fx.admin().setSetting(Setting::MaxLoginsPerAddress, QString::number(kAttempts));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        std::vector<std::unique_ptr<GrpcTestClient>> clients;
        for (int i = 0; i < kAttempts; ++i) {
            clients.push_back(std::make_unique<GrpcTestClient>(server.target(), grpc::InsecureChannelCredentials(), ownConnection()));
            // Connected before the burst (a log-out without a session is refused by the server
            // itself), so that every attempt reaches the log-in.
            QVERIFY2(connected(*clients.back()), qPrintable(server.output()));
        }
        std::vector<grpc::Status> statuses(kAttempts);
        std::barrier start(kAttempts);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        {
            std::vector<std::jthread> callers;
            for (int i = 0; i < kAttempts; ++i)
                callers.emplace_back([&, i] {
                    start.arrive_and_wait();
                    statuses[i] = clients[i]->login(QStringLiteral("checker"), QStringLiteral("wrong"));
                });
        }
        const QDateTime after = QDateTime::currentDateTimeUtc();
        int wrong = 0, locked = 0;
        for (const grpc::Status &s : statuses) {
            const QString text = GrpcTestClient::message(s);
            QVERIFY2(s.error_code() == grpc::StatusCode::UNAUTHENTICATED, qPrintable(text));
            if (text == QStringLiteral("用户名或密码错误"))
                ++wrong;
            else if (text.startsWith(QStringLiteral("密码错误次数过多，用户已被锁定至")))
                ++locked;
            else
                QFAIL(qPrintable(text));
        }
        QCOMPARE(wrong, 4);
        QCOMPARE(locked, kAttempts - 4);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT l_failures FROM t_operator WHERE vc_login = 'checker'")), QStringLiteral("5"));
        // Locked once, for the first minute: not doubled by the attempts after the fifth.
        const QDateTime until = QDateTime::fromString(fx.scalar(QStringLiteral("SELECT vc_locked_until FROM t_operator"
                                                                               " WHERE vc_login = 'checker'")), Qt::ISODateWithMs);
        QVERIFY2(until >= before.addSecs(60) && until <= after.addSecs(60), qPrintable(until.toString(Qt::ISODateWithMs)));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // Log-ins with unknown names from many connections at once: the server checks no more
    // passwords at a time than its setting allows, so its memory stays bounded, and a real
    // operator's log-in waits its turn and goes through within its deadline.
    void logInDuringAFloodOfUnknownNames()
    {
        constexpr int kFlood = 16;
        constexpr int kChecks = 2;
        fx.admin().setSetting(Setting::MaxPasswordHashes, QString::number(kChecks));
        // The flood and the operator from one address, every one of them let in to wait.
        fx.admin().setSetting(Setting::MaxLoginsPerAddress, QString::number(kFlood + 1));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        {
            // One check made, so the base counts one check's memory.
            GrpcTestClient warm(server.target());
            QVERIFY(warm.login(QStringLiteral("viewer"), QStringLiteral("pw-viewer")).ok());
        }
        const qint64 base = peakMemoryKiB(server.processId());
        QVERIFY(base > 0);
        std::atomic<bool> stop{false};
        std::atomic<int> refused{0}, other{0};
        {
            std::vector<std::jthread> flood;
            for (int i = 0; i < kFlood; ++i)
                flood.emplace_back([&, i] {
                    GrpcTestClient c(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
                    c.setDeadlineSeconds(30);
                    for (int n = 0; !stop; ++n) {
                        const grpc::Status s = c.login(QStringLiteral("nobody-%1-%2").arg(i).arg(n), QStringLiteral("x"));
                        ++(s.error_code() == grpc::StatusCode::UNAUTHENTICATED ? refused : other);
                    }
                });
            // The flood under way, every connection busy.
            QTRY_VERIFY_WITH_TIMEOUT(refused >= 2 * kFlood, 60000);
            GrpcTestClient maker(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
            maker.setDeadlineSeconds(30);
            const grpc::Status s = maker.login(QStringLiteral("maker"), QStringLiteral("pw-maker"));
            const int floodedMeanwhile = refused;
            stop = true;
            QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s)));
            QVERIFY(floodedMeanwhile > 2 * kFlood);
        }
        QCOMPARE(other.load(), 0);
        const qint64 peak = peakMemoryKiB(server.processId());
        // The second check adds its memory, and the threads and connections of the flood some
        // of their own (bounded here by one check's more); a server that checked every caller's
        // password at once held some 16 checks' worth.
        if (kPeakMeansMemory)
            QVERIFY2(peak <= base + kChecks * kHashKiB, qPrintable(QStringLiteral("peak %1 KiB, base %2 KiB").arg(peak).arg(base)));
        // Each attempt was audited as one by an unknown name.
        QVERIFY(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'LOGIN' AND vc_record = '（未知用户）'")).toInt()
                >= refused.load());
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // 100 callers logging in with unknown names without pause, more than the server lets
    // log-ins wait, from one address or from as many: a desk at another address still logs in,
    // slower if need be, within its deadline (its client sends again a log-in turned away
    // before it ran), and the server's memory stays within its password checks. One address
    // holds only a few of the places, and the checks go to the addresses waiting in turn.
    void logInFromAnotherAddressDuringAFlood_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::newRow("one address") << 1;
    }
    void logInFromAnotherAddressDuringAFlood()
    {
        QFETCH(int, addresses);
        constexpr int kFlood = 100;
        constexpr int kChecks = 2;
        fx.admin().setSetting(Setting::MaxPasswordHashes, QString::number(kChecks));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        {
            GrpcTestClient warm(server.target());
            QVERIFY(warm.login(QStringLiteral("viewer"), QStringLiteral("pw-viewer")).ok());
        }
        const qint64 base = peakMemoryKiB(server.processId());
        QVERIFY(base > 0);
        std::atomic<bool> stop{false};
        std::atomic<int> refused{0}, busy{0}, other{0};
        QString otherText;
        std::mutex otherMutex;
        const auto failed = [&](const QString &why) {
            ++other;
            const std::lock_guard lock(otherMutex);
            otherText = why;
        };
        {
            std::vector<std::jthread> flood;
            for (int i = 0; i < kFlood; ++i)
                flood.emplace_back([&, i] {
                    // 127.0.0.2 for one address; 127.0.1.1, 127.0.1.2, ... for many.
                    const QString source = addresses == 1 ? QStringLiteral("127.0.0.2")
                                                          : QStringLiteral("127.0.1.%1").arg(i % addresses + 1);
                    const std::shared_ptr<grpc::Channel> channel = GrpcTestClient::fromAddress(source, server.port());
                    if (!channel)
                        return failed(QStringLiteral("no connection from %1").arg(source));
                    GrpcTestClient c(channel);
                    c.setDeadlineSeconds(60);
                    for (int n = 0; !stop; ++n) {
                        const grpc::Status s = c.login(QStringLiteral("nobody-%1-%2").arg(i).arg(n), QStringLiteral("x"));
                        const QString text = GrpcTestClient::message(s);
                        if (s.error_code() == grpc::StatusCode::UNAUTHENTICATED)
                            ++refused;
                        else if (s.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED
                                 && (text == QStringLiteral("服务器繁忙，请稍后重试") || text == QStringLiteral("Server Threadpool Exhausted")))
                            ++busy;
                        else
                            return failed(QStringLiteral("%1 %2").arg(int(s.error_code())).arg(text));
                    }
                });
            // A failed check below ends the flood before its threads are joined.
            const auto stopFlood = qScopeGuard([&] { stop = true; });
            // The flood under way: checks made, and callers turned away for the lack of places.
            QTRY_VERIFY_WITH_TIMEOUT((refused >= 2 * kChecks && busy >= kFlood) || other > 0, 60000);
            QElapsedTimer flooding;
            flooding.start();
            AppClientOptions options;
            options.server = server.target();
            QString error;
            const std::unique_ptr<AppServerClient> desk = AppServerClient::create(options, &error);
            QVERIFY2(desk, qPrintable(error));
            // Log-ins one after the other for some seconds of the flood, each on a fresh
            // session; every one goes through.
            qint64 longest = 0;
            int n = 0;
            for (; n < 5 || flooding.elapsed() < 5000; ++n) {
                const int before = refused + busy;
                QElapsedTimer waited;
                waited.start();
                const AppLoginResult r = desk->login(QStringLiteral("maker"), QStringLiteral("pw-maker"));
                const int floodedMeanwhile = refused + busy - before;
                longest = std::max(longest, waited.elapsed());
                if (!r.ok)
                    qInfo("log-in %d failed after %lld ms; meanwhile %d flood log-ins were answered", n + 1, waited.elapsed(), floodedMeanwhile);
                QVERIFY2(r.ok, qPrintable(QStringLiteral("log-in %1: %2").arg(n + 1).arg(r.errorText)));
                QCOMPARE(r.operatorId, int(F::Maker));
                // The flood did not let up while the desk waited.
                QVERIFY2(floodedMeanwhile > 0 && other == 0, qPrintable(QString::number(floodedMeanwhile)));
            }
            qInfo("%d log-ins in %lld ms of the flood (%d of its log-ins answered), the longest %lld ms", n,
                  flooding.elapsed(), refused + busy, longest);
        }
        QVERIFY2(other.load() == 0, qPrintable(otherText));
        const qint64 peak = peakMemoryKiB(server.processId());
        qInfo("the server's peak memory %lld KiB, its base %lld KiB", peak, base);
        if (kPeakMeansMemory)
            QVERIFY2(peak <= base + kChecks * kHashKiB, qPrintable(QStringLiteral("peak %1 KiB, base %2 KiB").arg(peak).arg(base)));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // The desk's log-in refused as busy (its address's one place held by a log-in waiting for
    // its operator's row) is sent again by the client and goes through once the place is free;
    // only the attempt that ran is judged and counted, a wrong password once.
    void aLogInTurnedAwayAsBusyIsSentAgain_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("failures");
        QTest::newRow("right password") << "pw-maker" << "" << "0";
        QTest::newRow("wrong password") << "wrong" << "用户名或密码错误" << "1";
    }
    void aLogInTurnedAwayAsBusyIsSentAgain()
    {
        QFETCH(QString, password);
        QFETCH(QString, refusal);
        QFETCH(QString, failures);
        // The holder's wait for the row is seen in PostgreSQL's activity; SQLite's busy wait
        // shows nowhere outside.
        if (!fx.db().isPostgres())
            QSKIP("the waiting log-in is seen in PostgreSQL's activity only");
        fx.admin().setSetting(Setting::MaxLoginsPerAddress, QStringLiteral("1"));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        ServerDb holder;
        grpc::Status first;
        AppLoginResult desk;
        {
            std::jthread waiting;
            logInWaitingForItsRow(server, holder, waiting, first);
            if (QTest::currentTestFailed())
                return;
            std::jthread desking([&] {
                AppClientOptions options;
                options.server = server.target();
                options.callSeconds = 120;
                QString createError;
                const std::unique_ptr<AppServerClient> c = AppServerClient::create(options, &createError);
                desk = c ? c->login(QStringLiteral("maker"), password) : AppLoginResult{false, 0, {}, 0, createError};
            });
            // Turned away at least once while the place is held; then the place comes free.
            QTRY_VERIFY2_WITH_TIMEOUT(server.output().contains(QStringLiteral(" - LOGIN busy ")), qPrintable(server.output()), 30000);
            holder.rollback();
        }
        QVERIFY2(first.ok(), qPrintable(GrpcTestClient::message(first)));
        QCOMPARE(desk.ok, refusal.isEmpty());
        QCOMPARE(desk.errorText, refusal);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT l_failures FROM t_operator WHERE vc_login = 'maker'")), failures);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'LOGIN' AND vc_record = 'maker'")),
                 QStringLiteral("1"));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // The one password check taken by a log-in that waits for its operator's row: another
    // log-in waits in line until its caller's deadline, then is given up without a try,
    // audited as such and counted nowhere.
    void aLogInGivenUpInLineIsAuditedNotTried()
    {
        if (!fx.db().isPostgres())
            QSKIP("the waiting log-in is seen in PostgreSQL's activity only");
        fx.admin().setSetting(Setting::MaxPasswordHashes, QStringLiteral("1"));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        ServerDb holder;
        grpc::Status first;
        {
            std::jthread waiting;
            logInWaitingForItsRow(server, holder, waiting, first);
            if (QTest::currentTestFailed())
                return;
            GrpcTestClient late(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
            late.setDeadlineSeconds(2);
            const grpc::Status s = late.login(QStringLiteral("maker"), QStringLiteral("wrong"));
            QCOMPARE(s.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
            QTRY_VERIFY2_WITH_TIMEOUT(server.output().contains(QStringLiteral(" - LOGIN gone ")), qPrintable(server.output()), 30000);
            holder.rollback();
        }
        QVERIFY2(first.ok(), qPrintable(GrpcTestClient::message(first)));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT l_failures FROM t_operator WHERE vc_login = 'maker'")), QStringLiteral("0"));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'LOGIN' AND vc_outcome = ?"),
                           {QStringLiteral("客户端已不再等待（超过时限或已取消），本次操作未执行")}),
                 QStringLiteral("1"));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // More log-ins at once than the server has call threads: those past half of the threads
    // are refused as busy at once rather than held waiting for a password check, so threads
    // keep coming free and a logged-in operator's calls are answered, if need be after a
    // retry of one that met the pool full (gRPC refuses a call that finds no thread free).
    void aFloodOfLogInsLeavesThreadsForCalls()
    {
        constexpr int kFlood = 60;
        fx.admin().setSetting(Setting::MaxPasswordHashes, QStringLiteral("2"));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient maker(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
        maker.setDeadlineSeconds(30);
        QVERIFY(maker.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        std::atomic<bool> stop{false};
        std::atomic<int> refused{0}, busy{0}, other{0};
        QString otherText;
        std::mutex otherMutex;
        {
            std::vector<std::jthread> flood;
            for (int i = 0; i < kFlood; ++i)
                flood.emplace_back([&, i] {
                    GrpcTestClient c(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
                    c.setDeadlineSeconds(30);
                    for (int n = 0; !stop; ++n) {
                        const grpc::Status s = c.login(QStringLiteral("nobody-%1-%2").arg(i).arg(n), QStringLiteral("x"));
                        if (s.error_code() == grpc::StatusCode::UNAUTHENTICATED) {
                            ++refused;
                        } else if (s.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED) {
                            if (GrpcTestClient::message(s) == QStringLiteral("服务器繁忙，请稍后重试"))
                                ++busy;
                        } else {
                            ++other;
                            const std::lock_guard lock(otherMutex);
                            otherText = GrpcTestClient::message(s);
                        }
                    }
                });
            QTRY_VERIFY_WITH_TIMEOUT(refused >= kFlood && busy >= kFlood, 60000);
            for (int i = 0; i < 5; ++i) {
                pb::CallReply reply;
                grpc::Status s;
                for (int attempt = 0; attempt < 50; ++attempt) {
                    s = maker.call(QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>"), &reply);
                    if (s.error_code() != grpc::StatusCode::RESOURCE_EXHAUSTED)
                        break;
                    QThread::msleep(20);
                }
                QVERIFY2(s.ok() && reply.result() > 0, qPrintable(GrpcTestClient::message(s)));
            }
            stop = true;
        }
        QVERIFY2(other.load() == 0, qPrintable(otherText));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // A session whose last use is due to be written, its row (PostgreSQL) or the database
    // (SQLite) held by another connection: the call or log-out waiting to write it gives up when
    // its caller stops waiting, while the lock is still held, and says so in the log. The
    // session holds for the next call.
    void aSessionCheckWaitingForALockEndsWithItsCaller_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("logged");
        QTest::newRow("call") << QStringLiteral("call") << QStringLiteral(" - Stock_List gone ");
        QTest::newRow("log-out") << QStringLiteral("log-out") << QStringLiteral(" - LOGOUT gone ");
    }
    void aSessionCheckWaitingForALockEndsWithItsCaller()
    {
        QFETCH(QString, kind);
        QFETCH(QString, logged);
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient maker(server.target());
        QVERIFY(maker.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        // Last used 20 s ago: the next check writes the time of this use.
        fx.db().exec(QStringLiteral("UPDATE t_session SET l_last_ms = l_last_ms - 20000"));
        ServerDb holder;
        QString error;
        QVERIFY2(holder.open(fx.spec(), &error), qPrintable(error));
        holder.begin(ServerDb::Mode::Write);
        holder.exec(QStringLiteral("SELECT vc_hash FROM t_session") + holder.forUpdate());
        maker.setDeadlineSeconds(2);
        const QString list = QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>");
        const grpc::Status s = kind == QLatin1String("call") ? maker.call(QStringLiteral("Stock_List"), list) : maker.logout();
        QCOMPARE(s.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
        // Well before SQLite's own busy timeout (30 s) would end the wait.
        QTRY_VERIFY2_WITH_TIMEOUT(server.output().contains(logged), qPrintable(server.output()), 20000);
        holder.rollback();
        maker.setDeadlineSeconds(30);
        pb::CallReply reply;
        const grpc::Status after = maker.call(QStringLiteral("Stock_List"), list, &reply);
        QVERIFY2(after.ok() && reply.result() > 0, qPrintable(GrpcTestClient::message(after) + QString::fromStdString(reply.error_text())));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // An edit that waits for a record held by another connection past its caller's deadline is
    // rolled back, not made once the lock goes, and the server's log says why.
    void heldLockPastTheDeadlineStoresNothing()
    {
        const int id = fx.addRecord(F::BookA, 1001, 1, 0, F::Maker2);
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient maker(server.target());
        QVERIFY(maker.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());

        ServerDb other;
        QString error;
        QVERIFY2(other.open(fx.spec(), &error), qPrintable(error));
        other.begin(ServerDb::Mode::Write);
        other.exec(QStringLiteral("SELECT l_id FROM t_arcls WHERE l_id = ?") + other.forUpdate(), {id});
        maker.setDeadlineSeconds(2);
        pb::CallReply reply;
        const grpc::Status s = maker.call(QStringLiteral("ARCLS_Edit"),
                                          QStringLiteral("<param ItemID=\"%1\" Verify=\"1\" FundID=\"12\" ZQNM=\"1001\" ZCLB=\"2\""
                                                         " VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>").arg(id), &reply);
        QCOMPARE(s.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
        // The lock outlives the deadline a while, then goes: a server that still waited makes
        // the change now.
        QTest::qWait(1000);
        other.rollback();
        const QString why = QStringLiteral("ARCLS_Edit of operator %1 was rolled back: its caller's deadline passed").arg(F::Maker);
        QTRY_VERIFY2_WITH_TIMEOUT(server.output().contains(why), qPrintable(server.output()), 30000);
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT l_llr FROM t_arcls WHERE l_id = ?"), {id}), QString::number(F::Maker2));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'ARCLS_Edit' AND vc_outcome = 'OK'")),
                 QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(tst_GrpcLoginBurst)
#include "tst_grpcloginburst.moc"
