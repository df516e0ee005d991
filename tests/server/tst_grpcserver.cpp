// qyappserver serve through the network: log-in and calls answer as the engine does in the
// process, sessions are checked on every call (forged, expired, logged-out tokens refused),
// only loopback is served without TLS, TLS works with the CA and not without it, and the
// log-in lock-out and the sessions are shared by two servers on one database.
#include "GrpcTestClient.h"
#include "AuditCheckpoint.h"
#include "RowsetXml.h"
#include "AppServerNet.h"
#include "ServeProcess.h"
#include "ServerSettings.h"
#include "ServerTestDb.h"
#include "ServerTexts.h"
#include "SessionStore.h"
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

namespace {
// Gives an ARCLS_List parameter in which only the book varies, so two calls for one book ask for
// the same list. sSQL stays empty because text there is a case of its own in
// callsAnswerAsTheEngine.
QString listParam(int book)
{
    return QStringLiteral("<param FundID=\"%1\" RQ=\"2024-06-30\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>").arg(book);
}
// QString::arg fills the lowest numbered marker left, so the chained calls must keep this order:
// addParam(12, 1001) gives FundID="12" and ZQNM="1001".
QString addParam(int book, int zqnm)
{
    return QStringLiteral("<param ItemID=\"0\" Verify=\"1\" FundID=\"%1\" ZQNM=\"%2\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>")
        .arg(book).arg(zqnm);
}
// Relies on the rule that a test operator's password is "pw-" before the log-in name, as "maker"
// with "pw-maker". The log check below also uses it to know which text must not appear.
QString passwordOf(const QString &login)
{
    return QStringLiteral("pw-") + login;
}
}

// Each test starts its own serve process on the fixture's database and reaches it through gRPC,
// while fx reads or alters the same tables directly to prepare a state or check what the server
// stored. The process object is local to the test function, so it is gone before cleanup()
// finishes the fixture. Most tests end with stop() == 0, so a server that answers well but exits
// badly still fails.
class tst_GrpcServer : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

    // The text a caller gets for a session that no longer holds: it has become invalid, log in
    // again. It is spelled out here, so a change of the server's wording shows as a failure.
    QString invalid() const { return QStringLiteral("会话已失效，请重新登录"); }

