/*
 * Builds a grid as two stacked table views over one model: the main view, and a frozen overlay
 * that repeats the leading columns and never scrolls sideways. The views share the model, the
 * delegate and the selection model, and they mirror each other's vertical scroll position. Column
 * changes pass through columnsLayout() or columnChanged() into applyColumnState(), which redoes
 * visibility, widths and overlay geometry. The current row travels both ways between the data set
 * and the selection, with m_syncing stopping the echo. m_applyingWidths likewise separates widths
 * set by code from widths dragged by the user.
 */
#include "TDBGridEh.h"
#include "FrozenTableView_p.h"
#include "TADODataSet.h"
#include "TDBGridEhDelegate_p.h"
#include "TDBGridEhHeader_p.h"
#include "TDBGridEhModel.h"
#include "TPopupMenu.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

TDBGridEh::TDBGridEh(QWidget *parent, const QString &name) : QTableView(parent)
{
    setObjectName(name);
    // The model works directly on the grid's own column list through this pointer, so every change
    // to m_columns has to be followed by a columnsLayout().
    m_model = new TDBGridEhModel(&m_columns, this);
    setHorizontalHeader(new TDBGridEhHeader(Qt::Horizontal, this, this));
    setVerticalHeader(new TDBGridEhHeader(Qt::Vertical, this, this));
    setModel(m_model);
    // The model answers the painted ticks: the same cell parameters the delegate draws.
    m_model->setCellParamsSource([this](const QModelIndex &index) {
        return CellParams(m_model->positionOf(index.row()), Columns(index.column()), drawState(index));
    });
    setItemDelegate(new TDBGridEhDelegate(this));
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollMode(ScrollPerPixel);
    // With per-item scrolling the value of the vertical bar is a row number; TopPosition() and
    // scrollTo() depend on that.
    setVerticalScrollMode(ScrollPerItem);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(true);

    // Both views get this same fixed height, otherwise the frozen cells would drift out of line
    // with their rows.
    const int rowH = RowHeight();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowH);
    // A minimum of 1 lifts the style's own lower limit, so that the MinWidth of a column decides
    // how narrow it may get.
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionsMovable(false);

    auto *fv = new FrozenTableView(this);
    // Until this assignment m_frozen is not usable, yet the base class can already call virtual
    // methods such as resizeEvent(); hence the null checks on m_frozen in several methods.
    m_frozen = fv;
    fv->setHorizontalHeader(new TDBGridEhHeader(Qt::Horizontal, this, fv));
    fv->setModel(m_model);
    fv->setItemDelegate(itemDelegate());
    // Must come after both setModel() calls, because setModel() gives a view a fresh selection
    // model. Sharing one makes a click in either view move the same current cell.
    fv->setSelectionModel(selectionModel());
    fv->setSelectionBehavior(SelectRows);
    fv->setSelectionMode(SingleSelection);
    fv->setEditTriggers(NoEditTriggers);
    // Focus stays with the main view, which is where drawState() looks for it and where
    // keyPressEvent() handles the keys.
    fv->setFocusPolicy(Qt::NoFocus);
    fv->setFrameShape(QFrame::NoFrame);
    fv->verticalHeader()->hide();
    fv->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fv->verticalHeader()->setDefaultSectionSize(rowH);
    fv->verticalHeader()->setMinimumSectionSize(1);
    fv->horizontalHeader()->setSectionsClickable(true);
    fv->horizontalHeader()->setHighlightSections(false);
    fv->horizontalHeader()->setMinimumSectionSize(1);
    fv->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fv->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fv->setVerticalScrollMode(ScrollPerItem);
    fv->setStyleSheet(QString());
    // Puts the main viewport beneath the overlay, so the frozen columns cover whatever has
    // scrolled under them.
    viewport()->stackUnder(fv);
    fv->hide();

    // The two bars drive each other. This does not loop, since a slider emits valueChanged only
    // when its value really changes.
    connect(fv->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, fv->verticalScrollBar(), &QAbstractSlider::setValue);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TDBGridEh::headerSectionClicked);
    connect(fv->horizontalHeader(), &QHeaderView::sectionClicked, this, &TDBGridEh::headerSectionClicked);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &TDBGridEh::headerSectionResized);
    connect(fv->horizontalHeader(), &QHeaderView::sectionResized, this, &TDBGridEh::headerSectionResized);
    // Connected last, when both views exist, because applyColumnState() touches the two of them.
    connect(m_model, &TDBGridEhModel::rowsReset, this, &TDBGridEh::applyColumnState);
}

