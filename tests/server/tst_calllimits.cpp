// A call bounded by its caller (CallLimits): it waits for a lock no longer than the caller's
// deadline, and a caller that is gone before COMMIT (deadline passed, or cancelled) gets
// nothing stored; the server's log says why. Without limits a call goes on as before.
#include "ServerTestDb.h"
#include <QRegularExpression>

namespace {
QString editParam(int id)
{
    return QStringLiteral("<param ItemID=\"%1\" Verify=\"1\" FundID=\"12\" ZQNM=\"1001\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>").arg(id);
}

// Another connection holding what an edit of the record waits for: the record's row on
// PostgreSQL, the whole database (its write lock) on SQLite.
struct LockHolder
{
    ServerDb db;
    bool hold(const QString &spec, int record, QString *error)
    {
        if (!db.open(spec, error))
            return false;
        db.begin(ServerDb::Mode::Write);
        db.exec(QStringLiteral("SELECT l_id FROM t_arcls WHERE l_id = ?") + db.forUpdate(), {record});
        return true;
    }
    void release() { db.rollback(); }
};
}

class tst_CallLimits : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

    QString lastChanger(int id) { return fx.scalar(QStringLiteral("SELECT l_llr FROM t_arcls WHERE l_id = ?"), {id}); }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    void callerGoneStoresNothing_data()
    {
        QTest::addColumn<bool>("lockHeld");
        QTest::addColumn<int>("deadlineMs");     // -1: none
        QTest::addColumn<bool>("cancelAfterWork");
        QTest::addColumn<QString>("logged");     // the log's reason; empty: the call succeeds
        QTest::newRow("within its deadline") << false << 30000 << false << QString();
        QTest::newRow("lock held past the deadline") << true << 1000 << false << QStringLiteral("its caller's deadline passed");
        QTest::newRow("deadline passed before the call") << false << 0 << false << QStringLiteral("its caller's deadline passed");
        QTest::newRow("cancelled before commit") << false << -1 << true << QStringLiteral("its caller cancelled it");
    }
    void callerGoneStoresNothing()
    {
        QFETCH(bool, lockHeld);
        QFETCH(int, deadlineMs);
        QFETCH(bool, cancelAfterWork);
        QFETCH(QString, logged);
        // Added by the other maker: an edit makes `maker` its last changer.
        const int id = fx.addRecord(F::BookA, 1001, 1, 0, F::Maker2);
        LockHolder other;
        QString error;
        if (lockHeld)
            QVERIFY2(other.hold(fx.spec(), id, &error), qPrintable(error));
        CallLimits limits;
        if (deadlineMs >= 0)
            limits.deadline = QDeadlineTimer(deadlineMs);
        // The caller goes once the change is made, before COMMIT (seen on the call's own connection).
        if (cancelAfterWork)
            limits.cancelled = [&] { return lastChanger(id) == QString::number(F::Maker); };
        if (!logged.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ARCLS_Edit of operator %1 was rolled back: %2")
                                                                      .arg(F::Maker).arg(QRegularExpression::escape(logged))));
        // On SQLite the refusal's audit row waits for the held database in vain, and says so.
        if (lockHeld && !fx.db().isPostgres())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^a refused ARCLS_Edit could not be audited")));
        const ServerReply r = fx.engine().call(F::Maker, QStringLiteral("ARCLS_Edit"), editParam(id), limits);
        // Answered while the lock is still held: the call waited no longer than its caller.
        other.release();
        if (logged.isEmpty()) {
            QVERIFY2(r.result == 1, qPrintable(r.errorText));
            QCOMPARE(lastChanger(id), QString::number(F::Maker));
            return;
        }
        QCOMPARE(r.result, -1);
        QVERIFY2(r.errorText.startsWith(QStringLiteral("客户端已不再等待（超过时限或已取消），本次操作未执行")), qPrintable(r.errorText));
        QCOMPARE(lastChanger(id), QString::number(F::Maker2));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'ARCLS_Edit' AND vc_outcome = 'OK'")),
                 QStringLiteral("0"));
        // The same call again, with nobody in the way and no limits, is made.
        const ServerReply again = fx.engine().call(F::Maker, QStringLiteral("ARCLS_Edit"), editParam(id));
        QVERIFY2(again.result == 1, qPrintable(again.errorText));
        QCOMPARE(lastChanger(id), QString::number(F::Maker));
    }
};

QTEST_GUILESS_MAIN(tst_CallLimits)
#include "tst_calllimits.moc"
