#pragma once
// BussinessMethod's calls carried to a shared application server (AppServerClient). Answers
// come as rowset XML texts in UTF-8 bytes (QByteArray), read by DataToRecordSet as they are. A call refused for its session (expired, ended by the server)
// asks for the operator's password again through the host's prompt and, once the server
// accepts it, is repeated once; without a new log-in it fails with the server's text.
#include "qynetworktransport_export.h"
#include "ServiceTransport.h"
#include <QString>
#include <functional>
#include <memory>

class AppServerClient;

class QYNETWORKTRANSPORT_EXPORT NetworkTransport : public IServiceTransport
{
public:
    // Logs in again with a password; false with the server's text when it is refused.
    using TryPassword = std::function<bool(const QString &password, QString *error)>;
    // Asks the person for the password of `login` (showing `reason`) and passes each answer to
    // `tryPassword` until one is accepted (true) or the person gives up (false).
    using PasswordPrompt = std::function<bool(const QString &login, const QString &reason, const TryPassword &tryPassword)>;

    // The client must hold a session already.
    NetworkTransport(std::shared_ptr<AppServerClient> client, PasswordPrompt prompt);
    ~NetworkTransport() override;

    ServiceReply call(const ServiceRequest &request) override;

    AppServerClient &client() const { return *m_client; }
    // How often the password was asked for again (each prompt counts once).
    int prompts() const { return m_prompts; }

private:
    bool logInAgain(const QString &reason);

    std::shared_ptr<AppServerClient> m_client;
    PasswordPrompt m_prompt;
    QString m_login;
    int m_operatorId;
    int m_prompts = 0;
};