TDBGridEh::~TDBGridEh()
{
    // Columns must not call back into a half-destroyed grid.
    for (TColumnEh *c : std::as_const(m_columns))
        c->m_grid = nullptr;
    // The model is a child object and is destroyed after this body and after m_columns, so it is
    // cut off from the data set while everything it refers to still exists.
    m_model->setDataSet(nullptr);
}

int TDBGridEh::RowHeight() const
{
    // Text height plus 6 pixels: a font 16 pixels high gives rows of 22.
    return fontMetrics().height() + 6;
}

// Follows the source as well as its present data set: when the source switches to another data
// set, bindDataSet() runs again. Null unbinds the grid.
void TDBGridEh::setDataSource(TDataSource *ds)
{
    if (ds == m_dataSource)
        return;
    disconnect(m_dsConn);
    m_dataSource = ds;
    if (ds)
        m_dsConn = connect(ds, &TDataSource::dataSetChanged, this, &TDBGridEh::bindDataSet);
    bindDataSet(ds ? ds->DataSet() : nullptr);
}

TADODataSet *TDBGridEh::DataSet() const
{
    return m_dataSet;
}

void TDBGridEh::bindDataSet(TADODataSet *ds)
{
    for (const auto &c : std::as_const(m_setConns))
        disconnect(c);
    m_setConns.clear();
    // Set before the model is told, because a rowsReset from the model leads to
    // syncCurrentFromDataSet(), which reads m_dataSet.
    m_dataSet = ds;
    if (ds)
        m_setConns << connect(ds, &TADODataSet::currentChanged, this, [this](int) { syncCurrentFromDataSet(); });
    m_model->setDataSet(ds);
}

TColumnEh *TDBGridEh::AddColumn(const QString &fieldName)
{
    auto *c = new TColumnEh(this);
    c->m_fieldName = fieldName;
    m_columns.append(c);
    columnsLayout();
    return c;
}

// Ignores null and columns that are not in this grid. The column is deleted, so the caller's
// pointer is dead afterwards.
void TDBGridEh::RemoveColumn(TColumnEh *column)
{
    if (!column || !m_columns.removeOne(column))
        return;
    // The destructor of a column leaves its grid; clearing the link first keeps it from doing so a
    // second time.
    column->m_grid = nullptr;
    delete column;
    columnsLayout();
}

void TDBGridEh::ClearColumns()
{
    // Works on a copy with the real list already emptied, so nothing reached during the deletions
    // can find a column that is gone.
    const QList<TColumnEh *> cols = m_columns;
    m_columns.clear();
    for (TColumnEh *c : cols) {
        c->m_grid = nullptr;
        delete c;
    }
    columnsLayout();
}

QList<TColumnEh *> TDBGridEh::VisibleColumns() const
{
    QList<TColumnEh *> r;
    for (TColumnEh *c : m_columns)
        if (c->Visible())
            r.append(c);
    return r;
}

// Calls nest: after two Begin calls the layout waits for the second End. Changes made in between
// collapse into one layout.
void TDBGridEh::BeginColumnsUpdate()
{
    ++m_columnsUpdate;
}

