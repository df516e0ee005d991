#include "AppServerNet.h"
#include "AppServerEngine.h"
#include "AuditCheckpoint.h"
#include "AuditCheckpointer.h"
#include "AuditSealer.h"
#include "ConnectionAcceptor.h"
#include "EnginePool.h"
#include "LoginAdmission.h"
#include "PasswordHashGate.h"
#include "ServerSettings.h"
#include "ServerTexts.h"
#include "UploadGuard.h"
#include "qyappserver.grpc.pb.h"
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sstream>
#include <thread>

namespace pb = qy::appserver::v1;

namespace {

// gRPC's threads share the engine pool's connections (DATABASE_CONNECTIONS); the bound keeps
// the threads waiting for one few.
constexpr int kMaxThreads = 40;
// Log-ins at once on the call threads (each may wait for a password check).
constexpr int kMaxLoginThreads = kMaxThreads / 2;
// How long a log-in given up before its password check waits for an engine to audit that.
constexpr int kGivenUpAuditMs = 2000;
// Answers; requests have a limit of their own (MAX_REQUEST_BYTES).
constexpr int kMaxMessageBytes = 256 * 1024 * 1024;
// How long the calls in progress may take to finish after SIGTERM before they are cancelled.
constexpr auto kShutdownGrace = std::chrono::seconds(60);

// gRPC metadata keys have to be lower case, so a client must send exactly this spelling.
constexpr const char *kSessionKey = "qy-session";

// Descriptors kept free of connections: the database connections of gRPC's threads, its
// own pipes and polling, the log.
int descriptorReserve(rlim_t limit)
{
    return int(std::max<rlim_t>(24, limit / 8));
}

// The soft limit of open files raised to the hard one: the descriptors the process may use.
rlim_t raiseOpenFilesLimit()
{
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0)
        return 1024;
    if (r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
        ::getrlimit(RLIMIT_NOFILE, &r);
    }
    // Descriptor numbers are ints; select() is not used, so the limit may be high.
    return std::min<rlim_t>(r.rlim_cur, rlim_t(1) << 30);
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

// The length is passed along, so a text with a NUL inside is not cut there.
QString fromUtf8(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A text from the caller made fit for one log line: no control characters, bounded length.
QString loggable(const QString &s)
{
    // The cut comes first, so a huge name costs no more than 64 characters of work. "ab" and "cd"
    // with a line break between them come out as "ab?cd".
    QString o = s.left(64);
    for (QChar &c : o)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == 0x2028 || c.unicode() == 0x2029)
            c = QLatin1Char('?');
    return o.isEmpty() ? QStringLiteral("-") : o;
}

// One line per call: time, operator, operation, result, milliseconds.
void logCall(const QString &login, const QString &operation, const QString &result, qint64 ms)
{
    static std::mutex m;
    // `result` is not passed through loggable(): the handlers give it fixed words or the number of
    // a reply. A caller that passes free text has to filter it first.
    const QByteArray line = QStringLiteral("%1 %2 %3 %4 %5ms\n")
                                .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), loggable(login),
                                     loggable(operation), result)
                                .arg(ms)
                                .toUtf8();
    // The line is complete before the lock is taken, so threads wait for one another only while
    // writing, and lines of parallel calls do not mix.
    std::lock_guard<std::mutex> g(m);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void logUnavailable(const QString &why)
{
    const QByteArray line = QStringLiteral("%1 database unavailable: %2\n")
                                .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), why)
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// The text of a call the database failed: unavailable when the connection is gone (the
// pool replaces the engine before its next call).
QString databaseFailure(AppServerEngine *engine, const QString &why)
{
    if (engine && engine->isOpen())
        return Texts::databaseError(why);
    logUnavailable(why);
    return Texts::databaseUnavailable();
}

// A missing key gives a null string, which goes to the session check like any other token, so the
// handlers need no case of their own for it.
QString sessionToken(const grpc::ServerContext *context)
{
    const auto &md = context->client_metadata();
    const auto it = md.find(kSessionKey);
    if (it == md.end())
        return QString();
    // The metadata value is not NUL-terminated, hence the explicit length. Latin-1 maps each byte
    // to one character, so odd bytes cannot fail to decode.
    return QString::fromLatin1(it->second.data(), qsizetype(it->second.size()));
}

