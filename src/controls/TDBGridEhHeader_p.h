#pragma once
// Private to the grid: its title row (with the sort markers) and its row indicator (with the
// current-row arrow); mouse presses go on to the grid's OnMouseDown.
#include <QHeaderView>

class TDBGridEh;

class TDBGridEhHeader : public QHeaderView
{
public:
    TDBGridEhHeader(Qt::Orientation o, TDBGridEh *grid, QWidget *parent);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    TDBGridEh *m_grid;
};
