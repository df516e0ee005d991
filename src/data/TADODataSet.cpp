/*
 * Keeps a cursor over m_view, a list of row ids drawn from a shared RecordSet and narrowed and
 * ordered by this object's own filter and sort. Filter, sort and rebinding calls rebuild that list
 * through rebuildView, while edits go to the record set and come back through its notifier to the
 * onRow slots, which patch or rebuild the list. Code that alters m_view must also call
 * invalidatePositions, because positionOf answers from a cached reverse table. Outgoing signals
 * pass through the suspension count: while it is above zero, a change just sets m_pendingReset,
 * and EnableControls later sends one reset.
 */
#include "TADODataSet.h"
#include "FilterExpression.h"
#include "qyUtils.h"

#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

TADODataSet::TADODataSet(QObject *owner) : QObject(owner) {}

TADODataSet::~TADODataSet() = default;

void TADODataSet::connectNotifier()
{
    // The old links go first, so that a rebound data set neither hears its former record set nor
    // receives a signal twice. Disconnecting a default-constructed connection does nothing, which
    // covers the first call.
    disconnect(m_c1);
    disconnect(m_c2);
    disconnect(m_c3);
    disconnect(m_c4);
    if (!m_rs)
        return;
    RecordSetNotifier *n = m_rs->notifier();
    m_c1 = connect(n, &RecordSetNotifier::rowAppended, this, &TADODataSet::onRowAppended);
    m_c2 = connect(n, &RecordSetNotifier::rowChanged, this, &TADODataSet::onRowChanged);
    m_c3 = connect(n, &RecordSetNotifier::rowDeleted, this, &TADODataSet::onRowDeleted);
    m_c4 = connect(n, &RecordSetNotifier::rowsDeleted, this, &TADODataSet::onRowsDeleted);
}

void TADODataSet::bindFields()
{
    // Destroys the previous TField objects, so pointers obtained from FindField or FieldByName do
    // not survive a rebind or a Clone into this object.
    m_fields.clear();
    if (!m_rs)
        return;
    for (int i = 0; i < m_rs->fieldCount(); ++i)
        m_fields.push_back(std::make_unique<TField>(this, i));
}

void TADODataSet::setRecordset(RecordSet::Ptr rs)
{
    m_rs = std::move(rs);
    // Filter and sort hold column references resolved against the previous record set, so they are
    // dropped with it. The m_filtered switch and the read-only flag stay as they were.
    m_filterText.clear();
    m_filter.reset();
    m_sortText.clear();
    m_sortKeys.clear();
    connectNotifier();
    bindFields();
    rebuildView(-1);
    // The cursor is set explicitly because rebuildView(-1) keeps an old position that still fits
    // the new view, and returns before touching the cursor when there is no record set.
    m_pos = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    touched();
}

void TADODataSet::Clone(const TADODataSet &source, bool readOnly, bool copyView)
{
    // The rows are shared, not copied: an edit made through either data set reaches both through
    // the common notifier. With copyView the parsed filter object is shared too, while the sort
    // keys are copied.
    m_rs = source.m_rs;
    m_readOnly = readOnly;
    connectNotifier();
    bindFields();
    if (copyView) {
        m_filterText = source.m_filterText;
        m_filter = source.m_filter;
        m_filtered = source.m_filtered;
        m_sortText = source.m_sortText;
        m_sortKeys.clear();
        for (const auto &k : source.m_sortKeys)
            m_sortKeys.push_back({k.col, k.desc});
    } else {
        m_filterText.clear();
        m_filter.reset();
        m_sortText.clear();
        m_sortKeys.clear();
    }
    rebuildView(-1);
    m_pos = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    touched();
}

TField *TADODataSet::FindField(QStringView name) const
{
    if (!m_rs)
        return nullptr;
    // The column index also serves as the index into m_fields, because bindFields creates one
    // TField per column in column order.
    const int i = m_rs->fieldIndex(name);
    return i < 0 ? nullptr : m_fields[size_t(i)].get();
}

