// What a generation would post, without posting it, and the report of what was posted and
// reversed.
//
// "CreateData_ARCLS_Preview" takes generate's parameter and answers one record set, its rows
// in three kinds (L_KIND):
//   1  a record, in the order asked: the holding (book, security, quantity, cost, interest
//      adjustment, allowance), the amortised cost, the quotation used (D_HQRQ, L_HQJSFS 0 by
//      price, 1 by market value, D_PRICE), the fair value and the difference to profit or loss;
//      or, where generate would refuse the record, VC_REFUSAL with generate's text and nothing
//      else of a record the operator may not see;
//   2  a journal line of the record before it (L_LINE, account, D_DEBIT, D_CREDIT, memo), as
//      generate would post it;
//   3  the totals of a book, after all the records, by book: L_RECORDS to be posted,
//      L_REFUSED refused, and the sums of the amortised cost, fair value, difference, debits
//      and credits of the records to be posted.
// The result is the number of records generate would post. A record is checked as if the
// records before it had been posted (a holding named twice is moved once), and refused alone:
// the others still show.
//
// "ARCLS_Report" answers one row per posting (L_KIND 1, on its date) and per reversal
// (L_KIND 2, on the roll-back's date) within the dates, of the visible books asked for, by
// book, security and date: the entry's amounts, D_PL its effect on profit or loss (the
// reversal's the opposite of the posting's), who generated, who verified the record and who
// rolled it back (on the reversal's row).
#include "DayNumber.h"
#include "PostingBatch_p.h"
#include "ServerTexts.h"
#include <QSqlRecord>
#include <map>

