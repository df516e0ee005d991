// Painting, title-click sorting, the column-visibility menu and the multi-selection gestures
// of the list frame.
#include "Base_ListFrame.h"
#include "Base_ListFrame_p.h"
#include "HostSettingsBlock.h"
#include "TADODataSet.h"
#include "TDBGridEhModel.h"
#include "qyUtils.h"

#include <QPainter>
#include <QPointer>
#include <stdexcept>

using namespace ListFrameNames;

namespace {

// A null column matches nothing, so callers may pass a column without checking it first.
bool isColumn(const TColumnEh *column, const QString &fieldName)
{
    return column && column->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------- painting

void TBaseListFrame::DBGridEh1GetCellParams(QObject *, TColumnEh *Column, TColCellParamsEh &Params)
{
    TADODataSet *d = boundDataSet();
    const bool active = d && d->Active();
    const int position = Params.Row;
    bool selectedRow = false;
    // With multi-selection on, the highlight follows the selected ids alone and the grid's own
    // gdSelected state is ignored. The empty test comes first so that no node id is built for each
    // painted cell while nothing is selected.
    if (m_selected) {
        if (!m_selected->IsEmpty()) {
            try {
                selectedRow = m_selected->Contains(NodeIdAt(position));
            } catch (const std::runtime_error &) {
                // A key field the data set lacks: painting shows the row unselected.
            }
        }
    } else {
        selectedRow = (Params.State & gdSelected) && active && !d->IsEmpty();
    }
    // The host may change its colours at any time: read them for every cell.
    Params.Background = hostListColor(HostSettingsLayout::RowColorOffset);
    if (selectedRow) {
        Params.Background = hostListColor(HostSettingsLayout::SelectedRowColorOffset);
        if (isColumn(Column, SerialNO))
            Params.Bold = true;
    } else if (active && position >= 0 && (position + 1) % 2 == 0) {
        // Stripes count rows from 1: position 1 is row 2 and takes the even colour, while position
        // 0 keeps the row colour set above. A selected row never gets here, so its colour wins
        // over the stripe.
        Params.Background = hostListColor(HostSettingsLayout::EvenRowColorOffset);
    }
    Params.FontColor = QColor(Qt::black);
    if (m_verifyEnabled && active && position >= 0 && position < d->RecordCount()) {
        const int stateCol = d->Recordset()->fieldIndex(State);
        if (stateCol >= 0) {
            const QVariant v = d->valueAt(position, stateCol);
            bool ok = false;
            const int code = v.toInt(&ok);
            // Codes 0 and 2 to 5 get the unverified colour; 1, 6 and above, negative values and
            // unreadable text stay black. The null test is separate because a typed null can
            // convert to 0 and would otherwise pass as code 0.
            if (!v.isNull() && ok && (code == 0 || (code >= 2 && code <= 5)))
                Params.FontColor = hostListColor(HostSettingsLayout::UnverifiedFontColorOffset);
        }
    }
}

void TBaseListFrame::DBGridEh1DrawColumnCell(QObject *, TGridCanvas &Canvas, const QRect &Rect, int,
                                             TColumnEh *Column, TGridDrawState DrawState)
{
    if (!Column)
        return;
    // The painted row: the frozen view scrolls with the grid, so its rows sit at the same
    // heights.
    const int position = DBGridEh1->gridModel()->positionOf(DBGridEh1->rowAt(Rect.center().y()));
    if (position < 0)
        return;
    *m_cellParams = DBGridEh1->CellParams(position, Column, DrawState);
    if (Column->Checkboxes()) {
        Canvas.FillRect(Rect);
        // Only the selection column asks CanSelect; other check-box columns are drawn as allowed.
        bool allowed = true;
        if (m_selected && isColumn(Column, Select))
            allowed = CanSelect(NodeIdAt(position));
        // A row that may not be selected is drawn disabled and unchecked, even if its id is in the
        // selection.
        Canvas.DrawCheckBox(Rect, allowed && m_cellParams->CheckState == Qt::Checked, allowed, DBGridEh1->Flat());
    } else {
        QString text = m_cellParams->Text;
        if (isColumn(Column, SerialNO)) {
            // The serial number replaces the cell's own text; -1 from the grid means there is no
            // number to show, so the cell stays blank.
            const int recNo = DBGridEh1->SumListRecNo(position);
            text = recNo == -1 ? QString() : QString::number(recNo);
        }
        Canvas.FillRect(Rect);
        Canvas.TextRect(Rect, text, Column->Alignment(), Column->WordWrap());
    }
    if (DrawState & gdFocused) {
        QPainter *p = Canvas.Painter();
        p->save();
        QPen pen(QColor(0x30, 0x30, 0x30));
        pen.setStyle(Qt::DotLine);
        p->setPen(pen);
        // With a one-pixel pen drawRect reaches one pixel beyond the rectangle's width and height,
        // so both shrink by one: an 80 by 20 cell gets an outline of exactly 80 by 20. The
        // surrounding save and restore keep the dotted pen out of later drawing.
        p->drawRect(Rect.adjusted(0, 0, -1, -1));
        p->restore();
    }
}

// ---------------------------------------------------------------- sorting

void TBaseListFrame::setSortEnabled(bool on)
{
    if (on == m_sortEnabled)
        return;
    m_sortEnabled = on;
    DBGridEh1->setTitleButtons(on);
    // Switching on replaces whatever handler is installed; switching off removes the handler only
    // if it is still this frame's, so one assigned by the host in the meantime survives.
    if (on)
        DBGridEh1->OnTitleBtnClick = Handlers::TitleBtn{this};
    else if (Handlers::isOurs<Handlers::TitleBtn>(DBGridEh1->OnTitleBtnClick, this))
        DBGridEh1->OnTitleBtnClick = nullptr;
}

void TBaseListFrame::GridTitleBtnClick(int, TColumnEh *Column)
{
    if (!Column || !Column->Field())
        return;
    // The id must be read before sorting, because positions change with the new order; afterwards
    // the same record is looked up by its key and the cursor moved back to it.
    const QVariant id = GetCurrentNodeID();
    SortByField(DBGridEh1, Column->FieldName());
    if (id.isNull())
        return;
    TADODataSet *d = boundDataSet();
    const int p = ListFrameRules::FindNodePosition(d, m_keyFields, id);
    if (p >= 0)
        d->setCurrentPosition(p);
}

void SortByField(QWidget *control, const QString &fieldName)
{
    if (!control || fieldName.isEmpty())
        return;
    auto *grid = qobject_cast<TDBGridEh *>(control);
    TDataSource *source = grid ? grid->DataSource() : qobject_cast<TDataSource *>(control->property("DataSource").value<QObject *>());
    TADODataSet *d = source ? source->DataSet() : nullptr;
    if (!d || !d->Active())
        return;
    // Ascending applies when no column carries a marker, and to controls that are not grids.
    bool ascending = true;
    if (grid) {
        // The marked column gives the direction; this field's own marker is flipped first,
        // so a second click on a sorted column reverses it.
        for (TColumnEh *c : grid->columnList()) {
            TColumnTitleEh *t = c->Title();
            if (t->SortMarker() == smNoneEh)
                continue;
            if (isColumn(c, fieldName))
                t->setSortMarker(t->SortMarker() == smUpEh ? smDownEh : smUpEh);
            // Example: A is marked up and A is clicked, so its marker flips to down and the sort
            // is "A DESC". Clicking B next finds A still down, so B also starts with DESC and
            // takes over the marker. If several columns are marked, the last one in column order
            // decides.
            ascending = t->SortMarker() == smUpEh;
        }
    }
    d->setSort(fieldName + (ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
    if (grid)
        for (TColumnEh *c : grid->columnList())
            c->Title()->setSortMarker(isColumn(c, fieldName) ? (ascending ? smUpEh : smDownEh) : smNoneEh);
}

// ---------------------------------------------------------------- column visibility

TMenuItem *FindMenuItemByPath(TPopupMenu *menu, const QString &path, bool create, const TNotifyEvent &onClick)
{
    const QString p = path.trimmed();
    if (!menu || p.isEmpty())
        return nullptr;
    TMenuItem *current = menu->Items();
    for (const QString &part : StrToArray(p, QStringLiteral("|"))) {
        TMenuItem *next = current->Find(part);
        if (!next) {
            if (!create)
                return nullptr;
            next = new TMenuItem(menu);
            next->setCaption(part);
            current->Add(next);
        }
        current = next;
    }
    // Only the last entry of the path is given the handler; parents created on the way keep none.
    current->OnClick = onClick;
    return current;
}

void TBaseListFrame::setColVisibility(bool on)
{
    if (on == m_colVisibility)
        return;
    m_colVisibility = on;
    TPopupMenu *menu = DBGridEh1->PopupMenu();
    if (!menu)
        return;
    if (on) {
        // The test keeps the frame's own handler from being saved as the previous one after an off
        // and on cycle; GridPopupMenuPopup would then call itself without end.
        if (!Handlers::isOurs<Handlers::Popup>(menu->OnPopup, this)) {
            m_savedPopupHandler = menu->OnPopup;
            menu->OnPopup = Handlers::Popup{this};
        }
        return;
    }
    TMenuItem *root = menu->Items();
    // Switching off hides the submenu and the separator before it instead of deleting them. The
    // popup handler stays installed, since it still has to pass the event on to the saved handler.
    if (TMenuItem *show = root->Find(ShowMenu)) {
        show->setVisible(false);
        const int i = root->IndexOf(show);
        if (i > 0 && root->Items(i - 1)->IsLine())
            root->Items(i - 1)->setVisible(false);
    }
}

void TBaseListFrame::GridPopupMenuPopup(QObject *Sender)
{
    if (m_savedPopupHandler) {
        // Calling through a local copy keeps the running handler alive even if the member is
        // reassigned during the call.
        const TNotifyEvent h = m_savedPopupHandler;
        h(Sender);
    }
    if (!m_colVisibility)
        return;
    TPopupMenu *menu = qobject_cast<TPopupMenu *>(Sender);
    if (!menu)
        menu = DBGridEh1->PopupMenu();
    if (!menu)
        return;
    TMenuItem *show = FindMenuItemByPath(menu, ShowMenu, true, {});
    show->setVisible(true);
    TMenuItem *root = menu->Items();
    const int i = root->IndexOf(show);
    if (i > 0) {
        TMenuItem *before = root->Items(i - 1);
        // A separator hidden by setColVisibility is shown again. Otherwise a new one goes in at
        // the submenu's index and pushes the submenu down by one, so the next popup finds it there
        // and adds no second.
        if (before->IsLine()) {
            before->setVisible(true);
        } else {
            auto *sep = new TMenuItem(menu);
            sep->setCaption(QStringLiteral("-"));
            root->Insert(i, sep);
        }
    }
    const TNotifyEvent click = [this](QObject *s) { ColVisibilityItemClick(s); };
    const QList<TColumnEh *> columns = DBGridEh1->columnList();
    for (int c = 0; c < columns.size(); ++c) {
        TMenuItem *item = FindMenuItemByPath(menu, ShowMenu + u'|' + columns.at(c)->Title()->Caption(), true, click);
        // The tag carries the column index to ColVisibilityItemClick. It is rewritten at each
        // popup, as is the check mark, so both follow columns that were moved, hidden or shown
        // since the last one.
        item->setTag(c);
        item->setChecked(columns.at(c)->Visible());
    }
}

void TBaseListFrame::ColVisibilityItemClick(QObject *Sender)
{
    auto *item = qobject_cast<TMenuItem *>(Sender);
    if (!item || item->Tag() < 0)
        return;
    TPopupMenu *menu = item->GetParentMenu();
    auto *grid = menu ? qobject_cast<TDBGridEh *>(menu->PopupComponent()) : nullptr;
    // The grid may have fewer columns than when the tags were written, so the index is checked
    // again before use.
    if (!grid || item->Tag() >= grid->ColumnCount())
        return;
    TColumnEh *column = grid->Columns(item->Tag());
    if (item->Checked()) {
        bool otherVisible = false;
        for (TColumnEh *c : grid->columnList())
            otherVisible = otherVisible || (c != column && c->Visible());
        // The last visible column cannot be hidden.
        if (!otherVisible)
            return;
    }
    column->setVisible(!item->Checked());
}

// ---------------------------------------------------------------- multi-selection gestures

void TBaseListFrame::SelectColumnGetCellParams(TColumnEh *, TColCellParamsEh &Params)
{
    bool checked = false;
    if (m_selected && !m_selected->IsEmpty()) {
        try {
            checked = m_selected->Contains(NodeIdAt(Params.Row));
        } catch (const std::runtime_error &) {
        }
    }
    Params.CheckState = checked ? Qt::Checked : Qt::Unchecked;
}

// Any existing selection is cleared first, even a partial one: with 3 of 10 rows selected, one
// click empties the selection and a second selects every row that OnCanSelect allows.
void TBaseListFrame::GridTitleClick(TColumnEh *Column)
{
    if (!m_selected || !isColumn(Column, Select))
        return;
    m_anchorRecNo = -1;
    if (!m_selected->IsEmpty()) {
        m_selected->Clear();
    } else if (TADODataSet *d = boundDataSet(); d && d->Active()) {
        ListFrameRules::SelectAll(*m_selected, *d, keyFieldsOrEmpty(), canSelectFn());
    }
    DBGridEh1->Invalidate();
}

void TBaseListFrame::GridMouseDown(QObject *, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    TADODataSet *d = boundDataSet();
    if (!d || !d->Active() || d->IsEmpty() || !m_selected)
        return;
    const TGridCoord cell = DBGridEh1->MouseCoord(X, Y);
    // Leaves out clicks outside the cells, in the indicator column and in the title row: with an
    // indicator offset of 1, X = 0 gives -1 and is ignored.
    if (cell.X < 0 || cell.X - DBGridEh1->IndicatorOffset() < 0 || cell.Y <= 0)
        return;
    TColumnEh *column = DBGridEh1->ColumnAtCoord(cell.X);
    const int position = DBGridEh1->PositionAtCoord(cell.Y);
    if (!column || position < 0)
        return;
    // The anchor counts records from 1, so position 4 is stored as 5; -1 means no anchor.
    const int recNo = position + 1;
    // Dropping other modifiers, such as the keypad flag, lets the exact comparison with Ctrl below
    // work.
    const Qt::KeyboardModifiers mods = Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool onSelect = isColumn(column, Select);
    const bool left = Button == Qt::LeftButton;
    // In the selection column any button toggles the row, whatever the modifiers, and the anchor
    // stays where it was. Elsewhere only Ctrl with the left button does so, and that moves the
    // anchor.
    if (onSelect || (left && mods == Qt::ControlModifier)) {
        if (!onSelect)
            m_anchorRecNo = recNo;
        if (ListFrameRules::ToggleSelected(*m_selected, NodeIdAt(position), canSelectFn()))
            DBGridEh1->Invalidate();
        return;
    }
    if (left && (mods & Qt::ShiftModifier)) {
        // Without an anchor the first Shift click only sets one and selects nothing. Later Shift
        // clicks keep it, so with the anchor at 3, clicks on 7 and then 5 pass the ranges 3 to 7
        // and 3 to 5.
        if (m_anchorRecNo == -1) {
            m_anchorRecNo = recNo;
            return;
        }
        ListFrameRules::SelectRange(*m_selected, *d, keyFieldsOrEmpty(), m_anchorRecNo, recNo, canSelectFn());
        DBGridEh1->Invalidate();
        return;
    }
    // Other buttons drop the anchor but leave the selection as it is, so a right click does not
    // disturb the selected rows.
    if (!left) {
        m_anchorRecNo = -1;
        return;
    }
    m_anchorRecNo = recNo;
    const QVariant id = NodeIdAt(position);
    // A refused row leaves the selection unchanged, although the anchor has already moved to it.
    if (id.isNull() || !CanSelect(id))
        return;
    if (m_multiSelectEx) {
        // The empty predicate is enough here because CanSelect has just been asked for this id.
        ListFrameRules::ToggleSelected(*m_selected, id, {});
    } else {
        m_selected->Clear();
        m_selected->Add(id);
    }
    DBGridEh1->Invalidate();
}
