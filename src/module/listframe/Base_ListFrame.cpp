/*
 * Shows a data set in a grid and turns menu, keyboard and mouse commands into calls of the host's
 * event handlers, identifying records by a node id read from the key fields. A command ends in
 * runNodeAction or acAddExecute; when the handler reports a change, RefreshAndLocate has the host
 * reload the data and then restores sort, selection and cursor. The key fields, the optional list
 * m_selected and the data set bound to dsData are shared by nearly all of this. Serial numbers,
 * multi-selection and verification each add their own leading columns, whose positions depend on
 * one another, and adjust the frozen column count to match.
 */
#include "Base_ListFrame.h"
#include "Base_ListFrame_p.h"
#include "BaseListFrame_Select.h"
#include "ColumnSpec.h"
#include "TADODataSet.h"
#include "TFilterConditionSet.h"
#include "TDBGridEhModel.h"
#include "TQyEdit.h"
#include "TqyComboBoxValue.h"
#include "WaitForm.h"
#include "qyModal.h"
#include "qyMsgBox.h"
#include "qyPubUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QVBoxLayout>

using namespace ListFrameNames;
using ListFrameRules::NodeAction;

namespace {

// Restores the display updates and the cursor a reload changed, also when it throws.
class ReloadGuard
{
public:
    explicit ReloadGuard(TADODataSet *ds)
    {
        // An inactive data set is left alone, and m_suspended stays null so that the destructor
        // does not resume it. The QPointer also turns null if the data set is destroyed during the
        // reload.
        if (ds && ds->Active()) {
            ds->DisableControls();
            m_suspended = ds;
        }
        // Override cursors form a stack, so this call needs exactly one restoreOverrideCursor,
        // which the destructor makes.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~ReloadGuard()
    {
        // Only the data set suspended here is resumed: one handed back by OnRefresh was never
        // suspended by the reload, and resuming it would unbalance its own count.
        if (m_suspended)
            m_suspended->EnableControls();
        QApplication::restoreOverrideCursor();
    }
    ReloadGuard(const ReloadGuard &) = delete;
    ReloadGuard &operator=(const ReloadGuard &) = delete;

private:
    QPointer<TADODataSet> m_suspended;
};

// A null action makes a separator: the item gets the caption "-" instead.
TMenuItem *addItem(TPopupMenu *menu, const char *name, TAction *action)
{
    auto *item = new TMenuItem(menu, QString::fromLatin1(name));
    if (action)
        item->setAction(action);
    else
        item->setCaption(QStringLiteral("-"));
    menu->Items()->Add(item);
    return item;
}

} // namespace

TBaseListFrame::TBaseListFrame(QWidget *owner, const QString &name) : QFrame(owner)
{
    setObjectName(name.isEmpty() ? QStringLiteral("BaseListFrame") : name);
    resize(557, 343);
    QFont listFont(QStringLiteral("宋体"));
    listFont.setPixelSize(13);
    setFont(listFont);

    dsData = new TDataSource(this);
    dsData->setObjectName(QStringLiteral("dsData"));
    PopupMenu1 = new TPopupMenu(this, QStringLiteral("PopupMenu1"));
    ActionList1 = new TActionList(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));

    acAdd = new TAction(ActionList1, QStringLiteral("acAdd"), QStringLiteral("新建"), QKeySequence(Qt::Key_Insert), 15);
    acOpen = new TAction(ActionList1, QStringLiteral("acOpen"), QStringLiteral("查看"), QKeySequence(Qt::Key_Return), 17);
    acEdit = new TAction(ActionList1, QStringLiteral("acEdit"), QStringLiteral("编辑"), QKeySequence(), 8);
    acDel = new TAction(ActionList1, QStringLiteral("acDel"), QStringLiteral("删除"), QKeySequence(Qt::Key_Delete), 0);
    acUndo = new TAction(ActionList1, QStringLiteral("acUndo"), QStringLiteral("撤销"), QKeySequence(), 0);
    acVerify = new TAction(ActionList1, QStringLiteral("acVerify"), QStringLiteral("复核"), QKeySequence(), 1);
    acUnVerify = new TAction(ActionList1, QStringLiteral("acUnVerify"), QStringLiteral("取消复核"), QKeySequence(), 2);
    acRefresh = new TAction(ActionList1, QStringLiteral("acRefresh"), QStringLiteral("刷新"), QKeySequence(Qt::Key_F5), 20);
    acFind = new TAction(ActionList1, QStringLiteral("acFind"), QStringLiteral("查找"),
                         QKeySequence(Qt::ControlModifier | Qt::Key_F), 17);
    acClose = new TAction(ActionList1, QStringLiteral("acClose"), QStringLiteral("关闭"), QKeySequence(), 3);
    acOpen->setVisible(false);
    for (TAction *action : {acUndo, acVerify, acUnVerify}) {
        action->setVisible(false);
        action->setEnabled(false);
    }

