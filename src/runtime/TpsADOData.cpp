#include "TpsADOData.h"
#include "TADODataSet.h"
#include <stdexcept>

TpsADOData::TpsADOData(QObject *owner) : QObject(owner), m_ds(new TADODataSet(this))
{
}

TpsADOData::~TpsADOData() = default;

void TpsADOData::SetRecordset(RecordSet::Ptr rs)
{
    m_ds->setRecordset(std::move(rs));
    m_found = false;
}

RecordSet::Ptr TpsADOData::Recordset() const
{
    return m_ds->Recordset();
}

void TpsADOData::SetIndexFields(const QString &names)
{
    m_indexFields.clear();
    for (const QString &n : names.split(u',', Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            m_indexFields << n.trimmed();
    m_found = false;
}

bool TpsADOData::Locate(const QVariant &key, int mode)
{
    if (mode != 1)
        throw std::invalid_argument("TpsADOData::Locate: only search mode 1 is supported");
    m_found = false;
    if (!m_ds->Active() || m_indexFields.isEmpty())
        return false;
    m_found = m_ds->Locate(m_indexFields.join(u';'), key);
    return m_found;
}

QVariant TpsADOData::GetFieldValue(const QString &fieldName) const
{
    if (!m_found)
        return QVariant();
    const TField *f = m_ds->FindField(fieldName);
    return f ? f->Value() : QVariant();
}

int TpsADOData::RecordCount() const
{
    return m_ds->Active() ? m_ds->RecordCount() : 0;
}
