/*
 * Turns the audit rows of one reclassification record into an answer of event rows and field rows.
 * recordHistory reads the rows into events, drops those older than the record's creation, collects
 * the books the record has been in and refuses if the reader may not see one of them. It then
 * compares the JSON before and after each successful event through the field tables, with Names
 * looking up display texts in the database. Refused attempts carry their text and no field rows.
 * readAuditLog passes on stored rows uninterpreted, and refusedRecordsOf tells which ids a refused
 * call named.
 */
#include "RecordHistory.h"
#include "ServerDb.h"
#include "ServerTexts.h"
#include "ServiceParams.h"
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <optional>

namespace {

// These names are compared exactly, case included, with vc_operation and are also written into the
// SQL of recordHistoryStatement(), so a changed spelling here would no longer find the rows
// already logged.
const QString kAdd = QStringLiteral("ARCLS_Add");
const QString kCreate = QStringLiteral("ARCLS_create");
const QString kEdit = QStringLiteral("ARCLS_Edit");
const QString kDel = QStringLiteral("ARCLS_Del");
const QString kCheck = QStringLiteral("ARCLS_Check");
const QString kUnCheck = QStringLiteral("ARCLS_UnCheck");
const QString kGenerate = QStringLiteral("CreateData_ARCLS");
const QString kRollBack = QStringLiteral("UndoData_ARCLS");

QString actionOf(const QString &operation)
{
    if (operation == kAdd || operation == kCreate)
        return QStringLiteral("新建");
    if (operation == kEdit)
        return QStringLiteral("修改");
    if (operation == kDel)
        return QStringLiteral("删除");
    if (operation == kCheck)
        return QStringLiteral("复核");
    if (operation == kUnCheck)
        return QStringLiteral("取消复核");
    if (operation == kGenerate)
        return QStringLiteral("生成重分类");
    // Whatever is not matched above reads as a roll-back. That holds because the query admits only
    // recordOperations(); an operation added to that list needs its own branch here.
    return QStringLiteral("回退");
}

// How shownValue turns a stored value into text. Book, Operator and Asset ask the database, the
// other kinds use fixed texts, and Plain shows the value as stored.
enum class Shown { Plain, Book, Operator, Category, Asset, Classification, Status, State };

struct FieldLabel
{
    // The key in the logged JSON, which also goes out as VC_FIELD; a key that does not match the
    // logged one makes the field vanish silently, since both sides then read as missing.
    const char *key;
    const char16_t *label;
    Shown shown;
};

// The record's columns a person reads, in the order shown; the stamps of the times (the event
// has its own) and the id are left out.
const FieldLabel kRecordFields[] = {
    {"l_ztbh", u"账套", Shown::Book},
    {"vc_zclb", u"资产类别", Shown::Category},
    {"l_zqnm", u"证券", Shown::Asset},
    {"vc_old_fl", u"原资产分类", Shown::Classification},
    {"vc_new_fl", u"新资产分类", Shown::Classification},
    {"d_date", u"日期", Shown::Plain},
    {"l_cflzt", u"重分类状态", Shown::Status},
    {"l_state", u"状态", Shown::State},
    {"l_llr", u"修改人", Shown::Operator},
    {"l_fhr", u"复核人", Shown::Operator},
    {"d_scrq", u"生成日期", Shown::Plain},
    {"l_scr", u"生成人", Shown::Operator},
    {"d_cjrq", u"创建日期", Shown::Plain},
    {"l_cjr", u"创建人", Shown::Operator},
};

// The holding a generation moves and a roll-back restores.
const FieldLabel kHoldingFields[] = {
    {"vc_fl", u"持仓分类", Shown::Classification},
    {"d_cb", u"持仓成本", Shown::Plain},
    {"d_lxtz", u"利息调整", Shown::Plain},
    {"d_jzzb", u"减值准备", Shown::Plain},
};

QString categoryText(const QString &code)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("1"), QStringLiteral("股票")},     {QStringLiteral("2"), QStringLiteral("债券")},
        {QStringLiteral("3"), QStringLiteral("回购")},     {QStringLiteral("4"), QStringLiteral("基金")},
        {QStringLiteral("5"), QStringLiteral("权证")},     {QStringLiteral("6"), QStringLiteral("股指期货")},
        {QStringLiteral("7"), QStringLiteral("商品期货")}, {QStringLiteral("8"), QStringLiteral("外汇期货")},
        {QStringLiteral("9"), QStringLiteral("国债期货")}, {QStringLiteral("10"), QStringLiteral("期权")},
        {QStringLiteral("11"), QStringLiteral("理财产品")}, {QStringLiteral("12"), QStringLiteral("股票期权")},
        {QStringLiteral("13"), QStringLiteral("指数期权")}, {QStringLiteral("14"), QStringLiteral("商品现货")},
        {QStringLiteral("15"), QStringLiteral("债券预发行")},
    };
    // A code without an entry shows as itself: "2" gives 债券, while "16" stays "16".
    return names.value(code, code);
}

