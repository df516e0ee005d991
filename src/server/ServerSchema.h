#pragma once
// The server database's schema: numbered versions applied in order, each a list of statements
// in one transaction and an optional step of code, the whole schema on a new database. Column
// types differ per driver only where exactness needs it: decimals are NUMERIC on PostgreSQL
// and TEXT on SQLite (whose NUMERIC affinity would turn them into doubles).
#include "qyappserver_export.h"
#include <QString>

class ServerDb;

namespace ServerSchema {

// The version this server creates and upgrades to.
QYAPPSERVER_EXPORT int latestVersion();
// The database's version, 0 before any; read without a write lock. Throws DbError.
QYAPPSERVER_EXPORT int version(ServerDb &db);
// Applies the versions after the database's up to `upTo`, deciding again under the write lock
// (another server may be upgrading at the same moment). False with a text when one fails (the
// database keeps the version it had) or when the database is newer than this server.
bool upgrade(ServerDb &db, int upTo, QString *error);

}
