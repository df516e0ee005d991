/*
 * Builds the page around the embedded list: a tool bar, a row of filters, the list in m_host and a
 * line for the last action. The list receives getParam() with the page as its data, and
 * buildParam() makes the parameter from the filters as they stand at that moment. query()
 * refreshes the list from the button, from Enter in the code field and once at the end of the
 * constructor. Methods, properties and child objects of the list are reached by name, so the page
 * depends on those names.
 */
#include "ListPage.h"
#include "ActionStatus.h"
#include "HistoryDialog.h"
#include "PreviewDialog.h"
#include "PublishedActionProxy.h"
#include "SuiteInfo.h"
#include "TAction.h"
#include "TADODataSet.h"
#include "TDBGridEh.h"
#include "TImageList.h"
#include "TXMLOperator.h"
#include "TqyComboBook.h"
#include "TqyfDateTimePicker.h"
#include "qyDate.h"
#include "qyMsgBox.h"
#include "qyvaLib.h"
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>

Q_LOGGING_CATEGORY(lcListPage, "qy.host.listpage")

namespace {
// Calls a method of the list by name when it has one (the list's own published operations).
bool invokeByName(QObject *target, const char *signature, const char *name, QGenericArgument arg = QGenericArgument())
{
    // The signature is the normalized form with parameter types, such as "RefreshList()", while
    // name is the bare name that invokeMethod() takes. Looking it up first lets a list without the
    // method be passed over quietly.
    if (!target || target->metaObject()->indexOfMethod(signature) < 0)
        return false;
    // A default QGenericArgument has null data and means a call without argument. The direct
    // connection runs the method before this returns.
    return arg.data() ? QMetaObject::invokeMethod(target, name, Qt::DirectConnection, arg)
                      : QMetaObject::invokeMethod(target, name, Qt::DirectConnection);
}

QIcon hostIcon(int index)
{
    // Without an image list the actions get an empty icon and still have their text.
    const TImageList *images = HostImageList();
    return images ? images->Icon(index) : QIcon();
}
}

ListPage::ListPage(SHOW_ARCLS_ListFunc showList, const QDate &date, ActionStatus *status, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FrmListPage"));
    setWindowTitle(QStringLiteral("资产重分类列表"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    m_toolBar = new QToolBar(QStringLiteral("列表工具栏"), this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_import = new PublishedActionProxy("acImport", QStringLiteral("导入"), this);
    m_import->setIcon(hostIcon(4));
    m_batchImport = new PublishedActionProxy("acPLImport", QStringLiteral("批量导入"), this);
    m_batchImport->setIcon(hostIcon(4));
    m_find = new PublishedActionProxy("acFind", QStringLiteral("查找"), this);
    m_find->setIcon(hostIcon(17));
    m_find->setToolTip(QStringLiteral("查找（Ctrl+F）"));
    m_toolBar->addAction(m_import);
    m_toolBar->addAction(m_batchImport);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_find);
    m_toolBar->addSeparator();
    m_preview = m_toolBar->addAction(hostIcon(17), QStringLiteral("重分类预览"));
    m_preview->setObjectName(QStringLiteral("acPreview"));
    // Captures the page, not the list: m_list is still unset here and is read when the action is
    // triggered.
    connect(m_preview, &QAction::triggered, this, [this] { PreviewDialog::previewList(m_list, m_date->Date(), this); });
    m_history = m_toolBar->addAction(hostIcon(14), QStringLiteral("履历"));
    m_history->setObjectName(QStringLiteral("acHistory"));
    m_history->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_H));
    m_history->setToolTip(QStringLiteral("当前记录的履历（Ctrl+H）"));
    connect(m_history, &QAction::triggered, this, [this] { HistoryDialog::showFor(m_list, this); });
    layout->addWidget(m_toolBar);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("账套"), this));
    m_books = new TqyComboBook(this, QStringLiteral("cbZtbh"));
    m_books->setBookType(QStringLiteral("用户账套"));
    m_books->setMultiSelect(true);
    m_books->setMinimumWidth(220);
    bar->addWidget(m_books);
    bar->addWidget(new QLabel(QStringLiteral("日期"), this));
    m_date = new TqyfDateTimePicker(this, QStringLiteral("dtDate"));
    m_date->SetDate(date);
    bar->addWidget(m_date);
    bar->addWidget(new QLabel(QStringLiteral("证券代码"), this));
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("edtCode"));
    m_code->setMaximumWidth(140);
    bar->addWidget(m_code);
    m_query = new QPushButton(QStringLiteral("查询"), this);
    m_query->setObjectName(QStringLiteral("btnQuery"));
    bar->addWidget(m_query);
    bar->addStretch(1);
    layout->addLayout(bar);
    m_host = new QWidget(this);
    m_host->setObjectName(QStringLiteral("pnlList"));
    layout->addWidget(m_host, 1);
    auto *statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar1"));
    statusBar->setSizeGripEnabled(false);
    // Takes the present line, since the connection below brings only later ones.
    m_statusLine = new QLabel(status ? status->line() : QString(), statusBar);
    m_statusLine->setObjectName(QStringLiteral("lblLastAction"));
    m_statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar->addWidget(m_statusLine, 1);
    layout->addWidget(statusBar);
    if (status)
        connect(status, &ActionStatus::lineChanged, m_statusLine, &QLabel::setText);
    connect(m_query, &QPushButton::clicked, this, &ListPage::query);
    connect(m_code, &QLineEdit::returnPressed, this, &ListPage::query);

    // The filters and m_verify are set before showList, which receives the callback and could ask
    // for the parameter before it returns.
    m_books->Refresh();
    m_books->SelectAll();
    m_verify = SuiteInfo::verificationOn();
    // Without the function, or when it yields no list, the page keeps its bars over an empty panel
    // and query() returns false.
    if (!showList)
        return;
    try {
        m_list = showList(m_host, 1, &ListPage::getParam, this);
    } catch (const std::exception &e) {
        // Nothing should cross the export; if something does, the page says so and stays.
        qyMsgBox(QString::fromUtf8(e.what()), QStringLiteral("嵌入资产重分类列表"), MsgBoxFlag::IconError);
    }
    if (!m_list)
        return;
    // The list fills its parent by itself; a layout keeps it so when the page is resized.
    auto *hostLayout = new QVBoxLayout(m_host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(m_list);
    // The properties are set before the first query(), so that load already runs under them.
    m_list->setProperty("SortEnabled", true);
    m_list->setProperty("VerifyEnabled", m_verify);
    enableFind();
    m_import->setSource(m_list);
    m_batchImport->setSource(m_list);
    m_find->setSource(m_list);
    if (!query())
        qCWarning(lcListPage) << "the embedded list offers no refresh";
}