void TDBGridEh::EndColumnsUpdate()
{
    // A surplus End is ignored rather than driving the counter negative, and no layout is run when
    // nothing changed in between.
    if (m_columnsUpdate > 0 && --m_columnsUpdate == 0 && m_layoutPending) {
        m_layoutPending = false;
        columnsLayout();
    }
}

void TDBGridEh::columnsLayout()
{
    if (m_columnsUpdate > 0) {
        m_layoutPending = true;
        return;
    }
    m_model->columnsReset();   // applyColumnState follows through rowsReset
}

void TDBGridEh::columnChanged(TColumnEh *c, bool layout)
{
    if (m_columnsUpdate > 0) {
        // During an update even a change that needs just a repaint is remembered as a full layout,
        // which covers both cases.
        m_layoutPending = true;
        return;
    }
    // A column that is not in the list, for instance one being removed, gets index -1 and is
    // skipped.
    const int i = int(m_columns.indexOf(c));
    if (i < 0)
        return;
    if (layout) {
        applyColumnState();
    } else {
        m_model->columnChanged(i);
        Invalidate();
    }
}

void TDBGridEh::applyColumnState()
{
    if (!m_frozen)
        return;
    // Hiding a section reports it resized to 0: not a width the user chose.
    m_applyingWidths = true;
    // The frozen count runs over all columns, hidden ones included: with m_frozenCols at 3 and the
    // second column hidden, the overlay shows two columns.
    for (int i = 0; i < m_columns.size(); ++i) {
        const bool vis = m_columns.at(i)->Visible();
        setColumnHidden(i, !vis);
        m_frozen->setColumnHidden(i, !(vis && i < m_frozenCols));
    }
    // Has to follow the hiding loop, as it resets m_applyingWidths when it finishes.
    applyWidths();
    m_frozen->horizontalHeader()->setVisible(m_titles);
    updateFrozenGeometry();
    syncCurrentFromDataSet();
    Invalidate();
    horizontalHeader()->viewport()->update();
    m_frozen->horizontalHeader()->viewport()->update();
}

// Sets the section widths in both headers. Fitted widths are not written back to the columns, so
// each Width() stays the weight for the next fit and repeated window resizing does not distort the
// proportions.
void TDBGridEh::applyWidths()
{
    m_applyingWidths = true;
    QList<int> widths;
    widths.reserve(m_columns.size());
    for (TColumnEh *c : std::as_const(m_columns))
        widths.append(c->Width());
    if (m_autoFitColWidths) {
        int fixed = 0, autoBase = 0;
        for (TColumnEh *c : std::as_const(m_columns)) {
            if (!c->Visible())
                continue;
            if (c->AutoFitColWidth())
                autoBase += c->Width();
            else
                fixed += c->Width();
        }
        // Columns without automatic fitting keep their width, and the rest share what remains.
        // With a viewport of 1000, fixed columns of 200 and fitted ones of 100 and 300, avail is
        // 800 and they become 200 and 600.
        const int avail = viewport()->width() - fixed;
        if (autoBase > 0 && avail > 0) {
            for (int i = 0; i < m_columns.size(); ++i) {
                TColumnEh *c = m_columns.at(i);
                if (!c->Visible() || !c->AutoFitColWidth())
                    continue;
                // The product is taken in 64 bits so that it cannot overflow. The division rounds
                // down, and space lost to rounding or to the limits is not handed to other
                // columns.
                int w = int(qint64(c->Width()) * avail / autoBase);
                if (c->MinWidth() > 0)
                    w = qMax(w, c->MinWidth());
                if (c->MaxWidth() > 0)
                    w = qMin(w, c->MaxWidth());
                widths[i] = w;
            }
        }
    }
    for (int i = 0; i < m_columns.size(); ++i) {
        horizontalHeader()->resizeSection(i, widths.at(i));
        m_frozen->horizontalHeader()->resizeSection(i, widths.at(i));
    }
    m_applyingWidths = false;
}

