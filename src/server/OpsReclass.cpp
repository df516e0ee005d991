// The reclassification records: list, one record, add, edit, delete, verify, cancel
// verification, and the generation of initial records from holdings.
#include "BoundRows_p.h"
#include "DayNumber.h"
#include "ReclassRecord.h"
#include "ServerTexts.h"
#include <QSqlRecord>

// Decides which table an asset is looked up in: t_security for these two categories,
// t_counterparty for the others. The joins in opList and opCreate spell out the same pair in SQL,
// so a change here has to be made there as well.
bool isSecurityCategory(QStringView category)
{
    return category == QLatin1String("2") || category == QLatin1String("11");
}

// An absent operator gives an empty text rather than "0", which would read as an operator number.
QString idText(const QVariant &v)
{
    return v.isNull() ? QString() : QString::number(v.toInt());
}

// Reads one record by id, with no check of rights; requireArcls adds that. With lock the statement
// gets the database's row-lock clause, which the operations that change a record use so that it
// stays as tested until they write.
std::optional<ArclsRecord> loadArcls(OpContext &ctx, int id, bool lock)
{
    ServerDb::Cursor q = ctx.db.query(QStringLiteral(
        "SELECT l_id, l_ztbh, d_date, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl, l_cflzt, l_state, l_llr, l_fhr"
        " FROM t_arcls WHERE l_id = ?") + (lock ? ctx.db.forUpdate() : QString()), {id});
    if (!q.next())
        return std::nullopt;
    // The fields are read by position, so they must follow the order of the SELECT list.
    ArclsRecord r;
    r.id = q.value(0).toInt();
    r.book = q.value(1).toInt();
    r.date = ServerDb::toDate(q.value(2));
    r.category = q.value(3).toString();
    r.zqnm = q.value(4).toInt();
    r.oldFl = q.value(5).toString();
    r.newFl = q.value(6).toString();
    r.status = q.value(7).toInt();
    r.state = q.value(8).toInt();
    // NULL is kept apart from 0, since opCheck tests for a missing last changer and idText prints
    // it as empty.
    r.llr = q.value(9).isNull() ? QVariant() : QVariant(q.value(9).toInt());
    r.fhr = q.value(10).isNull() ? QVariant() : QVariant(q.value(10).toInt());
    return r;
}

ArclsRecord requireArcls(OpContext &ctx, int id, bool lock)
{
    auto r = loadArcls(ctx, id, lock);
    // A record of a book the operator may not see is reported like a missing one.
    if (!r || !ctx.rights(r->book))
        throw ServiceError(Texts::noRecord(id));
    return *r;
}

// Looks up code, name, type and, for a security, market. The category is part of the condition, so
// an id that exists under another category is not found. An asset that is missing leaves found
// unset instead of throwing: opItem still shows such a record, while requireAsset refuses it.
AssetRef resolveAsset(OpContext &ctx, const QString &category, int zqnm)
{
    AssetRef a;
    if (isSecurityCategory(category)) {
        ServerDb::Cursor q = ctx.db.query(QStringLiteral(
            "SELECT vc_zqdm, vc_zqmc, vc_zclb, l_sclb FROM t_security WHERE l_zqnm = ? AND vc_zclb = ?"),
            {zqnm, category});
        if (q.next()) {
            a.found = true;
            a.code = q.value(0).toString();
            a.name = q.value(1).toString();
            a.type = q.value(2).toString();
            a.market = q.value(3).toInt();
        }
    } else {
        ServerDb::Cursor q = ctx.db.query(QStringLiteral(
            "SELECT vc_ywdm, vc_kmxfbm, vc_zclb FROM t_counterparty WHERE l_id = ? AND vc_zclb = ?"),
            {zqnm, category});
        if (q.next()) {
            a.found = true;
            a.code = q.value(0).toString();
            a.name = q.value(1).toString();
            a.type = q.value(2).toString();
        }
    }
    return a;
}

