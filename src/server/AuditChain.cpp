#include "AuditChain.h"
#include "ServerDb.h"
#include <sodium.h>
#include <stdexcept>

namespace {

void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium cannot be initialised");
}

// Each field as a null mark or a length and its UTF-8 bytes, so no two different rows give
// the same byte stream.
void feed(crypto_generichash_state &st, const QVariant &v)
{
    const unsigned char isNull = v.isNull() ? 0 : 1;
    crypto_generichash_update(&st, &isNull, 1);
    if (v.isNull())
        return;
    const QByteArray b = v.toString().toUtf8();
    const quint64 n = quint64(b.size());
    unsigned char len[8];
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
    // Column order of kRowColumns.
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

const char *const kRows = "SELECT l_id, vc_time, l_operator, vc_operation, vc_record, vc_outcome, vc_before, vc_after,"
                          " vc_prev, vc_hash FROM t_audit ORDER BY l_id";

// A null text would be bound as SQL NULL; the first row's predecessor is the empty text.
QString nonNull(const QString &s)
{
    return s.isNull() ? QString(QLatin1String("")) : s;
}

} // namespace

void appendAudit(ServerDb &db, const AuditEntry &e)
{
    appendAudit(db, QList<AuditEntry>{e});
}

void appendAudit(ServerDb &db, const QList<AuditEntry> &entries)
{
    if (entries.isEmpty())
        return;
    qint64 count = 0;
    QString prev;
    {
        ServerDb::Cursor head = db.query(QStringLiteral("SELECT l_count, vc_hash FROM t_audit_head WHERE l_id = 1") + db.forUpdate());
        if (!head.next())
            throw DbError("the audit log has no head row");
        count = head.value(0).toLongLong();
        prev = nonNull(head.value(1).toString());
    }
    const QString insert = QStringLiteral(
        "INSERT INTO t_audit (vc_time, l_operator, vc_operation, vc_record, vc_outcome, vc_before,"
        " vc_after, vc_prev, vc_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const AuditEntry &e : entries) {
        const QString hash = hashOf(prev, e);
        db.query(insert, {e.time, e.operatorId, e.operation, e.record, e.outcome, e.before, e.after, prev, hash});
        prev = hash;
        ++count;
    }
    db.query(QStringLiteral("UPDATE t_audit_head SET l_count = ?, vc_hash = ? WHERE l_id = 1"), {count, prev});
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
        ServerDb::Cursor q = db.query(QString::fromLatin1(kRows));
        while (q.next()) {
            ++c.rows;
            const qint64 id = q.value(0).toLongLong();
            const QString storedPrev = q.value(8).toString();
            const QString stored = q.value(9).toString();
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
        ServerDb::Cursor q = db.queryOnce(QString::fromLatin1(kRows));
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
