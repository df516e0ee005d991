#pragma once
// The list frame's rules over a data set, kept apart from the widget: key fields from
// LookField, node ids of records, which node id an action works on, pruning the selection
// after a reload, range and select-all walks, and putting the cursor back after a reload.
//
// Node id: null (no record), the value of the single key field, or a QVariantList of the key
// values in key-field order. Walks read records by display position from the data set's own
// view (the rows as shown, with its filter and sort), so they never move its cursor or repaint.
#include "qyarcls_export.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class TADODataSet;
class TNodeIdList;

namespace ListFrameRules {

// Trimmed; every "," and "|" becomes ";"; one leading and one trailing ";" removed.
QYARCLS_EXPORT QString NormalizeLookField(const QString &text);
// Key field names from a normalised LookField (delimited text at ";", blanks also split,
// double quotes kept together).
QYARCLS_EXPORT QStringList SplitKeyFields(const QString &lookField);

// Whether key values must be read from the raw record set: some key field is a BCD field with a
// scale above 4 (without key fields: the first field).
QYARCLS_EXPORT bool ComputeRawKeyRead(const TADODataSet *ds, const QString &lookField, const QStringList &keyFields);

// Node id of the current record: null when ds is null, closed or empty, or lookField is empty.
// Throws std::runtime_error naming a key field the data set lacks.
QYARCLS_EXPORT QVariant CurrentNodeId(const TADODataSet *ds, const QString &lookField,
                                      const QStringList &keyFields, bool rawKeyRead);

// Reads node ids by display position without moving the cursor.
class QYARCLS_EXPORT TNodeReader
{
public:
    // Throws std::runtime_error naming a key field the data set lacks.
    TNodeReader(const TADODataSet *ds, const QStringList &keyFields);
    QVariant at(int position) const;
    // The same for a row of the record set by its row id.
    QVariant atRow(int rowId) const;
    const QVector<int> &columns() const { return m_cols; }
private:
    const TADODataSet *m_ds;
    QVector<int> m_cols;
};

// Display position of the first record (in displayed order) whose key fields equal id,
// case-insensitively for texts; -1 when none. Never moves the cursor.
QYARCLS_EXPORT int FindNodePosition(const TADODataSet *ds, const QStringList &keyFields, const QVariant &id);

enum class NodeAction { Open, Edit, Del, Verify, Undo, UnVerify };
// The one node id an action works on. selection is null while multi-selection is off.
// Open/Edit: the first selected id, else the current id. The others: with multi-selection on
// the first selected id or null, else the current id.
QYARCLS_EXPORT QVariant ActionNodeId(NodeAction action, const TNodeIdList *selection, const QVariant &currentId);

// Answers whether a record may be selected (the frame's OnCanSelect; absent = allowed).
using CanSelectFn = std::function<bool(const QVariant &id)>;

// Examined from the last selected id to the first: an id no record has is dropped, one that is
// found is dropped when canSelect refuses it. With no usable data set or no LookField the
// selection is cleared.
QYARCLS_EXPORT void PruneSelection(TNodeIdList &selection, const TADODataSet *ds, const QString &lookField,
                                   const QStringList &keyFields, const CanSelectFn &canSelect);

// Replaces the selection by the records between record numbers a and b (both included, either
// order, in displayed order) that canSelect allows.
QYARCLS_EXPORT void SelectRange(TNodeIdList &selection, const TADODataSet &ds, const QStringList &keyFields,
                                int recNoA, int recNoB, const CanSelectFn &canSelect);
// Adds every record of the list that canSelect allows and that is not selected yet, in the
// record set's own order among the rows the data set's filter shows (its sort does not count).
QYARCLS_EXPORT void SelectAll(TNodeIdList &selection, const TADODataSet &ds, const QStringList &keyFields,
                              const CanSelectFn &canSelect);
// Toggles one id when canSelect allows it; whether it was allowed.
QYARCLS_EXPORT bool ToggleSelected(TNodeIdList &selection, const QVariant &id, const CanSelectFn &canSelect);

// After a reload: with id not null and records present, the cursor goes to the record with
// that id; failing that, with previousRecNo > 0, to that record number lowered to the record
// count. Whether the id was found.
QYARCLS_EXPORT bool RestoreCursor(TADODataSet &ds, const QStringList &keyFields, const QVariant &id,
                                  int previousRecNo);

} // namespace ListFrameRules