QString classificationText(const QString &code)
{
    if (code == QLatin1String("7"))
        return QStringLiteral("以摊余成本计量的金融资产");
    if (code == QLatin1String("6"))
        return QStringLiteral("以公允价值计量且变动计入当期损益的金融资产");
    // Other codes pass through unchanged, so an unfamiliar classification stays readable in the
    // history.
    return code;
}

QString statusText(const QString &code)
{
    if (code == QLatin1String("1"))
        return QStringLiteral("未完成");
    if (code == QLatin1String("2"))
        return QStringLiteral("已完成");
    return code;
}

QString stateText(const QString &code)
{
    // The position in the list is the code. Added (2) and modified (3) must keep their places
    // although records no longer store them, or 4 would stop reading as 删除.
    static const QStringList texts = {QStringLiteral("未复核"), QStringLiteral("复核"), QStringLiteral("新增"),
                                      QStringLiteral("修改"), QStringLiteral("删除"), QStringLiteral("作废")};
    bool ok = false;
    const int n = code.toInt(&ok);
    // Text that is not a number, or a number outside the list, comes back as it is: "4" gives 删除,
    // "9" stays "9".
    return ok && n >= 0 && n < texts.size() ? texts[n] : code;
}

QString cellText(const QJsonValue &v)
{
    // A missing key and a JSON null both read as empty. So does a JSON number, because toString()
    // converts only strings; values must be logged as strings to show.
    return v.isNull() || v.isUndefined() ? QString() : v.toString();
}

// Look-ups of the display texts, each name read once per history.
class Names
{
public:
    explicit Names(ServerDb &db) : m_db(db) {}

    QString book(const QString &id)
    {
        // The lambda gets an empty name when the book is not found, and then the id stands alone.
        // Book 12 named "A" shows as "12 A".
        return cached(m_books, id, QStringLiteral("SELECT vc_ztmc FROM t_book WHERE l_ztbh = ?"), [&](const QString &name) {
            return name.isEmpty() ? id : QStringLiteral("%1 %2").arg(id, name);
        });
    }
    QString person(const QString &id)
    {
        return cached(m_people, id, QStringLiteral("SELECT vc_name FROM t_operator WHERE l_id = ?"),
                      [&](const QString &name) { return name.isEmpty() ? id : name; });
    }
    QString asset(const QString &category, const QString &zqnm)
    {
        // The category belongs in the key because the same number can name a security in one
        // category and a counterparty entry in another: "2/15" and "3/15" are different assets.
        const QString key = category + QLatin1Char('/') + zqnm;
        if (const auto it = m_assets.constFind(key); it != m_assets.constEnd())
            return *it;
        bool ok = false;
        const int n = zqnm.toInt(&ok);
        QString text = zqnm;
        if (ok) {
            // The category decides the table: 2 and 11 are looked up among the securities, the
            // rest among the counterparty entries. This has to agree with isSecurityCategory.
            const bool security = category == QLatin1String("2") || category == QLatin1String("11");
            ServerDb::Cursor q = m_db.query(security ? QStringLiteral("SELECT vc_zqdm, vc_zqmc FROM t_security WHERE l_zqnm = ? AND vc_zclb = ?")
                                                     : QStringLiteral("SELECT vc_ywdm, vc_kmxfbm FROM t_counterparty WHERE l_id = ? AND vc_zclb = ?"),
                                            {n, category});
            if (q.next())
                text = QStringLiteral("%1 %2").arg(q.text(0), q.text(1));
        }
        // The bare number is cached too when nothing was found, so an asset that is gone costs one
        // query per history.
        m_assets.insert(key, text);
        return text;
    }

private:
    template<typename F>
    QString cached(QHash<QString, QString> &cache, const QString &id, const QString &sql, F &&shown)
    {
        // No id means no name to look up, and the cell stays empty.
        if (id.isEmpty())
            return id;
        if (const auto it = cache.constFind(id); it != cache.constEnd())
            return *it;
        // An id that is not a number is never sent to the database; name stays empty and the
        // caller's lambda falls back to the id.
        bool ok = false;
        const int n = id.toInt(&ok);
        QString name;
        if (ok) {
            ServerDb::Cursor q = m_db.query(sql, {n});
            if (q.next())
                name = q.text(0);
        }
        const QString text = shown(name);
        // Stored after formatting, so a later hit needs neither the query nor the lambda. Each
        // cache must therefore serve one statement and one format only.
        cache.insert(id, text);
        return text;
    }

