/*
 * Keeps one log-in session and one gRPC channel for all callers. create() checks the options and
 * picks the credentials, and the first log-in, call or log-out builds the channel and its stub. A
 * log-in or call takes its own references to both, waits for the connection, sends the request and
 * drops the channel if the connection was lost. login() stores the token that call() and logout()
 * send as metadata. One mutex guards the channel, the token and the operator's data; it is
 * released before waiting or sending, so a slow call does not hold up other threads.
 */
#include "AppServerClient.h"
#include "qyappserver.grpc.pb.h"
#include <grpcpp/grpcpp.h>
#include <QFile>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <chrono>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcQyAppClient, "qy.appclient")

namespace pb = qy::appserver::v1;

namespace {

// gRPC accepts metadata keys in lower case only.
const char kSessionKey[] = "qy-session";
const QString kSessionGone = QStringLiteral("会话已失效，请重新登录");

std::string utf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), std::size_t(b.size()));
}

QString text(const std::string &s)
{
    // Passing the length keeps the text whole even if it contains a zero byte.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// HOST and PORT of "HOST:PORT" or "[V6]:PORT"; false when it is neither.
bool splitServer(const QString &server, QString *host, int *port)
{
    const QString s = server.trimmed();
    // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:8080"
    // splits at index 5 into "[::1]" and 8080, and the host becomes "::1". Without brackets,
    // "::1:8080" is refused, since its last group could be either address or port.
    const int colon = s.lastIndexOf(QLatin1Char(':'));
    // Covers both a missing colon (-1) and a missing host (0).
    if (colon <= 0)
        return false;
    QString h = s.left(colon);
    bool ok = false;
    const int p = s.mid(colon + 1).toInt(&ok);
    if (!ok || p <= 0 || p > 65535)
        return false;
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    else if (h.contains(QLatin1Char(':')))
        return false; // an IPv6 address needs its brackets
    // "[]:80" gets this far and is empty once its brackets are gone. The outputs are written only
    // after every check has passed.
    if (h.isEmpty())
        return false;
    *host = h;
    *port = p;
    return true;
}

// gRPC reports a failed TLS handshake with the same UNAVAILABLE code as a refused connection, so
// only the message can tell them apart. The text is lowered first, so the words searched for must
// be in lower case.
bool mentionsTls(const std::string &message)
{
    const QString m = text(message).toLower();
    return m.contains(QLatin1String("ssl")) || m.contains(QLatin1String("handshake"))
           || m.contains(QLatin1String("certificate")) || m.contains(QLatin1String("tls"));
}

bool hasNonAscii(const std::string &s)
{
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// UNAVAILABLE, DEADLINE_EXCEEDED and UNAUTHENTICATED have no name here because failureText() or
// its callers deal with them first. Other codes not listed come out as "ERROR".
const char *codeName(grpc::StatusCode c)
{
    switch (c) {
    case grpc::StatusCode::CANCELLED: return "CANCELLED";
    case grpc::StatusCode::UNKNOWN: return "UNKNOWN";
    case grpc::StatusCode::INVALID_ARGUMENT: return "INVALID_ARGUMENT";
    case grpc::StatusCode::NOT_FOUND: return "NOT_FOUND";
    case grpc::StatusCode::PERMISSION_DENIED: return "PERMISSION_DENIED";
    case grpc::StatusCode::RESOURCE_EXHAUSTED: return "RESOURCE_EXHAUSTED";
    case grpc::StatusCode::FAILED_PRECONDITION: return "FAILED_PRECONDITION";
    case grpc::StatusCode::ABORTED: return "ABORTED";
    case grpc::StatusCode::UNIMPLEMENTED: return "UNIMPLEMENTED";
    case grpc::StatusCode::INTERNAL: return "INTERNAL";
    case grpc::StatusCode::DATA_LOSS: return "DATA_LOSS";
    default: return "ERROR";
    }
}

// Refusals of a log-in that never reached its password check, so safe to send again: the
// server's own when too many log-ins wait (before anything of the log-in ran), and gRPC's when
// no thread of the server was free for the call (before its handler ran).
bool turnedAwayUntried(const grpc::Status &s)
{
    // The code alone is not enough: gRPC also uses RESOURCE_EXHAUSTED for a message over the size
    // limit, which can happen after the handler ran. Both texts must match exactly, so a server
    // that words its refusal differently gets no retry.
    return s.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED
           && (text(s.error_message()) == QStringLiteral("服务器繁忙，请稍后重试")
               || s.error_message() == "Server Threadpool Exhausted");
}

} // namespace

struct AppServerClient::Impl
{
    // create() fills the options and credentials before anyone else has the object, and nothing
    // changes them later, so they are read without the mutex.
    AppClientOptions options;
    std::shared_ptr<grpc::ChannelCredentials> credentials;

    mutable std::mutex mutex;
    std::shared_ptr<grpc::Channel> channel;
    std::shared_ptr<pb::AppServer::Stub> stub;
    // Empty means no session. When the server refuses the session, call() clears only this, so the
    // operator fields below keep the last log-in until logout() or the next login().
    std::string token;
    int operatorId = 0;
    QString operatorName;
    QString login;

    // Builds the channel on first need, under the lock, so that threads arriving together share
    // one. The caller gets shared pointers, which keep its channel and stub alive even if another
    // thread drops them during the call.
    std::shared_ptr<grpc::Channel> currentChannel(std::shared_ptr<pb::AppServer::Stub> *stubOut)
    {
        std::lock_guard lock(mutex);
        if (!channel) {
            grpc::ChannelArguments args;
            // A server that comes back is found again within a second, not after gRPC's
            // default back-off of up to two minutes.
            args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 200);
            args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 1000);
            // Also the time one connection attempt (TCP and TLS) may take.
            args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, options.connectSeconds * 1000);
            // A list of many records is one answer: far above gRPC's 4 MB default.
            args.SetMaxReceiveMessageSize(512 * 1024 * 1024);
            channel = grpc::CreateCustomChannel(utf8(options.server.trimmed()), credentials, args);
            stub = std::make_shared<pb::AppServer::Stub>(channel);
        }
        *stubOut = stub;
        return channel;
    }

    // After a lost connection the next call starts from a fresh channel, which connects at
    // once instead of waiting out the old one's back-off.
    void dropChannel(const std::shared_ptr<grpc::Channel> &failed)
    {
        std::lock_guard lock(mutex);
        // Only the channel that failed is dropped. If threads A and B both fail on channel 1, A
        // drops it and a third thread builds channel 2, then B finds a different channel here and
        // leaves the new one alone.
        if (channel == failed) {
            channel.reset();
            stub.reset();
        }
    }

    // Waits (bounded) for the connection; false only when it is still coming up at the
    // limit. A connection that failed returns true: the call then fails at once with the
    // reason gRPC keeps (refused, TLS).
    bool waitConnected(grpc::Channel &ch)
    {
        // One fixed limit for the whole wait, so a connection passing through several states does
        // not extend it.
        const auto limit = std::chrono::system_clock::now() + std::chrono::seconds(options.connectSeconds);
        // Passing true makes an idle channel start connecting; otherwise it would stay idle until
        // the limit.
        grpc_connectivity_state st = ch.GetState(true);
        while (st != GRPC_CHANNEL_READY && st != GRPC_CHANNEL_TRANSIENT_FAILURE && st != GRPC_CHANNEL_SHUTDOWN) {
            if (!ch.WaitForStateChange(st, limit))
                return false;
            st = ch.GetState(true);
        }
        return true;
    }

    QString unreachable() const
    {
        return QStringLiteral("无法连接应用服务器 %1（服务器未启动、已停止或网络中断），请稍后重试").arg(options.server);
    }

    // The text of a failed status that is not the server's own refusal of a session or log-in.
    QString failureText(const grpc::Status &s, int seconds) const
    {
        // For UNAVAILABLE the order of the tests matters: first a TLS failure, possible only with
        // a root certificate set, then a message with non-ASCII characters, taken as the server's
        // own text, and last the general text in place of gRPC's English one.
        switch (s.error_code()) {
        case grpc::StatusCode::UNAVAILABLE:
            if (!options.caFile.isEmpty() && mentionsTls(s.error_message()))
                return QStringLiteral("与应用服务器 %1 建立安全连接失败：服务器的证书未通过根证书 %2 的验证")
                    .arg(options.server, options.caFile);
            if (hasNonAscii(s.error_message()))
                return QStringLiteral("应用服务器 %1 暂不可用：%2").arg(options.server, text(s.error_message()));
            return unreachable();
        // The server may have carried out the operation although its answer came too late, so the
        // text asks the user to refresh and check before repeating it.
        case grpc::StatusCode::DEADLINE_EXCEEDED:
            return QStringLiteral("应用服务器 %1 在 %2 秒内没有应答；若该操作会修改数据，请刷新后确认其结果")
                .arg(options.server)
                .arg(seconds);
        default:
            return QStringLiteral("应用服务器 %1 拒绝了调用（%2）：%3")
                .arg(options.server, QLatin1String(codeName(s.error_code())), text(s.error_message()));
        }
    }

    void setDeadline(grpc::ClientContext &ctx, int seconds) const
    {
        // The deadline is a point in time counted from here. call() sets it after the connection
        // wait, so with the default options an ordinary call can take 5 + 30 seconds in all.
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
    }
};