    acAdd->OnExecute = [this](QObject *s) { acAddExecute(s); };
    acOpen->OnExecute = [this](QObject *s) { acOpenExecute(s); };
    acEdit->OnExecute = [this](QObject *s) { acEditExecute(s); };
    acDel->OnExecute = [this](QObject *s) { acDelExecute(s); };
    acUndo->OnExecute = [this](QObject *s) { acUndoExecute(s); };
    acVerify->OnExecute = [this](QObject *s) { acVerifyExecute(s); };
    acUnVerify->OnExecute = [this](QObject *s) { acUnVerifyExecute(s); };
    acRefresh->OnExecute = [this](QObject *s) { acRefreshExecute(s); };
    acFind->OnExecute = [this](QObject *s) { acFindExecute(s); };
    acClose->OnExecute = [this](QObject *s) { acCloseExecute(s); };
    // These three share one update handler because they need the same thing, a record to work on;
    // acSelectUpdate finds out from the sender which one it is enabling.
    for (TAction *action : {acOpen, acEdit, acDel})
        action->OnUpdate = [this](QObject *s) { acSelectUpdate(s); };
    acFind->OnUpdate = [this](QObject *s) { acFindUpdate(s); };

    NacOpen = addItem(PopupMenu1, "NacOpen", acOpen);
    NacOpen->setDefault(true);
    NacVerify = addItem(PopupMenu1, "NacVerify", acVerify);
    Nac_Sep1 = addItem(PopupMenu1, "Nac_Sep1", nullptr);
    Nac_Sep1->setVisible(false);
    NacAdd = addItem(PopupMenu1, "NacAdd", acAdd);
    NacEdit = addItem(PopupMenu1, "NacEdit", acEdit);
    // The menu item has a shortcut of its own, since acEdit is created without one.
    NacEdit->setShortCut(QKeySequence(Qt::Key_F2));
    NacDel = addItem(PopupMenu1, "NacDel", acDel);
    NacUndo = addItem(PopupMenu1, "NacUndo", acUndo);
    NacUndo->setCaption(QStringLiteral("撤回"));
    Nac_SepCheck = addItem(PopupMenu1, "Nac_SepCheck", nullptr);
    NacUnVerify = addItem(PopupMenu1, "NacUnVerify", acUnVerify);
    Nac_Sep2 = addItem(PopupMenu1, "Nac_Sep2", nullptr);
    NacRefresh = addItem(PopupMenu1, "NacRefresh", acRefresh);
    NacFind = addItem(PopupMenu1, "NacFind", acFind);

