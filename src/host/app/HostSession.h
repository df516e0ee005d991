#pragma once
// The host's connection to its data: the application server engine in this process on the
// chosen database, or a shared application server over the network, and the operator logged
// in through it. A successful log-in installs the in-process or the network transport behind
// BussinessMethod, wrapped so that the session's action status sees every call it answers,
// and tells the runtime the operator (setCurrentUserID); logging out removes both (and ends
// the server's session).
#include "AppServerClient.h"
#include "NetworkTransport.h"
#include <QString>
#include <memory>

class ActionStatus;
class AppServerEngine;

class HostSession
{
public:
    HostSession();
    ~HostSession();
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    // Whether the database is yet to be made: a file that does not exist, or an installation
    // without operators and books. Opens nothing for a missing file.
    bool needsSetUp(const QString &database, QString *error);
    // Opens (creating a missing SQLite file with its schema).
    bool open(const QString &database, QString *error);
    bool isOpen() const;
    QString database() const { return m_database; }

    // Logs in at a shared application server from now on instead of opening a database;
    // false with the reason for a bad address or certificate (nothing is sent yet).
    bool useServer(const AppClientOptions &options, QString *error);
    bool isRemote() const { return m_remote; }
    // Where the data is, for the person: "数据库：…" or "应用服务器：…".
    QString place() const;
    // Asks for the password again when the server ends the session under way; the default
    // shows the log-in dialog (HostStartup::askPasswordAgain).
    void setPasswordPrompt(NetworkTransport::PasswordPrompt prompt);

    // The demo installation (the same as `qyappserver init-demo`); opens the database first.
    bool createDemo(const QString &database, const QString &password, QString *error);

    // Checks the operator with the server; on success installs the transport and the current
    // operator. The error is the server's text (the same for an unknown name and a wrong
    // password).
    bool logIn(const QString &login, const QString &password, QString *error);
    void logOut();
    bool loggedIn() const { return m_operatorId != 0; }
    int operatorId() const { return m_operatorId; }
    QString operatorLogin() const { return m_login; }

    // The line about the last finished action, from the calls of every operator's session.
    ActionStatus &status() const { return *m_status; }

private:
    void install(std::unique_ptr<IServiceTransport> transport);

    std::unique_ptr<ActionStatus> m_status;
    std::shared_ptr<AppServerEngine> m_engine;
    QString m_database;
    bool m_remote = false;
    AppClientOptions m_server;
    std::shared_ptr<AppServerClient> m_client;
    NetworkTransport::PasswordPrompt m_prompt;
    int m_operatorId = 0;
    QString m_login;
};
