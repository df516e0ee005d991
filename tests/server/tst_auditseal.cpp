// Audit rows are written by the change's own transaction and sealed into the hash chain after
// its commit, off the writers' path. Rows that commit out of the order of their ids are sealed
// once, in the order they were found; two network servers writing at once leave one whole
// chain, sealed while they run; a server killed between commit and sealing seals what it left
// when it starts again; a database of the earlier schema keeps its chained rows valid.
#include "AuditChain.h"
#include "AuditSealer.h"
#include "GrpcTestClient.h"
#include "ServeProcess.h"
#include "ServerTestDb.h"
#include <QMutex>
#include <atomic>
#include <thread>
#include <vector>

namespace {
const char *const kHoldSeal = "QY_TEST_HOLD_AUDIT_SEAL";

QString addParam(int book, int zqnm)
{
    return QStringLiteral("<param ItemID=\"0\" Verify=\"0\" FundID=\"%1\" ZQNM=\"%2\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>")
        .arg(book).arg(zqnm);
}
}

class tst_AuditSeal : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

    qint64 count(const char *where)
    {
        return fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE %1").arg(QLatin1String(where))).toLongLong();
    }
    qint64 unsealedRows() { return count("l_seq IS NULL"); }

    // The whole log checked: intact, every row in the chain.
    void requireWholeChain()
    {
        const AuditCheck c = verifyAuditChain(fx.db());
        QVERIFY2(c.ok, qPrintable(c.why));
        QCOMPARE(c.unsealed, qint64(0));
        QCOMPARE(c.rows, count("1 = 1"));
    }

    static AuditEntry entry(const QString &record)
    {
        return {QStringLiteral("2024-06-30T10:00:00.000"), QVariant(1), QStringLiteral("LOGIN"), QVariant(record),
                QStringLiteral("OK"), QVariant(), QVariant()};
    }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup()
    {
        qunsetenv(kHoldSeal);
        fx.finish();
    }

    void rowsCommittedOutOfIdOrderAreSealedOnce()
    {
        if (!fx.db().isPostgres())
            QSKIP("SQLite's writer holds the whole database: its rows commit in the order of their ids");
        ServerDb a, b;
        QString error;
        QVERIFY2(a.open(fx.spec(), &error) && b.open(fx.spec(), &error), qPrintable(error));
        const qint64 chained = verifyAuditChain(fx.db()).rows;
        // a takes the lower id, b commits first and is sealed alone.
        a.begin();
        appendAudit(a, entry(QStringLiteral("a")));
        b.begin();
        appendAudit(b, entry(QStringLiteral("b")));
        b.commit();
        QCOMPARE(sealAudit(fx.db()), qint64(1));
        a.commit();
        // Then a's, once, whichever sealer comes first.
        QCOMPARE(sealAudit(b), qint64(1));
        QCOMPARE(sealAudit(a), qint64(0));
        requireWholeChain();
        QCOMPARE(verifyAuditChain(fx.db()).rows, chained + 2);
        QVERIFY(fx.scalar(QStringLiteral("SELECT l_id FROM t_audit WHERE vc_record = 'a'")).toInt()
                < fx.scalar(QStringLiteral("SELECT l_id FROM t_audit WHERE vc_record = 'b'")).toInt());
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_record FROM t_audit ORDER BY l_seq DESC LIMIT 1")), QStringLiteral("a"));
    }

    // A sealer that finds the head held by another's round leaves it that round rather than
    // wait, and tries again: the rows committed meanwhile are sealed all the same, and once.
    void aSealerSkipsWhileAnotherHoldsTheHead()
    {
        if (!fx.db().isPostgres())
            QSKIP("SQLite's sealer waits for the database's one writer");
        ServerDb holder, writer;
        QString error;
        QVERIFY2(holder.open(fx.spec(), &error) && writer.open(fx.spec(), &error), qPrintable(error));
        sealAudit(fx.db());
        const qint64 chained = verifyAuditChain(fx.db()).rows;
        holder.begin();
        QVERIFY(holder.query(QStringLiteral("SELECT l_count FROM t_audit_head WHERE l_id = 1 FOR UPDATE")).next());
        writer.begin();
        appendAudit(writer, entry(QStringLiteral("meanwhile")));
        writer.commit();
        QCOMPARE(sealAudit(fx.db(), SealTurn::SkipIfHeld), kSealHeld);
        QCOMPARE(unsealedRows(), qint64(1));
        // The process's sealer asked for a round while the head is held: its round ends once
        // the holder lets go, with the row sealed.
        std::shared_ptr<AuditSealer> sealer = AuditSealer::forDatabase(fx.spec());
        const quint64 ticket = sealer->request();
        // The round cannot end before the head is let go: it has the row to seal.
        std::atomic<bool> released{false};
        holder.releaseThread();
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            holder.takeThread();
            released = true;
            holder.rollback();
            holder.releaseThread();
        });
        sealer->waitFor(ticket);
        release.join();
        holder.takeThread();
        QVERIFY(released);
        QCOMPARE(unsealedRows(), qint64(0));
        QCOMPARE(sealAudit(fx.db(), SealTurn::SkipIfHeld), qint64(0));
        requireWholeChain();
        QCOMPARE(verifyAuditChain(fx.db()).rows, chained + 1);
    }

    void aBacklogIsSealedWhole()
    {
        // More rows than one sealing transaction takes, as after a long time without a server.
        QList<AuditEntry> rows;
        for (int i = 0; i < 1201; ++i)
            rows.append(entry(QString::number(i)));
        fx.db().begin();
        appendAudit(fx.db(), rows);
        fx.db().commit();
        QCOMPARE(unsealedRows(), qint64(1201));
        QCOMPARE(sealAudit(fx.db()), qint64(1201));
        requireWholeChain();
        // In the order they were written.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_record FROM t_audit ORDER BY l_seq DESC LIMIT 1")), QStringLiteral("1200"));
    }

    void twoServersWritingAtOnceLeaveTheWholeChain()
    {
        fx.setVerification(false);
        ServeProcess servers[2];
        for (ServeProcess &s : servers)
            QVERIFY2(s.start(fx.spec()), qPrintable(s.output()));
        const qint64 before = count("1 = 1");
        // Four clients, two on each server: two add and delete a record of their own, two log in.
        QMutex lock;
        QStringList failures;
        std::atomic<int> adds{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 4; ++i) {
            clients.emplace_back([&, i] {
                GrpcTestClient c(servers[i % 2].target());
                const auto fail = [&](const QString &what) {
                    const QMutexLocker l(&lock);
                    failures << QStringLiteral("client %1: %2").arg(i).arg(what);
                };
                if (!c.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok())
                    return fail(QStringLiteral("log-in"));
                for (int n = 0; n < 25; ++n) {
                    if (i >= 2) {
                        if (!c.login(QStringLiteral("viewer"), QStringLiteral("pw-viewer")).ok())
                            fail(QStringLiteral("log-in"));
                        continue;
                    }
                    pb::CallReply add, del;
                    if (!c.call(QStringLiteral("ARCLS_Add"), addParam(i == 0 ? F::BookA : F::BookB, i == 0 ? 2001 : 1002), &add).ok()
                        || add.result() < 0)
                        return fail(QStringLiteral("add: %1").arg(QString::fromStdString(add.error_text())));
                    ++adds;
                    if (!c.call(QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"0\" ItemID=\"%1\"/>").arg(add.result()), &del).ok()
                        || del.result() < 0)
                        return fail(QStringLiteral("delete: %1").arg(QString::fromStdString(del.error_text())));
                }
            });
        }
        for (std::thread &t : clients)
            t.join();
        QCOMPARE(failures, QStringList());
        QCOMPARE(adds.load(), 50);
        // 2 + 2 log-ins, 50 adds and 50 deletes, 50 more log-ins; sealed while the servers run.
        QCOMPARE(count("1 = 1") - before, qint64(154));
        QTRY_COMPARE_WITH_TIMEOUT(unsealedRows(), qint64(0), 15000);
        requireWholeChain();
        for (ServeProcess &s : servers)
            QCOMPARE(s.stop(), 0);
        requireWholeChain();
    }

    void aServerKilledBeforeSealingSealsAtItsNextStart()
    {
        ServeProcess server;
        qputenv(kHoldSeal, "1");
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        const qint64 firstNew = fx.scalar(QStringLiteral("SELECT COALESCE(MAX(l_id), 0) + 1 FROM t_audit")).toLongLong();
        {
            GrpcTestClient maker(server.target());
            QVERIFY(maker.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
            pb::CallReply add;
            QVERIFY(maker.call(QStringLiteral("ARCLS_Add"), addParam(F::BookA, 2001), &add).ok());
            QVERIFY2(add.result() > 0, add.error_text().c_str());
        }
        // Committed, not sealed, when the server dies.
        server.kill();
        qunsetenv(kHoldSeal);
        QCOMPARE(unsealedRows(), qint64(2));
        AuditCheck c = verifyAuditChain(fx.db());
        QVERIFY2(c.ok, qPrintable(c.why));
        QCOMPARE(c.unsealed, qint64(2));
        QCOMPARE(c.firstUnsealed, fx.scalar(QStringLiteral("SELECT MIN(l_id) FROM t_audit WHERE l_seq IS NULL")).toLongLong());
        QVERIFY(c.firstUnsealed >= firstNew);

        // Started again, it seals them before its first call, and a new change soon after it.
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        QCOMPARE(unsealedRows(), qint64(0));
        requireWholeChain();
        {
            GrpcTestClient maker(server.target());
            QVERIFY(maker.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        }
        QTRY_COMPARE_WITH_TIMEOUT(unsealedRows(), qint64(0), 10000);
        requireWholeChain();
        QCOMPARE(server.stop(), 0);
    }

    void upgradeKeepsTheChainedRows()
    {
        // Rows of a database from before the chain: chained by that upgrade, placed by this one.
        const QString spec = fx.emptyDatabase();
        {
            ServerDb v2;
            QString error;
            QVERIFY2(v2.open(spec, &error, 2), qPrintable(error));
            for (int i = 0; i < 3; ++i)
                v2.exec(QStringLiteral("INSERT INTO t_audit (vc_time, l_operator, vc_operation, vc_outcome) VALUES (?, ?, 'LOGIN', 'OK')"),
                        {QStringLiteral("2024-01-0%1").arg(i + 1), i + 1});
        }
        QStringList hashes;
        {
            ServerDb v6;
            QString error;
            QVERIFY2(v6.open(spec, &error, 6), qPrintable(error));
            QSqlQuery q = v6.exec(QStringLiteral("SELECT vc_hash FROM t_audit ORDER BY l_id"));
            while (q.next())
                hashes << q.value(0).toString();
        }
        QCOMPARE(hashes.size(), 3);
        ServerDb latest;
        QString error;
        QVERIFY2(latest.open(spec, &error), qPrintable(error));
        AuditCheck c = verifyAuditChain(latest);
        QVERIFY2(c.ok, qPrintable(c.why));
        QCOMPARE(c.rows, qint64(3));
        QCOMPARE(c.unsealed, qint64(0));
        QStringList after;
        QSqlQuery q = latest.exec(QStringLiteral("SELECT vc_hash FROM t_audit ORDER BY l_seq"));
        while (q.next())
            after << q.value(0).toString();
        QCOMPARE(after, hashes);
        q = QSqlQuery();
        // And the chain goes on from them.
        latest.begin();
        appendAudit(latest, entry(QStringLiteral("after")));
        latest.commit();
        QCOMPARE(sealAudit(latest), qint64(1));
        c = verifyAuditChain(latest);
        QVERIFY2(c.ok, qPrintable(c.why));
        QCOMPARE(c.rows, qint64(4));
    }
};

QTEST_GUILESS_MAIN(tst_AuditSeal)
#include "tst_auditseal.moc"
