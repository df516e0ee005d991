#pragma once
// The address of a server database: a SQLite file or a PostgreSQL URL, as --database takes it.
#include "qyappserver_export.h"
#include <QString>

struct QYAPPSERVER_EXPORT DatabaseSpec
{
    enum class Kind { SQLite, PostgreSQL };
    Kind kind = Kind::SQLite;
    QString path;                  // SQLite file
    QString host, user, password, database;
    int port = -1;
    // A file path, or postgresql://user[:password]@host[:port]/database[?host=/socket/dir].
    // A host starting with "/" (percent-encoded in the URL) is a Unix socket folder.
    static bool parse(const QString &text, DatabaseSpec &out, QString *error);
};
