/*
 * Builds the asset reclassification window: a tool bar, a query panel, a navigation tree and a
 * colour legend around record lists made by SHOW_ARCLS_List. Showing the window rebuilds the tree
 * and selects its first leaf, which creates a list, hooks its actions to this window, loads it and
 * binds the tool bar to it. A list gets its query from the panel through paramTrampoline and
 * BuildListParam. Its actions ask ActionGate whether the ticked or current records permit them.
 * The flags m_guardChange and m_destroying keep tree signals from acting during a rebuild or
 * teardown.
 */
#include "qyARCLS_Container.h"
#include "RightBits.h"
#include "Base_ListFrame.h"
#include "RecordActionRules.h"
#include "TADODataSet.h"
#include "TAction.h"
#include "TField.h"
#include "TImageList.h"
#include "TMessageEvent.h"
#include "TPopupMenu.h"
#include "TQyEdit.h"
#include "TRepExportExcel.h"
#include "TRepPrintAction.h"
#include "TToolBar.h"
#include "TXMLOperator.h"
#include "TqyComboBook.h"
#include "TqyComboBoxValue.h"
#include "TqyfDateTimePicker.h"
#include "WaitForm.h"
#include "qyARCLS.h"
#include "qyARCLS_Service.h"
#include "qyArclsLog.h"
#include "qyDate.h"
#include "qyPubUtils.h"
#include "qyvaLib.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <exception>
#include <type_traits>

namespace {

const QString BusinessCaption = QStringLiteral("资产重分类");

bool paramTrampoline(void *data, QString *param)
{
    // data must be the TFrmARCLS pointer itself, as tvYwlbChange passes it: the way back from
    // void* adjusts nothing, so a pointer to a base class would give a wrong address. False tells
    // the list that it got no parameters.
    return data && param && static_cast<TFrmARCLS *>(data)->BuildListParam(*param);
}

// The list frame an action belongs to (its action list's owner).
TBaseListFrame *ownerFrame(QObject *action)
{
    // Climbs from the action's parent to the nearest list frame. A null action, or one with no
    // list above it such as PrintAction, gives null, which ActionGate refuses.
    for (QObject *o = action ? action->parent() : nullptr; o; o = o->parent())
        if (auto *f = qobject_cast<TBaseListFrame *>(o))
            return f;
    return nullptr;
}

// Takes a null frame or a frame without a data source. The data set returned may still be closed,
// so callers check Active() before they rely on its records.
TADODataSet *boundData(const TBaseListFrame *frame)
{
    return frame && frame->dsData ? frame->dsData->DataSet() : nullptr;
}

bool hasRecords(const TBaseListFrame *frame)
{
    const TADODataSet *d = boundData(frame);
    return d && d->Active() && !d->IsEmpty();
}

// An action the frame publishes under name; null when it publishes none.
TAction *publishedAction(const QObject *frame, const char *name)
{
    // Looks only at properties declared with the class, so a dynamic property of that name does
    // not count. A null frame gives null, which lets callers pass CurrentFrame() unchecked.
    if (!frame || frame->metaObject()->indexOfProperty(name) < 0)
        return nullptr;
    return qobject_cast<TAction *>(frame->property(name).value<QObject *>());
}

// A coloured square for the legend.
QLabel *swatch(QWidget *parent, const QColor &colour)
{
    auto *l = new QLabel(parent);
    l->setFixedSize(27, 12);
    // A label does not paint its own background by default; with this on, it fills itself with the
    // palette's Window colour set below.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, colour);
    l->setPalette(p);
    return l;
}

QPixmap treePicture(QStyle::StandardPixmap which, bool selected)
{
    QPixmap pm = QApplication::style()->standardIcon(which).pixmap(20, 20);
    if (selected && !pm.isNull()) {
        // SourceAtop tints only where the icon has pixels, so its transparent surround stays
        // clear. The tint's alpha of 90 out of 255 covers about a third, leaving the icon
        // readable.
        QPainter p(&pm);
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(pm.rect(), QColor(0, 90, 200, 90));
    }
    return pm;
}

QLabel *label(QWidget *parent, const char *name, const QString &caption)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

// ---------------------------------------------------------------- creation

TFrmARCLS::TFrmARCLS(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("FrmARCLS"));
    setWindowTitle(QStringLiteral("FrmARCLS"));
    // No resize event comes while the window is hidden; Qt delivers it before the first show. So
    // resizeEvent cannot reach realign before the controls exist.
    resize(1300, 573);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    setFont(f);
    // Kept as a callback, so the rights are looked up when ActionGate needs them and not fixed at
    // creation.
    WindowRights = [this] { return GetFormGrantFunc(this); };
    // FormCreate fills and binds the controls made here, so this order must stay.
    createComponents();
    FormCreate(this);
}

TFrmARCLS::~TFrmARCLS()
{
    // Must run in the destructor's body: the members are still alive here, while QWidget's own
    // destructor deletes the remaining children only after they are gone.
    FormDestroy(this);
}

void TFrmARCLS::createComponents()
{
    ImageList = HostImageList();
    if (!ImageList)
        ImageList = new TImageList(this, 36, 34);
    ilTreeView = new TImageList(this, 20, 20);
    // The empty picture takes index 0, so that a folder is 1, a leaf 2 and the selected leaf 3.
    // Nodes store 1 or 2 in Qt::UserRole, and the selection handler uses 3 directly, so the order
    // of these four additions matters.
    ilTreeView->Add(QPixmap());
    ilTreeView->Add(treePicture(QStyle::SP_DirIcon, false));
    ilTreeView->Add(treePicture(QStyle::SP_FileDialogDetailedView, false));
    ilTreeView->Add(treePicture(QStyle::SP_FileDialogDetailedView, true));

    createToolBar();
    createQueryPanel();
    createNavigation();
    createLegend();

    pmImport = new TPopupMenu(this);
    pmImport->setObjectName(QStringLiteral("pmImport"));
    mniNacPLImport = new TMenuItem(pmImport, QStringLiteral("mniNacPLImport"));
    mniNacPLImport->setCaption(QStringLiteral("批量导入"));
    pmImport->Items()->Add(mniNacPLImport);
}

