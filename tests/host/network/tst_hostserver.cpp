// qyhost on a shared application server, as a person meets it: the choice of the server from
// the command line or the ini file, the log-in dialog checked by the server (a wrong password
// told, another try), the module's calls through the network, and the log-in dialog again,
// for the same operator, when the server ends the session under way. Dialogs are answered
// through the modal seam by clicking their real buttons.
#include "BussinessMethod.h"
#include "DialogInput.h"
#include "HostConfig.h"
#include "HostSession.h"
#include "HostStartup.h"
#include "ModalScript.h"
#include "ScriptedMsgBox.h"
#include "ServeProcess.h"
#include "ServerTestDb.h"
#include "qyIni.h"
#include "qyvaLib.h"
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using DialogInput::click;
using DialogInput::shownText;
using DialogInput::type;

} // namespace

// Each test gets a database fixture, a server process started on it and an ini file in a temporary
// folder, set up in init and taken down in cleanup. The host and the module's calls run in this
// process, the server in its own.
class tst_HostServer : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    ServeProcess server;
    QTemporaryDir dir;

private slots:
    // Qt Test runs each test function once per row of this global table, and serverChoice once per
    // pair of a global row and one of its own six.
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init()
    {
        SERVER_INIT(fx);
        // The server is started with the fixture's spec, so the fixture has to be ready first;
        // when the start fails, the server's output becomes the failure message.
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        HostConfig::setUpIniFile(dir.filePath(QStringLiteral("qyhost.ini")));
    }
    void cleanup()
    {
        // The server stops before the fixture it was started on is finished.
        server.kill();
        fx.finish();
        // Removing the file keeps a stored address or last operator out of the next test, which
        // uses the same path.
        QFile::remove(dir.filePath(QStringLiteral("qyhost.ini")));
    }

    void serverChoice_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("iniAddress");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("ca");      // relative to the test folder
        QTest::addColumn<QString>("error");
        QTest::newRow("command line") << QStringList{"--server", "127.0.0.1:7000", "--ca", "root.pem"} << "10.0.0.1:1"
                                      << "127.0.0.1:7000" << "root.pem" << "";
        QTest::newRow("ini file") << QStringList{} << "10.0.0.1:7001" << "10.0.0.1:7001" << "ini.pem" << "";
        QTest::newRow("database on the command line wins over the ini")
            << QStringList{"--database", "x.db"} << "10.0.0.1:7001" << "" << "" << "";
        QTest::newRow("neither") << QStringList{} << "" << "" << "" << "";
        QTest::newRow("both") << QStringList{"--server", "127.0.0.1:1", "--database", "x.db"} << "" << "" << ""
                              << "--server and --database exclude each other";
        QTest::newRow("certificate alone") << QStringList{"--ca", "root.pem"} << "" << "" << "" << "--ca goes with --server";
    }
    void serverChoice()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, iniAddress);
        QFETCH(QString, address);
        QFETCH(QString, ca);
        QFETCH(QString, error);
        // The address is written even when empty, and the CA is there in every row: the rows that
        // expect no server thus show that a stored CA alone chooses nothing, and the first row
        // that root.pem from the command line beats ini.pem.
        WriteIniValue(IniFilename(), QStringLiteral("Server"), QStringLiteral("Address"), iniAddress);
        WriteIniValue(IniFilename(), QStringLiteral("Server"), QStringLiteral("CA"), QStringLiteral("ini.pem"));
        // The expected certificate paths lie in the temporary folder, so a relative --ca needs it
        // as the current folder.
        QDir::setCurrent(dir.path());
        const HostOptions o = parseHostOptions(QStringList{QStringLiteral("qyhost")} + arguments);
        QCOMPARE(o.error, error);
        // Rows with an expected error stop here; their address and CA columns aren't compared.
        if (!error.isEmpty())
            return;
        const HostConfig::ServerChoice c = HostConfig::serverChoice(o);
        QCOMPARE(c.address, address);
        QCOMPARE(c.ca, ca.isEmpty() ? QString() : dir.filePath(ca));
    }

    void logInAndWork()
    {
        HostSession session;
        AppClientOptions o;
        o.server = server.target();
        QString error;
        QVERIFY2(session.useServer(o, &error), qPrintable(error));
        QCOMPARE(session.place(), QStringLiteral("应用服务器：%1").arg(server.target()));
        ScriptedMsgBox boxes;
        int shown = 0;
        ModalScript modal([&](QDialog *d) {
            ++shown;
            // The checks sit in a lambda of their own because QCOMPARE and QVERIFY leave a failing
            // function with a plain return, which the outer lambda, returning int, can't contain.
            // After a failure the dialog's result is still handed back.
            [&] {
                QCOMPARE(shownText(d, "lblDatabase"), QStringLiteral("应用服务器：%1").arg(server.target()));
                type(d, "edtUser", QStringLiteral("checker"));
                type(d, "edtPassword", QStringLiteral("wrong"));
                click(d, "btnLogin");
                QVERIFY(d->result() != QDialog::Accepted);
                // Only the password is typed again: the user name stays from the first try, in the
                // same dialog.
                type(d, "edtPassword", QStringLiteral("pw-checker"));
                click(d, "btnLogin");
            }();
            return d->result();
        });
        QVERIFY(HostStartup::logIn(session, QString()));
        // Two tries in one dialog: one showing, and one message box for the wrong password.
        QCOMPARE(shown, 1);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.calls().at(0).text, QStringLiteral("用户名或密码错误"));
        QCOMPARE(session.operatorId(), int(ServerTestDb::Checker));
        QCOMPARE(CurrentUserID(), int(ServerTestDb::Checker));
        QCOMPARE(HostConfig::lastOperator(), QStringLiteral("checker"));
        QVariant data;
        QString callError;
        QCOMPARE(BussinessMethod(QStringLiteral("SYS_CurrentUser"), QStringLiteral("<p/>"), data, callError), 1);
        RecordSet::Ptr rs;
        QCOMPARE(DataToRecordSet(data, rs), 1);
        QCOMPARE(cell(rs, 0, "VC_NAME").toString(), QStringLiteral("复核员"));
        // Logging out ends the session on the server too.
        session.logOut();
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_session")), QStringLiteral("0"));
        QCOMPARE(BussinessMethod(QStringLiteral("SYS_CurrentUser"), QStringLiteral("<p/>"), data, callError), -1);
    }

    void sessionEndsUnderWay()
    {
        HostSession session;
        AppClientOptions o;
        o.server = server.target();
        QString error;
        QVERIFY(session.useServer(o, &error));
        QVERIFY2(session.logIn(QStringLiteral("maker"), QStringLiteral("pw-maker"), &error), qPrintable(error));
        // Zeroed times make the server take the session for expired at the next call, while the
        // host still holds it as logged in.
        fx.db().exec(QStringLiteral("UPDATE t_session SET l_last_ms = 0, l_created_ms = 0"));
        QStringList notes;
        bool fixed = false;
        ModalScript modal([&](QDialog *d) {
            notes << shownText(d, "lblNote");
            auto *login = d->findChild<QLineEdit *>(QStringLiteral("edtUser"));
            // The operator name has to be preset and read-only, so the handler types just the
            // password.
            fixed = login && login->isReadOnly() && login->text() == QLatin1String("maker");
            type(d, "edtPassword", QStringLiteral("pw-maker"));
            click(d, "btnLogin");
            return d->result();
        });
        QVariant data;
        QString callError;
        // The caller makes one call: the log-in dialog comes up inside it, and the call then
        // returns its normal result.
        const int r = BussinessMethod(QStringLiteral("ARCLS_Add"),
                                      QStringLiteral("<param ItemID=\"0\" Verify=\"1\" FundID=\"12\" ZQNM=\"1001\" ZCLB=\"2\" "
                                                     "VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>"),
                                      data, callError);
        QVERIFY2(r >= 1, qPrintable(callError));
        QCOMPARE(notes, QStringList{QStringLiteral("会话已失效，请重新登录（操作员 maker）")});
        QVERIFY(fixed);
        // One row means that the record was added once, although the log-in came in between.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls")), QStringLiteral("1"));
    }
};

QTEST_MAIN(tst_HostServer)
#include "tst_hostserver.moc"
