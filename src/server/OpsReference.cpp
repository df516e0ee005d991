// Reference data: account parameters, the security list, security and counterparty look-ups,
// and the suite's own operations (dictionaries, books, window rights, date, current user).
#include "ReclassRecord.h"
#include "ServerTexts.h"
#include "SuiteOperations.h"
#include <QDateTime>

namespace {

// Resolves one parameter in steps and answers a single row with the value and the normalised key.
// With FundID 5, nothing stored for book 5 and 0.03 stored for book 0, the caller gets 0.03; with
// neither stored, the Default text comes back. The result is 1 in each of these cases, so it does
// not tell a stored value from the default.
void opAccountParam(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const int book = p.root.integer(QStringLiteral("FundID"));
    // Upper case matches the way ServerAdmin::setAccountParam() stores its keys; a request in
    // small letters would otherwise miss its row.
    const QString key = p.root.required(QStringLiteral("Param")).trimmed().toUpper();
    const QString fallback = p.root.value(QStringLiteral("Default"));
    if (key.isEmpty())
        throw ServiceError(Texts::missingParameter(QStringLiteral("Param")));
    // Book 0 stands for the installation and is no book of its own, so no right is checked for it.
    if (book != 0)
        ctx.requireVisible(book);
    // A book's own value, else the installation's (book 0), else the caller's default.
    QString value = ctx.accountParam(book, key, QString());
    // Found is decided by null, not by empty: a value that comes back empty but not null is taken
    // as it is and hides the installation's value and the default.
    bool found = !value.isNull();
    if (!found && book != 0) {
        value = ctx.accountParam(0, key, QString());
        found = !value.isNull();
    }
    reply.data = makeRecordSet({{QStringLiteral("VC_VALUE"), FieldType::String},
                                {QStringLiteral("VC_PARAM"), FieldType::String}});
    reply.data->appendRow({found ? value : fallback, key});
    reply.result = 1;
}

void opStockList(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QString zqlb = p.root.value(QStringLiteral("ZQLB")).trimmed();
    const int sclb = p.root.integerOr(QStringLiteral("SCLB"), 0);
    // The fixed condition 1 = 1 lets each filter append its own AND without knowing whether it is
    // the first one.
    QString sql = QStringLiteral("SELECT l_zqnm, vc_isin, vc_zqdm, vc_zqmc, vc_scbm, l_sclb, vc_zclb FROM t_security WHERE 1 = 1");
    QVariantList binds;
    // An empty ZQLB and the text 0 both mean no filter by category, as the number 0 does for SCLB.
    // ZQLB 0 with SCLB 2 therefore gives one added condition and one bound value.
    if (!zqlb.isEmpty() && zqlb != QLatin1String("0")) {
        sql += QStringLiteral(" AND vc_zclb = ?");
        binds << zqlb;
    }
    if (sclb != 0) {
        sql += QStringLiteral(" AND l_sclb = ?");
        binds << sclb;
    }
    sql += QStringLiteral(" ORDER BY vc_zqdm, l_zqnm");
    reply.data = makeRecordSet({{QStringLiteral("l_zqnm"), FieldType::Integer},
                                {QStringLiteral("vc_isin"), FieldType::String},
                                {QStringLiteral("vc_zqdm"), FieldType::String},
                                {QStringLiteral("vc_zqmc"), FieldType::String},
                                {QStringLiteral("vc_scbm"), FieldType::String},
                                {QStringLiteral("l_sclb"), FieldType::Integer},
                                {QStringLiteral("vc_zqlb"), FieldType::String}});
    // One statement, prepared once per connection for each combination of filters.
    ServerDb::Cursor q = ctx.db.query(sql, binds);
    RecordSet &rs = *reply.data;
    while (q.next()) {
        // Straight into the typed columns; a null text stays null.
        RecordSet::RowWriter w(rs);
        w.setInt(0, int(q.integer(0)));
        // These numbers are positions both in the SELECT and in the record set, so the two lists
        // must keep the same order; positions 0 and 5 are the whole numbers written apart.
        // Position 6 is selected as vc_zclb and answered as vc_zqlb.
        for (int col : {1, 2, 3, 4, 6}) {
            if (!q.isNull(col))
                w.setText(col, q.text(col));
        }
        w.setInt(5, int(q.integer(5)));
        w.commit();
    }
    reply.result = reply.data->liveCount();
}

// Looks one asset up by category and internal number. An unknown asset and a counterparty entry of
// a book the operator has no rights on both give an empty record set and result 0, so the caller
// cannot tell the two cases apart.
void opSecurityItem(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QString category = p.root.required(QStringLiteral("ZCLB")).trimmed();
    const int zqnm = p.root.integer(QStringLiteral("ZQNM"));
    reply.data = makeRecordSet({{QStringLiteral("L_ZQNM"), FieldType::Integer},
                                {QStringLiteral("ZQDM"), FieldType::String},
                                {QStringLiteral("ZQJC"), FieldType::String},
                                {QStringLiteral("L_SCLB"), FieldType::Integer}});
    AssetRef a = resolveAsset(ctx, category, zqnm);
    if (a.found && !isSecurityCategory(category)) {
        // Counterparty entries belong to a book: only those of visible books are answered.
        ServerDb::Cursor q = ctx.db.query(QStringLiteral("SELECT l_ztbh FROM t_counterparty WHERE l_id = ?"), {zqnm});
        // A missing row or a book without a rights value turns the asset back into "not found"
        // before the reply row is written.
        a.found = q.next() && ctx.rights(q.value(0).toInt()).has_value();
    }
    if (a.found)
        reply.data->appendRow({zqnm, a.code, a.name, a.market});
    reply.result = reply.data->liveCount();
}

void opCounterparties(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QString category = p.root.required(QStringLiteral("lb")).trimmed();
    const QList<int> books = ctx.books(QStringLiteral("ztbh"), p.root.required(QStringLiteral("ztbh")), false);
    reply.data = makeRecordSet({{QStringLiteral("l_id"), FieldType::Integer},
                                {QStringLiteral("vc_kmxfbm"), FieldType::String},
                                {QStringLiteral("vc_ywdm"), FieldType::String},
                                {QStringLiteral("l_ztbh"), FieldType::Integer}});
    // With no book to ask for, the query is skipped and the reply keeps its columns with no rows.
    if (!books.isEmpty()) {
        ServerDb::Cursor q = ctx.db.query(QStringLiteral("SELECT l_id, vc_kmxfbm, vc_ywdm, l_ztbh FROM t_counterparty"
                                                         " WHERE vc_zclb = ? AND ") + ctx.db.inIds(QStringLiteral("l_ztbh"))
                                              + QStringLiteral(" ORDER BY l_id"),
                                          {category, ctx.db.idsValue(books)});
        RecordSet &rs = *reply.data;
        while (q.next()) {
            RecordSet::RowWriter w(rs);
            w.setInt(0, int(q.integer(0)));
            w.setText(1, q.text(1));
            w.setText(2, q.text(2));
            w.setInt(3, int(q.integer(3)));
            w.commit();
        }
    }
    reply.result = reply.data->liveCount();
}

// Book kinds by dictionary name; 0 = every kind, -1 = not a book dictionary.
int bookKindOf(const QString &name)
{
    if (name.isEmpty() || name == QStringLiteral("用户账套"))
        return 0;
    if (name == QStringLiteral("基金账套"))
        return 1;
    if (name == QStringLiteral("管理账套"))
        return 2;
    // Both callers refuse a negative kind. It must not reach booksOfKind(), whose test kind > 0
    // would treat -1 like 0 and list every kind.
    return -1;
}

// One book with the calling operator's rights on it, filled by position in booksOfKind(), so the
// members must keep the order of that SELECT.
struct BookRow { int id; QString name; int kind; int rights; };

// The inner join with t_book_right is the access check: a book without a rights row for this
// operator does not appear. A row with rights 0 still lists its book, and the number is passed on
// for the caller to judge.
QList<BookRow> booksOfKind(OpContext &ctx, int kind)
{
    QList<BookRow> out;
    QString sql = QStringLiteral("SELECT b.l_ztbh, b.vc_ztmc, b.l_kind, r.l_rights FROM t_book b"
                                 " JOIN t_book_right r ON r.l_ztbh = b.l_ztbh AND r.l_operator = ?");
    // The operator's placeholder stands in the JOIN, ahead of the one in the WHERE clause, so its
    // value has to be bound first.
    QVariantList binds{ctx.op};
    if (kind > 0) {
        sql += QStringLiteral(" WHERE b.l_kind = ?");
        binds << kind;
    }
    sql += QStringLiteral(" ORDER BY b.l_ztbh");
    ServerDb::Cursor q = ctx.db.query(sql, binds);
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toInt()});
    return out;
}

