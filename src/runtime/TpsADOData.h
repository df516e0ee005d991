#pragma once
// A record-set reader positioned by key: give it a record set and the names of its index
// fields, locate a key, read the fields of the row found. Search mode 1 (exact match of every
// index field) is the only mode. A locate is one look-up in the record set's index; the reader
// never builds a view of its own unless DataSet() is asked for.
#include "qyvalib_export.h"
#include "RecordSet.h"
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class TADODataSet;

class QYVALIB_EXPORT TpsADOData : public QObject
{
    Q_OBJECT
public:
    explicit TpsADOData(QObject *owner = nullptr);
    ~TpsADOData() override;

    void SetRecordset(RecordSet::Ptr rs);
    RecordSet::Ptr Recordset() const;
    // Field names joined by ","; case does not matter.
    void SetIndexFields(const QString &names);
    QString IndexFields() const { return m_indexFields.join(u','); }

    // Positions on the first row whose index fields equal key (one value, or a QVariantList
    // in index-field order). False, and no current row, when none matches or there is no
    // record set. Throws std::invalid_argument for a mode other than 1, std::runtime_error
    // for an index field the record set lacks.
    bool Locate(const QVariant &key, int mode = 1);
    bool Found() const { return m_found; }

    // Value of the field on the current row; null when absent or when nothing was found.
    QVariant GetFieldValue(const QString &fieldName) const;
    // The column of a field (case does not matter), -1 when absent; its value on the current
    // row (null when nothing was found or the column is out of range).
    int FieldIndex(const QString &fieldName) const;
    QVariant FieldValue(int column) const;
    int RecordCount() const;
    // A data set over the record set, standing on the row found.
    TADODataSet *DataSet() const;

private:
    void resolveColumns();
    RecordSet::Ptr m_rs;
    mutable TADODataSet *m_ds = nullptr;
    QStringList m_indexFields;
    QVector<int> m_cols;
    QString m_missing;
    bool m_found = false;
    int m_row = -1;
};
