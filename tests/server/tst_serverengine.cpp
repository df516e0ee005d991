// The engine itself: schema creation and upgrades, log-in, malformed calls, reference data.
#include "AuditChain.h"
#include "PasswordHash.h"
#include "ServerSettings.h"
#include "RowsetXml.h"
#include "ServerTestDb.h"

// Drives the server engine through its public calls and checks both the replies and the rows left
// in the database. Qt Test runs init() before a test function or data row and cleanup() after it,
// so a case starts from the fixture's own operators, books and securities and cannot see another
// case's changes. Requests go through fx.call with an operator id, an operation name and an XML
// parameter; the ServerReply brings back a result, an error text and, for queries, a record set.
// The upgrade cases bypass the fixture's open database: they open one at an older schema version,
// insert rows with plain SQL, then open it again at the latest version.
class tst_ServerEngine : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

private slots:
    // Rows added here are global data: the whole set of test functions runs once for each of them,
    // and a function that depends on the backend reads it with QFETCH_GLOBAL.
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    // Some tests finish the fixture themselves before reopening its database, so this can be the
    // second finish() for the same case and must stay harmless then.
    void cleanup() { fx.finish(); }

    // Closes the fixture's database and opens it again with a second ServerDb. A reopen must
    // neither repeat an upgrade nor lose data.
    void schemaIsAtLatestVersionAndKeptOnReopen()
    {
        QCOMPARE(fx.db().schemaVersion(), ServerDb::latestSchemaVersion());
        // Read before finish(), while the fixture still has its database open.
        const QString spec = fx.spec();
        fx.finish();
        ServerDb again;
        QString error;
        QVERIFY2(again.open(spec, &error), qPrintable(error));
        QCOMPARE(again.schemaVersion(), ServerDb::latestSchemaVersion());
        // qy_schema holds one row per applied version, so the count equals the latest version
        // number. An upgrade applied again on reopen would make it larger.
        QSqlQuery q = again.exec(QStringLiteral("SELECT COUNT(*) FROM qy_schema"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), ServerDb::latestSchemaVersion());
        q = again.exec(QStringLiteral("SELECT COUNT(*) FROM t_operator"));
        QVERIFY(q.next());
        // The fixture's five operators, the same ones the operator dictionary lists further down,
        // are still there.
        QCOMPARE(q.value(0).toInt(), 5);
    }

    // Starts from a version 1 file with rows in it, upgrades it in one open, and checks the
    // recorded versions, two indexes and what became of the old rows.
    void upgradesApplyInOrder()
    {
        QFETCH_GLOBAL(QString, backend);
        // The test needs a plain file path and reads sqlite_master, which exists in SQLite only.
        if (backend != QLatin1String("sqlite"))
            QSKIP("one backend is enough for the file-level upgrade");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.db"));
        {
            // The inner scope ends this connection before the same file is opened for the upgrade.
            ServerDb v1;
            QString error;
            // The third argument stops the schema at version 1. Left out, open() goes up to the
            // latest version.
            QVERIFY2(v1.open(path, &error, 1), qPrintable(error));
            QCOMPARE(v1.schemaVersion(), 1);
            // The index has to be absent here, otherwise finding it after the upgrade would prove
            // nothing.
            QVERIFY(!v1.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'ix_price_code'")).next());
            // Data written before the audit chain, the maker history and reversals existed.
            for (int i = 0; i < 3; ++i)
                v1.exec(QStringLiteral("INSERT INTO t_audit (vc_time, l_operator, vc_operation, vc_outcome) VALUES (?, ?, 'LOGIN', 'OK')"),
                        {QStringLiteral("2024-01-0%1").arg(i + 1), i + 1});
            v1.exec(QStringLiteral("INSERT INTO t_book (l_ztbh, vc_ztmc, l_kind) VALUES (1, 'b', 1)"));
            // Creator 4 and last changer 5 differ on purpose: the upgrade has to derive two maker
            // rows from this one record. With equal ids a single row would be enough and the
            // second maker would go untested.
            v1.exec(QStringLiteral("INSERT INTO t_arcls (l_ztbh, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl, l_cflzt, l_state, l_llr, l_cjr,"
                                   " vc_cjsj) VALUES (1, '2', 7, '7', '6', 1, 3, 5, 4, 'x')"));
            // Version 1 entries know nothing of reversals, so d_reversed must come out NULL for
            // this row, which is what marks the entry as still open.
            v1.exec(QStringLiteral("INSERT INTO t_arcls_entry (l_arcls, l_holding, l_ztbh, d_date, d_sl, d_cb_before, d_lxtz_before,"
                                   " d_jzzb_before, vc_fl_before, d_amortised, d_hqrq, l_hqjsfs, d_price, d_fair, d_gain, l_operator,"
                                   " vc_time) VALUES (1, 1, 1, '2024-01-01', '1', '1', '0', '0', '7', '1', '2024-01-01', 0, '1', '1', '0', 1, 'x')"));
        }
        ServerDb latest;
        QString error;
        QVERIFY2(latest.open(path, &error), qPrintable(error));
        QCOMPARE(latest.schemaVersion(), ServerDb::latestSchemaVersion());
        QVERIFY(latest.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'ix_price_code'")).next());
        // Compared with the full list 1, 2, 3 up to the latest, so a skipped version, a repeated
        // one or an extra one fails.
        QSqlQuery q = latest.exec(QStringLiteral("SELECT l_version FROM qy_schema ORDER BY l_version"));
        QList<int> versions;
        while (q.next())
            versions << q.value(0).toInt();
        QList<int> all;
        for (int v = 1; v <= ServerDb::latestSchemaVersion(); ++v)
            all << v;
        QCOMPARE(versions, all);
        QVERIFY(latest.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'ix_arcls_list'")).next());
        // Lets go of the finished SELECT before the audit check runs its own queries on the same
        // connection.
        q = QSqlQuery();
        // The old rows are chained, the open entry kept, both makers of the changed record known.
        const AuditCheck c = verifyAuditChain(latest);
        QVERIFY2(c.ok, qPrintable(c.why));
        // Three rows went in at version 1, so a chain that verifies but covers fewer has left old
        // rows out.
        QCOMPARE(c.rows, qint64(3));
        q = latest.exec(QStringLiteral("SELECT COUNT(*) FROM t_arcls_entry WHERE d_reversed IS NULL"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        q = latest.exec(QStringLiteral("SELECT COUNT(*) FROM t_arcls_maker WHERE l_arcls = 1"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2);
    }

    void parameterLimits_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("error");
        // One item is 114 characters long and has 10 attributes. The equals sign inside the SCMC
        // value must not be counted as another attribute; the row with 21 allowed would fail if it
        // were.
        const QString price = QStringLiteral("<Item HQRQ=\"2024-07-01\" ZQDM=\"019547\" SPJ=\"1\" PJJ=\"1\" JSJ=\"0\" SCMC=\"a=b\""
                                             " ZQLBMC=\"\" FundID=\"12\" SZ=\"0\" Hqjsfs=\"0\"/>");
        // The opening tag has 21 characters, the two items 2 × 114 = 228 and the closing tag 8,
        // which makes the 257 in the message.
        QTest::newRow("longer than the limit") << Setting::MaxParamChars << "200" << QStringLiteral("<Param NeedCheck=\"1\">%1%1</Param>").arg(price)
                                               << "参数过大（257个字符，上限200）";
        // Two items with 10 attributes each plus NeedCheck on the root give 21, one more than
        // allowed.
        QTest::newRow("more attributes than the limit") << Setting::MaxParamAttributes << "20"
                                                        << QStringLiteral("<Param NeedCheck=\"1\">%1%1</Param>").arg(price)
                                                        << "参数的属性过多（21个，上限20）";
        // The same 21 attributes pass when the limit is 21, so the limit itself is still allowed.
        QTest::newRow("within the limits") << Setting::MaxParamAttributes << "21"
                                           << QStringLiteral("<Param NeedCheck=\"1\">%1%1</Param>").arg(price) << "";
        // The expected text is the one about a single element, so it is the limit of 100 per
        // element that refuses this parameter, not its length or its total count.
        QString wide = QStringLiteral("<Param NeedCheck=\"1\"");
        for (int i = 0; i < 300000; ++i)
            wide += QStringLiteral(" a%1=\"%1\"").arg(i);
        wide += QStringLiteral("/>");
        // Refused before the XML reader, whose duplicate check grows with the square of one
        // element's attributes, ever sees it.
        QTest::newRow("one element with 300,000 attributes") << Setting::MaxParamAttributes << "" << wide
                                                             << "参数的一个元素有超过100个属性";
    }
    void parameterLimits()
    {
        QFETCH(QString, setting);
        QFETCH(QString, value);
        QFETCH(QString, param);
        QFETCH(QString, error);
        // An empty value in the table is passed on as a null QString rather than as empty text.
        // The temporary made by toLatin1() lives until the end of the whole statement, so the
        // pointer stays valid during the call.
        fx.admin().setSetting(setting.toLatin1().constData(), value.isEmpty() ? QString() : value);
        const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import_Check"), param);
        QCOMPARE(r.errorText, error);
        // An error text and a negative result must come together: neither may appear without the
        // other.
        QCOMPARE(r.result < 0, !error.isEmpty());
    }

    // Two records for the same book, category and asset block the upgrade. The error has to name
    // them, since somebody must decide which one goes before the upgrade can be tried again.
    void upgradeStopsAtDuplicateRecords()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("one backend is enough for the file-level upgrade");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dup.db"));
        {
            ServerDb v2;
            QString error;
            QVERIFY2(v2.open(path, &error, 2), qPrintable(error));
            v2.exec(QStringLiteral("INSERT INTO t_book (l_ztbh, vc_ztmc, l_kind) VALUES (1, 'b', 1)"));
            // Both rows agree in book 1, category '2' and asset 7, the three values the error
            // message lists, with the count of 2.
            for (int i = 0; i < 2; ++i)
                v2.exec(QStringLiteral("INSERT INTO t_arcls (l_ztbh, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl, l_cflzt, l_state, l_llr,"
                                       " l_cjr, vc_cjsj) VALUES (1, '2', 7, '7', '6', 1, 2, 1, 1, 'x')"));
        }
        ServerDb db;
        QString error;
        // The same ServerDb object is opened again further down, so a failed open must leave it
        // reusable.
        QVERIFY(!db.open(path, &error));
        QVERIFY2(error.contains(QLatin1String("book 1, category 2, asset 7 (2 records)")), qPrintable(error));
        // Nothing of the upgrade stayed; with the duplicate gone it goes through.
        QVERIFY(db.open(path, &error, 2));
        // Still at version 2 although later versions had been attempted: the upgrade is undone as
        // a whole, not left at the step before the failing one.
        QCOMPARE(db.schemaVersion(), 2);
        // Ids count from 1 in this new file, so 2 is the second of the two inserted records and
        // the first one stays.
        db.exec(QStringLiteral("DELETE FROM t_arcls WHERE l_id = 2"));
        db.close();
        QVERIFY2(db.open(path, &error), qPrintable(error));
        QCOMPARE(db.schemaVersion(), ServerDb::latestSchemaVersion());
    }

    // Records an older server kept as added (2) or modified (3) wait as not verified after the
    // upgrade, their makers kept: a checker verifies them, their makers still cannot.
    void upgradeMakesAddedAndModifiedNotVerified()
    {
        // This case runs on all backends, so it asks the fixture for an empty database instead of
        // making a file.
        const QString spec = fx.emptyDatabase();
        QList<int> ids;
        int maker = 0, editor = 0, checker = 0;
        {
            ServerDb v5;
            QString error;
            QVERIFY2(v5.open(spec, &error, 5), qPrintable(error));
            QCOMPARE(v5.schemaVersion(), 5);
            v5.exec(QStringLiteral("INSERT INTO t_book (l_ztbh, vc_ztmc, l_kind) VALUES (1, 'b', 1)"));
            // Adds an operator with rights on book 1 and returns the new id. The stored hash 'x'
            // is no password hash, which does not matter here: the engine calls below pass the
            // operator id and nobody logs in.
            const auto op = [&v5](const char *login, int rights) {
                const int id = v5.insertReturningId(QStringLiteral("INSERT INTO t_operator (vc_login, vc_name, vc_pwhash)"
                                                                   " VALUES (?, ?, 'x')"),
                                                    {QString::fromLatin1(login), QString::fromLatin1(login)});
                v5.exec(QStringLiteral("INSERT INTO t_book_right (l_operator, l_ztbh, l_rights) VALUES (?, 1, ?)"), {id, rights});
                return id;
            };
            // 15 includes the bits 4 and 8 that the checker has. The maker therefore does not lack
            // the right to verify, and a refusal can come only from having made the record.
            maker = op("maker", 15);
            editor = op("editor", 15);
            checker = op("checker", 4 | 8);
            // Stored under book 0, the number accountParameter below also uses when it asks for
            // this key.
            v5.exec(QStringLiteral("INSERT INTO t_account_param (l_ztbh, vc_key, vc_value) VALUES (0, 'FHSZ_ARCLSSZ', '1')"));
            // State, creator and last changer, with the makers the old server noted.
            const struct { int state, cjr, llr; } rows[] = {
                {0, maker, maker}, {1, maker, maker}, {2, maker, maker}, {3, maker, editor}, {4, maker, maker}};
            int zqnm = 7000;
            for (const auto &r : rows) {
                const int id = v5.insertReturningId(QStringLiteral(
                    "INSERT INTO t_arcls (l_ztbh, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl, l_cflzt, l_state, l_llr, l_cjr, vc_cjsj)"
                    " VALUES (1, '2', ?, '7', '6', 1, ?, ?, ?, 'x')"), {++zqnm, r.state, r.llr, r.cjr});
                ids << id;
                // State 1 is what a successful check leaves behind, and a check also clears the
                // makers, so a record in this state starts without any.
                if (r.state == 1)
                    continue;
                v5.exec(QStringLiteral("INSERT INTO t_arcls_maker (l_arcls, l_operator) VALUES (?, ?)"), {id, r.cjr});
                // The second row is written only for a different operator, so the same pair of
                // record and operator is not inserted twice.
                if (r.llr != r.cjr)
                    v5.exec(QStringLiteral("INSERT INTO t_arcls_maker (l_arcls, l_operator) VALUES (?, ?)"), {id, r.llr});
            }
        }
        AppServerEngine engine;
        QString error;
        QVERIFY2(engine.open(spec, &error, false), qPrintable(error));
        QCOMPARE(engineDatabase(engine).schemaVersion(), ServerDb::latestSchemaVersion());
        // Gives -1 when the record is gone, a value no state has, so a record lost in the upgrade
        // shows up as a mismatch.
        const auto state = [&engine](int id) {
            QSqlQuery q = engineDatabase(engine).exec(QStringLiteral("SELECT l_state FROM t_arcls WHERE l_id = ?"), {id});
            return q.next() ? q.value(0).toInt() : -1;
        };
        const auto makerCount = [&engine](int id) {
            QSqlQuery q = engineDatabase(engine).exec(QStringLiteral("SELECT COUNT(*) FROM t_arcls_maker WHERE l_arcls = ?"), {id});
            return q.next() ? q.value(0).toInt() : -1;
        };
        QList<int> states;
        for (int id : ids)
            states << state(id);
        // Traced by position: states 2 and 3 become 0, while 0, 1 and 4 stay as they were.
        QCOMPARE(states, (QList<int>{0, 1, 0, 0, 4}));
        // The state was reset but the makers were not: the record from state 2 keeps its one
        // maker, the one from state 3 both its creator and its editor.
        QCOMPARE(makerCount(ids[2]), 1);
        QCOMPARE(makerCount(ids[3]), 2);

        // Returns the error text alone; an empty text means the record was verified.
        const auto check = [&engine](int op, int id) {
            return engine.call(op, QStringLiteral("ARCLS_Check"), QStringLiteral("<Params ItemID=\"%1\"/>").arg(id)).errorText;
        };
        // The refusals are tried first, because a successful check changes the state and removes
        // the makers they depend on. The texts differ because the maker was the last to change the
        // first record, whereas the second was last changed by the editor and only the maker list
        // still ties the maker to it.
        QCOMPARE(check(maker, ids[2]), QStringLiteral("不能复核自己修改的记录%1").arg(ids[2]));
        QCOMPARE(check(maker, ids[3]), QStringLiteral("记录%1自上次复核以来由您新增或修改过，不能复核").arg(ids[3]));
        QCOMPARE(check(checker, ids[2]), QString());
        QCOMPARE(check(checker, ids[3]), QString());
        QCOMPARE(state(ids[2]), 1);
        QCOMPARE(state(ids[3]), 1);
        // Verifying empties the maker list, so the next round of changes starts with nobody
        // excluded.
        QCOMPARE(makerCount(ids[3]), 0);
    }

    // The guard rolls back in its destructor unless commit() was called, and a nested guard does
    // neither. The number of settings after each block shows which of the two happened.
    void transactionGuard()
    {
        const auto count = [this] { return fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_setting")); };
        {
            ServerDb::Transaction tx(fx.db());
            fx.admin().setSetting("A", QStringLiteral("1"));
        }
        QCOMPARE(count(), QStringLiteral("0"));   // not committed: rolled back
        {
            ServerDb::Transaction outer(fx.db());
            fx.admin().setSetting("B", QStringLiteral("1"));
            {
                // Inside an open transaction the guard leaves the decision to the outer one.
                ServerDb::Transaction inner(fx.db());
            }
            // The inner guard went away without a commit. Had it rolled back, the transaction
            // would be over here and setting B lost.
            QVERIFY(fx.db().inTransaction());
            outer.commit();
        }
        // Only B is counted; A went with the first rollback.
        QCOMPARE(count(), QStringLiteral("1"));
    }

    // Pretends that a later program has upgraded the database by recording one version above the
    // latest. Opening must fail instead of working on tables this program does not know.
    void newerSchemaIsRefused()
    {
        fx.db().exec(QStringLiteral("INSERT INTO qy_schema (l_version, vc_time) VALUES (?, ?)"),
                     {ServerDb::latestSchemaVersion() + 1, QStringLiteral("x")});
        const QString spec = fx.spec();
        fx.finish();
        ServerDb db;
        QString error;
        QVERIFY(!db.open(spec, &error));
        QVERIFY(error.contains(QLatin1String("newer")));
    }

    // The expected id also serves as the outcome: 0 stands for a refused log-in.
    void login_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expected");
        QTest::newRow("right password") << "checker" << "pw-checker" << int(F::Checker);
        QTest::newRow("wrong password") << "checker" << "pw-maker" << 0;
        // An unknown login gets the same text as a wrong password, so the reply does not tell
        // which logins exist.
        QTest::newRow("unknown login") << "nobody" << "pw-checker" << 0;
        QTest::newRow("empty password") << "maker" << "" << 0;
        QTest::newRow("login is case-sensitive") << "MAKER" << "pw-maker" << 0;
    }
    void login()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(int, expected);
        const LoginResult r = fx.engine().login(login, password);
        QCOMPARE(r.ok, expected != 0);
        QCOMPARE(r.operatorId, expected);
        QCOMPARE(r.errorText, expected ? QString() : QStringLiteral("用户名或密码错误"));
        // Newest entry first, so this reads the one the call above has just written. Refused
        // attempts are logged too, with the text the user was shown.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_outcome FROM t_audit WHERE vc_operation = 'LOGIN' ORDER BY l_id DESC")),
                 expected ? QStringLiteral("OK") : QStringLiteral("用户名或密码错误"));
        // Nothing of the password reaches the audit log.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_record LIKE ? OR vc_outcome LIKE ?"),
                           {QStringLiteral("%pw-%"), QStringLiteral("%pw-%")}), QStringLiteral("0"));
    }

    // Looks at the column as stored, then at the two functions that write and check it.
    void passwordsAreStoredAsArgon2idHashes()
    {
        const QString hash = fx.scalar(QStringLiteral("SELECT vc_pwhash FROM t_operator WHERE vc_login = 'maker'"));
        QVERIFY2(hash.startsWith(QLatin1String("$argon2id$")), qPrintable(hash));
        QVERIFY(!hash.contains(QLatin1String("pw-maker")));
        QVERIFY(verifyPassword(hash, QStringLiteral("pw-maker")));
        // A trailing space makes a different password: nothing is trimmed before the comparison.
        QVERIFY(!verifyPassword(hash, QStringLiteral("pw-maker ")));
        // Hashing a password again and comparing the texts can therefore never replace
        // verifyPassword(), which reads the salt from the stored hash.
        QVERIFY(hashPassword(QStringLiteral("same")) != hashPassword(QStringLiteral("same")));   // salted
    }

    void disabledOperatorCannotLogInOrCall()
    {
        fx.admin().setOperatorEnabled(F::Viewer, false);
        QVERIFY(!fx.engine().login(QStringLiteral("viewer"), QStringLiteral("pw-viewer")).ok);
        // A call carries only the operator id, so the engine has to check that the operator is
        // enabled on calls as well and not just at log-in.
        const ServerReply r = fx.call(F::Viewer, QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"2\" SCLB=\"1\"/>"));
        QCOMPARE(r.result, -1);
        QCOMPARE(r.errorText, QStringLiteral("用户未登录或已停用"));
        // 99 belongs to no operator and gets the same answer as a disabled one.
        QCOMPARE(fx.call(99, QStringLiteral("Stock_List"), QStringLiteral("<param/>")).errorText, QStringLiteral("用户未登录或已停用"));
    }

    // The parameters are wrong in form or in value, and the third column is the beginning of the
    // expected message.
    void badCalls_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown operation") << "ARCLS_Drop" << "<Params/>" << "未知的服务操作：ARCLS_Drop";
        QTest::newRow("empty operation") << "" << "" << "未知的服务操作：";
        QTest::newRow("not XML") << "ARCLS_Del" << "ItemID=1" << "参数不是有效的XML";
        QTest::newRow("truncated XML") << "ARCLS_Del" << "<Params ItemID=\"1\"" << "参数不是有效的XML";
        QTest::newRow("two roots") << "ARCLS_Del" << "<a/><b/>" << "参数不是有效的XML";
        // Expanded, the entity would give the valid id 1. The parameter is refused for having a
        // DTD at all, before any entity counts.
        QTest::newRow("DTD") << "ARCLS_Del" << "<!DOCTYPE p [<!ENTITY e \"1\">]><Params ItemID=\"&e;\"/>" << "参数不是有效的XML：DTD";
        QTest::newRow("missing id") << "ARCLS_Del" << "<Params Verify=\"1\"/>" << "缺少参数ItemID";
        // The whole text must be a number; the leading 12 is not taken as the id.
        QTest::newRow("id with letters") << "ARCLS_Del" << "<Params ItemID=\"12abc\"/>" << "参数ItemID的值“12abc”不是有效的数字";
        // Consists of digits only but exceeds 2147483647, the largest 32-bit int, and must be
        // refused rather than wrapped round to some other record's id.
        QTest::newRow("id too large") << "ARCLS_Check" << "<Params ItemID=\"99999999999\"/>" << "参数ItemID的值“99999999999”不是有效的数字";
        QTest::newRow("bad flag") << "ARCLS_Del" << "<Params Verify=\"2\" ItemID=\"1\"/>" << "参数Verify的值“2”无效";
        QTest::newRow("bad day number") << "CreateData_ARCLS" << "<param   idstr=\"1\" sdate=\"x\"/>" << "参数sdate的值“x”不是有效的数字";
        // The empty piece between the two commas makes the whole list invalid; ids 1 and 2 are not
        // undone on their own.
        QTest::newRow("bad id list") << "UndoData_ARCLS" << "<param   idstr=\"1,,2\" />" << "参数idstr的值“1,,2”不是有效的数字";
        QTest::newRow("id list with SQL") << "UndoData_ARCLS" << "<param   idstr=\"1) OR (1=1\" />" << "参数idstr的值“1) OR (1=1”不是有效的数字";
        QTest::newRow("bad date") << "ARCLS_create" << "<Param ztbh=\"12\" rq=\"2024-13-01\" Verify=\"1\" ZCLB=\"2\" ZQDM=\"\"/>"
                                  << "参数rq的值“2024-13-01”不是有效的日期";
        QTest::newRow("date before year 1") << "ARCLS_create" << "<Param ztbh=\"12\" rq=\"-0001-12-31\" Verify=\"1\" ZCLB=\"2\" ZQDM=\"\"/>"
                                            << "参数rq的值“-0001-12-31”不是有效的日期";
        // Qt's calendar has no year 0, so this is no valid date although month and day are fine.
        QTest::newRow("year 0") << "ARCLS_create" << "<Param ztbh=\"12\" rq=\"0000-06-30\" Verify=\"1\" ZCLB=\"2\" ZQDM=\"\"/>"
                                << "参数rq的值“0000-06-30”不是有效的日期";
        QTest::newRow("list date before year 1") << "ARCLS_List"
                                                 << "<param FundID=\"12\" RQ=\"-2024-06-30\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>"
                                                 << "参数RQ的值“-2024-06-30”不是有效的日期";
        // A list of books is checked number by number, so text that would change a query's
        // condition ends as an error about a number.
        QTest::newRow("book list with SQL") << "ARCLS_List"
                                            << "<param FundID=\"12 OR 1=1\" RQ=\"2024-06-30\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>"
                                            << "参数FundID的值“12 OR 1=1”不是有效的数字";
    }
    void badCalls()
    {
        QFETCH(QString, operation);
        QFETCH(QString, param);
        QFETCH(QString, error);
        // Snapshot for the comparison at the end: a refused call must leave the books exactly as
        // they were.
        const QStringList before = fx.books();
        const ServerReply r = fx.call(F::Maker, operation, param);
        QCOMPARE(r.result, -1);
        // Only the beginning is compared, because the XML errors may go on with details from the
        // reader.
        QVERIFY2(r.errorText.startsWith(error), qPrintable(r.errorText));
        QVERIFY(!r.data);
        QCOMPARE(fx.books(), before);
    }

    // The request always offers 3 as its default, a value none of the stored settings has, so
    // falling back to it by mistake would be noticed.
    void accountParameter_data()
    {
        QTest::addColumn<int>("book");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("verification setting") << 0 << "FHSZ_ARCLSSZ" << "1";
        // The key is found whatever its case.
        QTest::newRow("key in lower case") << 0 << "fhsz_arclssz" << "1";
        QTest::newRow("book's own value") << int(F::BookB) << "GZ_DIGITS" << "4";
        // Book A has no value of its own and gets 2; book B in the row above has one, and its 4
        // wins.
        QTest::newRow("installation value for a book") << int(F::BookA) << "GZ_DIGITS" << "2";
        QTest::newRow("unknown key gives the default") << 0 << "NO_SUCH_KEY" << "3";
    }
    void accountParameter()
    {
        QFETCH(int, book);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const ServerReply r = fx.call(F::Viewer, QStringLiteral("Get_Account_SysParam"),
                                      QStringLiteral("<Param FundID=\"%1\" Param=\"%2\" Default=\"3\" Desc=\"\"/>").arg(book).arg(key));
        QCOMPARE(r.errorText, QString());
        QVERIFY(r.result >= 0);
        QVERIFY(r.data);
        QCOMPARE(r.data->liveCount(), 1);
        QCOMPARE(r.data->value(0, 0).toString(), value);
        // The same through the XML text the client reads.
        RecordSet::Ptr back;
        // The value must survive being written as XML and read back, not just be right in the
        // record set on the server.
        QCOMPARE(readRowsetXml(r.rowsetXml(), back), 1);
        QCOMPARE(back->value(0, 0).toString(), value);
    }

    // The maker has no rights on book 30. The call fails with the reason instead of quietly giving
    // the default, which would look like a real setting.
    void accountParameterOfHiddenBookIsRefused()
    {
        const ServerReply r = fx.call(F::Maker, QStringLiteral("Get_Account_SysParam"),
                                      QStringLiteral("<Param FundID=\"30\" Param=\"X\" Default=\"3\" Desc=\"\"/>"));
        QCOMPARE(r.result, -1);
        QCOMPARE(r.errorText, QStringLiteral("没有账套30的权限"));
    }

    // The expected codes are also in the expected order. DUP01 exists in two markets, so a code
    // alone does not identify a security.
    void stockList_data()
    {
        QTest::addColumn<QString>("zqlb");
        QTest::addColumn<QString>("sclb");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("bonds in Shanghai") << "2" << "1" << QStringList{"010107", "019547", "DUP01"};
        QTest::newRow("bonds in Shenzhen") << "2" << "2" << QStringList{"101516", "DUP01"};
        QTest::newRow("interbank bonds") << "2" << "3" << QStringList{"200205"};
        QTest::newRow("wealth products") << "11" << "3" << QStringList{"WM001"};
        // Market 0 does not filter by market.
        QTest::newRow("all markets") << "11" << "0" << QStringList{"WM001"};
        // A category without securities gives an empty list and result 0, not an error.
        QTest::newRow("no such category") << "5" << "1" << QStringList{};
    }
    void stockList()
    {
        QFETCH(QString, zqlb);
        QFETCH(QString, sclb);
        QFETCH(QStringList, codes);
        const ServerReply r = fx.call(F::Viewer, QStringLiteral("Stock_List"),
                                      QStringLiteral("<param ZQLB=\"%1\" SCLB=\"%2\"/>").arg(zqlb, sclb));
        QCOMPARE(r.result, int(codes.size()));
        QStringList got;
        const int code = r.data->fieldIndex(u"vc_zqdm");
        for (int i = 0; i < r.data->rowCapacity(); ++i)
            got << r.data->value(i, code).toString();
        QCOMPARE(got, codes);
        // Checked for the empty list too: the columns must be there even when there are no rows.
        for (const char *f : {"l_zqnm", "vc_isin", "vc_zqdm", "vc_zqmc", "vc_scbm", "l_sclb"})
            QVERIFY2(r.data->fieldIndex(QString::fromLatin1(f)) >= 0, f);
    }

    void stockListRefusesNonNumericMarket()
    {
        const ServerReply r = fx.call(F::Viewer, QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"2\" SCLB=\"1 OR 1=1\"/>"));
        QCOMPARE(r.result, -1);
        QCOMPARE(r.errorText, QStringLiteral("参数SCLB的值“1 OR 1=1”不是有效的数字"));
    }

    // An empty name means that no row is expected.
    void securityItem_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("zclb");
        QTest::addColumn<int>("zqnm");
        QTest::addColumn<QString>("name");
        QTest::newRow("bond") << int(F::Maker) << "2" << 1001 << "16国债19";
        QTest::newRow("wealth product") << int(F::Maker) << "11" << 4001 << "理财一号";
        // The category is part of the lookup: 1001 exists, but not among the wealth products.
        QTest::newRow("bond asked as another category") << int(F::Maker) << "11" << 1001 << "";
        QTest::newRow("counterparty of a visible book") << int(F::Maker) << "3" << 9001 << "甲证券逆回购";
        // The outsider gets the same empty answer as for an unknown security, so the reply does
        // not give away that the counterparty exists.
        QTest::newRow("counterparty of a hidden book") << int(F::Outsider) << "3" << 9001 << "";
        QTest::newRow("unknown") << int(F::Maker) << "2" << 7777 << "";
    }
    void securityItem()
    {
        QFETCH(int, op);
        QFETCH(QString, zclb);
        QFETCH(int, zqnm);
        QFETCH(QString, name);
        const ServerReply r = fx.call(op, QStringLiteral("Stock_CflzqInfo_Item"),
                                      QStringLiteral("<param ZCLB=\"%1\"  ZQNM=\"%2\"/>").arg(zclb).arg(zqnm));
        QVERIFY(r.result >= 0);
        // Not finding anything is a success with no live rows; the result stays at zero or above.
        QCOMPARE(r.data->liveCount(), name.isEmpty() ? 0 : 1);
        if (!name.isEmpty())
            QCOMPARE(r.data->value(0, r.data->fieldIndex(u"ZQJC")).toString(), name);
    }

    void counterparties()
    {
        // The list includes book 30, which the maker cannot see. Unlike a request for that book's
        // parameter, this does not fail the call.
        ServerReply r = fx.call(F::Maker, QStringLiteral("GetXmtzYwdm_List"), QStringLiteral("<Param lb=\"3\" ztbh=\"12,21,30\"/>"));
        QCOMPARE(r.result, 2);
        QCOMPARE(r.data->value(0, r.data->fieldIndex(u"l_id")).toInt(), 9001);
        QCOMPARE(r.data->value(1, r.data->fieldIndex(u"vc_kmxfbm")).toString(), QStringLiteral("乙银行逆回购"));
        r = fx.call(F::Maker, QStringLiteral("GetXmtzYwdm_List"), QStringLiteral("<Param lb=\"3\" ztbh=\"21\"/>"));
        QCOMPARE(r.result, 1);
        // The outsider has no books, so asking for book 12 gives no rows and no error.
        r = fx.call(F::Outsider, QStringLiteral("GetXmtzYwdm_List"), QStringLiteral("<Param lb=\"3\" ztbh=\"12\"/>"));
        QCOMPARE(r.result, 0);
    }

    // The first column of a dictionary is its code. For the second maker, the fund books 12 and 21
    // and the management book 30 together make up the user books.
    void dictionaries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("op");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("operators") << "用户列表" << int(F::Viewer) << QStringList{"1", "2", "3", "4", "5"};
        QTest::newRow("user books") << "用户账套" << int(F::Maker2) << QStringList{"12", "21", "30"};
        QTest::newRow("fund books") << "基金账套" << int(F::Maker2) << QStringList{"12", "21"};
        QTest::newRow("management books") << "管理账套" << int(F::Maker2) << QStringList{"30"};
        QTest::newRow("books of a maker") << "用户账套" << int(F::Maker) << QStringList{"12", "21"};
        // An operator without books gets an empty dictionary, whereas an unknown dictionary name
        // is an error.
        QTest::newRow("books of an outsider") << "用户账套" << int(F::Outsider) << QStringList{};
    }
    void dictionaries()
    {
        QFETCH(QString, name);
        QFETCH(int, op);
        QFETCH(QStringList, codes);
        const ServerReply r = fx.call(op, QStringLiteral("SYS_Dictionary"), QStringLiteral("<Param Name=\"%1\"/>").arg(name));
        QCOMPARE(r.result, int(codes.size()));
        QStringList got;
        for (int i = 0; i < r.data->rowCapacity(); ++i)
            got << r.data->value(i, 0).toString();
        QCOMPARE(got, codes);
        // The second column keeps its name even when the dictionary is empty.
        QCOMPARE(r.data->field(1).name, QStringLiteral("TEXT"));
    }

    void unknownDictionaryFails()
    {
        const ServerReply r = fx.call(F::Maker, QStringLiteral("SYS_Dictionary"), QStringLiteral("<Param Name=\"口令表\"/>"));
        QCOMPARE(r.result, -1);
        QCOMPARE(r.errorText, QStringLiteral("未知的字典：口令表"));
    }

    void bookListCarriesRights()
    {
        const ServerReply r = fx.call(F::Maker, QStringLiteral("SYS_BookList"), QStringLiteral("<Param BookType=\"用户账套\" EntryID=\"0\"/>"));
        QCOMPARE(r.result, 2);
        QCOMPARE(r.data->value(0, r.data->fieldIndex(u"L_ZTBH")).toInt(), 12);
        QCOMPARE(r.data->value(0, r.data->fieldIndex(u"VC_ZTMC")).toString(), QStringLiteral("债券一号"));
        QCOMPARE(r.data->value(0, r.data->fieldIndex(u"L_KIND")).toInt(), 1);
        // Rights are a bit mask: 3 is 1 + 2, without the 4 and 8 that verifying needs.
        QCOMPARE(r.data->value(0, r.data->fieldIndex(u"L_RIGHTS")).toInt(), 3);
    }

    void formGrantAndCurrentUser()
    {
        // 12 is 4 + 8, and the mask comes back as the result itself. The viewer's 0 below is thus
        // a valid answer meaning no rights on this form; only a negative result would be a
        // failure.
        QCOMPARE(fx.call(F::Checker, QStringLiteral("SYS_FormGrant"), QStringLiteral("<Param Form=\"ARCLS\"/>")).result, 12);
        QCOMPARE(fx.call(F::Viewer, QStringLiteral("SYS_FormGrant"), QStringLiteral("<Param Form=\"ARCLS\"/>")).result, 0);
        const ServerReply u = fx.call(F::Checker, QStringLiteral("SYS_CurrentUser"), QStringLiteral("<Param/>"));
        QCOMPARE(u.result, 1);
        QCOMPARE(u.data->value(0, 0).toInt(), int(F::Checker));
        QCOMPARE(u.data->value(0, 1).toString(), QStringLiteral("checker"));
        QCOMPARE(u.data->value(0, 2).toString(), QStringLiteral("复核员"));
        const ServerReply d = fx.call(F::Checker, QStringLiteral("SYS_BusinessDate"), QStringLiteral("<Param/>"));
        QCOMPARE(d.result, 1);
        QCOMPARE(d.data->value(0, 0).toDateTime().date(), QDate::currentDate());
    }

    // The network server's sessions through the engine's calls: a session names its operator
    // until it is ended, idle too long, past its limit, or its operator is disabled; a token
    // that names no session ends nothing and is no failure.
    void sessions_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("valid");
        QTest::newRow("in use") << "in use" << true;
        QTest::newRow("ended") << "ended" << false;
        QTest::newRow("idle too long") << "idle" << false;
        QTest::newRow("in use to its limit") << "limit" << false;
        QTest::newRow("operator disabled") << "disabled" << false;
        QTest::newRow("another token") << "forged" << false;
        QTest::newRow("not a token") << "malformed" << false;
    }
    void sessions()
    {
        QFETCH(QString, then);
        QFETCH(bool, valid);
        AppServerEngine &engine = fx.engine();
        // Times are passed to the engine in milliseconds, so hours of use can be played through
        // without waiting and without reading the clock.
        const qint64 start = 1700000000000;
        constexpr qint64 minute = 60 * 1000;
        const NewSession s = engine.createSession(F::Maker, start);
        QVERIFY2(s.ok, qPrintable(s.errorText));
        QCOMPARE(s.token.size(), 64);
        // The limit is fixed at log-in: 12 × 60 minutes, or 43,200,000 ms after the start.
        QCOMPARE(s.expiresAtMs, start + 12 * 60 * minute);
        QString token = s.token;
        qint64 at = start + minute;
        if (then == QLatin1String("ended")) {
            QString error;
            // The second call finds no session any more and must still succeed, so logging out
            // twice is no error.
            QVERIFY2(engine.endSession(token, &error), qPrintable(error));
            QVERIFY2(engine.endSession(token, &error), qPrintable(error));
        } else if (then == QLatin1String("idle")) {
            // 31 minutes without use is too long, while the 20-minute gaps in the next branch are
            // not.
            at = start + 31 * minute;
        } else if (then == QLatin1String("limit")) {
            // Used every 20 minutes, it still ends 12 hours after the log-in.
            for (at = start + 20 * minute; at <= start + 12 * 60 * minute; at += 20 * minute)
                QCOMPARE(engine.checkSession(token, at).operatorId, int(F::Maker));
        } else if (then == QLatin1String("disabled")) {
            fx.admin().setOperatorEnabled(F::Maker, false);
        } else if (then == QLatin1String("forged")) {
            // Changes the first character, to 1 if it is 0 and to 0 otherwise, so the token
            // certainly differs but keeps its length.
            token = QString(token).replace(0, 1, token.startsWith(QLatin1Char('0')) ? QStringLiteral("1") : QStringLiteral("0"));
        } else if (then == QLatin1String("malformed")) {
            token = QStringLiteral("'; DELETE FROM t_session; --");
        }
        const SessionOwner o = engine.checkSession(token, at);
        // The flag only says that the question could be answered. A token without a session is
        // reported by operator id 0, so a caller has to look at both.
        QVERIFY2(o.ok, qPrintable(o.errorText));
        QCOMPARE(o.operatorId, valid ? int(F::Maker) : 0);
        QCOMPARE(o.login, valid ? QStringLiteral("maker") : QString());
        // A session that is no longer valid is gone for good; the others stay.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_session")).toInt(),
                 valid || then == QLatin1String("forged") || then == QLatin1String("malformed") ? 1 : 0);
        // Asks for the original token at an early time, when neither limit applies. After the idle
        // and limit cases it still finds nothing, because the failed check removed the session;
        // after a wrong token the real session still works.
        QCOMPARE(engine.checkSession(s.token, start + 2 * minute).operatorId,
                 then == QLatin1String("forged") || then == QLatin1String("malformed") || valid ? int(F::Maker) : 0);
    }

    void operatorNames()
    {
        const OperatorName n = fx.engine().operatorName(F::Checker);
        QVERIFY2(n.ok, qPrintable(n.errorText));
        QCOMPARE(n.login, QStringLiteral("checker"));
        QCOMPARE(n.name, QStringLiteral("复核员"));
        // An unknown id is no failure: the names come back empty. Only an engine that cannot look
        // them up clears the flag.
        const OperatorName none = fx.engine().operatorName(999);
        QVERIFY(none.ok);
        QCOMPARE(none.login, QString());
        QCOMPARE(none.name, QString());
    }

    // Whether an installation is yet to be set up, and the demo only on one that is: the calls
    // the host makes at its first start. An engine that is not open says so and fails.
    void setUpAndDemo()
    {
        QFETCH_GLOBAL(QString, backend);
        QString error;
        // False can mean either that nothing is to be set up or that the question failed, so the
        // error text has to be looked at as well.
        QVERIFY(!fx.engine().needsSetUp(&error));
        QCOMPARE(error, QString());
        const QStringList before = fx.books();
        QVERIFY(!fx.engine().createDemo(QStringLiteral("pw"), &error));
        QCOMPARE(error, QStringLiteral("the database already holds data; the demo needs an empty one"));
        QCOMPARE(fx.books(), before);

        AppServerEngine closed;
        error.clear();
        QVERIFY(!closed.needsSetUp(&error));
        QCOMPARE(error, QStringLiteral("not open"));
        QVERIFY(!closed.createDemo(QStringLiteral("pw"), &error));
        QVERIFY(!closed.createSession(F::Maker, 0).ok);
        // This token has the proper length of 64, so it is the closed engine that makes the call
        // fail and not the token's form.
        QVERIFY(!closed.checkSession(QString(64, QLatin1Char('a')), 0).ok);
        QVERIFY(!closed.operatorName(F::Maker).ok);

        QTemporaryDir dir;
        QString spec = dir.filePath(QStringLiteral("new.db"));
        // The process id keeps test runs going on at the same time on one server apart.
        const QString pgName = QStringLiteral("qyt_setup_%1").arg(QCoreApplication::applicationPid());
        if (backend == QLatin1String("postgresql")) {
            // Removes a database of the same name that an earlier run may have left, since CREATE
            // DATABASE fails if it exists.
            pgAdminExec(ServerTestDb::pgUrl(), QStringLiteral("DROP DATABASE IF EXISTS %1").arg(pgName));
            pgAdminExec(ServerTestDb::pgUrl(), QStringLiteral("CREATE DATABASE %1").arg(pgName));
            spec = pgUrlWithDatabase(ServerTestDb::pgUrl(), pgName);
        }
        {
            // The scope closes the engine before the database is dropped below; PostgreSQL refuses
            // to drop one that still has connections.
            AppServerEngine fresh;
            error.clear();
            QVERIFY2(fresh.open(spec, &error), qPrintable(error));
            QVERIFY(fresh.needsSetUp(&error));
            QVERIFY2(fresh.createDemo(QStringLiteral("demo-pw"), &error, QDate(2026, 3, 16)), qPrintable(error));
            // The demo data itself ends the need for a set-up, so a host asking again goes on to
            // the log-in.
            QVERIFY(!fresh.needsSetUp(&error));
            QCOMPARE(error, QString());
            const LoginResult maker = fresh.login(QStringLiteral("maker"), QStringLiteral("demo-pw"));
            QVERIFY(maker.ok);
            // The id from the log-in has to lead back to the same login name.
            QCOMPARE(fresh.operatorName(maker.operatorId).login, QStringLiteral("maker"));
        }
        if (backend == QLatin1String("postgresql"))
            pgAdminExec(ServerTestDb::pgUrl(), QStringLiteral("DROP DATABASE %1").arg(pgName));
    }

    void databaseSpec_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pg");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("database");
        QTest::newRow("file") << "/tmp/a b.db" << false << "" << -1 << "" << "";
        QTest::newRow("tcp") << "postgresql://qy@db.example:6543/books" << true << "db.example" << 6543 << "qy" << "books";
        // The folder's slashes are written as %2F, because a plain slash would end the host part
        // of the URL. After parsing, the host is the decoded path.
        QTest::newRow("socket folder") << "postgresql://postgres@%2Ftmp%2Fpg:5432/postgres" << true << "/tmp/pg" << 5432 << "postgres" << "postgres";
        // The host may also come from the query part. A URL without a port gives -1 rather than a
        // default port.
        QTest::newRow("host in query") << "postgres://me@/db1?host=/run/pg" << true << "/run/pg" << -1 << "me" << "db1";
    }
    void databaseSpec()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("parsing does not depend on the backend");
        QFETCH(QString, text);
        QFETCH(bool, pg);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, database);
        DatabaseSpec s;
        // The error pointer may be null when the caller does not want the text.
        QVERIFY(DatabaseSpec::parse(text, s, nullptr));
        QCOMPARE(s.kind == DatabaseSpec::Kind::PostgreSQL, pg);
        if (!pg) {
            // Anything that is not a PostgreSQL URL is taken as a file path, unchanged, including
            // the space.
            QCOMPARE(s.path, text);
            return;
        }
        QCOMPARE(s.host, host);
        QCOMPARE(s.port, port);
        QCOMPARE(s.user, user);
        QCOMPARE(s.database, database);
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include after it is required
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_ServerEngine)
#include "tst_serverengine.moc"