namespace {

// The column layout shared by the list and the single record; only the name of the market column
// differs, SCLB in the list and l_sclb for one record. opList fills the columns by number, 0 to
// 13, and appendRecord by position, so inserting or moving a field means changing both.
RecordSet::Ptr recordFields(const QString &marketField)
{
    return makeRecordSet({
        {QStringLiteral("L_ID"), FieldType::Integer},
        {QStringLiteral("L_ZTBH"), FieldType::Integer},
        {QStringLiteral("D_DATE"), FieldType::Date},
        {QStringLiteral("L_ZCLB"), FieldType::String, 8},
        {marketField, FieldType::Integer},
        {QStringLiteral("ZQDM"), FieldType::String, 32},
        {QStringLiteral("ZQJC"), FieldType::String, 200},
        {QStringLiteral("L_ZQNM"), FieldType::Integer},
        {QStringLiteral("VC_OLD_FL"), FieldType::String, 4},
        {QStringLiteral("VC_NEW_FL"), FieldType::String, 4},
        {QStringLiteral("L_CFLZT"), FieldType::Integer},
        {QStringLiteral("state"), FieldType::Integer},
        {QStringLiteral("VC_LLR"), FieldType::String, 16},
        {QStringLiteral("VC_FHR"), FieldType::String, 16},
    });
}

// An invalid date becomes an empty value, so a record without a date shows none.
void appendRecord(RecordSet &rs, const ArclsRecord &r, const AssetRef &a, int status)
{
    rs.appendRow({r.id, r.book, r.date.isValid() ? QVariant(r.date) : QVariant(), r.category, a.market,
                  a.code, a.name, r.zqnm, r.oldFl, r.newFl, status, r.state, idText(r.llr), idText(r.fhr)});
}

// The state of a record just created, copied or changed: with verification on it waits as not
// verified (its makers are noted apart, for the maker-checker rule); without, it stands.
int pendingState(bool verify)
{
    return verify ? ArclsState::NotVerified : ArclsState::Verified;
}

void requireClassifications(const QString &oldFl, const QString &newFl)
{
    // Only the move from amortised cost to fair value through profit or loss is posted.
    if (oldFl != QLatin1String("7") || newFl != QLatin1String("6"))
        throw ServiceError(Texts::badClassification());
}

// Reads a category as a number and writes it back as plain decimal text, the form in which
// isSecurityCategory and the SQL compare it. Zero stands for every category and passes only with
// allowAll; negative numbers and other texts are refused.
QString categoryParam(const ParamElement &p, const QString &attr, bool allowAll)
{
    const QString v = p.required(attr).trimmed();
    int n = 0;
    if (!parseInteger(v, n) || n < 0 || (n == 0 && !allowAll))
        throw ServiceError(Texts::badValue(attr, v));
    return QString::number(n);
}

// A record waiting for its deletion to be verified does not count. The unique index
// ux_arcls_asset enforces the same against a concurrent caller; withDuplicateText turns its
// refusal into the same text.
void requireNoDuplicate(OpContext &ctx, int book, const QString &category, int zqnm, int exceptId, const AssetRef &a)
{
    // exceptId leaves the edited record itself out, so saving it with its asset unchanged does not
    // collide with itself. An add passes 0.
    ServerDb::Cursor q = ctx.db.query(QStringLiteral(
        "SELECT l_id FROM t_arcls WHERE l_ztbh = ? AND vc_zclb = ? AND l_zqnm = ? AND l_id <> ? AND l_state <> 4"),
        {book, category, zqnm, exceptId});
    if (q.next())
        throw ServiceError(Texts::duplicateRecord(book, a.code));
}

// An insert that a concurrent caller's record of the same asset turns into nothing (rather
// than into an error that aborts the transaction); that answers the duplicate text.
int insertUnlessDuplicate(OpContext &ctx, int book, const QString &code, const QString &insert, const QVariantList &binds)
{
    ServerDb::Cursor q = ctx.db.query(insert + QStringLiteral(" ON CONFLICT (l_ztbh, vc_zclb, l_zqnm) WHERE l_state <> 4"
                                                              " DO NOTHING RETURNING *"), binds);
    if (!q.next())
        throw ServiceError(Texts::duplicateRecord(book, code));
    return q.value(q.record().indexOf(QStringLiteral("l_id"))).toInt();
}

// Qt's case-insensitive match folds each character on its own; the statement gets the filter
// folded the same way.
QString foldedText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        out += QStringView(QChar::fromUcs4(QChar::toCaseFolded(c)));
    return out;
}

