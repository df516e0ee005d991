#pragma once
// The installation's server settings (table t_setting), set with ServerAdmin::setSetting.
// Every one has a default; a stored value that is not a number falls back to it.
#include "qyappserver_export.h"
#include <QHash>
#include <QString>
#include <initializer_list>

class ServerDb;

namespace Setting {
// The business date (yyyy-MM-dd); without it, today. Nothing is posted after it.
inline constexpr const char *BusinessDate = "BUSINESS_DATE";
// The latest price used by a posting may be at most this many days older than the posting date.
inline constexpr const char *MaxPriceAgeDays = "MAX_PRICE_AGE_DAYS";
inline constexpr int MaxPriceAgeDaysDefault = 10;
// Limits of a service parameter, checked before it is read: its length in characters, its
// attributes in all, and the attributes of one element.
inline constexpr const char *MaxParamChars = "MAX_PARAM_CHARS";
inline constexpr int MaxParamCharsDefault = 64 * 1024 * 1024;
inline constexpr const char *MaxParamAttributes = "MAX_PARAM_ATTRIBUTES";
inline constexpr int MaxParamAttributesDefault = 2000000;
inline constexpr const char *MaxElementAttributes = "MAX_ELEMENT_ATTRIBUTES";
inline constexpr int MaxElementAttributesDefault = 100;
// Log-in lock-out: after this many wrong passwords in a row the operator is locked for the
// first period, doubled with every further failure up to the longest.
inline constexpr const char *LockoutFailures = "LOCKOUT_FAILURES";
inline constexpr int LockoutFailuresDefault = 5;
inline constexpr const char *LockoutFirstSeconds = "LOCKOUT_FIRST_SECONDS";
inline constexpr int LockoutFirstSecondsDefault = 60;
inline constexpr const char *LockoutMaxSeconds = "LOCKOUT_MAX_SECONDS";
inline constexpr int LockoutMaxSecondsDefault = 24 * 60 * 60;
// Sessions of the network server end after this many minutes without a call, and this many
// hours after the log-in whatever happens.
inline constexpr const char *SessionIdleMinutes = "SESSION_IDLE_MINUTES";
inline constexpr int SessionIdleMinutesDefault = 30;
inline constexpr const char *SessionMaxHours = "SESSION_MAX_HOURS";
inline constexpr int SessionMaxHoursDefault = 12;
// `qyappserver serve` appends a signed checkpoint of the audit log this often when the log
// has grown (0 = only when it stops).
inline constexpr const char *AuditCheckpointSeconds = "AUDIT_CHECKPOINT_SECONDS";
inline constexpr int AuditCheckpointSecondsDefault = 600;
// Connections the network server holds at once (further ones are closed as they arrive), and
// the seconds a connection may stay without a call, or without finishing its handshake.
inline constexpr const char *MaxConnections = "MAX_CONNECTIONS";
inline constexpr int MaxConnectionsDefault = 10000;
inline constexpr const char *ConnectionIdleSeconds = "CONNECTION_IDLE_SECONDS";
inline constexpr int ConnectionIdleSecondsDefault = 60;
// The largest request the network server reads, in bytes (answers are not limited by it); a
// 100,000-line price import is 18 to 25 MB, 61 MB with every name at its longest. The memory
// all requests still arriving may hold at once, in MB; and how long one may wait for its next
// bytes before its connection is closed.
inline constexpr const char *MaxRequestBytes = "MAX_REQUEST_BYTES";
inline constexpr int MaxRequestBytesDefault = 64 * 1024 * 1024;
inline constexpr const char *UploadMemoryMb = "UPLOAD_MEMORY_MB";
inline constexpr int UploadMemoryMbDefault = 1024;
inline constexpr const char *UploadStallSeconds = "UPLOAD_STALL_SECONDS";
inline constexpr int UploadStallSecondsDefault = 30;
// Password verifications of log-ins running at once in a server process (each takes 64 MiB);
// the others wait their turn, within their caller's deadline.
inline constexpr const char *MaxPasswordHashes = "MAX_PASSWORD_HASHES";
inline constexpr int MaxPasswordHashesDefault = 4;
// Log-ins from one source address (IPv4, IPv6 /64) a network server process lets wait at once;
// one more is refused as busy at once (the desk's client tries again shortly).
inline constexpr const char *MaxLoginsPerAddress = "MAX_LOGINS_PER_ADDRESS";
inline constexpr int MaxLoginsPerAddressDefault = 4;
// Database connections one network server process keeps open, each lent to one call at a time.
inline constexpr const char *DatabaseConnections = "DATABASE_CONNECTIONS";
inline constexpr int DatabaseConnectionsDefault = 16;
}

struct SettingInfo
{
    const char *key;
    const char *defaultText;
    bool isDate;            // else a whole number, 0 or more
    const char *meaning;
};
inline constexpr SettingInfo kSettings[] = {
    {Setting::BusinessDate, "today", true, "business date (yyyy-MM-dd); nothing is posted after it"},
    {Setting::MaxPriceAgeDays, "10", false, "days a price may be older than the posting date"},
    {Setting::MaxParamChars, "67108864", false, "longest service parameter, in characters"},
    {Setting::MaxParamAttributes, "2000000", false, "most attributes in one service parameter"},
    {Setting::MaxElementAttributes, "100", false, "most attributes of one element of a parameter"},
    {Setting::LockoutFailures, "5", false, "wrong passwords in a row that lock an operator"},
    {Setting::LockoutFirstSeconds, "60", false, "first lock-out, in seconds (doubled with every further failure)"},
    {Setting::LockoutMaxSeconds, "86400", false, "longest lock-out, in seconds"},
    {Setting::SessionIdleMinutes, "30", false, "minutes a network session lasts without a call"},
    {Setting::SessionMaxHours, "12", false, "hours a network session lasts at most"},
    {Setting::AuditCheckpointSeconds, "600", false, "seconds between signed audit checkpoints of a running server (0 = only at its stop)"},
    {Setting::MaxConnections, "10000", false, "connections the network server holds at once (read at its start)"},
    {Setting::ConnectionIdleSeconds, "60", false, "seconds a network connection may stay without a call (read at its start)"},
    {Setting::MaxRequestBytes, "67108864", false, "largest request the network server reads, in bytes (read at its start)"},
    {Setting::UploadMemoryMb, "1024", false, "MB all requests still arriving at the network server may hold (read at its start)"},
    {Setting::UploadStallSeconds, "30", false, "seconds a request may stop arriving before its connection is closed (read at its start)"},
    {Setting::MaxPasswordHashes, "4", false, "log-in password checks the network server runs at once, 64 MiB each (read at its start)"},
    {Setting::MaxLoginsPerAddress, "4", false, "log-ins from one address (IPv4, IPv6 /64) the network server lets wait at once (read at its start)"},
    {Setting::DatabaseConnections, "16", false, "database connections one network server keeps open (read at its start)"},
};

// The stored text, or a null QString. Throws DbError.
QYAPPSERVER_EXPORT QString readSetting(ServerDb &db, const char *key);
// The stored whole number when it is one and not negative, else the fallback.
QYAPPSERVER_EXPORT int readSettingInt(ServerDb &db, const char *key, int fallback);
// Several settings in one statement: the stored texts by key (absent keys left out).
QYAPPSERVER_EXPORT QHash<QString, QString> readSettings(ServerDb &db, std::initializer_list<const char *> keys);
// A whole number of such a read, by the rule of readSettingInt.
QYAPPSERVER_EXPORT int settingInt(const QHash<QString, QString> &read, const char *key, int fallback);
