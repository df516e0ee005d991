// Generating the reclassification (the move of a holding from amortised cost to fair value
// through profit or loss, posted on a date) and rolling it back.
#include "DayNumber.h"
#include "PostingBatch_p.h"
#include "ServerTexts.h"
#include <QJsonArray>
#include <QSet>
#include <QSqlRecord>
#include <algorithm>

namespace {

// A statement's answer (a RETURNING clause) as whole rows, ordered by `orderBy` (a whole-number
// column): the order of RETURNING rows is not defined.
QJsonArray returnedRows(ServerDb::Cursor &q, const QString &orderBy)
{
    const QSqlRecord f = q.record();
    const int key = f.indexOf(orderBy);
    QList<QPair<qint64, QJsonObject>> rows;
    while (q.next())
        rows.append({q.value(key).toLongLong(), OpContext::rowJson(f, q)});
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QJsonArray out;
    for (const auto &r : rows)
        out.append(r.second);
    return out;
}

QJsonObject returnedRow(ServerDb::Cursor q)
{
    if (!q.next())
        throw DbError("a changed row did not come back");
    return OpContext::rowJson(q.record(), q);
}

// One INSERT of several posting lines (at most five to a record: the same few texts recur).
QString postingInsert(int lines)
{
    QString sql = QStringLiteral("INSERT INTO t_arcls_posting (l_entry, l_ztbh, d_date, l_line, vc_kmdm, vc_kmmc, d_debit,"
                                 " d_credit, vc_zy, l_reverses) VALUES ");
    for (int i = 0; i < lines; ++i)
        sql += i ? QStringLiteral(", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") : QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    return sql + QStringLiteral(" RETURNING *");
}

void opCreateData(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QList<int> ids = parseIdList(p.root.required(QStringLiteral("idstr")), QStringLiteral("idstr"), false);
    const QDate date = postingDateParam(p);
    const QDate business = ctx.businessDate();
    QString refusal;
    if (PostingPlan::checkDate(date, business, &refusal) != PostingPlan::Refusal::None)
        throw ServiceError(refusal);
    const QVariant dateValue = ServerDb::fromDate(date);
    const PostingBatch batch = loadPostingBatch(ctx, ids, date, true);

    QSet<int> posted;   // holdings this batch has moved already
    QList<OpContext::AuditRow> audits;
    for (int id : ids) {
        const PlannedRecord planned = planRecord(ctx, batch, id, posted);
        const ArclsRecord &rec = planned.record->rec;
        const BatchHolding *h = planned.holding;
        const BatchQuote *a = planned.quote;
        const PostingPlan::Posting &plan = planned.plan;

        const QString now = ctx.now();
        QJsonObject entryRow;
        int entry = 0;
        {
            ServerDb::Cursor q = ctx.db.query(QStringLiteral(
                "INSERT INTO t_arcls_entry (l_arcls, l_holding, l_ztbh, d_date, d_date_before, d_sl, d_cb_before,"
                " d_lxtz_before, d_jzzb_before, vc_fl_before, d_amortised, d_hqrq, l_hqjsfs, d_price, d_fair, d_gain,"
                " l_operator, vc_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING *"),
                {rec.id, h->id, rec.book, dateValue, ServerDb::fromDate(rec.date),
                 ServerDb::fromDecimal(h->amounts.quantity), ServerDb::fromDecimal(h->amounts.cost),
                 ServerDb::fromDecimal(h->amounts.interestAdjustment), ServerDb::fromDecimal(h->amounts.allowance), h->fl,
                 ServerDb::fromDecimal(plan.amortised), ServerDb::fromDate(a->quote.date), int(h->amounts.basis),
                 ServerDb::fromDecimal(plan.price),
                 ServerDb::fromDecimal(plan.fair), ServerDb::fromDecimal(plan.gain), ctx.op, now});
            if (!q.next())
                throw DbError("insert returned no row");
            const QSqlRecord f = q.record();
            entry = q.value(f.indexOf(QStringLiteral("l_id"))).toInt();
            entryRow = OpContext::rowJson(f, q);
        }

        QJsonArray lineRows;
        if (!plan.lines.isEmpty()) {
            QVariantList binds;
            int n = 0;
            for (const PostingPlan::Line &l : plan.lines)
                binds << entry << rec.book << dateValue << ++n << l.code << l.name << ServerDb::fromDecimal(l.debit)
                      << ServerDb::fromDecimal(l.credit) << l.memo << QVariant();
            ServerDb::Cursor q = ctx.db.query(postingInsert(int(plan.lines.size())), binds);
            lineRows = returnedRows(q, QStringLiteral("l_line"));
        }
        const QJsonObject holdingRow = returnedRow(ctx.db.query(QStringLiteral(
            "UPDATE t_holding SET vc_fl = ?, d_cb = ?, d_lxtz = ?, d_jzzb = ? WHERE l_id = ? RETURNING *"),
            {rec.newFl, ServerDb::fromDecimal(plan.after.cost), ServerDb::fromDecimal(plan.after.interestAdjustment),
             ServerDb::fromDecimal(plan.after.allowance), h->id}));
        const QJsonObject recordRow = returnedRow(ctx.db.query(QStringLiteral(
            "UPDATE t_arcls SET l_cflzt = 2, d_date = ?, d_scrq = ?, l_scr = ?, vc_scsj = ? WHERE l_id = ? RETURNING *"),
            {dateValue, ServerDb::fromDate(ctx.at.date()), ctx.op, now, rec.id}));
        posted.insert(h->id);
        QJsonObject before{{QStringLiteral("record"), planned.record->row}, {QStringLiteral("holding"), h->row}};
        QJsonObject after{{QStringLiteral("record"), recordRow},
                          {QStringLiteral("holding"), holdingRow},
                          {QStringLiteral("entry"), entryRow},
                          {QStringLiteral("lines"), lineRows}};
        audits.append({QString::number(rec.id), QStringLiteral("OK"), before, after});
    }
    ctx.audit(audits);
    reply.result = int(ids.size());
}

// A roll-back restores the holding and the record and reverses the entry: the journal keeps
// the original lines and gains their mirror images (same accounts, sides swapped, dated at
// the roll-back, each linked to the line it reverses).
void opUndoData(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QList<int> ids = parseIdList(p.root.required(QStringLiteral("idstr")), QStringLiteral("idstr"), false);
    const bool verify = ctx.verificationOn();
    const QHash<int, BatchRecord> records = loadBatchRecords(ctx, ids, true);

    // The open entry of each record, locked.
    struct Entry { int id = 0, holding = 0; QVariant dateBefore, cb, lxtz, jzzb, fl; Decimal fair; QDate posted; QJsonObject row; };
    QHash<int, Entry> entries;
    {
        ServerDb::Cursor q = ctx.db.query(QStringLiteral("SELECT * FROM t_arcls_entry WHERE ") + ctx.db.inIds(QStringLiteral("l_arcls"))
                                              + QStringLiteral(" AND d_reversed IS NULL ORDER BY l_id") + ctx.db.forUpdate(),
                                          {ctx.db.idsValue(ids)});
        const QSqlRecord f = q.record();
        const int cId = f.indexOf(QStringLiteral("l_id")), cRec = f.indexOf(QStringLiteral("l_arcls")),
                  cHold = f.indexOf(QStringLiteral("l_holding")), cBefore = f.indexOf(QStringLiteral("d_date_before")),
                  cCb = f.indexOf(QStringLiteral("d_cb_before")), cLxtz = f.indexOf(QStringLiteral("d_lxtz_before")),
                  cJzzb = f.indexOf(QStringLiteral("d_jzzb_before")), cFl = f.indexOf(QStringLiteral("vc_fl_before")),
                  cFair = f.indexOf(QStringLiteral("d_fair")), cDate = f.indexOf(QStringLiteral("d_date"));
        while (q.next()) {
            const int record = q.value(cRec).toInt();
            if (entries.contains(record))
                continue;
            Entry e;
            e.id = q.value(cId).toInt();
            e.holding = q.value(cHold).toInt();
            e.dateBefore = q.isNull(cBefore) ? QVariant() : ServerDb::fromDate(ServerDb::toDate(q.value(cBefore)));
            e.cb = q.value(cCb);
            e.lxtz = q.value(cLxtz);
            e.jzzb = q.value(cJzzb);
            e.fl = q.value(cFl);
            e.fair = ServerDb::toDecimal(q.value(cFair));
            e.posted = ServerDb::toDate(q.value(cDate));
            e.row = OpContext::rowJson(f, q);
            entries.insert(record, std::move(e));
        }
    }
    const QHash<int, BatchHolding> holdings = loadBatchHoldings(ctx, ids, true);
    // The lines of those entries: all of them for the audit row, the originals to reverse.
    struct EntryLines { QList<PostingPlan::PostedLine> originals; QList<QPair<qint64, QJsonObject>> rows; };
    QHash<int, EntryLines> linesOf;
    {
        ServerDb::Cursor q = ctx.db.query(QStringLiteral(
            "SELECT p.* FROM t_arcls_posting p WHERE p.l_entry IN (SELECT e.l_id FROM t_arcls_entry e WHERE ")
            + ctx.db.inIds(QStringLiteral("e.l_arcls")) + QStringLiteral(" AND e.d_reversed IS NULL) ORDER BY p.l_entry, p.l_line"),
            {ctx.db.idsValue(ids)});
        const QSqlRecord f = q.record();
        const int cId = f.indexOf(QStringLiteral("l_id")), cEntry = f.indexOf(QStringLiteral("l_entry")),
                  cLine = f.indexOf(QStringLiteral("l_line")), cCode = f.indexOf(QStringLiteral("vc_kmdm")),
                  cName = f.indexOf(QStringLiteral("vc_kmmc")), cMemo = f.indexOf(QStringLiteral("vc_zy")),
                  cDebit = f.indexOf(QStringLiteral("d_debit")), cCredit = f.indexOf(QStringLiteral("d_credit")),
                  cReverses = f.indexOf(QStringLiteral("l_reverses"));
        while (q.next()) {
            EntryLines &el = linesOf[q.value(cEntry).toInt()];
            const int line = q.value(cLine).toInt();
            el.rows.append({line, OpContext::rowJson(f, q)});
            if (q.isNull(cReverses))
                el.originals.append({q.value(cId).toInt(), line,
                                     {q.value(cCode).toString(), q.value(cName).toString(), ServerDb::toDecimal(q.value(cDebit)),
                                      ServerDb::toDecimal(q.value(cCredit)), q.value(cMemo).toString()}});
        }
    }
    const QDate business = ctx.businessDate();

    QSet<int> restored;   // holdings this batch has restored already
    QList<OpContext::AuditRow> audits;
    for (int id : ids) {
        const auto found = records.constFind(id);
        if (found == records.constEnd() || !ctx.rights(found->rec.book))
            throw ServiceError(Texts::noRecord(id));
        const ArclsRecord &rec = found->rec;
        ctx.requireRight(rec.book, RightBit::Edit);
        if (rec.status != 2)
            throw ServiceError(Texts::notGenerated(rec.id));
        if (verify && rec.state != 1)
            throw ServiceError(Texts::rollBackNeedsVerified(rec.id));
        const auto e = entries.constFind(rec.id);
        if (e == entries.constEnd())
            throw ServiceError(Texts::noEntry(rec.id));

        // Only the holding the entry moved, still as the generation left it, is restored:
        // anything else would lose a later change.
        const auto h = holdings.constFind(rec.id);
        if (h == holdings.constEnd() || h->id != e->holding || h->fl != rec.newFl || restored.contains(h->id))
            throw ServiceError(Texts::holdingChanged(rec.id));
        EntryLines el = linesOf.value(e->id);
        const PostingPlan::Reversal plan = PostingPlan::reverse({rec.id, h->amounts, e->posted, e->fair, el.originals, business});
        if (!plan.ok())
            throw ServiceError(plan.refusalText);

        const QJsonObject holdingRow = returnedRow(ctx.db.query(QStringLiteral(
            "UPDATE t_holding SET vc_fl = ?, d_cb = ?, d_lxtz = ?, d_jzzb = ? WHERE l_id = ? RETURNING *"),
            {e->fl, e->cb.toString(), e->lxtz.toString(), e->jzzb.toString(), e->holding}));

        const QVariant reversal = ServerDb::fromDate(plan.date);
        if (!plan.lines.isEmpty()) {
            QVariantList binds;
            for (const PostingPlan::ReversingLine &r : plan.lines)
                binds << e->id << rec.book << reversal << r.number << r.line.code << r.line.name
                      << ServerDb::fromDecimal(r.line.debit) << ServerDb::fromDecimal(r.line.credit) << r.line.memo << r.reverses;
            ServerDb::Cursor q = ctx.db.query(postingInsert(int(plan.lines.size())), binds);
            const QJsonArray added = returnedRows(q, QStringLiteral("l_line"));
            for (const QJsonValue &v : added)
                el.rows.append({v.toObject().value(QStringLiteral("l_line")).toString().toLongLong(), v.toObject()});
        }
        std::stable_sort(el.rows.begin(), el.rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QJsonArray lineRows;
        for (const auto &r : el.rows)
            lineRows.append(r.second);
        const QJsonObject entryRow = returnedRow(ctx.db.query(QStringLiteral(
            "UPDATE t_arcls_entry SET d_reversed = ?, l_reversed_by = ?, vc_reversed_time = ? WHERE l_id = ? RETURNING *"),
            {reversal, ctx.op, ctx.now(), e->id}));
        const QJsonObject recordRow = returnedRow(ctx.db.query(QStringLiteral(
            "UPDATE t_arcls SET l_cflzt = 1, d_date = ?, d_scrq = NULL, l_scr = NULL, vc_scsj = NULL WHERE l_id = ? RETURNING *"),
            {e->dateBefore, rec.id}));
        restored.insert(h->id);
        QJsonObject before{{QStringLiteral("record"), found->row}, {QStringLiteral("holding"), h->row},
                           {QStringLiteral("entry"), e->row}};
        QJsonObject after{{QStringLiteral("record"), recordRow},
                          {QStringLiteral("holding"), holdingRow},
                          {QStringLiteral("entry"), entryRow},
                          {QStringLiteral("lines"), lineRows}};
        audits.append({QString::number(rec.id), QStringLiteral("OK"), before, after});
    }
    ctx.audit(audits);
    reply.result = int(ids.size());
}

} // namespace

void registerPostingOps(QHash<QString, OpEntry> &ops)
{
    ops.insert(QStringLiteral("CreateData_ARCLS"), {opCreateData, true});
    ops.insert(QStringLiteral("UndoData_ARCLS"), {opUndoData, true});
}