void TDBGridEh::headerSectionResized(int logical, int, int newSize)
{
    // Resizes made by applyWidths(), by hiding a section or by the two calls below also arrive
    // here; without this check they would be stored as the user's choice.
    if (m_applyingWidths)
        return;
    TColumnEh *c = m_columns.value(logical);
    auto *h = qobject_cast<QHeaderView *>(sender());
    // The sender is asked because a column can be hidden in the overlay and still be visible in
    // the main view.
    if (!c || (h && h->isSectionHidden(logical)))
        return;
    m_applyingWidths = true;
    int w = newSize;
    if (c->MinWidth() > 0)
        w = qMax(w, c->MinWidth());
    if (c->MaxWidth() > 0)
        w = qMin(w, c->MaxWidth());
    // The clamped width is stored and pushed into both headers, so a drag beyond a limit springs
    // back. MaxWidth is applied last and wins if the limits contradict each other. In a fitted
    // column this value becomes its new weight.
    c->m_width = w;
    horizontalHeader()->resizeSection(logical, w);
    m_frozen->horizontalHeader()->resizeSection(logical, w);
    m_applyingWidths = false;
    updateFrozenGeometry();
}

int TDBGridEh::frozenWidth() const
{
    int w = 0;
    for (int i = 0; i < m_frozenCols && i < m_columns.size(); ++i)
        if (m_columns.at(i)->Visible())
            w += horizontalHeader()->sectionSize(i);
    return w;
}