    DBGridEh1 = new TDBGridEh(this, QStringLiteral("DBGridEh1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(DBGridEh1);
    DBGridEh1->setFont(listFont);
    DBGridEh1->horizontalHeader()->setFont(listFont);
    DBGridEh1->setReadOnly(true);
    DBGridEh1->setFlat(true);
    DBGridEh1->setTitlesVisible(true);
    DBGridEh1->setIndicatorVisible(true);
    DBGridEh1->setDataSource(dsData);
    DBGridEh1->setPopupMenu(PopupMenu1);
    DBGridEh1->OnDblClick = [this](QObject *s) { GridListDblClick(s); };
    DBGridEh1->OnKeyDown = [this](QObject *s, int &key, Qt::KeyboardModifiers shift) { DBGridEh1KeyDown(s, key, shift); };
    DBGridEh1->OnGetCellParams = [this](QObject *s, TColumnEh *c, TColCellParamsEh &p) { DBGridEh1GetCellParams(s, c, p); };
    DBGridEh1->OnDrawColumnCell = [this](QObject *s, TGridCanvas &canvas, const QRect &r, int dataCol, TColumnEh *c,
                                         TGridDrawState state) { DBGridEh1DrawColumnCell(s, canvas, r, dataCol, c, state); };
    setFocusProxy(DBGridEh1);

    m_cellParams = std::make_unique<TColCellParamsEh>();
    m_anchorRecNo = -1;
    m_savedPopupHandler = nullptr;
    m_verifyEnabled = false;
    m_verifyModes = TVerifyModes{vmUnVerify};
    // Runs after all the actions exist, so each one without a hint of its own shows its caption as
    // the hint.
    for (TAction *action : ActionList1->actions())
        if (!action->HasOwnHint())
            action->setHint(action->Caption());
}

TBaseListFrame::~TBaseListFrame()
{
    // The grid's handlers call back into this frame; the grid outlives this destructor body.
    DBGridEh1->OnTitleClick = nullptr;
    DBGridEh1->OnTitleBtnClick = nullptr;
    DBGridEh1->OnMouseDown = nullptr;
    DBGridEh1->OnDblClick = nullptr;
    DBGridEh1->OnKeyDown = nullptr;
    DBGridEh1->OnGetCellParams = nullptr;
    DBGridEh1->OnDrawColumnCell = nullptr;
    if (TColumnEh *c = ::FindColumn(DBGridEh1, Select, false))
        c->OnGetCellParams = nullptr;
    PopupMenu1->OnPopup = nullptr;
}

// ---------------------------------------------------------------- properties

void TBaseListFrame::setLookField(const QString &value)
{
    if (value == m_lookField)
        return;
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) {
        // The key fields stay, but node-id reads answer null while LookField is empty.
        m_lookField.clear();
        return;
    }
    // m_keyFields is split from the normalized text, so the two have to be set together. For an
    // empty value only m_lookField is cleared, which is why the readers test m_lookField and not
    // the list.
    m_lookField = ListFrameRules::NormalizeLookField(trimmed);
    m_keyFields = ListFrameRules::SplitKeyFields(m_lookField);
}

// There is no separate flag: the presence of the execute handler is the state. setFindEnabled sets
// or clears that handler, and acFindUpdate tests it as well.
bool TBaseListFrame::FindEnabled() const
{
    return bool(acFind->OnExecute);
}

void TBaseListFrame::setFindEnabled(bool on)
{
    if (on == FindEnabled())
        return;
    if (on)
        acFind->OnExecute = [this](QObject *s) { acFindExecute(s); };
    else
        acFind->OnExecute = nullptr;
    acFind->Update();
}

void TBaseListFrame::setOnOpenNode(TEditNodeEvent handler)
{
    // Setting an empty handler does not hide the menu item again; acOpenExecute then simply does
    // nothing.
    m_onOpenNode = std::move(handler);
    if (m_onOpenNode) {
        acOpen->setVisible(true);
        Nac_Sep1->setVisible(true);
        NacOpen->setDefault(true);
    }
}

TADODataSet *TBaseListFrame::boundDataSet() const
{
    return dsData->DataSet();
}

void TBaseListFrame::changeFrozenCols(int delta)
{
    // The count is kept from going below zero. Each caller that adds a frozen column with +1 has
    // to take it back with -1 when the column goes.
    DBGridEh1->setFrozenCols(qMax(0, DBGridEh1->FrozenCols() + delta));
}

int TBaseListFrame::serialColumnIndex() const
{
    TColumnEh *c = ::FindColumn(DBGridEh1, SerialNO, false);
    return c ? c->Index() : -1;
}

bool TBaseListFrame::CanSelect(const QVariant &id) const
{
    if (!OnCanSelect)
        return true;
    bool can = true;
    // The handler is copied before the call, so it can replace or clear OnCanSelect while it runs
    // without destroying the function being executed. can starts as true, so a handler that leaves
    // it alone allows the record.
    const TCanSelectEvent h = OnCanSelect;
    h(id, can);
    return can;
}

ListFrameRules::CanSelectFn TBaseListFrame::canSelectFn() const
{
    if (!OnCanSelect)
        return {};
    // The returned function refers to this frame and must not be kept longer than the frame lives.
    return [this](const QVariant &id) { return CanSelect(id); };
}

QStringList TBaseListFrame::keyFieldsOrEmpty() const
{
    // m_keyFields still holds the former fields after LookField was cleared, so it may not be
    // handed out unchecked.
    return m_lookField.isEmpty() ? QStringList() : m_keyFields;
}

QVariant TBaseListFrame::NodeIdAt(int position) const
{
    TADODataSet *ds = boundDataSet();
    // Positions start at 0: with 5 records 0 to 4 are valid, and 5 gives null just like a closed
    // data set or an empty LookField.
    if (!ds || !ds->Active() || m_lookField.isEmpty() || position < 0 || position >= ds->RecordCount())
        return QVariant();
    return ListFrameRules::TNodeReader(ds, m_keyFields).at(position);
}

TColumnEh *TBaseListFrame::FindColumn(const QString &fieldName, bool autoCreate)
{
    return ::FindColumn(DBGridEh1, fieldName, autoCreate);
}

void TBaseListFrame::ApplyColumnSpec(TColumnEh *column, const QString &spec)
{
    ::ApplyColumnSpec(column, spec);
}

// ---------------------------------------------------------------- reload

QVariant TBaseListFrame::GetCurrentNodeID() const
{
    // m_rawKeyRead is worked out in RefreshAndLocate after each reload that leaves an open data
    // set, so this read relies on the state of the last reload.
    return ListFrameRules::CurrentNodeId(boundDataSet(), m_lookField, m_keyFields, m_rawKeyRead);
}

void TBaseListFrame::RefreshList()
{
    RefreshAndLocate(QVariant());
}

// Reloads through OnRefresh and puts the cursor back. With a null NodeID the current record's id
// is taken before the reload and no position is kept. With a given id the present record number is
// remembered too, so that RestoreCursor has a position to go by besides the id. Nothing happens
// without an OnRefresh handler.
void TBaseListFrame::RefreshAndLocate(const QVariant &NodeID)
{
    if (!OnRefresh)
        return;
    TADODataSet *d = boundDataSet();
    // Lives until the end of the method, so the grid is not updated while the sort, the binding
    // and the cursor are still being put right.
    const ReloadGuard guard(d);
    QVariant n = NodeID;
    int p = -1;
    if (n.isNull())
        n = GetCurrentNodeID();
    else
        p = (d && d->Active()) ? d->RecNo() : -1;

    const TRefreshEvent refresh = OnRefresh;
    if (m_sortEnabled && d) {
        // The sort is read before the handler runs, because reopening or replacing the data set
        // may lose it. Afterwards d is tested again: the handler can leave it null or closed.
        const QString sort = d->Sort();
        refresh(d);
        if (!sort.isEmpty() && d && d->Active())
            d->setSort(sort);
    } else {
        refresh(d);
    }
    // The handler may have put another data set into d; binding it here lets the grid and the
    // later boundDataSet calls see the new one.
    if (dsData->DataSet() != d)
        dsData->setDataSet(d);
    if (d && d->Active())
        m_rawKeyRead = ListFrameRules::ComputeRawKeyRead(d, m_lookField, m_keyFields);
    // Comes after the reload because the selected ids have to be checked against the new records.
    if (m_selected)
        ListFrameRules::PruneSelection(*m_selected, d, m_lookField, m_keyFields, canSelectFn());
    if (d && d->Active()) {
        if (m_lookField.isEmpty()) {
            // On a load without a LookField the first field of the data set becomes the key. The
            // cursor is not moved then, since no id could have been read before.
            if (d->FieldCount() > 0)
                setLookField(d->Fields(0)->FieldName());
        } else {
            ListFrameRules::RestoreCursor(*d, m_keyFields, n, p);
        }
    }
    DBGridEh1->Invalidate();
}

// ---------------------------------------------------------------- actions

void TBaseListFrame::runNodeAction(NodeAction kind, const TEditNodeEvent &event)
{
    if (!event)
        return;
    // The current record is needed without multi-selection, and with an empty selection only for
    // Open and Edit. With multi-selection on and nothing ticked, Del, Verify, Undo and UnVerify
    // therefore do not fall back on the record under the cursor.
    const bool needCurrent = !m_selected
                             || (m_selected->IsEmpty() && (kind == NodeAction::Open || kind == NodeAction::Edit));
    const QVariant id = ListFrameRules::ActionNodeId(kind, m_selected.get(), needCurrent ? GetCurrentNodeID() : QVariant());
    if (id.isNull())
        return;
    const TEditNodeEvent h = event;
    // The handler may destroy the frame, for instance by closing its window, so self is tested
    // before any member is used again.
    QPointer<TBaseListFrame> self(this);
    const bool changed = h(id);
    // Opening a node does not reload the list, whatever its handler returns.
    if (kind != NodeAction::Open && changed && self)
        RefreshAndLocate(id);
}

void TBaseListFrame::acAddExecute(QObject *)
{
    if (!OnAddNode)
        return;
    const TAddNodeEvent h = OnAddNode;
    QVariant id;
    QPointer<TBaseListFrame> self(this);
    // If the handler reports success but id is still null, the reload stays at the current record.
    if (h(id) && self)
        RefreshAndLocate(id);
}

void TBaseListFrame::acOpenExecute(QObject *)
{
    runNodeAction(NodeAction::Open, m_onOpenNode);
}

void TBaseListFrame::acEditExecute(QObject *)
{
    runNodeAction(NodeAction::Edit, OnEditNode);
}

void TBaseListFrame::acDelExecute(QObject *)
{
    runNodeAction(NodeAction::Del, OnDelNode);
}

void TBaseListFrame::acVerifyExecute(QObject *)
{
    runNodeAction(NodeAction::Verify, OnVerifyNode);
}

void TBaseListFrame::acUndoExecute(QObject *)
{
    runNodeAction(NodeAction::Undo, OnUndoNode);
}

void TBaseListFrame::acUnVerifyExecute(QObject *)
{
    runNodeAction(NodeAction::UnVerify, OnUnVerifyNode);
}

void TBaseListFrame::acRefreshExecute(QObject *)
{
    RefreshList();
}

void TBaseListFrame::acFindExecute(QObject *)
{
    TADODataSet *records = boundDataSet();
    if (!records || !records->Active() || records->IsEmpty() || DBGridEh1->ColumnCount() < 1)
        return;

    // One field entry per column that can be compared: shown, no check boxes, a field of
    // the data set.
    QList<int> columnOfField;
    QStringList kinds, titles, names;
    for (int i = 0; i < DBGridEh1->ColumnCount(); ++i) {
        TColumnEh *column = DBGridEh1->Columns(i);
        if (!column->Visible() || column->Checkboxes())
            continue;
        TField *field = records->FindField(column->FieldName());
        if (!field)
            continue;
        // columnOfField, kinds, titles and names grow together, so one entry number fits all four.
        // If column 0 has check boxes and columns 1 and 2 qualify, entry 0 stands for column 1 and
        // entry 1 for column 2.
        columnOfField << i;
        switch (field->DataType()) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::Float:
        case FieldType::BigInt:
        case FieldType::BCD:
            // A numeric column with a lookup shows texts instead of its stored keys, so it gets
            // the text editor and operators, and its condition is built from the key and pick
            // lists below.
            kinds << (column->HasLookup() ? FilterKind::String : FilterKind::Number);
            break;
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::DateTime:
            kinds << FilterKind::Date;
            break;
        default:
            kinds << FilterKind::String;
        }
        titles << column->Title()->Caption();
        names << column->FieldName();
    }
    if (columnOfField.isEmpty()) {
        // Empty field boxes would leave nothing to choose and no kind to look up.
        qyMsgBox(QStringLiteral("当前列表没有可以筛选的列。"), QStringLiteral("筛选条件设置"),
                 MsgBoxFlag::OK | MsgBoxFlag::IconInformation);
        return;
    }