AppServerClient::AppServerClient() : d(std::make_unique<Impl>()) {}

// Defined here because the unique_ptr can delete Impl only where the type is complete.
AppServerClient::~AppServerClient() = default;

bool AppServerClient::isLoopbackServer(const QString &server)
{
    QString host;
    int port = 0;
    if (!splitServer(server, &host, &port))
        return false;
    // QHostAddress parses literal addresses and looks up no names, so "localhost" is compared by
    // itself. Any other host name counts as not loopback, whatever it resolves to.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress a;
    return a.setAddress(host) && a.isLoopback();
}

bool AppServerClient::isLongOperation(const QString &operation)
{
    static const QStringList longOnes = {
        QStringLiteral("ARCLS_create"),                       // initial records for a query
        QStringLiteral("CreateData_ARCLS"),                   // generate the reclassification
        QStringLiteral("UndoData_ARCLS"),                     // roll it back
        QStringLiteral("ARCLS_HandworkValuate_Import"),       // store imported prices
        QStringLiteral("ARCLS_HandworkValuate_Import_Check"), // check them first
    };
    // The match is exact and case-sensitive; an operation missing from the list gets the ordinary
    // deadline.
    return longOnes.contains(operation);
}

std::unique_ptr<AppServerClient> AppServerClient::create(const AppClientOptions &options, QString *error)
{
    // The caller may pass a null error pointer. On success the text it points to is left as it
    // was.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return nullptr;
    };
    QString host;
    int port = 0;
    if (!splitServer(options.server, &host, &port))
        return fail(QStringLiteral("应用服务器地址“%1”无效，应为 主机:端口").arg(options.server));
    // make_unique cannot reach the private constructor.
    std::unique_ptr<AppServerClient> c(new AppServerClient);
    c->d->options = options;
    c->d->options.server = options.server.trimmed();
    // Zero or negative times become one second. The long deadline is raised to at least the
    // ordinary one, so 30 and 10 give 30 and 30; it uses the corrected value, so this line must
    // come first.
    c->d->options.callSeconds = qMax(1, options.callSeconds);
    c->d->options.longCallSeconds = qMax(c->d->options.callSeconds, options.longCallSeconds);
    c->d->options.connectSeconds = qMax(1, options.connectSeconds);
    if (options.caFile.isEmpty()) {
        // Passwords and tokens travel in the clear without TLS: only on this machine.
        if (!isLoopbackServer(options.server))
            return fail(QStringLiteral("连接其他主机上的应用服务器 %1 必须使用加密连接：请指定根证书（--ca 文件）")
                            .arg(options.server));
        c->d->credentials = grpc::InsecureChannelCredentials();
    } else {
        QFile f(options.caFile);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("无法读取根证书文件 %1：%2").arg(options.caFile, f.errorString()));
        const QByteArray pem = f.readAll();
        // Only the PEM marker is looked for. A file in another format is thus reported here by
        // name, rather than later as a failed connection.
        if (!pem.contains("-----BEGIN CERTIFICATE-----"))
            return fail(QStringLiteral("根证书文件 %1 不是 PEM 格式的证书").arg(options.caFile));
        grpc::SslCredentialsOptions ssl;
        ssl.pem_root_certs = std::string(pem.constData(), std::size_t(pem.size()));
        c->d->credentials = grpc::SslCredentials(ssl);
    }
    return c;
}