void TDBGridEh::updateFrozenGeometry()
{
    const int w = frozenWidth();
    if (w <= 0) {
        m_frozen->hide();
        return;
    }
    // The overlay starts right of the frame and the indicator column, and at the top of the title
    // row, so its own header lies exactly over the main one.
    const int x = frameWidth() + (verticalHeader()->isVisible() ? verticalHeader()->width() : 0);
    const int headerH = horizontalHeader()->isVisible() ? horizontalHeader()->height() : 0;
    m_frozen->horizontalHeader()->setFixedHeight(qMax(headerH, 1));
    m_frozen->setGeometry(x, frameWidth(), w, viewport()->height() + headerH);
    m_frozen->show();
    // Brings the overlay to the row the main view shows, in case the two came apart while it was
    // hidden or being resized.
    m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void TDBGridEh::setFrozenCols(int n)
{
    n = qMax(0, n);
    if (n == m_frozenCols)
        return;
    m_frozenCols = n;
    applyColumnState();
}

void TDBGridEh::setTitleButtons(bool on)
{
    m_titleButtons = on;
}

void TDBGridEh::setIndicatorVisible(bool on)
{
    if (on == m_indicator)
        return;
    m_indicator = on;
    verticalHeader()->setVisible(on);
    // Moves the viewport to its new place first; updateFrozenGeometry() then measures from the
    // headers and viewport.
    updateGeometries();
    updateFrozenGeometry();
}

void TDBGridEh::setTitlesVisible(bool on)
{
    if (on == m_titles)
        return;
    m_titles = on;
    horizontalHeader()->setVisible(on);
    m_frozen->horizontalHeader()->setVisible(on);
    updateGeometries();
    updateFrozenGeometry();
}

void TDBGridEh::setFlat(bool on)
{
    m_flat = on;
    setFrameShape(on ? QFrame::Box : QFrame::StyledPanel);
    Invalidate();
}

void TDBGridEh::setAutoFitColWidths(bool on)
{
    if (on == m_autoFitColWidths)
        return;
    m_autoFitColWidths = on;
    applyColumnState();
}

void TDBGridEh::setSumListActive(bool on)
{
    m_sumListActive = on;
    Invalidate();
}

void TDBGridEh::setSumListVirtualRecords(bool on)
{
    m_sumListVirtual = on;
    Invalidate();
}

void TDBGridEh::setPopupMenu(TPopupMenu *menu)
{
    m_popupMenu = menu;
    TPopupMenu::Attach(this, menu);
}

// Turns a point in grid widget coordinates into a cell. Titles and the indicator each take
// coordinate 0 when shown, so with titles the record in row 4 has Y = 5. A part that hits nothing
// keeps the default of TGridCoord.
TGridCoord TDBGridEh::coordAt(const QPoint &p) const
{
    TGridCoord r;
    const QRect vp = viewport()->geometry();
    const int x = p.x(), y = p.y();
    // Row.
    if (m_titles && horizontalHeader()->isVisible() && y >= horizontalHeader()->geometry().top() && y < vp.top()) {
        r.Y = 0;
    } else if (y >= vp.top() && y <= vp.bottom()) {
        const int row = rowAt(y - vp.top());
        if (row >= 0)
            r.Y = row + (m_titles ? 1 : 0);
    }
    // Column.
    if (m_indicator && verticalHeader()->isVisible() && x >= verticalHeader()->geometry().left() && x < vp.left()) {
        r.X = 0;
        return r;
    }
    int logical = -1;
    // The overlay is asked first: the main view has other, scrolled columns beneath the same
    // pixels.
    if (m_frozen->isVisible() && x >= m_frozen->x() && x < m_frozen->x() + m_frozen->width())
        logical = m_frozen->columnAt(x - m_frozen->x());
    else if (x >= vp.left() && x <= vp.right())
        logical = columnAt(x - vp.left());
    if (logical >= 0) {
        // X counts visible columns, whereas the header's logical index counts all of them;
        // ColumnAtCoord() undoes the same mapping.
        const int vis = int(VisibleColumns().indexOf(m_columns.value(logical)));
        if (vis >= 0)
            r.X = vis + IndicatorOffset();
    }
    return r;
}

TGridCoord TDBGridEh::MouseCoord(int x, int y) const
{
    return coordAt(QPoint(x, y));
}

TColumnEh *TDBGridEh::ColumnAtCoord(int x) const
{
    const QList<TColumnEh *> vis = VisibleColumns();
    const int i = x - IndicatorOffset();
    return (x >= 0 && i >= 0 && i < vis.size()) ? vis.at(i) : nullptr;
}

// The reverse of the row part of coordAt(): with titles, Y = 5 is position 4 and the title row
// itself gives -1.
int TDBGridEh::PositionAtCoord(int y) const
{
    const int pos = m_titles ? y - 1 : y;
    if (y < 0 || pos < 0 || pos >= m_model->rowCount())
        return -1;
    return pos;
}

int TDBGridEh::SumListRecNo(int position) const
{
    if (!m_sumListActive || position < 0 || position >= m_model->rowCount())
        return -1;
    // Record numbers start at 1, positions at 0.
    return position + 1;
}

int TDBGridEh::TopPosition() const
{
    return m_model->rowCount() > 0 ? verticalScrollBar()->value() : -1;
}

int TDBGridEh::VisibleRowCount() const
{
    const int h = RowHeight();
    // Counts whole rows: a viewport of 230 pixels with 22-pixel rows gives 10, and the cut-off
    // eleventh is left out.
    return h > 0 ? viewport()->height() / h : 0;
}

QList<int> TDBGridEh::VisibleRecNos() const
{
    QList<int> r;
    const int top = TopPosition();
    if (top < 0)
        return r;
    const int n = VisibleRowCount();
    // While the sum list is inactive SumListRecNo() answers -1, so the result then holds one -1
    // per visible row.
    for (int i = 0; i < n && top + i < m_model->rowCount(); ++i)
        r.append(SumListRecNo(top + i));
    return r;
}

// Fills in colours by selection state, then lets the column and finally the grid's OnGetCellParams
// change them, so the grid's handler has the last word. Handlers run for each cell queried and
// should be quick.
TColCellParamsEh TDBGridEh::CellParams(int position, TColumnEh *column, TGridDrawState state) const
{
    TColCellParamsEh p;
    p.State = state;
    if (state & gdSelected) {
        p.Background = QColor(0xCC, 0xE4, 0xF7);
        p.FontColor = QColor(Qt::black);
    } else {
        p.Background = palette().color(QPalette::Base);
        p.FontColor = palette().color(QPalette::Text);
    }
    if (!column)
        return p;
    column->GetColCellParams(position, p);
    if (OnGetCellParams)
        OnGetCellParams(const_cast<TDBGridEh *>(this), column, p);
    return p;
}

TGridDrawState TDBGridEh::drawState(const QModelIndex &index) const
{
    TGridDrawState state;
    const QModelIndex cur = currentIndex();
    if (cur.isValid() && cur.row() == index.row()) {
        state |= gdCurrent | gdSelected;
        // Focus marks a single cell, while the selected and current flags apply to the entire row.
        if (cur.column() == index.column() && hasFocus())
            state |= gdFocused;
    }
    return state;
}

QString TDBGridEh::CellDisplayText(int position, int columnIndex) const
{
    TColumnEh *c = m_columns.value(columnIndex);
    if (!c || position < 0 || position >= m_model->rowCount())
        return {};
    // Goes through CellParams(), so text replaced by a handler is what the caller gets.
    return CellParams(position, c, {}).Text;
}

int TDBGridEh::SelectedIndex() const
{
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? cur.column() : -1;
}

void TDBGridEh::setSelectedIndex(int columnIndex)
{
    const QModelIndex cur = currentIndex();
    if (!cur.isValid() || columnIndex < 0 || columnIndex >= m_columns.size())
        return;
    // The row stays the same, so the data set is not moved, and NoUpdate leaves the row selection
    // as it is.
    selectionModel()->setCurrentIndex(m_model->index(cur.row(), columnIndex), QItemSelectionModel::NoUpdate);
}

void TDBGridEh::Invalidate()
{
    viewport()->update();
    if (m_frozen)
        m_frozen->viewport()->update();
    verticalHeader()->viewport()->update();
}

void TDBGridEh::syncCurrentFromDataSet()
{
    // Set while currentChanged() is moving the data set, whose currentChanged signal would
    // otherwise lead straight back here.
    if (m_syncing)
        return;
    m_syncing = true;
    const int pos = (m_dataSet && m_dataSet->Active()) ? m_dataSet->currentPosition() : -1;
    if (pos < 0 || pos >= m_model->rowCount() || m_columns.isEmpty()) {
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
    } else {
        int col = currentIndex().isValid() ? currentIndex().column() : -1;
        // Keeps the current column where possible; otherwise takes the first visible one, or the
        // last column when all are hidden.
        if (col < 0 || isColumnHidden(col)) {
            col = 0;
            while (col < m_columns.size() - 1 && isColumnHidden(col))
                ++col;
        }
        const QModelIndex idx = m_model->index(pos, col);
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(idx);
    }
    m_syncing = false;
    Invalidate();
}

void TDBGridEh::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Moving sideways within a row leaves the data set alone; only a new row that did not come
    // from the data set is passed on.
    if (!m_syncing && m_dataSet && m_dataSet->Active() && current.isValid() && current.row() != previous.row()) {
        const int pos = m_model->positionOf(current.row());
        if (pos >= 0 && pos != m_dataSet->currentPosition()) {
            m_syncing = true;
            m_dataSet->setCurrentPosition(pos);
            m_syncing = false;
        }
    }
    if (current.row() != previous.row())
        verticalHeader()->viewport()->update();
    if (m_frozen)
        m_frozen->viewport()->update();
}

