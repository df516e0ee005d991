// A record's history and the audit log's check, for the desk.
//
// "ARCLS_History" <Params ItemID="N"/> answers the record's events (RecordHistory.h), readable
// by whoever may see the record's book; the result is the number of events.
//
// "ARCLS_AuditVerify" <Params/> checks the audit chain (and, where the server knows them, its
// signed checkpoints) for an operator with the right of the form "ARCLS_AUDIT" (bit 1). One
// row: L_OK, L_ROWS checked, VC_WHY what is wrong (in English, as the command line says it),
// L_SIGNED 1 when the checkpoints were checked too, VC_CHECKPOINT the local time of the last
// checkpoint whose signature verifies (empty when there is none) and L_CHECKPOINT_ROWS the rows
// it signed. The result is 1 when the log verifies, else 0.
#include "AuditChain.h"
#include "AuditCheckpoint.h"
#include "RecordHistory.h"
#include "ServerTexts.h"
#include "ServiceContext.h"
#include <QFile>
#include <QTextStream>

namespace {

void opHistory(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const int id = p.root.integer(QStringLiteral("ItemID"));
    const HistoryAnswer h = recordHistory(ctx.db, id, [&ctx](int book) { return ctx.rights(book).has_value(); });
    if (!h.refusal.isEmpty())
        throw ServiceError(h.refusal);
    reply.data = h.rows;
    reply.result = h.events;
}

// The last checkpoint of the file that verifies with the public key.
std::optional<AuditCheckpoint> lastCheckpoint(const QString &path, const QByteArray &publicKey)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    std::optional<AuditCheckpoint> last;
    while (!in.atEnd()) {
        AuditCheckpoint c;
        if (parseCheckpointLine(in.readLine().trimmed(), c) && checkpointSignatureValid(c, publicKey))
            last = c;
    }
    return last;
}

void opAuditVerify(OpContext &ctx, const ServiceParams &, ServerReply &reply)
{
    int rights = 0;
    {
        ServerDb::Cursor q = ctx.db.query(QStringLiteral("SELECT l_rights FROM t_form_right WHERE l_operator = ? AND vc_form = ?"),
                                          {ctx.op, QStringLiteral("ARCLS_AUDIT")});
        rights = q.next() ? int(q.integer(0)) : 0;
    }
    if (!(rights & 1))
        throw ServiceError(Texts::noAuditRight());
    QByteArray publicKey;
    const bool signedToo = !ctx.checkpointPath.isEmpty() && QFile::exists(ctx.checkpointPath)
                           && readAuditPublicKey(ctx.publicKeyPath, publicKey, nullptr);
    const AuditCheck c = signedToo ? verifyAuditWithCheckpoints(ctx.db, ctx.checkpointPath, publicKey) : verifyAuditChain(ctx.db);
    reply.data = makeRecordSet({{QStringLiteral("L_OK"), FieldType::Integer},
                                {QStringLiteral("L_ROWS"), FieldType::Integer},
                                {QStringLiteral("VC_WHY"), FieldType::String},
                                {QStringLiteral("L_SIGNED"), FieldType::Integer},
                                {QStringLiteral("VC_CHECKPOINT"), FieldType::String, 32},
                                {QStringLiteral("L_CHECKPOINT_ROWS"), FieldType::Integer}});
    QVariant when, signedRows;
    if (signedToo) {
        if (const auto last = lastCheckpoint(ctx.checkpointPath, publicKey)) {
            when = QDateTime::fromString(last->time, Qt::ISODateWithMs).toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            signedRows = last->rows;
        }
    }
    reply.data->appendRow({c.ok ? 1 : 0, c.rows, c.why, signedToo ? 1 : 0, when, signedRows});
    reply.result = c.ok ? 1 : 0;
}

} // namespace

void registerHistoryOps(QHash<QString, OpEntry> &ops)
{
    ops.insert(QStringLiteral("ARCLS_History"), {opHistory, false});
    ops.insert(QStringLiteral("ARCLS_AuditVerify"), {opAuditVerify, false});
}
