// qyappserver as an operator uses it: init-demo, then call; and as an auditor: verify-audit with the public key.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <QThread>
#include <signal.h>
#include <sys/stat.h>

// Runs the qyappserver binary found beside the test as a child process and judges it from outside,
// by exit code, printed lines and the files it leaves. Each case makes its own database, usually
// with init-demo, in one temporary directory that all cases share, so file names must differ
// between cases. The exit codes expected here are 0 for done, 1 for a well-formed request that is
// refused or fails, 2 for a command line or setting not accepted, and 3 for a broken audit log.
// Two cases also open the SQLite file directly to change audit rows behind the program's back.
class tst_CommandLine : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    // `lines` holds standard output only, while `all` holds standard output followed by standard
    // error. Output that ends in a line break leaves an empty last element, so three printed lines
    // give a size of 4.
    struct Run { int code; QStringList lines; QString all; };
    // A null password leaves QY_PASSWORD unset in the child; an empty but non-null one would be
    // passed on as an empty value.
    Run run(const QStringList &args, const QString &password = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A QY_PASSWORD in the tester's own environment must not reach the child, or cases without
        // a password would depend on the machine.
        env.remove(QStringLiteral("QY_PASSWORD"));
        if (!password.isNull())
            env.insert(QStringLiteral("QY_PASSWORD"), password);
        p.setProcessEnvironment(env);
        // A child that tries to read a password or anything else from standard input gets end of
        // file at once instead of waiting on a terminal.
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qyappserver"), args);
        p.waitForFinished(120000);
        // Reading empties the process's buffer, so the text is kept here for both `lines` and
        // `all`.
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        return {p.exitCode(), out.split(QLatin1Char('\n')), out + QString::fromUtf8(p.readAllStandardError())};
    }
    // Only builds the path: nothing is created, which lets cases check that a command left no file
    // behind.
    QString db(const QString &name) { return dir.filePath(name); }