TField *TADODataSet::FieldByName(QStringView name) const
{
    TField *f = FindField(name);
    if (!f)
        throw std::runtime_error(QStringLiteral("字段“%1”不存在").arg(name).toStdString());
    return f;
}

QStringList TADODataSet::FieldNames() const
{
    QStringList l;
    if (m_rs)
        for (const auto &f : m_rs->fields())
            l << f.name;
    return l;
}

// Applies to a single row the same test that rebuildView applies to the whole set. A filter counts
// only when one is set and m_filtered is on.
bool TADODataSet::rowVisible(int rowId) const
{
    if (m_rs->isDeleted(rowId))
        return false;
    if (m_filtered && m_filter)
        return m_filter->matches(*m_rs, rowId);
    return true;
}

// Starts from the live row ids in ascending order, filters them, then sorts them. That starting
// order matters: it is the unsorted display order, and sortedInsertPos relies on it for binary
// search and for breaking ties.
void TADODataSet::rebuildView(int keepRowId)
{
    m_view.clear();
    invalidatePositions();
    if (!m_rs)
        return;
    m_view.reserve(size_t(m_rs->liveCount()));
    for (int row = 0; row < m_rs->rowCapacity(); ++row)
        if (!m_rs->isDeleted(row))
            m_view.push_back(row);
    if (m_filtered && m_filter)
        m_filter->filterRows(*m_rs, m_view);
    if (!m_sortKeys.empty()) {
        const RecordSet &rs = *m_rs;
        // Text keys are read once per row, with their first eight UTF-16 units packed into
        // two numbers that order like the text (a shorter text's missing units count as 0,
        // below every unit): most comparisons then end on those numbers without touching the
        // texts. Equal numbers compare the texts as compareValues does, null first. Other
        // keys compare their stored cells.
        struct TextKey
        {
            // The three arrays are indexed by row id, not by view position, so they stay right
            // while the sort moves ids around. They stay empty for a key that is not text, which
            // is how compareKey recognises one. The string views do not own their text and are
            // used only within this call.
            std::vector<QStringView> text;
            std::vector<bool> null;
            std::vector<std::pair<quint64, quint64>> prefix;
        };
        std::vector<TextKey> texts(m_sortKeys.size());
        for (size_t keyIndex = 0; keyIndex < m_sortKeys.size(); ++keyIndex) {
            const int col = m_sortKeys[keyIndex].col;
            if (rs.field(col).type != FieldType::String)
                continue;
            TextKey &key = texts[keyIndex];
            key.text.assign(size_t(rs.rowCapacity()), QStringView());
            key.null.assign(size_t(rs.rowCapacity()), true);
            key.prefix.assign(size_t(rs.rowCapacity()), {0, 0});
            for (int row : m_view) {
                if (rs.isNull(row, col))
                    continue;
                const QStringView str = rs.textValue(row, col);
                key.text[size_t(row)] = str;
                key.null[size_t(row)] = false;
                quint64 hi = 0, lo = 0;
                // For "AB" this gives hi = 0x0041004200000000 and lo = 0; "A" gives
                // 0x0041000000000000 and therefore sorts before it.
                for (qsizetype unit = 0; unit < 4; ++unit)
                    hi = (hi << 16) | (unit < str.size() ? str[unit].unicode() : 0u);
                for (qsizetype unit = 4; unit < 8; ++unit)
                    lo = (lo << 16) | (unit < str.size() ? str[unit].unicode() : 0u);
                key.prefix[size_t(row)] = {hi, lo};
            }
        }
        auto compareKey = [&](size_t keyIndex, int rowA, int rowB) {
            const TextKey &key = texts[keyIndex];
            if (key.text.empty())
                return rs.compareCells(rowA, rowB, m_sortKeys[keyIndex].col);
            const auto &pa = key.prefix[size_t(rowA)];
            const auto &pb = key.prefix[size_t(rowB)];
            if (pa != pb)
                return pa < pb ? -1 : 1;
            // A null and an empty text both have the prefix {0, 0}, so the null flags must be
            // consulted before the texts are compared.
            const bool xn = key.null[size_t(rowA)], yn = key.null[size_t(rowB)];
            if (xn || yn)
                return (xn && yn) ? 0 : (xn ? -1 : 1);
            const int order = key.text[size_t(rowA)].compare(key.text[size_t(rowB)]);
            return order < 0 ? -1 : (order > 0 ? 1 : 0);
        };
        std::stable_sort(m_view.begin(), m_view.end(), [&](int rowA, int rowB) {
            for (size_t keyIndex = 0; keyIndex < m_sortKeys.size(); ++keyIndex) {
                const auto &sortKey = m_sortKeys[keyIndex];
                const int order = compareKey(keyIndex, rowA, rowB);
                // Descending order flips the sign of the single key instead of reversing the list,
                // so rows equal in every key stay in ascending id order. Nulls, first in ascending
                // order, come last in descending.
                if (order != 0)
                    return sortKey.desc ? order > 0 : order < 0;
            }
            return false;
        });
    }
    // The cursor follows the kept row to its new place. If that row has left the view, the old
    // index is kept and clamped: position 7 in a view shrunk to 5 rows becomes 4.
    if (keepRowId >= 0) {
        const int kept = positionOf(keepRowId);
        m_pos = kept >= 0 ? kept : (m_view.empty() ? -1 : std::min(std::max(m_pos, 0), int(m_view.size()) - 1));
    } else if (m_pos >= int(m_view.size())) {
        m_pos = int(m_view.size()) - 1;
    }
    if (m_pos < 0 && !m_view.empty())
        m_pos = 0;
    // Both flags are cleared whenever there are rows, so callers that open on the first record set
    // m_bof again after this call.
    m_eof = m_view.empty();
    m_bof = m_view.empty();
}

