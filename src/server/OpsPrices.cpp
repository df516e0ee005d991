// Market prices uploaded by the price import: the per-line security check, the two checks
// against stored prices, and the import itself. Key of a price: date, security code, book.
#include "BoundRows_p.h"
#include "PriceItemRules.h"
#include "ServiceContext.h"
#include "ServerTexts.h"
#include "ValuationBasis.h"
#include <QHash>
#include <QMap>
#include <QSqlRecord>

namespace {

// One uploaded price line, parsed and checked by readItems before an operation works with it. The
// stored-price checks and the import look it up in StoredPrices by date, code and book; whether
// there is no row, an identical one or a different one decides if the line is reported, inserted,
// updated or passed over. The import first refuses on rights and on a basis that contradicts the
// holdings, then writes in rounds, and hands over the audit rows last. The other two operations
// read securities and holdings and write nothing.
struct PriceItem
{
    QDate date;
    // dateText is the date as uploaded, trimmed, and is stored beside the parsed one.
    // StoredPrices::compare leaves it out, so a line that only spells its date differently counts
    // as identical.
    QString dateText, code, market, typeName;
    int book = 0;
    Decimal spj, pjj, jsj, sz;
    ValuationBasis basis = ValuationBasis::Prices;
};

// n is the line's number, from 1, for the error text. emptyIsZero also lets the attribute be
// absent; without it an absent attribute is refused here, while one present but empty is left to
// PriceItemRules::amount.
Decimal decimalAttr(const ParamElement &e, const QString &attr, bool emptyIsZero, int n)
{
    if (!e.has(attr) && !emptyIsZero)
        throw ServiceError(Texts::badItem(n, Texts::missingParameter(attr)));
    const QString v = e.value(attr).trimmed();
    Decimal d;
    switch (PriceItemRules::amount(v, emptyIsZero, &d)) {
    case PriceItemRules::Fault::None:
        return d;
    case PriceItemRules::Fault::Negative:
        throw ServiceError(Texts::badItem(n, Texts::negativePrice(attr, v)));
    // Whatever fault is not a negative amount is reported as text that is not a number.
    default:
        throw ServiceError(Texts::badItem(n, Texts::notANumber(attr, v)));
    }
}

// Market and type names are descriptive: absent, they are stored empty.
QString nameAttr(const ParamElement &e, const QString &attr, int n)
{
    // Trimmed before the length is checked, so blanks around a name do not count towards the
    // limit.
    const QString v = e.value(attr, QStringLiteral("")).trimmed();
    if (PriceItemRules::name(v) != PriceItemRules::Fault::None)
        throw ServiceError(Texts::badItem(n, Texts::tooLong(attr, PriceItemRules::MaxNameLength)));
    return v;
}

// All or nothing: the first bad line throws and no list is returned. The list keeps the upload's
// order with no line skipped, so the item at index i is line i + 1, which opImport relies on for
// its messages.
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
        if (PriceItemRules::date(it.dateText, &it.date) != PriceItemRules::Fault::None)
            throw ServiceError(Texts::badItem(n, Texts::notADate(QStringLiteral("HQRQ"), it.dateText)));
        it.code = e.value(QStringLiteral("ZQDM")).trimmed();
        if (it.code.isEmpty())
            throw ServiceError(Texts::badItem(n, Texts::missingParameter(QStringLiteral("ZQDM"))));
        const QString book = e.value(QStringLiteral("FundID")).trimmed();
        if (!parseInteger(book, it.book))
            throw ServiceError(Texts::badItem(n, Texts::notANumber(QStringLiteral("FundID"), book)));
        // SPJ and PJJ have to be present; JSJ and SZ may be left out.
        it.spj = decimalAttr(e, QStringLiteral("SPJ"), false, n);
        it.pjj = decimalAttr(e, QStringLiteral("PJJ"), false, n);
        it.jsj = decimalAttr(e, QStringLiteral("JSJ"), true, n);
        it.sz = decimalAttr(e, QStringLiteral("SZ"), true, n);
        it.market = nameAttr(e, QStringLiteral("SCMC"), n);
        it.typeName = nameAttr(e, QStringLiteral("ZQLBMC"), n);
        const QString basis = e.value(QStringLiteral("Hqjsfs")).trimmed();
        // An absent or empty basis means valuation by prices, but a text that is not recognised is
        // refused rather than defaulted.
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

// None: no row of that date, code and book. Identical: the row has the same four amounts, names
// and basis. Different: at least one of these differs.
enum class Stored { None, Identical, Different };

// The stored prices of a batch's lines, read with one statement (the same for any number of
// lines) and kept up to date by the import as it writes, so a line that repeats an earlier
// one's key sees what that one stored.
class StoredPrices
{
public:
    // The query asks for the codes and the dates separately and not for the book, so it can read
    // more than the lines need: lines for A on Monday and B on Tuesday also bring A on Tuesday and
    // B on Monday, in every book. The extra rows do no harm, since a lookup goes by the full key.
    StoredPrices(OpContext &ctx, const QList<PriceItem> &items)
    {
        QStringList codes, dates;
        for (const PriceItem &it : items) {
            codes << it.code;
            dates << it.date.toString(Qt::ISODate);
        }
        codes.removeDuplicates();
        dates.removeDuplicates();
        // With no lines there is nothing to ask for; the cache stays empty and no statement is
        // sent.
        if (items.isEmpty())
            return;
        ServerDb::Cursor q = ctx.db.query(QStringLiteral("SELECT * FROM t_price WHERE ")
                                              + ctx.db.inTexts(QStringLiteral("vc_zqdm")) + QStringLiteral(" AND ")
                                              + ctx.db.inTexts(QStringLiteral("d_hqrq"), "DATE"),
                                          {ctx.db.textsValue(codes), ctx.db.textsValue(dates)});
        const QSqlRecord f = q.record();
        while (q.next())
            keep(f, q);
    }

