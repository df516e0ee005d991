// Repeated wrong passwords lock the operator: after five in a row for a minute, doubling with
// every further failure up to the longest period; while locked, every log-in of that operator
// is refused, the right password too, with a text that says until when. Every attempt is audited.
#include "ServerSettings.h"
#include "ServerTestDb.h"

class tst_Lockout : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    QDateTime now;

    LoginResult attempt(const QString &password, const QString &login = QStringLiteral("checker"))
    {
        return fx.engine().login(login, password);
    }
    static QString lockedText(const QDateTime &until)
    {
        return QStringLiteral("密码错误次数过多，用户已被锁定至%1").arg(until.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init()
    {
        SERVER_INIT(fx);
        now = QDateTime(QDate(2024, 6, 28), QTime(9, 0, 0));
        fx.engine().setClock([this] { return now; });
    }
    void cleanup() { fx.finish(); }

    void fiveFailuresLockForAMinuteThenDoubling()
    {
        for (int i = 0; i < 4; ++i)
            QCOMPARE(attempt(QStringLiteral("wrong")).errorText, QStringLiteral("用户名或密码错误"));
        QCOMPARE(attempt(QStringLiteral("wrong")).errorText, lockedText(now.addSecs(60)));
        // Locked: the right password is refused too, and says until when.
        now = now.addSecs(30);
        LoginResult r = attempt(QStringLiteral("pw-checker"));
        QVERIFY(!r.ok);
        QCOMPARE(r.errorText, lockedText(QDateTime(QDate(2024, 6, 28), QTime(9, 1, 0))));
        // Another operator is not affected.
        QVERIFY(attempt(QStringLiteral("pw-maker"), QStringLiteral("maker")).ok);
        // After the minute, a further failure locks for two, then four.
        now = QDateTime(QDate(2024, 6, 28), QTime(9, 1, 1));
        QCOMPARE(attempt(QStringLiteral("wrong")).errorText, lockedText(now.addSecs(120)));
        now = now.addSecs(121);
        QCOMPARE(attempt(QStringLiteral("wrong")).errorText, lockedText(now.addSecs(240)));
        now = now.addSecs(241);
        r = attempt(QStringLiteral("pw-checker"));
        QVERIFY2(r.ok, qPrintable(r.errorText));
        // A success starts the count again.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(attempt(QStringLiteral("wrong")).errorText, QStringLiteral("用户名或密码错误"));
        QVERIFY(attempt(QStringLiteral("pw-checker")).ok);
        // Every attempt left its audit row.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'LOGIN' AND vc_record = 'checker'")),
                 QStringLiteral("14"));
    }

    void settingsShapeTheLock()
    {
        fx.admin().setSetting(Setting::LockoutFailures, QStringLiteral("2"));
        fx.admin().setSetting(Setting::LockoutFirstSeconds, QStringLiteral("3600"));
        fx.admin().setSetting(Setting::LockoutMaxSeconds, QStringLiteral("5000"));
        QCOMPARE(attempt(QStringLiteral("wrong")).errorText, QStringLiteral("用户名或密码错误"));
        QCOMPARE(attempt(QStringLiteral("wrong")).errorText, lockedText(now.addSecs(3600)));
        now = now.addSecs(3601);
        // Doubling stops at the longest period.
        QCOMPARE(attempt(QStringLiteral("wrong")).errorText, lockedText(now.addSecs(5000)));
    }

    void unknownNamesLockNothing()
    {
        for (int i = 0; i < 8; ++i)
            QCOMPARE(attempt(QStringLiteral("x"), QStringLiteral("nobody")).errorText, QStringLiteral("用户名或密码错误"));
        QVERIFY(attempt(QStringLiteral("pw-checker")).ok);
    }
};

QTEST_GUILESS_MAIN(tst_Lockout)
#include "tst_lockout.moc"
