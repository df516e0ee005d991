#pragma once
// A table of typed columns and rows held in memory, shared by every data set and clone that
// views it. Rows are never moved: a row id stays valid for the life of the record set, and a
// deleted row is only marked, so views and bookmarks over it stay sound.
//
// Cells are stored by column in their type (whole numbers, doubles, decimals, times as
// milliseconds, texts interned per column, a null flag per cell), so a large list costs a few
// bytes per cell. As QVariant: null is an invalid QVariant(); SmallInt/Integer read as int,
// BigInt qlonglong, Float double, BCD Decimal, Date QDate, Time QTime, DateTime QDateTime (UTC,
// holding the stored calendar fields: never moved by a time zone), String QString, Boolean
// bool. Values are converted to the column's type on the way in.
#include "qydata_export.h"
#include "Decimal.h"
#include <QObject>
#include <QString>
#include <QStringView>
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
// represented: text that is not a number for a numeric column, an unknown date, a date or
// date-time outside the years 1 to 9999, etc.
QYDATA_EXPORT bool convertToFieldType(const QVariant &v, const FieldDef &f, QVariant &out);

// Total order used by sort, filter and locate: null before everything, numbers by value,
// texts by code point (case-insensitive when asked), dates and times chronologically (by their
// calendar fields, whatever time spec a QDateTime carries).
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
    int rowCapacity() const { return int(m_deleted.size()); }
    int liveCount() const { return m_live; }
    bool isDeleted(int rowId) const { return m_deleted[size_t(rowId)]; }

    // Appends a row (values in field order, missing ones null); converts each value.
    // Throws std::invalid_argument naming the field when a value cannot be converted.
    int appendRow(const QVariantList &values = {});
    // The cell as a QVariant of the column's type (see above); a new variant on each call.
    QVariant value(int rowId, int col) const;
    void setValue(int rowId, int col, const QVariant &v);   // converts; throws like appendRow
    void deleteRow(int rowId);                              // marks, tells every view
    // Deletes many rows at once (ids that are out of range or already deleted are skipped):
    // one pass over the indexes and one rowsDeleted to the views, so removing most of a large
    // record set costs time in proportion to its size, not to its size squared.
    void deleteRows(const std::vector<int> &rowIds);
    // Room for rows about to be appended, made null ahead so appending them is cheap.
    void reserve(int rows);

    // Typed reads without a QVariant. isNull works on every column; each getter serves the
    // column types named beside it and reads a null cell as zero, empty or false.
    bool isNull(int rowId, int col) const { return m_cols[size_t(col)].nulls[size_t(rowId)]; }
    qint64 intValue(int rowId, int col) const;         // SmallInt, Integer, BigInt
    double doubleValue(int rowId, int col) const;      // Float
    Decimal decimalValue(int rowId, int col) const;    // BCD
    // Date, DateTime: the day number (DayNumber.h; whole days from 30 December 1899, the time
    // as the fraction); Time: the fraction of the day.
    double dayNumber(int rowId, int col) const;
    // Date, DateTime: milliseconds from 30 December 1899 00:00, ordered like the values;
    // Time: milliseconds since midnight.
    qint64 msecsValue(int rowId, int col) const;
    // String: the text, valid until the record set is next changed.
    QStringView textValue(int rowId, int col) const;
    bool boolValue(int rowId, int col) const;          // Boolean
    // compareValues(value(rowA, col), value(rowB, col), caseInsensitive) without the variants.
    int compareCells(int rowA, int rowB, int col, bool caseInsensitive = false) const;

    // Fills one new row straight into the column storage, for readers that have checked
    // each value against its field already (integers in the field's range, a Decimal at the
    // field's scale, times in range, dates in the years 1 to 9999). Cells not set stay null; commit() appends the row as
    // appendRow does (indexes, views); a writer dropped without commit leaves nothing behind.
    class QYDATA_EXPORT RowWriter
    {
    public:
        explicit RowWriter(RecordSet &rs);
        ~RowWriter();
        RowWriter(const RowWriter &) = delete;
        RowWriter &operator=(const RowWriter &) = delete;
        void setInt(int col, qint64 v);
        void setDouble(int col, double v);
        void setDecimal(int col, const Decimal &v);
        void setMsecs(int col, qint64 v);       // Date, DateTime, Time as msecsValue reads them
        void setText(int col, QStringView v);
        // String: the text the column was given last (it must have been given one), for a
        // reader that sees the same bytes again and need not decode or look them up.
        void setLastText(int col);
        void setBool(int col, bool v);
        int commit();

    private:
        RecordSet &m_rs;
        size_t m_row;
        bool m_done = false;
    };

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
    // Distinct texts of one column, stored once: list columns repeat books, categories and
    // names. Ids index starts; an open-addressed table of ids finds a text again. A column
    // whose texts hardly repeat (codes, names) stops looking them up and only appends.
    struct TextPool
    {
        std::vector<char16_t> chars;
        std::vector<quint32> starts{0};   // text i is chars[starts[i] .. starts[i + 1])
        std::vector<quint64> table;       // hash << 32 | (id + 1); 0 empty
        quint32 last = 0;                 // the text interned last: rows often repeat it
        quint32 calls = 0;                // intern calls while looking texts up
        bool lookUp = true;
        quint32 intern(QStringView text);
        QStringView at(quint32 id) const
        {
            return QStringView(chars.data() + starts[id], qsizetype(starts[id + 1] - starts[id]));
        }
    };
    // One column's cells; only the vector of its type is used.
    struct Column
    {
        FieldType type = FieldType::String;
        std::vector<bool> nulls;
        std::vector<qint32> i32;    // SmallInt, Integer; texts' pool ids; Booleans 0/1
        std::vector<qint64> i64;    // BigInt; BCD units; Date, DateTime, Time in milliseconds
        std::vector<double> f64;    // Float
        std::vector<qint8> scales;  // BCD
        TextPool pool;              // String
    };
    void pushNullRow();
    void truncateRows(size_t rows);
    void storeConverted(size_t row, int col, const QVariant &converted);
    void finishAppend(int rowId);
    Index &indexFor(const QVector<int> &cols, bool ci) const;
    void indexInsert(Index &ix, int row) const;
    void indexErase(Index &ix, int row) const;

    QVector<FieldDef> m_fields;
    std::vector<Column> m_cols;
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