    Stored compare(const PriceItem &it) const
    {
        const auto found = m_rows.constFind(key(it.date, it.code, it.book));
        if (found == m_rows.constEnd())
            return Stored::None;
        const Row &r = *found;
        // Operator and time are not compared: the same prices sent again by someone else are
        // identical, and the stored row keeps its first operator and time.
        const bool same = r.spj == it.spj && r.pjj == it.pjj && r.jsj == it.jsj && r.sz == it.sz
                          && r.market == it.market && r.typeName == it.typeName && r.basis == int(it.basis);
        return same ? Stored::Identical : Stored::Different;
    }
    // The whole stored row for the audit, or an empty object where the key has no row.
    QJsonObject json(const PriceItem &it) const { return m_rows.value(key(it.date, it.code, it.book)).json; }

    // The rows as written (a RETURNING clause); how many.
    int keepReturned(ServerDb::Cursor q)
    {
        const QSqlRecord f = q.record();
        int n = 0;
        for (; q.next(); ++n)
            keep(f, q);
        return n;
    }

private:
    struct Row
    {
        Decimal spj, pjj, jsj, sz;
        QString market, typeName;
        int basis = 0;
        QJsonObject json;
    };
    // For 1 March 2024, code A1 and book 7 the key is 2024-03-01/A1/7. It is built the same way
    // from an uploaded line and from a database row; if the two differed, stored prices would not
    // be found and their lines would be taken for new.
    static QString key(const QDate &d, const QString &code, int book)
    {
        return QStringLiteral("%1/%2/%3").arg(d.toString(Qt::ISODate), code).arg(book);
    }
    // Columns are found by name because the rows come from SELECT * and from RETURNING clauses, so
    // no column position is assumed here.
    QJsonObject keep(const QSqlRecord &f, const ServerDb::Cursor &q)
    {
        const auto v = [&](const char *name) { return q.value(f.indexOf(QLatin1String(name))); };
        Row r;
        r.spj = ServerDb::toDecimal(v("d_spj"));
        r.pjj = ServerDb::toDecimal(v("d_pjj"));
        r.jsj = ServerDb::toDecimal(v("d_jsj"));
        r.sz = ServerDb::toDecimal(v("d_sz"));
        r.market = v("vc_scmc").toString();
        r.typeName = v("vc_zqlbmc").toString();
        r.basis = v("l_hqjsfs").toInt();
        r.json = OpContext::rowJson(f, q);
        // Copied out before r is moved into the hash, after which its contents can no longer be
        // relied on.
        const QJsonObject json = r.json;
        // insert replaces a row already kept under the key, which is how the cache follows an
        // update.
        m_rows.insert(key(ServerDb::toDate(v("d_hqrq")), v("vc_zqdm").toString(), v("l_ztbh").toInt()), std::move(r));
        return json;
    }
    QHash<QString, Row> m_rows;
};

// The order of these columns is the order in which addPrice gives its values; change both
// together. Note that d_sz stands after the two names, not beside the other amounts.
BoundRows priceRows()
{
    return BoundRows{{"d_hqrq", "DATE"}, {"vc_zqdm", "VARCHAR"}, {"l_ztbh", "INTEGER"}, {"vc_hqrq", "VARCHAR"},
                     {"d_spj", "NUMERIC"}, {"d_pjj", "NUMERIC"}, {"d_jsj", "NUMERIC"}, {"vc_scmc", "VARCHAR"},
                     {"vc_zqlbmc", "VARCHAR"}, {"d_sz", "NUMERIC"}, {"l_hqjsfs", "INTEGER"}, {"l_operator", "INTEGER"},
                     {"vc_time", "VARCHAR"}};
}

void addPrice(BoundRows &rows, const OpContext &ctx, const PriceItem &it)
{
    rows.add({ServerDb::fromDate(it.date), it.code, it.book, it.dateText, ServerDb::fromDecimal(it.spj),
              ServerDb::fromDecimal(it.pjj), ServerDb::fromDecimal(it.jsj), it.market, it.typeName,
              ServerDb::fromDecimal(it.sz), int(it.basis), ctx.op, ctx.now()});
}

// How the holdings of the batch's codes are valued, by book and code (one statement): a
// price line that says the other way would value a holding wrongly at the next posting.
QHash<QString, QList<bool>> holdingBases(OpContext &ctx, const QList<PriceItem> &items)
{
    // The key is book/code and the value a list, because one book can have several holdings under
    // one code. Books outside the upload may appear too, since only the codes are filtered; they
    // are simply not looked up.
    QHash<QString, QList<bool>> out;
    QStringList codes;
    for (const PriceItem &it : items)
        codes << it.code;
    codes.removeDuplicates();
    if (codes.isEmpty())
        return out;
    ServerDb::Cursor q = ctx.db.query(QStringLiteral(
        "SELECT h.l_ztbh, s.vc_zqdm, h.l_by_sz FROM t_holding h JOIN t_security s ON s.l_zqnm = h.l_zqnm AND s.vc_zclb = h.vc_zclb"
        " WHERE ") + ctx.db.inTexts(QStringLiteral("s.vc_zqdm")) + QStringLiteral(" ORDER BY h.l_id"),
        {ctx.db.textsValue(codes)});
    // Only l_by_sz 1 means by market value; any other number, or null, reads as by price.
    while (q.next())
        out[QStringLiteral("%1/%2").arg(q.value(0).toInt()).arg(q.value(1).toString())] << (q.value(2).toInt() == 1);
    return out;
}

// A code the book does not hold gives an empty list and passes. Otherwise every holding must agree
// with the line: one valued by market value (true) against a line by prices (false) is refused. If
// a book's holdings of the code are valued both ways, either basis is refused.
void requireBasisOfHolding(const QHash<QString, QList<bool>> &bases, const PriceItem &it, int n)
{
    for (bool byValue : bases.value(QStringLiteral("%1/%2").arg(it.book).arg(it.code))) {
        if (byValue != (it.basis == ValuationBasis::MarketValue))
            throw ServiceError(Texts::badItem(n, Texts::basisMismatch(it.code, it.book, byValue)));
    }
}

// The same text as StoredPrices::key, and it has to stay so: opImport groups its rounds by this
// key and compares by the other. It also names the price in the audit.
QString priceKey(const PriceItem &it)
{
    return QStringLiteral("%1/%2/%3").arg(it.date.toString(Qt::ISODate), it.code).arg(it.book);
}

// Answers the codes that do not lead to exactly one security with a type, each once, in the order
// they first appear. Every line's book must be visible before securities are read.
void opCheckDiff(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QList<PriceItem> items = readItems(p);
    QStringList codes;
    for (const PriceItem &it : items) {
        ctx.requireVisible(it.book);
        codes << it.code;
    }
    codes.removeDuplicates();
    // The securities of every code of the file in one statement.
    QHash<QString, QPair<int, bool>> found;   // code: how many securities, all of them typed
    if (!codes.isEmpty()) {
        ServerDb::Cursor q = ctx.db.query(QStringLiteral("SELECT vc_zqdm, vc_zclb FROM t_security WHERE ")
                                              + ctx.db.inTexts(QStringLiteral("vc_zqdm")),
                                          {ctx.db.textsValue(codes)});
        while (q.next()) {
            auto &f = found[q.value(0).toString()];
            ++f.first;
            // A new entry starts as 0 and false, so the first row sets the flag from its own type
            // alone; after that one empty type makes it false for good. Types 2 and then empty
            // give true, then false.
            f.second = (f.first == 1 || f.second) && !q.value(1).toString().trimmed().isEmpty();
        }
    }
    QStringList bad;
    for (const QString &code : codes) {
        // A code with no security gets the count 0 and so is listed, whatever the flag says.
        const auto f = found.value(code, {0, true});
        // No such security, no security type, or several securities of that code.
        if (f.first != 1 || !f.second)
            bad << code;
    }
    reply.data = makeRecordSet({{QStringLiteral("ZQDMLIST"), FieldType::String}});
    // One row is answered even when no code is bad; its text is then empty and the result 0.
    reply.data->appendRow({bad.join(QLatin1Char(','))});
    reply.result = int(bad.size());
}

void readHeader(const ServiceParams &p)
{
    p.root.flag(QStringLiteral("NeedCheck"), 0);
}

// Answers one row per matching line, not per key. Nothing is written in between, so a key named
// twice is compared twice with the same stored row, unlike in opImport, where the second line sees
// what the first stored.
void countStored(OpContext &ctx, const ServiceParams &p, ServerReply &reply, Stored wanted)
{
    readHeader(p);
    const QList<PriceItem> items = readItems(p);
    reply.data = makeRecordSet({{QStringLiteral("HQRQ"), FieldType::Date},
                                {QStringLiteral("ZQDM"), FieldType::String},
                                {QStringLiteral("FundID"), FieldType::Integer}});
    // Every book is checked before stored prices are read, so one that is not visible stops the
    // whole request.
    for (const PriceItem &it : items)
        ctx.requireVisible(it.book);
    const StoredPrices stored(ctx, items);
    for (const PriceItem &it : items) {
        if (stored.compare(it) == wanted)
            reply.data->appendRow({it.date, it.code, it.book});
    }
    reply.result = reply.data->liveCount();
}

// The lines whose stored row the import would overwrite with iFlag 1 and leave alone with iFlag 2.
void opImportCheck(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    countStored(ctx, p, reply, Stored::Different);
}

// The lines that already stand in the table as sent, which the import passes over with either
// flag.
void opImportCheck2(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    countStored(ctx, p, reply, Stored::Identical);
}

// iFlag 1 inserts new prices and overwrites different ones; 2 only inserts. The result counts
// lines written, not keys: with iFlag 1, two lines for a new key at 10 and then 11 make an insert
// and an update, and count 2.
void opImport(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    readHeader(p);
    const int flag = p.root.integer(QStringLiteral("iFlag"));
    if (flag != 1 && flag != 2)
        throw ServiceError(Texts::badValue(QStringLiteral("iFlag"), p.root.value(QStringLiteral("iFlag"))));
    const QList<PriceItem> items = readItems(p);
    const QHash<QString, QList<bool>> bases = holdingBases(ctx, items);
    // The refusals first, in the file's order.
    for (int n = 0; n < items.size(); ++n) {
        ctx.requireRight(items.at(n).book, RightBit::Edit);
        requireBasisOfHolding(bases, items.at(n), n + 1);
    }
    // The writes by rounds: the first line of each key in one INSERT and one UPDATE, then a
    // key's second line against what its first one stored, and so on; a file that names
    // every key once is written with two statements.
    QHash<QString, int> seen;
    QList<QList<int>> rounds;
    for (int n = 0; n < items.size(); ++n) {
        // The round is the number of earlier lines with the same key. Lines A, B, A, A get 0, 0,
        // 1, 2, so the rounds hold the indexes 0 and 1, then 2, then 3.
        const int round = seen[priceKey(items.at(n))]++;
        // A key reaches round k only after passing k - 1, so at most one new round is ever needed
        // here.
        if (round == rounds.size())
            rounds.append(QList<int>());
        rounds[round].append(n);
    }
    StoredPrices stored(ctx, items);
    // Rounds visit lines out of order: for A, B, A, C index 3 is written before index 2. The
    // sorted map puts them back.
    QMap<int, OpContext::AuditRow> audits;   // by line, the file's order
    // No key occurs twice within a round. Two lines for one key in the same UPDATE would leave it
    // open which of them is stored.
    for (const QList<int> &round : rounds) {
        BoundRows inserts = priceRows(), updates = priceRows();
        QList<QPair<int, QJsonObject>> written;   // line, the row before
        for (int n : round) {
            const PriceItem &it = items.at(n);
            const Stored s = stored.compare(it);
            // With iFlag 2 this also covers a repeated key: the first line is inserted, and a
            // later one with other prices is passed over.
            if (s == Stored::Identical || (s == Stored::Different && flag != 1))
                continue;
            addPrice(s == Stored::None ? inserts : updates, ctx, it);
            // The old row must be taken now, because keepReturned replaces it in the cache once
            // the round is written. An empty object marks an insert.
            written.append({n, s == Stored::Different ? stored.json(it) : QJsonObject()});
        }
        if (!inserts.isEmpty())
            stored.keepReturned(ctx.db.query(QStringLiteral(
                "INSERT INTO t_price (d_hqrq, vc_zqdm, l_ztbh, vc_hqrq, d_spj, d_pjj, d_jsj, vc_scmc, vc_zqlbmc, d_sz,"
                " l_hqjsfs, l_operator, vc_time) SELECT j.d_hqrq, j.vc_zqdm, j.l_ztbh, j.vc_hqrq, j.d_spj, j.d_pjj, j.d_jsj,"
                " j.vc_scmc, j.vc_zqlbmc, j.d_sz, j.l_hqjsfs, j.l_operator, j.vc_time FROM ")
                + inserts.table(ctx.db, QStringLiteral("j")) + QStringLiteral(" ORDER BY j.qy_n RETURNING *"),
                {inserts.value()}));
        // The key columns only select the row and are not set, so an update cannot move a price to
        // another date, code or book.
        if (!updates.isEmpty())
            stored.keepReturned(ctx.db.query(QStringLiteral(
                "UPDATE t_price SET vc_hqrq = j.vc_hqrq, d_spj = j.d_spj, d_pjj = j.d_pjj, d_jsj = j.d_jsj, vc_scmc = j.vc_scmc,"
                " vc_zqlbmc = j.vc_zqlbmc, d_sz = j.d_sz, l_hqjsfs = j.l_hqjsfs, l_operator = j.l_operator, vc_time = j.vc_time"
                " FROM ") + updates.table(ctx.db, QStringLiteral("j")) + QStringLiteral(
                " WHERE t_price.d_hqrq = j.d_hqrq AND t_price.vc_zqdm = j.vc_zqdm AND t_price.l_ztbh = j.l_ztbh")
                + returningAll(ctx.db, QStringLiteral("t_price")), {updates.value()}));
        // The row after the write comes from the cache, which holds what the database returned. It
        // has to be read before the next round, which may overwrite the same key.
        for (const auto &[n, before] : written) {
            const PriceItem &it = items.at(n);
            audits.insert(n, {priceKey(it), QStringLiteral("OK"), before, stored.json(it)});
        }
    }
    ctx.audit(audits.values());
    reply.result = int(audits.size());
}

// One row per holding, so a code that belongs to several securities can give several rows; with
// none the set is empty and the result 0.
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
    ServerDb::Cursor q = ctx.db.query(QStringLiteral(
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
    // The only operation registered here with true, and the only one that writes.
    ops.insert(QStringLiteral("ARCLS_HandworkValuate_Import"), {opImport, true});
    ops.insert(QStringLiteral("PXMNT_HandworkValuate_MarketValue"), {opMarketValue, false});
}
