/*
 * Gives access to one column at the data set's current record without keeping a value: each read
 * asks the data set for its cursor position and fetches through it, so results follow cursor
 * moves. The typed readers pass Value() through convertToFieldType with a nameless FieldDef that
 * carries only the wanted type, and fall back to a neutral result when the conversion fails.
 */
#include "TField.h"
#include "TADODataSet.h"

#include <cmath>
#include <stdexcept>

QString TField::FieldName() const
{
    return Def().name;
}

const FieldDef &TField::Def() const
{
    // Needs an open data set, since the definition lives in its record set.
    return m_ds->Recordset()->field(m_col);
}

FieldType TField::DataType() const
{
    return Def().type;
}

QVariant TField::Value() const
{
    const int pos = m_ds->currentPosition();
    if (pos < 0 || !m_ds->Active())
        return {};
    return m_ds->valueAt(pos, m_col);
}

QString TField::AsString() const
{
    return valueToText(Value());
}

qint64 TField::AsLargeInt() const
{
    QVariant out;
    if (!convertToFieldType(Value(), FieldDef(QString(), FieldType::BigInt), out))
        return 0;
    return out.toLongLong();
}

int TField::AsInteger() const
{
    return int(AsLargeInt());
}

double TField::AsFloat() const
{
    QVariant out;
    if (!convertToFieldType(Value(), FieldDef(QString(), FieldType::Float), out))
        return 0;
    return out.toDouble();
}

bool TField::AsBoolean() const
{
    QVariant out;
    if (!convertToFieldType(Value(), FieldDef(QString(), FieldType::Boolean), out))
        return false;
    return out.toBool();
}

QDateTime TField::AsDateTime() const
{
    QVariant out;
    if (!convertToFieldType(Value(), FieldDef(QString(), FieldType::DateTime), out))
        return {};
    return out.toDateTime();
}

void TField::setValue(const QVariant &v)
{
    if (m_ds->ReadOnly())
        throw std::runtime_error("数据集只读，不能修改字段“" + FieldName().toStdString() + "”");
    // Addressed by row id because view positions shift with filter and sort; -1 means no current
    // record.
    const int row = m_ds->currentRowId();
    if (row < 0)
        throw std::runtime_error("数据集没有当前记录");
    m_ds->Recordset()->setValue(row, m_col, v);
}
