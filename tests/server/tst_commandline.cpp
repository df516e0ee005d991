// qyappserver as an operator uses it: init-demo, then call.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_CommandLine : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    struct Run { int code; QStringList lines; QString all; };
    Run run(const QStringList &args, const QString &password = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QY_PASSWORD"));
        if (!password.isNull())
            env.insert(QStringLiteral("QY_PASSWORD"), password);
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qyappserver"), args);
        p.waitForFinished(120000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        return {p.exitCode(), out.split(QLatin1Char('\n')), out + QString::fromUtf8(p.readAllStandardError())};
    }
    QString db(const QString &name) { return dir.filePath(name); }

private slots:
    void demoAndCall()
    {
        const QString file = db(QStringLiteral("demo.db"));
        Run r = run({QStringLiteral("init-demo"), QStringLiteral("--database"), file, QStringLiteral("--password"), QStringLiteral("s3cret!")});
        QCOMPARE(r.code, 0);
        QVERIFY(!r.all.contains(QLatin1String("s3cret!")));
        // A second demo on the same database is refused.
        r = run({QStringLiteral("init-demo"), QStringLiteral("--database"), file, QStringLiteral("--password"), QStringLiteral("x")});
        QCOMPARE(r.code, 1);

        r = run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("maker"),
                 QStringLiteral("ARCLS_create"), QStringLiteral("<Param ztbh=\"1,2\" rq=\"2024-06-28\" Verify=\"1\" ZCLB=\"2\" ZQDM=\"\"/>")},
                QStringLiteral("s3cret!"));
        QCOMPARE(r.code, 0);
        // The first book's bonds have records already (the demo's working day): the second
        // book's 51 get theirs.
        QCOMPARE(r.lines.value(0), QStringLiteral("51"));
        QCOMPARE(r.lines.value(1), QString());

        r = run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("viewer"),
                 QStringLiteral("ARCLS_List"),
                 QStringLiteral("<param FundID=\"1\" RQ=\"2024-06-28\" Verify=\"1\" ZQDM=\"019547\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>")},
                QStringLiteral("s3cret!"));
        QCOMPARE(r.code, 0);
        QCOMPARE(r.lines.value(0), QStringLiteral("1"));
        QVERIFY(r.lines.value(2).startsWith(QLatin1String("<xml ")));
        QVERIFY(r.all.contains(QStringLiteral("ZQJC=\"16国债19\"")));

        // The viewer has read rights only; the checker cannot verify what does not exist.
        r = run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("viewer"),
                 QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"1\" ItemID=\"1\"/>")}, QStringLiteral("s3cret!"));
        QCOMPARE(r.code, 1);
        QCOMPARE(r.lines.value(0), QStringLiteral("-1"));
        QCOMPARE(r.lines.value(1), QStringLiteral("没有账套1的删除权限"));

        r = run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("checker"),
                 QStringLiteral("ARCLS_Check"), QStringLiteral("<Params ItemID=\"1\"/>")}, QStringLiteral("wrong"));
        QCOMPARE(r.code, 1);
        QCOMPARE(r.lines.value(1), QStringLiteral("用户名或密码错误"));
    }

    void generatedPasswordIsPrintedOnce()
    {
        const QString file = db(QStringLiteral("gen.db"));
        const Run r = run({QStringLiteral("init-demo"), QStringLiteral("--database"), file});
        QCOMPARE(r.code, 0);
        QString password;
        for (const QString &l : r.lines)
            if (l.startsWith(QLatin1String("password")))
                password = l.section(QLatin1String(": "), 1);
        QCOMPARE(password.size(), 12);
        const Run c = run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("checker"),
                           QStringLiteral("SYS_CurrentUser"), QStringLiteral("<Param/>")}, password);
        QCOMPARE(c.code, 0);
        QVERIFY(c.all.contains(QLatin1String("VC_LOGIN=\"checker\"")));
    }

    void usageErrors()
    {
        QCOMPARE(run({}).code, 2);
        QCOMPARE(run({QStringLiteral("call"), QStringLiteral("--database"), db(QStringLiteral("u.db"))}).code, 2);
        QCOMPARE(run({QStringLiteral("serve-all"), QStringLiteral("--database"), db(QStringLiteral("u.db"))}).code, 2);
    }
};

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
