// The network transport against a real `qyappserver serve` (a child process on a free loopback
// port): the module's operations give the answers of the in-process transport; a server that
// is killed, stopped or behind the wrong certificate is a failed call with a clear text, and
// the client works again when the server is back; a session that ends under way asks for the
// password once and repeats the call.
#include "AppServerClient.h"
#include "BussinessMethod.h"
#include "EmbeddedTransport.h"
#include "NetworkTransport.h"
#include "ServeProcess.h"
#include "ServerTestDb.h"
#include <QElapsedTimer>
#include <QRegularExpression>
#include <map>
#include <signal.h>

namespace {

// One call of the day script. Answers are collected in script order, so index i in an answer list
// belongs to kDay[i].
struct Step
{
    const char *login;
    const char *operation;
    const char *parameter; // "{id}" stands for the first record's id, read from an earlier answer
    // Passed on unchanged in the request, so both transports see the same mix of flagged and
    // unflagged calls.
    bool eightBit;
};

// A day's work through the module's operations: making records, a refusal, verifying,
// generating and rolling back, the reference look-ups, an unknown operation.
const Step kDay[] = {
    {"maker", "ARCLS_create", R"(<Param ztbh="12" rq="2024-06-30" Verify="1" ZCLB="2" ZQDM=""/>)", true},
    {"maker", "ARCLS_List", R"(<param FundID="12,21" RQ="2024-06-30" Verify="1" ZQDM="" ZCLB="0" WCZT="0" sSQL=""/>)", false},
    {"maker", "ARCLS_Edit", R"(<param ItemID="{id}" Verify="1" FundID="12" ZQNM="1001" ZCLB="2" VC_OLD_FL="7" VC_NEW_FL="6"/>)", false},
    {"maker", "ARCLS_Check", R"(<Params ItemID="{id}"/>)", true},
    {"checker", "ARCLS_Check", R"(<Params ItemID="{id}"/>)", false},
    {"checker", "ARCLS_Item", R"(<Params ItemID="{id}" Verify="1" Action="View"/>)", false},
    {"maker", "CreateData_ARCLS", R"(<param   idstr="{id}" sdate="45473"/>)", true},
    {"maker", "ARCLS_List", R"(<param FundID="12" RQ="2024-06-30" Verify="1" ZQDM="" ZCLB="0" WCZT="2" sSQL=""/>)", false},
    {"maker", "UndoData_ARCLS", R"(<param   idstr="{id}" />)", true},
    {"viewer", "ARCLS_Add", R"(<param ItemID="0" Verify="1" FundID="21" ZQNM="1002" ZCLB="2" VC_OLD_FL="7" VC_NEW_FL="6"/>)", false},
    {"viewer", "Stock_List", R"(<param ZQLB="0" SCLB="0"/>)", false},
    {"viewer", "SYS_BookList", R"(<Param BookType="用户账套" EntryID="0"/>)", false},
    {"viewer", "Get_Account_SysParam", R"(<Param FundID="0" Param="FHSZ_ARCLSSZ" Default="3" Desc=""/>)", true},
    {"viewer", "ARCLS_Nothing", "<p/>", false},
    {"maker", "ARCLS_List", R"(<param FundID="12,21" RQ="2024-06-30" Verify="1" ZQDM="" ZCLB="0" WCZT="0" sSQL=""/>)", false},
};

// Stock_List answers with the number of securities: the fixture has eight.
constexpr int kSecurities = 8;

// What two runs are compared by. The data is kept as text, so any difference in fields, types or
// values of a rowset shows.
struct Answer
{
    int result;
    QString errorText;
    QString data; // the rowset text, "<none>" without one
};

// Times of day in an answer (made-at stamps) differ between two runs; nothing else may.
QString withoutTimes(QString xml)
{
    // Matches a date joined to a time by T, with an optional fraction, such as
    // 2024-06-30T08:15:02.123. A plain date like 2024-06-30 does not match and is still compared.
    static const QRegularExpression stamp(QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?)"));
    return xml.replace(stamp, QStringLiteral("<time>"));
}

// Runs the day through one transport per operator made by `connect`.
QList<Answer> runDay(const std::function<std::unique_ptr<IServiceTransport>(const QString &login)> &connect)
{
    // Transports are kept for the whole day, so an operator logs in once and later steps reuse
    // that session.
    std::map<QString, std::unique_ptr<IServiceTransport>> byLogin;
    QList<Answer> out;
    QString id;
    for (const Step &s : kDay) {
        const QString login = QString::fromLatin1(s.login);
        auto &t = byLogin[login];
        if (!t)
            t = connect(login);
        // A failed connection ends the run with a short list; callers notice it by comparing the
        // size.
        if (!t)
            return out;
        // The placeholder is filled just before the call. Until an answer has supplied an id it is
        // replaced by an empty text, so steps that use it must come after one that returns a
        // record.
        ServiceRequest req{QString::fromUtf8(s.operation), QString::fromUtf8(s.parameter).replace(QStringLiteral("{id}"), id),
                           s.eightBit};
        const ServiceReply r = t->call(req);
        out.append({r.result, r.errorText, r.data.isNull() ? QStringLiteral("<none>") : withoutTimes(r.data.toString())});
        RecordSet::Ptr rs;
        // Taken once, from the first answer that reads as a rowset with at least one row. Later
        // lists do not change it, so the day keeps working on the same record.
        if (id.isEmpty() && DataToRecordSet(r.data, rs) == 1 && rs->liveCount() > 0)
            id = cell(rs, 0, "L_ID").toString();
    }
    return out;
}

// Connecting may take 2 seconds at most, which keeps the tests with an unreachable server short;
// the limit for a call is the caller's choice. Returns null after logging the reason when the
// options are refused.
std::shared_ptr<AppServerClient> makeClient(const QString &target, const QString &ca = QString(), int callSeconds = 30)
{
    AppClientOptions o;
    o.server = target;
    o.caFile = ca;
    o.callSeconds = callSeconds;
    o.connectSeconds = 2;
    QString error;
    std::shared_ptr<AppServerClient> c = AppServerClient::create(o, &error);
    if (!c)
        qWarning().noquote() << error;
    return c;
}

} // namespace