private slots:
    // Global data: Qt Test runs every test once for each backend row added here. Tests that suit
    // one backend read the "backend" value with QFETCH_GLOBAL and skip the others.
    void initTestCase_data() { ServerTestDb::addBackends(); }
    // Qt Test calls this before each data row, not once per function. Several tests compare the
    // whole count of t_session with 0, 1 or 2, so a row must not find sessions left by the row
    // before.
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    // login and op must name the same operator: the server finds the operator through the session,
    // while the expected answer is computed with op given directly. A mismatched pair would
    // compare two operators' rights.
    void callsAnswerAsTheEngine_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("parameter");
        QTest::newRow("record list") << "maker" << int(F::Maker) << "ARCLS_List" << listParam(F::BookA);
        QTest::newRow("securities") << "viewer" << int(F::Viewer) << "Stock_List" << "<param ZQLB=\"2\" SCLB=\"0\"/>";
        QTest::newRow("no right to add") << "viewer" << int(F::Viewer) << "ARCLS_Add" << addParam(F::BookA, 1001);
        QTest::newRow("unknown operation") << "maker" << int(F::Maker) << "NO_SUCH_OP" << "<param/>";
        QTest::newRow("SQL text refused") << "maker" << int(F::Maker) << "ARCLS_List"
                                          << "<param FundID=\"12\" RQ=\"2024-06-30\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"1=1\"/>";
        QTest::newRow("malformed parameter") << "maker" << int(F::Maker) << "ARCLS_List" << "<param FundID=";
    }
    // Sends one operation through the network and the same one to the engine in this process, then
    // compares the result, error text and rowset. No expected values are written in the rows, so a
    // new row needs only its inputs.
    void callsAnswerAsTheEngine()
    {
        QFETCH(QString, login);
        QFETCH(int, op);
        QFETCH(QString, operation);
        QFETCH(QString, parameter);
        // Records in the book that the list rows ask for, so that their comparison covers a rowset
        // with content.
        fx.addRecord(F::BookA, 1001, 1, 0, F::Maker);
        fx.addRecord(F::BookA, 2001, 1, 1, F::Maker);
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        QCOMPARE(server.listeningLine(), QStringLiteral("listening on 127.0.0.1:%1").arg(server.port()));

        GrpcTestClient client(server.target());
        pb::LoginReply login_;
        const grpc::Status s = client.login(login, passwordOf(login), &login_);
        QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s)));
        QCOMPARE(login_.operator_id(), op);
        QCOMPARE(login_.token().size(), size_t(64));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The session is to last 12 hours, which is 43,200,000 ms. Ten minutes either way are
        // allowed for the time between the server's clock reading and this one, so an expiry from
        // 11:50 to 12:10 hours ahead passes.
        QVERIFY(qAbs(login_.expires_at_ms() - (now + 12LL * 3600 * 1000)) < 10 * 60 * 1000);

        pb::CallReply reply;
        const grpc::Status c = client.call(operation, parameter, &reply);
        // A refusal by the engine, such as a missing right, still comes back with an OK gRPC
        // status; its outcome is in result and error_text. A failed status here means that the
        // call itself did not get through.
        QVERIFY2(c.ok(), qPrintable(GrpcTestClient::message(c)));
        // Runs after the server has already carried out the call on the same database. A row whose
        // operation succeeds in changing records would therefore be carried out twice, and the
        // second answer could differ from the first.
        const ServerReply expected = fx.call(op, operation, parameter);
        QCOMPARE(reply.result(), expected.result);
        QCOMPARE(QString::fromStdString(reply.error_text()), expected.errorText);
        // Checked apart from the text, because an absent rowset and an empty one would both read
        // as an empty string in the next comparison.
        QCOMPARE(reply.has_rowset(), bool(expected.data));
        QCOMPARE(QString::fromStdString(reply.rowset_xml()), expected.rowsetXml());

        // Stopped before the log is read, so that the lines of the calls above have been written
        // by then.
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
        // One line per call: who, what, the result; never the password or the token.
        const QString log = server.output();
        QVERIFY2(log.contains(QStringLiteral(" %1 LOGIN 0 ").arg(login)), qPrintable(log));
        // The two-argument arg() fills %1 and %2 in one step, so a percent sign in the log-in name
        // could not be taken for a marker. The spaces around the fields keep a result of 1 from
        // matching 10.
        QVERIFY2(log.contains(QStringLiteral(" %1 %2 %3 ").arg(login, operation).arg(expected.result)), qPrintable(log));
        QVERIFY(!log.contains(passwordOf(login)));
        QVERIFY(!log.contains(QString::fromStdString(login_.token())));
    }

    // The desk's check of the audit log through serve sees the checkpoints serve signs.
    void theDesksAuditCheckSeesServesCheckpoints()
    {
        fx.admin().grantForm(F::Checker, QStringLiteral("ARCLS_AUDIT"), 1);
        // Declared before the server, so it is destroyed after it and the directory outlives the
        // process that uses it. filePath() only builds a name: neither the key nor the checkpoint
        // file exists when serve starts.
        QTemporaryDir keys;
        const QString key = keys.filePath(QStringLiteral("served.audit-key"));
        const QString checkpoints = keys.filePath(QStringLiteral("served.audit-checkpoints"));
        ServeProcess server;
        QVERIFY2(server.start(fx.spec(), {QStringLiteral("--audit-key"), key, QStringLiteral("--checkpoints"), checkpoints}),
                 qPrintable(server.output()));
        GrpcTestClient client(server.target());
        QVERIFY(client.login(QStringLiteral("checker"), passwordOf(QStringLiteral("checker"))).ok());
        pb::CallReply reply;
        QVERIFY(client.call(QStringLiteral("ARCLS_AuditVerify"), QStringLiteral("<Params/>"), &reply).ok());
        QCOMPARE(QString::fromStdString(reply.error_text()), QString());
        QCOMPARE(reply.result(), 1);
        RecordSet::Ptr rs;
        // A result of zero or more is not enough here: rs must also be set, since the cells are
        // read from it next.
        QVERIFY(readRowsetXml(QByteArrayView(reply.rowset_xml()), rs) >= 0 && rs);
        QCOMPARE(cell(rs, 0, "L_SIGNED").toInt(), 1);
        // Its first checkpoint, signed at its start.
        QFile f(checkpoints);
        QVERIFY(f.open(QIODevice::ReadOnly));
        AuditCheckpoint first;
        QVERIFY(parseCheckpointLine(QString::fromUtf8(f.readLine()).trimmed(), first));
        // The file keeps the time as ISO text with milliseconds, the answer shows local time to
        // the second. In a zone eight hours ahead, 2024-06-30T08:15:30.250Z becomes 2024-06-30
        // 16:15:30. Both processes must run in the same time zone for this to match.
        QCOMPARE(cell(rs, 0, "VC_CHECKPOINT").toString(),
                 QDateTime::fromString(first.time, Qt::ISODateWithMs).toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    void operatorNameAndTheStoredToken()
    {
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient client(server.target());
        pb::LoginReply r;
        QVERIFY(client.login(QStringLiteral("checker"), QStringLiteral("pw-checker"), &r).ok());
        QCOMPARE(QString::fromStdString(r.operator_name()), QStringLiteral("复核员"));
        // The table holds the token's hash, never the token.
        const QString token = QString::fromStdString(r.token());
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_session")), QStringLiteral("1"));
        // The hash is computed again from the token the client received, which ties the stored row
        // to this very log-in and to the operator who made it.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_hash FROM t_session WHERE l_operator = ?"), {int(F::Checker)}),
                 SessionStore::hashOf(token));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_session WHERE vc_hash = ?"), {token}), QStringLiteral("0"));
        // Two log-ins, two sessions with different tokens.
        GrpcTestClient again(server.target());
        pb::LoginReply r2;
        QVERIFY(again.login(QStringLiteral("checker"), QStringLiteral("pw-checker"), &r2).ok());
        QVERIFY(r2.token() != r.token());
        // Two rows show that a second log-in of the same operator adds a session and does not
        // replace the first.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_session")), QStringLiteral("2"));
    }

    void refusedLogins_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "maker" << "pw-checker";
        QTest::newRow("unknown login") << "nobody" << "pw-maker";
        QTest::newRow("empty password") << "maker" << "";
    }
    // All rows expect the same status and the same text, so the answer does not tell a caller
    // whether the name or the password was wrong.
    void refusedLogins()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient client(server.target());
        const grpc::Status s = client.login(login, password);
        QCOMPARE(s.error_code(), grpc::StatusCode::UNAUTHENTICATED);
        QCOMPARE(GrpcTestClient::message(s), Texts::loginFailed());
        // A refused log-in must leave no session row behind, not even one whose token is never
        // handed out.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_session")), QStringLiteral("0"));
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
        // A refused name may be a password typed into the wrong field: it is not logged.
        QVERIFY(!server.output().contains(login));
    }

    // rowRemoved tells what becomes of the stored session. In the first four rows the client
    // merely presents something else, so the real session's row must survive; in the others the
    // session itself has ended, and its row must be gone after the refusal.
    void invalidSessionsAreRefused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("rowRemoved");
        QTest::newRow("no token") << "none" << false;
        QTest::newRow("forged token") << "forged" << false;
        QTest::newRow("the stored hash as token") << "hash" << false;
        QTest::newRow("token cut short") << "short" << false;
        QTest::newRow("idle past the limit") << "idle" << true;
        QTest::newRow("idle limit lowered") << "idle-setting" << true;
        QTest::newRow("past the absolute limit") << "absolute" << true;
        QTest::newRow("absolute limit lowered") << "absolute-setting" << true;
        QTest::newRow("logged out") << "logout" << true;
        QTest::newRow("operator disabled") << "disabled" << true;
    }
    // Logs in, makes one good call, spoils the session in the way named by `how`, and then expects
    // the call and the log-out to be refused alike. A value of `how` without a branch here would
    // spoil nothing and fail at the first comparison.
    void invalidSessionsAreRefused()
    {
        QFETCH(QString, how);
        QFETCH(bool, rowRemoved);
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient client(server.target());
        QVERIFY(client.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        const std::string token = client.token();
        // Kept because some branches replace the client's token: the hash still finds the original
        // row at the end, and one branch sends it as a token.
        const QString hash = SessionStore::hashOf(QString::fromStdString(token));
        // The session works before it is spoilt.
        pb::CallReply reply;
        QVERIFY(client.call(QStringLiteral("ARCLS_List"), listParam(F::BookA), &reply).ok());
        QVERIFY2(reply.result() >= 0, reply.error_text().c_str());

        const qint64 minute = 60 * 1000;
        if (how == QLatin1String("none")) {
            client.setToken(std::string());
        } else if (how == QLatin1String("forged")) {
            // As long as a real token, so its length alone cannot be the reason for the refusal.
            client.setToken(std::string(64, 'a'));
        } else if (how == QLatin1String("hash")) {
            // This value does stand in t_session, but the server must hash what it is sent before
            // looking it up. The hash of the hash matches no row, so reading the table does not
            // give a usable token.
            client.setToken(hash.toStdString());
        } else if (how == QLatin1String("short")) {
            client.setToken(token.substr(0, 63));
        } else if (how == QLatin1String("idle")) {
            // Moves the last use back instead of waiting. The limit in force is the default one,
            // so this row would fail if that default were raised above 31 minutes.
            fx.db().exec(QStringLiteral("UPDATE t_session SET l_last_ms = l_last_ms - ?"), {31 * minute});
        } else if (how == QLatin1String("idle-setting")) {
            // The limit changes while the server runs and the session exists, so the new value
            // must count for sessions made earlier, without a restart. Six minutes idle is then
            // one more than the five allowed.
            fx.admin().setSetting(Setting::SessionIdleMinutes, QStringLiteral("5"));
            fx.db().exec(QStringLiteral("UPDATE t_session SET l_last_ms = l_last_ms - ?"), {6 * minute});
        } else if (how == QLatin1String("absolute")) {
            // 12 * 60 + 1 = 721 minutes, one past the 12 hours. l_last_ms is left alone, so the
            // session looks recently used and its age must be what ends it.
            fx.db().exec(QStringLiteral("UPDATE t_session SET l_created_ms = l_created_ms - ?"), {12 * 60 * minute + minute});
        } else if (how == QLatin1String("absolute-setting")) {
            fx.admin().setSetting(Setting::SessionMaxHours, QStringLiteral("1"));
            // 61 minutes against the new limit of one hour; as above, only the creation time
            // moves.
            fx.db().exec(QStringLiteral("UPDATE t_session SET l_created_ms = l_created_ms - ?"), {61 * minute});
        } else if (how == QLatin1String("logout")) {
            QVERIFY(client.logout().ok());
        } else if (how == QLatin1String("disabled")) {
            fx.db().exec(QStringLiteral("UPDATE t_operator SET l_enabled = 0 WHERE vc_login = 'maker'"));
        }
        const grpc::Status s = client.call(QStringLiteral("ARCLS_List"), listParam(F::BookA), &reply);
        QCOMPARE(s.error_code(), grpc::StatusCode::UNAUTHENTICATED);
        QCOMPARE(GrpcTestClient::message(s), invalid());
        // Log-out checks the session too: with a token that is not valid it reports the refusal
        // instead of a success.
        const grpc::Status out = client.logout();
        QCOMPARE(out.error_code(), grpc::StatusCode::UNAUTHENTICATED);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_session WHERE vc_hash = ?"), {hash}),
                 rowRemoved ? QStringLiteral("0") : QStringLiteral("1"));
    }

    void aTokenActsOnlyAsItsOperator()
    {
        const int id = fx.addRecord(F::BookA, 1001, 1, 0, F::Maker);
        // The parameter names the record and no operator, so whoever is recorded as verifying it
        // must come from the session.
        const QString item = QStringLiteral("<Params ItemID=\"%1\"/>").arg(id);
        ServeProcess server;
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
        GrpcTestClient maker(server.target()), checker(server.target());
        QVERIFY(maker.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        QVERIFY(checker.login(QStringLiteral("checker"), QStringLiteral("pw-checker")).ok());
        // The maker's session cannot verify (no right, and his own record); the checker's can.
        pb::CallReply r;
        QVERIFY(maker.call(QStringLiteral("ARCLS_Check"), item, &r).ok());
        QCOMPARE(r.result(), -1);
        // The text says that there is no right to verify in book 12. Of the two reasons against
        // the maker, the missing right is thus the one reported.
        QCOMPARE(QString::fromStdString(r.error_text()), QStringLiteral("没有账套12的复核权限"));
        QVERIFY(checker.call(QStringLiteral("ARCLS_Check"), item, &r).ok());
        QCOMPARE(r.result(), 1);
        // l_fhr now holds the checker's id, taken from his token. The maker's refused attempt
        // before has left the record open to be verified.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT l_fhr FROM t_arcls WHERE l_id = ?"), {id}), QString::number(F::Checker));
        // One operator's log-out ends his session only.
        QVERIFY(checker.logout().ok());
        QCOMPARE(checker.call(QStringLiteral("ARCLS_List"), listParam(F::BookA), &r).error_code(), grpc::StatusCode::UNAUTHENTICATED);
        QVERIFY(maker.call(QStringLiteral("ARCLS_List"), listParam(F::BookA), &r).ok());
        QVERIFY2(r.result() >= 0, r.error_text().c_str());
    }

    // The messages are fragments looked for in the error output. They separate an address that is
    // well formed but needs TLS from one that cannot be read as address and port, so a refusal for
    // the wrong reason fails.
    void listenAddressesRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QString withoutTls = QStringLiteral("without TLS");
        QTest::newRow("any IPv4 address") << QStringList{"--listen", "0.0.0.0:0"} << withoutTls;
        QTest::newRow("any IPv6 address") << QStringList{"--listen", "[::]:0"} << withoutTls;
        QTest::newRow("another machine's address") << QStringList{"--listen", "192.0.2.7:0"} << withoutTls;
        // The .invalid ending is reserved and never resolves, so this row does not depend on the
        // network or on a name server.
        QTest::newRow("a host name") << QStringList{"--listen", "example.invalid:0"} << withoutTls;
        QTest::newRow("no port") << QStringList{"--listen", "127.0.0.1"} << "ADDRESS:PORT";
        // One above 65535, the highest port there is.
        QTest::newRow("port out of range") << QStringList{"--listen", "127.0.0.1:65536"} << "ADDRESS:PORT";
        // Without brackets the colon before the port cannot be told from those of the address.
        QTest::newRow("IPv6 without brackets") << QStringList{"--listen", "::1:0"} << "ADDRESS:PORT";
        QTest::newRow("certificate without key") << QStringList{"--listen", "0.0.0.0:0", "--tls-cert", "x.pem"} << "go together";
        QTest::newRow("no listen address") << QStringList{} << "usage";
    }
    void listenAddressesRefused()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("checked before any database is opened");
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QProcess p;
        // Started with a plain QProcess because the program is expected to end by itself, and its
        // exit code and two output streams are checked separately.
        p.start(ServeProcess::program(), QStringList{QStringLiteral("serve"), QStringLiteral("--database"), fx.spec()} + args);
        // A server that accepted the address would go on running, so the failure would show here
        // after 30 seconds.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        // Nothing on standard output means that no listening line was printed before the refusal.
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        QVERIFY2(QString::fromUtf8(p.readAllStandardError()).contains(message), qPrintable(message));
    }

    void aMissingDatabaseIsNotCreated()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("a SQLite file");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("none.db"));
        ServeProcess server;
        QVERIFY(!server.start(path));
        QVERIFY(server.output().contains(QLatin1String("cannot open the database")));
        // SQLite by default creates a missing file when it opens one. A mistyped path would then
        // give an empty database, so the server must refuse it and leave no file behind.
        QVERIFY(!QFile::exists(path));
    }

    void loopbackAddressesAreServed_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QString>("connect");
        QTest::newRow("127.0.0.1") << "127.0.0.1:0" << "127.0.0.1";
        QTest::newRow("localhost") << "localhost:0" << "localhost";
        QTest::newRow("127.0.0.2") << "127.0.0.2:0" << "127.0.0.2";
    }
    void loopbackAddressesAreServed()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("independent of the database");
        QFETCH(QString, listen);
        QFETCH(QString, connect);
        ServeProcess server;
        QVERIFY2(server.start(fx.spec(), {}, listen), qPrintable(server.output()));
        // Connects by the row's own name with the port the server reports, since port 0 in the
        // listen address lets the system choose a free one.
        GrpcTestClient client(QStringLiteral("%1:%2").arg(connect).arg(server.port()));
        QVERIFY(client.login(QStringLiteral("viewer"), QStringLiteral("pw-viewer")).ok());
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    void tls()
    {
        QTemporaryDir dir;
        // Runs in the temporary directory, so the commands can use bare file names. A missing
        // openssl program, a timeout and a non-zero exit code all give false.
        const auto openssl = [&](const QStringList &args) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(60000) && p.exitCode() == 0;
        };
        QFile ext(dir.filePath(QStringLiteral("ext.cnf")));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        // The client checks the host it connects to against these names, so both forms of the
        // local address are listed. The common name in the request alone would not do for current
        // TLS clients.
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        // Closing writes out the buffered text, which openssl reads from the file later.
        ext.close();
        // -nodes leaves the private keys without a passphrase, so neither openssl nor the server
        // stops to ask for one.
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        QVERIFY(openssl(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=qy test CA"}));
        QVERIFY(openssl(QStringList{"req"} + ec + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"}));
        // The extension file is given at signing because openssl x509 -req does not by default
        // copy extensions from a request; without it the certificate would carry no alternative
        // names.
        QVERIFY(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", "server.crt", "-days", "2", "-extfile", "ext.cnf"}));
        // With a certificate, an address other machines reach is served.
        ServeProcess server;
        // The same listen address is refused in listenAddressesRefused; the certificate and key
        // are what make the difference.
        QVERIFY2(server.start(fx.spec(), {QStringLiteral("--tls-cert"), dir.filePath(QStringLiteral("server.crt")),
                                          QStringLiteral("--tls-key"), dir.filePath(QStringLiteral("server.key"))},
                              QStringLiteral("0.0.0.0:0")),
                 qPrintable(server.output()));
        QFile ca(dir.filePath(QStringLiteral("ca.crt")));
        QVERIFY(ca.open(QIODevice::ReadOnly));
        grpc::SslCredentialsOptions withCa;
        withCa.pem_root_certs = ca.readAll().toStdString();
        GrpcTestClient trusted(server.target(), grpc::SslCredentials(withCa));
        const grpc::Status s = trusted.login(QStringLiteral("maker"), QStringLiteral("pw-maker"));
        QVERIFY2(s.ok(), qPrintable(GrpcTestClient::message(s)));
        pb::CallReply reply;
        QVERIFY(trusted.call(QStringLiteral("ARCLS_List"), listParam(F::BookA), &reply).ok());
        QVERIFY2(reply.result() >= 0, reply.error_text().c_str());

        // Without the CA the server's certificate is not trusted; in the clear it is not TLS.
        GrpcTestClient untrusted(server.target(), grpc::SslCredentials(grpc::SslCredentialsOptions()));
        untrusted.setDeadlineSeconds(3);
        // A failed handshake means that no connection comes about, which gRPC reports as
        // UNAVAILABLE. The password is therefore not sent.
        QCOMPARE(untrusted.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).error_code(), grpc::StatusCode::UNAVAILABLE);
        GrpcTestClient plain(server.target());
        plain.setDeadlineSeconds(3);
        // Only a failure is asked for, not a certain code: how a plain connection to a TLS port
        // ends, by a closed connection or by the deadline, is not fixed.
        QVERIFY(!plain.login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok());
        QVERIFY2(server.stop() == 0, qPrintable(server.output()));
    }

    // Needs both processes to work on one database: sessions and failure counts must be kept there
    // and not only in the memory of the server that saw them.
    void lockoutAndSessionsSharedByTwoServers()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("postgresql"))
            QSKIP("two server processes share a PostgreSQL database (QY_TEST_PG)");
        fx.admin().setSetting(Setting::LockoutFailures, QStringLiteral("3"));
        ServeProcess a, b;
        QVERIFY2(a.start(fx.spec()), qPrintable(a.output()));
        QVERIFY2(b.start(fx.spec()), qPrintable(b.output()));
        GrpcTestClient atA(a.target()), atB(b.target());
        // A session made by one server is good at the other.
        QVERIFY(atA.login(QStringLiteral("checker"), QStringLiteral("pw-checker")).ok());
        atB.setToken(atA.token());
        pb::CallReply reply;
        QVERIFY(atB.call(QStringLiteral("ARCLS_List"), listParam(F::BookA), &reply).ok());
        QVERIFY2(reply.result() >= 0, reply.error_text().c_str());
        QVERIFY(atB.logout().ok());
        // The session was made here at the first server and ended at the second. A copy kept by
        // the first must not outlive the log-out.
        QCOMPARE(atA.call(QStringLiteral("ARCLS_List"), listParam(F::BookA), &reply).error_code(), grpc::StatusCode::UNAUTHENTICATED);

        // Wrong passwords at one server lock the operator at the other.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(atA.login(QStringLiteral("maker"), QStringLiteral("wrong")).error_code(), grpc::StatusCode::UNAUTHENTICATED);
        // The password is right this time, so only the lock can cause the refusal. The three
        // failures reach the limit of 3 set above, although this server has seen none of them.
        const grpc::Status s = atB.login(QStringLiteral("maker"), QStringLiteral("pw-maker"));
        QCOMPARE(s.error_code(), grpc::StatusCode::UNAUTHENTICATED);
        // The text says that there were too many wrong passwords and the user is locked until a
        // time. Only its start is compared, because the time differs from run to run.
        QVERIFY2(GrpcTestClient::message(s).startsWith(QStringLiteral("密码错误次数过多，用户已被锁定至")), qPrintable(GrpcTestClient::message(s)));
        QVERIFY2(a.stop() == 0, qPrintable(a.output()));
        QVERIFY2(b.stop() == 0, qPrintable(b.output()));
    }
};

// Builds a QCoreApplication, so the tests need no display. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_GrpcServer)
#include "tst_grpcserver.moc"