void TFrmARCLS::createToolBar()
{
    ToolBar1 = new TToolBar(this, QStringLiteral("ToolBar1"));
    ToolBar1->setImages(ImageList);
    ToolBar1->setButtonSize(72, 54);
    ToolBar1->setShowCaptions(true);
    ToolBar1->setFrameShape(QFrame::NoFrame);
    ToolBar1->setStyleSheet(QStringLiteral("#ToolBar1 { border-bottom: 1px solid palette(mid); }"));
    // The last number is the picture's index in ImageList. PrintAction and ExportAction repeat
    // those of btnPrint (19) and btnExcel (9), so a change here must be made in FormCreate too.
    BtnOpen = ToolBar1->AddButton(QStringLiteral("BtnOpen"), QStringLiteral("查看"), 17);
    btnAddGroup = ToolBar1->AddSeparator(QStringLiteral("btnAddGroup"));
    btnAdd = ToolBar1->AddButton(QStringLiteral("btnAdd"), QStringLiteral("新建"), 15);
    btnEdit = ToolBar1->AddButton(QStringLiteral("btnEdit"), QStringLiteral("编辑"), 8);
    btnsccfl = ToolBar1->AddButton(QStringLiteral("btnsccfl"), QStringLiteral("生成重分类"), 25);
    btnrollback = ToolBar1->AddButton(QStringLiteral("btnrollback"), QStringLiteral("回退"), 27);
    btnDel = ToolBar1->AddButton(QStringLiteral("btnDel"), QStringLiteral("删除"), 0);
    btnVerifyGroup = ToolBar1->AddSeparator(QStringLiteral("btnVerifyGroup"));
    btnVerify = ToolBar1->AddButton(QStringLiteral("btnVerify"), QStringLiteral("复核"), 1);
    btnUndo = ToolBar1->AddButton(QStringLiteral("btnUndo"), QStringLiteral("取消复核"), 2);
    btnOtherGroup = ToolBar1->AddSeparator(QStringLiteral("btnOtherGroup"));
    btnRefresh = ToolBar1->AddButton(QStringLiteral("btnRefresh"), QStringLiteral("刷新"), 20);
    btn1 = ToolBar1->AddSeparator(QStringLiteral("btn1"));
    btnExcel = ToolBar1->AddButton(QStringLiteral("btnExcel"), QStringLiteral("导出"), 9);
    btnPrint = ToolBar1->AddButton(QStringLiteral("btnPrint"), QStringLiteral("打印"), 19);
    btnClose = ToolBar1->AddButton(QStringLiteral("btnClose"), QStringLiteral("关闭"), 3);
}

void TFrmARCLS::createQueryPanel()
{
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(38);
    auto *queryLayout = new QHBoxLayout(Panel2);
    queryLayout->setContentsMargins(8, 4, 8, 4);
    queryLayout->setSpacing(6);
    lblZTBH = label(Panel2, "lblZTBH", QStringLiteral("账套"));
    cbZtbh = new TqyComboBook(Panel2, QStringLiteral("cbZtbh"));
    cbZtbh->setBookType(QStringLiteral("用户账套"));
    cbZtbh->setMultiSelect(true);
    cbZtbh->SetEntryID(0);
    // An empty choice lists every book the operator may use; say so by ticking them all.
    cbZtbh->SelectAll();
    cbZtbh->setMinimumWidth(220);
    lbl1 = label(Panel2, "lbl1", QStringLiteral("选择日期"));
    dtBeginDate = new TqyfDateTimePicker(Panel2, QStringLiteral("dtBeginDate"));
    dtBeginDate->setKind(dtkDate);
    dtBeginDate->setMinimumWidth(110);
    dtBeginDate->OnChange = [this](QObject *sender) { ParamEdtChange(sender); };
    Label2 = label(Panel2, "Label2", QStringLiteral("证券代码"));
    edtFilter = new TQyEdit(Panel2, QStringLiteral("edtFilter"));
    edtFilter->setEditKind(ekText);
    edtFilter->setAllowEmpty(true);
    edtFilter->setMaximumWidth(120);
    edtFilter->OnChange = [this](QObject *sender) { edtFilterChange(sender); };
    edtFilter->OnKeyPress = [this](QObject *sender, QChar &key) { edtFilterKeyPress(sender, key); };
    lbl2 = label(Panel2, "lbl2", QStringLiteral("资产类别"));
    cbbType = new TqyComboBoxValue(Panel2, QStringLiteral("cbbType"));
    cbbType->setMaxVisibleItems(16);
    cbbType->setMinimumWidth(90);
    cbbType->OnChange = [this](QObject *sender) { edtFilterChange(sender); };
    lblwczt = label(Panel2, "lblwczt", QStringLiteral("重分类状态"));
    cbbwczt = new TqyComboBoxValue(Panel2, QStringLiteral("cbbwczt"));
    // Captions and values pair by position: 未完成 goes with 1 and 已完成 with 2. BuildListParam sends
    // the value, not the caption, as WCZT.
    cbbwczt->setItemsText(QStringLiteral("<全部>,未完成,已完成"), QStringLiteral("0,1,2"));
    cbbwczt->setItemIndex(0);
    cbbwczt->setMinimumWidth(90);
    cbbwczt->OnChange = [this](QObject *sender) { edtFilterChange(sender); };
    BtnSC = new QPushButton(QStringLiteral("生成"), Panel2);
    BtnSC->setObjectName(QStringLiteral("BtnSC"));
    connect(BtnSC, &QPushButton::clicked, this, [this] { BtnSCClick(BtnSC); });
    btnQuery = new QPushButton(QStringLiteral("查询"), Panel2);
    btnQuery->setObjectName(QStringLiteral("btnQuery"));
    connect(btnQuery, &QPushButton::clicked, this, [this] { btnQueryClick(btnQuery); });
    // The order in this list is the order of the controls from left to right.
    for (QWidget *control : std::initializer_list<QWidget *>{lblZTBH, cbZtbh, lbl1, dtBeginDate, Label2, edtFilter, lbl2,
                                                       cbbType, lblwczt, cbbwczt, BtnSC, btnQuery})
        queryLayout->addWidget(control);
    queryLayout->addStretch(1);
}

