#pragma once
// What the calls of one server process keep between them, so that a call reads one row of
// generations instead of its session, its operator's rights and the settings: each entry is
// taken only while the database's generations (t_generation, moved on by triggers whoever
// changes the rows) are those it was read under. A log-out, a disabled operator, changed rights
// or settings, made by this process or any other on the database, so take effect on the next
// call. Thread-safe: one per process, shared by its engines.
#include "qyappserver_export.h"
#include <QHash>
#include <QString>
#include <mutex>
#include <optional>

class ServerDb;

class QYAPPSERVER_EXPORT CallCache
{
public:
    struct Generations
    {
        qint64 sessions = -1;   // moves on when a session ends
        qint64 access = -1;     // operators' log-in names and enabling, rights, settings
        bool operator==(const Generations &) const = default;
    };
    // The database's generations now. Throws DbError.
    static Generations read(ServerDb &db);

    struct Session
    {
        int operatorId = 0;
        QString login;
        qint64 createdMs = 0, lastMs = 0;   // lastMs: the last use stored in the database
        qint64 idleMs = 0, maxMs = 0;       // the settings it was checked against
        Generations seen;
    };
    // The session of a token's hash, when it was read under `now`.
    std::optional<Session> session(const QString &hash, const Generations &now);
    void putSession(const QString &hash, const Session &s);
    void dropSession(const QString &hash);

    struct Access
    {
        bool enabled = false;
        QHash<int, int> rights;   // book -> rights
    };
    std::optional<Access> access(int operatorId, qint64 accessGeneration);
    void putAccess(int operatorId, qint64 accessGeneration, const Access &a);

    // The settings a call reads before its work, by key.
    std::optional<QHash<QString, QString>> settings(qint64 accessGeneration);
    void putSettings(qint64 accessGeneration, const QHash<QString, QString> &values);

private:
    std::mutex m_mutex;
    QHash<QString, Session> m_sessions;
    qint64 m_accessGeneration = -1;   // of everything below
    QHash<int, Access> m_access;
    std::optional<QHash<QString, QString>> m_settings;
    // Entries of another access generation are dropped all at once.
    void moveTo(qint64 accessGeneration);
};
