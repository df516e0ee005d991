// Repeated wrong passwords lock the operator: after five in a row for a minute, doubling with
// every further failure up to the longest period; while locked, every log-in of that operator
// is refused, the right password too, with a text that says until when. Every attempt is audited.
#include "PasswordHashGate.h"
#include "ServerSettings.h"
#include "ServerTestDb.h"
#include <QRegularExpression>
#include <QScopeGuard>
#include <barrier>
#include <thread>
#include <vector>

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

    // Parallel attempts are judged one after the other on the operator's locked row: of 20 wrong
    // passwords at once, five are tried and counted and the fifth locks for the first period;
    // the rest are refused as locked without a try. (Read before the check and outside its
    // transaction, the lock let up to all 20 through, and each failure past the fifth doubled it.)
    void parallelWrongPasswordsCountOnlyToTheLock()
    {
        constexpr int kAttempts = 20;
        std::vector<LoginResult> results(kAttempts);
        std::vector<QString> errors(kAttempts);
        std::barrier start(kAttempts);
        {
            std::vector<std::jthread> callers;
            for (int i = 0; i < kAttempts; ++i)
                callers.emplace_back([&, i] {
                    // One engine (one connection) per caller, as the network server's threads have.
                    AppServerEngine engine;
                    const bool opened = engine.open(fx.spec(), &errors[i], false);
                    engine.setClock([this] { return now; });
                    start.arrive_and_wait();
                    if (opened)
                        results[i] = engine.login(QStringLiteral("checker"), QStringLiteral("wrong"));
                });
        }
        int wrong = 0, locked = 0;
        for (int i = 0; i < kAttempts; ++i) {
            QVERIFY2(errors[i].isEmpty(), qPrintable(errors[i]));
            QVERIFY(!results[i].ok);
            if (results[i].errorText == QStringLiteral("用户名或密码错误"))
                ++wrong;
            else if (results[i].errorText == lockedText(now.addSecs(60)))
                ++locked;
            else
                QFAIL(qPrintable(results[i].errorText));
        }
        QCOMPARE(wrong, 4);
        QCOMPARE(locked, kAttempts - 4);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT l_failures FROM t_operator WHERE vc_login = 'checker'")), QStringLiteral("5"));
        // Every attempt is audited, the refused ones as such.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'LOGIN' AND vc_record = 'checker'")),
                 QString::number(kAttempts));
        // After the first period one more password is tried: the lock doubles once.
        now = now.addSecs(61);
        QCOMPARE(attempt(QStringLiteral("wrong")).errorText, lockedText(now.addSecs(120)));
    }

    // Every place to check a password taken: a log-in waits for one within its deadline only,
    // and is then refused without a try, counting nothing, known name or not.
    void noPasswordCheckFreeInTime_data()
    {
        QTest::addColumn<QString>("login");
        QTest::newRow("operator") << QStringLiteral("checker");
        QTest::newRow("unknown name") << QStringLiteral("nobody");
    }
    void noPasswordCheckFreeInTime()
    {
        QFETCH(QString, login);
        const int capacity = PasswordHashGate::capacity();
        PasswordHashGate::setCapacity(1);
        const auto restore = qScopeGuard([capacity] { PasswordHashGate::setCapacity(capacity); });
        {
            const PasswordHashGate::Slot taken{QDeadlineTimer(QDeadlineTimer::Forever)};
            QVERIFY(taken.acquired());
            CallLimits limits;
            limits.deadline = QDeadlineTimer(300);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^a log-in was given up: ")));
            const LoginResult r = fx.engine().login(login, QStringLiteral("pw-checker"), limits);
            QVERIFY(!r.ok);
            QCOMPARE(r.errorText, QStringLiteral("客户端已不再等待（超过时限或已取消），本次操作未执行"));
        }
        QCOMPARE(fx.scalar(QStringLiteral("SELECT l_failures FROM t_operator WHERE vc_login = 'checker'")), QStringLiteral("0"));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'LOGIN' AND vc_outcome = ?"),
                           {QStringLiteral("客户端已不再等待（超过时限或已取消），本次操作未执行")}),
                 QStringLiteral("1"));
        // The place given back, the next log-in goes through.
        QVERIFY(attempt(QStringLiteral("pw-checker")).ok);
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