// The navigation panel, hidden once the window is shown; the tree still works.
void TFrmARCLS::createNavigation()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAccessibleName(QStringLiteral("导航栏"));
    Panel1->setFixedWidth(169);
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto *nav = new QVBoxLayout(Panel1);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(0);
    Panel3 = new QFrame(Panel1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedHeight(35);
    auto *titleLayout = new QHBoxLayout(Panel3);
    titleLayout->setContentsMargins(4, 0, 4, 0);
    Label1 = label(Panel3, "Label1", QStringLiteral("【资产重分类维护列表】"));
    titleLayout->addWidget(Label1);
    nav->addWidget(Panel3);
    tvYwlb = new QTreeWidget(Panel1);
    tvYwlb->setObjectName(QStringLiteral("tvYwlb"));
    tvYwlb->setHeaderHidden(true);
    tvYwlb->setIndentation(23);
    tvYwlb->setRootIsDecorated(false);
    tvYwlb->setItemsExpandable(false);
    tvYwlb->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvYwlb->setIconSize(QSize(20, 20));
    nav->addWidget(tvYwlb, 1);
    // The signal comes after the current item has moved, so a refusal has to be undone instead of
    // prevented. Changes made while the tree is rebuilt or torn down are ignored, as is the loss
    // of the current item.
    connect(tvYwlb, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *cur, QTreeWidgetItem *prev) {
        if (m_guardChange || m_destroying || !cur)
            return;
        bool allow = true;
        tvYwlbChanging(tvYwlb, cur, allow);
        if (!allow) {
            // Putting the old item back emits the same signal again; the guard makes that nested
            // call return at once.
            m_guardChange = true;
            tvYwlb->setCurrentItem(prev);
            m_guardChange = false;
            return;
        }
        // Reached only for an accepted node, so a refused folder keeps its picture. The node left
        // behind gets back the picture whose index it stores, 2 for a leaf.
        cur->setIcon(0, ilTreeView->Icon(3));
        if (prev && prev != cur)
            prev->setIcon(0, ilTreeView->Icon(prev->data(0, Qt::UserRole).toInt()));
        tvYwlbChange(tvYwlb, cur);
    });
    // This signal too comes after the fact: the folder has already closed, and opening it again
    // undoes that. As tvYwlbCollapsing refuses without exception, folders stay open.
    connect(tvYwlb, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) {
        bool allow = true;
        tvYwlbCollapsing(tvYwlb, item, allow);
        if (!allow)
            item->setExpanded(true);
    });
}

// The legend of the row colours, the verification note and the record count.
void TFrmARCLS::createLegend()
{
    tbHint = new QFrame(this);
    tbHint->setObjectName(QStringLiteral("tbHint"));
    tbHint->setFixedHeight(18);
    auto *legendLayout = new QHBoxLayout(tbHint);
    legendLayout->setContentsMargins(4, 0, 4, 0);
    legendLayout->setSpacing(4);
    legendLayout->addWidget(swatch(tbHint, Qt::red));
    legendLayout->addWidget(new QLabel(QStringLiteral("未复核"), tbHint));
    legendLayout->addSpacing(12);
    legendLayout->addWidget(swatch(tbHint, Qt::black));
    legendLayout->addWidget(new QLabel(QStringLiteral("已复核"), tbHint));
    legendLayout->addSpacing(12);
    Label12 = label(tbHint, "Label12", QStringLiteral("注意：当前操作员修改的部分不能复核"));
    legendLayout->addWidget(Label12);
    legendLayout->addStretch(1);
    lblCount = label(tbHint, "lblCount", QString());
    legendLayout->addWidget(lblCount);
}

void TFrmARCLS::FormCreate(QObject *)
{
    // The verification setting; 3 (off) when it is not a whole number.
    QString setting;
    GetAccountParam(0, QStringLiteral("FHSZ_ARCLSSZ"), QStringLiteral("3"), setting);
    bool ok = false;
    // Spaces around the number are accepted: " 2 " gives 2, while an empty text or "1.5" leaves ok
    // false and the setting becomes 3.
    const int n = setting.trimmed().toInt(&ok);
    m_verifySetting = ok ? n : 3;
    // Tool bar and legend follow it; the query starts at the default account date.
    ApplyVerifyLayout();
    dtBeginDate->SetDateTime(DefaultAccountDate());
    // The window's own print and export actions.
    PrintAction = new TRepPrintAction(this, QStringLiteral("actReportPrint"));
    PrintAction->setCaption(QStringLiteral("打印"));
    PrintAction->setHint(QStringLiteral("打印|打印预览"));
    PrintAction->setImageIndex(19);
    PrintAction->setPreview(true);
    PrintAction->OnExecute = [this](QObject *) { PrintAction->ExportNow(); };
    // A starting choice: bindButtons puts the list's own acPrint on this button when the list
    // publishes one, and the same goes for acExcel on btnExcel.
    btnPrint->setAction(PrintAction);
    ExportAction = new TRepExportExcel(this, QStringLiteral("actExportExcel"));
    ExportAction->setCaption(QStringLiteral("导出"));
    ExportAction->setHint(QStringLiteral("导出|导出到Excel文件"));
    ExportAction->setImageIndex(9);
    ExportAction->setShowTitle(true);
    ExportAction->setTypedCells(true);
    ExportAction->OnExecute = [this](QObject *) { ExportAction->ExportNow(); };
    btnExcel->setAction(ExportAction);
    // The category choice: all, or bonds.
    cbbType->Clear();
    // The values skip 1: 债券 is sent as 2 in the ZCLB field and to ARCLS_create.
    cbbType->setItemsText(QStringLiteral("<全部>,债券"), QStringLiteral("0,2"));
    cbbType->setItemIndex(0);
}

void TFrmARCLS::ApplyVerifyLayout()
{
    // Keeps the navigation title about level with the tool bar, two pixels lower in height; the
    // clamp stops a very small size hint from giving a negative height.
    Panel3->setFixedHeight(std::max(0, ToolBar1->sizeHint().height() - 2));
    const bool on = IsVerifyEnabled();
    btnVerify->setVisibleSetting(on);
    btnUndo->setVisibleSetting(on);
    btnVerifyGroup->setVisibleSetting(on);
    tbHint->setVisible(on);
    if (on)
        Label12->setVisible(true);
    // Showing or hiding the legend changes the space left for the lists, and no resize event
    // follows from that, so the geometry is set again here.
    realign();
}

