#pragma once
// A read-only data grid over the data set of a TDataSource.
//
// The grid is a QTableView over a model of the bound TADODataSet (one row per record of its
// displayed order, one model column per TColumnEh, hidden columns hidden in the view) and a
// delegate that draws each cell from its cell parameters. Row height is fixed, so at any row
// count only the visible rows cost work. The grid's current row follows the data set's cursor
// and moves it. Leading columns can be frozen: a second view laid over the first, sharing
// model and selection, keeps them in view when scrolling sideways.
//
// Cell coordinates (MouseCoord): X counts the visible columns from the left, the row indicator
// being column 0 when shown; Y is 0 for the title row when titles are shown, data rows follow
// (the record at display position p is row p + 1 with titles, p without). -1 = outside.
#include "qylib_export.h"
#include "TColumnEh.h"
#include "TADODataSet.h"
#include "TGridCanvas.h"
#include "TPopupMenu.h"
#include <QPointer>
#include <QTableView>
#include <functional>

class TDBGridEhModel;

struct TGridCoord
{
    int X = -1;
    int Y = -1;
};

class QYLIB_EXPORT TDBGridEh : public QTableView
{
    Q_OBJECT
    Q_PROPERTY(int FrozenCols READ FrozenCols WRITE setFrozenCols)
    Q_PROPERTY(bool TitleButtons READ TitleButtons WRITE setTitleButtons)
    Q_PROPERTY(bool IndicatorVisible READ IndicatorVisible WRITE setIndicatorVisible)
    Q_PROPERTY(bool TitlesVisible READ TitlesVisible WRITE setTitlesVisible)
    Q_PROPERTY(bool Flat READ Flat WRITE setFlat)
    Q_PROPERTY(bool AutoFitColWidths READ AutoFitColWidths WRITE setAutoFitColWidths)
    Q_PROPERTY(bool SumListActive READ SumListActive WRITE setSumListActive)
    Q_PROPERTY(bool SumListVirtualRecords READ SumListVirtualRecords WRITE setSumListVirtualRecords)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE setReadOnly)
