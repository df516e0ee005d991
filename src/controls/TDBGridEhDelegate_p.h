#pragma once
// Private to the grid: paints each cell from the grid's cell parameters (background, text or
// check box, the focus frame), then hands the cell to the grid's OnDrawColumnCell. Shared by
// the main view and the frozen view. A cell whose one-line text is cut shows it whole as its
// tool tip.
#include <QStyledItemDelegate>

class TDBGridEh;

class TDBGridEhDelegate : public QStyledItemDelegate
{
public:
    explicit TDBGridEhDelegate(TDBGridEh *grid);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    TDBGridEh *m_grid;
};