void TFrmARCLS::FormDestroy(QObject *)
{
    // Set first, so that tree handlers still reached during the teardown return without creating
    // or loading a list.
    m_destroying = true;
    tvYwlb->disconnect(this);
    m_firstLeaf = nullptr;
    // Print and export have a list as their target, so they are removed before the lists are
    // deleted below.
    delete PrintAction;
    PrintAction = nullptr;
    delete ExportAction;
    ExportAction = nullptr;
    // The lists go with the window; before its members, as their handlers point here.
    qDeleteAll(findChildren<TBaseListFrame *>(Qt::FindDirectChildrenOnly));
}

// ---------------------------------------------------------------- layout

void TFrmARCLS::realign()
{
    // Places the children by hand, from the edges inwards. With a window of 1300 x 573, a tool bar
    // of 60, the panel of 38 and the legend of 18, top is 98 and the lists get 573 - 98 - 18 = 457
    // in height. A visible Panel1 would also take 169 from the left.
    const int w = width();
    int top = 0;
    const int barHeight = ToolBar1->sizeHint().height();
    ToolBar1->setGeometry(0, top, w, barHeight);
    top += barHeight;
    Panel2->setGeometry(0, top, w, Panel2->height());
    top += Panel2->height();
    // isVisibleTo asks whether the legend would show once the window does. isVisible would be
    // false as long as the window is hidden, and the first layout would leave no room for the
    // legend.
    const int bottom = tbHint->isVisibleTo(this) ? tbHint->height() : 0;
    tbHint->setGeometry(0, height() - bottom, w, tbHint->height());
    const int left = Panel1->isVisibleTo(this) ? Panel1->width() : 0;
    Panel1->setGeometry(0, top, Panel1->width(), std::max(0, height() - top - bottom));
    // The margins carry the result: contentsRect() is what remains inside them, and both the loop
    // below and tvYwlbChange place lists by it. They must be set before the lists are.
    setContentsMargins(left, top, 0, bottom);
    // Lists fill what is left.
    for (TBaseListFrame *f : findChildren<TBaseListFrame *>(Qt::FindDirectChildrenOnly))
        f->setGeometry(contentsRect());
}

void TFrmARCLS::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    realign();
}

void TFrmARCLS::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored, and leaves the lists alone. A show from the program, also one after hide(), runs
    // FormShow and so rebuilds the tree.
    if (!e->spontaneous())
        FormShow(this);
}

void TFrmARCLS::FormShow(QObject *)
{
    // The panel goes before the layout, so its 169 pixels fall to the lists; and the layout comes
    // before the tree, because the first list takes its geometry from contentsRect() as soon as it
    // is made.
    Panel1->hide();
    realign();
    BuildNavigation();
}

// ---------------------------------------------------------------- navigation

TYwlbNode *TFrmARCLS::FirstLeaf() const
{
    return m_firstLeaf;
}

void TFrmARCLS::BuildNavigation()
{
    // Clearing the tree deletes its nodes, so the pointer is dropped first. AddBusinessNode sets
    // it again only when it finds it null.
    m_firstLeaf = nullptr;
    tvYwlb->setUpdatesEnabled(false);
    // Clearing and filling the tree may move the current item; without the guard a list could be
    // created for a node in a half-built tree.
    m_guardChange = true;
    try {
        // Nodes do not own their frames: earlier lists stay, behind the next one.
        tvYwlb->clear();
        // The empty path puts the leaf at the top level. The value 1 is kept in the node and
        // handed to SHOW_ARCLS_List when the leaf is first selected.
        AddBusinessNode(QString(), BusinessCaption, 1, &SHOW_ARCLS_List);
        tvYwlb->expandAll();
        if (tvYwlb->topLevelItemCount() > 0)
            tvYwlb->scrollToItem(tvYwlb->topLevelItem(0), QAbstractItemView::PositionAtTop);
        // Leaves no current item, so that selecting the first leaf below is a real change. Were it
        // current already, no signal would come and no list would be made.
        tvYwlb->setCurrentItem(nullptr);
    } catch (...) {
        // Both switches are restored before the exception goes on; otherwise the tree would stay
        // frozen and deaf to selection.
        m_guardChange = false;
        tvYwlb->setUpdatesEnabled(true);
        throw;
    }
    m_guardChange = false;
    tvYwlb->setUpdatesEnabled(true);
    // Has to follow the release of the guard: this selection is what creates, loads and shows the
    // first list, through tvYwlbChange.
    if (m_firstLeaf)
        tvYwlb->setCurrentItem(m_firstLeaf);
}

void TFrmARCLS::RefreshNavigation()
{
    BuildNavigation();
}

TYwlbNode *TFrmARCLS::AddBusinessNode(const QString &path, const QString &caption, qint32 value,
                                      SHOW_ARCLS_ListFunc creator)
{
    // Without a creator nothing is added, not even the folders of the path, because this check
    // comes before they are made.
    if (!creator)
        return nullptr;
    TYwlbNode *folder = nullptr;
    const QString trimmed = path.trimmed();
    // Walks the path from the outside in, each part looked up under the one before. For "A|B" it
    // finds or makes A, then B under A, and the leaf goes under B.
    if (!trimmed.isEmpty())
        for (const QString &part : trimmed.split(u'|'))
            folder = FindOrAddFolder(part, folder);
    auto *node = new TYwlbNode;
    node->setText(0, caption);
    // Marks a leaf and doubles as the index of its normal picture, which is restored when the
    // selection moves on.
    node->setData(0, Qt::UserRole, 2);
    node->setIcon(0, ilTreeView->Icon(2));
    node->ListValue = value;
    node->CreateList = creator;
    if (folder)
        folder->addChild(node);
    else
        tvYwlb->addTopLevelItem(node);
    // The first leaf added after a rebuild is the one BuildNavigation opens, so the order of the
    // AddBusinessNode calls decides the starting list.
    if (!m_firstLeaf)
        m_firstLeaf = node;
    return node;
}

