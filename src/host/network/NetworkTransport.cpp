#include "NetworkTransport.h"
#include "AppServerClient.h"

NetworkTransport::NetworkTransport(std::shared_ptr<AppServerClient> client, PasswordPrompt prompt)
    : m_client(std::move(client)), m_prompt(std::move(prompt)), m_login(m_client->loginName()),
      m_operatorId(m_client->operatorId())
{
}

NetworkTransport::~NetworkTransport() = default;

bool NetworkTransport::logInAgain(const QString &reason)
{
    if (!m_prompt || m_login.isEmpty())
        return false;
    ++m_prompts;
    return m_prompt(m_login, reason, [this](const QString &password, QString *error) {
        const AppLoginResult r = m_client->login(m_login, password);
        if (r.ok && r.operatorId != m_operatorId) {
            // Same name, another operator (the account was replaced): not the session we had.
            m_client->logout();
            if (error)
                *error = QStringLiteral("操作员 %1 已不是登录时的操作员，请重新启动程序登录").arg(m_login);
            return false;
        }
        if (!r.ok && error)
            *error = r.errorText;
        return r.ok;
    });
}

ServiceReply NetworkTransport::call(const ServiceRequest &request)
{
    AppCallResult r = m_client->call(request.operation, request.parameter, request.eightBit);
    // A call refused for its session was not carried out: repeating it after the new log-in
    // does it once.
    if (r.sessionExpired && logInAgain(r.errorText))
        r = m_client->call(request.operation, request.parameter, request.eightBit);
    ServiceReply out;
    out.result = r.result < 0 ? qMin(r.result, -1) : r.result;
    out.errorText = r.errorText;
    if (r.hasRowset)
        out.data = r.rowsetXml;
    return out;
}
