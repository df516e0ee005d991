#pragma once
// Signed checkpoints of the audit chain, kept outside the database: the number of rows, the
// last hash and the time, signed with an Ed25519 key whose secret half is in a file of its own
// (never in the database). Whoever can write the tables can recompute the chain, but not sign
// its head: a chain that is shorter than, or does not extend, a checkpoint is refused with the
// public key alone.
//
// A key file holds the key in hex on one line; the secret one is created 0600 (whatever the
// umask) and refused when others may read it. One checkpoint per line:
//   qy-audit-checkpoint 1 rows=N head=HEX time=ISO-UTC sig=HEX
// and the signature covers the line up to " sig=".
#include "AuditChain.h"
#include "qyappserver_export.h"
#include <QByteArray>
#include <QList>
#include <QString>

class ServerDb;

struct AuditCheckpoint
{
    qint64 rows = 0;
    QString head;            // hex hash of the last row; empty for an empty log
    QString time;            // ISO 8601, UTC
    QByteArray signature;    // 64 bytes
};

// FILE.audit-key beside a SQLite database; empty for a PostgreSQL URL (no natural place).
QYAPPSERVER_EXPORT QString defaultAuditKeyPath(const QString &database);
// FILE.audit-checkpoints beside a SQLite database, else beside the key (KEY.checkpoints).
QYAPPSERVER_EXPORT QString defaultCheckpointPath(const QString &database, const QString &keyPath);
QYAPPSERVER_EXPORT QString publicKeyPathOf(const QString &keyPath);

// Creates the key pair (KEY 0600 and KEY.pub) when KEY does not exist. *created says whether
// it did; *publicHex is the public key either way.
QYAPPSERVER_EXPORT bool ensureAuditKey(const QString &keyPath, bool *created, QString *publicHex, QString *error);
// The 64-byte secret key; refused when the file may be read by others than its owner.
QYAPPSERVER_EXPORT bool readAuditSecretKey(const QString &keyPath, QByteArray &secret, QString *error);
QYAPPSERVER_EXPORT bool readAuditPublicKey(const QString &path, QByteArray &publicKey, QString *error);
// Wipes a secret key held in memory.
QYAPPSERVER_EXPORT void wipeKey(QByteArray &key);

// Signs the chain's head as it is committed now: the rows sealed so far (sealAudit first for
// every committed one). A read transaction of its own. Throws DbError.
QYAPPSERVER_EXPORT AuditCheckpoint signAuditHead(ServerDb &db, const QByteArray &secret);
QYAPPSERVER_EXPORT QString checkpointLine(const AuditCheckpoint &c);
QYAPPSERVER_EXPORT bool parseCheckpointLine(const QString &line, AuditCheckpoint &c);
QYAPPSERVER_EXPORT bool checkpointSignatureValid(const AuditCheckpoint &c, const QByteArray &publicKey);
// Appends one line and flushes it to disk.
QYAPPSERVER_EXPORT bool appendCheckpoint(const QString &path, const AuditCheckpoint &c, QString *error);

// The chain's own check, then every checkpoint of the file: each must verify with the public
// key, and the chain must hold at least its rows with the same hash at its last one.
QYAPPSERVER_EXPORT AuditCheck verifyAuditWithCheckpoints(ServerDb &db, const QString &checkpointPath,
                                                         const QByteArray &publicKey);