TYwlbNode *TFrmARCLS::FindOrAddFolder(const QString &caption, TYwlbNode *parent)
{
    if (parent) {
        // Looks at direct children only and from the end, so among equal captions the last one
        // wins. The cast holds because the nodes put into this tree are created as TYwlbNode;
        // adding a plain QTreeWidgetItem would break it.
        for (int i = parent->childCount() - 1; i >= 0; --i)
            if (parent->child(i)->text(0) == caption)
                return static_cast<TYwlbNode *>(parent->child(i));
    } else {
        // Without a parent the search covers the whole tree, not just the top level. After a path
        // "A|B", a path that starts with "B" therefore lands in the B under A instead of making a
        // new top folder.
        QList<QTreeWidgetItem *> all;
        for (QTreeWidgetItemIterator it(tvYwlb); *it; ++it)
            all << *it;
        for (int i = int(all.size()) - 1; i >= 0; --i)
            if (all[i]->text(0) == caption)
                return static_cast<TYwlbNode *>(all[i]);
    }
    auto *folder = new TYwlbNode;
    folder->setText(0, caption);
    folder->setData(0, Qt::UserRole, 1);
    folder->setIcon(0, ilTreeView->Icon(1));
    if (parent)
        parent->addChild(folder);
    else
        tvYwlb->addTopLevelItem(folder);
    return folder;
}

void TFrmARCLS::tvYwlbCollapsing(QObject *, QTreeWidgetItem *, bool &AllowCollapse)
{
    AllowCollapse = false;
}

void TFrmARCLS::tvYwlbChanging(QObject *, QTreeWidgetItem *Node, bool &AllowChange)
{
    const auto *n = static_cast<TYwlbNode *>(Node);
    // A leaf has its creator from the start, while a folder has neither creator nor list, so
    // folders cannot be selected.
    AllowChange = n && (n->CreateList || n->Frame);
}

void TFrmARCLS::tvYwlbChange(QObject *, QTreeWidgetItem *Node)
{
    if (m_destroying || !Node)
        return;
    auto *n = static_cast<TYwlbNode *>(Node);
    // A list is made on the first visit to its node and used again on later ones. If creation
    // gives null or something other than a list frame, Frame stays null and the next selection
    // tries again.
    if (!n->Frame && n->CreateList) {
        // The window is both the parent and the callback's data; paramTrampoline relies on the
        // latter being exactly this pointer.
        QWidget *made = n->CreateList(this, n->ListValue, &paramTrampoline, this);
        n->Frame = qobject_cast<TBaseListFrame *>(made);
        if (n->Frame) {
            n->Frame->setGeometry(contentsRect());
            // Done before the first RefreshList, so verification, sorting and the action handlers
            // are in place when data arrives.
            configureFrame(n->Frame);
            watchForCount(n->Frame);
        }
    }
    QCoreApplication::processEvents();
    if (m_destroying || !n->Frame)
        return;
    // Loads before showing, so the list comes to the front with the current query's records. Lists
    // from earlier nodes are not hidden; raising this one covers them.
    n->Frame->RefreshList();
    n->Frame->show();
    n->Frame->SetZOrder(true);
    // Printing and export follow the list in front, and the node's caption becomes the title of
    // the output.
    PrintAction->setTarget(n->Frame);
    PrintAction->setTitle(n->text(0));
    ExportAction->setTarget(n->Frame);
    ExportAction->setTitle(n->text(0));
    bindButtons(n);
    UpdateListCount();
}

TBaseListFrame *TFrmARCLS::CurrentFrame() const
{
    // Null when no node is current or when the current node's list was not created; callers check
    // for it.
    const auto *n = static_cast<TYwlbNode *>(tvYwlb->currentItem());
    return n ? n->Frame.data() : nullptr;
}

void TFrmARCLS::configureFrame(TBaseListFrame *frame)
{
    // The window, not the list, decides when these actions are enabled. The handlers look up the
    // current list at each call, so the actions of a list lying behind are switched off by the
    // owner check.
    frame->acOpen->OnUpdate = [this](QObject *s) { OpenUpdate(s); };
    frame->acAdd->OnUpdate = [this](QObject *s) { AddUpdate(s); };
    frame->acEdit->OnUpdate = [this](QObject *s) { EditUpdate(s); };
    frame->acDel->OnUpdate = [this](QObject *s) { DelUpdate(s); };
    frame->setSortEnabled(true);
    // Must come before the test of VerifyEnabled() below, which reads this setting back from the
    // list.
    frame->SetVerifyEnabled(IsVerifyEnabled());
    // The list asks by a word for the action; the overload taking text turns it into a
    // RecordAction and answers through ASelects.
    frame->MultiSelectAction = [this](QObject *s, QVariant &a, const QString &act) { ActionGate(s, a, act); };
    if (frame->VerifyEnabled()) {
        frame->SetVerifyModes(TVerifyModes{vmUndo});
        frame->acVerify->OnUpdate = [this](QObject *s) { VerifyUpdate(s); };
        frame->acUndo->OnUpdate = [this](QObject *s) { UndoUpdate(s); };
        frame->acUndo->setImageIndex(btnUndo->ImageIndex());
    }
    // From here on the actions are looked up by property name, since a list need not publish them;
    // one that is missing is skipped.
    if (TAction *a = publishedAction(frame, "acPrint"))
        a->setImageIndex(btnPrint->ImageIndex());
    if (TAction *a = publishedAction(frame, "acExcel")) {
        a->OnUpdate = [this](QObject *s) { ExcelUpdate(s); };
        a->setImageIndex(btnExcel->ImageIndex());
    }
    if (TAction *a = publishedAction(frame, "acPLImport"))
        a->setCaption(QStringLiteral("批量导入"));
    if (TAction *a = publishedAction(frame, "accfl")) {
        a->OnUpdate = [this](QObject *s) { CflUpdate(s); };
        a->setCaption(QStringLiteral("生成重分类"));
    }
    if (TAction *a = publishedAction(frame, "acht")) {
        a->OnUpdate = [this](QObject *s) { HtUpdate(s); };
        a->setCaption(QStringLiteral("回退"));
    }
}

