// The server killed (SIGKILL) in the middle of a long changing call: after a restart nothing is
// half done. A generate of 250 records posts all of them or none; a price import stores all of
// its prices or none. The restarted server then does the same call in full.
#include "GrpcTestClient.h"
#include "ServeProcess.h"
#include "ServerTestDb.h"
#include <QElapsedTimer>
#include <thread>

namespace {
// Large enough for a call to last a while, so that a kill can land inside it. With 20 price days
// the import carries 20 * 250 = 5000 prices.
constexpr int kRecords = 250;
constexpr int kFirstAsset = 10001;
constexpr int kPriceDays = 20;

// The parse result is dereferenced unchecked, so pass only literals that are valid decimals.
Decimal dec(const char *t)
{
    return *Decimal::parse(QString::fromLatin1(t));
}
// Seeding and import both build their codes here, so the imported prices name the seeded
// securities: asset 10001 is F10001.
QString code(int zqnm)
{
    return QStringLiteral("F%1").arg(zqnm);
}
}

class tst_GrpcFaults : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;
    // Comma-separated record ids, filled by seedRecords and read by generateParam, which therefore
    // has to be called after it.
    QString m_ids;

    // 250 bonds of book 12 held at amortised cost, priced on 2024-06-28, each with a verified
    // record waiting to be generated.
    void seedRecords()
    {
        ServerAdmin a = fx.admin();
        QStringList ids;
        // One transaction spans all the seeding. It must be committed before the server starts, or
        // the server would not see the records.
        ServerDb::Transaction tx(fx.db());
        for (int i = 0; i < kRecords; ++i) {
            const int zqnm = kFirstAsset + i;
            a.addSecurity(zqnm, code(zqnm), QString(), QStringLiteral("测试债%1").arg(i), QStringLiteral("2"), 1);
            a.addHolding(F::BookA, QStringLiteral("2"), zqnm, dec("100"), dec("10050.00"), dec("-12.30"), dec("0.00"));
            a.addPrice(QDate(2024, 6, 28), code(zqnm), F::BookA, dec("100.25"), dec("100.20"), dec("0"),
                       QStringLiteral("上海"), QStringLiteral("债券"), dec("0"), 0);
            ids << QString::number(fx.addRecord(F::BookA, zqnm, 1, 1, F::Maker));
        }
        tx.commit();
        m_ids = ids.join(QLatin1Char(','));
    }

    QString generateParam() const
    {
        // The date goes over as a day count from 1899-12-30, so 2024-06-30 becomes 45473.
        return QStringLiteral("<param   idstr=\"%1\" sdate=\"%2\"/>").arg(m_ids).arg(QDate(1899, 12, 30).daysTo(QDate(2024, 6, 30)));
    }

    QString importParam() const
    {
        QString items;
        // The days run from 2024-05-01 to 2024-05-20, zero-padded to two digits. The price takes
        // its decimals from i % 100, so security 107 gets 100.07 on each day.
        for (int d = 1; d <= kPriceDays; ++d)
            for (int i = 0; i < kRecords; ++i)
                items += QStringLiteral("<Item HQRQ=\"2024-05-%1\" ZQDM=\"%2\" SPJ=\"100.%3\" PJJ=\"100.%3\" JSJ=\"0\" SCMC=\"上海\""
                                        " ZQLBMC=\"债券\" FundID=\"12\" SZ=\"0\" Hqjsfs=\"0\"/>")
                             .arg(d, 2, 10, QLatin1Char('0')).arg(code(kFirstAsset + i)).arg(i % 100, 2, 10, QLatin1Char('0'));
        return QStringLiteral("<Param NeedCheck=\"1\" iFlag=\"2\" >") + items + QStringLiteral("</Param>");
    }

    int generated()
    {
        return fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls WHERE l_cflzt = 2")).toInt();
    }

    // Every record fully generated (status, open entry, posting lines, holding moved) or untouched.
    void requireWholeGenerations(int expected)
    {
        // The same number must come out of each table. A call cut off between two of its steps
        // would leave one count behind the others.
        QCOMPARE(generated(), expected);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls_entry WHERE d_reversed IS NULL")).toInt(), expected);
        // Distinct entries are counted, not lines, so the check does not depend on how many lines
        // one entry posts.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(DISTINCT l_entry) FROM t_arcls_posting")).toInt(), expected);
        // The lower bound on the asset leaves out holdings of the book that seedRecords did not
        // add.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_holding WHERE l_ztbh = 12 AND l_zqnm >= ? AND vc_fl = '6'"),
                           {kFirstAsset}).toInt(), expected);
        // Equal totals could still hide an entry that belongs to the wrong record, so no entry may
        // point to a record that is not generated.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls a JOIN t_arcls_entry e ON e.l_arcls = a.l_id"
                                          " WHERE a.l_cflzt <> 2")).toInt(), 0);
    }

    int importedPrices()
    {
        // The cut-off separates the imported May prices from the one that seedRecords stores for
        // each security on 2024-06-28.
        return fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_price WHERE d_hqrq < ?"), {QStringLiteral("2024-06-01")}).toInt();
    }

    // Runs the call on a server that is killed `killAt` (0..1) of the way through a full call's
    // time (measured on the first, unkilled round); the call's outcome does not matter.
    void callAndKill(const QString &operation, const QString &param, double killAt, qint64 &fullMs)
    {
        // fullMs is written when killAt is 1 and read when it is smaller, so the full round has to
        // run first.
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient client(server.target());
        QVERIFY(client.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        client.setDeadlineSeconds(120);
        QElapsedTimer t;
        t.start();
        pb::CallReply reply;
        grpc::Status status;
        // The call runs in a thread of its own so that this one can sleep and then kill the server
        // under it.
        std::thread call([&] { status = client.call(operation, param, &reply); });
        if (killAt > 0 && killAt < 1) {
            // If the full call took 500 ms, a killAt of 0.2 kills the server after about 100 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(qint64(double(fullMs) * killAt)));
            server.kill();
        }
        // The kill breaks the connection, which ends the call. The status and reply may be read
        // only after the join.
        call.join();
        if (killAt >= 1) {
            // The measured round must succeed, or its time would say nothing about a full call.
            QVERIFY2(status.ok() && reply.result() >= 0, reply.error_text().c_str());
            fullMs = t.elapsed();
            // The server is killed here too, so the finished call's work has to be in the database
            // without an orderly shutdown.
            server.kill();
        }
    }

    // After the kill a new server opens the database and does the whole call.
    void restartAndRedo(const QString &operation, const QString &param)
    {
        // The client logs in again and sends the same parameter; nothing is carried over from the
        // killed server.
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient client(server.target());
        QVERIFY(client.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        client.setDeadlineSeconds(120);
        pb::CallReply reply;
        QVERIFY(client.call(operation, param, &reply).ok());
        QVERIFY2(reply.result() >= 0, reply.error_text().c_str());
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    void killedDuringGenerate()
    {
        QFETCH_GLOBAL(QString, backend);
        qint64 fullMs = 0;
        int midway = 0;
        // The 1.0 comes first because it measures the time that the three fractions are taken of.
        for (const double killAt : {1.0, 0.2, 0.5, 0.8}) {
            // Each round seeds the same asset numbers again and expects exact counts, so it begins
            // by starting the fixture anew.
            QVERIFY(fx.start(backend));
            seedRecords();
            callAndKill(QStringLiteral("CreateData_ARCLS"), generateParam(), killAt, fullMs);
            // A failed QVERIFY inside a helper returns only from the helper, so the test has to
            // ask for itself whether to go on.
            if (QTest::currentTestFailed())
                return;
            const int n = generated();
            QVERIFY2(n == 0 || n == kRecords, qPrintable(QStringLiteral("%1 of %2 records generated").arg(n).arg(kRecords)));
            requireWholeGenerations(n);
            // Everything was committed before the kill, so there is nothing left to redo.
            if (n == kRecords)
                continue;
            ++midway;
            // The same ids are sent again, which works only if the killed call left their records
            // ungenerated.
            restartAndRedo(QStringLiteral("CreateData_ARCLS"), generateParam());
            requireWholeGenerations(kRecords);
        }
        qInfo("a full generate took %lld ms; %d of 3 kills left nothing generated", fullMs, midway);
    }

    void killedDuringPriceImport()
    {
        QFETCH_GLOBAL(QString, backend);
        // Built once for all rounds: unlike generateParam it does not use the record ids, so it
        // need not wait for the seeding.
        const QString param = importParam();
        const int all = kPriceDays * kRecords;
        qint64 fullMs = 0;
        int midway = 0;
        for (const double killAt : {1.0, 0.2, 0.5, 0.8}) {
            QVERIFY(fx.start(backend));
            seedRecords();
            callAndKill(QStringLiteral("ARCLS_HandworkValuate_Import"), param, killAt, fullMs);
            if (QTest::currentTestFailed())
                return;
            const int n = importedPrices();
            // The import is a single unit across all days, so even a set of complete days, such as
            // 250 of 5000 prices, fails.
            QVERIFY2(n == 0 || n == all, qPrintable(QStringLiteral("%1 of %2 prices stored").arg(n).arg(all)));
            if (n == all)
                continue;
            ++midway;
            restartAndRedo(QStringLiteral("ARCLS_HandworkValuate_Import"), param);
            // An exact count also shows that the repeated import stored no price twice.
            QCOMPARE(importedPrices(), all);
        }
        qInfo("a full import took %lld ms; %d of 3 kills left nothing stored", fullMs, midway);
    }
};

QTEST_GUILESS_MAIN(tst_GrpcFaults)
#include "tst_grpcfaults.moc"