namespace {

RecordSet::Ptr previewFields()
{
    return makeRecordSet({
        {QStringLiteral("L_KIND"), FieldType::Integer},
        {QStringLiteral("L_ID"), FieldType::Integer},
        {QStringLiteral("L_ZTBH"), FieldType::Integer},
        {QStringLiteral("VC_ZCLB"), FieldType::String, 8},
        {QStringLiteral("L_ZQNM"), FieldType::Integer},
        {QStringLiteral("ZQDM"), FieldType::String, 32},
        {QStringLiteral("ZQJC"), FieldType::String, 200},
        {QStringLiteral("D_SL"), FieldType::BCD},
        {QStringLiteral("D_CB"), FieldType::BCD},
        {QStringLiteral("D_LXTZ"), FieldType::BCD},
        {QStringLiteral("D_JZZB"), FieldType::BCD},
        {QStringLiteral("D_AMORTISED"), FieldType::BCD},
        {QStringLiteral("D_HQRQ"), FieldType::Date},
        {QStringLiteral("L_HQJSFS"), FieldType::Integer},
        {QStringLiteral("D_PRICE"), FieldType::BCD},
        {QStringLiteral("D_FAIR"), FieldType::BCD},
        {QStringLiteral("D_GAIN"), FieldType::BCD},
        {QStringLiteral("VC_REFUSAL"), FieldType::String},
        {QStringLiteral("L_LINE"), FieldType::Integer},
        {QStringLiteral("VC_KMDM"), FieldType::String, 32},
        {QStringLiteral("VC_KMMC"), FieldType::String, 100},
        {QStringLiteral("D_DEBIT"), FieldType::BCD},
        {QStringLiteral("D_CREDIT"), FieldType::BCD},
        {QStringLiteral("VC_ZY"), FieldType::String},
        {QStringLiteral("L_RECORDS"), FieldType::Integer},
        {QStringLiteral("L_REFUSED"), FieldType::Integer},
    });
}

enum PreviewColumn {
    cKind, cId, cBook, cCategory, cZqnm, cCode, cName, cQuantity, cCost, cAdjustment, cAllowance, cAmortised,
    cQuoteDate, cBasis, cPrice, cFair, cGain, cRefusal, cLine, cAccount, cAccountName, cDebit, cCredit, cMemo,
    cRecords, cRefused, cColumns
};

QVariant money(const Decimal &d)
{
    return QVariant::fromValue(d);
}

struct BookTotal
{
    int records = 0, refused = 0;
    Decimal amortised{0, 2}, fair{0, 2}, gain{0, 2}, debit{0, 2}, credit{0, 2};
};

// Cells straight into the record set's columns: the values are the database's and the plan's,
// of the fields' types already.
void setDate(RecordSet::RowWriter &w, int col, const QDate &d)
{
    if (const auto day = DayNumber::fromDate(d))
        w.setMsecs(col, *day * DayNumber::kMsPerDay);
}

void opPreview(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QList<int> ids = parseIdList(p.root.required(QStringLiteral("idstr")), QStringLiteral("idstr"), false);
    const QDate date = postingDateParam(p);
    const PostingBatch batch = loadPostingBatch(ctx, ids, date, false);

    RecordSet::Ptr rs = previewFields();
    // A record's row and, mostly, its five lines.
    rs->reserve(int(ids.size()) * 6);
    std::map<int, BookTotal> totals;
    QSet<int> posted;
    int ok = 0;
    for (int id : ids) {
        RecordSet::RowWriter row(*rs);
        row.setInt(cKind, 1);
        row.setInt(cId, id);
        QString refusal;
        PlannedRecord planned;
        try {
            planned = planRecord(ctx, batch, id, posted);
        } catch (const ServiceError &e) {
            refusal = e.text();
        }
        const auto found = batch.records.constFind(id);
        // Nothing of a record the operator may not see but its refusal.
        if (found == batch.records.constEnd() || !ctx.rights(found->rec.book)) {
            row.setText(cRefusal, refusal);
            row.commit();
            continue;
        }
        const ArclsRecord &rec = found->rec;
        BookTotal &total = totals[rec.book];
        row.setInt(cBook, rec.book);
        row.setText(cCategory, rec.category);
        row.setInt(cZqnm, rec.zqnm);
        if (const auto q = batch.quotes.constFind(id); q != batch.quotes.constEnd() && q->found) {
            row.setText(cCode, q->quote.code);
            row.setText(cName, q->quote.name);
            if (q->quote.priced)
                setDate(row, cQuoteDate, q->quote.date);
        }
        if (const auto h = batch.holdings.constFind(id); h != batch.holdings.constEnd()) {
            const PostingPlan::Holding &a = h->amounts;
            row.setDecimal(cQuantity, a.quantity);
            row.setDecimal(cCost, a.cost);
            row.setDecimal(cAdjustment, a.interestAdjustment);
            row.setDecimal(cAllowance, a.allowance);
            row.setInt(cBasis, int(a.basis));
        }
        if (!refusal.isEmpty()) {
            row.setText(cRefusal, refusal);
            row.commit();
            ++total.refused;
            continue;
        }
        const PostingPlan::Posting &plan = planned.plan;
        row.setDecimal(cAmortised, plan.amortised);
        row.setDecimal(cPrice, plan.price);
        row.setDecimal(cFair, plan.fair);
        row.setDecimal(cGain, plan.gain);
        row.commit();
        ++ok;
        ++total.records;
        total.amortised = total.amortised + plan.amortised;
        total.fair = total.fair + plan.fair;
        total.gain = total.gain + plan.gain;
        posted.insert(planned.holding->id);

        int n = 0;
        for (const PostingPlan::Line &l : plan.lines) {
            RecordSet::RowWriter line(*rs);
            line.setInt(cKind, 2);
            line.setInt(cId, id);
            line.setInt(cBook, rec.book);
            line.setInt(cLine, ++n);
            line.setText(cAccount, l.code);
            line.setText(cAccountName, l.name);
            line.setDecimal(cDebit, l.debit);
            line.setDecimal(cCredit, l.credit);
            line.setText(cMemo, l.memo);
            line.commit();
            total.debit = total.debit + l.debit;
            total.credit = total.credit + l.credit;
        }
    }
    for (const auto &[book, t] : totals) {
        RecordSet::RowWriter row(*rs);
        row.setInt(cKind, 3);
        row.setInt(cBook, book);
        row.setDecimal(cAmortised, t.amortised);
        row.setDecimal(cFair, t.fair);
        row.setDecimal(cGain, t.gain);
        row.setDecimal(cDebit, t.debit);
        row.setDecimal(cCredit, t.credit);
        row.setInt(cRecords, t.records);
        row.setInt(cRefused, t.refused);
        row.commit();
    }
    reply.data = rs;
    reply.result = ok;
}

QDate dateParam(const ParamElement &p, const QString &attr)
{
    const QString text = p.required(attr).trimmed();
    const QDate d = parseDateText(text);
    if (!d.isValid())
        throw ServiceError(Texts::notADate(attr, text));
    return d;
}

void opReport(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const ParamElement &r = p.root;
    const QList<int> books = ctx.books(QStringLiteral("FundID"), r.required(QStringLiteral("FundID")), false);
    const QDate begin = dateParam(r, QStringLiteral("BeginDate"));
    const QDate end = dateParam(r, QStringLiteral("EndDate"));
    if (end < begin)
        throw ServiceError(Texts::badValue(QStringLiteral("EndDate"), r.value(QStringLiteral("EndDate"))));

    RecordSet::Ptr rs = makeRecordSet({
        {QStringLiteral("L_KIND"), FieldType::Integer},
        {QStringLiteral("D_DATE"), FieldType::Date},
        {QStringLiteral("L_ZTBH"), FieldType::Integer},
        {QStringLiteral("ZQDM"), FieldType::String, 32},
        {QStringLiteral("ZQJC"), FieldType::String, 200},
        {QStringLiteral("L_ID"), FieldType::Integer},
        {QStringLiteral("L_ENTRY"), FieldType::Integer},
        {QStringLiteral("D_POSTED"), FieldType::Date},
        {QStringLiteral("D_SL"), FieldType::BCD},
        {QStringLiteral("D_AMORTISED"), FieldType::BCD},
        {QStringLiteral("D_HQRQ"), FieldType::Date},
        {QStringLiteral("L_HQJSFS"), FieldType::Integer},
        {QStringLiteral("D_PRICE"), FieldType::BCD},
        {QStringLiteral("D_FAIR"), FieldType::BCD},
        {QStringLiteral("D_GAIN"), FieldType::BCD},
        {QStringLiteral("D_PL"), FieldType::BCD},
        {QStringLiteral("VC_SCR"), FieldType::String, 100},
        {QStringLiteral("VC_FHR"), FieldType::String, 100},
        {QStringLiteral("VC_HTR"), FieldType::String, 100},
    });
    reply.data = rs;
    reply.result = 0;
    if (books.isEmpty())
        return;
    const QVariant from = ServerDb::fromDate(begin), to = ServerDb::fromDate(end);
    ServerDb::Cursor q = ctx.db.query(QStringLiteral(
        "SELECT e.l_ztbh, COALESCE(s.vc_zqdm, c.vc_ywdm), COALESCE(s.vc_zqmc, c.vc_kmxfbm), e.l_arcls, e.l_id,"
        " e.d_date, e.d_reversed, e.d_sl, e.d_amortised, e.d_hqrq, e.l_hqjsfs, e.d_price, e.d_fair, e.d_gain,"
        " g.vc_name, v.vc_name, b.vc_name"
        " FROM t_arcls_entry e JOIN t_arcls a ON a.l_id = e.l_arcls"
        " LEFT JOIN t_security s ON a.vc_zclb IN ('2', '11') AND s.l_zqnm = a.l_zqnm AND s.vc_zclb = a.vc_zclb"
        " LEFT JOIN t_counterparty c ON a.vc_zclb NOT IN ('2', '11') AND c.l_id = a.l_zqnm AND c.vc_zclb = a.vc_zclb"
        " LEFT JOIN t_operator g ON g.l_id = e.l_operator"
        " LEFT JOIN t_operator v ON v.l_id = a.l_fhr"
        " LEFT JOIN t_operator b ON b.l_id = e.l_reversed_by"
        " WHERE ") + ctx.db.inIds(QStringLiteral("e.l_ztbh"))
        + QStringLiteral(" AND ((e.d_date >= ? AND e.d_date <= ?) OR (e.d_reversed >= ? AND e.d_reversed <= ?))"),
        {ctx.db.idsValue(books), from, to, from, to});
    struct Event
    {
        int book = 0;
        QString code;
        QDate date;
        int entry = 0, kind = 0;
        QVariantList row;
    };
    QList<Event> events;
    while (q.next()) {
        const int book = q.value(0).toInt();
        const QString code = q.value(1).toString();
        const QDate posted = ServerDb::toDate(q.value(5));
        const QDate reversed = q.isNull(6) ? QDate() : ServerDb::toDate(q.value(6));
        const Decimal gain = ServerDb::toDecimal(q.value(13));
        const QVariantList base{QVariant(), QVariant(), book, code, q.value(2).toString(), q.value(3).toInt(),
                                q.value(4).toInt(), posted, money(ServerDb::toDecimal(q.value(7))),
                                money(ServerDb::toDecimal(q.value(8))), ServerDb::toDate(q.value(9)), q.value(10).toInt(),
                                money(ServerDb::toDecimal(q.value(11))), money(ServerDb::toDecimal(q.value(12))),
                                money(gain), QVariant(), q.value(14).toString(), q.value(15).toString(), QVariant()};
        const QString reverser = q.value(16).toString();
        const auto add = [&](int kind, const QDate &on, const Decimal &effect) {
            Event ev{book, code, on, q.value(4).toInt(), kind, base};
            ev.row[0] = kind;
            ev.row[1] = on;
            ev.row[15] = money(effect);
            if (kind == 2)
                ev.row[18] = reverser;
            events.append(std::move(ev));
        };
        if (posted >= begin && posted <= end)
            add(1, posted, gain);
        if (reversed.isValid() && reversed >= begin && reversed <= end)
            add(2, reversed, -gain);
    }
    std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
        return std::tie(a.book, a.code, a.date, a.entry, a.kind) < std::tie(b.book, b.code, b.date, b.entry, b.kind);
    });
    for (const Event &e : events)
        rs->appendRow(e.row);
    reply.result = int(events.size());
}

} // namespace

void registerPreviewOps(QHash<QString, OpEntry> &ops)
{
    ops.insert(QStringLiteral("CreateData_ARCLS_Preview"), {opPreview, false});
    ops.insert(QStringLiteral("ARCLS_Report"), {opReport, false});
}