    ServerDb &m_db;
    QHash<QString, QString> m_books, m_people, m_assets;
};

// Renders one field of one logged state. The whole row is passed because an asset can only be
// resolved with the category of the same state; before and after may thus lead to different
// tables.
QString shownValue(Names &names, const FieldLabel &f, const QJsonObject &row)
{
    const QString v = cellText(row.value(QLatin1String(f.key)));
    if (v.isEmpty())
        return v;
    switch (f.shown) {
    case Shown::Book: return names.book(v);
    case Shown::Operator: return names.person(v);
    case Shown::Category: return categoryText(v);
    case Shown::Asset: return names.asset(cellText(row.value(QLatin1String("vc_zclb"))), v);
    case Shown::Classification: return classificationText(v);
    case Shown::Status: return statusText(v);
    case Shown::State: return stateText(v);
    case Shown::Plain: break;
    }
    return v;
}

// One changed field, holding the display texts for reading beside the stored values they came
// from.
struct Change
{
    QString field, label, before, after, beforeCode, afterCode;
};

// Appends the fields that differ, in table order. An empty object on one side stands for a record
// that did not exist there, so a creation lists each field with a value after it and a deletion
// each field with a value before it.
template<size_t N>
void diff(Names &names, const FieldLabel (&fields)[N], const QJsonObject &before, const QJsonObject &after, QList<Change> &out)
{
    for (const FieldLabel &f : fields) {
        const QString key = QLatin1String(f.key);
        // A change of the asset alone shows even when its code stayed (another category).
        const bool assetMoved = f.shown == Shown::Asset && before.value(QLatin1String("vc_zclb")) != after.value(QLatin1String("vc_zclb"));
        // The stored values are compared, not their texts, so unchanged fields cost no name
        // look-up.
        if (before.value(key) == after.value(key) && !assetMoved)
            continue;
        const QString b = before.isEmpty() ? QString() : shownValue(names, f, before);
        const QString a = after.isEmpty() ? QString() : shownValue(names, f, after);
        // JSON null on one side and a missing key on the other count as different above, yet both
        // show as nothing; such a pair is no change for a reader.
        if (b.isEmpty() && a.isEmpty())
            continue;
        out.append({key, QString::fromUtf16(f.label), b, a, cellText(before.value(key)), cellText(after.value(key))});
    }
}

QJsonObject objectOf(const QVariant &json)
{
    // SQL NULL and text that is not a JSON object both give an empty object, which the callers
    // take as "no record on this side".
    return json.isNull() ? QJsonObject() : QJsonDocument::fromJson(json.toString().toUtf8()).object();
}

std::optional<int> bookOf(const QJsonObject &record)
{
    bool ok = false;
    const int b = cellText(record.value(QLatin1String("l_ztbh"))).toInt(&ok);
    // No value rather than 0 when the book is missing or not a number, so that no book 0 gets into
    // the visibility check.
    return ok ? std::optional<int>(b) : std::nullopt;
}

struct Event
{
    qint64 id = 0;
    QString time, operation, outcome, operatorName;
    // Null when the audit row has no operator, which leaves the cell null instead of showing
    // operator 0.
    QVariant operatorId;
    QJsonObject before, after;
};

// An empty value in the one-line summary, where an empty text would read as a slip.
QString orNone(const QString &v)
{
    return v.isEmpty() ? QStringLiteral("（空）") : v;
}

QString shownTime(const QString &stored)
{
    // Stored as ISO 8601 with milliseconds; shown to the second.
    QString t = stored.left(19);
    // The length check protects a stored value without a time part. "2024-03-05T09:07:11.250" is
    // cut to 19 characters and becomes "2024-03-05 09:07:11".
    if (t.size() > 10 && t.at(10) == u'T')
        t[10] = u' ';
    return t;
}

} // namespace

const QStringList &recordOperations()
{
    static const QStringList ops = {kAdd, kCreate, kEdit, kDel, kCheck, kUnCheck, kGenerate, kRollBack};
    return ops;
}

