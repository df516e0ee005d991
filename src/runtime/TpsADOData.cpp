/*
 * Finds a row of a record set by the values of its index fields and reads fields from that row.
 * Recordset and index fields can be set in either order; each change forgets the found row and
 * resolves the columns again. Locate sets m_row and m_found, which FieldValue reads, and moves the
 * data set along if DataSet has created one.
 */
#include "TpsADOData.h"
#include "TADODataSet.h"
#include "qyUtils.h"
#include <stdexcept>

TpsADOData::TpsADOData(QObject *owner) : QObject(owner)
{
}

TpsADOData::~TpsADOData() = default;

void TpsADOData::SetRecordset(RecordSet::Ptr rs)
{
    m_rs = std::move(rs);
    if (m_ds)
        m_ds->setRecordset(m_rs);
    m_found = false;
    m_row = -1;
    resolveColumns();
}

RecordSet::Ptr TpsADOData::Recordset() const
{
    return m_rs;
}

void TpsADOData::SetIndexFields(const QString &names)
{
    m_indexFields.clear();
    for (const QString &n : names.split(u',', Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            m_indexFields << n.trimmed();
    m_found = false;
    m_row = -1;
    resolveColumns();
}

void TpsADOData::resolveColumns()
{
    // A missing name is only remembered here, and Locate throws for it later. The columns are
    // cleared so that no search runs on part of the key.
    m_cols.clear();
    m_missing.clear();
    if (!m_rs)
        return;
    for (const QString &n : m_indexFields) {
        const int c = m_rs->fieldIndex(n);
        if (c < 0) {
            m_missing = n;
            m_cols.clear();
            return;
        }
        m_cols << c;
    }
}

bool TpsADOData::Locate(const QVariant &key, int mode)
{
    if (mode != 1)
        throw std::invalid_argument("TpsADOData::Locate: only search mode 1 is supported");
    // Forgotten before the search, so after a miss FieldValue returns an invalid variant and not
    // the previous row's value.
    m_found = false;
    m_row = -1;
    // Comes before the check for a missing field, so an empty record set returns false and does
    // not throw.
    if (!m_rs || m_indexFields.isEmpty() || m_rs->liveCount() == 0)
        return false;
    if (!m_missing.isEmpty())
        throw std::runtime_error(QStringLiteral("字段“%1”不存在").arg(m_missing).toStdString());
    QVariantList keys = nodeIdKeys(key, int(m_cols.size()));
    if (keys.size() != m_cols.size())
        return false;
    for (int i = 0; i < keys.size(); ++i) {
        QVariant c;
        // A key that cannot become the field's type cannot match a row, so it counts as not found.
        if (!convertToFieldType(keys[i], m_rs->field(m_cols[i]), c))
            return false;
        keys[i] = c;
    }
    const std::vector<int> &rows = m_rs->findRows(m_cols, keys, false);
    if (rows.empty())
        return false;
    m_row = rows.front();
    m_found = true;
    // Only a hit moves the data set; after a miss it stays where it was.
    if (m_ds)
        m_ds->setCurrentPosition(m_ds->positionOf(m_row));
    return true;
}

QVariant TpsADOData::GetFieldValue(const QString &fieldName) const
{
    return FieldValue(FieldIndex(fieldName));
}

int TpsADOData::FieldIndex(const QString &fieldName) const
{
    return m_rs ? m_rs->fieldIndex(fieldName) : -1;
}

QVariant TpsADOData::FieldValue(int column) const
{
    if (!m_found || !m_rs || column < 0 || column >= m_rs->fieldCount())
        return QVariant();
    return m_rs->value(m_row, column);
}

int TpsADOData::RecordCount() const
{
    return m_rs ? m_rs->liveCount() : 0;
}

TADODataSet *TpsADOData::DataSet() const
{
    // Created on first request with this object as owner, then moved to a row that Locate may have
    // found earlier.
    if (!m_ds) {
        m_ds = new TADODataSet(const_cast<TpsADOData *>(this));
        m_ds->setRecordset(m_rs);
        if (m_found)
            m_ds->setCurrentPosition(m_ds->positionOf(m_row));
    }
    return m_ds;
}
