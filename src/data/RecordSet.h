#pragma once
// A table of typed columns and rows held in memory, shared by every data set and clone that
// views it. Rows are never moved: a row id stays valid for the life of the record set, and a
// deleted row is only marked, so views and bookmarks over it stay sound.
//
// Values are QVariant: null is an invalid QVariant(); SmallInt/Integer hold int, BigInt
// qlonglong, Float double, BCD Decimal, Date QDate, Time QTime, DateTime QDateTime,
// String QString, Boolean bool. Values are converted to the column's type on the way in.
#include "qydata_export.h"
#include "Decimal.h"
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>
#include <vector>

enum class FieldType { SmallInt, Integer, BigInt, Float, BCD, Date, Time, DateTime, String, Boolean };

struct QYDATA_EXPORT FieldDef
{
    QString name;
    FieldType type = FieldType::String;
    int size = 0;        // strings: maximum length in characters, 0 = unbounded
    int precision = 0;   // BCD: total digits
    int scale = 0;       // BCD: fraction digits
    FieldDef() = default;
    FieldDef(QString n, FieldType t, int sz = 0, int prec = 0, int sc = 0)
        : name(std::move(n)), type(t), size(sz), precision(prec), scale(sc) {}
};

QYDATA_EXPORT QString fieldTypeName(FieldType t);

// Converts v to the column type. Returns false (and leaves out null) when v cannot be
// represented: text that is not a number for a numeric column, an unknown date, etc.
QYDATA_EXPORT bool convertToFieldType(const QVariant &v, const FieldDef &f, QVariant &out);

// Total order used by sort, filter and locate: null before everything, numbers by value,
// texts by code point (case-insensitive when asked), dates and times chronologically.
QYDATA_EXPORT int compareValues(const QVariant &a, const QVariant &b, bool caseInsensitive = false);

// Value as the text a user would read: numbers in shortest exact form, dates yyyy-MM-dd,
// date-times yyyy-MM-dd hh:mm:ss, Booleans "True"/"False", null empty.
QYDATA_EXPORT QString valueToText(const QVariant &v);

class RecordSetNotifier;

class QYDATA_EXPORT RecordSet : public std::enable_shared_from_this<RecordSet>
{
public:
    using Ptr = std::shared_ptr<RecordSet>;
    static Ptr create(QVector<FieldDef> fields);
    ~RecordSet();

    int fieldCount() const { return int(m_fields.size()); }
    const FieldDef &field(int col) const { return m_fields.at(col); }
    const QVector<FieldDef> &fields() const { return m_fields; }
    // Case-insensitive; -1 when absent.
    int fieldIndex(QStringView name) const;

    // Row storage, deleted rows included; row ids are 0 .. rowCapacity()-1.
    int rowCapacity() const { return int(m_rows.size()); }
    int liveCount() const { return m_live; }
    bool isDeleted(int rowId) const { return m_deleted[size_t(rowId)]; }

    // Appends a row (values in field order, missing ones null); converts each value.
    // Throws std::invalid_argument naming the field when a value cannot be converted.
    int appendRow(const QVariantList &values = {});
    const QVariant &value(int rowId, int col) const { return m_rows[size_t(rowId)][size_t(col)]; }
    void setValue(int rowId, int col, const QVariant &v);   // converts; throws like appendRow
    void deleteRow(int rowId);                              // marks, tells every view
    // Deletes many rows at once (ids that are out of range or already deleted are skipped):
    // one pass over the indexes and one rowsDeleted to the views, so removing most of a large
    // record set costs time in proportion to its size, not to its size squared.
    void deleteRows(const std::vector<int> &rowIds);

    // Rows (live, in row-id order) whose key columns equal key. Served by a hash index built
    // once per (columns, case) and kept up to date by setValue/appendRow: no scan.
    const std::vector<int> &findRows(const QVector<int> &cols, const QVariantList &key,
                                     bool caseInsensitive) const;

    // A monotonically increasing change counter (rows added, changed or deleted).
    quint64 generation() const { return m_generation; }

    RecordSetNotifier *notifier() const { return m_notifier.get(); }

private:
    explicit RecordSet(QVector<FieldDef> fields);
    struct Index;
    Index &indexFor(const QVector<int> &cols, bool ci) const;
    void indexInsert(Index &ix, int row) const;
    void indexErase(Index &ix, int row) const;

    QVector<FieldDef> m_fields;
    std::vector<std::vector<QVariant>> m_rows;
    std::vector<bool> m_deleted;
    int m_live = 0;
    quint64 m_generation = 0;
    mutable std::vector<std::unique_ptr<Index>> m_indexes;
    std::unique_ptr<RecordSetNotifier> m_notifier;
};

// Tells the data sets over one record set what changed underneath them.
class QYDATA_EXPORT RecordSetNotifier : public QObject
{
    Q_OBJECT
signals:
    void rowAppended(int rowId);
    void rowChanged(int rowId);
    void rowDeleted(int rowId);
    // Several rows were deleted at once; a view drops every row now marked deleted.
    void rowsDeleted();
};

// A record set travels in a QVariant as the "interface" form of a service answer.
Q_DECLARE_METATYPE(RecordSet::Ptr)