int TADODataSet::positionOf(int rowId) const
{
    if (!m_rs || rowId < 0 || rowId >= m_rs->rowCapacity())
        return -1;
    // The reverse table is built in one pass on the first lookup after a change, and later lookups
    // are a plain index.
    if (!m_posValid) {
        m_posOf.assign(size_t(m_rs->rowCapacity()), -1);
        for (size_t i = 0; i < m_view.size(); ++i)
            m_posOf[size_t(m_view[i])] = int(i);
        m_posValid = true;
    }
    // A row appended but hidden by the filter does not invalidate the table, so a valid row id can
    // lie beyond its end. Such a row is not in the view.
    if (size_t(rowId) >= m_posOf.size())
        return -1;
    return m_posOf[size_t(rowId)];
}

void TADODataSet::touched()
{
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    emit layoutReset();
    emit currentChanged(m_pos);
}

void TADODataSet::moveTo(int pos, bool notify)
{
    const int old = m_pos;
    m_pos = pos;
    // A move to the same index sends nothing. During suspension a move counts as a pending change,
    // so the position is announced when updates resume.
    if (notify && old != m_pos) {
        if (m_disableCount > 0)
            m_pendingReset = true;
        else
            emit currentChanged(m_pos);
    }
}

void TADODataSet::setCurrentPosition(int position)
{
    if (m_view.empty()) {
        moveTo(-1);
        m_eof = m_bof = true;
        return;
    }
    position = std::clamp(position, 0, int(m_view.size()) - 1);
    // The flags are cleared before moveTo emits currentChanged. First and Last raise theirs after
    // this returns, since standing on an end row does not by itself mean Bof or Eof.
    m_eof = m_bof = false;
    moveTo(position);
}

void TADODataSet::First()
{
    setCurrentPosition(0);
    m_bof = true;
    m_eof = m_view.empty();
}

void TADODataSet::Last()
{
    setCurrentPosition(int(m_view.size()) - 1);
    m_eof = true;
    m_bof = m_view.empty();
}

void TADODataSet::Next()
{
    m_bof = false;
    // On the last row the cursor stays and only m_eof is raised. In a view of 3 rows, the call
    // made at position 2 leaves it at 2, so a loop that runs until Eof handles the last record
    // once.
    if (m_view.empty() || m_pos >= int(m_view.size()) - 1) {
        m_eof = true;
        return;
    }
    m_eof = false;
    moveTo(m_pos + 1);
}

