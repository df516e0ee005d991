#pragma once
// A data set over a shared RecordSet: a cursor, a filtered and sorted view of the rows, fields
// read by name, locate through the record set's hash indexes, and change notifications that a
// grid model follows. Several data sets (clones) may view one record set; each has its own
// cursor, filter and sort, and all of them see a deletion made through any of them.
//
// Positions are 0-based indexes into the view; record numbers (RecNo) are 1-based, 0 when the
// view is empty. A bookmark is a row id (stable across filter and sort changes), -1 for none.
#include "qydata_export.h"
#include "RecordSet.h"
#include "TField.h"
#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

class FilterExpression;

enum TLocateOption { loCaseInsensitive = 0x1, loPartialKey = 0x2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)
using TBookmark = int;

class QYDATA_EXPORT TADODataSet : public QObject
{
    Q_OBJECT
public:
    explicit TADODataSet(QObject *owner = nullptr);
    ~TADODataSet() override;

    // Binds a record set (null closes). The data set opens on it, cursor on the first row.
    void setRecordset(RecordSet::Ptr rs);
    RecordSet::Ptr Recordset() const { return m_rs; }
    // Shares source's record set with a cursor, filter and sort of its own (copied from
    // source when copyView), read-only when readOnly.
    void Clone(const TADODataSet &source, bool readOnly = true, bool copyView = false);

    bool Active() const { return m_rs != nullptr; }
    void Close() { setRecordset(nullptr); }
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool ro) { m_readOnly = ro; }

    // Fields of the record set, bound to the current record.
    int FieldCount() const { return int(m_fields.size()); }
    TField *Fields(int i) const { return m_fields.at(size_t(i)).get(); }
    TField *FindField(QStringView name) const;     // null when absent
    TField *FieldByName(QStringView name) const;   // throws std::runtime_error when absent
    QStringList FieldNames() const;

    // Navigation.
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return m_view.empty(); }
    int RecordCount() const { return int(m_view.size()); }
    int RecNo() const { return m_pos < 0 ? 0 : m_pos + 1; }
    void setRecNo(int recNo);                       // clamped to 1..RecordCount
    int AbsolutePosition() const { return RecNo(); }
    void setAbsolutePosition(int p) { setRecNo(p); }

    TBookmark GetBookmark() const { return currentRowId(); }
    bool BookmarkValid(TBookmark b) const;
    void GotoBookmark(TBookmark b);                 // throws when the row is not in the view

    // keyFields separated by ';' (or ','); keyValues one value or a QVariantList, one per field.
    // Values are converted to the field types before comparing. One field given a list uses
    // its first element. Without loPartialKey the record set's hash index answers, no scan.
    bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = {});

    // Filter text: empty shows every row. Grammar: comparisons FIELD op VALUE with
    // = <> < > <= >= and LIKE ('%' matches any run of characters), AND, OR, NOT, parentheses;
    // values are numbers, 'quoted texts' with '' for a quote, #dates#, or NULL (with = / <>).
    // Text comparisons ignore case. Throws std::invalid_argument for bad text or unknown fields.
    QString Filter() const { return m_filterText; }
    void setFilter(const QString &text);
    bool Filtered() const { return m_filtered; }
    void setFiltered(bool on);

    // "FIELD [ASC|DESC], FIELD2 ..." ; empty = row order. Stable. Throws for unknown fields.
    QString Sort() const { return m_sortText; }
    void setSort(const QString &text);

    // Deletes the current record from the record set (every view loses it). Throws when
    // read-only or empty. The cursor stays at the same position (or the new last row).
    void Delete();
    // Deletes the records of the given row ids (bookmarks) from the record set in one pass;
    // ids not in the record set are skipped. The cursor stays on its record when that stays,
    // else moves to the first remaining record that followed it, else to the new last one.
    void DeleteRows(const std::vector<int> &rowIds);
    // Appends a record (values in field order) to the record set; the cursor moves to it when
    // it is visible in this view. Throws when read-only.
    void AppendRecord(const QVariantList &values);

    // Display-update suspension; counted. Notifications are held while suspended and one
    // layoutReset is sent when the count returns to 0 after a change.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Fast access for views. While updates are suspended the view may change without a
    // signal: a model keeps the row count of its last reset and checks positions against
    // RecordCount() before reading.
    int currentPosition() const { return m_pos; }
    int currentRowId() const { return m_pos < 0 ? -1 : m_view[size_t(m_pos)]; }
    int rowIdAt(int position) const { return m_view[size_t(position)]; }
    int positionOf(int rowId) const;               // -1 when not in the view
    QVariant valueAt(int position, int col) const { return m_rs->value(rowIdAt(position), col); }
    void setCurrentPosition(int position);          // -1..RecordCount-1

signals:
    void layoutReset();                  // the whole view changed (open, close, filter, sort)
    void rowInserted(int position);
    void rowRemoved(int position);
    void rowChanged(int position);
    void currentChanged(int position);   // cursor moved; -1 = no current record

private:
    void rebuildView(int keepRowId);
    void bindFields();
    void connectNotifier();
    void onRowAppended(int rowId);
    void onRowChanged(int rowId);
    void onRowDeleted(int rowId);
    void onRowsDeleted();
    void moveTo(int pos, bool notify = true);
    void touched();
    bool rowVisible(int rowId) const;
    int sortedInsertPos(int rowId) const;
    void invalidatePositions() { m_posValid = false; }

    RecordSet::Ptr m_rs;
    std::vector<std::unique_ptr<TField>> m_fields;
    std::vector<int> m_view;                     // row ids in display order
    mutable std::vector<int> m_posOf;            // row id -> position, built on demand
    mutable bool m_posValid = false;
    int m_pos = -1;
    bool m_eof = true;
    bool m_bof = true;
    bool m_readOnly = false;
    bool m_filtered = true;
    QString m_filterText;
    std::shared_ptr<FilterExpression> m_filter;
    QString m_sortText;
    struct SortKey { int col; bool desc; };
    std::vector<SortKey> m_sortKeys;
    int m_disableCount = 0;
    bool m_pendingReset = false;
    QMetaObject::Connection m_c1, m_c2, m_c3, m_c4;
};

// Binds a data set to data-aware controls.
class QYDATA_EXPORT TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(QObject *owner = nullptr) : QObject(owner) {}
    TADODataSet *DataSet() const { return m_ds; }
    void setDataSet(TADODataSet *ds);
signals:
    void dataSetChanged(TADODataSet *ds);
private:
    TADODataSet *m_ds = nullptr;
    QMetaObject::Connection m_destroyed;
};
