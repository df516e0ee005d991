/*
 * Presents a data set's records as table rows to Qt's views and keeps both in step. The data set's
 * signals arrive after it has changed, so each handler compares its record count with m_rows, the
 * count the views were last told, and announces either one exact row change or a full reset. While
 * a single row is being announced, m_pending and m_pendingPos let positionOf translate the views'
 * old row numbers into the new positions. Cell reads go through positionOf and then to the column,
 * which supplies the text or tick.
 */
#include "TDBGridEhModel.h"
#include "TColumnEh.h"
#include "TADODataSet.h"

TDBGridEhModel::TDBGridEhModel(const QList<TColumnEh *> *columns, QObject *parent)
    : QAbstractTableModel(parent), m_columns(columns)
{
}

void TDBGridEhModel::setDataSet(TADODataSet *ds)
{
    if (ds == m_ds)
        return;
    // The old data set may live on; its signals must no longer move rows that belong to the new
    // one.
    for (const auto &c : std::as_const(m_conns))
        disconnect(c);
    m_conns.clear();
    m_ds = ds;
    if (ds) {
        m_conns << connect(ds, &TADODataSet::layoutReset, this, &TDBGridEhModel::onLayoutReset)
                << connect(ds, &TADODataSet::rowInserted, this, &TDBGridEhModel::onRowInserted)
                << connect(ds, &TADODataSet::rowRemoved, this, &TDBGridEhModel::onRowRemoved)
                << connect(ds, &TADODataSet::rowChanged, this, &TDBGridEhModel::onRowChanged)
                << connect(ds, &QObject::destroyed, this, [this] {
                       // Cleared before the reset, which then counts 0 rows without calling into
                       // the object being destroyed.
                       m_ds = nullptr;
                       onLayoutReset();
                   });
    }
    onLayoutReset();
}

void TDBGridEhModel::rebind()
{
    for (TColumnEh *c : *m_columns)
        c->m_fieldCol = -2;
}

void TDBGridEhModel::onLayoutReset()
{
    // The count is replaced between begin and end, as Qt requires; rowsReset follows once the
    // views can read the new rows.
    beginResetModel();
    rebind();
    m_rows = (m_ds && m_ds->Active()) ? m_ds->RecordCount() : 0;
    endResetModel();
    emit rowsReset();
}

void TDBGridEhModel::onRowInserted(int position)
{
    // A single insertion is announced only if exactly one record was added: with m_rows 5 the data
    // set must now hold 6, and position may be 0 to 5 (5 appends). Anything else means the counts
    // have drifted apart, and a reset brings them back together.
    if (!m_ds || m_ds->RecordCount() != m_rows + 1 || position < 0 || position > m_rows) {
        onLayoutReset();
        return;
    }
    // The data set has already changed: rows at and after the new one are read one further
    // on until the insertion is announced.
    m_pending = Pending::Insert;
    m_pendingPos = position;
    beginInsertRows(QModelIndex(), position, position);
    ++m_rows;
    // Cleared before endInsertRows, because views read cells during that call and by then row
    // numbers equal positions again.
    m_pending = Pending::None;
    endInsertRows();
}

void TDBGridEhModel::onRowRemoved(int position)
{
    // Mirrors the insertion check: with m_rows 5 the data set must now hold 4, and position may be
    // 0 to 4.
    if (!m_ds || m_ds->RecordCount() != m_rows - 1 || position < 0 || position >= m_rows) {
        onLayoutReset();
        return;
    }
    m_pending = Pending::Remove;
    m_pendingPos = position;
    beginRemoveRows(QModelIndex(), position, position);
    --m_rows;
    m_pending = Pending::None;
    endRemoveRows();
}

void TDBGridEhModel::onRowChanged(int position)
{
    // Without columns the last index below would have column -1 and be invalid.
    if (position < 0 || position >= m_rows || m_columns->isEmpty())
        return;
    emit dataChanged(index(position, 0), index(position, int(m_columns->size()) - 1));
}

void TDBGridEhModel::columnsReset()
{
    beginResetModel();
    rebind();
    m_rows = (m_ds && m_ds->Active()) ? m_ds->RecordCount() : 0;
    endResetModel();
    emit rowsReset();
}

void TDBGridEhModel::columnChanged(int column)
{
    if (column < 0 || column >= m_columns->size())
        return;
    // Reset before the signals go out, since views may read the column again as soon as they
    // arrive.
    m_columns->at(column)->m_fieldCol = -2;
    emit headerDataChanged(Qt::Horizontal, column, column);
    // An empty grid has no last row to name, so only the header is announced.
    if (m_rows > 0)
        emit dataChanged(index(0, column), index(m_rows - 1, column));
}

// Outside an announcement the position equals the row. With a removal at 2 pending, rows 0 and 1
// stay, row 2 gives -1 because its record is gone, and row 3 gives 2. With an insertion at 2
// pending, row 2 gives 3. Callers must be ready for -1.
int TDBGridEhModel::positionOf(int row) const
{
    if (row < 0 || row >= m_rows || !m_ds || !m_ds->Active())
        return -1;
    int pos = row;
    if (m_pending == Pending::Insert && row >= m_pendingPos)
        pos = row + 1;
    else if (m_pending == Pending::Remove && row >= m_pendingPos)
        pos = row == m_pendingPos ? -1 : row - 1;
    // While display updates are suspended the view may already be shorter.
    if (pos >= m_ds->RecordCount())
        return -1;
    return pos;
}

int TDBGridEhModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : m_rows;
}

int TDBGridEhModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns->size());
}

QVariant TDBGridEhModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns->size())
        return {};
    TColumnEh *col = m_columns->at(index.column());
    switch (role) {
    case Qt::DisplayRole: {
        // A check-box column offers no text, only its tick through Qt::CheckStateRole.
        if (col->Checkboxes())
            return {};
        const int pos = positionOf(index.row());
        return pos < 0 ? QVariant() : QVariant(col->DisplayText(pos));
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(col->Alignment() | Qt::AlignVCenter));
    case Qt::CheckStateRole: {
        if (!col->Checkboxes())
            return {};
        const int pos = positionOf(index.row());
        if (pos < 0)
            return {};
        // The painted tick: handlers may set it from outside the field (a selection list).
        return int(m_cellParams ? m_cellParams(index).CheckState : col->CheckState(pos));
    }
    default:
        return {};
    }
}

QVariant TDBGridEhModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_columns->size())
            return {};
        TColumnEh *col = m_columns->at(section);
        if (role == Qt::DisplayRole)
            return col->Title()->Caption();
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(col->Title()->Alignment() | Qt::AlignVCenter));
        return {};
    }
    if (role == Qt::DisplayRole && section >= 0 && section < m_rows)
        return QString();
    return {};
}

Qt::ItemFlags TDBGridEhModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Neither editable nor user-checkable, so views start no editor and a click does not toggle a
    // tick.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
