// Generating the reclassification (the move of a holding from amortised cost to fair value
// through profit or loss, posted on a date) and rolling it back.
#include "DayNumber.h"
#include "ReclassRecord.h"
#include "ServerSettings.h"
#include "ServerTexts.h"
#include "ValuationBasis.h"
#include <QJsonArray>
#include <QSqlQuery>
#include <algorithm>
#include <stdexcept>

namespace {

struct Holding
{
    int id = 0;
    Decimal qty, cost, interestAdj, allowance;
    QString fl;
    ValuationBasis basis = ValuationBasis::Prices;
};

std::optional<Holding> loadHolding(OpContext &ctx, const ArclsRecord &r)
{
    QSqlQuery q = ctx.db.exec(QStringLiteral(
        "SELECT l_id, d_sl, d_cb, d_lxtz, d_jzzb, vc_fl, l_by_sz FROM t_holding WHERE l_ztbh = ? AND vc_zclb = ? AND l_zqnm = ?")
        + ctx.db.forUpdate(), {r.book, r.category, r.zqnm});
    if (!q.next())
        return std::nullopt;
    Holding h;
    h.id = q.value(0).toInt();
    h.qty = ServerDb::toDecimal(q.value(1));
    h.cost = ServerDb::toDecimal(q.value(2));
    h.interestAdj = ServerDb::toDecimal(q.value(3));
    h.allowance = ServerDb::toDecimal(q.value(4));
    h.fl = q.value(5).toString();
    h.basis = q.value(6).toInt() == 1 ? ValuationBasis::MarketValue : ValuationBasis::Prices;
    return h;
}

// The records of a batch locked in id order before any is checked, so two batches that share
// records wait for each other instead of deadlocking. SQLite's write transaction holds the
// whole database already.
void lockRecords(OpContext &ctx, const QList<int> &ids)
{
    if (!ctx.db.isPostgres() || ids.isEmpty())
        return;
    QSqlQuery q = ctx.db.exec(QStringLiteral("SELECT l_id FROM t_arcls WHERE l_id IN (%1) ORDER BY l_id FOR UPDATE")
                                  .arg(placeholders(int(ids.size()))), toVariants(ids));
    while (q.next()) {
    }
}

Decimal money(const Decimal &d)
{
    const auto r = d.rescaled(2);
    if (!r)
        throw std::overflow_error("money");
    return *r;
}

// ISO text for any year; QDate gives none beyond 9999.
QString dateText(const QDate &d)
{
    return QStringLiteral("%1-%2-%3").arg(d.year(), 4, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

struct Line
{
    const char *code;
    const char *name;
    Decimal debit, credit;
};

// One posting line per non-zero amount; a negative amount goes to the other side.
void addLine(QList<Line> &lines, const char *code, const char *name, const Decimal &amount, bool debit)
{
    if (amount.isZero())
        return;
    const bool neg = amount < Decimal();
    const Decimal a = neg ? -amount : amount;
    const bool onDebit = debit != neg;
    lines.append({code, name, onDebit ? a : Decimal(0, 2), onDebit ? Decimal(0, 2) : a});
}

// The posting lines of an entry, originals and reversals, for the audit row.
QJsonArray entryLines(OpContext &ctx, int entry)
{
    QJsonArray out;
    QSqlQuery q = ctx.db.exec(QStringLiteral("SELECT l_id FROM t_arcls_posting WHERE l_entry = ? ORDER BY l_line"), {entry});
    QList<int> ids;
    while (q.next())
        ids << q.value(0).toInt();
    q = QSqlQuery();
    for (int id : ids)
        out.append(ctx.rowJson("t_arcls_posting", id));
    return out;
}

void opCreateData(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QList<int> ids = parseIdList(p.root.required(QStringLiteral("idstr")), QStringLiteral("idstr"), false);
    const int sdate = p.root.integer(QStringLiteral("sdate"));
    const QDate date = DayNumber::toDate(sdate).value_or(QDate());
    if (sdate > DayNumber::kLastDay)
        throw ServiceError(Texts::postingDateOutOfRange(dateText(DayNumber::epoch().addDays(sdate))));
    if (sdate < 0 || !date.isValid())
        throw ServiceError(Texts::badValue(QStringLiteral("sdate"), QString::number(sdate)));
    const QDate business = ctx.businessDate();
    if (date > business)
        throw ServiceError(Texts::futurePosting(date, business));
    const int maxAge = ctx.settingInt(Setting::MaxPriceAgeDays, Setting::MaxPriceAgeDaysDefault);
    const bool verify = ctx.verificationOn();
    lockRecords(ctx, ids);
    for (int id : ids) {
        const ArclsRecord rec = requireArcls(ctx, id, true);
        ctx.requireRight(rec.book, RightBit::Edit);
        if (rec.status == 2)
            throw ServiceError(Texts::alreadyGenerated(rec.id));
        if (verify && rec.state != 1)
            throw ServiceError(Texts::generateNeedsVerified(rec.id));
        const auto h = loadHolding(ctx, rec);
        if (!h || h->fl != rec.oldFl)
            throw ServiceError(Texts::noHolding(rec.id));
        const AssetRef a = resolveAsset(ctx, rec.category, rec.zqnm);
        if (!a.found)
            throw ServiceError(Texts::noHolding(rec.id));

        // The quotation of that date, or the latest before it within the allowed age.
        QSqlQuery pq = ctx.db.exec(QStringLiteral(
            "SELECT d_hqrq, d_spj, d_sz FROM t_price WHERE vc_zqdm = ? AND l_ztbh = ? AND d_hqrq <= ?"
            " ORDER BY d_hqrq DESC LIMIT 1"),
            {a.code, rec.book, ServerDb::fromDate(date)});
        if (!pq.next())
            throw ServiceError(Texts::noPrice(a.code, date));
        const QDate priceDate = ServerDb::toDate(pq.value(0));
        const Decimal price = ServerDb::toDecimal(pq.value(1));
        const Decimal marketValue = ServerDb::toDecimal(pq.value(2));
        pq = QSqlQuery();
        if (priceDate.daysTo(date) > maxAge)
            throw ServiceError(Texts::stalePrice(a.code, date, priceDate, maxAge));
        // The holding says how it is valued; the import keeps its prices in step.
        const bool byValue = h->basis == ValuationBasis::MarketValue;
        // A zero (or negative) price or market value is a missing quotation, not a valuation:
        // posting it would write the whole holding off as a loss.
        if ((byValue ? marketValue : price).compare(Decimal()) <= 0)
            throw ServiceError(Texts::zeroPrice(a.code, priceDate));

        const Decimal amortised = h->cost + h->interestAdj - h->allowance;
        const auto product = price.multiplied(h->qty, 2);
        if (!byValue && !product)
            throw std::overflow_error("money");
        const Decimal fair = byValue ? money(marketValue) : *product;
        const Decimal gain = fair - amortised;

        const QJsonObject recBefore = ctx.rowJson("t_arcls", rec.id);
        const QJsonObject holdBefore = ctx.rowJson("t_holding", h->id);
        const QString now = ctx.now();
        const int entry = ctx.db.insertReturningId(QStringLiteral(
            "INSERT INTO t_arcls_entry (l_arcls, l_holding, l_ztbh, d_date, d_date_before, d_sl, d_cb_before,"
            " d_lxtz_before, d_jzzb_before, vc_fl_before, d_amortised, d_hqrq, l_hqjsfs, d_price, d_fair, d_gain,"
            " l_operator, vc_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {rec.id, h->id, rec.book, ServerDb::fromDate(date), ServerDb::fromDate(rec.date),
             ServerDb::fromDecimal(h->qty), ServerDb::fromDecimal(h->cost), ServerDb::fromDecimal(h->interestAdj),
             ServerDb::fromDecimal(h->allowance), h->fl, ServerDb::fromDecimal(amortised),
             ServerDb::fromDate(priceDate), int(h->basis), ServerDb::fromDecimal(byValue ? marketValue : price),
             ServerDb::fromDecimal(fair), ServerDb::fromDecimal(gain), ctx.op, now});

        // Debits: the fair-value asset and the released allowance; credits: the amortised-cost
        // asset (cost and interest adjustment); the difference is the gain or loss.
        QList<Line> lines;
        addLine(lines, "1101.01", "交易性金融资产-成本", fair, true);
        addLine(lines, "1502", "债权投资减值准备", h->allowance, true);
        addLine(lines, "1501.01", "债权投资-成本", h->cost, false);
        addLine(lines, "1501.02", "债权投资-利息调整", h->interestAdj, false);
        addLine(lines, "6101", "公允价值变动损益", gain, false);
        const QString memo = QStringLiteral("资产重分类 %1 %2").arg(a.code, a.name);
        int n = 0;
        for (const Line &l : lines) {
            ctx.db.exec(QStringLiteral(
                "INSERT INTO t_arcls_posting (l_entry, l_ztbh, d_date, l_line, vc_kmdm, vc_kmmc, d_debit, d_credit, vc_zy)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {entry, rec.book, ServerDb::fromDate(date), ++n, QString::fromUtf8(l.code), QString::fromUtf8(l.name),
                 ServerDb::fromDecimal(l.debit), ServerDb::fromDecimal(l.credit), memo});
        }
        ctx.db.exec(QStringLiteral("UPDATE t_holding SET vc_fl = ?, d_cb = ?, d_lxtz = ?, d_jzzb = ? WHERE l_id = ?"),
                    {rec.newFl, ServerDb::fromDecimal(fair), ServerDb::fromDecimal(Decimal(0, 2)),
                     ServerDb::fromDecimal(Decimal(0, 2)), h->id});
        ctx.db.exec(QStringLiteral("UPDATE t_arcls SET l_cflzt = 2, d_date = ?, d_scrq = ?, l_scr = ?, vc_scsj = ? WHERE l_id = ?"),
                    {ServerDb::fromDate(date), ServerDb::fromDate(ctx.at.date()), ctx.op, now, rec.id});
        QJsonObject before{{QStringLiteral("record"), recBefore}, {QStringLiteral("holding"), holdBefore}};
        QJsonObject after{{QStringLiteral("record"), ctx.rowJson("t_arcls", rec.id)},
                          {QStringLiteral("holding"), ctx.rowJson("t_holding", h->id)},
                          {QStringLiteral("entry"), ctx.rowJson("t_arcls_entry", entry)},
                          {QStringLiteral("lines"), entryLines(ctx, entry)}};
        ctx.audit(QString::number(rec.id), QStringLiteral("OK"), before, after);
    }
    reply.result = int(ids.size());
}

// A roll-back restores the holding and the record and reverses the entry: the journal keeps
// the original lines and gains their mirror images (same accounts, sides swapped, dated at
// the roll-back, each linked to the line it reverses).
void opUndoData(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QList<int> ids = parseIdList(p.root.required(QStringLiteral("idstr")), QStringLiteral("idstr"), false);
    const bool verify = ctx.verificationOn();
    lockRecords(ctx, ids);
    for (int id : ids) {
        const ArclsRecord rec = requireArcls(ctx, id, true);
        ctx.requireRight(rec.book, RightBit::Edit);
        if (rec.status != 2)
            throw ServiceError(Texts::notGenerated(rec.id));
        if (verify && rec.state != 1)
            throw ServiceError(Texts::rollBackNeedsVerified(rec.id));
        QSqlQuery q = ctx.db.exec(QStringLiteral(
            "SELECT l_id, l_holding, d_date_before, d_cb_before, d_lxtz_before, d_jzzb_before, vc_fl_before, d_fair, d_date"
            " FROM t_arcls_entry WHERE l_arcls = ? AND d_reversed IS NULL") + ctx.db.forUpdate(), {rec.id});
        if (!q.next())
            throw ServiceError(Texts::noEntry(rec.id));
        const int entry = q.value(0).toInt();
        const int holdingId = q.value(1).toInt();
        const QVariant dateBefore = q.value(2).isNull() ? QVariant() : ServerDb::fromDate(ServerDb::toDate(q.value(2)));
        const QVariant cb = q.value(3), lxtz = q.value(4), jzzb = q.value(5), fl = q.value(6);
        const Decimal fair = ServerDb::toDecimal(q.value(7));
        const QDate posted = ServerDb::toDate(q.value(8));
        q = QSqlQuery();

        // Only a holding still as the generation left it is restored; anything else would
        // lose a later change.
        const auto h = loadHolding(ctx, rec);
        if (!h || h->id != holdingId || h->fl != rec.newFl || !(h->cost == fair) || !h->interestAdj.isZero()
            || !h->allowance.isZero())
            throw ServiceError(Texts::holdingChanged(rec.id));

        const QJsonObject recBefore = ctx.rowJson("t_arcls", rec.id);
        const QJsonObject holdBefore = ctx.rowJson("t_holding", holdingId);
        const QJsonObject entryBefore = ctx.rowJson("t_arcls_entry", entry);
        ctx.db.exec(QStringLiteral("UPDATE t_holding SET vc_fl = ?, d_cb = ?, d_lxtz = ?, d_jzzb = ? WHERE l_id = ?"),
                    {fl, cb.toString(), lxtz.toString(), jzzb.toString(), holdingId});

        const QDate reversal = std::max(ctx.businessDate(), posted);
        struct Orig { int id, line; QString code, name, memo; QVariant debit, credit; };
        QList<Orig> originals;
        q = ctx.db.exec(QStringLiteral("SELECT l_id, l_line, vc_kmdm, vc_kmmc, vc_zy, d_debit, d_credit FROM t_arcls_posting"
                                       " WHERE l_entry = ? AND l_reverses IS NULL ORDER BY l_line"), {entry});
        while (q.next())
            originals.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString(),
                              q.value(4).toString(), q.value(5), q.value(6)});
        q = QSqlQuery();
        int n = 0;
        for (const Orig &o : originals)
            n = std::max(n, o.line);
        for (const Orig &o : originals) {
            ctx.db.exec(QStringLiteral(
                "INSERT INTO t_arcls_posting (l_entry, l_ztbh, d_date, l_line, vc_kmdm, vc_kmmc, d_debit, d_credit, vc_zy,"
                " l_reverses) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {entry, rec.book, ServerDb::fromDate(reversal), ++n, o.code, o.name,
                 ServerDb::fromDecimal(ServerDb::toDecimal(o.credit)), ServerDb::fromDecimal(ServerDb::toDecimal(o.debit)),
                 QStringLiteral("冲销 %1").arg(o.memo), o.id});
        }
        ctx.db.exec(QStringLiteral("UPDATE t_arcls_entry SET d_reversed = ?, l_reversed_by = ?, vc_reversed_time = ? WHERE l_id = ?"),
                    {ServerDb::fromDate(reversal), ctx.op, ctx.now(), entry});
        ctx.db.exec(QStringLiteral("UPDATE t_arcls SET l_cflzt = 1, d_date = ?, d_scrq = NULL, l_scr = NULL, vc_scsj = NULL"
                                   " WHERE l_id = ?"), {dateBefore, rec.id});
        QJsonObject before{{QStringLiteral("record"), recBefore}, {QStringLiteral("holding"), holdBefore},
                           {QStringLiteral("entry"), entryBefore}};
        QJsonObject after{{QStringLiteral("record"), ctx.rowJson("t_arcls", rec.id)},
                          {QStringLiteral("holding"), ctx.rowJson("t_holding", holdingId)},
                          {QStringLiteral("entry"), ctx.rowJson("t_arcls_entry", entry)},
                          {QStringLiteral("lines"), entryLines(ctx, entry)}};
        ctx.audit(QString::number(rec.id), QStringLiteral("OK"), before, after);
    }
    reply.result = int(ids.size());
}

} // namespace

void registerPostingOps(QHash<QString, OpEntry> &ops)
{
    ops.insert(QStringLiteral("CreateData_ARCLS"), {opCreateData, true});
    ops.insert(QStringLiteral("UndoData_ARCLS"), {opUndoData, true});
}