// Replaces the base version, which knows nothing of the overlay and could leave the current cell
// hidden behind it.
void TDBGridEh::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    // Rows: one per scroll step.
    QScrollBar *vb = verticalScrollBar();
    const int row = index.row();
    const int top = vb->value();
    const int vis = qMax(1, VisibleRowCount());
    switch (hint) {
    case PositionAtTop:
        vb->setValue(row);
        break;
    case PositionAtBottom:
        // Makes the row the last whole one: for row 20 with 8 visible rows the top becomes 13,
        // showing 13 to 20.
        vb->setValue(row - vis + 1);
        break;
    case PositionAtCenter:
        vb->setValue(row - vis / 2);
        break;
    default:
        if (row < top)
            vb->setValue(row);
        else if (row >= top + vis)
            vb->setValue(row - vis + 1);
    }
    // Columns: pixels, never behind the frozen ones.
    const int col = index.column();
    // Frozen columns are in view at any scroll position, so there is nothing to do for them.
    if (col < m_frozenCols || isColumnHidden(col))
        return;
    QScrollBar *hb = horizontalScrollBar();
    const int fw = frozenWidth();
    const int left = columnViewportPosition(col);
    const int right = left + columnWidth(col);
    const int width = viewport()->width();
    // The usable area begins at fw, not at 0: a column at 30 with 100 pixels frozen scrolls back
    // by 70.
    if (left < fw)
        hb->setValue(hb->value() - (fw - left));
    else if (right > width)
        hb->setValue(hb->value() + qMin(right - width, left - fw));
}

