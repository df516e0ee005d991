#pragma once
// Where the host keeps its things: the ini file, the database, and the settings read from the
// ini file (list colours, last operator, window geometry).
//
// The ini file is the program's path with ".ini" (IniFilename) when that file exists or the
// program runs from its build tree; an installed program keeps it in the user's configuration
// folder instead, where the settings can be written. `--ini FILE` names one outright.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

struct HostOptions
{
    QString database;      // --database FILE|URL; empty: from the ini file or the default
    QString server;        // --server HOST:PORT: a shared application server instead
    QString ca;            // --ca FILE: its root certificate (TLS)
    QString ini;           // --ini FILE
    QString moduleLibrary; // --module FILE; empty: libqyARCLS.so
    QString error;         // a bad command line, with what was wrong
    bool help = false;
};

HostOptions parseHostOptions(const QStringList &arguments);
QString hostUsage();

namespace HostConfig {

// Chooses the ini file (see above) and installs it as IniFilename(); returns it.
QString setUpIniFile(const QString &explicitPath);

// The database: the command line's, else the ini file's [Database] Path, else
// "qyarcls.db" in the user's data folder.
QString databasePath(const QString &fromCommandLine);
QString defaultDatabasePath();
// Whether a database text names a file (a PostgreSQL URL does not).
bool isFileDatabase(const QString &database);

// The shared application server to log in at, with its root certificate: the command line's
// --server and --ca, else (unless the command line names a database) [Server] Address and
// CA of the ini file. An empty address: open the database in this process.
struct ServerChoice
{
    QString address;
    QString ca;
};
ServerChoice serverChoice(const HostOptions &options);

// The four list colours of the host settings block, from [Colors] of the ini file:
// "#RRGGBB" or a decimal colour value (red in the lowest byte). Missing keys are written
// with their defaults, so a person finds them to edit.
struct ListColors
{
    std::uint32_t row;
    std::uint32_t evenRow;
    std::uint32_t selectedRow;
    std::uint32_t unverifiedFont;
};
ListColors readListColors();
// A colour text as a colour value; ok false (and 0) when it is neither form.
std::uint32_t parseColor(const QString &text, bool *ok);
QString colorText(std::uint32_t value);

QString lastOperator();
void setLastOperator(const QString &login);

QByteArray windowGeometry(const QString &window);
void setWindowGeometry(const QString &window, const QByteArray &geometry);

}
