// Callers at the same moment, each with an engine (and connection) of its own, released
// together by a barrier: a lost race is a clean refusal that changes nothing, and no call
// fails because another one holds the database.
#include "AuditChain.h"
#include "ServerTestDb.h"
#include <QMutex>
#include <atomic>
#include <barrier>
#include <chrono>
#include <functional>
#include <thread>

namespace {
int dayNumber(const QDate &d)
{
    return int(QDate(1899, 12, 30).daysTo(d));
}
QString addParam(int book, int zqnm)
{
    return QStringLiteral("<param ItemID=\"0\" Verify=\"1\" FundID=\"%1\" ZQNM=\"%2\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>")
        .arg(book).arg(zqnm);
}

// Runs `work(engine, index)` on n threads, each with an engine of its own opened on spec,
// all starting together; returns the replies in thread order.
QList<ServerReply> together(const QString &spec, int n, const std::function<ServerReply(AppServerEngine &, int)> &work)
{
    QList<ServerReply> replies(n);
    std::barrier start(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            AppServerEngine engine;
            QString error;
            const bool opened = engine.open(spec, &error);
            start.arrive_and_wait();
            if (!opened) {
                replies[i].errorText = error;
                return;
            }
            replies[i] = work(engine, i);
        });
    }
    for (std::thread &t : threads)
        t.join();
    return replies;
}

int successes(const QList<ServerReply> &replies)
{
    int n = 0;
    for (const ServerReply &r : replies)
        n += r.result >= 0 ? 1 : 0;
    return n;
}
}

