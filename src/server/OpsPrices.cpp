// Market prices uploaded by the price import: the per-line security check, the two checks
// against stored prices, and the import itself. Key of a price: date, security code, book.
#include "ServiceContext.h"
#include "ServerTexts.h"
#include "ValuationBasis.h"
#include <QSqlQuery>

namespace {

struct PriceItem
{
    QDate date;
    QString dateText, code, market, typeName;
    int book = 0;
    Decimal spj, pjj, jsj, sz;
    ValuationBasis basis = ValuationBasis::Prices;
};

Decimal decimalAttr(const ParamElement &e, const QString &attr, bool emptyIsZero, int n)
{
    const QString v = e.value(attr).trimmed();
    if (v.isEmpty() && emptyIsZero)
        return Decimal(0, 0);
    if (!e.has(attr))
        throw ServiceError(Texts::badItem(n, Texts::missingParameter(attr)));
    const auto d = Decimal::parse(v);
    if (!d)
        throw ServiceError(Texts::badItem(n, Texts::notANumber(attr, v)));
    // Prices and market values are never negative; a sign is a fault of the file.
    if (*d < Decimal())
        throw ServiceError(Texts::badItem(n, Texts::negativePrice(attr, v)));
    return *d;
}

QList<PriceItem> readItems(const ServiceParams &p)
{
    QList<PriceItem> items;
    int n = 0;
    for (const ParamElement &e : p.children) {
        ++n;
        if (e.name.compare(QLatin1String("Item"), Qt::CaseInsensitive) != 0)
            throw ServiceError(Texts::badItem(n, Texts::badValue(QStringLiteral("Item"), e.name)));
        PriceItem it;
        it.dateText = e.value(QStringLiteral("HQRQ")).trimmed();
        it.date = parseDateText(it.dateText);
        if (!it.date.isValid())
            throw ServiceError(Texts::badItem(n, Texts::notADate(QStringLiteral("HQRQ"), it.dateText)));
        it.code = e.value(QStringLiteral("ZQDM")).trimmed();
        if (it.code.isEmpty())
            throw ServiceError(Texts::badItem(n, Texts::missingParameter(QStringLiteral("ZQDM"))));
        const QString book = e.value(QStringLiteral("FundID")).trimmed();
        if (!parseInteger(book, it.book))
            throw ServiceError(Texts::badItem(n, Texts::notANumber(QStringLiteral("FundID"), book)));
        it.spj = decimalAttr(e, QStringLiteral("SPJ"), false, n);
        it.pjj = decimalAttr(e, QStringLiteral("PJJ"), false, n);
        it.jsj = decimalAttr(e, QStringLiteral("JSJ"), true, n);
        it.sz = decimalAttr(e, QStringLiteral("SZ"), true, n);
        // Market and type names are descriptive: absent, they are stored empty.
        it.market = e.value(QStringLiteral("SCMC"), QStringLiteral("")).trimmed();
        it.typeName = e.value(QStringLiteral("ZQLBMC"), QStringLiteral("")).trimmed();
        const QString basis = e.value(QStringLiteral("Hqjsfs")).trimmed();
        if (basis.isEmpty()) {
            it.basis = ValuationBasis::Prices;
        } else if (const auto b = valuationBasisFromText(basis)) {
            it.basis = *b;
        } else {
            throw ServiceError(Texts::badItem(n, Texts::badValue(QStringLiteral("Hqjsfs"), basis)));
        }
        items.append(it);
    }
    return items;
}

enum class Stored { None, Identical, Different };

Stored compareStored(OpContext &ctx, const PriceItem &it)
{
    QSqlQuery q = ctx.db.exec(QStringLiteral(
        "SELECT d_spj, d_pjj, d_jsj, d_sz, vc_scmc, vc_zqlbmc, l_hqjsfs FROM t_price"
        " WHERE d_hqrq = ? AND vc_zqdm = ? AND l_ztbh = ?"),
        {ServerDb::fromDate(it.date), it.code, it.book});
    if (!q.next())
        return Stored::None;
    const bool same = ServerDb::toDecimal(q.value(0)) == it.spj && ServerDb::toDecimal(q.value(1)) == it.pjj
                      && ServerDb::toDecimal(q.value(2)) == it.jsj && ServerDb::toDecimal(q.value(3)) == it.sz
                      && q.value(4).toString() == it.market && q.value(5).toString() == it.typeName
                      && q.value(6).toInt() == int(it.basis);
    return same ? Stored::Identical : Stored::Different;
}

QVariantList priceValues(const OpContext &ctx, const PriceItem &it)
{
    return {it.dateText, ServerDb::fromDecimal(it.spj), ServerDb::fromDecimal(it.pjj), ServerDb::fromDecimal(it.jsj),
            it.market, it.typeName, ServerDb::fromDecimal(it.sz), int(it.basis), ctx.op, ctx.now()};
}

// A holding of the line's book and security is valued one way; a price line for it that says
// the other way would value it wrongly at the next posting.
void requireBasisOfHolding(OpContext &ctx, const PriceItem &it, int n)
{
    QSqlQuery q = ctx.db.exec(QStringLiteral(
        "SELECT h.l_by_sz FROM t_holding h JOIN t_security s ON s.l_zqnm = h.l_zqnm AND s.vc_zclb = h.vc_zclb"
        " WHERE h.l_ztbh = ? AND s.vc_zqdm = ?"), {it.book, it.code});
    while (q.next()) {
        const bool byValue = q.value(0).toInt() == 1;
        if (byValue != (it.basis == ValuationBasis::MarketValue))
            throw ServiceError(Texts::badItem(n, Texts::basisMismatch(it.code, it.book, byValue)));
    }
}

QJsonObject priceJson(OpContext &ctx, const PriceItem &it)
{
    return ctx.rowJson(QStringLiteral("SELECT * FROM t_price WHERE d_hqrq = ? AND vc_zqdm = ? AND l_ztbh = ?"),
                       {ServerDb::fromDate(it.date), it.code, it.book});
}

QString priceKey(const PriceItem &it)
{
    return QStringLiteral("%1/%2/%3").arg(it.date.toString(Qt::ISODate), it.code).arg(it.book);
}

void opCheckDiff(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QList<PriceItem> items = readItems(p);
    QStringList bad;
    for (const PriceItem &it : items) {
        ctx.requireVisible(it.book);
        QSqlQuery q = ctx.db.exec(QStringLiteral("SELECT vc_zclb FROM t_security WHERE vc_zqdm = ?"), {it.code});
        int count = 0;
        bool typed = true;
        while (q.next()) {
            ++count;
            typed = typed && !q.value(0).toString().trimmed().isEmpty();
        }
        // No such security, no security type, or several securities of that code.
        if ((count != 1 || !typed) && !bad.contains(it.code))
            bad << it.code;
    }
    reply.data = makeRecordSet({{QStringLiteral("ZQDMLIST"), FieldType::String}});
    reply.data->appendRow({bad.join(QLatin1Char(','))});
    reply.result = int(bad.size());
}

void readHeader(const ServiceParams &p)
{
    p.root.flag(QStringLiteral("NeedCheck"), 0);
}

void countStored(OpContext &ctx, const ServiceParams &p, ServerReply &reply, Stored wanted)
{
    readHeader(p);
    const QList<PriceItem> items = readItems(p);
    reply.data = makeRecordSet({{QStringLiteral("HQRQ"), FieldType::Date},
                                {QStringLiteral("ZQDM"), FieldType::String},
                                {QStringLiteral("FundID"), FieldType::Integer}});
    for (const PriceItem &it : items) {
        ctx.requireVisible(it.book);
        if (compareStored(ctx, it) == wanted)
            reply.data->appendRow({it.date, it.code, it.book});
    }
    reply.result = reply.data->liveCount();
}

void opImportCheck(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    countStored(ctx, p, reply, Stored::Different);
}

void opImportCheck2(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    countStored(ctx, p, reply, Stored::Identical);
}

void opImport(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    readHeader(p);
    const int flag = p.root.integer(QStringLiteral("iFlag"));
    if (flag != 1 && flag != 2)
        throw ServiceError(Texts::badValue(QStringLiteral("iFlag"), p.root.value(QStringLiteral("iFlag"))));
    const QList<PriceItem> items = readItems(p);
    int stored = 0;
    int n = 0;
    for (const PriceItem &it : items) {
        ++n;
        ctx.requireRight(it.book, RightBit::Edit);
        requireBasisOfHolding(ctx, it, n);
        const Stored s = compareStored(ctx, it);
        if (s == Stored::Identical || (s == Stored::Different && flag != 1))
            continue;
        const QJsonObject before = s == Stored::Different ? priceJson(ctx, it) : QJsonObject();
        QVariantList v = priceValues(ctx, it);
        if (s == Stored::None) {
            v.prepend(it.book);
            v.prepend(it.code);
            v.prepend(ServerDb::fromDate(it.date));
            ctx.db.exec(QStringLiteral(
                "INSERT INTO t_price (d_hqrq, vc_zqdm, l_ztbh, vc_hqrq, d_spj, d_pjj, d_jsj, vc_scmc, vc_zqlbmc, d_sz,"
                " l_hqjsfs, l_operator, vc_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"), v);
        } else {
            v << ServerDb::fromDate(it.date) << it.code << it.book;
            ctx.db.exec(QStringLiteral(
                "UPDATE t_price SET vc_hqrq = ?, d_spj = ?, d_pjj = ?, d_jsj = ?, vc_scmc = ?, vc_zqlbmc = ?, d_sz = ?,"
                " l_hqjsfs = ?, l_operator = ?, vc_time = ? WHERE d_hqrq = ? AND vc_zqdm = ? AND l_ztbh = ?"), v);
        }
        ctx.audit(priceKey(it), QStringLiteral("OK"), before, priceJson(ctx, it));
        ++stored;
    }
    reply.result = stored;
}

void opMarketValue(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const int book = ctx.singleBook(QStringLiteral("ZTBH"), p.root.required(QStringLiteral("ZTBH")));
    const QString code = p.root.required(QStringLiteral("ZQDM")).trimmed();
    ctx.requireVisible(book);
    reply.data = makeRecordSet({{QStringLiteral("L_ZTBH"), FieldType::Integer},
                                {QStringLiteral("ZQDM"), FieldType::String},
                                {QStringLiteral("L_ZQNM"), FieldType::Integer},
                                {QStringLiteral("L_ZCLB"), FieldType::String}});
    // Holdings of that book valued by their market value rather than by a unit price.
    QSqlQuery q = ctx.db.exec(QStringLiteral(
        "SELECT h.l_zqnm, h.vc_zclb FROM t_holding h JOIN t_security s ON s.l_zqnm = h.l_zqnm AND s.vc_zclb = h.vc_zclb"
        " WHERE h.l_ztbh = ? AND h.l_by_sz = 1 AND s.vc_zqdm = ? ORDER BY h.l_zqnm"), {book, code});
    while (q.next())
        reply.data->appendRow({book, code, q.value(0).toInt(), q.value(1).toString()});
    reply.result = reply.data->liveCount();
}

} // namespace

void registerPriceOps(QHash<QString, OpEntry> &ops)
{
    ops.insert(QStringLiteral("ARCLS_HandworkValuate_CheckDiff"), {opCheckDiff, false});
    ops.insert(QStringLiteral("ARCLS_HandworkValuate_Import_Check"), {opImportCheck, false});
    ops.insert(QStringLiteral("ARCLS_HandworkValuate_Import_Check2"), {opImportCheck2, false});
    ops.insert(QStringLiteral("ARCLS_HandworkValuate_Import"), {opImport, true});
    ops.insert(QStringLiteral("PXMNT_HandworkValuate_MarketValue"), {opMarketValue, false});
}
