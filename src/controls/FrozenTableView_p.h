#pragma once
// Private to the grid: the view over the frozen leading columns, laid over the main view and
// sharing its model, delegate and selection. It never scrolls itself: the main view scrolls
// and this one follows its vertical bar; its mouse and wheel input goes to the grid.
#include <QTableView>

class TDBGridEh;

class FrozenTableView : public QTableView
{
public:
    explicit FrozenTableView(TDBGridEh *grid);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint) override;

private:
    TDBGridEh *m_grid;
};
