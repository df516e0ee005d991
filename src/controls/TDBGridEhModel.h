#pragma once
// The table model behind TDBGridEh: one row per record of the bound data set's displayed
// order, one column per grid column. It keeps its own row count and follows the data set's
// change signals, so data() and rowCount() do no per-row work; cells are read on demand.
// A check-box column's Qt::CheckStateRole is the tick the cell is painted with: the cell
// parameters its owner computes (column and grid events included), else the field's value.
#include "qylib_export.h"
#include "TColumnEh.h"
#include <QAbstractTableModel>
#include <QPointer>
#include <functional>

class TADODataSet;

class QYLIB_EXPORT TDBGridEhModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    TDBGridEhModel(const QList<TColumnEh *> *columns, QObject *parent = nullptr);

    void setDataSet(TADODataSet *ds);
    TADODataSet *dataSet() const { return m_ds; }
    // Columns were added, removed, moved or re-bound.
    void columnsReset();
    // A column's look changed (texts, lookups): repaint its cells.
    void columnChanged(int column);
    // What a cell is painted with, asked for each cell that holds a record.
    using CellParamsSource = std::function<TColCellParamsEh(const QModelIndex &index)>;
    void setCellParamsSource(CellParamsSource source) { m_cellParams = std::move(source); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Data-set position of a model row, -1 when it holds no record.
    int positionOf(int row) const;

signals:
    // After the rows were rebuilt (open, close, filter, sort).
    void rowsReset();

private:
    void onLayoutReset();
    void onRowInserted(int position);
    void onRowRemoved(int position);
    void onRowChanged(int position);
    void rebind();

    const QList<TColumnEh *> *m_columns;
    CellParamsSource m_cellParams;
    QPointer<TADODataSet> m_ds;
    QList<QMetaObject::Connection> m_conns;
    int m_rows = 0;
    enum class Pending { None, Insert, Remove } m_pending = Pending::None;
    int m_pendingPos = -1;
};
