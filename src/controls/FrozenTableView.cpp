/*
 * Passes mouse, menu and wheel input over the frozen columns to the grid's own handlers.
 */
#include "FrozenTableView_p.h"
#include "TDBGridEh.h"
#include "TPopupMenu.h"
#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>

FrozenTableView::FrozenTableView(TDBGridEh *grid) : QTableView(grid), m_grid(grid)
{
}

void FrozenTableView::mousePressEvent(QMouseEvent *e)
{
    // The base class goes first, so selection and current cell are already updated when the grid
    // hears of the press.
    QTableView::mousePressEvent(e);
    m_grid->fireMouseDown(e, viewport());
}

void FrozenTableView::mouseDoubleClickEvent(QMouseEvent *e)
{
    // Stored in grid coordinates before OnDblClick runs, so the handler finds the new position.
    m_grid->m_lastMouse = viewport()->mapTo(m_grid, e->position().toPoint());
    QTableView::mouseDoubleClickEvent(e);
    if (m_grid->OnDblClick)
        m_grid->OnDblClick(m_grid);
}

void FrozenTableView::contextMenuEvent(QContextMenuEvent *e)
{
    if (m_grid->PopupMenu())
        m_grid->PopupMenu()->Popup(m_grid, e->globalPos());
}

void FrozenTableView::wheelEvent(QWheelEvent *e)
{
    QApplication::sendEvent(m_grid->viewport(), e);
}

void FrozenTableView::scrollTo(const QModelIndex &, ScrollHint)
{
    // The main view scrolls; this one follows its vertical bar.
}