void TFrmARCLS::bindButtons(TYwlbNode *node)
{
    // The node must already have a list: tvYwlbChange returns earlier when it has none, and the
    // pointer is used here unchecked.
    TBaseListFrame *f = node->Frame;
    BtnOpen->setAction(f->acOpen);
    btnAdd->setAction(f->acAdd);
    btnEdit->setAction(f->acEdit);
    btnDel->setAction(f->acDel);
    btnRefresh->setAction(f->acRefresh);
    btnClose->setAction(f->acClose);
    if (f->VerifyEnabled()) {
        btnVerify->setAction(f->acVerify);
        btnUndo->setAction(f->acUndo);
    }
    // A button whose action the list does not publish keeps what it was bound to before. For print
    // and export that is at first the window's own action.
    if (TAction *a = publishedAction(f, "acPLImport"))
        mniNacPLImport->setAction(a);
    if (TAction *a = publishedAction(f, "accfl"))
        btnsccfl->setAction(a);
    if (TAction *a = publishedAction(f, "acht"))
        btnrollback->setAction(a);
    if (TAction *a = publishedAction(f, "acPrint"))
        btnPrint->setAction(a);
    if (TAction *a = publishedAction(f, "acExcel"))
        btnExcel->setAction(a);
    // The verification buttons' visibility is the window's layout, not the actions'.
    ApplyVerifyLayout();
}

// ---------------------------------------------------------------- query panel

void TFrmARCLS::ParamEdtChange(QObject *) {}
// Editing a field does not touch the list, as the change handlers are empty. New values take
// effect at the next RefreshList, which Enter or the query button starts.
void TFrmARCLS::edtFilterChange(QObject *) {}

void TFrmARCLS::edtFilterKeyPress(QObject *, QChar &Key)
{
    if (Key == QChar(13)) {
        Key = QChar();
        btnQueryClick(edtFilter);
    }
}

void TFrmARCLS::edtEdthqszKeyPress(QObject *, QChar &Key)
{
    if (Key == QChar(13))
        btnQueryClick(this);
}

void TFrmARCLS::FormKeyPress(QObject *, QChar &Key)
{
    if (Key == QChar(13))
        btnQueryClick(this);
}

void TFrmARCLS::keyPressEvent(QKeyEvent *e)
{
    // Both Enter keys, main and keypad, become the character 13 that FormKeyPress expects. Only
    // keys that the focused child did not use get here; accepting the event keeps it from going on
    // to a parent widget.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        QChar key(13);
        FormKeyPress(this, key);
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TFrmARCLS::lblImportInstructionClick(QObject *)
{
    if (TAction *a = publishedAction(CurrentFrame(), "acImportInstructe"))
        a->Execute();
}

QString TFrmARCLS::bookValue() const
{
    return cbZtbh->GetValue();
}

bool TFrmARCLS::BuildListParam(QString &Param)
{
    // An empty text gets a bare root element so that there is something to set the fields on; a
    // text already filled is kept and extended.
    if (Param.isEmpty())
        Param = QStringLiteral("<param/>");
    TXMLOperator xml(Param);
    if (!xml.Loaded())
        return false;
    // Names and values pair by position, seven of each: FundID takes the chosen books, RQ the
    // date, Verify 1 or 0, ZQDM the filter text, and sSQL is sent empty. Insert a new field at the
    // same place in both lists.
    xml.SetElement(QString(),
                   {QStringLiteral("FundID"), QStringLiteral("RQ"), QStringLiteral("Verify"), QStringLiteral("ZQDM"),
                    QStringLiteral("ZCLB"), QStringLiteral("WCZT"), QStringLiteral("sSQL")},
                   {bookValue(), qyDateToStr(dtBeginDate->Date()), IsVerifyEnabled() ? 1 : 0, edtFilter->text(),
                    cbbType->GetValue(), cbbwczt->GetValue(), QString()});
    // Written only on success; when the XML did not load, the caller gets false and no query
    // fields.
    Param = xml.XML();
    return true;
}

void TFrmARCLS::btnQueryClick(QObject *)
{
    runQuery();
}

void TFrmARCLS::runQuery()
{
    TBaseListFrame *frame = CurrentFrame();
    if (!frame)
        return;
    frame->RefreshList();
    // Asked for after the refresh, because a refresh may bind another data set. The filter is
    // emptied so that it hides none of the new records, and old ticks are dropped so that later
    // actions do not work on keys from the previous result.
    if (TADODataSet *d = boundData(frame)) {
        d->setFilter(QString());
        d->setFiltered(true);
        if (TNodeIdList *sel = frame->SelectedIDs())
            sel->Clear();
        d->First();
        // Repaints the grid, so that ticks just cleared do not stay on screen.
        frame->DBGridEh1->viewport()->update();
    }
    UpdateListCount();
}

void TFrmARCLS::BtnSCClick(QObject *)
{
    GenerateInitialData(1);
}

void TFrmARCLS::GenerateInitialData(int mode)
{
    // Only mode 1 generates data; other values just run the query.
    if (mode != 1) {
        runQuery();
        return;
    }
    int result = -1;
    {
        // The inner block ends the wait cursor and the wait window before runQuery starts. They go
        // in reverse order: the WaitScope first, then the cursor.
        WaitCursorGuard cursor;
        // The completion text and the close run also when the call throws.
        struct WaitScope
        {
            WaitScope() { ShowWaitForm(ArclsService::WaitText::Create); }
            ~WaitScope()
            {
                ShowWaitForm(QStringLiteral("生成资产重分类数据完成"));
                CloseWaitForm();
            }
        } wait;
        result = ArclsService::ARCLS_create(bookValue(), qyDateToStr(dtBeginDate->Date()), IsVerifyEnabled(),
                                            cbbType->GetValue(), edtFilter->text());
    }
    // Zero counts as success too. After a negative result the list is left as it was; an exception
    // leaves this method before the check.
    if (result >= 0)
        runQuery();
}

// ---------------------------------------------------------------- record count

void TFrmARCLS::watchForCount(TBaseListFrame *frame)
{
    // Used for the present data set and for later ones. UniqueConnection keeps a data set that is
    // bound a second time from signalling twice; it works only with a member function as the slot,
    // so countLater cannot be replaced by a lambda here.
    const auto watchData = [this](TADODataSet *d) {
        if (!d)
            return;
        connect(d, &TADODataSet::layoutReset, this, &TFrmARCLS::countLater, Qt::UniqueConnection);
        connect(d, &TADODataSet::rowInserted, this, &TFrmARCLS::countLater, Qt::UniqueConnection);
        connect(d, &TADODataSet::rowRemoved, this, &TFrmARCLS::countLater, Qt::UniqueConnection);
    };
    watchData(boundData(frame));
    // The list may swap its data set. The new one is watched as well, and the count is renewed at
    // once because the swap itself changes it.
    connect(frame->dsData, &TDataSource::dataSetChanged, this, [this, watchData](TADODataSet *d) {
        watchData(d);
        countLater();
    });
    // Ticks are clicks on the grid, on its frozen columns or on a title (select all).
    QList<QAbstractItemView *> views{frame->DBGridEh1};
    // Searches at every depth, so headers and views nested in the grid are included, but only
    // those that exist now. The filter goes on the viewport, since that is the widget that
    // receives a view's mouse events.
    views += frame->DBGridEh1->findChildren<QAbstractItemView *>();
    for (QAbstractItemView *v : views)
        v->viewport()->installEventFilter(this);
}

void TFrmARCLS::countLater()
{
    // Merges a burst of changes into one update. If 500 rows are inserted in one go, the first
    // call queues the count and the other 499 return here.
    if (m_countPending)
        return;
    m_countPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the update, so that a change arriving during it can queue another
            // one.
            m_countPending = false;
            UpdateListCount();
        },
        Qt::QueuedConnection);
}

