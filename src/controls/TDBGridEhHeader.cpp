/*
 * Adds small triangles on top of what QHeaderView paints, the orientation deciding which kind. A
 * horizontal header asks the grid's column for its sort marker, while a vertical one compares its
 * section with the grid's current row. Both are read from the grid at paint time and not stored
 * here, so a change shows only after a repaint.
 */
#include "TDBGridEhHeader_p.h"
#include "TDBGridEh.h"
#include <QPainter>

TDBGridEhHeader::TDBGridEhHeader(Qt::Orientation o, TDBGridEh *grid, QWidget *parent)
    : QHeaderView(o, parent), m_grid(grid)
{
}

QSize TDBGridEhHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    if (orientation() == Qt::Vertical)
        s.setWidth(14);
    return s;
}

void TDBGridEhHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (orientation() == Qt::Horizontal) {
        TColumnEh *col = m_grid->Columns(logicalIndex);
        if (!col || col->Title()->SortMarker() == smNoneEh || rect.width() < 14)
            return;
        // The triangle reaches 4 pixels to each side of cx: with a right edge of 99, cx is 91 and
        // it spans 87 to 95.
        const int cx = rect.right() - 8;
        const int cy = rect.center().y();
        QPolygon tri;
        if (col->Title()->SortMarker() == smUpEh)
            tri << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
        else
            tri << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x40, 0x40, 0x40));
        painter->drawPolygon(tri);
        painter->restore();
    } else {
        const QModelIndex cur = m_grid->currentIndex();
        if (!cur.isValid() || cur.row() != logicalIndex)
            return;
        const int cx = rect.center().x();
        const int cy = rect.center().y();
        QPolygon tri;
        tri << QPoint(cx - 2, cy - 4) << QPoint(cx - 2, cy + 4) << QPoint(cx + 2, cy);
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(Qt::black));
        painter->drawPolygon(tri);
        painter->restore();
    }
}

void TDBGridEhHeader::mousePressEvent(QMouseEvent *e)
{
    // The base class runs first, so its own press handling is done before the grid's handler is
    // called.
    QHeaderView::mousePressEvent(e);
    m_grid->fireMouseDown(e, this);
}
