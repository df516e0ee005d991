#include "AuditChain.h"
#include "BoundRows_p.h"
#include "ServerDb.h"
#include <sodium.h>
#include <stdexcept>

#define QY_STRINGIFY2(x) #x
#define QY_STRINGIFY(x) QY_STRINGIFY2(x)

namespace {

void ensureSodium()
{
    // The static runs the initialisation once. sodium_init gives 1 when the library is already
    // initialised, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium cannot be initialised");
}

// Each field as a null mark or a length and its UTF-8 bytes, so no two different rows give
// the same byte stream.
void feed(crypto_generichash_state &st, const QVariant &v)
{
    // The mark is 0 for a null and 1 for a value, so a null and an empty text hash differently.
    const unsigned char isNull = v.isNull() ? 0 : 1;
    crypto_generichash_update(&st, &isNull, 1);
    if (v.isNull())
        return;
    const QByteArray b = v.toString().toUtf8();
    const quint64 n = quint64(b.size());
    unsigned char len[8];
    // The length is laid out lowest byte first on every machine: 300 gives 44, 1 and six zeros.
    // Without it, "ab" then "c" would feed the same text bytes as "a" then "bc".
    for (int i = 0; i < 8; ++i)
        len[i] = static_cast<unsigned char>(n >> (8 * i));
    crypto_generichash_update(&st, len, sizeof len);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char *>(b.constData()), b.size());
}

QString hashOf(const QString &prev, const AuditEntry &e)
{
    ensureSodium();
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, crypto_generichash_BYTES);
    // The order and form of these fields are part of the stored data: changing them makes rows
    // already written fail the check.
    feed(st, prev);
    feed(st, e.time);
    feed(st, e.operatorId.isNull() ? QVariant() : QVariant(QString::number(e.operatorId.toLongLong())));
    feed(st, e.operation);
    feed(st, e.record);
    feed(st, e.outcome);
    feed(st, e.before);
    feed(st, e.after);
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash_final(&st, out, sizeof out);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

AuditEntry entryOf(const ServerDb::Cursor &q)
{
    // Column order of QY_AUDIT_COLUMNS below.
    AuditEntry e;
    e.time = q.value(1).toString();
    e.operatorId = q.value(2).isNull() ? QVariant() : QVariant(q.value(2).toLongLong());
    e.operation = q.value(3).toString();
    e.record = q.value(4).isNull() ? QVariant() : QVariant(q.value(4).toString());
    e.outcome = q.value(5).toString();
    e.before = q.value(6).isNull() ? QVariant() : QVariant(q.value(6).toString());
    e.after = q.value(7).isNull() ? QVariant() : QVariant(q.value(7).toString());
    return e;
}

// Column order of entryOf, then the chain's own columns.
#define QY_AUDIT_COLUMNS "l_id, vc_time, l_operator, vc_operation, vc_record, vc_outcome, vc_before, vc_after"
const char *const kChained = "SELECT " QY_AUDIT_COLUMNS ", vc_prev, vc_hash, l_seq FROM t_audit"
                             " WHERE l_seq IS NOT NULL ORDER BY l_seq";
// Rows written before the chain existed, in the order they were written.
const char *const kBeforeChain = "SELECT " QY_AUDIT_COLUMNS " FROM t_audit ORDER BY l_id";
// The next rows to seal. One that carries a hash already was not written by a server: it is
// left out, and verifyAuditChain names it.
// The batch (rows per transaction, so that none holds the head long) is part of the text: a
// bound limit has PostgreSQL plan the statement at every call.
#define QY_SEAL_BATCH 500
const char *const kToSeal = "SELECT " QY_AUDIT_COLUMNS " FROM t_audit WHERE l_seq IS NULL AND vc_hash IS NULL"
                            " ORDER BY l_id LIMIT " QY_STRINGIFY(QY_SEAL_BATCH);
constexpr int kSealBatch = QY_SEAL_BATCH;
#undef QY_SEAL_BATCH
#undef QY_AUDIT_COLUMNS

// A null text would be bound as SQL NULL; the first row's predecessor is the empty text.
QString nonNull(const QString &s)
{
    return s.isNull() ? QString(QLatin1String("")) : s;
}