void TADODataSet::Prior()
{
    m_eof = false;
    if (m_view.empty() || m_pos <= 0) {
        m_bof = true;
        return;
    }
    m_bof = false;
    moveTo(m_pos - 1);
}

int TADODataSet::MoveBy(int distance)
{
    // Moves one step at a time until Eof or Bof and returns the distance really covered. With 3
    // rows and the cursor at 1, MoveBy(5) reaches 2, raises Eof on the next step and returns 1.
    const int start = m_pos;
    if (distance > 0)
        for (int i = 0; i < distance && !m_eof; ++i)
            Next();
    else
        for (int i = 0; i < -distance && !m_bof; ++i)
            Prior();
    return m_pos - start;
}

void TADODataSet::setRecNo(int recNo)
{
    // This also protects the clamp below, whose upper bound of 0 would be less than its lower
    // bound of 1.
    if (m_view.empty())
        return;
    setCurrentPosition(std::clamp(recNo, 1, int(m_view.size())) - 1);
}

bool TADODataSet::BookmarkValid(TBookmark b) const
{
    return positionOf(b) >= 0;
}

void TADODataSet::GotoBookmark(TBookmark b)
{
    const int p = positionOf(b);
    // A row that exists but is filtered out is refused as well, since positionOf knows only rows
    // in the view.
    if (p < 0)
        throw std::runtime_error("书签指向的记录不存在");
    setCurrentPosition(p);
}

bool TADODataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    if (!m_rs || m_view.empty())
        return false;
    QVector<int> cols;
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    for (const QString &name : keyFields.split(separators, Qt::SkipEmptyParts)) {
        const int col = m_rs->fieldIndex(name.trimmed());
        if (col < 0)
            throw std::runtime_error(QStringLiteral("字段“%1”不存在").arg(name.trimmed()).toStdString());
        cols << col;
    }
    if (cols.isEmpty())
        return false;
    const QVariantList keys = nodeIdKeys(keyValues, int(cols.size()));
    // A key count that does not fit the fields is reported as not found, whereas an unknown field
    // name throws.
    if (keys.size() != cols.size())
        return false;
    const bool ci = options.testFlag(loCaseInsensitive);
    // Partial matching walks the view in display order, so the first hit is the topmost one. Text
    // columns match by prefix and never match a null cell; other columns must be equal.
    if (options.testFlag(loPartialKey)) {
        QVariantList conv;
        for (int i = 0; i < cols.size(); ++i) {
            QVariant converted;
            if (m_rs->field(cols[i]).type == FieldType::String)
                converted = keys[i].toString();
            else if (!convertToFieldType(keys[i], m_rs->field(cols[i]), converted))
                return false;
            conv << converted;
        }
        for (size_t pos = 0; pos < m_view.size(); ++pos) {
            bool all = true;
            for (int i = 0; i < cols.size() && all; ++i) {
                const QVariant &cell = m_rs->value(m_view[pos], cols[i]);
                if (m_rs->field(cols[i]).type == FieldType::String)
                    all = !cell.isNull() && cell.toString().startsWith(conv[i].toString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
                else
                    all = compareValues(cell, conv[i]) == 0;
            }
            if (all) {
                setCurrentPosition(int(pos));
                return true;
            }
        }
        return false;
    }
    QVariantList conv;
    for (int i = 0; i < cols.size(); ++i) {
        QVariant converted;
        if (!convertToFieldType(keys[i], m_rs->field(cols[i]), converted))
            return false;
        conv << converted;
    }
    const std::vector<int> &rows = m_rs->findRows(cols, conv, ci);
    int best = -1;
    // The index covers the whole record set, so hits outside this view are skipped and the
    // smallest position wins. Hits at positions 6, -1 and 2 select 2, the topmost visible match.
    for (int row : rows) {
        const int pos = positionOf(row);
        if (pos >= 0 && (best < 0 || pos < best))
            best = pos;
    }
    if (best < 0)
        return false;
    setCurrentPosition(best);
    return true;
}