// Answers code and text pairs for two sorts of dictionary: the operators, or the books of one kind
// as booksOfKind() gives them. Numbers are turned into text because the CODE column is a string.
void opDictionary(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QString name = p.root.required(QStringLiteral("Name")).trimmed();
    reply.data = makeRecordSet({{QStringLiteral("CODE"), FieldType::String}, {QStringLiteral("TEXT"), FieldType::String}});
    if (name == QStringLiteral("用户列表")) {
        ServerDb::Cursor q = ctx.db.query(QStringLiteral("SELECT l_id, vc_name FROM t_operator ORDER BY l_id"));
        while (q.next())
            reply.data->appendRow({QString::number(q.value(0).toInt()), q.value(1).toString()});
    } else {
        // bookKindOf() takes an empty name for every kind, which suits opBookList(). A dictionary
        // has to be named, so the empty name is made -1 here and refused with the unknown ones.
        const int kind = name.isEmpty() ? -1 : bookKindOf(name);
        if (kind < 0)
            throw ServiceError(Texts::unknownDictionary(name));
        for (const BookRow &b : booksOfKind(ctx, kind))
            reply.data->appendRow({QString::number(b.id), b.name});
    }
    reply.result = reply.data->liveCount();
}

// An empty BookType lists the visible books of every kind, and an unknown one is refused. Unlike
// the dictionary, the reply also carries each book's kind and rights.
void opBookList(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QString type = p.root.value(QStringLiteral("BookType")).trimmed();
    p.root.integerOr(QStringLiteral("EntryID"), 0);
    const int kind = bookKindOf(type);
    if (kind < 0)
        throw ServiceError(Texts::badValue(QStringLiteral("BookType"), type));
    reply.data = makeRecordSet({{QStringLiteral("L_ZTBH"), FieldType::Integer},
                                {QStringLiteral("VC_ZTMC"), FieldType::String},
                                {QStringLiteral("L_KIND"), FieldType::Integer},
                                {QStringLiteral("L_RIGHTS"), FieldType::Integer}});
    for (const BookRow &b : booksOfKind(ctx, kind))
        reply.data->appendRow({b.id, b.name, b.kind, b.rights});
    reply.result = reply.data->liveCount();
}

