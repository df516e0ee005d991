/*
 * Decides which rows of a list satisfy a set of conditions and deletes the others from the data
 * set. Adding a condition prepares its value once, or for a lookup column collects the matching
 * codes, so that testing a row only has to prepare the field text. Both the single comparison and
 * the set end in compareTexts, which keeps their results alike. Conditions are joined by "and",
 * and apply removes rows for good rather than hiding them.
 */
#include "TFilterConditionSet.h"
#include "TADODataSet.h"
#include "TDBGridEh.h"

#include <QDateTime>

namespace {

// For example " 2024-01-05 " as a date becomes "20240105". Both sides of a comparison must pass
// through the same preparation.
QString prepared(const QString &text, bool isDate)
{
    QString t = text.trimmed();
    if (isDate)
        t.remove(QLatin1Char('-'));
    return t;
}

// F against V, both prepared; vNumber/vIsNumber are V read as a number.
bool compareTexts(int op, const QString &v, const QString &f, double vNumber, bool vIsNumber)
{
    switch (op) {
    case FilterOp::Equal:
        return f == v;
    case FilterOp::NotEqual:
        return f != v;
    case FilterOp::BeginsWith:
        // An empty value begins nothing, as it is contained in nothing.
        return !v.isEmpty() && f.startsWith(v);
    case FilterOp::EndsWith:
        return f.endsWith(v);
    case FilterOp::Contains:
        return !v.isEmpty() && f.contains(v);
    case FilterOp::NotContains:
        return v.isEmpty() || !f.contains(v);
    case FilterOp::Greater:
    case FilterOp::Less: {
        // Both sides must be numbers, otherwise the answer is false for greater and for less
        // alike. As numbers 10 is greater than 9, though as text "10" sorts before "9".
        if (!vIsNumber)
            return false;
        bool ok = false;
        const double n = f.toDouble(&ok);
        if (!ok)
            return false;
        return op == FilterOp::Greater ? n > vNumber : n < vNumber;
    }
    default:
        // An operator outside the known codes restricts nothing.
        return true;
    }
}

} // namespace

// A number without a meaning, such as "42", is returned as it is; the users of the result treat it
// like None.
int FilterOp::fromText(const QString &op)
{
    bool ok = false;
    const int n = op.trimmed().toInt(&ok);
    return ok ? n : None;
}

bool MatchCondition(const QString &value, const QString &fieldText, const QString &op, bool isDate)
{
    const QString v = prepared(value, isDate);
    const QString f = prepared(fieldText, isDate);
    bool ok = false;
    const double n = v.toDouble(&ok);
    return compareTexts(FilterOp::fromText(op), v, f, n, ok);
}

QString MatchLookupCodes(const QStringList &codes, const QStringList &texts, const QString &op, const QString &value)
{
    QString out;
    // Lists of unequal length are compared only as far as both have an entry.
    const qsizetype n = qMin(codes.size(), texts.size());
    for (qsizetype i = 0; i < n; ++i)
        if (MatchCondition(value, texts.at(i), op, false)) {
            out += codes.at(i);
            out += QLatin1Char(';');
        }
    return out;
}

QString MatchLookupCodes(TDBGridEh *grid, int columnIndex, const QString &op, const QString &value)
{
    TColumnEh *c = grid ? grid->Columns(columnIndex) : nullptr;
    if (!c || !c->HasLookup())
        return {};
    return MatchLookupCodes(c->KeyList(), c->PickList(), op, value);
}

bool CodeListed(const QString &codeList, const QString &code)
{
    // Every item ends with ";": the piece after the last one is no code.
    const QList<QStringView> items = QStringView(codeList).split(QLatin1Char(';'));
    for (qsizetype i = 0; i + 1 < items.size(); ++i)
        if (items.at(i) == code)
            return true;
    return false;
}

QString FilterFieldText(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        // Without this a date at midnight would carry its time in the text, and an equality test
        // against a plain date would fail.
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
    }
    return valueToText(value);
}

// The number is read from the prepared value here, so test does not parse it again for each row.
void TFilterConditionSet::addCondition(int column, const QString &op, const QString &value, bool isDate)
{
    Condition c;
    c.column = column;
    c.op = FilterOp::fromText(op);
    c.isDate = isDate;
    c.value = prepared(value, isDate);
    c.number = c.value.toDouble(&c.valueIsNumber);
    m_conditions.push_back(std::move(c));
}

void TFilterConditionSet::addLookupCondition(int column, const QString &op, const QString &value,
                                             const QStringList &codes, const QStringList &texts)
{
    Condition c;
    c.column = column;
    c.op = FilterOp::fromText(op);
    c.lookup = true;
    // The value stays unprepared because MatchLookupCodes prepares it itself; for a lookup, test
    // reads only the code set.
    c.value = value;
    const QString list = MatchLookupCodes(codes, texts, op, value);
    const QList<QStringView> items = QStringView(list).split(QLatin1Char(';'));
    for (qsizetype i = 0; i + 1 < items.size(); ++i)   // the piece after the last ";" is no code
        c.codes.insert(items.at(i).toString());
    m_conditions.push_back(std::move(c));
}

bool TFilterConditionSet::test(const Condition &c, const QVariant &v)
{
    // This must come before the lookup branch: with no condition, a record whose code is missing
    // from the lookup list would otherwise be dropped.
    if (c.op < FilterOp::Equal || c.op > FilterOp::Less)
        return true;   // no condition, on a lookup column too: every record stays
    if (c.lookup)
        return c.codes.contains(FilterFieldText(v));
    QString f = FilterFieldText(v).trimmed();
    if (c.isDate)
        f.remove(QLatin1Char('-'));
    return compareTexts(c.op, c.value, f, c.number, c.valueIsNumber);
}

bool TFilterConditionSet::matches(const RecordSet &rs, int rowId) const
{
    // With no conditions the loop does not run and every row passes.
    for (const Condition &c : m_conditions)
        if (!test(c, rs.value(rowId, c.column)))
            return false;
    return true;
}

std::vector<int> TFilterConditionSet::failingRows(const TADODataSet &ds) const
{
    std::vector<int> out;
    const RecordSet::Ptr rs = ds.Recordset();
    if (!rs)
        return out;
    for (int pos = ds.RecordCount() - 1; pos >= 0; --pos) {
        const int row = ds.rowIdAt(pos);
        if (!matches(*rs, row))
            out.push_back(row);
    }
    return out;
}

int TFilterConditionSet::apply(TADODataSet &ds) const
{
    // The row ids are gathered completely before anything is deleted, because a deletion would
    // shift the positions the walk relies on.
    const std::vector<int> rows = failingRows(ds);
    if (!rows.empty())
        ds.DeleteRows(rows);
    return int(rows.size());
}