    auto dialog = TBaseDialogForm::Create<TSelectForm>();
    // All ten boxes are filled, also those of hidden rows, because a row revealed later needs its
    // choices at once.
    for (TqyComboBoxValue *box : dialog->zd) {
        for (int entry = 0; entry < titles.size(); ++entry)
            box->AddItemValue(titles.at(entry), names.at(entry));
        box->setCurrentIndex(0);
    }
    // The kinds have to be in place before the first row is set up; without them it would be
    // treated as a text field.
    dialog->FieldKinds = kinds;
    dialog->SetupConditionRow(QStringLiteral("1"));
    if (ShowModal(dialog.get()) != ModalResult::mrOk)
        return;

    TFilterConditionSet conditions;
    for (int row = 1; row <= dialog->RowCount(); ++row) {
        const int entry = dialog->zd[row - 1]->currentIndex();
        // A row without a selected field adds no condition.
        if (entry < 0 || entry >= columnOfField.size())
            continue;
        TColumnEh *column = DBGridEh1->Columns(columnOfField.at(entry));
        TField *field = records->FindField(column->FieldName());
        if (!field)
            continue;
        const QString op = dialog->tj[row - 1]->GetValue();
        if (column->HasLookup())
            conditions.addLookupCondition(field->Index(), op, dialog->Edit[row - 1]->text(), column->KeyList(), column->PickList());
        else
            conditions.addCondition(field->Index(), op, dialog->RowConditionValue(row), kinds.at(entry) == FilterKind::Date);
    }