// Gives the operator's rights number for one form, both in the row and as the result. A form
// without a stored row counts as rights 0, not as an error, so the reply has one row either way.
void opFormGrant(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const QString form = p.root.required(QStringLiteral("Form")).trimmed();
    int rights = 0;
    {
        // The block ends the cursor before the reply is built; its destructor resets the statement
        // and leaves it free for the next use.
        ServerDb::Cursor q = ctx.db.query(QStringLiteral("SELECT l_rights FROM t_form_right WHERE l_operator = ? AND vc_form = ?"),
                                          {ctx.op, form});
        rights = q.next() ? q.value(0).toInt() : 0;
    }
    reply.data = makeRecordSet({{QStringLiteral("L_RIGHTS"), FieldType::Integer}});
    reply.data->appendRow({rights});
    reply.result = rights;
}

void opBusinessDate(OpContext &ctx, const ServiceParams &, ServerReply &reply)
{
    // The server's business date (the setting, else today) at the time of the call.
    reply.data = makeRecordSet({{QStringLiteral("D_DATE"), FieldType::DateTime}});
    // The time of day comes from the call and the date from businessDate(), so the two may belong
    // to different days. Milliseconds are dropped: 14:05:09.123 is answered as 14:05:09.
    const QTime t = ctx.at.time();
    reply.data->appendRow({QDateTime(ctx.businessDate(), QTime(t.hour(), t.minute(), t.second()))});
    reply.result = 1;
}

void opCurrentUser(OpContext &ctx, const ServiceParams &, ServerReply &reply)
{
    reply.data = makeRecordSet({{QStringLiteral("L_ID"), FieldType::Integer},
                                {QStringLiteral("VC_LOGIN"), FieldType::String},
                                {QStringLiteral("VC_NAME"), FieldType::String}});
    ServerDb::Cursor q = ctx.db.query(QStringLiteral("SELECT l_id, vc_login, vc_name FROM t_operator WHERE l_id = ?"), {ctx.op});
    if (q.next())
        reply.data->appendRow({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    reply.result = reply.data->liveCount();
}

} // namespace

// Ties operation names to the functions above, which have internal linkage and are reached through
// this table. QHash::insert() replaces an entry of the same name, so a name used twice would
// silently keep the later function.
void registerReferenceOps(QHash<QString, OpEntry> &ops)
{
    ops.insert(QStringLiteral("Get_Account_SysParam"), {opAccountParam, false});
    ops.insert(QStringLiteral("Stock_List"), {opStockList, false});
    ops.insert(QStringLiteral("Stock_CflzqInfo_Item"), {opSecurityItem, false});
    ops.insert(QStringLiteral("GetXmtzYwdm_List"), {opCounterparties, false});
    ops.insert(QString::fromLatin1(SuiteOps::Dictionary), {opDictionary, false});
    ops.insert(QString::fromLatin1(SuiteOps::BookList), {opBookList, false});
    ops.insert(QString::fromLatin1(SuiteOps::FormGrant), {opFormGrant, false});
    ops.insert(QString::fromLatin1(SuiteOps::BusinessDate), {opBusinessDate, false});
    ops.insert(QString::fromLatin1(SuiteOps::CurrentUser), {opCurrentUser, false});
}
