/*
 * Gives an operation handler its view of the operator's rights, the settings and the audit log for
 * one call. The rights and the verification switch are read on first use and then kept in the
 * object, so a change made in the database during the call is not seen; the other settings are
 * read anew on each request. The book checks all rest on rights(), and the audit overloads meet in
 * the list form, which hands finished entries to appendAudit. Rows read through rowJson are in the
 * shape the audit's before and after fields take.
 */
#include "ServiceContext.h"
#include "AuditChain.h"
#include "ServerSettings.h"
#include "ServerTexts.h"
#include <QDateTime>
#include <QJsonDocument>
#include <QSqlRecord>
#include <algorithm>

void OpContext::loadRights()
{
    if (m_rightsLoaded)
        return;
    ServerDb::Cursor q = db.query(QStringLiteral("SELECT l_ztbh, l_rights FROM t_book_right WHERE l_operator = ?"), {op});
    while (q.next())
        m_rights.insert(q.value(0).toInt(), q.value(1).toInt());
    // A flag marks the load as done, because an operator without rights has an empty hash that
    // would otherwise be queried again each time.
    m_rightsLoaded = true;
}

// A row with rights 0 still gives a value, so the book is visible although every requireRight on
// it fails. Only a missing row gives nullopt.
std::optional<RightBits> OpContext::rights(int book)
{
    loadRights();
    auto it = m_rights.constFind(book);
    if (it == m_rights.constEnd())
        return std::nullopt;
    return rightBitsFromInt(*it);
}

void OpContext::requireVisible(int book)
{
    if (!rights(book))
        throw ServiceError(Texts::noBookAccess(book));
}

void OpContext::requireRight(int book, RightBit bit)
{
    const auto r = rights(book);
    if (!r)
        throw ServiceError(Texts::noBookAccess(book));
    if (!r->testFlag(bit))
        throw ServiceError(Texts::noRight(book, bit));
}

QList<int> OpContext::visibleBooks()
{
    loadRights();
    QList<int> b = m_rights.keys();
    // QHash returns its keys in no fixed order.
    std::sort(b.begin(), b.end());
    return b;
}

// With "3,5" and rights on 5 alone the result is 5, or a refusal of 3 when strict. An empty result
// means that no named book is visible; callers must not read it as all books.
QList<int> OpContext::books(const QString &attr, const QString &value, bool strict)
{
    const QList<int> asked = parseIdList(value, attr, true);
    if (asked.isEmpty())
        return visibleBooks();
    QList<int> out;
    for (int b : asked) {
        if (rights(b))
            out.append(b);
        else if (strict)
            throw ServiceError(Texts::noBookAccess(b));
    }
    return out;
}

// Checks the form only, not the rights, so the caller still needs requireVisible or requireRight.
// "5,5" passes, since parseIdList drops repeats.
int OpContext::singleBook(const QString &attr, const QString &value)
{
    const QList<int> ids = parseIdList(value, attr, false);
    if (ids.size() != 1)
        throw ServiceError(Texts::oneBookOnly());
    return ids.first();
}

// The fallback stands in for a missing row only; a row whose value is null gives an empty string.
QString OpContext::accountParam(int book, const QString &key, const QString &fallback)
{
    ServerDb::Cursor q = db.query(QStringLiteral("SELECT vc_value FROM t_account_param WHERE l_ztbh = ? AND vc_key = ?"),
                                  {book, key.toUpper()});
    return q.next() ? q.value(0).toString() : fallback;
}

bool OpContext::verificationOn()
{
    if (!m_verify) {
        int v = 3;
        // An absent value or one that is not a number counts as 3, which means off; "1" means on.
        if (!parseInteger(accountParam(0, QStringLiteral("FHSZ_ARCLSSZ"), QStringLiteral("3")), v))
            v = 3;
        m_verify = v != 3;
    }
    return *m_verify;
}

QString OpContext::now() const
{
    return at.toString(Qt::ISODateWithMs);
}

int OpContext::settingInt(const char *key, int fallback)
{
    return readSettingInt(db, key, fallback);
}

QDate OpContext::businessDate()
{
    const QString stored = readSetting(db, Setting::BusinessDate);
    const QDate d = stored.isNull() ? QDate() : parseDateText(stored);
    // A stored text that does not parse falls back to the call's date just as a missing one does.
    return d.isValid() ? d : at.date();
}

void OpContext::noteMaker(int record)
{
    // Keeps one row per record and operator, so repeated edits add nothing. The markers are
    // positional, hence the pair is bound twice.
    db.query(QStringLiteral("INSERT INTO t_arcls_maker (l_arcls, l_operator) SELECT ?, ? WHERE NOT EXISTS"
                            " (SELECT 1 FROM t_arcls_maker WHERE l_arcls = ? AND l_operator = ?)"),
             {record, op, record, op});
}

bool OpContext::isMaker(int record)
{
    ServerDb::Cursor q = db.query(QStringLiteral("SELECT 1 FROM t_arcls_maker WHERE l_arcls = ? AND l_operator = ?"), {record, op});
    return q.next();
}

// Removes the history of all operators on the record, after which isMaker is false for each of
// them.
void OpContext::clearMakers(int record)
{
    db.query(QStringLiteral("DELETE FROM t_arcls_maker WHERE l_arcls = ?"), {record});
}

namespace {
QVariant jsonText(const QJsonObject &o)
{
    // An empty object becomes SQL NULL, so "no such state" differs from a stored text.
    return o.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

QJsonValue jsonOf(const QVariant &v)
{
    if (v.isNull())
        return QJsonValue::Null;
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    // Numbers become JSON strings too: 12 is written as "12".
    return v.toString();
}
} // namespace

void OpContext::audit(const QString &record, const QString &outcome, const QJsonObject &before, const QJsonObject &after)
{
    audit(QList<AuditRow>{{record, outcome, before, after}});
}

void OpContext::audit(const QList<AuditRow> &rows)
{
    QList<AuditEntry> entries;
    entries.reserve(rows.size());
    // Taken once, so all rows of a batch carry the same time.
    const QString time = now();
    for (const AuditRow &r : rows)
        entries.append({time, op > 0 ? QVariant(op) : QVariant(), operation,
                        r.record.isEmpty() ? QVariant() : QVariant(r.record), r.outcome, jsonText(r.before), jsonText(r.after)});
    appendAudit(db, entries);
}

QJsonObject OpContext::rowJson(const QString &sqlSelect, const QVariantList &binds)
{
    ServerDb::Cursor q = db.query(sqlSelect, binds);
    if (!q.next())
        return QJsonObject();
    return rowJson(q.record(), q);
}

// The cursor must already stand on a row. Names are lower-cased, so the keys do not depend on the
// case the database reports.
QJsonObject OpContext::rowJson(const QSqlRecord &fields, const ServerDb::Cursor &q, int first)
{
    QJsonObject o;
    for (int i = first; i < fields.count(); ++i)
        o.insert(fields.fieldName(i).toLower(), jsonOf(q.value(i)));
    return o;
}

QJsonObject OpContext::rowJson(const char *table, int id)
{
    // A marker cannot stand for a table name, so it is joined into the text and must be a constant
    // of the code, never request data.
    return rowJson(QStringLiteral("SELECT * FROM %1 WHERE l_id = ?").arg(QLatin1String(table)), {id});
}

RecordSet::Ptr makeRecordSet(std::initializer_list<FieldDef> fields)
{
    return RecordSet::create(QVector<FieldDef>(fields));
}