// The LIKE pattern of "anywhere": % _ and the escape itself stand for themselves.
QString containsPattern(const QString &text)
{
    QString out = QStringLiteral("%");
    for (const QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('%');
}

// The security and counterparty entries whose code holds the folded filter, as (k_zclb,
// k_zqnm). A code of ASCII characters (printable ones on PostgreSQL) is matched in the
// statement as Qt matches it (ASCII letters of either case alike: SQLite's lower(),
// PostgreSQL's by the "C" rules), found by the codes' trigram index (SQLite's for a filter of
// three characters or more); a code with any other character is taken (by its partial
// index) and matched exactly by the caller, so the answer is Qt's whatever the characters.
// % _ ' and " are plain characters.
QString matchingAssets(const ServerDb &db, const QString &folded, QVariantList &binds)
{
    const bool pg = db.isPostgres();
    const bool trigrams = !pg && folded.toUcs4().size() >= 3;
    const QString pattern = containsPattern(folded);
    const QString phrase = QLatin1Char('"') + QString(folded).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    struct Source { const char *table, *key, *code, *fts, *wideIndex, *category; };
    const Source sources[] = {
        {"t_security", "l_zqnm", "vc_zqdm", "qy_security_code", "ix_security_wide_code", "IN ('2', '11')"},
        {"t_counterparty", "l_id", "vc_ywdm", "qy_counterparty_code", "ix_counterparty_wide_code", "NOT IN ('2', '11')"},
    };
    QStringList parts;
    for (const Source &src : sources) {
        const QString code = QStringLiteral("m.") + QLatin1String(src.code);
        const QString select = QStringLiteral("SELECT m.vc_zclb AS k_zclb, m.%1 AS k_zqnm FROM %2 m")
                                   .arg(QLatin1String(src.key), QLatin1String(src.table));
        // SQLite is told its way: the trigram hits (the category not by its index), the
        // other characters' codes by their partial index.
        const QString category = QStringLiteral("m.vc_zclb ") + QLatin1String(src.category);
        if (pg) {
            // Outside printable ASCII as a pattern: its estimate (and its statistics) say how
            // few such codes there are, where a comparison of lengths would count for nearly all.
            parts << select + QStringLiteral(" WHERE ") + category + QStringLiteral(
                         " AND %1 COLLATE \"C\" !~ '[^ -~]' AND lower(%1 COLLATE \"C\") LIKE ? ESCAPE '\\'").arg(code)
                  << select + QStringLiteral(" WHERE ") + category + QStringLiteral(" AND %1 COLLATE \"C\" ~ '[^ -~]'").arg(code);
            binds << pattern;
            continue;
        }
        // instr(), not LIKE: a LIKE of a bound pattern has SQLite compile the statement again
        // at every call.
        QString matched = select + QStringLiteral(" WHERE ") + (trigrams ? QStringLiteral("+") : QString()) + category
                          + QStringLiteral(" AND length(CAST(%1 AS BLOB)) = length(%1) AND instr(lower(%1), ?) > 0").arg(code);
        binds << folded;
        if (trigrams) {
            matched += QStringLiteral(" AND m.%1 IN (SELECT rowid FROM %2 WHERE %2 MATCH ?)")
                           .arg(QLatin1String(src.key), QLatin1String(src.fts));
            binds << phrase;
        }
        parts << matched
              << select + QStringLiteral(" INDEXED BY ") + QLatin1String(src.wideIndex) + QStringLiteral(" WHERE ") + category
                     + QStringLiteral(" AND length(CAST(%1 AS BLOB)) <> length(%1)").arg(code);
    }
    return parts.join(QStringLiteral(" UNION ALL "));
}


// Runs change and passes its result through. A unique violation becomes the duplicate text; other
// database errors are thrown on unchanged. For updates, which cannot use the ON CONFLICT clause of
// insertUnlessDuplicate.
template<typename F>
auto withDuplicateText(int book, const AssetRef &a, F &&change)
{
    try {
        return change();
    } catch (const DbError &e) {
        if (e.kind() == DbError::Kind::UniqueViolation)
            throw ServiceError(Texts::duplicateRecord(book, a.code));
        throw;
    }
}

void opList(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const ParamElement &r = p.root;
    if (!r.value(QStringLiteral("sSQL")).trimmed().isEmpty())
        throw ServiceError(Texts::customSqlRefused());
    const QList<int> books = ctx.books(QStringLiteral("FundID"), r.required(QStringLiteral("FundID")), false);
    // The query date is checked but decides nothing: a record's status is its own, whatever
    // date the list is asked for (a host that embeds the list alone may send none).
    const QString rqText = r.value(QStringLiteral("RQ")).trimmed();
    if (!rqText.isEmpty() && !parseDateText(rqText).isValid())
        throw ServiceError(Texts::notADate(QStringLiteral("RQ"), rqText));
    r.flag(QStringLiteral("Verify"), 0);
    // Like the status and code filters, an absent or empty category filter keeps everything.
    const QString category = r.value(QStringLiteral("ZCLB")).trimmed().isEmpty()
                                 ? QStringLiteral("0") : categoryParam(r, QStringLiteral("ZCLB"), true);
    const int wczt = r.integerOr(QStringLiteral("WCZT"), 0);
    if (wczt < 0 || wczt > 2)
        throw ServiceError(Texts::badValue(QStringLiteral("WCZT"), r.value(QStringLiteral("WCZT"))));
    const QString codeFilter = r.value(QStringLiteral("ZQDM")).trimmed();

    reply.data = recordFields(QStringLiteral("SCLB"));
    if (!books.isEmpty()) {
        // One statement for the whole list: the security or counterparty entry a record names
        // comes by its join (each keyed by its primary key, so a record stays one row). With a
        // code, the matching entries come first and their records by ix_arcls_book, so the
        // list reads what it answers, not the whole book.
        const QString columns = QStringLiteral(
            "a.l_id, a.l_ztbh, a.d_date, a.vc_zclb, a.l_zqnm, a.vc_old_fl, a.vc_new_fl, a.l_cflzt, a.l_state,"
            " a.l_llr, a.l_fhr, s.vc_zqdm, s.vc_zqmc, s.l_sclb, c.vc_ywdm, c.vc_kmxfbm");
        const QString names = QStringLiteral(
            " LEFT JOIN t_security s ON a.vc_zclb IN ('2', '11') AND s.l_zqnm = a.l_zqnm AND s.vc_zclb = a.vc_zclb"
            " LEFT JOIN t_counterparty c ON a.vc_zclb NOT IN ('2', '11') AND c.l_id = a.l_zqnm AND c.vc_zclb = a.vc_zclb"
            " WHERE ");
        QString conditions = ctx.db.inIds(QStringLiteral("a.l_ztbh"));
        QVariantList binds, conditionBinds{ctx.db.idsValue(books)};
        if (!codeFilter.isEmpty())
            conditions += QStringLiteral(" AND a.vc_zclb = k.k_zclb AND a.l_zqnm = k.k_zqnm");
        if (category != QLatin1String("0")) {
            conditions += QStringLiteral(" AND a.vc_zclb = ?");
            conditionBinds << category;
        }
        if (wczt != 0) {
            conditions += QStringLiteral(" AND a.l_cflzt = ?");
            conditionBinds << wczt;
        }
        const QString folded = codeFilter.isEmpty() ? QString() : foldedText(codeFilter);
        // PostgreSQL, a code that its trigram index can look up: each matching entry's records
        // by their index, whatever the planner would estimate of the match (OFFSET 0 keeps the
        // subquery per entry, not a join of the whole book), and the statement planned once
        // for every code, which would otherwise cost more than the list (its estimate of a
        // match depends on the code, so it would be planned at every call).
        const bool perEntry = ctx.db.isPostgres() && folded.toUcs4().size() >= 3;
        QString sql;
        if (perEntry) {
            sql = QStringLiteral("SELECT r.* FROM (") + matchingAssets(ctx.db, folded, binds)
                  + QStringLiteral(") k CROSS JOIN LATERAL (SELECT ") + columns + QStringLiteral(" FROM t_arcls a") + names
                  + conditions + QStringLiteral(" OFFSET 0) r ORDER BY r.l_ztbh, r.l_id");
        } else {
            sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ");
            if (!codeFilter.isEmpty()) {
                // CROSS JOIN keeps SQLite's join order: the few entries drive the records.
                sql += QStringLiteral("(") + matchingAssets(ctx.db, folded, binds) + QStringLiteral(") k CROSS JOIN t_arcls a");
            } else {
                sql += QStringLiteral("t_arcls a");
            }
            sql += names + conditions + QStringLiteral(" ORDER BY a.l_ztbh, a.l_id");
        }
        binds << conditionBinds;
        RecordSet &rs = *reply.data;
        ServerDb::Cursor q = ctx.db.query(sql, binds, perEntry ? ServerDb::Plan::OneForAll : ServerDb::Plan::AsFits);
        const qint64 epochDay = DayNumber::epoch().toJulianDay();
        constexpr qint64 msPerDay = 86400000;
        // Texts are decoded into these and copied once, into the columns.
        QString catBuf, codeBuf, nameBuf, buf;
        QChar digits[24];
        const auto id = [&](int col) {
            if (q.isNull(col))
                return QStringView();
            const qint64 v = q.integer(col);
            quint64 n = v < 0 ? 0 - quint64(v) : quint64(v);
            QChar *end = digits + 24, *at = end;
            do {
                *--at = QLatin1Char(char('0' + n % 10));
                n /= 10;
            } while (n);
            if (v < 0)
                *--at = QLatin1Char('-');
            return QStringView(at, end);
        };
        while (q.next()) {
            const QStringView cat = q.text(3, catBuf);
            const bool security = isSecurityCategory(cat);
            // Not found: no code, no name, market 0, as for a record whose asset has gone.
            const QStringView code = q.text(security ? 11 : 14, codeBuf);
            // The statement answers more than the match only for codes outside ASCII.
            if (!codeFilter.isEmpty() && !code.contains(codeFilter, Qt::CaseInsensitive))
                continue;
            // Straight into the record set's columns: every value is of its field's type here.
            RecordSet::RowWriter w(rs);
            w.setInt(0, int(q.integer(0)));
            w.setInt(1, int(q.integer(1)));
            if (const QDate date = q.date(2); date.isValid())
                w.setMsecs(2, (date.toJulianDay() - epochDay) * msPerDay);
            w.setText(3, cat);
            w.setInt(4, security ? int(q.integer(13)) : 0);
            w.setText(5, code);
            w.setText(6, q.text(security ? 12 : 15, nameBuf));
            w.setInt(7, int(q.integer(4)));
            w.setText(8, q.text(5, buf));
            w.setText(9, q.text(6, buf));
            w.setInt(10, int(q.integer(7)));
            w.setInt(11, int(q.integer(8)));
            w.setText(12, id(9));
            w.setText(13, id(10));
            w.commit();
        }
    }
    reply.result = reply.data->liveCount();
}

void opItem(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const int id = p.root.integer(QStringLiteral("ItemID"));
    p.root.flag(QStringLiteral("Verify"), 0);
    const QString action = p.root.value(QStringLiteral("Action"));
    // Compared with exact case. View, Edit and no action give the same answer; other texts are
    // refused.
    if (!action.isEmpty() && action != QLatin1String("View") && action != QLatin1String("Edit"))
        throw ServiceError(Texts::badValue(QStringLiteral("Action"), action));
    // Needs only that the operator may see the book. The row is not locked, as nothing is changed.
    const ArclsRecord rec = requireArcls(ctx, id);
    reply.data = recordFields(QStringLiteral("l_sclb"));
    appendRecord(*reply.data, rec, resolveAsset(ctx, rec.category, rec.zqnm), rec.status);
    reply.result = 1;
}

// The input that add and edit share, after its checks. itemId means different things to them: for
// an edit it is the record to change, for an add the record being copied, or 0 for none.
struct RecordInput
{
    int itemId, book, zqnm;
    QString category, oldFl, newFl;
};

// Checks the form of the request without looking at records or assets: one single book, a category
// other than "all", and the one permitted pair of classifications. The callers then check rights,
// asset and duplicates.
RecordInput readRecordInput(OpContext &ctx, const ParamElement &r)
{
    RecordInput in;
    in.itemId = r.integer(QStringLiteral("ItemID"));
    r.flag(QStringLiteral("Verify"), 0);
    in.book = ctx.singleBook(QStringLiteral("FundID"), r.required(QStringLiteral("FundID")));
    in.zqnm = r.integer(QStringLiteral("ZQNM"));
    in.category = categoryParam(r, QStringLiteral("ZCLB"), false);
    in.oldFl = r.required(QStringLiteral("VC_OLD_FL")).trimmed();
    in.newFl = r.required(QStringLiteral("VC_NEW_FL")).trimmed();
    requireClassifications(in.oldFl, in.newFl);
    return in;
}

// Finds the asset or throws the text that fits its category.
AssetRef requireAsset(OpContext &ctx, const RecordInput &in)
{
    const AssetRef a = resolveAsset(ctx, in.category, in.zqnm);
    if (!a.found)
        throw ServiceError(isSecurityCategory(in.category) ? Texts::noSecurity(in.zqnm) : Texts::noCounterparty(in.zqnm));
    if (!isSecurityCategory(in.category)) {
        // A counterparty entry belongs to one book.
        ServerDb::Cursor q = ctx.db.query(QStringLiteral("SELECT l_ztbh FROM t_counterparty WHERE l_id = ?"), {in.zqnm});
        // An entry of another book gets the same text as a missing one. If entry 40 belongs to
        // book 3, a request for book 5 is told there is no counterparty 40.
        if (!q.next() || q.value(0).toInt() != in.book)
            throw ServiceError(Texts::noCounterparty(in.zqnm));
    }
    return a;
}

void opAdd(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const RecordInput in = readRecordInput(ctx, p.root);
    ctx.requireRight(in.book, RightBit::Edit);
    if (in.itemId != 0)
        requireArcls(ctx, in.itemId);   // copying: the source must exist and be visible
    const AssetRef a = requireAsset(ctx, in);
    requireNoDuplicate(ctx, in.book, in.category, in.zqnm, 0, a);
    const bool verify = ctx.verificationOn();
    const int id = insertUnlessDuplicate(ctx, in.book, a.code, QStringLiteral(
        "INSERT INTO t_arcls (l_ztbh, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl, l_cflzt, l_state, l_llr, l_cjr, vc_cjsj)"
        " VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?)"),
        {in.book, in.category, in.zqnm, in.oldFl, in.newFl, pendingState(verify), ctx.op, ctx.op, ctx.now()});
    ctx.noteMaker(id);
    ctx.audit(QString::number(id), QStringLiteral("OK"), {}, ctx.rowJson("t_arcls", id));
    reply.result = id;
}

// Edit and delete share the record action gate's rule: nothing generated, and with
// verification on nothing verified. A record waiting for its deletion may be edited (which
// withdraws the deletion) or deleted again.
void requireChangeable(const ArclsRecord &rec, bool verify, const QString &action)
{
    if (rec.status == 2)
        throw ServiceError(Texts::generatedLocked(rec.id, action));
    // Depends on verify because without verification state 1 is what each add and edit sets;
    // testing the state alone would lock those records for good.
    if (verify && rec.state == 1)
        throw ServiceError(Texts::verifiedLocked(rec.id, action));
}

void opEdit(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const RecordInput in = readRecordInput(ctx, p.root);
    const ArclsRecord rec = requireArcls(ctx, in.itemId, true);
    ctx.requireRight(rec.book, RightBit::Edit);
    if (in.book != rec.book)
        ctx.requireRight(in.book, RightBit::Edit);
    const bool verify = ctx.verificationOn();
    requireChangeable(rec, verify, QStringLiteral("修改"));
    const AssetRef a = requireAsset(ctx, in);
    requireNoDuplicate(ctx, in.book, in.category, in.zqnm, rec.id, a);
    const QJsonObject before = ctx.rowJson("t_arcls", rec.id);
    withDuplicateText(in.book, a, [&] {
        ctx.db.query(QStringLiteral(
            "UPDATE t_arcls SET l_ztbh = ?, vc_zclb = ?, l_zqnm = ?, vc_old_fl = ?, vc_new_fl = ?, l_state = ?,"
            " l_llr = ?, l_fhr = NULL, vc_xgsj = ? WHERE l_id = ?"),
            {in.book, in.category, in.zqnm, in.oldFl, in.newFl, pendingState(verify), ctx.op, ctx.now(), rec.id});
    });
    ctx.noteMaker(rec.id);
    ctx.audit(QString::number(rec.id), QStringLiteral("OK"), before, ctx.rowJson("t_arcls", rec.id));
    reply.result = 1;
}

void opDel(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    p.root.flag(QStringLiteral("Verify"), 0);
    const ArclsRecord rec = requireArcls(ctx, p.root.integer(QStringLiteral("ItemID")), true);
    ctx.requireRight(rec.book, RightBit::Delete);
    const bool verify = ctx.verificationOn();
    requireChangeable(rec, verify, QStringLiteral("删除"));
    const QJsonObject before = ctx.rowJson("t_arcls", rec.id);
    if (verify) {
        // Deleted only once a verifier confirms it.
        ctx.db.query(QStringLiteral("UPDATE t_arcls SET l_state = 4, l_llr = ?, l_fhr = NULL, vc_xgsj = ? WHERE l_id = ?"),
                    {ctx.op, ctx.now(), rec.id});
        ctx.noteMaker(rec.id);
        ctx.audit(QString::number(rec.id), QStringLiteral("OK"), before, ctx.rowJson("t_arcls", rec.id));
    } else {
        ctx.db.query(QStringLiteral("DELETE FROM t_arcls WHERE l_id = ?"), {rec.id});
        ctx.audit(QString::number(rec.id), QStringLiteral("OK"), before, {});
    }
    reply.result = 1;
}

void opCheck(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const int id = p.root.integer(QStringLiteral("ItemID"));
    p.root.integerOr(QStringLiteral("xgbz"), 0);
    if (const QString d = p.root.value(QStringLiteral("Date")).trimmed(); !d.isEmpty() && !parseDateText(d).isValid())
        throw ServiceError(Texts::notADate(QStringLiteral("Date"), d));
    if (!ctx.verificationOn())
        throw ServiceError(Texts::verificationOff());
    const ArclsRecord rec = requireArcls(ctx, id, true);
    ctx.requireRight(rec.book, RightBit::Verify);
    if (rec.status == 2)
        throw ServiceError(Texts::generatedLocked(rec.id, QStringLiteral("复核")));
    if (rec.state == ArclsState::Verified)
        throw ServiceError(Texts::alreadyVerified(rec.id));
    // Maker-checker: nobody verifies what he changed last (the rule the client sees), nor
    // what he created or changed at any time since it was last verified.
    if (rec.llr.isNull() || rec.llr.toInt() == ctx.op)
        throw ServiceError(Texts::ownChange(rec.id));
    if (ctx.isMaker(rec.id))
        throw ServiceError(Texts::ownEarlierChange(rec.id));
    const QJsonObject before = ctx.rowJson("t_arcls", rec.id);
    if (rec.state == ArclsState::DeletionPending) {
        ctx.db.query(QStringLiteral("DELETE FROM t_arcls WHERE l_id = ?"), {rec.id});
        ctx.audit(QString::number(rec.id), QStringLiteral("OK"), before, {});
    } else {
        ctx.db.query(QStringLiteral("UPDATE t_arcls SET l_state = 1, l_fhr = ? WHERE l_id = ?"), {ctx.op, rec.id});
        ctx.clearMakers(rec.id);
        ctx.audit(QString::number(rec.id), QStringLiteral("OK"), before, ctx.rowJson("t_arcls", rec.id));
    }
    reply.result = 1;
}

void opUnCheck(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const int id = p.root.integer(QStringLiteral("ItemID"));
    if (!ctx.verificationOn())
        throw ServiceError(Texts::verificationOff());
    const ArclsRecord rec = requireArcls(ctx, id, true);
    ctx.requireRight(rec.book, RightBit::Undo);
    if (rec.status == 2)
        throw ServiceError(Texts::generatedLocked(rec.id, QStringLiteral("取消复核")));
    // Only a verified record has a verification to cancel (the client offers it for every
    // state but 0; cancelling a deletion would withdraw it with nobody's review).
    if (rec.state != ArclsState::Verified)
        throw ServiceError(Texts::notVerifiedYet(rec.id));
    const QJsonObject before = ctx.rowJson("t_arcls", rec.id);
    ctx.db.query(QStringLiteral("UPDATE t_arcls SET l_state = 0, l_fhr = NULL WHERE l_id = ?"), {rec.id});
    ctx.audit(QString::number(rec.id), QStringLiteral("OK"), before, ctx.rowJson("t_arcls", rec.id));
    reply.result = 1;
}

void opCreate(OpContext &ctx, const ServiceParams &p, ServerReply &reply)
{
    const ParamElement &r = p.root;
    const QList<int> books = ctx.books(QStringLiteral("ztbh"), r.required(QStringLiteral("ztbh")), true);
    const QDate rq = r.date(QStringLiteral("rq"));
    r.flag(QStringLiteral("Verify"), 0);
    const QString category = r.has(QStringLiteral("ZCLB")) ? categoryParam(r, QStringLiteral("ZCLB"), true) : QStringLiteral("0");
    const QString codeFilter = r.value(QStringLiteral("ZQDM")).trimmed();
    for (int b : books)
        ctx.requireRight(b, RightBit::Edit);
    const bool verify = ctx.verificationOn();
    int created = 0;
    if (!books.isEmpty()) {
        // One statement for the candidates: the holdings at amortised cost, the security or
        // counterparty entry each names, none that has a live record already.
        struct H { int book; QString category; int zqnm; QString code; };
        QList<H> holdings;
        {
            QString sql = QStringLiteral(
                "SELECT h.l_ztbh, h.vc_zclb, h.l_zqnm, s.l_zqnm, s.vc_zqdm, c.l_id, c.vc_ywdm FROM t_holding h"
                " LEFT JOIN t_security s ON h.vc_zclb IN ('2', '11') AND s.l_zqnm = h.l_zqnm AND s.vc_zclb = h.vc_zclb"
                " LEFT JOIN t_counterparty c ON h.vc_zclb NOT IN ('2', '11') AND c.l_id = h.l_zqnm AND c.vc_zclb = h.vc_zclb"
                " WHERE h.vc_fl = '7' AND ") + ctx.db.inIds(QStringLiteral("h.l_ztbh")) + QStringLiteral(
                " AND NOT EXISTS (SELECT 1 FROM t_arcls a WHERE a.l_ztbh = h.l_ztbh AND a.vc_zclb = h.vc_zclb"
                " AND a.l_zqnm = h.l_zqnm AND a.l_state <> 4)");
            QVariantList binds{ctx.db.idsValue(books)};
            if (category != QLatin1String("0")) {
                sql += QStringLiteral(" AND h.vc_zclb = ?");
                binds << category;
            }
            sql += QStringLiteral(" ORDER BY h.l_ztbh, h.vc_zclb, h.l_zqnm");
            ServerDb::Cursor q = ctx.db.query(sql, binds);
            while (q.next()) {
                const QString cat = q.value(1).toString();
                const bool security = isSecurityCategory(cat);
                if (q.isNull(security ? 3 : 5))
                    continue;   // the asset is gone: nothing to reclassify
                const QString code = q.value(security ? 4 : 6).toString();
                if (!codeFilter.isEmpty() && !code.contains(codeFilter, Qt::CaseInsensitive))
                    continue;
                holdings.append({q.value(0).toInt(), cat, q.value(2).toInt(), code});
            }
        }
        // One INSERT of all the records, in the holdings' order (their ids as one after the
        // other would have them), then one of their maker rows. A record that a concurrent
        // caller made first is not inserted: the first of those, in that order, is refused
        // with the duplicate text, as one insert at a time would.
        if (!holdings.isEmpty()) {
            BoundRows rows{{"l_ztbh", "INTEGER"}, {"vc_zclb", "VARCHAR"}, {"l_zqnm", "INTEGER"}, {"l_state", "INTEGER"},
                           {"l_llr", "INTEGER"}, {"d_cjrq", "DATE"}, {"vc_cjsj", "VARCHAR"}};
            const QVariant state = pendingState(verify), day = ServerDb::fromDate(rq), now = ctx.now();
            for (const H &h : holdings)
                rows.add({h.book, h.category, h.zqnm, state, ctx.op, day, now});
            QHash<QString, QJsonObject> inserted;   // by book/category/asset
            {
                ServerDb::Cursor q = ctx.db.query(QStringLiteral(
                    "INSERT INTO t_arcls (l_ztbh, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl, l_cflzt, l_state, l_llr,"
                    " d_cjrq, l_cjr, vc_cjsj) SELECT j.l_ztbh, j.vc_zclb, j.l_zqnm, '7', '6', 1, j.l_state, j.l_llr, j.d_cjrq,"
                    " j.l_llr, j.vc_cjsj FROM ")
                    + rows.table(ctx.db, QStringLiteral("j")) + QStringLiteral(
                    " WHERE TRUE ORDER BY j.qy_n ON CONFLICT (l_ztbh, vc_zclb, l_zqnm) WHERE l_state <> 4 DO NOTHING RETURNING *"),
                    {rows.value()});
                const QSqlRecord f = q.record();
                const int cBook = f.indexOf(QStringLiteral("l_ztbh")), cCat = f.indexOf(QStringLiteral("vc_zclb")),
                          cZqnm = f.indexOf(QStringLiteral("l_zqnm"));
                while (q.next())
                    inserted.insert(QStringLiteral("%1/%2/%3").arg(q.value(cBook).toInt()).arg(q.value(cCat).toString())
                                        .arg(q.value(cZqnm).toInt()), OpContext::rowJson(f, q));
            }
            QList<int> ids;
            QList<OpContext::AuditRow> audits;
            audits.reserve(holdings.size());
            for (const H &h : holdings) {
                const auto row = inserted.constFind(QStringLiteral("%1/%2/%3").arg(h.book).arg(h.category).arg(h.zqnm));
                if (row == inserted.constEnd())
                    throw ServiceError(Texts::duplicateRecord(h.book, h.code));
                ids << row->value(QStringLiteral("l_id")).toString().toInt();
                audits.append({QString::number(ids.last()), QStringLiteral("OK"), {}, *row});
            }
            ctx.db.query(QStringLiteral("INSERT INTO t_arcls_maker (l_arcls, l_operator) SELECT a.l_id, ? FROM t_arcls a WHERE ")
                             + ctx.db.inIds(QStringLiteral("a.l_id")) + QStringLiteral(
                             " AND NOT EXISTS (SELECT 1 FROM t_arcls_maker m WHERE m.l_arcls = a.l_id AND m.l_operator = ?)"),
                         {ctx.op, ctx.db.idsValue(ids), ctx.op});
            ctx.audit(audits);
            created = int(ids.size());
        }
    }
    reply.result = created;
}

} // namespace

// The flag is false for the list and the single record, which only read, and true for the
// operations that change records.
void registerReclassOps(QHash<QString, OpEntry> &ops)
{
    ops.insert(QStringLiteral("ARCLS_List"), {opList, false});
    ops.insert(QStringLiteral("ARCLS_Item"), {opItem, false});
    ops.insert(QStringLiteral("ARCLS_Add"), {opAdd, true});
    ops.insert(QStringLiteral("ARCLS_Edit"), {opEdit, true});
    ops.insert(QStringLiteral("ARCLS_Del"), {opDel, true});
    ops.insert(QStringLiteral("ARCLS_Check"), {opCheck, true});
    ops.insert(QStringLiteral("ARCLS_UnCheck"), {opUnCheck, true});
    ops.insert(QStringLiteral("ARCLS_create"), {opCreate, true});
}
