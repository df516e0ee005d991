#pragma once
// The host's connection to its data: the application server engine in this process on the
// chosen database, and the operator logged in through it. A successful log-in installs the
// in-process transport behind BussinessMethod and tells the runtime the operator
// (setCurrentUserID); logging out removes both.
#include <QString>
#include <memory>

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

private:
    std::shared_ptr<AppServerEngine> m_engine;
    QString m_database;
    int m_operatorId = 0;
    QString m_login;
};
