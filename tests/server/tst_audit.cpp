// The audit log loses nothing: a change whose row cannot be written fails whole, a log-in
// likewise, a locked database makes callers wait rather than lose rows, and the hash chain
// shows an edited, removed or inserted row. Signed checkpoints kept outside the database show
// what the chain cannot: a log wiped, cut or rewritten with every hash recomputed.
#include "AuditChain.h"
#include "AuditCheckpoint.h"
#include "ServerTestDb.h"
#include <sys/stat.h>
#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

class tst_Audit : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

    // Only the security varies; the book is fixed at 12. A book takes one record per security, so
    // calls within a case need different numbers.
    QString addParam(int zqnm)
    {
        return QStringLiteral("<param ItemID=\"0\" Verify=\"1\" FundID=\"12\" ZQNM=\"%1\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>").arg(zqnm);
    }
    int auditRows() { return fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit")).toInt(); }

    // What someone who can write the tables (and knows the hash) does to hide a change: the
    // log rebuilt from its rows through the server's own append and seal, every hash recomputed.
    void rechain(const std::function<void(QList<AuditEntry> &)> &edit)
    {
        QList<AuditEntry> rows;
        {
            ServerDb::Cursor q = fx.db().query(QStringLiteral(
                "SELECT vc_time, l_operator, vc_operation, vc_record, vc_outcome, vc_before, vc_after FROM t_audit ORDER BY l_id"));
            while (q.next())
                rows.append({q.value(0).toString(), q.value(1), q.value(2).toString(), q.value(3), q.value(4).toString(),
                             q.value(5), q.value(6)});
        }
        edit(rows);
        ServerDb::Transaction tx(fx.db());
        fx.db().exec(QStringLiteral("DELETE FROM t_audit"));
        fx.db().exec(QStringLiteral("UPDATE t_audit_head SET l_count = 0, vc_hash = '' WHERE l_id = 1"));
        appendAudit(fx.db(), rows);
        tx.commit();
        sealAudit(fx.db());
    }

    QTemporaryDir keys;
    QString keyPath() { return keys.filePath(QStringLiteral("server.audit-key")); }
    QString checkpointPath() { return keys.filePath(QStringLiteral("server.audit-checkpoints")); }

    // Signs the head as a server would, into the checkpoint file.
    void checkpoint()
    {
        QByteArray secret;
        QString error;
        QVERIFY2(readAuditSecretKey(keyPath(), secret, &error), qPrintable(error));
        QVERIFY2(appendCheckpoint(checkpointPath(), signAuditHead(fx.db(), secret), &error), qPrintable(error));
        wipeKey(secret);
    }

    // The auditor's side: the public key file alone.
    AuditCheck audit()
    {
        QByteArray pk;
        QString error;
        if (!readAuditPublicKey(publicKeyPathOf(keyPath()), pk, &error))
            return {false, 0, 0, error};
        return verifyAuditWithCheckpoints(fx.db(), checkpointPath(), pk);
    }

    // Makes every insert into the audit log fail, as a full or broken store would.
    void breakAuditStore()
    {
        // PostgreSQL needs a function for the trigger to call, while SQLite takes the statement in
        // the trigger body. Both raise the same text, so the cases can look for it whichever
        // backend runs.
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
    void init()
    {
        SERVER_INIT(fx);
        QFile::remove(keyPath());
        QFile::remove(publicKeyPathOf(keyPath()));
        QFile::remove(checkpointPath());
    }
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
            // Writers only insert audit rows: on PostgreSQL what holds them is the table's lock.
            other.exec(other.isPostgres() ? QStringLiteral("LOCK TABLE t_audit IN EXCLUSIVE MODE")
                                          : QStringLiteral("UPDATE t_audit_head SET l_count = l_count WHERE l_id = 1"));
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

    // A password typed into the name field must not end up readable in the log, so a name that
    // matches no operator is replaced by a fixed text.
    void unknownLoginNamesAreNotStored()
    {
        // Name and password are swapped here, as in a slip at the log-in window.
        QVERIFY(!fx.engine().login(QStringLiteral("pw-maker"), QStringLiteral("maker")).ok);
        // Newest row first, and scalar() yields a single value, so this is the attempt just made.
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
        QTest::newRow("row taken out of the chain") << "UPDATE t_audit SET l_seq = NULL, vc_prev = NULL, vc_hash = NULL WHERE l_id = %1" << 1;
        QTest::newRow("row put at another place") << "UPDATE t_audit SET l_seq = l_seq + 100 WHERE l_id = %1" << 1;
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

    void checkpointsShowWhatTheChainCannot_data()
    {
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<QString>("why");   // parts of the refusal's text, split at |; empty = passes
        QTest::newRow("untouched, and grown since") << "grow" << "";
        QTest::newRow("wiped and head reset") << "wipe"
            << "the log ends after 0 rows, but the checkpoint on line 1 signed 2 rows|rows were removed";
        QTest::newRow("one row rewritten, chain recomputed") << "rewrite"
            << "the log's first 4 rows are not those the checkpoint on line 2 signed at|at or before row 4|up to row 2)";
        QTest::newRow("last row cut off, head moved back") << "cut"
            << "the log ends after 3 rows, but the checkpoint on line 2 signed 4 rows|up to row 2)";
        QTest::newRow("checkpoint altered to fit") << "alter" << "the checkpoint on line 2 (3 rows,";
        QTest::newRow("checkpoint signed with another key") << "forge" << "does not verify with the public key";
    }
    void checkpointsShowWhatTheChainCannot()
    {
        QFETCH(QString, tamper);
        QFETCH(QString, why);
        bool created = false;
        QString error, publicHex;
        QVERIFY2(ensureAuditKey(keyPath(), &created, &publicHex, &error), qPrintable(error));
        QVERIFY(created);
        // A log of the test's own, so that its counts are known: two changes signed on line 1,
        // a failed log-in and a refusal after them, four rows signed on line 2.
        fx.db().exec(QStringLiteral("DELETE FROM t_audit"));
        fx.db().exec(QStringLiteral("UPDATE t_audit_head SET l_count = 0, vc_hash = '' WHERE l_id = 1"));
        for (int zqnm : {1001, 2001})
            QVERIFY(fx.call(F::Maker, QStringLiteral("ARCLS_Add"), addParam(zqnm)).result > 0);
        checkpoint();
        QVERIFY(!fx.engine().login(QStringLiteral("checker"), QStringLiteral("x")).ok);
        QVERIFY(fx.call(F::Viewer, QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"1\" ItemID=\"1\"/>")).result < 0);
        checkpoint();
        QCOMPARE(verifyAuditChain(fx.db()).rows, qint64(4));

        if (tamper == QLatin1String("grow")) {
            QVERIFY(fx.engine().login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok);
        } else if (tamper == QLatin1String("wipe")) {
            rechain([](QList<AuditEntry> &rows) { rows.clear(); });
        } else if (tamper == QLatin1String("rewrite")) {
            rechain([](QList<AuditEntry> &rows) { rows[2].outcome += QStringLiteral("!"); });
        } else if (tamper == QLatin1String("cut")) {
            rechain([](QList<AuditEntry> &rows) { rows.removeLast(); });
        } else {
            QFile f(checkpointPath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            f.close();
            rechain([](QList<AuditEntry> &rows) { rows.removeLast(); });
            if (tamper == QLatin1String("alter")) {
                // The cut log's own count and head put into the signed line.
                AuditCheckpoint c;
                QVERIFY(parseCheckpointLine(lines[1], c));
                c.rows = 3;
                c.head = fx.scalar(QStringLiteral("SELECT vc_hash FROM t_audit_head WHERE l_id = 1"));
                lines[1] = checkpointLine(c);
            } else {
                // A key of the forger's own, the checkpoint file rewritten to the cut log.
                const QString other = keys.filePath(QStringLiteral("forger.key"));
                QVERIFY(ensureAuditKey(other, nullptr, nullptr, &error));
                QByteArray secret;
                QVERIFY(readAuditSecretKey(other, secret, &error));
                lines[1] = checkpointLine(signAuditHead(fx.db(), secret));
            }
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        }
        // The chain alone cannot tell.
        const AuditCheck chain = verifyAuditChain(fx.db());
        QVERIFY2(chain.ok, qPrintable(chain.why));
        const AuditCheck c = audit();
        if (why.isEmpty()) {
            QVERIFY2(c.ok, qPrintable(c.why));
            QCOMPARE(c.rows, qint64(5));
        } else {
            QVERIFY(!c.ok);
            for (const QString &part : why.split(QLatin1Char('|')))
                QVERIFY2(c.why.contains(part), qPrintable(c.why));
        }
    }

    void theSecretKeyIsForItsOwnerOnly()
    {
        // Whatever the umask, the secret key is 0600; one others may read is refused.
        const mode_t old = ::umask(0);
        bool created = false;
        QString error, publicHex;
        const bool ok = ensureAuditKey(keyPath(), &created, &publicHex, &error);
        ::umask(old);
        QVERIFY2(ok && created, qPrintable(error));
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(keyPath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QByteArray secret;
        QVERIFY(readAuditSecretKey(keyPath(), secret, &error));
        // The public key file holds the secret key's public half, nothing more.
        QByteArray pk;
        QVERIFY(readAuditPublicKey(publicKeyPathOf(keyPath()), pk, &error));
        QCOMPARE(QString::fromLatin1(pk.toHex()), publicHex);
        QFile pub(publicKeyPathOf(keyPath()));
        QVERIFY(pub.open(QIODevice::ReadOnly));
        QCOMPARE(pub.readAll().trimmed().size(), 64);
        // A second start keeps the pair.
        QVERIFY(ensureAuditKey(keyPath(), &created, nullptr, &error));
        QVERIFY(!created);
        QByteArray again;
        QVERIFY(readAuditSecretKey(keyPath(), again, &error));
        QCOMPARE(again, secret);
        QVERIFY(::chmod(QFile::encodeName(keyPath()).constData(), 0640) == 0);
        QVERIFY(!readAuditSecretKey(keyPath(), again, &error));
        QVERIFY2(error.contains(QLatin1String("may be read by others")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(tst_Audit)
#include "tst_audit.moc"