    // Display updates resume and the wait window closes also when the pass fails.
    struct Suspend
    {
        // If the pass throws, the wait window closes first, being declared later, and then this
        // destructor resumes the display.
        QPointer<TADODataSet> ds;
        ~Suspend()
        {
            if (ds)
                ds->EnableControls();
        }
    };
    records->Last();
    records->DisableControls();
    Suspend suspend{records};
    WaitFormGuard wait(QStringLiteral("正在努力为您筛选数据，请稍候..."));
    conditions.apply(*records);
    // The pass ends on the first record, as a walk from the last record back would.
    records->First();
    // Cleared before the explicit EnableControls so that the destructor does not resume a second
    // time, which would unbalance the data set's count.
    suspend.ds = nullptr;
    records->EnableControls();
    wait.setText(QStringLiteral("筛选数据成功"));
}

void TBaseListFrame::acCloseExecute(QObject *)
{
    QWidget *form = window();
    // window() returns the frame itself when it has no enclosing window; in that case nothing is
    // closed.
    if (form && form != this)
        form->close();
}

void TBaseListFrame::acSelectUpdate(QObject *Sender)
{
    auto *a = qobject_cast<TAction *>(Sender);
    if (!a)
        return;
    TADODataSet *d = boundDataSet();
    // With multi-selection on, a current record is not enough: at least one id has to be in the
    // selection.
    a->setEnabled(d && d->Active() && !d->IsEmpty() && bool(a->OnExecute) && (!m_selected || !m_selected->IsEmpty()));
}