QString recordHistoryStatement()
{
    static const QString sql = [] {
        QString ops;
        // Builds 'ARCLS_Add', 'ARCLS_create' and so on for the IN list. Quoting by hand works
        // because the names are constants without quotes; a value from a caller would have to be
        // bound.
        for (const QString &op : recordOperations())
            ops += (ops.isEmpty() ? QStringLiteral("'") : QStringLiteral(", '")) + op + QLatin1Char('\'');
        return QStringLiteral(
            "SELECT a.l_id, a.vc_time, a.l_operator, o.vc_name, a.vc_operation, a.vc_outcome, a.vc_before, a.vc_after"
            " FROM t_audit a LEFT JOIN t_operator o ON o.l_id = a.l_operator"
            " WHERE a.vc_record = ? AND a.vc_operation IN (%1) ORDER BY a.l_id").arg(ops);
    }();
    return sql;
}

QList<int> refusedRecordsOf(const QString &operation, const ServiceParams &p)
{
    // Add and create fall in neither group: a refused one has no record id to file the refusal
    // under, so the result is empty.
    const bool byItem = operation == kEdit || operation == kDel || operation == kCheck || operation == kUnCheck;
    const bool byList = operation == kGenerate || operation == kRollBack;
    QList<int> ids;
    try {
        if (byItem)
            ids = {p.root.integer(QStringLiteral("ItemID"))};
        else if (byList)
            ids = parseIdList(p.root.required(QStringLiteral("idstr")), QStringLiteral("idstr"), false);
    } catch (const ServiceError &) {
        // Parameters that cannot be read may be the very reason for the refusal. The error is
        // swallowed so that naming the records does not raise a second one.
        return {};
    }
    QList<int> out;
    QSet<int> seen;
    // Keeps the first occurrence of each positive id in the order given: 5, 3, 5, 0 becomes 5, 3.
    // A repeated id would otherwise produce two audit rows for one refusal.
    for (int id : ids)
        if (id > 0 && !seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    return out;
}

// Works in one pass over the log: load and trim the events, decide whether the reader may see
// them, then build the rows. The decision comes before any row is made, so a refusal leaves
// answer.rows null.
HistoryAnswer recordHistory(ServerDb &db, int record, const std::function<bool(int)> &visible)
{
    HistoryAnswer answer;
    QList<Event> events;
    {
        ServerDb::Cursor q = db.query(recordHistoryStatement(), {QString::number(record)});
        while (q.next()) {
            Event e;
            e.id = q.integer(0);
            e.time = q.text(1);
            e.operatorId = q.isNull(2) ? QVariant() : QVariant(int(q.integer(2)));
            e.operatorName = q.text(3);
            e.operation = q.text(4);
            e.outcome = q.text(5);
            e.before = objectOf(q.value(6));
            e.after = objectOf(q.value(7));
            events.append(std::move(e));
        }
    }
    // A refusal before the record was made concerned an id that did not exist yet.
    for (qsizetype i = 0; i < events.size(); ++i) {
        // With refused rows at 0 and 1 and the creation at 2, the first two go. The loop must stop
        // there because removal shifts the indexes. If the log holds no successful creation,
        // nothing is removed.
        if (events[i].outcome == QLatin1String("OK") && (events[i].operation == kAdd || events[i].operation == kCreate)) {
            events.remove(0, i);
            break;
        }
    }
    // The books it has been in: the row's now and each state the log kept.
    QSet<int> books;
    // A deleted record has no row any more but still has events, so its history stays readable;
    // only the lack of both means there is no such record.
    bool exists = false;
    {
        ServerDb::Cursor q = db.query(QStringLiteral("SELECT l_ztbh FROM t_arcls WHERE l_id = ?"), {record});
        if (q.next()) {
            exists = true;
            books.insert(int(q.integer(0)));
        }
    }
    // Generation and roll-back log an object with the parts "record", "holding" and "entry"; the
    // other operations log the record's fields at the top level.
    const auto recordPart = [](const Event &e, const QJsonObject &o) {
        return e.operation == kGenerate || e.operation == kRollBack ? o.value(QLatin1String("record")).toObject() : o;
    };
    for (const Event &e : events) {
        // A refused row holds the call's parameter instead of a record state, so it says nothing
        // about books.
        if (e.outcome != QLatin1String("OK"))
            continue;
        // Both sides count: a record moved from book 1 to book 2 needs sight of both.
        for (const QJsonObject &o : {recordPart(e, e.before), recordPart(e, e.after)})
            if (const auto b = bookOf(o))
                books.insert(*b);
    }
    if (!exists && events.isEmpty()) {
        answer.refusal = Texts::noRecord(record);
        return answer;
    }
    if (visible) {
        for (int b : books) {
            if (!visible(b)) {
                // The same text as for a record that does not exist, so the answer does not tell
                // the reader which of the two it is.
                answer.refusal = Texts::noRecord(record);
                return answer;
            }
        }
    }

    RecordSet::Ptr rs = RecordSet::create(QVector<FieldDef>{
        {QStringLiteral("L_KIND"), FieldType::Integer},
        {QStringLiteral("L_EVENT"), FieldType::Integer},
        {QStringLiteral("VC_TIME"), FieldType::String, 32},
        {QStringLiteral("L_OPERATOR"), FieldType::Integer},
        {QStringLiteral("VC_OPERATOR"), FieldType::String, 100},
        {QStringLiteral("VC_OPERATION"), FieldType::String, 64},
        {QStringLiteral("VC_ACTION"), FieldType::String, 16},
        {QStringLiteral("L_REFUSED"), FieldType::Integer},
        {QStringLiteral("VC_SUMMARY"), FieldType::String},
        {QStringLiteral("L_ENTRY"), FieldType::Integer},
        {QStringLiteral("D_POSTED"), FieldType::Date},
        {QStringLiteral("D_AMORTISED"), FieldType::BCD},
        {QStringLiteral("D_FAIR"), FieldType::BCD},
        {QStringLiteral("D_GAIN"), FieldType::BCD},
        {QStringLiteral("VC_FIELD"), FieldType::String, 32},
        {QStringLiteral("VC_FIELDNAME"), FieldType::String, 32},
        {QStringLiteral("VC_BEFORE"), FieldType::String},
        {QStringLiteral("VC_AFTER"), FieldType::String},
        {QStringLiteral("VC_BEFORE_CODE"), FieldType::String},
        {QStringLiteral("VC_AFTER_CODE"), FieldType::String},
    });
    // Column positions, which must follow the field list above in number and order; a field added
    // there needs its constant at the same place here.
    enum { cKind, cEvent, cTime, cOperator, cOperatorName, cOperation, cAction, cRefused, cSummary, cEntry, cPosted,
           cAmortised, cFair, cGain, cField, cFieldName, cBefore, cAfter, cBeforeCode, cAfterCode };
    Names names(db);
    const auto money = [](const QJsonObject &o, const char *key) -> QVariant {
        const auto d = Decimal::parse(cellText(o.value(QLatin1String(key))));
        // An amount that is missing or cannot be parsed leaves the cell null, which differs from
        // an amount of zero.
        return d ? QVariant::fromValue(*d) : QVariant();
    };
    for (const Event &e : events) {
        // Cells not set below stay null, as do the entry columns of an event that moved no
        // holding.
        QVariantList row(rs->fieldCount());
        row[cKind] = RecordHistory::EventRow;
        row[cEvent] = e.id;
        row[cTime] = shownTime(e.time);
        row[cOperator] = e.operatorId;
        row[cOperatorName] = e.operatorName;
        row[cOperation] = e.operation;
        row[cAction] = actionOf(e.operation);
        const bool refused = e.outcome != QLatin1String("OK");
        row[cRefused] = refused ? 1 : 0;
        QList<Change> changes;
        QString summary;
        if (refused) {
            summary = e.outcome;
        } else {
            const bool moves = e.operation == kGenerate || e.operation == kRollBack;
            // Record fields come before holding fields, and this order carries over to both the
            // summary and the field rows.
            diff(names, kRecordFields, recordPart(e, e.before), recordPart(e, e.after), changes);
            if (moves) {
                diff(names, kHoldingFields, e.before.value(QLatin1String("holding")).toObject(),
                     e.after.value(QLatin1String("holding")).toObject(), changes);
                const QJsonObject entry = e.after.value(QLatin1String("entry")).toObject();
                row[cEntry] = cellText(entry.value(QLatin1String("l_id"))).toInt();
                // The entry has two dates: a generation shows the day it was posted, a roll-back
                // the day it was reversed.
                const QString posted = cellText(entry.value(QLatin1String(e.operation == kGenerate ? "d_date" : "d_reversed")));
                row[cPosted] = QDate::fromString(posted.left(10), Qt::ISODate);
                row[cAmortised] = money(entry, "d_amortised");
                row[cFair] = money(entry, "d_fair");
                row[cGain] = money(entry, "d_gain");
                summary = (e.operation == kGenerate ? QStringLiteral("凭证%1（%2）：摊余成本%3，公允价值%4，损益%5")
                                                    : QStringLiteral("冲销凭证%1（%2）：摊余成本%3，公允价值%4，损益%5"))
                              .arg(cellText(entry.value(QLatin1String("l_id"))), posted.left(10),
                                   cellText(entry.value(QLatin1String("d_amortised"))),
                                   cellText(entry.value(QLatin1String("d_fair"))), cellText(entry.value(QLatin1String("d_gain"))));
            }
            QStringList parts;
            for (const Change &c : changes) {
                // With no state before, only the new value is given ("label：after"), with no
                // record after, only the old one ("label：before"); a change gives both with an
                // arrow, where an empty side is spelled out.
                if (e.before.isEmpty())
                    parts << QStringLiteral("%1：%2").arg(c.label, c.after);
                else if (c.after.isEmpty() && recordPart(e, e.after).isEmpty())
                    parts << QStringLiteral("%1：%2").arg(c.label, c.before);
                else
                    parts << QStringLiteral("%1：%2 → %3").arg(c.label, orNone(c.before), orNone(c.after));
            }
            // An empty state after the event marks a deletion. Generation and roll-back are kept
            // out, as their summary opens with the journal entry.
            if (!moves && recordPart(e, e.after).isEmpty())
                parts.prepend(QStringLiteral("记录已删除"));
            const QString fields = parts.join(QStringLiteral("；"));
            // The separator is added only when both the entry text and the field text exist, so
            // neither starts nor ends with a stray mark.
            summary = summary.isEmpty() ? fields : fields.isEmpty() ? summary : summary + QStringLiteral("；") + fields;
        }
        row[cSummary] = summary;
        rs->appendRow(row);
        // Field rows follow their event directly and repeat its L_EVENT, which ties them to it. A
        // refused event has no changes and adds none.
        for (const Change &c : changes) {
            QVariantList f(rs->fieldCount());
            f[cKind] = RecordHistory::FieldRow;
            f[cEvent] = e.id;
            f[cField] = c.field;
            f[cFieldName] = c.label;
            f[cBefore] = c.before;
            f[cAfter] = c.after;
            f[cBeforeCode] = c.beforeCode;
            f[cAfterCode] = c.afterCode;
            rs->appendRow(f);
        }
    }
    answer.rows = rs;
    // Counts the events alone, so it is smaller than the number of rows as soon as a field
    // changed.
    answer.events = int(events.size());
    return answer;
}

bool readAuditLog(ServerDb &db, const QDate &since, const QString &login, const std::function<void(const AuditLogRow &)> &row,
                  QString *error)
{
    // The times are compared as text, which works because ISO 8601 sorts by time:
    // "2024-03-05T00:00:00.000" is longer than "2024-03-05" and so counts as on or after it.
    QString sql = QStringLiteral("SELECT a.l_id, a.vc_time, o.vc_login, a.vc_operation, a.vc_record, a.vc_outcome, a.vc_before,"
                                 " a.vc_after FROM t_audit a LEFT JOIN t_operator o ON o.l_id = a.l_operator WHERE a.vc_time >= ?");
    QVariantList binds{since.toString(Qt::ISODate)};
    if (!login.isEmpty()) {
        // The log-in is resolved first, so that an unknown one is reported instead of looking like
        // an operator without entries.
        ServerDb::Cursor q = db.query(QStringLiteral("SELECT l_id FROM t_operator WHERE vc_login = ?"), {login});
        if (!q.next()) {
            if (error)
                *error = QStringLiteral("no operator has the log-in %1").arg(login);
            return false;
        }
        sql += QStringLiteral(" AND a.l_operator = ?");
        binds << q.integer(0);
    }
    // Declared before the cursor so that it outlives it: the cursor closes first, then the read
    // transaction ends.
    ServerDb::Transaction tx(db, ServerDb::Mode::Read);
    ServerDb::Cursor q = db.query(sql + QStringLiteral(" ORDER BY a.l_id"), binds);
    // Each row goes to the callback as it is read, so a long log is not collected in memory here;
    // the callback runs inside the open transaction.
    while (q.next())
        row({q.integer(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5), q.text(6), q.text(7)});
    return true;
}
