/*
 * Holds the settings of a grid column and its title, and turns a record position into what a cell
 * shows. Property changes reach the grid through changed(), whose flag says whether the layout is
 * affected or a repaint will do; a change of order goes straight to columnsLayout(). Reading
 * starts at fieldColumn(), which caches where the field sits in the current record set, and passes
 * through Value() and LookupText() to GetColCellParams(). A column without a grid still accepts
 * settings, but notifies nobody and reads as empty.
 */
#include "TColumnEh.h"
#include "TDBGridEh.h"
#include "TADODataSet.h"

TColumnTitleEh::TColumnTitleEh(TColumnEh *column) : QObject(column), m_column(column)
{
}

void TColumnTitleEh::setCaption(const QString &c)
{
    if (c == m_caption)
        return;
    m_caption = c;
    m_column->changed(false);
}

void TColumnTitleEh::setAlignment(Qt::Alignment a)
{
    a &= Qt::AlignHorizontal_Mask;
    if (a == m_alignment)
        return;
    m_alignment = a;
    m_column->changed(false);
}

void TColumnTitleEh::setSortMarker(TSortMarkerEh m)
{
    if (m == m_sortMarker)
        return;
    m_sortMarker = m;
    m_column->changed(false);
}

TColumnEh::TColumnEh(TDBGridEh *grid) : QObject(grid), m_grid(grid), m_title(new TColumnTitleEh(this))
{
}

// RemoveColumn(), ClearColumns() and the grid's destructor set m_grid to null first, so this
// branch runs only for a column deleted directly.
TColumnEh::~TColumnEh()
{
    // A column deleted on its own leaves its grid, so the grid never keeps a dangling pointer.
    if (TDBGridEh *grid = m_grid) {
        m_grid = nullptr;
        if (grid->m_columns.removeOne(this))
            grid->columnsLayout();
    }
}

void TColumnEh::changed(bool layout)
{
    if (m_grid)
        m_grid->columnChanged(this, layout);
}

void TColumnEh::setFieldName(const QString &name)
{
    if (name == m_fieldName)
        return;
    m_fieldName = name;
    // Marks the index as unresolved, so the next fieldColumn() call searches for the new name even
    // though the record set is the same.
    m_fieldCol = -2;
    changed(false);
}

// Compares ownership rather than addresses, so a new record set allocated where a freed one stood
// still counts as different. A failed search is cached as -1 and not repeated until the name or
// the record set changes.
int TColumnEh::fieldColumn() const
{
    TADODataSet *ds = m_grid ? m_grid->DataSet() : nullptr;
    const RecordSet::Ptr rs = (ds && ds->Active()) ? ds->Recordset() : RecordSet::Ptr();
    // A record set swapped while display updates are suspended announces itself only when
    // they resume; a cached column index must not outlive the record set it was found in.
    const bool sameSet = !m_fieldRs.owner_before(rs) && !rs.owner_before(m_fieldRs);
    if (m_fieldCol == -2 || !sameSet) {
        m_fieldRs = rs;
        m_fieldCol = (rs && !m_fieldName.isEmpty()) ? rs->fieldIndex(m_fieldName) : -1;
    }
    return m_fieldCol;
}

TField *TColumnEh::Field() const
{
    const int c = fieldColumn();
    TADODataSet *ds = m_grid ? m_grid->DataSet() : nullptr;
    return (c >= 0 && ds) ? ds->Fields(c) : nullptr;
}

// The maximum is applied after the minimum and so wins when the two conflict: with limits 80 and
// 50, a width of 60 becomes 80 and then 50.
void TColumnEh::setWidth(int w)
{
    if (m_minWidth > 0 && w < m_minWidth)
        w = m_minWidth;
    if (m_maxWidth > 0 && w > m_maxWidth)
        w = m_maxWidth;
    if (w < 0)
        w = 0;
    if (w == m_width)
        return;
    m_width = w;
    changed(true);
}

void TColumnEh::setMinWidth(int w)
{
    m_minWidth = qMax(0, w);
    setWidth(m_width);
}

void TColumnEh::setMaxWidth(int w)
{
    m_maxWidth = qMax(0, w);
    setWidth(m_width);
}