// The call's deadline and cancellation, for the engine to wait no longer than its caller.
CallLimits callLimits(grpc::ServerContext *context)
{
    CallLimits limits;
    const auto deadline = context->deadline();
    if (deadline != std::chrono::system_clock::time_point::max()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::system_clock::now());
        limits.deadline = QDeadlineTimer(std::max<qint64>(0, left.count()));
    }
    limits.cancelled = [context] { return context->IsCancelled(); };
    return limits;
}

class Service final : public pb::AppServer::Service
{
public:
    Service(EnginePool &pool, UploadGuard &guard, int loginsPerAddress)
        : m_pool(pool), m_guard(guard), m_logins(kMaxLoginThreads, loginsPerAddress)
    {
    }

    std::atomic<bool> stopping{false};
    // Calls inside a handler. While the server drains, new calls still reach a handler and are
    // refused there (UNAVAILABLE, "服务器正在关闭"); gRPC's own shutdown would cancel them instead.
    std::atomic<int> active{0};

    class ActiveCall
    {
    public:
        explicit ActiveCall(std::atomic<int> &n) : m_n(n) { ++m_n; }
        ~ActiveCall() { --m_n; }
        ActiveCall(const ActiveCall &) = delete;
        ActiveCall &operator=(const ActiveCall &) = delete;

    private:
        std::atomic<int> &m_n;
    };