AppLoginResult AppServerClient::login(const QString &login, const QString &password)
{
    AppLoginResult out;
    std::shared_ptr<pb::AppServer::Stub> stub;
    const auto ch = d->currentChannel(&stub);
    if (!d->waitConnected(*ch)) {
        d->dropChannel(ch);
        out.errorText = d->unreachable();
        return out;
    }
    pb::LoginRequest req;
    req.set_login(utf8(login));
    req.set_password(utf8(password));
    pb::LoginReply reply;
    // A log-in the server turned away before any of it ran (it was busy, or gRPC found no
    // thread free) is sent again after a short pause, within the one deadline of the log-in.
    const auto until = std::chrono::system_clock::now() + std::chrono::seconds(d->options.callSeconds);
    // The pause doubles from 50 ms up to 1000 ms. Each sleep is half the pause plus a random part
    // below the whole pause: 25 to 74 ms at first, then 50 to 149 ms.
    auto pause = std::chrono::milliseconds(50);
    grpc::Status s;
    for (;;) {
        // A ClientContext serves a single call, so each attempt needs a new one; the shared
        // deadline keeps the total time bounded.
        grpc::ClientContext ctx;
        ctx.set_deadline(until);
        s = stub->Login(&ctx, req, &reply);
        if (!turnedAwayUntried(s) || std::chrono::system_clock::now() + pause >= until)
            break;
        // Spread out, so that the clients turned away together do not all come back together.
        std::this_thread::sleep_for(pause / 2 + std::chrono::milliseconds(QRandomGenerator::global()->bounded(int(pause.count()))));
        pause = std::min(pause * 2, std::chrono::milliseconds(1000));
    }
    if (!s.ok()) {
        // The server's own refusal is shown as it stands. On any failure the session held before
        // stays in place, because the fields are written only after success.
        if (s.error_code() == grpc::StatusCode::UNAUTHENTICATED) {
            out.errorText = text(s.error_message());
        } else {
            if (s.error_code() == grpc::StatusCode::UNAVAILABLE)
                d->dropChannel(ch);
            out.errorText = d->failureText(s, d->options.callSeconds);
        }
        qCInfo(lcQyAppClient).noquote() << "log-in of" << login << "at" << d->options.server << "refused:" << out.errorText;
        return out;
    }
    out.ok = true;
    out.operatorId = reply.operator_id();
    out.operatorName = text(reply.operator_name());
    out.expiresAtMs = reply.expires_at_ms();
    // Taken only now that the reply is in, so that the token and the operator's data change
    // together.
    std::lock_guard lock(d->mutex);
    d->token = reply.token();
    d->operatorId = out.operatorId;
    d->operatorName = out.operatorName;
    d->login = login;
    return out;
}

