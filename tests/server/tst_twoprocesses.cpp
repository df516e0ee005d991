// Two server processes on one database, 200 mixed calls each (adds, lists, deletes, look-ups,
// log-ins): none may fail because the other process holds the database. The test program
// starts two copies of itself that run only `worker`, which does nothing when run alone.
#include "AuditChain.h"
#include "ServerTestDb.h"
#include <QProcess>

namespace {
// A process counts as a worker when this variable is set; the parent sets it only in its
// children's environment.
const char *const kWorkerDb = "QY_TEST_WORKER_DB";
const char *const kWorkerIndex = "QY_TEST_WORKER_INDEX";
}

class tst_TwoProcesses : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init()
    {
        // A worker leaves the fixture alone, because it opens the parent's database from the spec
        // in its environment.
        if (qEnvironmentVariableIsSet(kWorkerDb))
            return;
        SERVER_INIT(fx);
    }
    void cleanup() { fx.finish(); }

    void worker()
    {
        QFETCH_GLOBAL(QString, backend);
        const QString spec = qEnvironmentVariable(kWorkerDb);
        // The global data runs this function once per backend. A worker skips the rows of other
        // backends, so its calls run once, against the database the spec belongs to. Run alone,
        // the spec is empty and every row is skipped.
        if (spec.isEmpty() || backend != qEnvironmentVariable("QY_TEST_WORKER_BACKEND"))
            QSKIP("run by mixedCallsFromTwoProcesses");
        const int index = qEnvironmentVariableIntValue(kWorkerIndex);
        const int book = index == 0 ? F::BookA : F::BookB;
        const int zqnm = index == 0 ? 2001 : 1002;
        AppServerEngine e;
        QString error;
        QVERIFY2(e.open(spec, &error), qPrintable(error));
        QStringList failures;
        // A negative result is a failure. It is collected and not asserted at once, so the
        // remaining rounds still load the database for the other process.
        const auto check = [&](const ServerReply &r, const char *what) {
            if (r.result < 0)
                failures << QStringLiteral("%1: %2").arg(QLatin1String(what), r.errorText);
        };
        // 40 rounds of four calls, plus a log-in at n = 0, 8, 16, 24 and 32.
        for (int n = 0; n < 40; ++n) {
            const ServerReply add = e.call(F::Maker, QStringLiteral("ARCLS_Add"),
                QStringLiteral("<param ItemID=\"0\" Verify=\"1\" FundID=\"%1\" ZQNM=\"%2\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>")
                    .arg(book).arg(zqnm));
            check(add, "add");
            check(e.call(F::Maker, QStringLiteral("ARCLS_List"),
                         QStringLiteral("<param FundID=\"%1\" RQ=\"2024-06-30\" Verify=\"0\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>").arg(book)),
                  "list");
            // The add's result is the new record's ID, so each round removes just its own row.
            check(e.call(F::Maker, QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"0\" ItemID=\"%1\"/>").arg(add.result)),
                  "delete");
            check(e.call(F::Viewer, QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>")), "stock list");
            if (n % 8 == 0 && !e.login(QStringLiteral("viewer"), QStringLiteral("pw-viewer")).ok)
                failures << QStringLiteral("log-in");
        }
        QCOMPARE(failures, QStringList());
    }

    void mixedCallsFromTwoProcesses()
    {
        QFETCH_GLOBAL(QString, backend);
        if (qEnvironmentVariableIsSet(kWorkerDb))
            QSKIP("a worker runs only its own part");
        // With verification off a delete removes the row at once; otherwise the count of 0 below
        // would not hold.
        fx.setVerification(false);
        const QString spec = fx.spec();
        QList<QProcess *> workers;
        for (int i = 0; i < 2; ++i) {
            auto *p = new QProcess(this);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kWorkerDb), spec);
            env.insert(QString::fromLatin1(kWorkerIndex), QString::number(i));
            env.insert(QStringLiteral("QY_TEST_WORKER_BACKEND"), backend);
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::MergedChannels);
            // Both workers start before either is waited for, so that their calls overlap.
            p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("worker")});
            workers << p;
        }
        for (QProcess *p : workers) {
            // Waits up to five minutes for each worker; the second keeps running while the first
            // is awaited.
            QVERIFY(p->waitForFinished(300000));
            const QString out = QString::fromUtf8(p->readAll());
            // The exit code is not enough, since a run in which worker was skipped also exits with
            // 0. The PASS line shows that the calls were really made.
            QVERIFY2(p->exitCode() == 0 && out.contains(QLatin1String("PASS   : tst_TwoProcesses::worker(")), qPrintable(out));
        }
        qDeleteAll(workers);
        // Every add was deleted again, every change audited.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls")), QStringLiteral("0"));
        // 2 workers x 40 rounds x (one add + one delete) = 160.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation IN ('ARCLS_Add', 'ARCLS_Del')")),
                 QStringLiteral("160"));
        // Both processes' sealers took turns: one chain holds every row, each once.
        const AuditCheck c = verifyAuditChain(fx.db());
        QVERIFY2(c.ok, qPrintable(c.why));
        QCOMPARE(c.unsealed, qint64(0));
        // Compared with the whole table and not with 160, as the chain also covers rows of other
        // operations.
        QCOMPARE(QString::number(c.rows), fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit")));
    }
};

QTEST_GUILESS_MAIN(tst_TwoProcesses)
#include "tst_twoprocesses.moc"