// Each test runs against its own server process and database, once per backend. Tests that look at
// stored state ask the database directly and not through the transport under test.
class tst_NetworkTransport : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    ServeProcess server;

    // The fixture's passwords are the login with "pw-" in front. Returns null after a warning when
    // the client cannot be made or the log-in is refused, so callers check the pointer before use.
    // Without a prompt the transport gets an empty function.
    std::unique_ptr<NetworkTransport> logIn(const QString &login, NetworkTransport::PasswordPrompt prompt = {})
    {
        std::shared_ptr<AppServerClient> c = makeClient(server.target());
        if (!c)
            return nullptr;
        const AppLoginResult r = c->login(login, QStringLiteral("pw-") + login);
        if (!r.ok) {
            qWarning().noquote() << "log-in refused:" << r.errorText;
            return nullptr;
        }
        return std::make_unique<NetworkTransport>(c, std::move(prompt));
    }

    // Counts in the database itself, so a change is seen even when the call that made it reported
    // a failure.
    int records() { return fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls")).toInt(); }

    // Ends every session the way time does: past both the idle and the absolute limit.
    void expireSessions() { fx.db().exec(QStringLiteral("UPDATE t_session SET l_last_ms = 0, l_created_ms = 0")); }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init()
    {
        // The fixture comes before the server, which is started on its spec; cleanup() goes the
        // opposite way.
        SERVER_INIT(fx);
        QVERIFY2(server.start(fx.spec()), qPrintable(server.output()));
    }
    void cleanup()
    {
        server.kill();
        fx.finish();
    }

    void logInGivesTheOperator()
    {
        const auto c = makeClient(server.target());
        QVERIFY(c);
        // The refused try and the good one use the same client, so a wrong password must not spoil
        // it for the next log-in.
        AppLoginResult r = c->login(QStringLiteral("maker"), QStringLiteral("wrong"));
        QVERIFY(!r.ok);
        QCOMPARE(r.errorText, QStringLiteral("用户名或密码错误"));
        QVERIFY(!c->hasSession());
        r = c->login(QStringLiteral("checker"), QStringLiteral("pw-checker"));
        QVERIFY2(r.ok, qPrintable(r.errorText));
        QCOMPARE(r.operatorId, int(ServerTestDb::Checker));
        QCOMPARE(r.operatorName, QStringLiteral("复核员"));
        // Both sides are milliseconds since the epoch; the session must not come back already
        // ended.
        QVERIFY(r.expiresAtMs > QDateTime::currentMSecsSinceEpoch());
        // After the log-out the token is refused by the server too.
        c->logout();
        QVERIFY(!c->hasSession());
        // Zero rows cover the refused try as well: it left no session behind.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_session")), QStringLiteral("0"));
    }

    // Runs the same script twice, first over the network and then inside this process, and demands
    // equal answers step by step.
    void sameAnswersAsInProcess()
    {
        const QList<Answer> remote = runDay([this](const QString &login) -> std::unique_ptr<IServiceTransport> {
            return logIn(login);
        });
        // Guards the comparison: a failed log-in would cut the list short.
        QCOMPARE(remote.size(), int(std::size(kDay)));
        // The same day again on a fresh copy of the same data, in this process.
        QCOMPARE(server.stop(), 0);
        // The first run created and changed records, so the second needs fresh data; otherwise ids
        // and lists would differ for reasons unrelated to the transport.
        SERVER_INIT(fx);
        // The spec is copied out before finish(), as the in-process run works from that string
        // alone.
        const QString spec = fx.spec();
        fx.finish();
        const QList<Answer> local = runDay([&spec](const QString &login) -> std::unique_ptr<IServiceTransport> {
            QString error;
            auto t = EmbeddedTransport::connect(spec, login, QStringLiteral("pw-") + login, &error, false);
            if (!t)
                qWarning().noquote() << error;
            return t;
        });
        QCOMPARE(local.size(), remote.size());
        int failures = 0, rowsets = 0;
        for (int i = 0; i < remote.size(); ++i) {
            // Names the step in a failure message by index, login and operation, for example "3
            // maker ARCLS_Check".
            const QByteArray what = QByteArray::number(i) + " " + kDay[i].login + " " + kDay[i].operation;
            QVERIFY2(remote[i].result == local[i].result, what);
            QVERIFY2(remote[i].errorText == local[i].errorText, what + ": " + remote[i].errorText.toUtf8());
            QVERIFY2(remote[i].data == local[i].data, what);
            failures += remote[i].result < 0 ? 1 : 0;
            rowsets += remote[i].data.startsWith(QLatin1String("<xml")) ? 1 : 0;
        }
        // The day holds refusals and answers with records, not only empty successes.
        QCOMPARE(failures, 3);
        QVERIFY(rowsets >= 6);
    }

    void serverDownAndBack()
    {
        auto t = logIn(QStringLiteral("maker"));
        QVERIFY(t);
        const ServiceRequest list{QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"0\" SCLB=\"0\"/>"), false};
        QCOMPARE(t->call(list).result, kSecurities);
        // Remembered before the kill because the client holds a fixed address; the new server has
        // to come back on this very port.
        const int port = server.port();
        server.kill();
        // The second round shows that a failed call leaves the client able to report the same
        // clear failure again.
        for (int i = 0; i < 2; ++i) {
            const ServiceReply r = t->call(list);
            QCOMPARE(r.result, -1);
            QCOMPARE(r.errorText, QStringLiteral("调用服务“Stock_List”失败：无法连接应用服务器 127.0.0.1:%1"
                                                 "（服务器未启动、已停止或网络中断），请稍后重试").arg(port));
            QVERIFY(r.data.isNull());
        }
        // Back on the same port: the session lives in the database, so work goes on without a
        // new log-in.
        QVERIFY2(server.start(fx.spec(), {}, QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(server.output()));
        const ServiceReply r = t->call(list);
        QVERIFY2(r.result == kSecurities, qPrintable(r.errorText));
        // The transport never had to ask for a password: the session made before the kill was
        // still accepted.
        QCOMPARE(t->prompts(), 0);
    }

    void deadlinePassed()
    {
        // One second per call keeps the wait short. The log-in is done while the server still
        // runs, so the frozen server is met by the call alone.
        const auto c = makeClient(server.target(), QString(), 1);
        QVERIFY(c);
        QVERIFY(c->login(QStringLiteral("maker"), QStringLiteral("pw-maker")).ok);
        // A server that accepts but does not answer (stopped, not ended).
        QVERIFY(server.signalAndWait(SIGSTOP));
        const AppCallResult r = c->call(QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"0\" SCLB=\"0\"/>"));
        // Woken before the checks, because a failed check leaves the function at once and the
        // server would stay frozen.
        QVERIFY(server.signalAndWait(SIGCONT));
        QCOMPARE(r.result, -1);
        // Marks that no answer arrived, as opposed to an answer from the server that refuses the
        // call. The text asks the operator to look again, since the server may still carry out a
        // request after the client has stopped waiting.
        QVERIFY(r.transportFailure);
        QCOMPARE(r.errorText, QStringLiteral("调用服务“Stock_List”失败：应用服务器 %1 在 1 秒内没有应答；"
                                             "若该操作会修改数据，请刷新后确认其结果").arg(server.target()));
        // Generating has the long deadline, the look-ups the ordinary one.
        QVERIFY(AppServerClient::isLongOperation(QStringLiteral("CreateData_ARCLS")));
        QVERIFY(AppServerClient::isLongOperation(QStringLiteral("UndoData_ARCLS")));
        QVERIFY(AppServerClient::isLongOperation(QStringLiteral("ARCLS_HandworkValuate_Import")));
        QVERIFY(!AppServerClient::isLongOperation(QStringLiteral("ARCLS_List")));
        // The same client works again once the server does: on a loaded machine the server,
        // just woken, may need more than the second this client allows, so it has three tries.
        AppCallResult again;
        // Stops at the first right answer and gives up after three; the last answer is kept for
        // the failure message.
        for (int i = 0; i < 3 && again.result != kSecurities; ++i)
            again = c->call(QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"0\" SCLB=\"0\"/>"));
        QVERIFY2(again.result == kSecurities, qPrintable(again.errorText));
    }

    void sessionEndsUnderWay_data()
    {
        // tries is the number of passwords used up: the prompt stops at the first accepted one, or
        // cancels when the list runs out.
        QTest::addColumn<QStringList>("answers"); // the passwords typed, in order; then cancel
        QTest::addColumn<int>("tries");
        QTest::addColumn<bool>("done");
        QTest::newRow("right password") << QStringList{"pw-maker"} << 1 << true;
        QTest::newRow("wrong, then right") << QStringList{"nope", "pw-maker"} << 2 << true;
        QTest::newRow("cancelled") << QStringList{} << 0 << false;
        QTest::newRow("wrong, then cancelled") << QStringList{"nope"} << 1 << false;
    }
    void sessionEndsUnderWay()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, tries);
        QFETCH(bool, done);
        // Declared before the transport, so they outlive it; the prompt below writes to them by
        // reference.
        int asked = 0, tried = 0;
        QStringList reasons, refusals;
        auto t = logIn(QStringLiteral("maker"), [&](const QString &login, const QString &reason,
                                                    const NetworkTransport::TryPassword &tryPassword) {
            ++asked;
            reasons << login + QLatin1Char('|') + reason;
            for (const QString &pw : answers) {
                ++tried;
                QString error;
                // Returning true tells the transport that a new session exists and the call can be
                // repeated; leaving the loop and returning false is the operator's cancel.
                if (tryPassword(pw, &error))
                    return true;
                refusals << error;
            }
            return false;
        });
        QVERIFY(t);
        const ServiceRequest add{QStringLiteral("ARCLS_Add"),
                                 QStringLiteral("<param ItemID=\"0\" Verify=\"1\" FundID=\"12\" ZQNM=\"1001\" ZCLB=\"2\" "
                                                "VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>"),
                                 false};
        // Counted before the session is ended, so the difference below belongs to this one call.
        const int before = records();
        expireSessions();
        const ServiceReply r = t->call(add);
        // The prompt runs once per call even after a wrong password; further tries happen inside
        // it.
        QCOMPARE(asked, 1);
        QCOMPARE(tried, tries);
        QCOMPARE(reasons, QStringList{QStringLiteral("maker|会话已失效，请重新登录")});
        for (const QString &e : refusals)
            QCOMPARE(e, QStringLiteral("用户名或密码错误"));
        // Carried out exactly once when the operator logged in again, else not at all.
        QCOMPARE(records(), before + (done ? 1 : 0));
        if (done) {
            QVERIFY2(r.result >= 1, qPrintable(r.errorText));
        } else {
            QCOMPARE(r.result, -1);
            QCOMPARE(r.errorText, QStringLiteral("会话已失效，请重新登录"));
        }
        // The next call asks again only when no new session was made.
        const ServiceReply again = t->call({QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"0\" SCLB=\"0\"/>"), false});
        QCOMPARE(again.result, done ? kSecurities : -1);
        QCOMPARE(asked, done ? 1 : 2);
    }

    // `qyappserver call --server` prints what `call --database` prints for the same call.
    void commandLineCall_data()
    {
        // A right and a wrong password, so both the answer and the refusal must look the same
        // through either route.
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("answer") << "pw-viewer" << 0;
        QTest::newRow("refused log-in") << "wrong" << 1;
    }
    void commandLineCall()
    {
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        // Runs the program with the given place, --server or --database, and returns its output.
        // The rest of the command line is shared, so any difference in output comes from the
        // route.
        const auto run = [&](const QStringList &where, int *code) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The password goes in through the environment of the child, so it does not appear
            // among its arguments.
            env.insert(QStringLiteral("QY_PASSWORD"), password);
            p.setProcessEnvironment(env);
            p.start(ServeProcess::program(), QStringList{QStringLiteral("call")} + where
                                                 + QStringList{QStringLiteral("--user"), QStringLiteral("viewer"), QStringLiteral("Stock_List"),
                                                               QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>")});
            // Closes the child's standard input, so a program that reads from it sees the end
            // instead of waiting.
            p.closeWriteChannel();
            // The limit keeps a hanging child from blocking the test run. A child that crashes is
            // reported as -1, which matches neither expected exit code.
            if (!p.waitForFinished(60000))
                p.kill();
            *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        int remoteCode = -1, localCode = -1;
        const QString remote = run({QStringLiteral("--server"), server.target()}, &remoteCode);
        const QString local = run({QStringLiteral("--database"), fx.spec()}, &localCode);
        QCOMPARE(remoteCode, exitCode);
        QCOMPARE(localCode, exitCode);
        QCOMPARE(remote, local);
        // The output is the result, then the error text, then the data. The filter ZQLB 2 leaves 6
        // securities, so a success prints 6, an empty error line and the rowset.
        QVERIFY(remote.startsWith(exitCode == 0 ? QStringLiteral("6\n\n<xml") : QStringLiteral("-1\n用户名或密码错误\n")));
    }

    void refusedBeforeConnecting_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("error");
        QTest::newRow("no port") << "127.0.0.1" << "" << "应用服务器地址“127.0.0.1”无效，应为 主机:端口";
        QTest::newRow("bad port") << "127.0.0.1:99999" << "" << "应用服务器地址“127.0.0.1:99999”无效，应为 主机:端口";
        // An address on another machine is refused without a certificate, whether given as a
        // number or, in the next row, as a name. Both fail on the options alone, with no server
        // contacted.
        QTest::newRow("other host in the clear") << "192.0.2.7:7000" << ""
                                                 << "连接其他主机上的应用服务器 192.0.2.7:7000 必须使用加密连接：请指定根证书（--ca 文件）";
        QTest::newRow("named host in the clear") << "server.example:7000" << ""
                                                 << "连接其他主机上的应用服务器 server.example:7000 必须使用加密连接：请指定根证书（--ca 文件）";
        // The last part of the text is the system's own message for a missing file.
        QTest::newRow("missing certificate") << "192.0.2.7:7000" << "/nonexistent/ca.pem"
                                             << "无法读取根证书文件 /nonexistent/ca.pem：No such file or directory";
    }
    void refusedBeforeConnecting()
    {
        QFETCH(QString, address);
        QFETCH(QString, ca);
        QFETCH(QString, error);
        AppClientOptions o;
        o.server = address;
        o.caFile = ca;
        QString why;
        QVERIFY(!AppServerClient::create(o, &why));
        QCOMPARE(why, error);
        // The brackets keep the colons of the IPv6 address apart from the one before the port.
        o.server = QStringLiteral("[::1]:7000");
        // The row may have set a certificate path that does not exist. Without it, both loopback
        // forms below are accepted in the clear, and no server has to listen for create() to
        // succeed.
        o.caFile.clear();
        QVERIFY(AppServerClient::create(o, &why));
        o.server = QStringLiteral("localhost:7000");
        QVERIFY(AppServerClient::create(o, &why));
    }

    void tls_data()
    {
        QTest::addColumn<QString>("clientCa"); // "right", "other" or "" (plain)
        QTest::addColumn<QString>("error");    // empty: the log-in succeeds
        QTest::newRow("signed by the given root") << "right" << "";
        // %1 is filled with the server's address and %2 with the certificate path the client was
        // given.
        QTest::newRow("another root") << "other" << "与应用服务器 %1 建立安全连接失败：服务器的证书未通过根证书 %2 的验证";
        // The path is empty for the plain client, so the %2 at the end adds nothing to the text.
        // It is there because QString::arg is called with two values and warns about one without a
        // place.
        QTest::newRow("plain client") << "" << "无法连接应用服务器 %1（服务器未启动、已停止或网络中断），请稍后重试%2";
    }
    void tls()
    {
        QFETCH(QString, clientCa);
        QFETCH(QString, error);
        QTemporaryDir dir;
        // True only when openssl started, ended by itself within 30 seconds and returned 0. The
        // program has to be on the search path.
        const auto openssl = [&](const QStringList &args) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        // Shared options for a new elliptic-curve key. With -nodes the key file has no passphrase,
        // so neither openssl nor the server stops to ask for one.
        const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        // Two self-signed roots. The server's certificate is signed by "right"; "other" is equally
        // well formed but signed nothing the server shows.
        for (const QString &ca : {QStringLiteral("right"), QStringLiteral("other")})
            QVERIFY(openssl(QStringList{"req", "-x509"} + key
                            + QStringList{"-keyout", ca + ".key", "-out", ca + ".crt", "-days", "2", "-subj", "/CN=qy " + ca + " root"}));
        QVERIFY(openssl(QStringList{"req"} + key + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}));
        // TLS clients match the host they connect to against the alternative names, and a numeric
        // address needs an IP entry, not just the common name.
        QFile ext(dir.filePath(QStringLiteral("san.ext")));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        // Closing writes out the buffered text, so the openssl run below finds the whole file.
        ext.close();
        QVERIFY(openssl({"x509", "-req", "-in", "server.csr", "-CA", "right.crt", "-CAkey", "right.key", "-CAcreateserial",
                         "-out", "server.crt", "-days", "2", "-extfile", "san.ext"}));
        // init() started a server without TLS; this start asks for one with the certificate just
        // made. The address is read from target() afterwards, as the port may be a new one.
        QVERIFY2(server.start(fx.spec(), {QStringLiteral("--tls-cert"), dir.filePath(QStringLiteral("server.crt")),
                                          QStringLiteral("--tls-key"), dir.filePath(QStringLiteral("server.key"))}),
                 qPrintable(server.output()));
        const QString caFile = clientCa.isEmpty() ? QString() : dir.filePath(clientCa + QStringLiteral(".crt"));
        const auto c = makeClient(server.target(), caFile);
        // Making the client works in all three rows, even with the wrong root; the mismatch shows
        // up at the first contact, which is the log-in.
        QVERIFY(c);
        const AppLoginResult r = c->login(QStringLiteral("maker"), QStringLiteral("pw-maker"));
        if (error.isEmpty()) {
            QVERIFY2(r.ok, qPrintable(r.errorText));
            // An ordinary call after the log-in shows that the encrypted connection carries
            // requests too.
            QCOMPARE(c->call(QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"0\" SCLB=\"0\"/>")).result, kSecurities);
        } else {
            QVERIFY(!r.ok);
            QCOMPARE(r.errorText, error.arg(server.target(), caFile));
        }
    }
};

QTEST_MAIN(tst_NetworkTransport)
#include "tst_networktransport.moc"