void TColumnEh::setAlignment(Qt::Alignment a)
{
    a &= Qt::AlignHorizontal_Mask;
    if (a == m_alignment)
        return;
    m_alignment = a;
    changed(false);
}

void TColumnEh::setWordWrap(bool on)
{
    if (on == m_wordWrap)
        return;
    m_wordWrap = on;
    changed(false);
}

void TColumnEh::setCheckboxes(bool on)
{
    if (on == m_checkboxes)
        return;
    m_checkboxes = on;
    changed(false);
}

void TColumnEh::setAutoFitColWidth(bool on)
{
    if (on == m_autoFit)
        return;
    m_autoFit = on;
    changed(true);
}

void TColumnEh::setVisible(bool on)
{
    if (on == m_visible)
        return;
    m_visible = on;
    changed(true);
}

int TColumnEh::Index() const
{
    return m_grid ? int(m_grid->m_columns.indexOf(const_cast<TColumnEh *>(this))) : -1;
}

// Out-of-range positions are clamped to the ends: with 4 columns, 9 moves the column to index 3.
// Hidden columns count as positions too.
void TColumnEh::setIndex(int i)
{
    if (!m_grid)
        return;
    QList<TColumnEh *> &cols = m_grid->m_columns;
    const int from = int(cols.indexOf(this));
    if (from < 0)
        return;
    i = qBound(0, i, int(cols.size()) - 1);
    if (i == from)
        return;
    cols.move(from, i);
    m_grid->columnsLayout();
}

// Filling the index backwards lets earlier entries overwrite later ones: for A, B, A the code A is
// stored as 2, then replaced by 0.
void TColumnEh::setKeyList(const QStringList &codes)
{
    m_keyList = codes;
    m_keyIndex.clear();
    // First occurrence wins, as a list search would find it.
    for (int i = int(codes.size()) - 1; i >= 0; --i)
        m_keyIndex.insert(codes.at(i), i);
    changed(false);
}

void TColumnEh::setPickList(const QStringList &texts)
{
    m_pickList = texts;
    changed(false);
}

QString TColumnEh::LookupText(const QString &code) const
{
    if (!HasLookup())
        return code;
    const int i = m_keyIndex.value(code, -1);
    // The lists may differ in length; a listed code without a matching text shows as empty.
    return (i >= 0 && i < m_pickList.size()) ? m_pickList.at(i) : QString();
}

QVariant TColumnEh::Value(int position) const
{
    const int c = fieldColumn();
    TADODataSet *ds = m_grid ? m_grid->DataSet() : nullptr;
    if (c < 0 || !ds || position < 0 || position >= ds->RecordCount())
        return {};
    return ds->valueAt(position, c);
}

QString TColumnEh::DisplayText(int position) const
{
    if (fieldColumn() < 0)
        return {};
    return LookupText(valueToText(Value(position)));
}

Qt::CheckState TColumnEh::CheckState(int position) const
{
    const QVariant v = Value(position);
    if (v.isNull())
        return Qt::Unchecked;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? Qt::Checked : Qt::Unchecked;
    // Text is checked when it reads "true" in any case or is a non-zero number, so " TRUE " and
    // "1" are checked while "0.00" and "abc" are not.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        return (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || (s.toDouble() != 0)) ? Qt::Checked
                                                                                                    : Qt::Unchecked;
    }
    if (v.canConvert<Decimal>() && v.typeId() == qMetaTypeId<Decimal>())
        return v.value<Decimal>().isZero() ? Qt::Unchecked : Qt::Checked;
    return v.toDouble() != 0 ? Qt::Checked : Qt::Unchecked;
}

// The handler runs last so that its changes replace the defaults. Colours and State are not
// touched here and must be set by the caller, as CellParams() does.
void TColumnEh::GetColCellParams(int position, TColCellParamsEh &params)
{
    params.Row = position;
    params.Text = DisplayText(position);
    params.Alignment = m_alignment;
    if (m_checkboxes)
        params.CheckState = CheckState(position);
    if (OnGetCellParams)
        OnGetCellParams(this, params);
}