bool sealingHeld()
{
    return qEnvironmentVariableIntValue("QY_TEST_HOLD_AUDIT_SEAL") == 1;
}

} // namespace

void appendAudit(ServerDb &db, const AuditEntry &e)
{
    appendAudit(db, QList<AuditEntry>{e});
}

void appendAudit(ServerDb &db, const QList<AuditEntry> &entries)
{
    const QString insert = QStringLiteral(
        "INSERT INTO t_audit (vc_time, l_operator, vc_operation, vc_record, vc_outcome, vc_before, vc_after)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (entries.size() == 1) {
        const AuditEntry &e = entries.first();
        db.query(insert, {e.time, e.operatorId, e.operation, e.record, e.outcome, e.before, e.after});
        return;
    }
    if (entries.isEmpty())
        return;
    // A batch's rows in one statement, in the batch's order, so their ids are as row after row.
    BoundRows rows{{"vc_time", "VARCHAR"}, {"l_operator", "INTEGER"}, {"vc_operation", "VARCHAR"}, {"vc_record", "VARCHAR"},
                   {"vc_outcome", "VARCHAR"}, {"vc_before", "VARCHAR"}, {"vc_after", "VARCHAR"}};
    for (const AuditEntry &e : entries)
        rows.add({e.time, e.operatorId, e.operation, e.record, e.outcome, e.before, e.after});
    db.query(QStringLiteral("INSERT INTO t_audit (vc_time, l_operator, vc_operation, vc_record, vc_outcome, vc_before, vc_after)"
                            " SELECT j.vc_time, j.l_operator, j.vc_operation, j.vc_record, j.vc_outcome, j.vc_before, j.vc_after"
                            " FROM ") + rows.table(db, QStringLiteral("j")) + QStringLiteral(" ORDER BY j.qy_n"),
             {rows.value()});
}

qint64 sealAudit(ServerDb &db)
{
    return sealAudit(db, SealTurn::Wait);
}

qint64 sealAudit(ServerDb &db, SealTurn turn)
{
    if (sealingHeld())
        return 0;
    {
        // Nothing to seal, the usual answer: no lock taken. In the order of the partial index
        // of unsealed rows, so that it is the plan whatever the statistics say of them (a
        // scan that expects one soon would read every sealed row first).
        ServerDb::Cursor q = db.query(QStringLiteral(
            "SELECT l_id FROM t_audit WHERE l_seq IS NULL AND vc_hash IS NULL ORDER BY l_id LIMIT 1"));
        if (!q.next())
            return 0;
    }
    // SQLite's write transaction waits for the other writer in any case.
    const bool skip = turn == SealTurn::SkipIfHeld && db.isPostgres();
    qint64 total = 0;
    for (;;) {
        ServerDb::Transaction tx(db, ServerDb::Mode::Write);
        qint64 count = 0;
        QString prev;
        {
            ServerDb::Cursor head = db.query(QStringLiteral("SELECT l_count, vc_hash FROM t_audit_head WHERE l_id = 1")
                                             + db.forUpdate() + (skip ? QStringLiteral(" SKIP LOCKED") : QString()));
            if (!head.next()) {
                if (skip && db.query(QStringLiteral("SELECT 1 FROM t_audit_head WHERE l_id = 1")).next())
                    return total > 0 ? total : kSealHeld;   // another sealer's round is under way
                throw DbError("the audit log has no head row");
            }
            count = head.value(0).toLongLong();
            prev = nonNull(head.value(1).toString());
        }
        // Read after the head's lock is held: on PostgreSQL this statement sees every row
        // committed until now, and none a sealer before it has sealed.
        QList<QPair<qint64, AuditEntry>> rows;
        {
            ServerDb::Cursor q = db.query(QString::fromLatin1(kToSeal));
            while (q.next())
                rows.append({q.value(0).toLongLong(), entryOf(q)});
        }
        if (!rows.isEmpty()) {
            // One statement for the batch's rows, whatever their number.
            BoundRows sealed{{"l_id", "INTEGER"}, {"l_seq", "INTEGER"}, {"vc_prev", "VARCHAR"}, {"vc_hash", "VARCHAR"}};
            for (const auto &r : rows) {
                const QString hash = hashOf(prev, r.second);
                sealed.add({r.first, ++count, prev, hash});
                prev = hash;
            }
            db.query(QStringLiteral("UPDATE t_audit SET l_seq = j.l_seq, vc_prev = j.vc_prev, vc_hash = j.vc_hash FROM ")
                         + sealed.table(db, QStringLiteral("j")) + QStringLiteral(" WHERE t_audit.l_id = j.l_id"),
                     {sealed.value()}, ServerDb::Plan::OneForAll);   // by the key, whatever the rows
            db.query(QStringLiteral("UPDATE t_audit_head SET l_count = ?, vc_hash = ? WHERE l_id = 1"), {count, prev});
        }
        tx.commit();
        total += rows.size();
        if (rows.size() < kSealBatch)
            return total;
    }
}