void TFrmARCLS::UpdateListCount()
{
    const TBaseListFrame *frame = CurrentFrame();
    const TADODataSet *d = boundData(frame);
    // A closed data set shows no count at all, which differs from an open and empty one, shown as
    // 共 0 条记录.
    if (!frame || !d || !d->Active()) {
        lblCount->clear();
        return;
    }
    const TNodeIdList *ticked = frame->SelectedIDs();
    // The ticked part appears only for a list that keeps a selection, for example 共 12 条记录，已勾选 3
    // 条.
    lblCount->setText(ticked ? QStringLiteral("共 %1 条记录，已勾选 %2 条").arg(d->RecordCount()).arg(ticked->Count())
                             : QStringLiteral("共 %1 条记录").arg(d->RecordCount()));
}

bool TFrmARCLS::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // The filter sees the click before the grid does, so the tick has not changed yet. Queuing
        // the count lets the grid handle the click first.
        countLater();
        break;
    default:
        break;
    }
    // The event is passed on and not consumed, so the grid still works on the click.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- messages

bool TFrmARCLS::event(QEvent *e)
{
    if (e->type() == TMessageEvent::eventType()) {
        auto *m = static_cast<TMessageEvent *>(e);
        if (m->Msg == WM_SELECT_BOOK) {
            // Another WParam leaves the choice as it is, yet the message counts as handled either
            // way. LParam is a book number, so 12 selects "12"; the list is not reloaded here.
            if (m->WParam == SELECT_BOOK_WPARAM)
                cbZtbh->SetValue(QString::number(m->LParam));
            return true;
        }
        return QWidget::event(e);
    }
    return QWidget::event(e);
}

// ---------------------------------------------------------------- IModuleWindow

long TFrmARCLS::QueryInterface(const QUuid &id, void **object)
{
    if (!object)
        return -1;
    // The cast hands out the address of the IModuleWindow part, which can differ from the window's
    // own address, so the caller must treat it as that interface. The reference added here is the
    // caller's to release.
    if (id == IModuleWindow::iid()) {
        *object = static_cast<IModuleWindow *>(this);
        AddRef();
        return 0;
    }
    *object = nullptr;
    return long(0x80004002);   // no such interface
}

unsigned long TFrmARCLS::AddRef()
{
    return ++m_refs;
}

unsigned long TFrmARCLS::Release()
{
    // The owner frees the window, never the last release.
    const unsigned long now = m_refs.load();
    // The count is unsigned: taking one from zero would wrap to a huge number, so surplus releases
    // are answered with zero.
    if (now == 0)
        return 0;
    return --m_refs;
}

qint32 TFrmARCLS::GetModuleValue(const QVariant &)
{
    return 0;
}

// ---------------------------------------------------------------- record action gate

void TFrmARCLS::ActionGate(QObject *Sender, QVariant &ASelects, const QString &act)
{
    // The answer starts as null, which means refused. A word that names no known action leaves it
    // so.
    ASelects = QVariant();
    if (const std::optional<RecordAction> action = recordActionFromWord(act))
        ActionGate(Sender, ASelects, *action);
}

void TFrmARCLS::ActionGate(QObject *Sender, QVariant &ASelects, RecordAction action)
{
    using namespace RecordActionRules;
    ASelects = QVariant();
    TBaseListFrame *frame = CurrentFrame();
    // Only the list in front gets an answer. A request from another list, or from an action
    // without one, is refused, because the records checked below belong to the current list.
    if (!frame || Sender != frame)
        return;
    const bool verification = frame->VerifyEnabled();
    if (!verification && (action == RecordAction::Undo || action == RecordAction::Verify))
        return;
    TADODataSet *d = boundData(frame);
    if (!d || !d->Active() || d->IsEmpty())
        return;
    const TNodeIdList *selected = frame->SelectedIDs();
    // In a list with ticks, the ticks alone count; the current row does not stand in for an empty
    // selection.
    if (frame->MultiSelect() && (!selected || selected->IsEmpty()))
        return;
    const QString user = QString::number(CurrentUserID());
    const bool hasBook = d->FindField(u"L_ZTBH") != nullptr;
    int windowRights = -1;
    // With a book column, the rights come from the book of the record in question, so they can
    // differ within one selection. Without it, the rights of the window hold for the whole list.
    const auto rightsOf = [&](const QVariant &book) {
        if (hasBook)
            return cbZtbh->GetBookGrant(book.toInt());
        // -1 means not asked yet, so the window's rights are fetched at the first record that
        // needs them and then reused for the rest of this call.
        if (windowRights < 0)
            windowRights = WindowRights ? WindowRights() : 0;
        return windowRights;
    };
    if (!frame->MultiSelect()) {
        // Judges the current record. A field absent from the data leaves the Record's default in
        // place, and a null VC_LLR leaves changedBy unset.
        Record r;
        const TField *book = d->FindField(u"L_ZTBH");
        r.rights = rightsOf(book ? book->Value() : QVariant());
        if (const TField *f = d->FindField(u"L_CFLZT"))
            r.status = wholeNumber(f->Value());
        if (const TField *f = d->FindField(u"state"))
            r.state = wholeNumber(f->Value());
        if (const TField *f = d->FindField(u"VC_LLR"); f && !f->IsNull())
            r.changedBy = f->AsString();
        if (Allows(action, r, verification, false, user))
            ASelects = QVariantList{1, frame->GetCurrentNodeID()};
        // Same shape as gateAllows reads back: the count first, here 1, then the key of the
        // record.
        return;
    }
    // The list may join its key fields with semicolons or bars; GateSelection gets them with
    // commas, so "a;b|c" becomes "a,b,c".
    QString keys = frame->LookField();
    keys.replace(u';', u',').replace(u'|', u',');
    ASelects = GateSelection(d->Recordset(), keys, selected->items(), action, verification, user, rightsOf);
}