public:
    explicit TDBGridEh(QWidget *parent = nullptr, const QString &name = QString());
    ~TDBGridEh() override;

    // Data binding.
    TDataSource *DataSource() const { return m_dataSource; }
    void setDataSource(TDataSource *ds);
    TADODataSet *DataSet() const;

    // Columns.
    int ColumnCount() const { return int(m_columns.size()); }
    TColumnEh *Columns(int i) const { return m_columns.value(i); }
    const QList<TColumnEh *> &columnList() const { return m_columns; }
    TColumnEh *AddColumn(const QString &fieldName = QString());
    // Removes and destroys the column.
    void RemoveColumn(TColumnEh *column);
    void ClearColumns();
    QList<TColumnEh *> VisibleColumns() const;
    // Suspends column relayout while many column settings change.
    void BeginColumnsUpdate();
    void EndColumnsUpdate();

    int FrozenCols() const { return m_frozenCols; }
    void setFrozenCols(int n);
    bool TitleButtons() const { return m_titleButtons; }
    void setTitleButtons(bool on);
    bool IndicatorVisible() const { return m_indicator; }
    void setIndicatorVisible(bool on);
    bool TitlesVisible() const { return m_titles; }
    void setTitlesVisible(bool on);
    bool Flat() const { return m_flat; }
    void setFlat(bool on);
    bool AutoFitColWidths() const { return m_autoFitColWidths; }
    void setAutoFitColWidths(bool on);
    bool SumListActive() const { return m_sumListActive; }
    void setSumListActive(bool on);
    bool SumListVirtualRecords() const { return m_sumListVirtual; }
    void setSumListVirtualRecords(bool on);
    bool ReadOnly() const { return true; }
    void setReadOnly(bool) {}
    int RowHeight() const;

    TPopupMenu *PopupMenu() const { return m_popupMenu; }
    void setPopupMenu(TPopupMenu *menu);

    // Positions.
    TGridCoord MouseCoord(int x, int y) const;
    // Where the last mouse press or double click happened, in grid coordinates (for
    // handlers such as OnDblClick that get no position).
    QPoint MousePos() const { return m_lastMouse; }
    // Offset of the first data column in X: 1 with the indicator, else 0.
    int IndicatorOffset() const { return m_indicator ? 1 : 0; }
    // The visible column at a coordinate X, null for the indicator or outside.
    TColumnEh *ColumnAtCoord(int x) const;
    // Display position of the record at a coordinate Y, -1 for the title row or outside.
    int PositionAtCoord(int y) const;
    // Record number in displayed order for a display position (1-based) as the sum list
    // gives it; -1 when the sum list is off or the position holds no record.
    int SumListRecNo(int position) const;
    // Record numbers of the rows now on screen, top to bottom.
    QList<int> VisibleRecNos() const;
    // Display position of the first row on screen, and how many rows fit.
    int TopPosition() const;
    int VisibleRowCount() const;

    // Text of a cell as the grid shows it (lookups resolved).
    QString CellDisplayText(int position, int columnIndex) const;
    // Computes what a cell is drawn with: defaults, column, then the grid's event.
    TColCellParamsEh CellParams(int position, TColumnEh *column, TGridDrawState state) const;
    // Column of the current cell (-1 when none).
    int SelectedIndex() const;
    void setSelectedIndex(int columnIndex);
    // Repaints the visible cells.
    void Invalidate();

    // Events.
    std::function<void(TColumnEh *column)> OnTitleClick;
    std::function<void(int aCol, TColumnEh *column)> OnTitleBtnClick;
    std::function<void(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> OnMouseDown;
    std::function<void(QObject *sender)> OnDblClick;
    // Set key to 0 to consume it.
    std::function<void(QObject *sender, int &key, Qt::KeyboardModifiers shift)> OnKeyDown;
    std::function<void(QObject *sender, TColumnEh *column, TColCellParamsEh &params)> OnGetCellParams;
    std::function<void(QObject *sender, TGridCanvas &canvas, const QRect &rect, int dataCol,
                       TColumnEh *column, TGridDrawState state)> OnDrawColumnCell;

    // Rows scroll one per step, columns by pixels and never behind the frozen ones.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    TDBGridEhModel *gridModel() const { return m_model; }
    QTableView *frozenView() const { return m_frozen; }

protected:
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class TColumnEh;
    friend class TDBGridEhDelegate;
    friend class FrozenTableView;
    friend class TDBGridEhHeader;
    void applyColumnState();
    void bindDataSet(TADODataSet *ds);
    void columnChanged(TColumnEh *c, bool layout);
    void columnsLayout();
    void applyWidths();
    void updateFrozenGeometry();
    void syncCurrentFromDataSet();
    void headerSectionClicked(int logical);
    void headerSectionResized(int logical, int oldSize, int newSize);
    void fireMouseDown(QMouseEvent *e, QWidget *from);
    int frozenWidth() const;
    TGridCoord coordAt(const QPoint &gridPos) const;
    // The state a cell is drawn in: current row (selected), focused cell.
    TGridDrawState drawState(const QModelIndex &index) const;

    TDBGridEhModel *m_model = nullptr;
    QTableView *m_frozen = nullptr;
    QPointer<TDataSource> m_dataSource;
    QPointer<TADODataSet> m_dataSet;
    QMetaObject::Connection m_dsConn;
    QList<QMetaObject::Connection> m_setConns;
    QList<TColumnEh *> m_columns;
    QPointer<TPopupMenu> m_popupMenu;
    int m_frozenCols = 0;
    bool m_titleButtons = false;
    bool m_indicator = true;
    bool m_titles = true;
    bool m_flat = false;
    bool m_autoFitColWidths = false;
    bool m_sumListActive = false;
    bool m_sumListVirtual = false;
    QPoint m_lastMouse{-1, -1};
    bool m_syncing = false;
    bool m_applyingWidths = false;
    int m_columnsUpdate = 0;
    bool m_layoutPending = false;
};
