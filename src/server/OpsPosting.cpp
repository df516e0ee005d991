// Generating the reclassification (the move of a holding from amortised cost to fair value
// through profit or loss, posted on a date) and rolling it back.
#include "DayNumber.h"
#include "ReclassRecord.h"
#include "ServerTexts.h"
#include <QSqlQuery>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

struct Holding
{
    int id = 0;
    Decimal qty, cost, interestAdj, allowance;
    QString fl;
};

std::optional<Holding> loadHolding(OpContext &ctx, const ArclsRecord &r)
{
    QSqlQuery q = ctx.db.exec(QStringLiteral(
        "SELECT l_id, d_sl, d_cb, d_lxtz, d_jzzb, vc_fl FROM t_holding WHERE l_ztbh = ? AND vc_zclb = ? AND l_zqnm = ?"),
        {r.book, r.category, r.zqnm});
    if (!q.next())
        return std::nullopt;
    Holding h;
    h.id = q.value(0).toInt();
    h.qty = ServerDb::toDecimal(q.value(1));
    h.cost = ServerDb::toDecimal(q.value(2));
    h.interestAdj = ServerDb::toDecimal(q.value(3));
    h.allowance = ServerDb::toDecimal(q.value(4));
    h.fl = q.value(5).toString();
    return h;
}

Decimal money(const Decimal &d)
{
    const auto r = d.rescaled(2);
    if (!r)
        throw std::overflow_error("money");
    return *r;
}

