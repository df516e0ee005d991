// Generating the reclassification (the move of a holding from amortised cost to fair value
// through profit or loss, posted on a date) and rolling it back.
#include "BoundRows_p.h"
#include "DayNumber.h"
#include "PostingBatch_p.h"
#include "ServerTexts.h"
#include <QJsonArray>
#include <QSet>
#include <QSqlRecord>
#include <algorithm>

namespace {

// The rows a batch statement changed (a RETURNING clause), by the whole-number column `key`.
QHash<qint64, QJsonObject> returnedByKey(ServerDb::Cursor q, const QString &key)
{
    // The cursor is taken by value, so the statement is read to its end and let go here, before
    // the caller starts its next one.
    const QSqlRecord f = q.record();
    const int k = f.indexOf(key);
    QHash<qint64, QJsonObject> out;
    // insert replaces, so of two rows with one key the later would stay. Callers key by a row's
    // own id or, for new entries, by the record id.
    while (q.next())
        out.insert(q.value(k).toLongLong(), OpContext::rowJson(f, q));
    return out;
}

// Stops the call when a statement touched fewer rows than were planned. Without it the audit row
// would carry an empty object, or lines would be posted under entry 0.
QJsonObject requireRow(const QHash<qint64, QJsonObject> &rows, qint64 key)
{
    const auto found = rows.constFind(key);
    if (found == rows.constEnd())
        throw DbError("a changed row did not come back");
    return *found;
}

// Shared by generating and rolling back. Values are added by position, so a column moved here must
// move in both lines.add calls. The last one, l_reverses, is null for an original line and holds
// the id of the reversed line for a mirror image.
BoundRows postingLineRows()
{
    return BoundRows{{"l_entry", "INTEGER"}, {"l_ztbh", "INTEGER"}, {"d_date", "DATE"}, {"l_line", "INTEGER"},
                     {"vc_kmdm", "VARCHAR"}, {"vc_kmmc", "VARCHAR"}, {"d_debit", "NUMERIC"}, {"d_credit", "NUMERIC"},
                     {"vc_zy", "VARCHAR"}, {"l_reverses", "INTEGER"}};
}

// The posting lines of a batch in one INSERT, in the batch's order (so their ids are as one
// record after the other would have them); the lines written, by entry, in line order.
QHash<int, QJsonArray> insertPostingLines(OpContext &ctx, const BoundRows &lines)
{
    QHash<int, QJsonArray> out;
    // Without lines no statement is sent, and callers looking up an entry get an empty array.
    if (lines.isEmpty())
        return out;
    ServerDb::Cursor q = ctx.db.query(QStringLiteral(
        "INSERT INTO t_arcls_posting (l_entry, l_ztbh, d_date, l_line, vc_kmdm, vc_kmmc, d_debit, d_credit, vc_zy, l_reverses)"
        " SELECT j.l_entry, j.l_ztbh, j.d_date, j.l_line, j.vc_kmdm, j.vc_kmmc, j.d_debit, j.d_credit, j.vc_zy, j.l_reverses"
        " FROM ") + lines.table(ctx.db, QStringLiteral("j")) + QStringLiteral(" ORDER BY j.qy_n RETURNING *"),
        {lines.value()});
    const QSqlRecord f = q.record();
    const int cEntry = f.indexOf(QStringLiteral("l_entry")), cLine = f.indexOf(QStringLiteral("l_line"));
    // RETURNING promises no row order, so the rows are gathered per entry together with their line
    // number and sorted afterwards: lines that come back as 2, 1, 3 are stored as 1, 2, 3.
    QHash<int, QList<QPair<qint64, QJsonObject>>> byEntry;
    while (q.next())
        byEntry[q.value(cEntry).toInt()].append({q.value(cLine).toLongLong(), OpContext::rowJson(f, q)});
    for (auto it = byEntry.begin(); it != byEntry.end(); ++it) {
        // Only the line number is compared; the JSON half of the pair has no ordering of its own.
        std::sort(it->begin(), it->end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QJsonArray rows;
        for (const auto &r : *it)
            rows.append(r.second);
        out.insert(it.key(), rows);
    }
    return out;
}

// The holdings of a batch set to their new classification and amounts by one UPDATE (each
// row locked already, in id order, by the batch's read); the rows written, by holding id.
QHash<qint64, QJsonObject> updateHoldings(OpContext &ctx, const BoundRows &rows)
{
    // On PostgreSQL a bare RETURNING * of an UPDATE ... FROM would also bring back the columns of
    // j, hence returningAll with the table's name. The inserts can use the plain form, because
    // there it covers only the target table.
    return returnedByKey(ctx.db.query(QStringLiteral(
        "UPDATE t_holding SET vc_fl = j.vc_fl, d_cb = j.d_cb, d_lxtz = j.d_lxtz, d_jzzb = j.d_jzzb FROM ")
        + rows.table(ctx.db, QStringLiteral("j")) + QStringLiteral(" WHERE t_holding.l_id = j.l_id")
        + returningAll(ctx.db, QStringLiteral("t_holding")), {rows.value()}), QStringLiteral("l_id"));
}

// One row per holding, used in both directions: generating fills it with the plan's amounts after
// the move, rolling back with the amounts the entry recorded before it.
BoundRows holdingRows()
{
    return BoundRows{{"l_id", "INTEGER"}, {"vc_fl", "VARCHAR"}, {"d_cb", "NUMERIC"}, {"d_lxtz", "NUMERIC"}, {"d_jzzb", "NUMERIC"}};
}

// Works in three stages: load the batch, plan every record, then write. Entries are written first
// because the database gives them the ids that the posting lines need; lines, holdings and records
// follow. The audit comes last, since it is built from the rows those statements returned.
void opCreateData(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QList<int> ids = parseIdList(p.root.required(QStringLiteral("idstr")), QStringLiteral("idstr"), false);
    const QDate date = postingDateParam(p);
    const QDate business = ctx.businessDate();
    QString refusal;
    // Checked before the batch is loaded, so a refused date costs no reads of records, holdings or
    // quotations.
    if (PostingPlan::checkDate(date, business, &refusal) != PostingPlan::Refusal::None)
        throw ServiceError(refusal);
    const QVariant dateValue = ServerDb::fromDate(date);
    const PostingBatch batch = loadPostingBatch(ctx, ids, date, true);

    // Every record checked and planned first, in the batch's order (the first refusal is the
    // answer), then the changes of all of them by one statement each.
    QSet<int> posted;   // holdings this batch moves
    // The plans carry pointers to record, holding and quotation which the writes and the audit
    // below still follow, so the batch they were planned from must stay alive and unchanged to the
    // end.
    QList<PlannedRecord> plans;
    plans.reserve(ids.size());
    for (int id : ids) {
        plans.append(planRecord(ctx, batch, id, posted));
        // Added only after its own record is planned: with two records on one holding, the first
        // is planned without it in the set and the second with it.
        posted.insert(plans.last().holding->id);
    }
    // Taken once, so all entries and records of the call carry the same time text.
    const QString now = ctx.now();

    QHash<qint64, QJsonObject> entries;   // by record id
    {
        // The columns ending in "_before" are what a roll-back lives on: opUndoData writes the
        // amounts and the classification back to the holding and d_date_before back to the record.
        // Leaving one out here would make that value unrecoverable from the entry.
        BoundRows rows{{"l_arcls", "INTEGER"}, {"l_holding", "INTEGER"}, {"l_ztbh", "INTEGER"}, {"d_date", "DATE"},
                       {"d_date_before", "DATE"},
                       {"d_sl", "NUMERIC"}, {"d_cb_before", "NUMERIC"}, {"d_lxtz_before", "NUMERIC"},
                       {"d_jzzb_before", "NUMERIC"}, {"vc_fl_before", "VARCHAR"}, {"d_amortised", "NUMERIC"},
                       {"d_hqrq", "DATE"}, {"l_hqjsfs", "INTEGER"}, {"d_price", "NUMERIC"}, {"d_fair", "NUMERIC"},
                       {"d_gain", "NUMERIC"}, {"l_operator", "INTEGER"}, {"vc_time", "VARCHAR"}};
        for (const PlannedRecord &pr : plans) {
            const ArclsRecord &rec = pr.record->rec;
            const BatchHolding *h = pr.holding;
            const PostingPlan::Posting &plan = pr.plan;
            // Values match the column list above by position. The holding's amounts and
            // classification are those read before the move, and rec.date is the record's date
            // before the UPDATE below replaces it with the posting date.
            rows.add({rec.id, h->id, rec.book, dateValue, ServerDb::fromDate(rec.date), ServerDb::fromDecimal(h->amounts.quantity),
                      ServerDb::fromDecimal(h->amounts.cost), ServerDb::fromDecimal(h->amounts.interestAdjustment),
                      ServerDb::fromDecimal(h->amounts.allowance), h->fl, ServerDb::fromDecimal(plan.amortised),
                      ServerDb::fromDate(pr.quote->quote.date), int(h->amounts.basis), ServerDb::fromDecimal(plan.price),
                      ServerDb::fromDecimal(plan.fair), ServerDb::fromDecimal(plan.gain), ctx.op, now});
        }
        // In the batch's order, so the entries' ids are as one record after the other would have them.
        entries = returnedByKey(ctx.db.query(QStringLiteral(
            "INSERT INTO t_arcls_entry (l_arcls, l_holding, l_ztbh, d_date, d_date_before, d_sl, d_cb_before,"
            " d_lxtz_before, d_jzzb_before, vc_fl_before, d_amortised, d_hqrq, l_hqjsfs, d_price, d_fair, d_gain,"
            " l_operator, vc_time) SELECT j.l_arcls, j.l_holding, j.l_ztbh, j.d_date, j.d_date_before, j.d_sl, j.d_cb_before,"
            " j.d_lxtz_before, j.d_jzzb_before, j.vc_fl_before, j.d_amortised, j.d_hqrq, j.l_hqjsfs, j.d_price, j.d_fair,"
            " j.d_gain, j.l_operator, j.vc_time FROM ") + rows.table(ctx.db, QStringLiteral("j"))
            + QStringLiteral(" ORDER BY j.qy_n RETURNING *"), {rows.value()}), QStringLiteral("l_arcls"));
    }
    // Row JSON holds numbers as text, so the id goes through toString(); QJsonValue::toInt() on a
    // text would give 0.
    const auto entryId = [&](int record) {
        return requireRow(entries, record).value(QStringLiteral("l_id")).toString().toInt();
    };

    BoundRows lines = postingLineRows();
    BoundRows holdings = holdingRows();
    for (const PlannedRecord &pr : plans) {
        const ArclsRecord &rec = pr.record->rec;
        const int entry = entryId(rec.id);
        // Numbering restarts for each entry: a plan of three lines gives l_line 1, 2 and 3, and
        // the next record begins at 1 again. The null at the end of each row is how a roll-back
        // later recognises an original line.
        int n = 0;
        for (const PostingPlan::Line &l : pr.plan.lines)
            lines.add({entry, rec.book, dateValue, ++n, l.code, l.name, ServerDb::fromDecimal(l.debit),
                       ServerDb::fromDecimal(l.credit), l.memo, QVariant()});
        // The holding takes the record's newFl. A roll-back compares the two again to tell whether
        // the holding still stands as generated.
        holdings.add({pr.holding->id, rec.newFl, ServerDb::fromDecimal(pr.plan.after.cost),
                      ServerDb::fromDecimal(pr.plan.after.interestAdjustment), ServerDb::fromDecimal(pr.plan.after.allowance)});
    }
    const QHash<int, QJsonArray> lineRows = insertPostingLines(ctx, lines);
    const QHash<qint64, QJsonObject> holdingRowsAfter = updateHoldings(ctx, holdings);
    // l_cflzt 2 marks the record as generated; a roll-back sets it to 1. Date, operator and time
    // are the same for the whole batch, so a list of ids is enough and no table of rows is needed.
    // The placeholders bind in text order, which puts the ids last. d_scrq is the day of the call,
    // which can differ from the posting date in d_date.
    const QHash<qint64, QJsonObject> recordRows = returnedByKey(ctx.db.query(QStringLiteral(
        "UPDATE t_arcls SET l_cflzt = 2, d_date = ?, d_scrq = ?, l_scr = ?, vc_scsj = ? WHERE ")
        + ctx.db.inIds(QStringLiteral("l_id")) + QStringLiteral(" RETURNING *"),
        {dateValue, ServerDb::fromDate(ctx.at.date()), ctx.op, now, ctx.db.idsValue(ids)}), QStringLiteral("l_id"));

    QList<OpContext::AuditRow> audits;
    audits.reserve(plans.size());
    for (const PlannedRecord &pr : plans) {
        const ArclsRecord &rec = pr.record->rec;
        // "before" comes from the rows the batch load kept, "after" from what the statements
        // returned, so the audit shows the stored values and not the planned ones.
        QJsonObject before{{QStringLiteral("record"), pr.record->row}, {QStringLiteral("holding"), pr.holding->row}};
        QJsonObject after{{QStringLiteral("record"), requireRow(recordRows, rec.id)},
                          {QStringLiteral("holding"), requireRow(holdingRowsAfter, pr.holding->id)},
                          {QStringLiteral("entry"), requireRow(entries, rec.id)},
                          {QStringLiteral("lines"), lineRows.value(entryId(rec.id))}};
        audits.append({QString::number(rec.id), QStringLiteral("OK"), before, after});
    }
    ctx.audit(audits);
    // Any refusal throws, so reaching this line means every id was posted.
    reply.result = int(ids.size());
}

// A roll-back restores the holding and the record and reverses the entry: the journal keeps
// the original lines and gains their mirror images (same accounts, sides swapped, dated at
// the roll-back, each linked to the line it reverses).
void opUndoData(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    // Loads records, open entries, holdings and posting lines with one pass each for the whole
    // batch, plans every reversal, and only then writes holdings, mirror lines, entries and
    // records. A refusal for any id therefore comes before the first change.
    const QList<int> ids = parseIdList(p.root.required(QStringLiteral("idstr")), QStringLiteral("idstr"), false);
    const bool verify = ctx.verificationOn();
    const QHash<int, BatchRecord> records = loadBatchRecords(ctx, ids, true);

    // The open entry of each record, locked.
    struct Entry { int id = 0, holding = 0; QVariant dateBefore, cb, lxtz, jzzb, fl; Decimal fair; QDate posted; QJsonObject row; };
    // Keyed by record id. The earlier amounts stay as database values because they go straight
    // back to the holding; only the fair value becomes a Decimal, for the reversal plan.
    QHash<int, Entry> entries;
    {
        // An entry is open while d_reversed is null. A record generated, rolled back and generated
        // again has two entries, and only the second is found. The order by l_id gives concurrent
        // calls the same locking order.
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
            // Rows arrive by ascending l_id, so the oldest open entry of a record is the one kept.
            if (entries.contains(record))
                continue;
            Entry e;
            e.id = q.value(cId).toInt();
            e.holding = q.value(cHold).toInt();
            // A record that had no date before generating gets none back; a null must not turn
            // into a date.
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
    // Looked up by record id below, not by holding id, which is why the holding's own id is still
    // compared with the one in the entry.
    const QHash<int, BatchHolding> holdings = loadBatchHoldings(ctx, ids, true);
    // The lines of those entries: all of them for the audit row, the originals to reverse.
    struct EntryLines { QList<PostingPlan::PostedLine> originals; QList<QPair<qint64, QJsonObject>> rows; };
    QHash<int, EntryLines> linesOf;
    {
        // Repeats the open-entry condition, so lines of entries reversed earlier stay out of both
        // the reversal and the audit.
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
            // Only lines that reverse nothing are mirrored. Mirroring a mirror image would post
            // the original amounts a second time.
            if (q.isNull(cReverses))
                el.originals.append({q.value(cId).toInt(), line,
                                     {q.value(cCode).toString(), q.value(cName).toString(), ServerDb::toDecimal(q.value(cDebit)),
                                      ServerDb::toDecimal(q.value(cCredit)), q.value(cMemo).toString()}});
        }
    }
    const QDate business = ctx.businessDate();

    // Every record checked and planned first, in the batch's order, then the changes of all
    // of them by one statement each.
    struct Planned { const BatchRecord *record; const Entry *entry; const BatchHolding *holding; PostingPlan::Reversal plan; };
    QSet<int> restored;   // holdings this batch restores
    // Each plan points into the hashes of records, entries and holdings. None of them may be
    // changed from here on, as an insert could move the elements.
    QList<Planned> plans;
    plans.reserve(ids.size());
    for (int id : ids) {
        const auto found = records.constFind(id);
        // A record in a book the operator has no rights in is answered like one that does not
        // exist, so the reply does not reveal it. The missing edit right is reported separately,
        // after this.
        if (found == records.constEnd() || !ctx.rights(found->rec.book))
            throw ServiceError(Texts::noRecord(id));
        const ArclsRecord &rec = found->rec;
        ctx.requireRight(rec.book, RightBit::Edit);
        if (rec.status != 2)
            throw ServiceError(Texts::notGenerated(rec.id));
        // The record's state matters only while verification is switched on; otherwise any state
        // can be rolled back.
        if (verify && rec.state != 1)
            throw ServiceError(Texts::rollBackNeedsVerified(rec.id));
        const auto e = entries.constFind(rec.id);
        if (e == entries.constEnd())
            throw ServiceError(Texts::noEntry(rec.id));

        // Only the holding the entry moved, still as the generation left it, is restored:
        // anything else would lose a later change.
        const auto h = holdings.constFind(rec.id);
        // The set also refuses a second record on the same holding. An UPDATE ... FROM with two
        // source rows for one target applies just one of them, so one of the two restorations
        // would be lost without notice.
        if (h == holdings.constEnd() || h->id != e->holding || h->fl != rec.newFl || restored.contains(h->id))
            throw ServiceError(Texts::holdingChanged(rec.id));
        // The plan gets the current amounts, the posting's date and fair value, the original lines
        // and the business date, and decides the reversal date itself. An entry without lines
        // passes an empty list.
        PostingPlan::Reversal plan = PostingPlan::reverse({rec.id, h->amounts, e->posted, e->fair,
                                                           linesOf.value(e->id).originals, business});
        if (!plan.ok())
            throw ServiceError(plan.refusalText);
        restored.insert(h->id);
        plans.append({&*found, &*e, &*h, std::move(plan)});
    }

    const QString now = ctx.now();
    BoundRows holdingValues = holdingRows();
    BoundRows lines = postingLineRows();
    BoundRows entryValues{{"l_id", "INTEGER"}, {"d_reversed", "DATE"}};
    // Each record gets its own earlier date back, so this needs a row per record where generating
    // could use a single date for all.
    BoundRows recordValues{{"l_id", "INTEGER"}, {"d_date", "DATE"}};
    for (const Planned &pl : plans) {
        const Entry *e = pl.entry;
        // The amounts come from the entry, not from the plan: the holding returns to exactly what
        // was recorded before the move.
        holdingValues.add({e->holding, e->fl, e->cb.toString(), e->lxtz.toString(), e->jzzb.toString()});
        const QVariant reversal = ServerDb::fromDate(pl.plan.date);
        // Mirror lines go under the same entry as the originals, numbered by the plan, and
        // r.reverses ties each to the line it cancels.
        for (const PostingPlan::ReversingLine &r : pl.plan.lines)
            lines.add({e->id, pl.record->rec.book, reversal, r.number, r.line.code, r.line.name,
                       ServerDb::fromDecimal(r.line.debit), ServerDb::fromDecimal(r.line.credit), r.line.memo, r.reverses});
        entryValues.add({e->id, reversal});
        recordValues.add({pl.record->rec.id, e->dateBefore});
    }
    const QHash<qint64, QJsonObject> holdingRowsAfter = updateHoldings(ctx, holdingValues);
    const QHash<int, QJsonArray> added = insertPostingLines(ctx, lines);
    // Filling d_reversed closes the entry: the search for open entries no longer finds it, and
    // generating the record again inserts a new one. The operator and time stand in SET, ahead of
    // the row source, so they are bound first.
    const QHash<qint64, QJsonObject> entryRows = returnedByKey(ctx.db.query(QStringLiteral(
        "UPDATE t_arcls_entry SET d_reversed = j.d_reversed, l_reversed_by = ?, vc_reversed_time = ? FROM ")
        + entryValues.table(ctx.db, QStringLiteral("j")) + QStringLiteral(" WHERE t_arcls_entry.l_id = j.l_id")
        + returningAll(ctx.db, QStringLiteral("t_arcls_entry")), {ctx.op, now, entryValues.value()}), QStringLiteral("l_id"));
    // Undoes the UPDATE of generating: status 1, the earlier date, and no generation day, operator
    // or time.
    const QHash<qint64, QJsonObject> recordRows = returnedByKey(ctx.db.query(QStringLiteral(
        "UPDATE t_arcls SET l_cflzt = 1, d_date = j.d_date, d_scrq = NULL, l_scr = NULL, vc_scsj = NULL FROM ")
        + recordValues.table(ctx.db, QStringLiteral("j")) + QStringLiteral(" WHERE t_arcls.l_id = j.l_id")
        + returningAll(ctx.db, QStringLiteral("t_arcls")), {recordValues.value()}), QStringLiteral("l_id"));

    QList<OpContext::AuditRow> audits;
    audits.reserve(plans.size());
    for (const Planned &pl : plans) {
        const Entry *e = pl.entry;
        // The entry's lines as they stand now: its originals and their mirror images.
        QList<QPair<qint64, QJsonObject>> rows = linesOf.value(e->id).rows;
        // The new lines come back as JSON with the line number as text, so it is parsed to sort
        // them among the stored ones.
        for (const QJsonValue &v : added.value(e->id))
            rows.append({v.toObject().value(QStringLiteral("l_line")).toString().toLongLong(), v.toObject()});
        // Stable, so if two lines share a number, the one stored earlier stays ahead of the new
        // one.
        std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QJsonArray lineRows;
        for (const auto &r : rows)
            lineRows.append(r.second);
        // Unlike generating, the state before includes the entry, as read while it was still open.
        QJsonObject before{{QStringLiteral("record"), pl.record->row}, {QStringLiteral("holding"), pl.holding->row},
                           {QStringLiteral("entry"), e->row}};
        QJsonObject after{{QStringLiteral("record"), requireRow(recordRows, pl.record->rec.id)},
                          {QStringLiteral("holding"), requireRow(holdingRowsAfter, e->holding)},
                          {QStringLiteral("entry"), requireRow(entryRows, e->id)},
                          {QStringLiteral("lines"), lineRows}};
        audits.append({QString::number(pl.record->rec.id), QStringLiteral("OK"), before, after});
    }
    // One call hands over the whole batch, in the order of the requested ids.
    ctx.audit(audits);
    reply.result = int(ids.size());
}

} // namespace

// The names are the ones passed to the engine's call. Both operations write and are entered with
// true, where the reading operations of the history have false.
void registerPostingOps(QHash<QString, OpEntry> &ops)
{
    ops.insert(QStringLiteral("CreateData_ARCLS"), {opCreateData, true});
    ops.insert(QStringLiteral("UndoData_ARCLS"), {opUndoData, true});
}