void ListPage::enableFind()
{
    // The list keeps its find action hidden, without shortcut or enabling: on its own page the
    // host switches it on, with the frame's own rule (records shown, a handler bound).
    m_list->setProperty("FindEnabled", true);
    auto *find = m_list->findChild<TAction *>(QStringLiteral("acFind"));
    if (!find)
        return;
    QPointer<QWidget> list = m_list;
    auto *grid = m_list->findChild<TDBGridEh *>(QStringLiteral("DBGridEh1"));
    find->setVisible(true);
    find->setShortCut(QKeySequence(Qt::ControlModifier | Qt::Key_F));
    // The handler is stored in find itself and so may hold it as a plain pointer; the list and the
    // grid can go earlier, and their QPointers then turn null. An open data set with no rows
    // leaves find disabled, as does a missing grid.
    find->OnUpdate = [list, grid = QPointer<TDBGridEh>(grid), find](QObject *) {
        const TADODataSet *d = grid ? grid->DataSet() : nullptr;
        find->setEnabled(list && list->property("FindEnabled").toBool() && d && d->Active() && !d->IsEmpty());
    };
    find->Update();
}

QString ListPage::buildParam() const
{
    // Names and values pair up by position, so a new element needs both at the same index. With
    // verification on and " 600000 " typed as the code, Verify gets 1 and ZQDM gets 600000 without
    // the spaces.
    TXMLOperator xml(QStringLiteral("<param/>"));
    xml.SetElement(QString(),
                   {QStringLiteral("FundID"), QStringLiteral("RQ"), QStringLiteral("Verify"), QStringLiteral("ZQDM"),
                    QStringLiteral("ZCLB"), QStringLiteral("WCZT"), QStringLiteral("sSQL")},
                   {m_books->GetValue(), qyDateToStr(m_date->Date()), m_verify ? 1 : 0, m_code->text().trimmed(),
                    QStringLiteral("0"), QStringLiteral("0"), QString()});
    return xml.XML();
}

bool ListPage::getParam(void *data, QString *param)
{
    // The data must be the ListPage given to showList, since the cast checks nothing. A standard
    // exception becomes false here and leaves *param as it was, instead of crossing into the
    // list's code.
    auto *page = static_cast<ListPage *>(data);
    if (!page || !param)
        return false;
    try {
        *param = page->buildParam();
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcListPage) << "list parameter:" << e.what();
        return false;
    }
}

bool ListPage::query()
{
    // True means that a refresh was called or triggered, not that records arrived.
    if (invokeByName(m_list, "RefreshList()", "RefreshList"))
        return true;
    // Otherwise through the list's own refresh action, as a tool-bar button bound to it would.
    if (auto *refresh = m_list ? m_list->findChild<QAction *>(QStringLiteral("acRefresh")) : nullptr) {
        refresh->trigger();
        return true;
    }
    return false;
}