class tst_Concurrency : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    void simultaneousAddsMakeOneRecord()
    {
        const QList<ServerReply> r = together(fx.spec(), 8, [](AppServerEngine &e, int) {
            return e.call(F::Maker, QStringLiteral("ARCLS_Add"), addParam(F::BookA, 1001));
        });
        QCOMPARE(successes(r), 1);
        for (const ServerReply &x : r)
            if (x.result < 0)
                QCOMPARE(x.errorText, QStringLiteral("账套12已有019547的重分类记录"));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls WHERE l_ztbh = 12 AND l_zqnm = 1001")), QStringLiteral("1"));
        // Every call left its audit row, the refused ones included.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'ARCLS_Add'")), QStringLiteral("8"));
        // Written at the same moment, the rows still form one chain.
        const AuditCheck c = verifyAuditChain(fx.db());
        QVERIFY2(c.ok, qPrintable(c.why));
    }

    void simultaneousGenerationPostsOnce()
    {
        const int id = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
        const QString param = QStringLiteral("<param   idstr=\"%1\" sdate=\"%2\"/>").arg(id).arg(dayNumber(QDate(2024, 6, 30)));
        QList<ServerReply> r = together(fx.spec(), 4, [&](AppServerEngine &e, int) {
            return e.call(F::Maker, QStringLiteral("CreateData_ARCLS"), param);
        });
        QCOMPARE(successes(r), 1);
        for (const ServerReply &x : r)
            if (x.result < 0)
                QCOMPARE(x.errorText, QStringLiteral("记录%1已生成重分类，不能重复生成").arg(id));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls_entry")), QStringLiteral("1"));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls_posting")), QStringLiteral("5"));

        // And rolled back once.
        r = together(fx.spec(), 4, [&](AppServerEngine &e, int) {
            return e.call(F::Maker, QStringLiteral("UndoData_ARCLS"), QStringLiteral("<param   idstr=\"%1\" />").arg(id));
        });
        QCOMPARE(successes(r), 1);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls_posting WHERE l_reverses IS NOT NULL")), QStringLiteral("5"));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_fl FROM t_holding WHERE l_ztbh = 12 AND l_zqnm = 1001")), QStringLiteral("7"));
    }

    void simultaneousBatchesSharingRecords()
    {
        // Two batches in opposite order over the same records: one wins, the other is refused
        // whole, and neither deadlocks.
        const int a = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
        const int b = fx.addRecord(F::BookA, 2001, 1, 1, F::Maker);
        const int day = dayNumber(QDate(2024, 6, 30));
        const QList<ServerReply> r = together(fx.spec(), 2, [&](AppServerEngine &e, int i) {
            const QString ids = i == 0 ? QStringLiteral("%1,%2").arg(a).arg(b) : QStringLiteral("%1,%2").arg(b).arg(a);
            return e.call(F::Maker, QStringLiteral("CreateData_ARCLS"), QStringLiteral("<param   idstr=\"%1\" sdate=\"%2\"/>").arg(ids).arg(day));
        });
        QCOMPARE(successes(r), 1);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls_entry")), QStringLiteral("2"));
    }

    void mixedCallsFromTwoCallersNeverFail()
    {
        // Two callers, 200 calls each: adds, deletes, lists and a few log-ins. None may fail
        // because the other holds the database.
        fx.setVerification(false);
        QMutex lock;
        QStringList failures;
        together(fx.spec(), 2, [&](AppServerEngine &e, int i) {
            const int book = i == 0 ? F::BookA : F::BookB;
            const int zqnm = i == 0 ? 2001 : 1002;
            const auto check = [&](const ServerReply &r, const char *what) {
                if (r.result < 0) {
                    QMutexLocker l(&lock);
                    failures << QStringLiteral("%1: %2").arg(QLatin1String(what), r.errorText);
                }
            };
            for (int n = 0; n < 50; ++n) {
                const ServerReply add = e.call(F::Maker, QStringLiteral("ARCLS_Add"), addParam(book, zqnm));
                check(add, "add");
                check(e.call(F::Maker, QStringLiteral("ARCLS_List"),
                             QStringLiteral("<param FundID=\"%1\" RQ=\"2024-06-30\" Verify=\"0\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>").arg(book)),
                      "list");
                check(e.call(F::Maker, QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"0\" ItemID=\"%1\"/>").arg(add.result)),
                      "delete");
                check(e.call(F::Viewer, QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>")), "stock list");
                if (n % 10 == 0 && !e.login(QStringLiteral("viewer"), QStringLiteral("pw-viewer")).ok) {
                    QMutexLocker l(&lock);
                    failures << QStringLiteral("log-in");
                }
            }
            return ServerReply();
        });
        QCOMPARE(failures, QStringList());
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls")), QStringLiteral("0"));
        const AuditCheck c = verifyAuditChain(fx.db());
        QVERIFY2(c.ok, qPrintable(c.why));
        QCOMPARE(c.rows, qint64(200 + 10));
    }

    void aLongWriterMakesOthersWaitNotFail()
    {
        QFETCH_GLOBAL(QString, backend);
        // Another connection holds a write transaction for a while.
        std::atomic<bool> holding{false};
        std::thread writer([&] {
            ServerDb other;
            QString error;
            if (!other.open(fx.spec(), &error))
                return;
            other.begin(ServerDb::Mode::Write);
            other.exec(QStringLiteral("UPDATE t_holding SET d_sl = d_sl WHERE l_id = 1"));
            if (other.isPostgres())
                other.exec(QStringLiteral("LOCK TABLE t_audit IN EXCLUSIVE MODE"));
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            other.rollback();
        });
        while (!holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        {
            // Opening reads the schema version without asking for the write lock.
            AppServerEngine quick;
            engineDatabase(quick).setLockWaitMs(100);
            QString error;
            QVERIFY2(quick.open(fx.spec(), &error), qPrintable(error));
            QVERIFY(quick.call(F::Viewer, QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>")).result > 0);
            // A writer that may not wait is refused cleanly.
            const ServerReply r = quick.call(F::Maker, QStringLiteral("ARCLS_Add"), addParam(F::BookA, 2001));
            QCOMPARE(r.result, -1);
            QVERIFY2(r.errorText.startsWith(QStringLiteral("数据正被其他用户修改")), qPrintable(r.errorText));
        }
        // One that may wait goes through once the other is done.
        AppServerEngine patient;
        QString error;
        QVERIFY2(patient.open(fx.spec(), &error), qPrintable(error));
        const ServerReply r = patient.call(F::Maker, QStringLiteral("ARCLS_Add"), addParam(F::BookA, 2001));
        writer.join();
        QVERIFY2(r.result > 0, qPrintable(r.errorText));
        Q_UNUSED(backend);
    }
};

QTEST_GUILESS_MAIN(tst_Concurrency)
#include "tst_concurrency.moc"