void TBaseListFrame::acFindUpdate(QObject *)
{
    TADODataSet *d = boundDataSet();
    acFind->setEnabled(d && d->Active() && !d->IsEmpty() && bool(acFind->OnExecute));
}

// ---------------------------------------------------------------- keyboard, mouse, focus

void TBaseListFrame::GridListDblClick(QObject *)
{
    const QPoint pos = DBGridEh1->MousePos();
    // Double clicks outside the columns or on the title row are ignored. With titles shown, row 0
    // is the title, so records begin at Y = 1; without them they begin at 0.
    const TGridCoord cell = DBGridEh1->MouseCoord(pos.x(), pos.y());
    if (cell.X < 0 || !DBGridEh1->ColumnAtCoord(cell.X))
        return;
    if (cell.Y < (DBGridEh1->TitlesVisible() ? 1 : 0))
        return;
    QPointer<TBaseListFrame> self(this);
    // Returns whether the item is the default one, not whether it did anything. Edit is asked
    // first, and Open runs only when Edit is not the default item.
    auto runDefault = [](TMenuItem *item, TAction *fallback) {
        if (!item->Default())
            return false;
        if (TAction *a = item->Action())
            a->Execute();
        else if (item->OnClick)
            item->Click();
        else
            fallback->Execute();
        return true;
    };
    if (runDefault(NacEdit, acEdit) || !self)
        return;
    runDefault(NacOpen, acOpen);
}

void TBaseListFrame::DBGridEh1KeyDown(QObject *, int &Key, Qt::KeyboardModifiers Shift)
{
    if (Key != Qt::Key_C || !(Shift & Qt::ControlModifier))
        return;
    const QModelIndex cur = DBGridEh1->currentIndex();
    if (!cur.isValid())
        return;
    const int position = DBGridEh1->gridModel()->positionOf(cur.row());
    if (position < 0)
        return;
    // Copies the text as displayed in the one current cell. Key is then set to 0 to tell the
    // caller that the key has been used up; in the early returns it stays unchanged.
    QApplication::clipboard()->setText(DBGridEh1->CellDisplayText(position, cur.column()));
    Key = 0;
}

void TBaseListFrame::SetZOrder(bool topMost)
{
    // raise() and lower() send a ZOrderChange event at once. The flag keeps event() from reacting
    // to it, so the action lists move only once, and only when going to the front.
    m_inSetZOrder = true;
    if (topMost)
        raise();
    else
        lower();
    m_inSetZOrder = false;
    if (topMost)
        bringActionListsToFront();
}

