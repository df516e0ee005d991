/*
 * Draws the grid's cells for Qt's item views and answers their size and tool tip requests.
 * Painting and tips look the column up in the grid, turn the row into a record position through
 * the model, and take text and colours from the grid's CellParams. Painting works from back to
 * front: background, content, focus frame, then the grid's own event.
 */
#include "TDBGridEhDelegate_p.h"
#include "TDBGridEh.h"
#include "TDBGridEhModel.h"
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

// The grid is also the QObject parent, so it destroys the delegate and m_grid stays valid that
// long.
TDBGridEhDelegate::TDBGridEhDelegate(TDBGridEh *grid) : QStyledItemDelegate(grid), m_grid(grid)
{
}

void TDBGridEhDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    TColumnEh *col = m_grid->Columns(index.column());
    if (!col)
        return;
    const int pos = m_grid->m_model->positionOf(index.row());
    const TGridDrawState state = m_grid->drawState(index);
    const TColCellParamsEh params = m_grid->CellParams(pos, col, state);
    TGridCanvas canvas(painter);
    canvas.BrushColor = params.Background;
    canvas.FontColor = params.FontColor;
    canvas.Bold = params.Bold;
    painter->save();
    // TextRect starts from the painter's current font, so the view's font has to be set before it
    // runs.
    painter->setFont(option.font);
    canvas.FillRect(option.rect);
    // A row without a record (-1) still gets its background, but no content and no event.
    if (pos >= 0) {
        if (col->Checkboxes())
            canvas.DrawCheckBox(option.rect, params.CheckState == Qt::Checked, params.CheckEnabled, m_grid->Flat());
        else
            canvas.TextRect(option.rect, params.Text, params.Alignment, col->WordWrap());
    }
    if (state & gdFocused) {
        QPen pen(QColor(0x30, 0x30, 0x30));
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        // A one-pixel pen draws a w x h rectangle w + 1 by h + 1 pixels large; shrinking it keeps
        // the frame inside the cell.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
    if (m_grid->OnDrawColumnCell && pos >= 0) {
        // The handler gets its own save and restore, so a pen or font it sets does not leak into
        // the next cell.
        painter->save();
        painter->setFont(option.font);
        m_grid->OnDrawColumnCell(m_grid, canvas, option.rect, index.column(), col, state);
        painter->restore();
    }
}

QSize TDBGridEhDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    TColumnEh *col = m_grid->Columns(index.column());
    return QSize(col ? col->Width() : 64, m_grid->RowHeight());
}

bool TDBGridEhDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    TColumnEh *col = m_grid->Columns(index.column());
    const int pos = m_grid->m_model->positionOf(index.row());
    if (col && pos >= 0 && !col->Checkboxes() && !col->WordWrap()) {
        const TColCellParamsEh params = m_grid->CellParams(pos, col, TGridDrawState());
        QFont f = option.font;
        // Measured in the weight TextRect paints with: a 60-pixel cell leaves 56 for text, so a
        // 57-pixel text gets a tip.
        f.setBold(params.Bold);
        const int room = TGridCanvas::TextArea(option.rect).width();
        if (!params.Text.isEmpty() && QFontMetrics(f).horizontalAdvance(params.Text) > room) {
            QToolTip::showText(event->globalPos(), params.Text, view->viewport(), option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