private slots:
    void demoAndCall()
    {
        const QString file = db(QStringLiteral("demo.db"));
        Run r = run({QStringLiteral("init-demo"), QStringLiteral("--database"), file, QStringLiteral("--password"), QStringLiteral("s3cret!")});
        QCOMPARE(r.code, 0);
        // The password given on the command line is repeated on neither output stream.
        QVERIFY(!r.all.contains(QLatin1String("s3cret!")));
        // A second demo on the same database is refused.
        r = run({QStringLiteral("init-demo"), QStringLiteral("--database"), file, QStringLiteral("--password"), QStringLiteral("x")});
        // 1 and not 2: the command line is well formed, and it is the state of the database that
        // forbids the command.
        QCOMPARE(r.code, 1);

        // The password goes through the environment because `call` does not accept --password;
        // usageErrors has a row for that.
        r = run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("maker"),
                 QStringLiteral("ARCLS_create"), QStringLiteral("<Param ztbh=\"1,2\" rq=\"2024-06-28\" Verify=\"1\" ZCLB=\"2\" ZQDM=\"\"/>")},
                QStringLiteral("s3cret!"));
        QCOMPARE(r.code, 0);
        // The first book's bonds have records already (the demo's working day): the second
        // book's 51 get theirs.
        QCOMPARE(r.lines.value(0), QStringLiteral("51"));
        // The second line is the error text, which stays empty when the call succeeds.
        QCOMPARE(r.lines.value(1), QString());

        r = run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("viewer"),
                 QStringLiteral("ARCLS_List"),
                 QStringLiteral("<param FundID=\"1\" RQ=\"2024-06-28\" Verify=\"1\" ZQDM=\"019547\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>")},
                QStringLiteral("s3cret!"));
        QCOMPARE(r.code, 0);
        QCOMPARE(r.lines.value(0), QStringLiteral("1"));
        // Three lines: result, error text, the rowset XML.
        QVERIFY(r.lines.value(2).startsWith(QLatin1String("<xml ")));
        // The fourth element is the empty string after the last line break, so the rowset XML
        // itself has to be on a single line.
        QCOMPARE(r.lines.size(), 4);
        QVERIFY(r.all.contains(QStringLiteral("ZQJC=\"16国债19\"")));

        // The viewer has read rights only; the checker cannot verify what does not exist.
        r = run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("viewer"),
                 QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"1\" ItemID=\"1\"/>")}, QStringLiteral("s3cret!"));
        QCOMPARE(r.code, 1);
        // A refused call prints the same layout as a successful one, with -1 as its result and the
        // reason on the second line.
        QCOMPARE(r.lines.value(0), QStringLiteral("-1"));
        QCOMPARE(r.lines.value(1), QStringLiteral("没有账套1的删除权限"));

        r = run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("checker"),
                 QStringLiteral("ARCLS_Check"), QStringLiteral("<Params ItemID=\"1\"/>")}, QStringLiteral("wrong"));
        QCOMPARE(r.code, 1);
        // The text says that the user name or the password is wrong, without telling which,
        // although the log-in checker exists.
        QCOMPARE(r.lines.value(1), QStringLiteral("用户名或密码错误"));
    }

    // Without --password init-demo makes up a password. The case picks it out of the printed lines
    // and proves it by logging in with it.
    void generatedPasswordIsPrintedOnce()
    {
        const QString file = db(QStringLiteral("gen.db"));
        const Run r = run({QStringLiteral("init-demo"), QStringLiteral("--database"), file});
        QCOMPARE(r.code, 0);
        QString password;
        // section() from field 1 takes everything after the first ": ", so a password that itself
        // contained ": " would still be read whole.
        for (const QString &l : r.lines)
            if (l.startsWith(QLatin1String("password")))
                password = l.section(QLatin1String(": "), 1);
        // Also fails when no password line was printed, because the string is then empty.
        QCOMPARE(password.size(), 12);
        const Run c = run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("checker"),
                           QStringLiteral("SYS_CurrentUser"), QStringLiteral("<Param/>")}, password);
        QCOMPARE(c.code, 0);
        QVERIFY(c.all.contains(QLatin1String("VC_LOGIN=\"checker\"")));
    }

    // Each row is a command line that must be turned down by its form alone. The rows share the
    // path u.db, which none of them may create.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        const QString f = db(QStringLiteral("u.db"));
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("call without operation") << QStringList{"call", "--database", f};
        QTest::newRow("mistyped command") << QStringList{"serve-all", "--database", f};
        QTest::newRow("mistyped flag") << QStringList{"init-demo", "--databse", f};
        // Apart from --password this is a complete call, so the row shows that a flag known to
        // init-demo is still refused here.
        QTest::newRow("flag of another command") << QStringList{"call", "--database", f, "--password", "x", "--user", "maker",
                                                                "ARCLS_List", "<param/>"};
        QTest::newRow("flag without value") << QStringList{"init-demo", "--database"};
        QTest::newRow("call without user") << QStringList{"call", "--database", f, "ARCLS_List", "<param/>"};
        // `operations` takes no database at all, so even a correctly spelled flag is an error.
        QTest::newRow("operations with a database") << QStringList{"operations", "--database", f};
        QTest::newRow("public key without checkpoints") << QStringList{"verify-audit", "--database", f, "--public-key", "k.pub"};
        QTest::newRow("secret key to the auditor's command") << QStringList{"verify-audit", "--database", f, "--audit-key", "k"};
        QTest::newRow("checkpoint without database") << QStringList{"audit-checkpoint", "--checkpoints", "c"};
        QTest::newRow("history without record") << QStringList{"history", "--database", f};
        // The text starts with a digit, but the whole of it has to be a number: reading just the
        // leading 1 would show a record nobody asked for.
        QTest::newRow("history of no number") << QStringList{"history", "--database", f, "--record", "1;2"};
        QTest::newRow("history with a flag of audit") << QStringList{"history", "--database", f, "--record", "1", "--since", "2024-01-01"};
        QTest::newRow("audit without since") << QStringList{"audit", "--database", f};
        QTest::newRow("audit since no date") << QStringList{"audit", "--database", f, "--since", "yesterday"};
        QTest::newRow("audit with an operator but no value") << QStringList{"audit", "--database", f, "--since", "2024-01-01", "--operator"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        // 2 sets a command line that cannot be used apart from a request that was tried and
        // failed, which gives 1.
        QCOMPARE(r.code, 2);
        // Every one of these refusals must also print text that names the variable the password is
        // taken from.
        QVERIFY(r.all.contains(QLatin1String("QY_PASSWORD")));
        // The command line is checked first: no database was created.
        QVERIFY(!QFile::exists(db(QStringLiteral("u.db"))));
    }

    // SQLite by default creates a file that is missing when it is opened, so a mistyped path could
    // leave an empty database behind. The call has to fail with 1 and leave no file.
    void callOnAMissingDatabase()
    {
        const QString file = db(QStringLiteral("missing.db"));
        const Run r = run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("maker"),
                           QStringLiteral("ARCLS_List"), QStringLiteral("<param FundID=\"1\"/>")}, QStringLiteral("x"));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.all.contains(QLatin1String("does not exist")), qPrintable(r.all));
        QVERIFY(!QFile::exists(file));
    }

    void operationsAreListed()
    {
        const Run r = run({QStringLiteral("operations")});
        QCOMPARE(r.code, 0);
        // `lines` is searched for whole elements, so each name must stand alone on its line; a
        // longer name that contains it would not do.
        for (const char *op : {"ARCLS_List", "ARCLS_create", "CreateData_ARCLS", "UndoData_ARCLS", "Stock_List"})
            QVERIFY2(r.lines.contains(QString::fromLatin1(op)), op);
    }

    // The database, and the WAL files beside it when they exist, must be readable and writable by
    // their owner and closed to everyone else.
    void databaseIsTheOwnersAlone()
    {
        const QString file = db(QStringLiteral("mode.db"));
        QCOMPARE(run({QStringLiteral("init-demo"), QStringLiteral("--database"), file, QStringLiteral("--password"), QStringLiteral("p")}).code, 0);
        for (const QString &f : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")}) {
            struct stat st{};
            if (::stat(QFile::encodeName(f).constData(), &st) != 0)
                continue;   // WAL files exist only while a connection is open
            // The mask drops the file type bits that st_mode also carries and leaves the nine
            // permission bits.
            QCOMPARE(int(st.st_mode & 0777), 0600);
        }
        // The loop passes over files that do not exist, so the database itself is looked at again
        // here, this time with its existence required.
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // The operation's name comes back inside the error text. Printed raw, its line breaks would
    // put "1" and "forged" on lines of their own, and a script reading by line would take them for
    // output of the program.
    void errorTextsCannotForgeLines()
    {
        const QString file = db(QStringLiteral("esc.db"));
        QCOMPARE(run({QStringLiteral("init-demo"), QStringLiteral("--database"), file, QStringLiteral("--password"), QStringLiteral("p")}).code, 0);
        const Run r = run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("maker"),
                           QStringLiteral("Nope\n1\nforged\r"), QStringLiteral("<param/>")}, QStringLiteral("p"));
        QCOMPARE(r.code, 1);
        QCOMPARE(r.lines.value(0), QStringLiteral("-1"));
        // Each line break arrives as a backslash and a letter, two visible characters, so the
        // whole name stays on the second line.
        QCOMPARE(r.lines.value(1), QStringLiteral("未知的服务操作：Nope\\n1\\nforged\\r"));
        QCOMPARE(r.lines.value(2), QString());
        QCOMPARE(r.lines.size(), 4);   // three lines and the end
    }

    // An administrator's look at a record's history and at the log, every text escaped so a
    // refused parameter cannot forge lines or fields.
    void historyAndAuditLog()
    {
        const QString file = db(QStringLiteral("hist.db"));
        QCOMPARE(run({QStringLiteral("init-demo"), QStringLiteral("--database"), file, QStringLiteral("--password"), QStringLiteral("p")}).code, 0);
        // Runs one operation as the given user on this case's database; all the demo's users share
        // the password p.
        const auto call = [&](const char *user, const char *op, const QString &param) {
            return run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QString::fromLatin1(user),
                        QString::fromLatin1(op), param}, QStringLiteral("p"));
        };
        // The maker may not verify; the viewer may not add, and his parameter has a line break.
        QCOMPARE(call("maker", "ARCLS_Check", QStringLiteral("<Params ItemID=\"1\"/>")).lines.value(1), QStringLiteral("没有账套1的复核权限"));
        // The attribute x holds a real line break and a real tab, the two characters that separate
        // rows and fields in the listings read below.
        QCOMPARE(call("viewer", "ARCLS_Add", QStringLiteral("<param ItemID=\"0\" Verify=\"1\" FundID=\"1\" ZQNM=\"1\" ZCLB=\"2\""
                                                            " VC_OLD_FL=\"7\" VC_NEW_FL=\"6\" x=\"a\n1\tforged\"/>")).code, 1);

        Run h = run({QStringLiteral("history"), QStringLiteral("--database"), file, QStringLiteral("--record"), QStringLiteral("1")});
        QCOMPARE(h.code, 0);
        // Lines that begin with a tab are left out, so `events` keeps just those lines that start
        // an entry.
        QStringList events;
        for (const QString &l : h.lines)
            if (!l.isEmpty() && !l.startsWith(QLatin1Char('\t')))
                events << l;
        QVERIFY2(!events.isEmpty(), qPrintable(h.all));
        const QStringList last = events.last().split(QLatin1Char('\t'));
        QCOMPARE(last.size(), 5);
        // The first of the five fields is not compared. The other four must show the maker's
        // refused check from above as the latest event, with the same reason that the call
        // printed.
        QCOMPARE(last.mid(1), (QStringList{QStringLiteral("录入员"), QStringLiteral("复核"), QStringLiteral("refused"),
                                           QStringLiteral("没有账套1的复核权限")}));
        h = run({QStringLiteral("history"), QStringLiteral("--database"), file, QStringLiteral("--record"), QStringLiteral("999999")});
        // A number without a record is a failed lookup and gives 1; text that is no number gives
        // 2, as in usageErrors.
        QCOMPARE(h.code, 1);
        QVERIFY2(h.all.contains(QStringLiteral("记录999999不存在")), qPrintable(h.all));

        Run a = run({QStringLiteral("audit"), QStringLiteral("--database"), file, QStringLiteral("--since"), QStringLiteral("2000-01-01"),
                     QStringLiteral("--operator"), QStringLiteral("viewer")});
        QCOMPARE(a.code, 0);
        QStringList rows = a.lines;
        // Drops the empty element after the last line break, which would otherwise fail the field
        // count below.
        rows.removeAll(QString());
        QVERIFY2(!rows.isEmpty(), qPrintable(a.all));
        for (const QString &l : rows) {
            // An unescaped tab would add a field and an unescaped line break would cut a row in
            // two, so a constant count of 8 shows that neither got through.
            QCOMPARE(l.split(QLatin1Char('\t')).size(), 8);
            QCOMPARE(l.split(QLatin1Char('\t')).value(2), QStringLiteral("viewer"));
        }
        // The doubled backslashes are C++ escapes: the row has to contain a backslash followed by
        // n, and a backslash followed by t.
        QVERIFY2(rows.last().contains(QLatin1String("x=\"a\\n1\\tforged\"")), qPrintable(rows.last()));
        QCOMPARE(rows.last().split(QLatin1Char('\t')).value(3), QStringLiteral("ARCLS_Add"));
        // Nothing from a day after today, and an unknown log-in is said to be one.
        a = run({QStringLiteral("audit"), QStringLiteral("--database"), file, QStringLiteral("--since"),
                 QDate::currentDate().addDays(1).toString(Qt::ISODate)});
        QCOMPARE(a.code, 0);
        // Empty output split at line breaks gives one empty string, not an empty list.
        QCOMPARE(a.lines, QStringList{QString()});
        a = run({QStringLiteral("audit"), QStringLiteral("--database"), file, QStringLiteral("--since"), QStringLiteral("2000-01-01"),
                 QStringLiteral("--operator"), QStringLiteral("nobody")});
        // An unknown log-in is an error, so a mistyped name is not mistaken for an operator who
        // did nothing.
        QCOMPARE(a.code, 1);
        QVERIFY2(a.all.contains(QLatin1String("no operator has the log-in nobody")), qPrintable(a.all));
    }

    // With a name alone `setting` prints the value, with a name and a value it stores it. Each run
    // is a new process, so the 30 read back must come from the database.
    void settings()
    {
        const QString file = db(QStringLiteral("set.db"));
        QCOMPARE(run({QStringLiteral("init-demo"), QStringLiteral("--database"), file, QStringLiteral("--password"), QStringLiteral("p")}).code, 0);
        Run r = run({QStringLiteral("setting"), QStringLiteral("--database"), file, QStringLiteral("MAX_PRICE_AGE_DAYS")});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.lines.value(0).startsWith(QLatin1String("MAX_PRICE_AGE_DAYS = 10 (default)")), qPrintable(r.all));
        QCOMPARE(run({QStringLiteral("setting"), QStringLiteral("--database"), file, QStringLiteral("MAX_PRICE_AGE_DAYS"), QStringLiteral("30")}).code, 0);
        r = run({QStringLiteral("setting"), QStringLiteral("--database"), file, QStringLiteral("MAX_PRICE_AGE_DAYS")});
        // The space after 30 is part of the check: without it a value such as 300 would pass too.
        QVERIFY2(r.lines.value(0).startsWith(QLatin1String("MAX_PRICE_AGE_DAYS = 30 ")), qPrintable(r.all));
        // Bad values and unknown names change nothing.
        QCOMPARE(run({QStringLiteral("setting"), QStringLiteral("--database"), file, QStringLiteral("MAX_PRICE_AGE_DAYS"), QStringLiteral("-1")}).code, 2);
        // Right in form but no day of the calendar, so checking the pattern of the digits alone
        // would let it through.
        QCOMPARE(run({QStringLiteral("setting"), QStringLiteral("--database"), file, QStringLiteral("BUSINESS_DATE"), QStringLiteral("2024-02-30")}).code, 2);
        QCOMPARE(run({QStringLiteral("setting"), QStringLiteral("--database"), file, QStringLiteral("NO_SUCH"), QStringLiteral("1")}).code, 2);
        // The change is in the audit log, whose chain holds.
        r = run({QStringLiteral("verify-audit"), QStringLiteral("--database"), file});
        QCOMPARE(r.code, 0);
    }

    void verifyAudit()
    {
        const QString file = db(QStringLiteral("audit.db"));
        QCOMPARE(run({QStringLiteral("init-demo"), QStringLiteral("--database"), file, QStringLiteral("--password"), QStringLiteral("p")}).code, 0);
        // These calls put rows into the log, and their results are not looked at. The log must
        // reach at least row 3, which is changed further down.
        for (const char *user : {"maker", "checker", "nobody"})
            run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QString::fromLatin1(user),
                 QStringLiteral("SYS_CurrentUser"), QStringLiteral("<Param/>")}, QStringLiteral("p"));
        Run r = run({QStringLiteral("verify-audit"), QStringLiteral("--database"), file});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.lines.value(0).startsWith(QLatin1String("audit log intact: ")), qPrintable(r.all));
        {
            // The block ends the lives of `q` and `raw` before removeDatabase(), which Qt requires
            // to be called when nothing uses the connection any more.
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
            raw.setDatabaseName(file);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            // A row committed after the last seal is counted, not checked.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO t_audit (vc_time, vc_operation, vc_outcome) VALUES ('2024-01-01', 'LOGIN', 'OK')")));
            QVERIFY(q.exec(QStringLiteral("SELECT MAX(l_id) FROM t_audit")) && q.next());
            const int unsealed = q.value(0).toInt();
            r = run({QStringLiteral("verify-audit"), QStringLiteral("--database"), file});
            QCOMPARE(r.code, 0);
            // The inserted row has no place in the chain yet. It is the newest, so the report must
            // count 1 row and start at its id, while the exit code stays 0.
            QVERIFY2(r.lines.value(1).startsWith(QStringLiteral("not sealed yet: 1 rows from row %1 on ").arg(unsealed)), qPrintable(r.all));
            // One added space is enough: the row was sealed with its former text, so its contents
            // no longer agree with its hash.
            QVERIFY(q.exec(QStringLiteral("UPDATE t_audit SET vc_outcome = vc_outcome || ' ' WHERE l_id = 3")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
        r = run({QStringLiteral("verify-audit"), QStringLiteral("--database"), file});
        // 3 is kept for a log that fails verification, so a script can tell it from a command that
        // could not run.
        QCOMPARE(r.code, 3);
        QCOMPARE(r.lines.value(1), QStringLiteral("first broken row: 3"));
    }

    // Reads the non-empty lines of a file, so the size is the number of checkpoints. A file that
    // cannot be opened gives an empty list, which lets a caller poll before it exists. Qt Test
    // does not run this as a case, although it stands among the slots, because it takes a
    // parameter and returns a value.
    QStringList lines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Follows the key pair through its use: init-demo creates it and signs a first checkpoint,
    // audit-checkpoint adds a second, and then the secret key is moved away to show which commands
    // still work without it.
    void auditorVerifiesWithThePublicKeyAlone()
    {
        const QString file = db(QStringLiteral("signed.db"));
        // The child inherits this mask. With 0 nothing is taken off the permissions it asks for,
        // so the 0600 found below must be the program's own choice. The old mask is put back
        // before the first check can leave the function.
        const mode_t old = ::umask(0);
        Run r = run({QStringLiteral("init-demo"), QStringLiteral("--database"), file, QStringLiteral("--password"), QStringLiteral("p")});
        ::umask(old);
        QCOMPARE(r.code, 0);
        const QString key = file + QStringLiteral(".audit-key");
        const QString checkpoints = file + QStringLiteral(".audit-checkpoints");
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(key).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // The public key is printed for auditors, the secret one never.
        QFile secret(key);
        QVERIFY(secret.open(QIODevice::ReadOnly));
        const QByteArray secretHex = secret.readAll().trimmed();
        // A stretch of 32 characters is searched for, so printing the key in part would be noticed
        // as well.
        QVERIFY(!r.all.contains(QString::fromLatin1(secretHex.left(32))));
        QVERIFY2(r.all.contains(QStringLiteral("public key for auditors (%1.pub): ").arg(key)), qPrintable(r.all));
        QCOMPARE(lines(checkpoints).size(), 1);

        // The log-in adds to the log, so the next checkpoint has something new to cover.
        run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("maker"),
             QStringLiteral("SYS_CurrentUser"), QStringLiteral("<Param/>")}, QStringLiteral("p"));
        r = run({QStringLiteral("audit-checkpoint"), QStringLiteral("--database"), file});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.lines.value(0).startsWith(QLatin1String("qy-audit-checkpoint 1 rows=")), qPrintable(r.all));
        // The line printed must be the very line appended to the file, after the one signed by
        // init-demo.
        QCOMPARE(lines(checkpoints).value(1), r.lines.value(0));
        QVERIFY(!r.all.contains(QString::fromLatin1(secretHex.mid(16, 32))));

        // The auditor has the database, the checkpoints and the public key; no secret key.
        const QString auditor = db(QStringLiteral("auditor"));
        QVERIFY(QDir().mkpath(auditor));
        const QString pub = auditor + QStringLiteral("/server.pub");
        QVERIFY(QFile::copy(key + QStringLiteral(".pub"), pub));
        // Verification has to work from here on with the public key only; the last check of this
        // case also depends on the secret key being gone.
        QVERIFY(QFile::rename(key, key + QStringLiteral(".away")));
        r = run({QStringLiteral("verify-audit"), QStringLiteral("--database"), file, QStringLiteral("--checkpoints"), checkpoints,
                 QStringLiteral("--public-key"), pub});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.lines.value(0).startsWith(QLatin1String("audit log intact: ")), qPrintable(r.all));

        // Wiped and reset: the chain alone passes, the checkpoints do not.
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wipe"));
            raw.setDatabaseName(file);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY(q.exec(QStringLiteral("DELETE FROM t_audit")));
            // The head is set back together with the rows, so the database agrees with itself and
            // shows no trace of what was removed.
            QVERIFY(q.exec(QStringLiteral("UPDATE t_audit_head SET l_count = 0, vc_hash = '' WHERE l_id = 1")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("wipe"));
        QCOMPARE(run({QStringLiteral("verify-audit"), QStringLiteral("--database"), file}).code, 0);
        r = run({QStringLiteral("verify-audit"), QStringLiteral("--database"), file, QStringLiteral("--checkpoints"), checkpoints,
                 QStringLiteral("--public-key"), pub});
        // The signed checkpoints lie outside the database and still state how many rows there
        // were, so a log that ends after 0 rows contradicts them.
        QCOMPARE(r.code, 3);
        QVERIFY2(r.lines.value(0).startsWith(QLatin1String("audit log broken: the log ends after 0 rows")), qPrintable(r.all));
        // Without its key a checkpoint cannot be signed.
        r = run({QStringLiteral("audit-checkpoint"), QStringLiteral("--database"), file});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.all.contains(QLatin1String("no audit key at")), qPrintable(r.all));
    }

    // Expects exactly three checkpoints: one at the start, one after a change, one at the stop. In
    // between, a quiet server must add none.
    void serveSignsCheckpointsWhileRunningAndAtItsStop()
    {
        const QString file = db(QStringLiteral("served.db"));
        QCOMPARE(run({QStringLiteral("init-demo"), QStringLiteral("--database"), file, QStringLiteral("--password"), QStringLiteral("p")}).code, 0);
        // A one-second interval has to be stored before the server starts, to keep the waiting
        // below short.
        QCOMPARE(run({QStringLiteral("setting"), QStringLiteral("--database"), file, QStringLiteral("AUDIT_CHECKPOINT_SECONDS"), QStringLiteral("1")}).code, 0);
        // A key of its own on the first start, named by --audit-key.
        const QString key = db(QStringLiteral("served.key"));
        const QString checkpoints = db(QStringLiteral("served.checkpoints"));
        QProcess serve;
        // The listening line is read from standard output and the log from standard error; merged,
        // a log line could come first and fail the check below.
        serve.setProcessChannelMode(QProcess::SeparateChannels);
        // Started directly because run() waits for the program to end. Port 0 lets the system pick
        // a free port, so parallel test runs do not collide.
        serve.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qyappserver"),
                    {QStringLiteral("serve"), QStringLiteral("--database"), file, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                     QStringLiteral("--audit-key"), key, QStringLiteral("--checkpoints"), checkpoints});
        QVERIFY(serve.waitForStarted(10000));
        QDeadlineTimer listening(30000);
        // Ends at the first whole line, after 30 seconds, or as soon as the server has died, so a
        // failed start is reported without the full wait.
        while (!serve.canReadLine() && !listening.hasExpired() && serve.state() == QProcess::Running)
            serve.waitForReadyRead(200);
        QVERIFY(serve.readLine().startsWith("listening on "));
        // The one at the start, then one after a change within the interval.
        const auto waitForLines = [&](int n) {
            QDeadlineTimer d(20000);
            while (lines(checkpoints).size() < n && !d.hasExpired())
                QThread::msleep(50);
            return lines(checkpoints).size() >= n;
        };
        // The first checkpoint must be there before the change is made. Otherwise one checkpoint
        // could cover both, and the second would not come.
        QVERIFY(waitForLines(1));
        run({QStringLiteral("call"), QStringLiteral("--database"), file, QStringLiteral("--user"), QStringLiteral("maker"),
             QStringLiteral("SYS_CurrentUser"), QStringLiteral("<Param/>")}, QStringLiteral("p"));
        QVERIFY(waitForLines(2));
        // Nothing new, nothing signed; the stop signs once more.
        QThread::msleep(2500);
        // The pause of 2.5 seconds spans at least two intervals of one second, so a server that
        // signed at every tick would have added lines by now.
        QCOMPARE(lines(checkpoints).size(), 2);
        ::kill(pid_t(serve.processId()), SIGTERM);
        QVERIFY(serve.waitForFinished(60000));
        // An exit code of 0 after SIGTERM shows that the server handled the signal and shut down
        // in order, which the third checkpoint depends on.
        QCOMPARE(serve.exitCode(), 0);
        const QString log = QString::fromUtf8(serve.readAllStandardError());
        QVERIFY2(log.contains(QStringLiteral("audit key created: %1").arg(key)), qPrintable(log));
        QFile secret(key);
        QVERIFY(secret.open(QIODevice::ReadOnly));
        // The log names the key's path but must not contain this stretch from the middle of the
        // secret.
        QVERIFY(!log.contains(QString::fromLatin1(secret.readAll().trimmed().mid(16, 32))));
        const QStringList signedLines = lines(checkpoints);
        QCOMPARE(signedLines.size(), 3);
        // The call between the two made the log grow, so a repeated first line would mean that the
        // change was not covered.
        QVERIFY(signedLines[0] != signedLines[1]);
        const Run r = run({QStringLiteral("verify-audit"), QStringLiteral("--database"), file, QStringLiteral("--checkpoints"), checkpoints,
                           QStringLiteral("--public-key"), key + QStringLiteral(".pub")});
        QCOMPARE(r.code, 0);
    }
};

// Creates a QCoreApplication without any GUI, which applicationDirPath() needs to find qyappserver
// next to this test.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