AuditCheck verifyAuditChain(ServerDb &db)
{
    return verifyAuditChain(db, {});
}

AuditCheck verifyAuditChain(ServerDb &db, const std::function<void(qint64, const QString &)> &onRow)
{
    AuditCheck c;
    ServerDb::Transaction tx(db, ServerDb::Mode::Read);
    QString prev;
    {
        ServerDb::Cursor q = db.query(QString::fromLatin1(kChained));
        while (q.next()) {
            ++c.rows;
            const qint64 id = q.value(0).toLongLong();
            const QString storedPrev = q.value(8).toString();
            const QString stored = q.value(9).toString();
            const qint64 place = q.value(10).toLongLong();
            if (place != c.rows) {
                c = {false, c.rows, id, QStringLiteral("row %1 stands at place %2 of the chain, where place %3 belongs"
                                                       " (a row was removed, inserted or moved)").arg(id).arg(place).arg(c.rows)};
                return c;
            }
            if (storedPrev != prev) {
                c = {false, c.rows, id, QStringLiteral("row %1 does not follow the row before it (a row was removed, inserted or moved)").arg(id)};
                return c;
            }
            if (hashOf(prev, entryOf(q)) != stored) {
                c = {false, c.rows, id, QStringLiteral("row %1 was changed after it was written").arg(id)};
                return c;
            }
            prev = stored;
            if (onRow)
                onRow(c.rows, stored);
        }
    }
    {
        // Rows not sealed yet hold no hash; one with a hash was put there by someone else.
        ServerDb::Cursor q = db.query(QStringLiteral("SELECT l_id, vc_prev, vc_hash FROM t_audit WHERE l_seq IS NULL ORDER BY l_id"));
        while (q.next()) {
            const qint64 id = q.value(0).toLongLong();
            if (!q.isNull(1) || !q.isNull(2)) {
                c = {false, c.rows, id, QStringLiteral("row %1 carries a hash but has no place in the chain"
                                                       " (it was not sealed by a server)").arg(id)};
                return c;
            }
            if (c.unsealed++ == 0)
                c.firstUnsealed = id;
        }
    }
    ServerDb::Cursor head = db.query(QStringLiteral("SELECT l_count, vc_hash FROM t_audit_head WHERE l_id = 1"));
    const bool found = head.next();
    if (!found || head.integer(0) != c.rows || head.text(1) != prev) {
        c.ok = false;
        c.why = QStringLiteral("the log ends after %1 rows, but %2 were written (rows were removed at its end)")
                    .arg(c.rows).arg(found ? head.integer(0) : 0);
    }
    return c;
}

void chainExistingAudit(ServerDb &db)
{
    QList<QPair<qint64, AuditEntry>> rows;
    {
        ServerDb::Cursor q = db.queryOnce(QString::fromLatin1(kBeforeChain));
        while (q.next())
            rows.append({q.value(0).toLongLong(), entryOf(q)});
    }
    QString prev = nonNull(QString());
    for (const auto &r : rows) {
        const QString hash = hashOf(prev, r.second);
        db.query(QStringLiteral("UPDATE t_audit SET vc_prev = ?, vc_hash = ? WHERE l_id = ?"), {prev, hash, r.first});
        prev = hash;
    }
    db.queryOnce(QStringLiteral("UPDATE t_audit_head SET l_count = ?, vc_hash = ? WHERE l_id = 1"), {qint64(rows.size()), prev});
}