void TDBGridEh::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    if (dy && m_frozen)
        m_frozen->viewport()->update();
}

void TDBGridEh::resizeEvent(QResizeEvent *e)
{
    QTableView::resizeEvent(e);
    if (!m_frozen)
        return;
    // The fitted widths depend on the viewport width, and the overlay's width on them, so this
    // precedes the geometry update.
    if (m_autoFitColWidths)
        applyWidths();
    updateFrozenGeometry();
}

void TDBGridEh::fireMouseDown(QMouseEvent *e, QWidget *from)
{
    // Events arrive in the coordinates of the child widget; handlers get grid coordinates, which
    // can be passed to MouseCoord().
    const QPoint p = from->mapTo(this, e->position().toPoint());
    m_lastMouse = p;
    if (!OnMouseDown)
        return;
    OnMouseDown(this, e->button(), e->modifiers(), p.x(), p.y());
}

void TDBGridEh::mousePressEvent(QMouseEvent *e)
{
    // The base class goes first, so the clicked row is already current when OnMouseDown runs.
    QTableView::mousePressEvent(e);
    fireMouseDown(e, viewport());
}

void TDBGridEh::mouseDoubleClickEvent(QMouseEvent *e)
{
    // Recorded before anything else, so that OnDblClick, which gets no coordinates, can rely on
    // the position being up to date.
    m_lastMouse = viewport()->mapTo(this, e->position().toPoint());
    QTableView::mouseDoubleClickEvent(e);
    if (OnDblClick)
        OnDblClick(this);
}

void TDBGridEh::keyPressEvent(QKeyEvent *e)
{
    if (OnKeyDown) {
        int key = e->key();
        OnKeyDown(this, key, e->modifiers());
        // A handler swallows the key by setting it to 0; a changed but non-zero key has no effect,
        // since the base class receives the original event.
        if (key == 0) {
            e->accept();
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

void TDBGridEh::contextMenuEvent(QContextMenuEvent *e)
{
    if (m_popupMenu) {
        m_popupMenu->Popup(this, e->globalPos());
        e->accept();
    } else {
        QTableView::contextMenuEvent(e);
    }
}

void TDBGridEh::headerSectionClicked(int logical)
{
    TColumnEh *c = m_columns.value(logical);
    if (!c)
        return;
    // OnTitleClick may delete the column, for example by rebuilding the columns; the guard then
    // turns null and the second handler is skipped.
    QPointer<TColumnEh> guard(c);
    if (OnTitleClick)
        OnTitleClick(c);
    if (guard && m_titleButtons && OnTitleBtnClick)
        OnTitleBtnClick(int(m_columns.indexOf(c)), c);
}