bool TBaseListFrame::event(QEvent *e)
{
    const bool r = QFrame::event(e);
    if (e->type() == QEvent::ZOrderChange && !m_inSetZOrder && parentWidget()) {
        // Raised by other code: the same as being brought to the front.
        QWidget *top = nullptr;
        // Qt keeps sibling widgets in stacking order within the children list, so the last child
        // that is no window is the topmost one. The frame acts only if that is itself; being
        // lowered causes the same event.
        for (QObject *o : parentWidget()->children())
            if (o->isWidgetType() && !static_cast<QWidget *>(o)->isWindow())
                top = static_cast<QWidget *>(o);
        if (top == this)
            bringActionListsToFront();
    }
    return r;
}

void TBaseListFrame::bringActionListsToFront()
{
    if (isVisible() && isEnabled() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::OtherFocusReason);
    else if (isVisible() && isEnabled())
        DBGridEh1->setFocus(Qt::OtherFocusReason);
    QWidget *form = window();
    if (!form)
        return;
    // Lists owned by the frame go first, keeping their own order among themselves.
    QList<TActionList *> own;
    // A list belongs to the frame when the frame is found anywhere up its parent chain, so lists
    // of nested objects count too.
    for (TActionList *l : TActionList::FormActionLists(form))
        for (QObject *p = l->parent(); p; p = p->parent())
            if (p == this) {
                own.append(l);
                break;
            }
    // Each call puts its list at the very front, so going backwards keeps the order: for A, B
    // first B moves and then A, which ends as A, B.
    for (auto it = own.crbegin(); it != own.crend(); ++it)
        (*it)->BringToFront();
}

// ---------------------------------------------------------------- verification, serial numbers

void TBaseListFrame::SetVerifyEnabled(bool on)
{
    if (on == m_verifyEnabled)
        return;
    // Verification without any mode counts as off, so switching it on with an empty mode set
    // changes nothing.
    const bool effective = on && !m_verifyModes.isEmpty();
    if (effective == m_verifyEnabled)
        return;
    setVerifyState(effective);
}

void TBaseListFrame::SetVerifyModes(TVerifyModes modes)
{
    // Modes are accepted only while verification is on; a call made before SetVerifyEnabled(true)
    // has no effect. An empty set given while it is on switches verification off and removes its
    // columns.
    if (!m_verifyEnabled || modes == m_verifyModes)
        return;
    m_verifyModes = modes;
    if (modes.isEmpty())
        setVerifyState(false);
    else
        applyVerifyVisibility();
}

void TBaseListFrame::applyVerifyVisibility()
{
    acVerify->setVisible(m_verifyEnabled);
    acUndo->setVisible(m_verifyEnabled && m_verifyModes.contains(vmUndo));
    acUnVerify->setVisible(m_verifyEnabled && m_verifyModes.contains(vmUnVerify));
}

void TBaseListFrame::setVerifyState(bool on)
{
    m_verifyEnabled = on;
    DBGridEh1->BeginColumnsUpdate();
    if (on) {
        // The state column goes right behind the leading special columns. With serial numbers at 0
        // and the selection column at 1 it gets 2; with serial numbers alone it gets 1, and with
        // neither 0.
        int position = 0;
        if (m_selected) {
            if (TColumnEh *s = ::FindColumn(DBGridEh1, Select, false))
                position = s->Index() + 1;
        } else if (m_showSerialNo) {
            const int serial = serialColumnIndex();
            if (serial >= 0)
                position = serial + 1;
        }
        TColumnEh *state = ::FindColumn(DBGridEh1, State, true);
        ::ApplyColumnSpec(state, QStringLiteral("Width=30;Title=状态;align=center;Index=") + QString::number(position));
        // Keys and texts are paired by position, so a stored "2" is shown as "新增". Both lists need
        // the same length and order.
        state->setKeyList(QStringLiteral("0,1,2,3,4,5").split(u','));
        state->setPickList(QStringLiteral("未复核,复核,新增,修改,删除,作废").split(u','));
        // One dictionary read serves both user columns.
        QStringList codes, texts;
        FillDictionary(QStringLiteral("用户列表"), &codes, &texts);
        TColumnEh *modifier = ::FindColumn(DBGridEh1, Modifier, true);
        ::ApplyColumnSpec(modifier, QStringLiteral("Width=60;Title=修改人"));
        modifier->setKeyList(codes);
        modifier->setPickList(texts);
        TColumnEh *verifier = ::FindColumn(DBGridEh1, Verifier, true);
        ::ApplyColumnSpec(verifier, QStringLiteral("Width=60;Title=复核人"));
        verifier->setKeyList(codes);
        verifier->setPickList(texts);
        // Only the state column is counted as frozen; the two user columns get no Index among the
        // leading ones. The other branch takes back this one column although it removes three.
        changeFrozenCols(1);
    } else {
        for (const QString &name : {State, Modifier, Verifier})
            if (TColumnEh *c = ::FindColumn(DBGridEh1, name, false))
                DBGridEh1->RemoveColumn(c);
        changeFrozenCols(-1);
    }
    DBGridEh1->EndColumnsUpdate();
    applyVerifyVisibility();
}