void TADODataSet::setFilter(const QString &text)
{
    // Parsing comes before any member is changed, so a text that throws leaves the previous filter
    // and view intact. Blank text leaves f null, which shows every row.
    std::shared_ptr<FilterExpression> f;
    if (m_rs && !text.trimmed().isEmpty())
        f = FilterExpression::parse(text, *m_rs);
    m_filterText = text;
    m_filter = f;
    const int keep = currentRowId();
    rebuildView(keep);
    m_eof = m_bof = m_view.empty();
    touched();
}

void TADODataSet::setFiltered(bool on)
{
    if (m_filtered == on)
        return;
    m_filtered = on;
    rebuildView(currentRowId());
    touched();
}

void TADODataSet::setSort(const QString &text)
{
    // Keys are collected locally and moved in at the end, so an unknown field throws without
    // disturbing the current sort.
    std::vector<SortKey> keys;
    if (m_rs) {
        for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
            QStringList w = part.simplified().split(u' ', Qt::SkipEmptyParts);
            if (w.isEmpty())
                continue;
            bool desc = false;
            // The last word is read as a direction only when another word precedes it, so a field
            // that is itself called "Desc" can be sorted on.
            if (w.size() >= 2) {
                const QString dir = w.last().toUpper();
                if (dir == u"DESC" || dir == u"ASC") {
                    desc = dir == u"DESC";
                    w.removeLast();
                }
            }
            // The remaining words are joined again to allow names with blanks: "[Trade Date] desc"
            // yields the field "Trade Date", descending.
            const QString name = w.join(u' ').remove(u'[').remove(u']');
            const int c = m_rs->fieldIndex(name);
            if (c < 0)
                throw std::invalid_argument(QStringLiteral("排序字段“%1”不存在").arg(name).toStdString());
            keys.push_back({c, desc});
        }
    }
    m_sortText = text;
    m_sortKeys = std::move(keys);
    rebuildView(currentRowId());
    touched();
}

void TADODataSet::Delete()
{
    if (m_readOnly)
        throw std::runtime_error("数据集只读，不能删除记录");
    // A current row implies a bound record set, because unbinding empties the view and sets m_pos
    // to -1, so m_rs needs no check of its own.
    const int row = currentRowId();
    if (row < 0)
        throw std::runtime_error("数据集没有当前记录");
    m_rs->deleteRow(row);   // onRowDeleted updates this view and every clone's
}

void TADODataSet::DeleteRows(const std::vector<int> &rowIds)
{
    if (m_readOnly)
        throw std::runtime_error("数据集只读，不能删除记录");
    if (!m_rs)
        throw std::runtime_error("数据集未打开");
    m_rs->deleteRows(rowIds);   // onRowsDeleted updates this view and every clone's
}

void TADODataSet::AppendRecord(const QVariantList &values)
{
    if (m_readOnly)
        throw std::runtime_error("数据集只读，不能新增记录");
    if (!m_rs)
        throw std::runtime_error("数据集未打开");
    const int row = m_rs->appendRow(values);
    // Counts on onRowAppended having run before appendRow returns, so that the new row is already
    // in the view. A row hidden by the filter gives -1 and the cursor stays put.
    const int p = positionOf(row);
    if (p >= 0)
        setCurrentPosition(p);
}

int TADODataSet::sortedInsertPos(int rowId) const
{
    if (m_sortKeys.empty())
        return int(std::lower_bound(m_view.begin(), m_view.end(), rowId) - m_view.begin());
    const RecordSet &rs = *m_rs;
    // Must order rows exactly as the sort in rebuildView does, or the binary search would run over
    // a list that is not sorted by it. The final comparison of ids reproduces the stable sort's
    // order for equal keys.
    auto less = [&](int a, int b) {
        for (const auto &k : m_sortKeys) {
            const int c = rs.compareCells(a, b, k.col);
            if (c != 0)
                return k.desc ? c > 0 : c < 0;
        }
        return a < b;
    };
    return int(std::upper_bound(m_view.begin(), m_view.end(), rowId, less) - m_view.begin());
}

