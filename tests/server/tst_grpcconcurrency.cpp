// The server's row locks hold through the network: two connections acting on one record at
// the same moment end as one of the two orders would, and no change is lost. SIGTERM lets a
// call in progress finish while new calls are refused.
#include "GrpcTestClient.h"
#include "ServeProcess.h"
#include "ServerTestDb.h"
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <barrier>
#include <thread>

namespace {
// Only the record id varies. Book 12 and asset 1001 are the ones freshRecord uses, so the edit is
// aimed at the same row that the other connection verifies.
QString editParam(int id)
{
    return QStringLiteral("<param ItemID=\"%1\" Verify=\"1\" FundID=\"12\" ZQNM=\"1001\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>").arg(id);
}

// A connection of its own (no shared subchannel), so both calls really travel side by side.
grpc::ChannelArguments ownConnection()
{
    // gRPC normally lets channels with the same target and arguments share one subchannel, and so
    // one TCP connection. The local pool keeps each client's connection apart from the other's.
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return args;
}

// The two members answer different questions. The status tells whether the call got through, while
// a refusal by the engine comes with an OK status and a negative result in the reply, so a test
// has to look at both.
struct Outcome
{
    grpc::Status status;
    pb::CallReply reply;
};

// Text for a failed QVERIFY2, with the first call's code and message before the slash and the
// second's after it. Code 0 is OK.
QString statuses(const Outcome &a, const Outcome &b)
{
    return QStringLiteral("%1 %2 / %3 %4").arg(int(a.status.error_code())).arg(GrpcTestClient::message(a.status))
        .arg(int(b.status.error_code())).arg(GrpcTestClient::message(b.status));
}

// Both calls released together; their outcomes in order.
std::pair<Outcome, Outcome> together(GrpcTestClient &a, const QString &opA, const QString &paramA,
                                     GrpcTestClient &b, const QString &opB, const QString &paramB)
{
    // The new thread writes only second and the calling thread only first, so neither needs a
    // lock.
    Outcome first, second;
    // The barrier opens when both threads have arrived. Without it the calling thread would be
    // well into its call while the new thread was still starting, and the calls would seldom
    // overlap.
    std::barrier start(2);
    std::thread t([&] {
        start.arrive_and_wait();
        second.status = b.call(opB, paramB, &second.reply);
    });
    start.arrive_and_wait();
    first.status = a.call(opA, paramA, &first.reply);
    // The join has to come before the return, because second may be read only when its thread has
    // finished.
    t.join();
    return {first, second};
}
}

class tst_GrpcConcurrency : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

    // A fresh record of book 12 on asset 1001, added by `maker`, not verified.
    int freshRecord(int maker)
    {
        fx.db().exec(QStringLiteral("DELETE FROM t_arcls_maker"));
        fx.db().exec(QStringLiteral("DELETE FROM t_arcls"));
        return fx.addRecord(F::BookA, 1001, 1, 0, maker);
    }

    // The column name is put into the text because SQL cannot bind a name; the operation and the
    // id are bound. Parsing the JSON makes two images compare by content, whatever their spacing
    // or key order.
    QJsonObject auditImage(const char *column, const QString &operation, int id)
    {
        // Refused attempts are audited too, so the outcome is part of the condition. The
        // descending order puts the newest matching row first.
        return QJsonDocument::fromJson(fx.scalar(QStringLiteral("SELECT %1 FROM t_audit WHERE vc_operation = ? AND vc_record = ?"
                                                                 " AND vc_outcome = 'OK' ORDER BY l_id DESC").arg(QLatin1String(column)),
                                                 {operation, QString::number(id)}).toUtf8()).object();
    }