void TBaseListFrame::setbShowSerialNO(bool on)
{
    if (on == m_showSerialNo)
        return;
    m_showSerialNo = on;
    // A record number remembered as the anchor before the switch is dropped; SetMultiSelect does
    // the same.
    m_anchorRecNo = -1;
    DBGridEh1->BeginColumnsUpdate();
    if (on) {
        TColumnEh *c = ::FindColumn(DBGridEh1, SerialNO, true);
        ::ApplyColumnSpec(c, QStringLiteral("Width=30;Title=序号;Index=0"));
        c->setMinWidth(30);
        // Equal minimum and maximum widths keep the column at 30.
        c->setMaxWidth(30);
        changeFrozenCols(1);
        DBGridEh1->setIndicatorVisible(false);
        c->setAlignment(Qt::AlignHCenter);
        // Serial numbers follow the shown order; sorting by title stops, SortEnabled keeps
        // its value.
        DBGridEh1->setTitleButtons(false);
        DBGridEh1->OnTitleBtnClick = nullptr;
    } else {
        if (TColumnEh *c = ::FindColumn(DBGridEh1, SerialNO, false))
            DBGridEh1->RemoveColumn(c);
        changeFrozenCols(-1);
    }
    DBGridEh1->EndColumnsUpdate();
}

// ---------------------------------------------------------------- multi-selection switch

void TBaseListFrame::SetMultiSelect(bool on)
{
    if (on == MultiSelect())
        return;
    m_anchorRecNo = -1;
    DBGridEh1->BeginColumnsUpdate();
    if (on) {
        // Whether this list exists is what tells the rest of the class that multi-selection is on;
        // an empty list means on with nothing selected.
        m_selected = std::make_unique<TNodeIdList>();
        // The column goes right behind the serial numbers, at index 1 when these are at 0, and
        // otherwise comes first.
        const int serial = serialColumnIndex();
        TColumnEh *c = ::FindColumn(DBGridEh1, Select, true);
        ::ApplyColumnSpec(c, QStringLiteral("Width=30;Title=选择;Checkbox=true;Index=")
                                 + QString::number(serial >= 0 ? serial + 1 : 0));
        c->OnGetCellParams = [this](TColumnEh *col, TColCellParamsEh &p) { SelectColumnGetCellParams(col, p); };
        DBGridEh1->OnTitleClick = Handlers::TitleClick{this};
        DBGridEh1->OnMouseDown = Handlers::MouseDown{this};
        changeFrozenCols(1);
        // Selection starts with the current record, so the actions have something to work on at
        // once; without a readable id it starts empty.
        const QVariant id = GetCurrentNodeID();
        if (!id.isNull())
            m_selected->Add(id);
    } else {
        m_selected.reset();
        // Only a handler installed by this frame is removed. If the host has put its own in place
        // meanwhile, that one stays.
        if (Handlers::isOurs<Handlers::TitleClick>(DBGridEh1->OnTitleClick, this))
            DBGridEh1->OnTitleClick = nullptr;
        if (Handlers::isOurs<Handlers::MouseDown>(DBGridEh1->OnMouseDown, this))
            DBGridEh1->OnMouseDown = nullptr;
        if (TColumnEh *c = ::FindColumn(DBGridEh1, Select, false))
            DBGridEh1->RemoveColumn(c);
        if (DBGridEh1->FrozenCols() > 0)
            changeFrozenCols(-1);
    }
    DBGridEh1->EndColumnsUpdate();
    DBGridEh1->Invalidate();
}