AppCallResult AppServerClient::call(const QString &operation, const QString &parameter, bool eightBit)
{
    AppCallResult out;
    std::string token;
    {
        std::lock_guard lock(d->mutex);
        // A copy, so that the lock is not held during the call and the token actually sent can be
        // compared later.
        token = d->token;
    }
    if (token.empty()) {
        out.sessionExpired = true;
        out.errorText = kSessionGone;
        return out;
    }
    // Both values go in by one arg() call, so a "%2" inside the operation name is not itself
    // replaced.
    const auto prefix = [&](const QString &why) { return QStringLiteral("调用服务“%1”失败：%2").arg(operation, why); };
    pb::CallRequest req;
    req.set_operation(utf8(operation));
    req.set_parameter(utf8(parameter));
    req.set_eight_bit(eightBit);
    // The serialized size of the message, without the metadata. A request of exactly the limit is
    // still sent.
    const qint64 size = qint64(req.ByteSizeLong());
    if (size > d->options.maxRequestBytes) {
        out.transportFailure = true;
        out.errorText = prefix(QStringLiteral("请求过大（%1字节，超过上限%2字节），未发送到应用服务器")
                                   .arg(size)
                                   .arg(d->options.maxRequestBytes));
        return out;
    }
    std::shared_ptr<pb::AppServer::Stub> stub;
    const auto ch = d->currentChannel(&stub);
    if (!d->waitConnected(*ch)) {
        d->dropChannel(ch);
        out.transportFailure = true;
        out.errorText = prefix(d->unreachable());
        return out;
    }
    pb::CallReply reply;
    grpc::ClientContext ctx;
    const int seconds = isLongOperation(operation) ? d->options.longCallSeconds : d->options.callSeconds;
    d->setDeadline(ctx, seconds);
    ctx.AddMetadata(kSessionKey, token);
    const grpc::Status s = stub->Call(&ctx, req, &reply);
    if (!s.ok()) {
        if (s.error_code() == grpc::StatusCode::UNAUTHENTICATED) {
            out.sessionExpired = true;
            out.errorText = s.error_message().empty() ? kSessionGone : text(s.error_message());
            std::lock_guard lock(d->mutex);
            // Another thread may have logged in again while this call was under way; its new token
            // must not be cleared because the old one was refused.
            if (d->token == token)
                d->token.clear();
        } else {
            if (s.error_code() == grpc::StatusCode::UNAVAILABLE)
                d->dropChannel(ch);
            out.transportFailure = true;
            out.errorText = prefix(d->failureText(s, seconds));
        }
        qCInfo(lcQyAppClient).noquote() << operation << "at" << d->options.server << "failed:" << out.errorText;
        return out;
    }
    // The server answered, so even a result below 0 leaves transportFailure and sessionExpired
    // false, and the error text is the server's without the prefix used above.
    out.result = reply.result();
    out.errorText = text(reply.error_text());
    out.hasRowset = reply.has_rowset();
    // hasRowset tells a missing rowset from an empty one, as both leave these bytes empty.
    if (out.hasRowset)
        out.rowsetXml = QByteArray(reply.rowset_xml().data(), qsizetype(reply.rowset_xml().size()));
    return out;
}

