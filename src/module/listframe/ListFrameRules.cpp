/*
 * Turns the rows of a data set into node ids and uses those ids to keep a selection and the cursor
 * in step with the rows. A look-field text is normalised, then split into key names, and the
 * functions that read rows resolve those names to column indexes. TNodeReader yields ids as
 * stored, while KeyMatcher yields folded keys meant only for comparing, so the two forms must not
 * be mixed. The functions hold no state between calls: the caller owns the selection and the data
 * set, and passes both in each time.
 */
#include "ListFrameRules.h"
#include "ColumnSpec.h"
#include "TADODataSet.h"
#include "TNodeIdList.h"
#include "qyUtils.h"
#include <stdexcept>
#include <vector>

namespace ListFrameRules {

namespace {

// Throws instead of returning -1, so the column lists built from it hold valid indexes only. The
// data set must be open, because its record set is used unchecked.
int keyColumn(const TADODataSet *ds, const QString &name)
{
    const int c = ds->Recordset()->fieldIndex(name);
    if (c < 0)
        throw std::runtime_error(QStringLiteral("字段“%1”不存在").arg(name).toStdString());
    return c;
}

// An empty function object would throw when called, so its absence is tested first and counts as
// consent.
bool allowed(const CanSelectFn &canSelect, const QVariant &id)
{
    return !canSelect || canSelect(id);
}

// The limit is exclusive: scale 4 is not big, scale 5 is.
bool isBigScaleBcd(const FieldDef &f)
{
    return f.type == FieldType::BCD && f.scale > 4;
}

} // namespace

// For example " ,ID|Code; " is trimmed to ",ID|Code;", becomes ";ID;Code;" and ends as "ID;Code".
// Trimming has to come first, or the outer blanks would hide the separators at the ends.
QString NormalizeLookField(const QString &text)
{
    QString s = text.trimmed();
    s.replace(QLatin1Char(','), QLatin1Char(';'));
    s.replace(QLatin1Char('|'), QLatin1Char(';'));
    if (s.startsWith(QLatin1Char(';')))
        s.remove(0, 1);
    if (s.endsWith(QLatin1Char(';')))
        s.chop(1);
    return s;
}

QStringList SplitKeyFields(const QString &lookField)
{
    QStringList names = splitDelimitedText(lookField, QLatin1Char(';'));
    // Empty pieces from doubled separators are dropped, since an empty name would later be looked
    // up as a field and throw.
    names.removeAll(QString());
    return names;
}

bool ComputeRawKeyRead(const TADODataSet *ds, const QString &lookField, const QStringList &keyFields)
{
    if (!ds || !ds->Active())
        return false;
    const RecordSet &rs = *ds->Recordset();
    if (lookField.isEmpty())
        return rs.fieldCount() > 0 && isBigScaleBcd(rs.field(0));
    for (const QString &name : keyFields) {
        const int c = rs.fieldIndex(name);
        // A name the record set lacks is passed over here; it is the later read of the key that
        // throws for it.
        if (c >= 0 && isBigScaleBcd(rs.field(c)))
            return true;
    }
    return false;
}

QVariant CurrentNodeId(const TADODataSet *ds, const QString &lookField, const QStringList &keyFields,
                       bool rawKeyRead)
{
    // The null test comes first because the later tests dereference ds. A position below 0 means
    // there is no current row to read.
    if (!ds || !ds->Active() || ds->IsEmpty() || lookField.isEmpty() || keyFields.isEmpty()
        || ds->currentPosition() < 0)
        return QVariant();
    auto read = [&](const QString &name) -> QVariant {
        if (rawKeyRead) {
            // The record set's own value of the current row.
            return ds->Recordset()->value(ds->currentRowId(), keyColumn(ds, name));
        }
        return ds->FieldByName(name)->Value();
    };
    // One key gives the bare value and several give a list in key order, the same shapes
    // TNodeReader produces, so ids from both sources can be compared.
    if (keyFields.size() == 1)
        return read(keyFields.first());
    QVariantList values;
    values.reserve(keyFields.size());
    for (const QString &name : keyFields)
        values.append(read(name));
    return values;
}

TNodeReader::TNodeReader(const TADODataSet *ds, const QStringList &keyFields) : m_ds(ds)
{
    // With no usable data set the column list stays empty, and both read methods test that before
    // they touch m_ds. The reader keeps only the pointer and the indexes found here, so it must
    // not outlive the data set or be reused after the columns change.
    if (!ds || !ds->Active())
        return;
    for (const QString &name : keyFields)
        m_cols.append(keyColumn(ds, name));
}

// Positions run from 0 to RecordCount() - 1; anything outside gives a null id instead of an error.
QVariant TNodeReader::at(int position) const
{
    if (m_cols.isEmpty() || position < 0 || position >= m_ds->RecordCount())
        return QVariant();
    if (m_cols.size() == 1)
        return m_ds->valueAt(position, m_cols.first());
    QVariantList values;
    values.reserve(m_cols.size());
    for (int c : m_cols)
        values.append(m_ds->valueAt(position, c));
    return values;
}

// Unlike at, this does not check its argument: the caller must pass a row id within the record
// set's capacity.
QVariant TNodeReader::atRow(int rowId) const
{
    if (m_cols.isEmpty())
        return QVariant();
    const RecordSet &rs = *m_ds->Recordset();
    if (m_cols.size() == 1)
        return rs.value(rowId, m_cols.first());
    QVariantList values;
    values.reserve(m_cols.size());
    for (int c : m_cols)
        values.append(rs.value(rowId, c));
    return values;
}

namespace {

// Key values in the form the data set's locate compares them: converted to the field's type,
// texts case-folded, integers as numbers, every other type as its text.
class KeyMatcher
{
public:
    // m_rs refers to the record set without owning it, so a matcher is for use within one call and
    // must not be kept across a reload.
    KeyMatcher(const TADODataSet *ds, const QStringList &keyFields) : m_ds(ds), m_rs(*ds->Recordset())
    {
        for (const QString &name : keyFields)
            m_cols.append(keyColumn(ds, name));
    }
    // The id's key; false when it cannot be compared (wrong arity, a value of another type).
    bool fromId(const QVariant &id, QVariant &key) const
    {
        QVariantList parts = nodeIdKeys(id, int(m_cols.size()));
        if (parts.size() != m_cols.size())
            return false;
        for (int i = 0; i < m_cols.size(); ++i) {
            QVariant converted;
            if (!convertToFieldType(parts.at(i), m_rs.field(m_cols.at(i)), converted))
                return false;
            parts[i] = normalised(converted, m_cols.at(i));
        }
        // The key must have the same shape as the result of atPosition, bare for one column and a
        // list for several, or equal keys would never compare equal.
        key = m_cols.size() == 1 ? parts.first() : QVariant(parts);
        return true;
    }
    QVariant atPosition(int position) const
    {
        if (m_cols.size() == 1)
            return normalised(m_ds->valueAt(position, m_cols.first()), m_cols.first());
        QVariantList parts;
        parts.reserve(m_cols.size());
        for (int c : m_cols)
            parts.append(normalised(m_ds->valueAt(position, c), c));
        return parts;
    }

private:
    QVariant normalised(const QVariant &v, int col) const
    {
        // A null stays null; as a string it would otherwise turn into the empty text and match
        // rows whose key is really empty.
        if (v.isNull())
            return QVariant();
        switch (m_rs.field(col).type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::BigInt:
            return v;
        case FieldType::String:
            // Folding makes "Ab1" and "AB1" the same key.
            return v.toString().toCaseFolded();
        default:
            return valueToText(v);
        }
    }
    const TADODataSet *m_ds;
    const RecordSet &m_rs;
    QVector<int> m_cols;
};

} // namespace

// Throws through the matcher when a key field is missing. An id that cannot be converted to the
// key types gives -1, just like one that no row has.
int FindNodePosition(const TADODataSet *ds, const QStringList &keyFields, const QVariant &id)
{
    if (!ds || !ds->Active() || ds->IsEmpty() || keyFields.isEmpty() || id.isNull())
        return -1;
    // One look-up does not pay for building the record set's key index: a walk over the shown
    // rows is cheaper, and a reload brings a new record set every time.
    const KeyMatcher matcher(ds, keyFields);
    QVariant key;
    if (!matcher.fromId(id, key))
        return -1;
    const int n = ds->RecordCount();
    // The walk stops at the first match, so among rows with equal keys the topmost shown one wins.
    for (int p = 0; p < n; ++p)
        if (qyVariantEquals(matcher.atPosition(p), key))
            return p;
    return -1;
}

QVariant ActionNodeId(NodeAction action, const TNodeIdList *selection, const QVariant &currentId)
{
    switch (action) {
    case NodeAction::Open:
    case NodeAction::Edit:
        if (selection && !selection->IsEmpty())
            return selection->Get(0);
        return currentId;
    case NodeAction::Del:
    case NodeAction::Verify:
    case NodeAction::Undo:
    case NodeAction::UnVerify:
        // An empty selection gives null here and does not fall back to the current row, so these
        // actions do not touch a record the user has not selected.
        if (selection)
            return selection->IsEmpty() ? QVariant() : selection->Get(0);
        return currentId;
    }
    return QVariant();
}

void PruneSelection(TNodeIdList &selection, const TADODataSet *ds, const QString &lookField,
                    const QStringList &keyFields, const CanSelectFn &canSelect)
{
    // Without keys no id can be checked against the rows, so nothing in the selection can be kept.
    if (!ds || !ds->Active() || lookField.isEmpty() || keyFields.isEmpty()) {
        selection.Clear();
        return;
    }
    const int n = selection.Count();
    if (n == 0)
        return;
    // The selected ids' keys in one hash, then one walk over the shown rows marks those
    // present: linear in rows plus ids, whatever their numbers.
    const KeyMatcher matcher(ds, keyFields);
    TNodeIdList wanted;
    wanted.Reserve(n);
    // Maps each selected id to its slot in wanted, with -1 for an id that cannot be compared. Ids
    // that differ only in case share a slot: "ab" and "AB" give one wanted key and the mapping 0,
    // 0.
    std::vector<int> wantedOf(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        QVariant key;
        if (!matcher.fromId(selection.Get(i), key))
            continue;
        wanted.AddUnique(key);
        wantedOf[size_t(i)] = wanted.IndexOf(key);
    }
    std::vector<char> present(size_t(wanted.Count()), 0);
    int missing = wanted.Count();
    const int rows = ds->RecordCount();
    for (int p = 0; p < rows && missing > 0; ++p) {
        const int w = wanted.IndexOf(matcher.atPosition(p));
        // A second row with the same key must not lower missing again, or the walk would end
        // before the other keys were looked for.
        if (w >= 0 && !present[size_t(w)]) {
            present[size_t(w)] = 1;
            --missing;
        }
    }
    // Decided from the last to the first (the order OnCanSelect is asked in), then removed in
    // one pass.
    std::vector<char> keep(size_t(n), 0);
    for (int i = n - 1; i >= 0; --i) {
        const int w = wantedOf[size_t(i)];
        // The order of the tests matters: w is checked before it is used as an index, and
        // canSelect is asked only about ids whose record was found.
        keep[size_t(i)] = w >= 0 && present[size_t(w)] && allowed(canSelect, selection.Get(i));
    }
    // The flags are indexed by the positions before removal, which is why the items are not
    // deleted one at a time.
    selection.RemoveUnless([&keep](int i) { return keep[size_t(i)] != 0; });
}

void SelectRange(TNodeIdList &selection, const TADODataSet &ds, const QStringList &keyFields, int recNoA,
                 int recNoB, const CanSelectFn &canSelect)
{
    // Cleared before the data set is tested, so a closed or empty one leaves an empty selection.
    selection.Clear();
    if (!ds.Active() || ds.IsEmpty())
        return;
    const TNodeReader reader(&ds, keyFields);
    // The two ends may come in either order and are cut to the existing records: 8 and 3 with 5
    // records give 3 to 5. Record numbers start at 1 and positions at 0, hence the minus one in
    // the read.
    const int low = qMax(1, qMin(recNoA, recNoB));
    const int high = qMin(ds.RecordCount(), qMax(recNoA, recNoB));
    for (int recNo = low; recNo <= high; ++recNo) {
        const QVariant id = reader.at(recNo - 1);
        if (!id.isNull() && allowed(canSelect, id))
            selection.AddUnique(id);
    }
}

void SelectAll(TNodeIdList &selection, const TADODataSet &ds, const QStringList &keyFields,
               const CanSelectFn &canSelect)
{
    if (!ds.Active() || ds.IsEmpty())
        return;
    const TNodeReader reader(&ds, keyFields);
    const RecordSet &rs = *ds.Recordset();
    // Row ids include deleted rows, so the loop runs to the capacity and not to the record count.
    const int capacity = rs.rowCapacity();
    // An upper bound: ids that are selected already, null or refused leave some of the space
    // unused.
    selection.Reserve(selection.Count() + ds.RecordCount());
    for (int row = 0; row < capacity; ++row) {
        // A row the filter shows has a display position; deleted rows have none.
        if (rs.isDeleted(row) || ds.positionOf(row) < 0)
            continue;
        const QVariant id = reader.atRow(row);
        // Only a single key can be null here. A list of several keys is not null as a whole, even
        // when its parts are.
        if (!id.isNull() && allowed(canSelect, id))
            selection.AddUnique(id);
    }
}

bool ToggleSelected(TNodeIdList &selection, const QVariant &id, const CanSelectFn &canSelect)
{
    if (id.isNull() || !allowed(canSelect, id))
        return false;
    // Remove answers -1 when the id was not in the list, which is the case where it has to be
    // added.
    if (selection.Remove(id) < 0)
        selection.Add(id);
    return true;
}

bool RestoreCursor(TADODataSet &ds, const QStringList &keyFields, const QVariant &id, int previousRecNo)
{
    if (id.isNull() || !ds.Active() || ds.IsEmpty())
        return false;
    const int p = FindNodePosition(&ds, keyFields, id);
    if (p >= 0) {
        ds.setCurrentPosition(p);
        return true;
    }
    if (previousRecNo > 0) {
        // If 12 was the old record number and 9 records remain, the cursor goes to 9. The result
        // is still false, because the wanted id was not found.
        const int recNo = qMin(previousRecNo, ds.RecordCount());
        if (recNo > 0)
            ds.setRecNo(recNo);
    }
    return false;
}

} // namespace ListFrameRules