bool TFrmARCLS::gateAllows(QObject *action, RecordAction act, int *count)
{
    // Passes the action's own list as sender, so ActionGate refuses when that list is not in
    // front. count is written only when the action is allowed, so callers give it a starting
    // value.
    QVariant answer;
    ActionGate(ownerFrame(action), answer, act);
    if (answer.isNull())
        return false;
    if (count)
        *count = answer.toList().value(0).toInt();
    return true;
}

void TFrmARCLS::OpenUpdate(QObject *Sender)
{
    auto *a = qobject_cast<TAction *>(Sender);
    if (!a)
        return;
    TBaseListFrame *frame = CurrentFrame();
    const TNodeIdList *sel = frame ? frame->SelectedIDs() : nullptr;
    // Opening does not go through the gate, so neither rights nor the record's state matter. A
    // list with ticks needs exactly one; without ticks the current record is enough.
    a->setEnabled(frame && frame == ownerFrame(a) && hasRecords(frame) && (!frame->MultiSelect() || (sel && sel->Count() == 1)));
}

void TFrmARCLS::AddUpdate(QObject *Sender)
{
    auto *a = qobject_cast<TAction *>(Sender);
    if (!a)
        return;
    TBaseListFrame *frame = CurrentFrame();
    // A new record has no row to judge, so the right comes from the chosen books, and an empty
    // list does not stand in the way.
    a->setEnabled(frame && frame == ownerFrame(a) && rightBitsFromInt(cbZtbh->Rights()).testFlag(RightBit::Edit));
}

void TFrmARCLS::EditUpdate(QObject *Sender)
{
    auto *a = qobject_cast<TAction *>(Sender);
    if (!a)
        return;
    int count = 0;
    // Both numbers must be 1: what the gate lets through, and, in a list with ticks, what is
    // ticked. ownerFrame cannot be null further down, because the gate passes only for the action
    // of the current list.
    bool on = gateAllows(a, RecordAction::Edit, &count) && count == 1;
    if (on) {
        const TBaseListFrame *frame = ownerFrame(a);
        on = !frame->MultiSelect() || (frame->SelectedIDs() && frame->SelectedIDs()->Count() == 1);
    }
    a->setEnabled(on);
}

void TFrmARCLS::DelUpdate(QObject *Sender)
{
    if (auto *a = qobject_cast<TAction *>(Sender))
        a->setEnabled(gateAllows(a, RecordAction::Delete, nullptr));
}

void TFrmARCLS::CflUpdate(QObject *Sender)
{
    if (auto *a = qobject_cast<TAction *>(Sender))
        a->setEnabled(gateAllows(a, RecordAction::Generate, nullptr));
}

void TFrmARCLS::HtUpdate(QObject *Sender)
{
    if (auto *a = qobject_cast<TAction *>(Sender))
        a->setEnabled(gateAllows(a, RecordAction::RollBack, nullptr));
}

void TFrmARCLS::VerifyUpdate(QObject *Sender)
{
    if (auto *a = qobject_cast<TAction *>(Sender))
        a->setEnabled(gateAllows(a, RecordAction::Verify, nullptr));
}

void TFrmARCLS::UndoUpdate(QObject *Sender)
{
    if (auto *a = qobject_cast<TAction *>(Sender))
        a->setEnabled(gateAllows(a, RecordAction::Undo, nullptr));
}

void TFrmARCLS::ExcelUpdate(QObject *Sender)
{
    auto *a = qobject_cast<TAction *>(Sender);
    if (!a)
        return;
    TBaseListFrame *frame = CurrentFrame();
    // With no current list the action keeps its present state, unlike the other handlers, which
    // switch it off.
    if (!frame)
        return;
    a->setEnabled(hasRecords(frame) && bool(a->OnExecute));
}

void TFrmARCLS::UpdateListActions()
{
    TBaseListFrame *f = CurrentFrame();
    if (!f)
        return;
    OpenUpdate(f->acOpen);
    AddUpdate(f->acAdd);
    EditUpdate(f->acEdit);
    DelUpdate(f->acDel);
    // Null when the list does not publish the action; the qobject_cast in the handler then gives
    // null and nothing happens.
    CflUpdate(publishedAction(f, "accfl"));
    HtUpdate(publishedAction(f, "acht"));
    VerifyUpdate(f->acVerify);
    UndoUpdate(f->acUndo);
    ExcelUpdate(publishedAction(f, "acExcel"));
}

// ---------------------------------------------------------------- export

static_assert(std::is_same_v<decltype(&ARCLS), ARCLSFunc>, "ARCLS has the type hosts load it by");

QWidget *ARCLS(const QString *, qint32, qint32 *cleared)
{
    // Set before the window is built, so the host reads 0 also when creation fails. The pointer is
    // optional.
    if (cleared)
        *cleared = 0;
    try {
        // Created without a parent, so the window belongs to the caller; Release never deletes it.
        return new TFrmARCLS(nullptr);
    } catch (const std::exception &e) {
        qCWarning(lcQyArcls).noquote() << "ARCLS:" << QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCWarning(lcQyArcls) << "ARCLS failed";
    }
    // Reached only after a failure, once the reason is in the log; the host has to check for null.
    return nullptr;
}
