/*
 * Loads the records, holdings and quotations of a posting run into hashes keyed by record id, then
 * checks the records one at a time against what was loaded. loadPostingBatch comes first and makes
 * the three reads; planRecord then looks one id up in each hash and hands the amounts to
 * PostingPlan::generate. An id for which a query gave no row is absent from that hash, and
 * planRecord turns the absence into a refusal.
 */
#include "PostingBatch_p.h"
#include "DayNumber.h"
#include "ServerSettings.h"
#include "ServerTexts.h"
#include "ValuationBasis.h"
#include <QSqlRecord>

namespace {

// ISO text for any year; QDate gives none beyond 9999.
QString dateText(const QDate &d)
{
    return QStringLiteral("%1-%2-%3").arg(d.year(), 4, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

} // namespace

QHash<int, BatchRecord> loadBatchRecords(OpContext &ctx, const QList<int> &ids, bool lock)
{
    QHash<int, BatchRecord> out;
    ServerDb::Cursor q = ctx.db.query(QStringLiteral("SELECT * FROM t_arcls WHERE ") + ctx.db.inIds(QStringLiteral("l_id"))
                                          + QStringLiteral(" ORDER BY l_id") + (lock ? ctx.db.forUpdate() : QString()),
                                      {ctx.db.idsValue(ids)});
    // The column positions are looked up once, before the loop, instead of by name for every row.
    const QSqlRecord f = q.record();
    const int cId = f.indexOf(QStringLiteral("l_id")), cBook = f.indexOf(QStringLiteral("l_ztbh")),
              cDate = f.indexOf(QStringLiteral("d_date")), cCat = f.indexOf(QStringLiteral("vc_zclb")),
              cZqnm = f.indexOf(QStringLiteral("l_zqnm")), cOld = f.indexOf(QStringLiteral("vc_old_fl")),
              cNew = f.indexOf(QStringLiteral("vc_new_fl")), cStatus = f.indexOf(QStringLiteral("l_cflzt")),
              cState = f.indexOf(QStringLiteral("l_state")), cLlr = f.indexOf(QStringLiteral("l_llr")),
              cFhr = f.indexOf(QStringLiteral("l_fhr"));
    while (q.next()) {
        BatchRecord b;
        ArclsRecord &r = b.rec;
        r.id = q.value(cId).toInt();
        r.book = q.value(cBook).toInt();
        r.date = ServerDb::toDate(q.value(cDate));
        r.category = q.value(cCat).toString();
        r.zqnm = q.value(cZqnm).toInt();
        r.oldFl = q.value(cOld).toString();
        r.newFl = q.value(cNew).toString();
        r.status = q.value(cStatus).toInt();
        r.state = q.value(cState).toInt();
        // A NULL stays an invalid QVariant, so that it can be told from a stored 0.
        r.llr = q.isNull(cLlr) ? QVariant() : QVariant(q.value(cLlr).toInt());
        r.fhr = q.isNull(cFhr) ? QVariant() : QVariant(q.value(cFhr).toInt());
        if (lock)
            b.row = OpContext::rowJson(f, q);
        out.emplace(r.id, std::move(b));
    }
    return out;
}

QHash<int, BatchHolding> loadBatchHoldings(OpContext &ctx, const QList<int> &ids, bool lock)
{
    QHash<int, BatchHolding> out;
    // The record id comes first under its own alias, so l_id below finds the holding's id and
    // column 0 the record's. Two records naming the same holding each get a row, and so their own
    // copy of it. OF h limits the lock to the holdings; the records are locked by
    // loadBatchRecords.
    ServerDb::Cursor q = ctx.db.query(QStringLiteral(
        "SELECT a.l_id AS qy_record, h.* FROM t_arcls a"
        " JOIN t_holding h ON h.l_ztbh = a.l_ztbh AND h.vc_zclb = a.vc_zclb AND h.l_zqnm = a.l_zqnm WHERE ")
        + ctx.db.inIds(QStringLiteral("a.l_id")) + QStringLiteral(" ORDER BY h.l_id")
        + (lock && ctx.db.isPostgres() ? QStringLiteral(" FOR UPDATE OF h") : QString()),
        {ctx.db.idsValue(ids)});
    const QSqlRecord f = q.record();
    const int cId = f.indexOf(QStringLiteral("l_id")), cSl = f.indexOf(QStringLiteral("d_sl")),
              cCb = f.indexOf(QStringLiteral("d_cb")), cLxtz = f.indexOf(QStringLiteral("d_lxtz")),
              cJzzb = f.indexOf(QStringLiteral("d_jzzb")), cFl = f.indexOf(QStringLiteral("vc_fl")),
              cBySz = f.indexOf(QStringLiteral("l_by_sz"));
    while (q.next()) {
        BatchHolding h;
        h.id = q.value(cId).toInt();
        h.amounts.quantity = ServerDb::toDecimal(q.value(cSl));
        h.amounts.cost = ServerDb::toDecimal(q.value(cCb));
        h.amounts.interestAdjustment = ServerDb::toDecimal(q.value(cLxtz));
        h.amounts.allowance = ServerDb::toDecimal(q.value(cJzzb));
        h.fl = q.value(cFl).toString();
        h.amounts.basis = q.value(cBySz).toInt() == 1 ? ValuationBasis::MarketValue : ValuationBasis::Prices;
        // Starts at column 1 because column 0 is the record's id, not part of the holding.
        if (lock)
            h.row = OpContext::rowJson(f, q, 1);
        out.emplace(q.value(0).toInt(), std::move(h));
    }
    return out;
}

namespace {

QHash<int, BatchQuote> loadQuotes(OpContext &ctx, const QList<int> &ids, const QDate &date)
{
    QHash<int, BatchQuote> out;
    // Categories 2 and 11 are looked up in t_security, all others in t_counterparty, so at most
    // one of the two joins matches and COALESCE takes its code. The subquery picks the latest
    // quotation up to the date: with quotations on the 5th and the 12th, a posting on the 10th
    // uses the 5th's. The left joins keep a record whose entry or price is missing. The date is
    // bound first because its placeholder stands before the ids'.
    ServerDb::Cursor q = ctx.db.query(QStringLiteral(
        "SELECT a.l_id, s.l_zqnm, s.vc_zqdm, s.vc_zqmc, c.l_id, c.vc_ywdm, c.vc_kmxfbm, p.d_hqrq, p.d_spj, p.d_sz"
        " FROM t_arcls a"
        " LEFT JOIN t_security s ON a.vc_zclb IN ('2', '11') AND s.l_zqnm = a.l_zqnm AND s.vc_zclb = a.vc_zclb"
        " LEFT JOIN t_counterparty c ON a.vc_zclb NOT IN ('2', '11') AND c.l_id = a.l_zqnm AND c.vc_zclb = a.vc_zclb"
        " LEFT JOIN t_price p ON p.l_ztbh = a.l_ztbh AND p.vc_zqdm = COALESCE(s.vc_zqdm, c.vc_ywdm)"
        " AND p.d_hqrq = (SELECT MAX(x.d_hqrq) FROM t_price x WHERE x.vc_zqdm = p.vc_zqdm AND x.l_ztbh = p.l_ztbh"
        " AND x.d_hqrq <= ?) WHERE ") + ctx.db.inIds(QStringLiteral("a.l_id")),
        {ServerDb::fromDate(date), ctx.db.idsValue(ids)});
    while (q.next()) {
        BatchQuote u;
        const bool security = !q.isNull(1);
        u.found = security || !q.isNull(4);
        u.quote.code = q.value(security ? 2 : 5).toString();
        u.quote.name = q.value(security ? 3 : 6).toString();
        // An entry without a quotation is still found; PostingPlan::generate then refuses it for
        // the missing price, not planRecord for a missing holding.
        u.quote.priced = !q.isNull(7);
        if (u.quote.priced) {
            u.quote.date = ServerDb::toDate(q.value(7));
            u.quote.price = ServerDb::toDecimal(q.value(8));
            u.quote.marketValue = ServerDb::toDecimal(q.value(9));
        }
        out.emplace(q.value(0).toInt(), std::move(u));
    }
    return out;
}

} // namespace

QDate postingDateParam(const ServiceParams &p)
{
    const int sdate = p.root.integer(QStringLiteral("sdate"));
    const QDate date = DayNumber::toDate(sdate).value_or(QDate());
    // A day past the last one gets its own text showing the date it would be, so this test has to
    // come before the general one, which would catch it too.
    if (sdate > DayNumber::kLastDay)
        throw ServiceError(Texts::postingDateOutOfRange(dateText(DayNumber::epoch().addDays(sdate))));
    if (sdate < 0 || !date.isValid())
        throw ServiceError(Texts::badValue(QStringLiteral("sdate"), QString::number(sdate)));
    return date;
}

PostingBatch loadPostingBatch(OpContext &ctx, const QList<int> &ids, const QDate &date, bool lock)
{
    PostingBatch b;
    b.date = date;
    // The business date and the settings are read once, so every record of the batch is judged by
    // the same values.
    b.business = ctx.businessDate();
    b.maxPriceAgeDays = ctx.settingInt(Setting::MaxPriceAgeDays, Setting::MaxPriceAgeDaysDefault);
    b.verify = ctx.verificationOn();
    b.records = loadBatchRecords(ctx, ids, lock);
    b.holdings = loadBatchHoldings(ctx, ids, lock);
    b.quotes = loadQuotes(ctx, ids, date);
    return b;
}

// Only reads `posted`: the caller adds a holding's id after its record, before planning the next.
PlannedRecord planRecord(OpContext &ctx, const PostingBatch &batch, int id, const QSet<int> &posted)
{
    PlannedRecord out;
    const auto found = batch.records.constFind(id);
    // A record of a book the operator may not see is reported like a missing one.
    if (found == batch.records.constEnd() || !ctx.rights(found->rec.book))
        throw ServiceError(Texts::noRecord(id));
    const ArclsRecord &rec = found->rec;
    ctx.requireRight(rec.book, RightBit::Edit);
    if (rec.status == 2)
        throw ServiceError(Texts::alreadyGenerated(rec.id));
    // State 1 is demanded only while verification is switched on.
    if (batch.verify && rec.state != 1)
        throw ServiceError(Texts::generateNeedsVerified(rec.id));
    const auto h = batch.holdings.constFind(rec.id);
    // The holding must exist, still carry the class the record moves it from, and not have been
    // moved earlier in this batch. If two records name holding 7, the second is refused once 7 is
    // in `posted`, since the loaded amounts are those from before the first move.
    if (h == batch.holdings.constEnd() || h->fl != rec.oldFl || posted.contains(h->id))
        throw ServiceError(Texts::noHolding(rec.id));
    const auto a = batch.quotes.constFind(rec.id);
    if (a == batch.quotes.constEnd() || !a->found)
        throw ServiceError(Texts::noHolding(rec.id));
    // These point into the batch's hashes, so the batch must outlive the result and stay unchanged
    // while it is used.
    out.record = &*found;
    out.holding = &*h;
    out.quote = &*a;
    out.plan = PostingPlan::generate({rec.id, h->amounts, a->quote, batch.date, batch.business, batch.maxPriceAgeDays});
    // The plan reports a refusal as a value; here it becomes the exception that the other checks
    // throw.
    if (!out.plan.ok())
        throw ServiceError(out.plan.refusalText);
    return out;
}
