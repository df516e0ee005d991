// The audit log loses nothing: a change whose row cannot be written fails whole, a log-in
// likewise, a locked database makes callers wait rather than lose rows, and the hash chain
// shows an edited, removed or inserted row.
#include "AuditChain.h"
#include "ServerTestDb.h"
#include <atomic>
#include <chrono>
#include <thread>

class tst_Audit : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

    QString addParam(int zqnm)
    {
        return QStringLiteral("<param ItemID=\"0\" Verify=\"1\" FundID=\"12\" ZQNM=\"%1\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>").arg(zqnm);
    }
    int auditRows() { return fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit")).toInt(); }

    // Makes every insert into the audit log fail, as a full or broken store would.
    void breakAuditStore()
    {
        if (fx.db().isPostgres()) {
            fx.db().exec(QStringLiteral("CREATE FUNCTION qy_test_refuse() RETURNS trigger AS $$"
                                        " BEGIN RAISE EXCEPTION 'audit store unavailable'; END $$ LANGUAGE plpgsql"));
            fx.db().exec(QStringLiteral("CREATE TRIGGER qy_test_refuse BEFORE INSERT ON t_audit"
                                        " FOR EACH ROW EXECUTE FUNCTION qy_test_refuse()"));
        } else {
            fx.db().exec(QStringLiteral("CREATE TRIGGER qy_test_refuse BEFORE INSERT ON t_audit"
                                        " BEGIN SELECT RAISE(ABORT, 'audit store unavailable'); END"));
        }
    }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    void aChangeWithoutItsAuditRowFails()
    {
        const int id = fx.addRecord(F::BookA, 1001, 1, 0, F::Maker);
        breakAuditStore();
        const QStringList before = fx.books();
        const ServerReply add = fx.call(F::Maker, QStringLiteral("ARCLS_Add"), addParam(2001));
        QCOMPARE(add.result, -1);
        QVERIFY2(add.errorText.contains(QLatin1String("audit store unavailable")), qPrintable(add.errorText));
        const ServerReply check = fx.call(F::Checker, QStringLiteral("ARCLS_Check"), QStringLiteral("<Params ItemID=\"%1\"/>").arg(id));
        QCOMPARE(check.result, -1);
        QCOMPARE(fx.books(), before);
        // A refusal that cannot be audited says so as well as why it was refused.
        const ServerReply refused = fx.call(F::Viewer, QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"1\" ItemID=\"%1\"/>").arg(id));
        QVERIFY2(refused.errorText.startsWith(QStringLiteral("没有账套12的删除权限；审计记录写入失败")), qPrintable(refused.errorText));
        // And a log-in whose row cannot be written is no log-in.
        const LoginResult login = fx.engine().login(QStringLiteral("maker"), QStringLiteral("pw-maker"));
        QVERIFY(!login.ok);
        QCOMPARE(login.operatorId, 0);
        QVERIFY2(login.errorText.contains(QStringLiteral("审计记录写入失败")), qPrintable(login.errorText));
    }

    void aLockedDatabaseMakesLogInsWait()
    {
        // Another connection holds the audit log for a while: log-ins and refusals wait for it
        // and leave their rows; one that may not wait long enough fails instead of going unaudited.
        const int rows = auditRows();
        std::atomic<bool> holding{false};
        std::atomic<int> holdMs{600};
        const auto holdLock = [&] {
            ServerDb other;
            QString error;
            if (!other.open(fx.spec(), &error))
                return;
            other.begin(ServerDb::Mode::Write);
            other.exec(QStringLiteral("UPDATE t_audit_head SET l_count = l_count WHERE l_id = 1"));
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs.load()));
            other.rollback();
        };
        std::thread writer(holdLock);
        while (!holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const LoginResult ok = fx.engine().login(QStringLiteral("maker"), QStringLiteral("pw-maker"));
        const LoginResult bad = fx.engine().login(QStringLiteral("maker"), QStringLiteral("wrong"));
        const ServerReply refused = fx.call(F::Viewer, QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"1\" ItemID=\"1\"/>"));
        writer.join();
        QVERIFY2(ok.ok, qPrintable(ok.errorText));
        QVERIFY(!bad.ok);
        QCOMPARE(refused.result, -1);
        QCOMPARE(auditRows(), rows + 3);

        holding = false;
        holdMs = 1500;
        std::thread writer2(holdLock);
        while (!holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        {
            AppServerEngine hasty;
            engineDatabase(hasty).setLockWaitMs(100);
            QString error;
            QVERIFY2(hasty.open(fx.spec(), &error), qPrintable(error));
            const LoginResult r = hasty.login(QStringLiteral("maker"), QStringLiteral("pw-maker"));
            QVERIFY(!r.ok);
            QVERIFY2(r.errorText.startsWith(QStringLiteral("数据库错误")), qPrintable(r.errorText));
        }
        writer2.join();
        QCOMPARE(auditRows(), rows + 3);
    }

    void unknownLoginNamesAreNotStored()
    {
        QVERIFY(!fx.engine().login(QStringLiteral("pw-maker"), QStringLiteral("maker")).ok);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_record FROM t_audit WHERE vc_operation = 'LOGIN' ORDER BY l_id DESC")),
                 QStringLiteral("（未知用户）"));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_record LIKE '%pw-%'")), QStringLiteral("0"));
        // A known operator's failed attempt names him.
        QVERIFY(!fx.engine().login(QStringLiteral("maker"), QStringLiteral("nope")).ok);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_record FROM t_audit WHERE vc_operation = 'LOGIN' ORDER BY l_id DESC")),
                 QStringLiteral("maker"));
    }

    void theChainShowsTampering_data()
    {
        QTest::addColumn<QString>("tamper");   // %1 = id of the third row
        QTest::addColumn<int>("broken");       // 0 the third row, 1 the fourth, -1 none (the end), -2 the last row after
        QTest::newRow("edited outcome") << "UPDATE t_audit SET vc_outcome = 'OK.' WHERE l_id = %1" << 0;
        QTest::newRow("edited fields after") << "UPDATE t_audit SET vc_after = '{}' WHERE l_id = %1" << 0;
        QTest::newRow("edited operator") << "UPDATE t_audit SET l_operator = 3 WHERE l_id = %1" << 0;
        QTest::newRow("removed row") << "DELETE FROM t_audit WHERE l_id = %1" << 1;
        QTest::newRow("removed last row") << "DELETE FROM t_audit WHERE l_id = (SELECT MAX(l_id) FROM t_audit)" << -1;
        QTest::newRow("inserted row") << "INSERT INTO t_audit (vc_time, vc_operation, vc_outcome, vc_prev, vc_hash)"
                                         " SELECT 'x', 'LOGIN', 'OK', vc_hash, vc_hash FROM t_audit_head" << -2;
    }
    void theChainShowsTampering()
    {
        QFETCH(QString, tamper);
        QFETCH(int, broken);
        for (int zqnm : {1001, 2001})
            QVERIFY(fx.call(F::Maker, QStringLiteral("ARCLS_Add"), addParam(zqnm)).result > 0);
        QVERIFY(!fx.engine().login(QStringLiteral("checker"), QStringLiteral("x")).ok);
        QVERIFY(fx.call(F::Viewer, QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"1\" ItemID=\"1\"/>")).result < 0);
        AuditCheck c = verifyAuditChain(fx.db());
        QVERIFY2(c.ok, qPrintable(c.why));
        QCOMPARE(c.rows, qint64(4));
        const int third = fx.scalar(QStringLiteral("SELECT l_id FROM t_audit ORDER BY l_id LIMIT 1 OFFSET 2")).toInt();
        const int fourth = fx.scalar(QStringLiteral("SELECT l_id FROM t_audit ORDER BY l_id LIMIT 1 OFFSET 3")).toInt();
        fx.db().exec(tamper.contains(QLatin1String("%1")) ? tamper.arg(third) : tamper);
        c = verifyAuditChain(fx.db());
        QVERIFY(!c.ok);
        const int last = fx.scalar(QStringLiteral("SELECT MAX(l_id) FROM t_audit")).toInt();
        QCOMPARE(c.firstBroken, qint64(broken == -1 ? 0 : broken == -2 ? last : broken == 0 ? third : fourth));
    }
};

QTEST_GUILESS_MAIN(tst_Audit)
#include "tst_audit.moc"