void TADODataSet::onRowAppended(int rowId)
{
    if (!rowVisible(rowId))
        return;
    const int p = sortedInsertPos(rowId);
    m_view.insert(m_view.begin() + p, rowId);
    invalidatePositions();
    // An insertion at or before the cursor pushes its record down by one, so the index moves
    // along: inserting at 3 with the cursor on 3 makes it 4. In a formerly empty view the new row
    // becomes current.
    if (m_pos >= p)
        ++m_pos;
    if (m_pos < 0)
        m_pos = 0;
    m_eof = m_bof = false;
    if (m_disableCount > 0)
        m_pendingReset = true;
    else
        emit rowInserted(p);
}

void TADODataSet::onRowChanged(int rowId)
{
    // The position comes from the view as it was before the edit, the visibility from the new
    // values. They differ when the edit carries the row into or out of the filter.
    const int p = positionOf(rowId);
    const bool visible = rowVisible(rowId);
    if (p < 0 && !visible)
        return;
    // Without a sort or an active filter an edit cannot move the row, so one rowChanged is enough.
    // Otherwise the view is rebuilt and the cursor follows its record.
    if (m_sortKeys.empty() && !(m_filtered && m_filter)) {
        if (m_disableCount > 0)
            m_pendingReset = true;
        else
            emit rowChanged(p);
        return;
    }
    rebuildView(currentRowId());
    touched();
}

void TADODataSet::onRowDeleted(int rowId)
{
    const int p = positionOf(rowId);
    if (p < 0)
        return;
    m_view.erase(m_view.begin() + p);
    invalidatePositions();
    const int oldPos = m_pos;
    // Deleting above the cursor shifts it up with its record. Deleting the current row keeps the
    // index, so the following record slides under it; at the end the cursor falls back to the new
    // last row, or to -1 in an empty view.
    if (p < m_pos)
        --m_pos;
    if (m_pos >= int(m_view.size()))
        m_pos = int(m_view.size()) - 1;
    if (m_view.empty())
        m_eof = m_bof = true;
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    emit rowRemoved(p);
    // The second condition covers an unchanged index that now shows a different record.
    if (oldPos != m_pos || p == oldPos)
        emit currentChanged(m_pos);
}

void TADODataSet::onRowsDeleted()
{
    const RecordSet &rs = *m_rs;
    // The cursor goes to the first surviving row at or after it in the old order.
    int newPos = -1;
    size_t out = 0;
    // Compacts the view in place. With ids 10, 11, 12, 13, the cursor at 1 and rows 11 and 12
    // deleted, the view becomes 10, 13 and the cursor stays at 1, now on row 13.
    for (size_t i = 0; i < m_view.size(); ++i) {
        const int row = m_view[i];
        if (rs.isDeleted(row))
            continue;
        if (newPos < 0 && int(i) >= m_pos)
            newPos = int(out);
        m_view[out++] = row;
    }
    if (out == m_view.size())
        return;   // none of this view's rows
    m_view.resize(out);
    invalidatePositions();
    if (m_pos >= 0)
        m_pos = newPos >= 0 ? newPos : int(m_view.size()) - 1;
    if (m_view.empty())
        m_eof = m_bof = true;
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    emit layoutReset();
    emit currentChanged(m_pos);
}

void TADODataSet::DisableControls()
{
    ++m_disableCount;
}

void TADODataSet::EnableControls()
{
    // A surplus call is ignored, so the count never drops below zero and later pairs still
    // balance.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_pendingReset) {
        // Cleared before emitting, so a slot that suspends and resumes updates itself does not
        // trigger the same reset again.
        m_pendingReset = false;
        emit layoutReset();
        emit currentChanged(m_pos);
    }
}

void TDataSource::setDataSet(TADODataSet *ds)
{
    if (ds == m_ds)
        return;
    // Without this, the later destruction of the former data set would clear the pointer to the
    // new one.
    disconnect(m_destroyed);
    m_ds = ds;
    if (ds)
        m_destroyed = connect(ds, &QObject::destroyed, this, [this] {
            // The data set is not owned here, so its destruction has to clear the pointer, and
            // does so before the signal lets listeners call DataSet().
            m_ds = nullptr;
            emit dataSetChanged(nullptr);
        });
    emit dataSetChanged(ds);
}
