// First start and log-in as a person meets them: the demo offered for a database yet to be
// made (password typed twice), the log-in dialog checked by the server, a wrong password
// told and tried again, the operator known to the runtime afterwards. Dialogs are answered
// through the modal seam by clicking their real buttons.
#include "AppServerEngine.h"
#include "BussinessMethod.h"
#include "DialogInput.h"
#include "HostConfig.h"
#include "HostSession.h"
#include "HostStartup.h"
#include "ModalScript.h"
#include "ScriptedMsgBox.h"
#include "ServerAdmin.h"
#include "ServiceTransport.h"
#include "qyIni.h"
#include "qyvaLib.h"
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Exercises the host's first start and log-in against a real demo database in a temporary folder,
// then checks the result through SQL and through the runtime's service calls. Modal dialogs are
// answered from inside the call under test by a handler that picks its action by the dialog's
// object name. The database is read back over separate SQLite connections, so the checks don't
// depend on the session that wrote it. The ini file name, current user and service transport are
// process-wide, so they are set up or reset around every test.
const QString Password = QStringLiteral("demo-pass1");

// The demo works on the last working day (Monday to Friday) on or before today.
QDate demoBusinessDate()
{
    // Qt numbers Monday 1 to Sunday 7, so only 6 and 7 step back: Sunday 2026-03-15 goes to
    // Saturday the 14th, then stops at Friday the 13th.
    QDate d = QDate::currentDate();
    while (d.dayOfWeek() > 5)
        d = d.addDays(-1);
    return d;
}

using DialogInput::click;
using DialogInput::type;

QString problemOf(QDialog *d)
{
    return DialogInput::shownText(d, "lblProblem");
}

// The demo's figures, table by table, without times of day (which differ between two runs).
QString dump(const QString &file)
{
    // A failure comes back as text instead of a dump. That text has no line break, which lets a
    // caller tell it from real rows by counting lines.
    QString out;
    {
        // The connection and its queries live in an inner block because removeDatabase() expects
        // that no object still uses the named connection; Qt warns and the queries stop working
        // otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dump"));
        db.setDatabaseName(file);
        if (!db.open())
            return QStringLiteral("cannot open ") + file;
        // Each query sorts its rows, since SQL promises no order without ORDER BY and two equal
        // databases could otherwise give different text.
        const char *queries[] = {
            "SELECT l_ztbh, vc_ztmc, l_kind FROM t_book ORDER BY 1",
            "SELECT vc_login, vc_name FROM t_operator ORDER BY 1",
            "SELECT l_zqnm, vc_zqdm, vc_isin, vc_zqmc, vc_zclb, l_sclb FROM t_security ORDER BY 1",
            "SELECT l_id, vc_zclb, l_ztbh, vc_ywdm, vc_kmxfbm FROM t_counterparty ORDER BY 1",
            "SELECT l_ztbh, vc_zclb, l_zqnm, d_sl, d_cb, d_lxtz, d_jzzb, vc_fl FROM t_holding ORDER BY 1, 2, 3",
            "SELECT d_hqrq, vc_zqdm, l_ztbh, d_spj, d_pjj, d_sz, l_hqjsfs FROM t_price ORDER BY 1, 2, 3",
            "SELECT l_ztbh, vc_zclb, l_zqnm, l_cflzt, l_state FROM t_arcls ORDER BY 1, 2, 3",
        };
        for (const char *sql : queries) {
            QSqlQuery q(db);
            if (!q.exec(QString::fromLatin1(sql)))
                return QStringLiteral("query failed: ") + QString::fromLatin1(sql);
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i).toString();
                out += row.join(QLatin1Char('|')) + QLatin1Char('\n');
            }
            // Closes each table's rows, so a row moving from one table to the next changes the
            // dump, and an empty table still leaves its mark.
            out += QStringLiteral("--\n");
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dump"));
    return out;
}

int scalar(const QString &file, const QString &sql)
{
    // Stays -1 when the file doesn't open, the query fails or no row comes back. A count is never
    // negative, so a broken query can't pass for an expected 0.
    int v = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("scalar"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                v = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("scalar"));
    return v;
}
}

