/*
 * Holds either an engine opened in this process or the options of a shared server, and puts one
 * operator at a time behind the service transport. open() or useServer() comes first; logIn() then
 * checks the operator, installs a transport wrapped to report to the action status, and records
 * the id. A nonzero m_operatorId marks a log-in, which logOut() undoes. open() on another
 * database, useServer() and an accepted logIn() all pass through logOut() before they replace
 * anything.
 */
#include "HostSession.h"
#include "ActionStatus.h"
#include "AppServerEngine.h"
#include "EmbeddedTransport.h"
#include "HostConfig.h"
#include "HostStartup.h"
#include "ObservedTransport.h"
#include "ServiceTransport.h"
#include "qyvaLib.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

HostSession::HostSession() : m_status(std::make_unique<ActionStatus>())
{
}

HostSession::~HostSession()
{
    // The installed transport reports through a raw pointer to m_status, so it must go before the
    // members do.
    logOut();
}

bool HostSession::needsSetUp(const QString &database, QString *error)
{
    if (HostConfig::isFileDatabase(database) && !QFileInfo::exists(database))
        return true;
    if (!open(database, error))
        return false;
    return m_engine->needsSetUp(error);
}

bool HostSession::open(const QString &database, QString *error)
{
    // The same database again keeps the engine and the log-in. Another one ends the log-in before
    // its engine is replaced, and if it cannot be opened the session is left with no engine.
    if (m_engine && m_database == database)
        return true;
    logOut();
    m_engine.reset();
    if (HostConfig::isFileDatabase(database)) {
        const QString dir = QFileInfo(database).absolutePath();
        if (!QDir().mkpath(dir)) {
            if (error)
                *error = QStringLiteral("无法创建文件夹 %1").arg(dir);
            return false;
        }
    }
    auto engine = std::make_shared<AppServerEngine>();
    QString why;
    if (!engine->open(database, &why)) {
        if (error)
            *error = why;
        return false;
    }
    m_engine = std::move(engine);
    m_database = database;
    return true;
}

bool HostSession::isOpen() const
{
    return m_engine != nullptr;
}

bool HostSession::createDemo(const QString &database, const QString &password, QString *error)
{
    // Must be asked before open() creates the file, or a file made here would pass for an older
    // one and survive a failed try.
    const bool newFile = HostConfig::isFileDatabase(database) && !QFileInfo::exists(database);
    if (!open(database, error))
        return false;
    if (m_engine->createDemo(password, error))
        return true;
    // A half-made demo would refuse the next try: a file made just now goes again.
    if (newFile) {
        m_engine.reset();
        m_database.clear();
        QFile::remove(database);
    }
    return false;
}

bool HostSession::useServer(const AppClientOptions &options, QString *error)
{
    logOut();
    // This client is dropped at once: creating it only tries the options, and logIn() makes its
    // own. On failure the engine and the mode stay as they were, but the operator is already
    // logged out.
    if (!AppServerClient::create(options, error))
        return false;
    m_engine.reset();
    m_database.clear();
    m_server = options;
    m_remote = true;
    return true;
}

QString HostSession::place() const
{
    return m_remote ? QStringLiteral("应用服务器：%1").arg(m_server.server) : QStringLiteral("数据库：%1").arg(m_database);
}

void HostSession::setPasswordPrompt(NetworkTransport::PasswordPrompt prompt)
{
    m_prompt = std::move(prompt);
}

bool HostSession::logIn(const QString &login, const QString &password, QString *error)
{
    if (m_remote) {
        // A client of its own for each operator: the session at work stays until the new
        // log-in has succeeded.
        std::shared_ptr<AppServerClient> client = AppServerClient::create(m_server, error);
        if (!client)
            return false;
        const AppLoginResult r = client->login(login.trimmed(), password);
        if (!r.ok) {
            if (error)
                *error = r.errorText;
            return false;
        }
        logOut();
        NetworkTransport::PasswordPrompt prompt = m_prompt;
        if (!prompt) {
            // The text is copied into the prompt, which therefore holds no pointer to the session.
            const QString where = place();
            prompt = [where](const QString &who, const QString &reason, const NetworkTransport::TryPassword &tryPassword) {
                return HostStartup::askPasswordAgain(where, who, reason, tryPassword);
            };
        }
        install(std::make_unique<NetworkTransport>(client, std::move(prompt)));
        m_client = std::move(client);
        setCurrentUserID(r.operatorId);
        m_operatorId = r.operatorId;
        m_login = login.trimmed();
        return true;
    }
    if (!m_engine) {
        if (error)
            *error = QStringLiteral("数据库未打开");
        return false;
    }
    // Checked before logOut(), so a refused password leaves the present operator at work.
    const LoginResult r = m_engine->login(login.trimmed(), password);
    if (!r.ok) {
        if (error)
            *error = r.errorText;
        return false;
    }
    logOut();
    install(std::make_unique<EmbeddedTransport>(m_engine, r.operatorId));
    setCurrentUserID(r.operatorId);
    m_operatorId = r.operatorId;
    m_login = login.trimmed();
    return true;
}

void HostSession::install(std::unique_ptr<IServiceTransport> transport)
{
    ActionStatus *status = m_status.get();
    setServiceTransport(std::make_unique<ObservedTransport>(
        std::move(transport), [status](const ServiceRequest &request, const ServiceReply &reply) {
            status->callFinished(request, reply);
        }));
}

void HostSession::logOut()
{
    if (!m_operatorId)
        return;
    setServiceTransport(nullptr);
    // Only a log-in at a shared server has a client. The transport is taken away first, so no call
    // goes through it once the server's session has ended.
    if (m_client) {
        m_client->logout();
        m_client.reset();
    }
    setCurrentUserID(0);
    m_operatorId = 0;
    m_login.clear();
}
