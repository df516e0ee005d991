#pragma once
// The audit log as a hash chain: every row carries a BLAKE2b hash (libsodium's generic hash)
// over its own content and the hash of the row before it, and t_audit_head keeps the number
// of rows and the last hash, so an edited, inserted, removed or reordered row is detected.
//
// Writers only insert their rows (appendAudit, inside the change's own transaction, so no
// change commits without its row); they take no lock of the chain. After the commit a sealer
// (sealAudit) links the committed rows into the chain: each gets its place (l_seq), the hash
// of the row before it and its own. Only sealers take the head, so writers of every server
// never wait for each other's audit rows, and two servers' sealers take turns.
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
// Several rows in order (they are sealed in the order of their ids, which is this one).
QYAPPSERVER_EXPORT void appendAudit(ServerDb &db, const QList<AuditEntry> &entries);

// Links the committed rows not yet in the chain into it, in the order of their ids as they
// are found: the head's lock (FOR UPDATE on PostgreSQL, the write lock on SQLite) makes two
// sealers take turns, so every row is sealed exactly once, also one that committed after a
// row with a higher id was sealed (it takes the next place then). Transactions of its own:
// never call it inside one. The number of rows sealed; throws DbError.
//
// QY_TEST_HOLD_AUDIT_SEAL=1 in the environment makes it seal nothing, so that the tests can
// leave committed rows unsealed, as a server killed after their commit would.
QYAPPSERVER_EXPORT qint64 sealAudit(ServerDb &db);
// The same, or (SkipIfHeld, on PostgreSQL) nothing when another sealer holds the head: its
// round is under way, and kSealHeld is the answer. That round may have read the rows to
// seal before the latest commits: the caller tries again until a round is its own or finds
// nothing to seal.
enum class SealTurn { Wait, SkipIfHeld };
constexpr qint64 kSealHeld = -1;
QYAPPSERVER_EXPORT qint64 sealAudit(ServerDb &db, SealTurn turn);

struct AuditCheck
{
    bool ok = true;
    qint64 rows = 0;           // rows of the chain checked (sealed rows)
    qint64 firstBroken = 0;    // l_id of the first row that does not verify; 0 = none or at the end
    QString why;               // what is wrong, in English, for the command line
    qint64 unsealed = 0;       // rows committed but not sealed yet (in no chain, no checkpoint)
    qint64 firstUnsealed = 0;  // l_id of the first of them
};

// Reads the whole log in the chain's order; a read transaction of its own. Rows not sealed yet
// are counted, not checked; one of them that carries a hash was not written by a server.
QYAPPSERVER_EXPORT AuditCheck verifyAuditChain(ServerDb &db);
// The same, telling each verified row's place in the log (1 = the first) and its hash.
QYAPPSERVER_EXPORT AuditCheck verifyAuditChain(ServerDb &db, const std::function<void(qint64, const QString &)> &onRow);

// Hashes the rows written before the chain existed (schema upgrade).
void chainExistingAudit(ServerDb &db);