// Qt Test calls init() before and cleanup() after each test slot, so every test starts with an
// empty folder, its own ini file and nobody logged in. A test's local session is already destroyed
// when cleanup() runs.
class tst_HostStart : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // The "data" folder doesn't exist in a fresh temporary directory, so making the demo here also
    // needs its parent folder to be created.
    QString db() const { return dir->filePath(QStringLiteral("data/demo.db")); }

private slots:
    void init()
    {
        // Replacing the pointer destroys the previous QTemporaryDir, which removes the last test's
        // folder with its databases and ini file.
        dir = std::make_unique<QTemporaryDir>();
        setIniFilename(dir->filePath(QStringLiteral("qyhost.ini")));
    }
    void cleanup()
    {
        setServiceTransport(nullptr);
        setCurrentUserID(0);
        setIniFilename(QString());
    }

    void firstStartCreatesDemoThenLogsIn()
    {
        ScriptedMsgBox boxes;
        int firstStartTries = 0;
        int loginTries = 0;
        QStringList problems;
        // The handler captures the counters and the list by reference, so they are declared before
        // it and outlive it. It runs while prepareDatabase() or logIn() waits for its dialog, and
        // its return value is the dialog's result.
        ModalScript modal([&](QDialog *d) -> int {
            if (d->objectName() == QLatin1String("FrmFirstStart")) {
                ++firstStartTries;
                // Different entries, then a password too short: the dialog stays and says why.
                type(d, "edtPassword", Password);
                type(d, "edtPassword2", QStringLiteral("demo-pass2"));
                click(d, "btnCreate");
                problems << problemOf(d);
                type(d, "edtPassword", QStringLiteral("abc"));
                type(d, "edtPassword2", QStringLiteral("abc"));
                click(d, "btnCreate");
                problems << problemOf(d);
                // If the three-character password were taken, the dialog would be finished
                // already; stopping here avoids typing into it again.
                if (d->result() == QDialog::Accepted)
                    return QDialog::Accepted;
                type(d, "edtPassword", Password);
                type(d, "edtPassword2", Password);
                click(d, "btnCreate");
                return d->result();
            }
            if (d->objectName() == QLatin1String("FrmLogin")) {
                ++loginTries;
                const auto *user = d->findChild<QLineEdit *>(QStringLiteral("edtUser"));
                // The demo's maker is offered after the demo was made.
                if (user && user->text() != QLatin1String("maker"))
                    return QDialog::Rejected;
                type(d, "edtPassword", QStringLiteral("wrong"));
                click(d, "btnLogin");
                // Success with the wrong password ends the dialog without the expected message
                // box, so the count of boxes further down fails.
                if (d->result() == QDialog::Accepted)
                    return QDialog::Accepted;
                type(d, "edtPassword", Password);
                click(d, "btnLogin");
                return d->result();
            }
            // A dialog with another name is turned down rather than left waiting, and its name
            // then shows up in modal.dialogs().
            return QDialog::Rejected;
        });

        HostSession session;
        QString demoOperator;
        QCOMPARE(HostStartup::prepareDatabase(session, db(), nullptr, &demoOperator), HostStartup::Outcome::Ready);
        // One dialog took all three attempts: it stayed open after the two refusals instead of
        // being shown anew.
        QCOMPARE(firstStartTries, 1);
        QCOMPARE(problems, (QStringList{QStringLiteral("两次输入的密码不一致，请重新输入。"),
                                        QStringLiteral("密码至少需要6个字符。")}));
        QVERIFY(QFileInfo::exists(db()));
        QCOMPARE(demoOperator, QStringLiteral("maker"));

        QVERIFY(HostStartup::logIn(session, demoOperator));
        QCOMPARE(loginTries, 1);
        QCOMPARE(modal.dialogs(), (QStringList{QStringLiteral("FrmFirstStart"), QStringLiteral("FrmLogin")}));
        // The wrong password was told, by the server's words, and the person tried again.
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.calls()[0].text, QStringLiteral("用户名或密码错误"));
        QCOMPARE(boxes.calls()[0].caption, QStringLiteral("登录"));

        // The runtime knows the operator; service calls go to the server as him.
        QVERIFY(CurrentUserID() > 0);
        QCOMPARE(CurrentUserID(), session.operatorId());
        QVariant data;
        QString error;
        QVERIFY(BussinessMethod(QStringLiteral("SYS_CurrentUser"), QStringLiteral("<Param/>"), data, error) > 0);
        RecordSet::Ptr user;
        QCOMPARE(DataToRecordSet(data, user), 1);
        QCOMPARE(user->value(0, user->fieldIndex(u"VC_LOGIN")).toString(), QStringLiteral("maker"));
        // The last operator is read through the configuration after log-in, while the ini file
        // still points into this test's folder.
        QCOMPARE(HostConfig::lastOperator(), QStringLiteral("maker"));

        // The demo a person learns on.
        QVERIFY(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM t_holding")) >= 100);
        QCOMPARE(scalar(db(), QStringLiteral("SELECT COUNT(DISTINCT l_sclb) FROM t_security")), 3);
        QVERIFY(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM t_counterparty")) >= 2);
        QVERIFY(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM t_arcls WHERE l_state = 1")) > 0);
        QVERIFY(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM t_arcls WHERE l_state <> 1")) > 0);
        QVERIFY(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM t_arcls WHERE l_cflzt = 2")) > 0);
    }

    void businessDateAndPricesAgree()
    {
        HostSession session;
        QString error;
        QVERIFY2(session.createDemo(db(), Password, &error), qPrintable(error));
        QVERIFY(session.logIn(QStringLiteral("maker"), Password, &error));
        QVariant data;
        QVERIFY(BussinessMethod(QStringLiteral("SYS_BusinessDate"), QStringLiteral("<Param/>"), data, error) > 0);
        const QDate business = demoBusinessDate();
        RecordSet::Ptr answer;
        QCOMPARE(DataToRecordSet(data, answer), 1);
        QCOMPARE(answer->value(0, answer->fieldIndex(u"D_DATE")).toDateTime().date(), business);
        // Every bond of every book has a price on the business date and four working days before it.
        const QString day = business.toString(QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(scalar(db(), QStringLiteral("SELECT COUNT(DISTINCT d_hqrq) FROM t_price")), 5);
        // Counts holdings of class '2' and vc_fl '7' that lack a price on the newest price date. A
        // holding knows its security by l_zqnm and a price by vc_zqdm, so t_security links the
        // two, and the book must match as well.
        QCOMPARE(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM t_holding h WHERE NOT EXISTS (SELECT 1 FROM t_price p"
                                             " JOIN t_security s ON s.vc_zqdm = p.vc_zqdm WHERE s.l_zqnm = h.l_zqnm"
                                             " AND p.l_ztbh = h.l_ztbh AND p.d_hqrq = (SELECT MAX(d_hqrq) FROM t_price))"
                                             " AND h.vc_zclb = '2' AND h.vc_fl = '7'")), 0);
        // With five price dates, a fifth of all rows must fall on the business date: 500 rows
        // would need 100. If both queries failed, -1 would be compared with -1 / 5 = 0 and the
        // check would still fail.
        QCOMPARE(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM t_price WHERE vc_hqrq = '%1'").arg(day)),
                 scalar(db(), QStringLiteral("SELECT COUNT(*) FROM t_price")) / 5);
        // Dates written as yyyy-MM-dd sort as text in calendar order, so this comparison finds
        // prices later than the business date.
        QCOMPARE(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM t_price WHERE vc_hqrq > '%1'").arg(day)), 0);
        // The maker generates the next verified record on the business date itself.
        QVERIFY(BussinessMethod(QStringLiteral("ARCLS_List"),
                                QStringLiteral("<param FundID=\"1\" RQ=\"%1\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"1\" sSQL=\"\"/>").arg(day),
                                data, error) > 0);
        RecordSet::Ptr list;
        QCOMPARE(DataToRecordSet(data, list), 1);
        // Row 0 is read next, so the list must not be empty.
        QVERIFY(list->liveCount() > 0);
        const QString id = QString::number(list->value(0, list->fieldIndex(u"L_ID")).toInt());
        // The service takes the date as a number of days since 1899-12-30, the day zero of OLE
        // dates: 2026-03-13 becomes 46094.
        const qint64 sdate = QDate(1899, 12, 30).daysTo(business);
        QVariant none;
        QByteArray err8;
        // This is the byte-array overload, with its error text in a QByteArray. Zero is accepted
        // as success here, unlike the queries above, which must return more than zero.
        const int r = BussinessMethod(QByteArray("CreateData_ARCLS"),
                                      QStringLiteral("<param   idstr=\"%1\" sdate=\"%2\"/>").arg(id).arg(sdate).toLatin1(), none, err8);
        QVERIFY2(r >= 0, err8.constData());
    }

    void demoKeepsItsBusinessDate()
    {
        // Made on a Sunday: the business date is the Friday before, with prices on it and the
        // four working days before it, and the server's business date stays that Friday later on.
        const QString file = dir->filePath(QStringLiteral("sunday.db"));
        {
            // The engine is used directly, because this test needs to choose the creation date.
            // The block closes it before scalar() opens the same file.
            AppServerEngine engine;
            QString error;
            QVERIFY2(engine.open(file, &error), qPrintable(error));
            createDemoInstallation(engine, Password, QDate(2026, 3, 15));
            const LoginResult maker = engine.login(QStringLiteral("maker"), Password);
            QVERIFY(maker.ok);
            const ServerReply r = engine.call(maker.operatorId, QStringLiteral("SYS_BusinessDate"), QStringLiteral("<Param/>"));
            QVERIFY(r.rowsetXml().contains(QLatin1String("2026-03-13")));
        }
        QCOMPARE(scalar(file, QStringLiteral("SELECT COUNT(DISTINCT vc_hqrq) FROM t_price WHERE vc_hqrq IN"
                                             " ('2026-03-13', '2026-03-12', '2026-03-11', '2026-03-10', '2026-03-09')")), 5);
        // Together with the check before it, this pins the set exactly: all five listed dates are
        // there, and no sixth.
        QCOMPARE(scalar(file, QStringLiteral("SELECT COUNT(DISTINCT vc_hqrq) FROM t_price")), 5);
        // The generated records were posted on the working day before.
        QCOMPARE(scalar(file, QStringLiteral("SELECT COUNT(*) FROM t_arcls_entry WHERE d_date = (SELECT MAX(d_date) FROM t_arcls_entry)")), 6);
        // Thursday 2026-03-12 is the working day before the demo's business date of Friday the
        // 13th. The same six entries are expected here as on the newest posting date.
        QCOMPARE(scalar(file, QStringLiteral("SELECT COUNT(*) FROM t_arcls_entry WHERE d_date = '2026-03-12'")), 6);
    }

    void sameDemoFromCommandLineAndFirstStart()
    {
        HostSession session;
        QString error;
        QVERIFY2(session.createDemo(db(), Password, &error), qPrintable(error));
        const QString cli = dir->filePath(QStringLiteral("cli.db"));
        QProcess p;
        // Runs the server program found beside the test's own executable, as a separate process
        // writing its own file.
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qyappserver"),
                {QStringLiteral("init-demo"), QStringLiteral("--database"), cli, QStringLiteral("--password"), Password});
        // Waits up to two minutes; false also means that the program could not be started.
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        const QString a = dump(db());
        // Guards the comparison below: two dumps that failed or held only the seven table
        // separators could look equal without proving anything.
        QVERIFY(a.count(QLatin1Char('\n')) > 400);
        QCOMPARE(dump(cli), a);
    }

    void declinedFirstStartMakesNothing()
    {
        ModalScript modal([](QDialog *d) {
            click(d, "btnQuit");
            return d->result();
        });
        HostSession session;
        QCOMPARE(HostStartup::prepareDatabase(session, db(), nullptr), HostStartup::Outcome::Declined);
        // Checked on the file system, since opening the path through SQLite could itself create
        // the file.
        QVERIFY(!QFileInfo::exists(db()));
        QVERIFY(!session.isOpen());
    }

    void existingDatabaseGoesStraightToLogIn()
    {
        {
            // Destroyed at the end of the block, so the session under test finds an existing file
            // and no other session on it.
            HostSession maker;
            QString error;
            QVERIFY(maker.createDemo(db(), Password, &error));
        }
        ScriptedMsgBox boxes;
        ModalScript modal([](QDialog *d) -> int {
            // A first-start dialog would be rejected here, and the list of dialogs below would
            // show it.
            if (d->objectName() != QLatin1String("FrmLogin"))
                return QDialog::Rejected;
            type(d, "edtUser", QStringLiteral("checker"));
            type(d, "edtPassword", Password);
            click(d, "btnLogin");
            return d->result();
        });
        HostSession session;
        QCOMPARE(HostStartup::prepareDatabase(session, db(), nullptr), HostStartup::Outcome::Ready);
        // No operator is suggested, so the handler types the user name itself.
        QVERIFY(HostStartup::logIn(session, QString()));
        QCOMPARE(modal.dialogs(), QStringList{QStringLiteral("FrmLogin")});
        QCOMPARE(session.operatorLogin(), QStringLiteral("checker"));
        QCOMPARE(boxes.count(), 0);
        // Rights through the runtime: the checker verifies and cancels verification only.
        QCOMPARE(GetFormGrantFunc(QStringLiteral("ARCLS")), 4 | 8);
    }

    void cancelledLogInLeavesNobody()
    {
        {
            HostSession maker;
            QString error;
            QVERIFY(maker.createDemo(db(), Password, &error));
        }
        ModalScript modal([](QDialog *d) {
            click(d, "btnCancel");
            return d->result();
        });
        HostSession session;
        QCOMPARE(HostStartup::prepareDatabase(session, db(), nullptr), HostStartup::Outcome::Ready);
        QVERIFY(!HostStartup::logIn(session, QStringLiteral("maker")));
        // 0 stands for nobody logged in, the same value cleanup() sets.
        QCOMPARE(CurrentUserID(), 0);
        QVERIFY(!serviceTransport());
    }

    void databaseFromCommandLineIniOrDefault()
    {
        // An explicit path wins over the ini file, and the ini file over the default. The default
        // is checked before the ini entry is written, because afterwards an empty argument yields
        // the ini path.
        QCOMPARE(HostConfig::databasePath(db()), db());
        QCOMPARE(HostConfig::databasePath(QString()), HostConfig::defaultDatabasePath());
        WriteIniValue(IniFilename(), QStringLiteral("Database"), QStringLiteral("Path"), dir->filePath(QStringLiteral("x.db")));
        QCOMPARE(HostConfig::databasePath(QString()), dir->filePath(QStringLiteral("x.db")));
        // The ini entry is still set, so this also shows that the argument outranks it. A server
        // address comes back unchanged, not treated as a relative file name.
        QCOMPARE(HostConfig::databasePath(QStringLiteral("postgresql://u@h:5432/d")), QStringLiteral("postgresql://u@h:5432/d"));
        QVERIFY(HostConfig::defaultDatabasePath().endsWith(QLatin1String("/qyarcls.db")));

        // Covers both spellings, the value as the next argument and after an equals sign. The
        // first element is the program name, as in argv.
        const HostOptions o = parseHostOptions({QStringLiteral("qyhost"), QStringLiteral("--database"), QStringLiteral("a.db"),
                                                QStringLiteral("--ini=b.ini")});
        QCOMPARE(o.database, QStringLiteral("a.db"));
        QCOMPARE(o.ini, QStringLiteral("b.ini"));
        QVERIFY(o.error.isEmpty());
        // An option lacking its value and an unknown option are both reported through the error
        // text.
        QVERIFY(!parseHostOptions({QStringLiteral("qyhost"), QStringLiteral("--database")}).error.isEmpty());
        QVERIFY(!parseHostOptions({QStringLiteral("qyhost"), QStringLiteral("--bogus")}).error.isEmpty());
    }
};

// Supplies main() with the application object that the dialogs need, then runs the private slots
// as tests.
QTEST_MAIN(tst_HostStart)
#include "tst_hoststart.moc"
