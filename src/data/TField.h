#pragma once
// One column of a data set, read (and, for writable data sets, written) at its current record.
#include "qydata_export.h"
#include "RecordSet.h"
#include <QDateTime>
#include <QString>
#include <QVariant>

class TADODataSet;

class QYDATA_EXPORT TField
{
public:
    TField(TADODataSet *ds, int col) : m_ds(ds), m_col(col) {}
    QString FieldName() const;
    int Index() const { return m_col; }
    FieldType DataType() const;
    const FieldDef &Def() const;
    TADODataSet *DataSet() const { return m_ds; }

    // Value of the current record; null when there is none.
    QVariant Value() const;
    bool IsNull() const { return Value().isNull(); }
    QString AsString() const;         // valueToText
    int AsInteger() const;            // 0 for null or non-numeric text
    qint64 AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;     // invalid for null
    QString DisplayText() const { return AsString(); }
    // Writes the current record; throws when the data set is read-only or has no record.
    void setValue(const QVariant &v);

private:
    TADODataSet *m_ds;
    int m_col;
};