// Price times quantity rounded once to cents from the exact product. Decimal's own product
// drops surplus digits one at a time, which rounds twice (x.xx4999...95 would become x.xx+0.01).
Decimal moneyProduct(const Decimal &a, const Decimal &b)
{
    constexpr int scale = 2;
    __int128 v = __int128(a.units()) * __int128(b.units());
    int sc = a.scale() + b.scale();
    const auto fitsInt64 = [](__int128 x) {
        return x >= std::numeric_limits<std::int64_t>::min() && x <= std::numeric_limits<std::int64_t>::max();
    };
    if (sc > scale) {
        __int128 div = 1;
        for (; sc > scale; --sc)
            div *= 10;
        __int128 q = v / div;
        const __int128 r = v % div;
        if ((r < 0 ? -r : r) * 2 >= div)
            q += v < 0 ? -1 : 1;
        v = q;
    } else {
        for (; sc < scale; ++sc) {
            if (!fitsInt64(v))
                throw std::overflow_error("money");
            v *= 10;
        }
    }
    if (!fitsInt64(v))
        throw std::overflow_error("money");
    return Decimal(std::int64_t(v), scale);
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

void opCreateData(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QList<int> ids = parseIdList(p.root.required(QStringLiteral("idstr")), QStringLiteral("idstr"), false);
    const int sdate = p.root.integer(QStringLiteral("sdate"));
    const QDate date = DayNumber::toDate(sdate).value_or(QDate());
    if (sdate < 0 || !date.isValid())
        throw ServiceError(Texts::badValue(QStringLiteral("sdate"), QString::number(sdate)));
    const bool verify = ctx.verificationOn();
    for (int id : ids) {
        const ArclsRecord rec = requireArcls(ctx, id);
        ctx.requireRight(rec.book, 1);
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

        // The closing price of that date, or the latest before it.
        QSqlQuery pq = ctx.db.exec(QStringLiteral(
            "SELECT d_hqrq, d_spj, d_sz, l_hqjsfs FROM t_price WHERE vc_zqdm = ? AND l_ztbh = ? AND d_hqrq <= ?"
            " ORDER BY d_hqrq DESC LIMIT 1"),
            {a.code, rec.book, ServerDb::fromDate(date)});
        if (!pq.next())
            throw ServiceError(Texts::noPrice(a.code, date));
        const QDate priceDate = ServerDb::toDate(pq.value(0));
        const Decimal price = ServerDb::toDecimal(pq.value(1));
        const Decimal marketValue = ServerDb::toDecimal(pq.value(2));
        const int basis = pq.value(3).toInt();
        pq = QSqlQuery();
        // A zero (or negative) price or market value is a missing quotation, not a valuation:
        // posting it would write the whole holding off as a loss.
        if ((basis == 1 ? marketValue : price).compare(Decimal()) <= 0)
            throw ServiceError(Texts::zeroPrice(a.code, priceDate));

        const Decimal amortised = h->cost + h->interestAdj - h->allowance;
        const Decimal fair = basis == 1 ? money(marketValue) : moneyProduct(price, h->qty);
        const Decimal gain = fair - amortised;

        const QJsonObject recBefore = ctx.rowJson("t_arcls", rec.id);
        const QJsonObject holdBefore = ctx.rowJson("t_holding", h->id);
        const QString now = OpContext::now();
        const int entry = ctx.db.insertReturningId(QStringLiteral(
            "INSERT INTO t_arcls_entry (l_arcls, l_holding, l_ztbh, d_date, d_date_before, d_sl, d_cb_before,"
            " d_lxtz_before, d_jzzb_before, vc_fl_before, d_amortised, d_hqrq, l_hqjsfs, d_price, d_fair, d_gain,"
            " l_operator, vc_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {rec.id, h->id, rec.book, ServerDb::fromDate(date), ServerDb::fromDate(rec.date),
             ServerDb::fromDecimal(h->qty), ServerDb::fromDecimal(h->cost), ServerDb::fromDecimal(h->interestAdj),
             ServerDb::fromDecimal(h->allowance), h->fl, ServerDb::fromDecimal(amortised),
             ServerDb::fromDate(priceDate), basis, ServerDb::fromDecimal(basis == 1 ? marketValue : price),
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
                    {ServerDb::fromDate(date), ServerDb::fromDate(QDate::currentDate()), ctx.op, now, rec.id});
        QJsonObject before{{QStringLiteral("record"), recBefore}, {QStringLiteral("holding"), holdBefore}};
        QJsonObject after{{QStringLiteral("record"), ctx.rowJson("t_arcls", rec.id)},
                          {QStringLiteral("holding"), ctx.rowJson("t_holding", h->id)},
                          {QStringLiteral("entry"), ctx.rowJson("t_arcls_entry", entry)}};
        ctx.audit(QString::number(rec.id), QStringLiteral("OK"), before, after);
    }
    reply.result = int(ids.size());
}

void opUndoData(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QList<int> ids = parseIdList(p.root.required(QStringLiteral("idstr")), QStringLiteral("idstr"), false);
    for (int id : ids) {
        const ArclsRecord rec = requireArcls(ctx, id);
        ctx.requireRight(rec.book, 1);
        if (rec.status != 2)
            throw ServiceError(Texts::notGenerated(rec.id));
        QSqlQuery q = ctx.db.exec(QStringLiteral(
            "SELECT l_id, l_holding, d_date_before, d_cb_before, d_lxtz_before, d_jzzb_before, vc_fl_before, d_fair"
            " FROM t_arcls_entry WHERE l_arcls = ?"), {rec.id});
        if (!q.next())
            throw ServiceError(Texts::noEntry(rec.id));
        const int entry = q.value(0).toInt();
        const int holdingId = q.value(1).toInt();
        const QVariant dateBefore = q.value(2).isNull() ? QVariant() : ServerDb::fromDate(ServerDb::toDate(q.value(2)));
        const QVariant cb = q.value(3), lxtz = q.value(4), jzzb = q.value(5), fl = q.value(6);
        const Decimal fair = ServerDb::toDecimal(q.value(7));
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
        ctx.db.exec(QStringLiteral("DELETE FROM t_arcls_posting WHERE l_entry = ?"), {entry});
        ctx.db.exec(QStringLiteral("DELETE FROM t_arcls_entry WHERE l_id = ?"), {entry});
        ctx.db.exec(QStringLiteral("UPDATE t_arcls SET l_cflzt = 1, d_date = ?, d_scrq = NULL, l_scr = NULL, vc_scsj = NULL"
                                   " WHERE l_id = ?"), {dateBefore, rec.id});
        QJsonObject before{{QStringLiteral("record"), recBefore}, {QStringLiteral("holding"), holdBefore},
                           {QStringLiteral("entry"), entryBefore}};
        QJsonObject after{{QStringLiteral("record"), ctx.rowJson("t_arcls", rec.id)},
                          {QStringLiteral("holding"), ctx.rowJson("t_holding", holdingId)}};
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
