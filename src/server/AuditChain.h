#pragma once
// The audit log as a hash chain: every row carries a BLAKE2b hash (libsodium's generic hash)
// over its own content and the hash of the row before it, and t_audit_head keeps the number
// of rows and the last hash, so an edited, inserted, removed or reordered row is detected.
// Rows are appended only through appendAudit, inside the caller's write transaction, which
// holds the chain's head until it commits.
#include "qyappserver_export.h"
#include <QString>
#include <QVariant>
#include <functional>

class ServerDb;

struct AuditEntry
{
    QString time;
    QVariant operatorId;     // null for an unknown or no operator
    QString operation;
    QVariant record;         // null when the row concerns no record
    QString outcome;
    QVariant before, after;  // JSON texts or null
};

// Throws DbError when the row cannot be written; the caller's transaction then fails.
QYAPPSERVER_EXPORT void appendAudit(ServerDb &db, const AuditEntry &e);
// Several rows in order: the chain's head is read and written once for the batch.
QYAPPSERVER_EXPORT void appendAudit(ServerDb &db, const QList<AuditEntry> &entries);

struct AuditCheck
{
    bool ok = true;
    qint64 rows = 0;           // rows checked
    qint64 firstBroken = 0;    // l_id of the first row that does not verify; 0 = none or at the end
    QString why;               // what is wrong, in English, for the command line
};

// Reads the whole log in order; a read transaction of its own.
QYAPPSERVER_EXPORT AuditCheck verifyAuditChain(ServerDb &db);
// The same, telling each verified row's place in the log (1 = the first) and its hash.
QYAPPSERVER_EXPORT AuditCheck verifyAuditChain(ServerDb &db, const std::function<void(qint64, const QString &)> &onRow);

// Hashes the rows written before the chain existed (schema upgrade).
void chainExistingAudit(ServerDb &db);