    grpc::Status Login(grpc::ServerContext *context, const pb::LoginRequest *request, pb::LoginReply *reply) override
    {
        m_guard.arrived(context->peer(), qint64(request->ByteSizeLong()));
        const ActiveCall counted(active);
        QElapsedTimer t;
        t.start();
        if (stopping)
            return unavailable();
        // Log-ins wait for a password check on a call thread: past half of the threads, or
        // past a few from the caller's address, one is refused at once (the client tries again
        // shortly), so that a flood of them leaves threads for everyone's calls and places for
        // the log-ins of other addresses.
        const QByteArray from = LoginAdmission::sourceOf(context->peer());
        const LoginAdmission::Entry admitted = m_logins.enter(from);
        if (!admitted) {
            logCall(QString(), QStringLiteral("LOGIN"), QStringLiteral("busy"), t.elapsed());
            return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, utf8(QStringLiteral("服务器繁忙，请稍后重试")));
        }
        const CallLimits limits = callLimits(context);
        // The place to check the password first, then an engine: no engine waits in line. The
        // check itself runs in the engine's transaction, on the operator's locked row.
        std::optional<PasswordHashGate::Slot> check;
        check.emplace(limits.deadline, from);
        if (!check->acquired()) {
            // Given up without a try; audited as such by an engine that comes free soon (the
            // log-in refuses at once, its caller gone).
            QString ignored;
            CallLimits audit;
            audit.deadline = QDeadlineTimer(kGivenUpAuditMs);
            if (const EnginePool::Lease engine = m_pool.acquire(&ignored, audit))
                engine->login(fromUtf8(request->login()), QString(), limits, &*check);
            logCall(QString(), QStringLiteral("LOGIN"), QStringLiteral("gone"), t.elapsed());
            return callerGone();
        }
        QString error;
        const EnginePool::Lease engine = m_pool.acquire(&error, limits);
        if (!engine && limits.gone()) {
            logCall(QString(), QStringLiteral("LOGIN"), QStringLiteral("gone"), t.elapsed());
            return callerGone();
        }
        if (!engine) {
            logCall(QString(), QStringLiteral("LOGIN"), QStringLiteral("no-database"), t.elapsed());
            return databaseFailed(nullptr, error);
        }
        const LoginResult r = engine->login(fromUtf8(request->login()), fromUtf8(request->password()), limits, &*check);
        check.reset();
        if (!r.ok && !engine->isOpen()) {
            logCall(QString(), QStringLiteral("LOGIN"), QStringLiteral("no-database"), t.elapsed());
            return databaseFailed(engine.get(), r.errorText);
        }
        if (!r.ok) {
            // The name of a refused log-in may be a password typed into the wrong field.
            logCall(QString(), QStringLiteral("LOGIN"), QStringLiteral("refused"), t.elapsed());
            return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, utf8(r.errorText));
        }
        const NewSession s = engine->createSession(r.operatorId, QDateTime::currentMSecsSinceEpoch());
        const OperatorName who = s.ok ? engine->operatorName(r.operatorId) : OperatorName();
        if (!s.ok || !who.ok) {
            logCall(QString(), QStringLiteral("LOGIN"), QStringLiteral("no-session"), t.elapsed());
            return databaseFailed(engine.get(), s.ok ? who.errorText : s.errorText);
        }
        reply->set_token(utf8(s.token));
        reply->set_expires_at_ms(s.expiresAtMs);
        reply->set_operator_id(r.operatorId);
        reply->set_operator_name(utf8(who.name));
        logCall(who.login, QStringLiteral("LOGIN"), QStringLiteral("0"), t.elapsed());
        return grpc::Status::OK;
    }

    grpc::Status Logout(grpc::ServerContext *context, const pb::LogoutRequest *, pb::LogoutReply *) override
    {
        m_guard.arrived(context->peer(), 0);
        const ActiveCall counted(active);
        QElapsedTimer t;
        t.start();
        if (stopping)
            return unavailable();
        QString error;
        const CallLimits limits = callLimits(context);
        const EnginePool::Lease engine = m_pool.acquire(&error, limits);
        if (!engine && limits.gone()) {
            logCall(QString(), QStringLiteral("LOGOUT"), QStringLiteral("gone"), t.elapsed());
            return callerGone();
        }
        if (!engine)
            return databaseFailed(nullptr, error);
        const QString token = sessionToken(context);
        const SessionOwner v = engine->checkSession(token, QDateTime::currentMSecsSinceEpoch(), limits);
        if (!v.ok && limits.gone()) {
            logCall(QString(), QStringLiteral("LOGOUT"), QStringLiteral("gone"), t.elapsed());
            return callerGone();
        }
        if (!v.ok)
            return databaseFailed(engine.get(), v.errorText);
        if (!v.operatorId) {
            logCall(QString(), QStringLiteral("LOGOUT"), QStringLiteral("no-session"), t.elapsed());
            return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, utf8(sessionInvalidText()));
        }
        QString failed;
        if (!engine->endSession(token, &failed, limits)) {
            if (limits.gone()) {
                logCall(v.login, QStringLiteral("LOGOUT"), QStringLiteral("gone"), t.elapsed());
                return callerGone();
            }
            return databaseFailed(engine.get(), failed);
        }
        logCall(v.login, QStringLiteral("LOGOUT"), QStringLiteral("0"), t.elapsed());
        return grpc::Status::OK;
    }

    grpc::Status Call(grpc::ServerContext *context, const pb::CallRequest *request, pb::CallReply *reply) override
    {
        m_guard.arrived(context->peer(), qint64(request->ByteSizeLong()));
        const ActiveCall counted(active);
        QElapsedTimer t;
        t.start();
        if (stopping)
            return unavailable();
        const QString operation = fromUtf8(request->operation());
        QString error;
        const CallLimits limits = callLimits(context);
        const EnginePool::Lease engine = m_pool.acquire(&error, limits);
        if (!engine && limits.gone()) {
            // Every engine lent until the caller stopped waiting: nothing of the call ran.
            reply->set_result(-1);
            reply->set_error_text(utf8(Texts::callerGone()));
            logCall(QString(), operation, QStringLiteral("gone"), t.elapsed());
            return grpc::Status::OK;
        }
        if (!engine) {
            // A failed service call, not a failed transport: the client shows the text.
            reply->set_result(-1);
            reply->set_error_text(utf8(databaseFailure(nullptr, error)));
            logCall(QString(), operation, QStringLiteral("-1"), t.elapsed());
            return grpc::Status::OK;
        }
        const SessionOwner v = engine->checkSession(sessionToken(context), QDateTime::currentMSecsSinceEpoch(), limits);
        if (!v.ok && limits.gone()) {
            reply->set_result(-1);
            reply->set_error_text(utf8(Texts::callerGone()));
            logCall(QString(), operation, QStringLiteral("gone"), t.elapsed());
            return grpc::Status::OK;
        }
        if (!v.ok) {
            reply->set_result(-1);
            reply->set_error_text(utf8(databaseFailure(engine.get(), v.errorText)));
            logCall(QString(), operation, QStringLiteral("-1"), t.elapsed());
            return grpc::Status::OK;
        }
        if (!v.operatorId) {
            logCall(QString(), operation, QStringLiteral("no-session"), t.elapsed());
            return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, utf8(sessionInvalidText()));
        }
        // The engine takes Unicode texts whichever form the caller used (eight_bit).
        const ServerReply r = engine->call(v.operatorId, operation, fromUtf8(request->parameter()), limits);
        reply->set_result(r.result);
        reply->set_error_text(utf8(r.errorText));
        if (r.data) {
            reply->set_has_rowset(true);
            reply->set_rowset_xml(utf8(r.rowsetXml()));
        }
        logCall(v.login, operation, QString::number(r.result), t.elapsed());
        return grpc::Status::OK;
    }