void AppServerClient::logout()
{
    std::string token;
    {
        std::lock_guard lock(d->mutex);
        // Taking and clearing the token in one step means that of two simultaneous log-outs only
        // one reaches the server, and calls started from now on find no session.
        token.swap(d->token);
        d->operatorId = 0;
        d->operatorName.clear();
        d->login.clear();
    }
    if (token.empty())
        return;
    std::shared_ptr<pb::AppServer::Stub> stub;
    const auto ch = d->currentChannel(&stub);
    grpc::ClientContext ctx;
    // Ending the session is a courtesy: its expiry ends it anyway.
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(qMin(5, d->options.callSeconds)));
    ctx.AddMetadata(kSessionKey, token);
    pb::LogoutReply reply;
    const grpc::Status s = stub->Logout(&ctx, pb::LogoutRequest(), &reply);
    // UNAUTHENTICATED means that the session had already ended, which is the result wanted, so it
    // is not logged.
    if (!s.ok() && s.error_code() != grpc::StatusCode::UNAUTHENTICATED)
        qCInfo(lcQyAppClient) << "log-out at" << d->options.server << "not confirmed:" << int(s.error_code());
}

bool AppServerClient::hasSession() const
{
    std::lock_guard lock(d->mutex);
    return !d->token.empty();
}

int AppServerClient::operatorId() const
{
    std::lock_guard lock(d->mutex);
    return d->operatorId;
}

QString AppServerClient::operatorName() const
{
    std::lock_guard lock(d->mutex);
    return d->operatorName;
}

QString AppServerClient::loginName() const
{
    std::lock_guard lock(d->mutex);
    return d->login;
}

const AppClientOptions &AppServerClient::options() const
{
    // Returns the corrected values, with the server trimmed and the times raised to their
    // minimums. The reference is valid as long as the client exists.
    return d->options;
}