private slots:
    // Rows added in initTestCase_data are global data: each test function runs once for every
    // backend.
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    void verifyAgainstEdit()
    {
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient maker(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
        GrpcTestClient checker(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
        QVERIFY(maker.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        QVERIFY(checker.login(QStringLiteral("checker"), QStringLiteral("pw-checker")).ok());
        int editFirst = 0, verifyFirst = 0;
        // Which call wins is up to timing, so the race is repeated and either result is accepted,
        // as long as everything else agrees with it.
        for (int round = 0; round < 12; ++round) {
            // Added by the other maker: the edit makes `maker` its last changer.
            const int id = freshRecord(F::Maker2);
            const QString item = QStringLiteral("<Params ItemID=\"%1\"/>").arg(id);
            const auto [edit, verify] = together(maker, QStringLiteral("ARCLS_Edit"), editParam(id),
                                                 checker, QStringLiteral("ARCLS_Check"), item);
            // Losing the race is no transport error: both calls must return OK, and the loser is
            // known by its reply.
            QVERIFY2(edit.status.ok() && verify.status.ok(), qPrintable(statuses(edit, verify)));
            // The verification succeeds in both orders, since an edited record is still unverified
            // and can be verified afterwards.
            QVERIFY2(verify.reply.result() == 1, verify.reply.error_text().c_str());
            QCOMPARE(fx.scalar(QStringLiteral("SELECT l_state FROM t_arcls WHERE l_id = ?"), {id}), QStringLiteral("1"));
            QCOMPARE(fx.scalar(QStringLiteral("SELECT l_fhr FROM t_arcls WHERE l_id = ?"), {id}), QString::number(F::Checker));
            // A verified record refuses edits, so an accepted edit must have come before the
            // verification.
            if (edit.reply.result() >= 0) {
                // The edit came first: the checker verified the edited record, the change kept.
                ++editFirst;
                // The record was added by Maker2, so finding Maker here proves that the edit was
                // stored and not overwritten by the verification.
                QCOMPARE(fx.scalar(QStringLiteral("SELECT l_llr FROM t_arcls WHERE l_id = ?"), {id}), QString::number(F::Maker));
                // What the verification saw before its change must equal what the edit left
                // behind. A verification working from a copy read before the edit would show the
                // older image here.
                QCOMPARE(auditImage("vc_before", QStringLiteral("ARCLS_Check"), id), auditImage("vc_after", QStringLiteral("ARCLS_Edit"), id));
            } else {
                // The verification came first: the verified record is not changed any more.
                ++verifyFirst;
                QCOMPARE(QString::fromStdString(verify.reply.error_text()), QString());
                QCOMPARE(QString::fromStdString(edit.reply.error_text()), QStringLiteral("记录%1已复核，不能修改").arg(id));
                // The last changer is still the one who added the record, so the refused edit left
                // no trace in it.
                QCOMPARE(fx.scalar(QStringLiteral("SELECT l_llr FROM t_arcls WHERE l_id = ?"), {id}), QString::number(F::Maker2));
            }
        }
        // The split is only reported. A run in which one side wins all 12 rounds passes as well.
        qInfo("edit first %d times, verification first %d times", editFirst, verifyFirst);
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    void twoVerificationsOfOneRecord()
    {
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient a(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
        GrpcTestClient b(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
        QVERIFY(a.login(QStringLiteral("checker"), QStringLiteral("pw-checker")).ok());
        // The records are added by Maker, so maker2 is not verifying a record of his own and
        // either side can win.
        QVERIFY(b.login(QStringLiteral("maker2"), QStringLiteral("pw-maker2")).ok());
        for (int round = 0; round < 12; ++round) {
            const int id = freshRecord(F::Maker);
            const QString item = QStringLiteral("<Params ItemID=\"%1\"/>").arg(id);
            // Counted anew in each round, because the audit rows of earlier rounds are still
            // there.
            const int audits = fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'ARCLS_Check'")).toInt();
            const auto [x, y] = together(a, QStringLiteral("ARCLS_Check"), item, b, QStringLiteral("ARCLS_Check"), item);
            QVERIFY2(x.status.ok() && y.status.ok(), qPrintable(statuses(x, y)));
            // Exactly one may win. The sum would be 2 if both had read the record as unverified,
            // and 0 if each had refused.
            QCOMPARE((x.reply.result() == 1) + (y.reply.result() == 1), 1);
            const pb::CallReply &lost = x.reply.result() == 1 ? y.reply : x.reply;
            QCOMPARE(lost.result(), -1);
            QCOMPARE(QString::fromStdString(lost.error_text()), QStringLiteral("记录%1已复核，不需要再复核").arg(id));
            // The stored verifier must be the winner: client a is the checker and client b is
            // maker2. A late write by the loser would show here.
            QCOMPARE(fx.scalar(QStringLiteral("SELECT l_fhr FROM t_arcls WHERE l_id = ?"), {id}),
                     QString::number(x.reply.result() == 1 ? F::Checker : F::Maker2));
            // The refused verification is audited like the successful one, hence two more rows.
            QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'ARCLS_Check'")).toInt(), audits + 2);
        }
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    void sigtermLetsACallInProgressFinish()
    {
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient maker(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
        GrpcTestClient viewer(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
        QVERIFY(maker.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        QVERIFY(viewer.login(QStringLiteral("viewer"), QStringLiteral("pw-viewer")).ok());

        // Another connection holds the write lock, so the maker's add waits inside the server.
        ServerDb other;
        QString error;
        QVERIFY2(other.open(fx.spec(), &error), qPrintable(error));
        other.begin(ServerDb::Mode::Write);
        other.exec(QStringLiteral("UPDATE t_holding SET d_sl = d_sl WHERE l_id = 1"));
        if (other.isPostgres())
            other.exec(QStringLiteral("LOCK TABLE t_audit IN EXCLUSIVE MODE"));
        Outcome slow;
        // Joined on every way out, so a failed check reports instead of aborting the program.
        std::jthread call([&] {
            slow.status = maker.call(QStringLiteral("ARCLS_Add"),
                                     QStringLiteral("<param ItemID=\"0\" Verify=\"1\" FundID=\"12\" ZQNM=\"1001\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>"),
                                     &slow.reply);
        });
        // Until the add is seen waiting (PostgreSQL shows it), or for a while (SQLite cannot).
        if (other.isPostgres()) {
            // Only this test's database: the cluster is shared with the tests running beside it.
            QTRY_VERIFY_WITH_TIMEOUT(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid"
                                                              " WHERE NOT l.granted AND a.datname = current_database()")).toInt() > 0, 30000);
        } else {
            QTest::qWait(1000);
        }
        server.signal(SIGTERM);
        // New calls are refused from now on, on a connection made before as on a new one, with
        // the server's own refusal (not gRPC's cancellation). The server takes the signal at its
        // own pace: calls succeed until it has, then every one is refused (each call is made once
        // and its answer kept, so a refusal followed by an answer or a cancellation shows).
        const auto list = [&] {
            pb::CallReply r;
            return viewer.call(QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>"), &r);
        };
        grpc::Status refused = list();
        for (QDeadlineTimer until(30000); refused.ok() && !until.hasExpired(); refused = list())
            QTest::qWait(20);
        QVERIFY2(refused.error_code() == grpc::StatusCode::UNAVAILABLE, qPrintable(GrpcTestClient::message(refused)));
        QCOMPARE(GrpcTestClient::message(refused), QStringLiteral("服务器正在关闭"));
        for (int i = 0; i < 3; ++i) {
            const grpc::Status again = list();
            QVERIFY2(again.error_code() == grpc::StatusCode::UNAVAILABLE, qPrintable(GrpcTestClient::message(again)));
            QCOMPARE(GrpcTestClient::message(again), QStringLiteral("服务器正在关闭"));
        }
        GrpcTestClient late(server.target(), grpc::InsecureChannelCredentials(), ownConnection());
        late.setDeadlineSeconds(10);
        QCOMPARE(late.login(QStringLiteral("viewer"), QStringLiteral("pw-viewer")).error_code(), grpc::StatusCode::UNAVAILABLE);
        QVERIFY(server.waitForEnd(0) == false);
        // The waiting call goes on once the lock is given back, and the server ends cleanly.
        other.rollback();
        call.join();
        QVERIFY2(slow.status.ok(), qPrintable(GrpcTestClient::message(slow.status)));
        QVERIFY2(slow.reply.result() > 0, slow.reply.error_text().c_str());
        QVERIFY(server.waitForEnd(60000));
        QVERIFY2(server.exitCode() == 0, qPrintable(server.output()));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls WHERE l_id = ?"), {slow.reply.result()}), QStringLiteral("1"));
        QVERIFY(server.output().contains(QStringLiteral(" maker ARCLS_Add %1 ").arg(slow.reply.result())));
    }
};

QTEST_GUILESS_MAIN(tst_GrpcConcurrency)
#include "tst_grpcconcurrency.moc"