private:
    static grpc::Status databaseFailed(AppServerEngine *engine, const QString &why)
    {
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, utf8(databaseFailure(engine, why)));
    }
    static grpc::Status callerGone()
    {
        return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, utf8(Texts::callerGone()));
    }
    static grpc::Status unavailable()
    {
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, utf8(QStringLiteral("服务器正在关闭")));
    }

    EnginePool &m_pool;
    UploadGuard &m_guard;
    LoginAdmission m_logins;
};

// `error` must not be null; it is set only when the file cannot be opened. An empty file counts as
// read and gives an empty text.
bool readFile(const QString &path, std::string &out, QString *error)
{
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    if (!in) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

void printErr(const QString &text)
{
    const QByteArray b = (QStringLiteral("qyappserver: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

int usage()
{
    printErr(QStringLiteral("usage: qyappserver serve --database FILE|URL --listen ADDRESS:PORT [--tls-cert FILE --tls-key FILE]"
                            " [--audit-key FILE] [--checkpoints FILE]"));
    return 2;
}

} // namespace

// Logout and Call both send this text, so an invalid session reads the same from either.
QString sessionInvalidText()
{
    return QStringLiteral("会话已失效，请重新登录");
}

bool ListenAddress::parse(const QString &text, ListenAddress &out)
{
    out = ListenAddress();
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    // Covers both a text without a colon and one with nothing before it, such as ":8080".
    if (colon <= 0)
        return false;
    const QString host = text.left(colon);
    // An IPv6 address needs its brackets, or its last group would read as the port.
    if (host.contains(QLatin1Char(':')) && !(host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))))
        return false;
    bool ok = false;
    const QString portText = text.mid(colon + 1);
    const int port = portText.toInt(&ok);
    // toInt() accepts signs, so they are refused by their text; "-0" would otherwise pass the
    // range check as 0.
    if (!ok || port < 0 || port > 65535 || portText.startsWith(QLatin1Char('+')) || portText.startsWith(QLatin1Char('-')))
        return false;
    out.host = host;
    out.port = port;
    return true;
}

// Decides whether serving without TLS is allowed, so it answers true only for what it can tell
// from the text. No name is looked up: a host name other than "localhost" counts as reachable from
// outside, even if it resolves to this machine.
bool ListenAddress::isLoopback() const
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray h = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, h.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    if (host.startsWith(QLatin1Char('['))) {
        const QByteArray inner = host.mid(1, host.size() - 2).toLatin1();
        in6_addr v6{};
        if (inet_pton(AF_INET6, inner.constData(), &v6) == 1)
            return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return false;
}

int serveMain(const QStringList &args)
{
    // SIGTERM and SIGINT are taken by sigwait at the end. Blocked before any gRPC object
    // exists: gRPC starts its threads when it is first used, and they inherit this mask, so
    // none of them can take the signal (or die of it) instead.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Memory freed by a call is kept for the next one: glibc would give the top of each
    // thread's arena back to the kernel and fault it in again on the next call (a sixth of the
    // server's time under load).
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    const rlim_t openFiles = raiseOpenFilesLimit();
    QString database, listen, certPath, keyPath, auditKeyPath, checkpointPath;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        QString *target = a == QLatin1String("--database") ? &database
                        : a == QLatin1String("--listen")   ? &listen
                        : a == QLatin1String("--tls-cert") ? &certPath
                        : a == QLatin1String("--tls-key")  ? &keyPath
                        : a == QLatin1String("--audit-key") ? &auditKeyPath
                        : a == QLatin1String("--checkpoints") ? &checkpointPath
                                                           : nullptr;
        if (!target || i + 1 >= args.size())
            return usage();
        *target = args[++i];
    }
    if (database.isEmpty() || listen.isEmpty())
        return usage();
    ListenAddress address;
    if (!ListenAddress::parse(listen, address)) {
        printErr(QStringLiteral("--listen takes ADDRESS:PORT (an IPv6 address in brackets), not %1").arg(listen));
        return 2;
    }
    if (certPath.isEmpty() != keyPath.isEmpty()) {
        printErr(QStringLiteral("--tls-cert and --tls-key go together"));
        return 2;
    }
    const bool tls = !certPath.isEmpty();
    if (!tls && !address.isLoopback()) {
        printErr(QStringLiteral("refusing to listen on %1 without TLS: other machines would see passwords and session"
                                " tokens in the clear; give --tls-cert and --tls-key, or listen on a loopback address"
                                " (127.0.0.1)").arg(listen));
        return 2;
    }
    std::shared_ptr<grpc::ServerCredentials> credentials;
    if (tls) {
        grpc::SslServerCredentialsOptions::PemKeyCertPair pair;
        QString error;
        if (!readFile(certPath, pair.cert_chain, &error) || !readFile(keyPath, pair.private_key, &error)) {
            printErr(error);
            return 1;
        }
        grpc::SslServerCredentialsOptions options;
        options.pem_key_cert_pairs.push_back(std::move(pair));
        credentials = grpc::SslServerCredentials(options);
    } else {
        credentials = grpc::InsecureServerCredentials();
    }
    int maxConnections = Setting::MaxConnectionsDefault;
    int idleSeconds = Setting::ConnectionIdleSecondsDefault;
    UploadGuard::Limits uploads;
    int databaseConnections = Setting::DatabaseConnectionsDefault;
    int loginsPerAddress = Setting::MaxLoginsPerAddressDefault;
    {
        // Opened once here, so that a wrong URL is told at once and the schema is brought up to
        // date before any call.
        AppServerEngine probe;
        QString error;
        if (!probe.open(database, &error, false)) {
            printErr(QStringLiteral("cannot open the database: %1").arg(error));
            return 1;
        }
        maxConnections = std::max(1, probe.numberSetting(Setting::MaxConnections, Setting::MaxConnectionsDefault));
        idleSeconds = std::max(1, probe.numberSetting(Setting::ConnectionIdleSeconds, Setting::ConnectionIdleSecondsDefault));
        uploads.requestBytes = std::max(1024, probe.numberSetting(Setting::MaxRequestBytes, Setting::MaxRequestBytesDefault));
        // Seven eighths for the uploads: the rest for the server's own memory and for what
        // arrives between two looks of the guard.
        uploads.memoryBytes = (qint64(std::max(1, probe.numberSetting(Setting::UploadMemoryMb, Setting::UploadMemoryMbDefault))) << 20) / 8 * 7;
        uploads.stallSeconds = std::max(1, probe.numberSetting(Setting::UploadStallSeconds, Setting::UploadStallSecondsDefault));
        PasswordHashGate::setCapacity(probe.numberSetting(Setting::MaxPasswordHashes, Setting::MaxPasswordHashesDefault));
        databaseConnections = std::max(1, probe.numberSetting(Setting::DatabaseConnections, Setting::DatabaseConnectionsDefault));
        loginsPerAddress = std::max(1, probe.numberSetting(Setting::MaxLoginsPerAddress, Setting::MaxLoginsPerAddressDefault));
    }
    // What a server stopped or killed before sealing left is sealed before the first call;
    // then after every change and every few seconds, until the stop.
    std::shared_ptr<AuditSealer> sealer = AuditSealer::forDatabase(database);
    sealer->sealNow();
    ConnectionAcceptor acceptor;
    int boundPort = 0;
    {
        QString error;
        boundPort = acceptor.listen(address.host, address.port, &error);
        if (boundPort == 0) {
            printErr(QStringLiteral("cannot listen on %1: %2").arg(listen, error));
            return 1;
        }
    }
    // The audit log's signed checkpoints; the key pair is made on the first start.
    std::unique_ptr<AuditCheckpointer> checkpointer;
    if (auditKeyPath.isEmpty())
        auditKeyPath = defaultAuditKeyPath(database);
    if (auditKeyPath.isEmpty()) {
        printErr(QStringLiteral("no audit key: give --audit-key FILE to sign checkpoints of the audit log"));
    } else {
        if (checkpointPath.isEmpty())
            checkpointPath = defaultCheckpointPath(database, auditKeyPath);
        QString error, publicHex;
        bool created = false;
        if (!ensureAuditKey(auditKeyPath, &created, &publicHex, &error)) {
            printErr(error);
            return 1;
        }
        if (created)
            printErr(QStringLiteral("audit key created: %1; the public key for auditors is in %2: %3")
                         .arg(auditKeyPath, publicKeyPathOf(auditKeyPath), publicHex));
        checkpointer = AuditCheckpointer::start(database, auditKeyPath, checkpointPath, &error);
        if (!checkpointer) {
            printErr(error);
            return 1;
        }
    }

    // The desk's audit check ("ARCLS_AuditVerify") reads the checkpoints this process signs.
    const QString checkpoints = checkpointPath;
    const QString publicKey = auditKeyPath.isEmpty() ? QString() : publicKeyPathOf(auditKeyPath);
    EnginePool pool(database, databaseConnections, [checkpoints, publicKey](AppServerEngine &engine) {
        if (!checkpoints.isEmpty())
            engine.setAuditFiles(checkpoints, publicKey);
    });
    UploadGuard guard(uploads);
    Service service(pool, guard, loginsPerAddress);
    // gRPC's threads less its pollers (two) take calls.
    guard.watchCalls(&service.active, kMaxThreads - 2);
    grpc::ServerBuilder builder;
    std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> handler = builder.experimental().AddExternalConnectionAcceptor(
        grpc::ServerBuilder::experimental_type::ExternalConnectionType::FROM_FD, credentials);
    builder.RegisterService(&service);
    // A connection that never finishes its handshake, or makes no call, is closed after the
    // idle time; one whose peer stops answering pings is closed as dead.
    const int idleMs = idleSeconds * 1000;
    builder.AddChannelArgument(GRPC_ARG_SERVER_HANDSHAKE_TIMEOUT_MS, idleMs);
    builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_IDLE_MS, idleMs);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, 60 * 1000);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20 * 1000);
    builder.SetMaxReceiveMessageSize(int(uploads.requestBytes));
    builder.SetMaxSendMessageSize(kMaxMessageBytes);
    // The quota's memory makes gRPC read slower and reset streams under pressure, before the
    // guard's next look (UploadGuard.h); it may end a legitimate connection too, whose client
    // then connects again.
    grpc::ResourceQuota quota(utf8(QStringLiteral("qyappserver")));
    quota.SetMaxThreads(kMaxThreads);
    quota.Resize(size_t(uploads.memoryBytes));
    builder.SetResourceQuota(quota);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server) {
        printErr(QStringLiteral("cannot listen on %1").arg(listen));
        return 1;
    }
    // The cap counts in descriptors: those open now, and one for each connection.
    const int maxDescriptors = int(std::min<qint64>(qint64(openDescriptors()) + maxConnections,
                                                    qint64(openFiles) - descriptorReserve(openFiles)));
    acceptor.start(std::move(handler), maxDescriptors, &guard);
    {
        const QByteArray line = QStringLiteral("listening on %1:%2\n").arg(address.host).arg(boundPort).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    int sig = 0;
    while (sigwait(&stopSignals, &sig) != 0) {
    }
    service.stopping = true;
    printErr(QStringLiteral("stopping: no new calls, waiting for the calls in progress"));
    // Drain first, still listening, so every new call gets the server's refusal rather than
    // gRPC's cancellation. Once drained, a handler can only be refusing a call, so the shutdown
    // cancels at once whatever is left (also the calls still running when the grace runs out).
    const auto graceEnd = std::chrono::steady_clock::now() + kShutdownGrace;
    while (service.active > 0 && std::chrono::steady_clock::now() < graceEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    acceptor.stop();
    server->Shutdown(std::chrono::system_clock::now());
    server->Wait();
    server.reset();
    // The last calls' rows, before the last checkpoint.
    sealer->sealNow();
    sealer.reset();
    checkpointer.reset();
    printErr(QStringLiteral("stopped"));
    return 0;
}
