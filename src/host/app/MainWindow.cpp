/*
 * Builds the host's menus, tool bar, welcome page and status bar, and looks after the module
 * windows and list pages opened from them. The two open methods get a widget and hand it to
 * showAsWindow, which parents, places and shows it and makes this object its event filter. That
 * filter keeps m_activated in order of use, and the import, preview and history entries follow the
 * list in its last visible window. refreshInfo reads the session's data into m_info, which feeds
 * the labels, dialogs and book choice. Windows are held through QPointer, so a deleted one reads
 * as null.
 */
#include "MainWindow.h"
#include "ActionStatus.h"
#include "HistoryDialog.h"
#include "HostConfig.h"
#include "HostSession.h"
#include "HostStartup.h"
#include "ListPage.h"
#include "ModuleLibrary.h"
#include "PreviewDialog.h"
#include "PublishedActionProxy.h"
#include "ReportDialog.h"
#include "TImageList.h"
#include "TMessageEvent.h"
#include "WindowPlacement.h"
#include "qyModal.h"
#include "qyMsgBox.h"
#include "qyvaLib.h"
#include <QApplication>
#include <QCloseEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>

namespace {
QIcon hostIcon(int index)
{
    // Without an image list the entry gets an empty icon and still works by its text.
    const TImageList *images = HostImageList();
    return images ? images->Icon(index) : QIcon();
}

// A menu entry's text as a tool-bar label: without its mnemonic ("(&R)", "&") and the "..."
// that promises a dialog.
QString toolBarLabel(QString text)
{
    // Traced on "切换操作员(&L)...": the pattern takes out "(&L)", the chop takes the three dots, and
    // "切换操作员" is left. A bare "&" inside a word is not matched here and goes in the last step.
    static const QRegularExpression mnemonic(QStringLiteral("\\(&[^)]\\)"));
    text.remove(mnemonic);
    if (text.endsWith(QLatin1String("...")))
        text.chop(3);
    return text.remove(QLatin1Char('&')).trimmed();
}

// The list in front on a module window: the last raised of its lists (they are its direct
// children and publish acImport); null before the window has made one.
QObject *frontListOf(QWidget *window)
{
    if (auto *page = qobject_cast<ListPage *>(window))
        return page->list();
    // Qt moves a raised widget to the end of its parent's child list, so walking backwards meets
    // the topmost list first. isHidden asks about the widget's own state, not whether its window
    // is on the screen. Only a property declared by the class counts, as indexOfProperty does not
    // see dynamic ones.
    const QObjectList children = window->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QObject *o = *it;
        if (o->isWidgetType() && !static_cast<QWidget *>(o)->isHidden()
            && o->metaObject()->indexOfProperty("acImport") >= 0)
            return o;
    }
    return nullptr;
}
}

// Both references are kept, so the session and the module library must outlive the window.
// refreshInfo writes to labels made by buildWelcome and to the status labels, so it can run only
// after all of them exist.
MainWindow::MainWindow(HostSession &session, const ModuleLibrary &module, QWidget *parent)
    : QMainWindow(parent), m_session(session), m_module(module)
{
    // The name is also the key under which this window's geometry is read below and written in
    // closeEvent, so it must be set first.
    setObjectName(QStringLiteral("FrmMain"));
    // No title of its own: the platform shows the program's display name.
    buildMenus();
    setCentralWidget(buildWelcome());
    m_statusOperator = new QLabel(this);
    m_statusDate = new QLabel(this);
    // The label starts with the line as it stands now; later changes arrive through the signal
    // connected below.
    m_statusLine = new QLabel(session.status().line(), this);
    m_statusLine->setObjectName(QStringLiteral("lblLastAction"));
    m_statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(&session.status(), &ActionStatus::lineChanged, m_statusLine, &QLabel::setText);
    statusBar()->addWidget(m_statusOperator);
    statusBar()->addWidget(m_statusDate);
    statusBar()->addWidget(m_statusLine, 1);
    statusBar()->addPermanentWidget(new QLabel(session.place(), this));
    refreshInfo();
    WindowPlacement::place(this, HostConfig::windowGeometry(objectName()), QSize(880, 560), nullptr);
}

MainWindow::~MainWindow() = default;

// Creates every action with an object name or a proxy, then reuses four of them on the tool bar.
// The lambdas read m_info and the front list when triggered, so they follow a change of operator
// or window without being rebuilt.
void MainWindow::buildMenus()
{
    QMenu *system = menuBar()->addMenu(QStringLiteral("系统(&S)"));
    m_switchOperator = system->addAction(hostIcon(3), QStringLiteral("切换操作员(&L)..."), this, &MainWindow::switchOperator);
    m_switchOperator->setObjectName(QStringLiteral("acSwitchOperator"));
    system->addSeparator();
    QAction *quit = system->addAction(QStringLiteral("退出(&X)"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("acQuit"));
    quit->setShortcut(QKeySequence::Quit);

    QMenu *business = menuBar()->addMenu(QStringLiteral("业务(&B)"));
    m_openModule = business->addAction(hostIcon(17), QStringLiteral("资产重分类(&R)"), this, &MainWindow::openModuleWindow);
    m_openModule->setObjectName(QStringLiteral("acOpenModule"));
    m_openList = business->addAction(hostIcon(14), QStringLiteral("资产重分类列表页(&T)"), this, &MainWindow::openListPage);
    m_openList->setObjectName(QStringLiteral("acOpenList"));
    business->addSeparator();
    // The 0 makes selectBook ask for the book.
    m_selectBook = business->addAction(hostIcon(16), QStringLiteral("为资产重分类窗口选择账套(&K)..."), this,
                                       [this] { selectBook(0); });
    m_selectBook->setObjectName(QStringLiteral("acSelectBook"));
    // The price import of the list in front, through the actions the list publishes.
    business->addSeparator();
    m_import = new PublishedActionProxy("acImport", QStringLiteral("导入"), this);
    m_import->setIcon(hostIcon(4));
    m_batchImport = new PublishedActionProxy("acPLImport", QStringLiteral("批量导入"), this);
    m_batchImport->setIcon(hostIcon(4));
    business->addAction(m_import);
    business->addAction(m_batchImport);
    business->addSeparator();
    m_preview = business->addAction(hostIcon(17), QStringLiteral("重分类预览"), this,
                                    [this] { PreviewDialog::previewList(frontList(), m_info.businessDate, this); });
    m_preview->setObjectName(QStringLiteral("acPreview"));
    // Preview and history need a list to work on; bindFrontList switches them on once there is one
    // in front.
    m_preview->setEnabled(false);
    m_report = business->addAction(hostIcon(14), QStringLiteral("重分类报告"), this, [this] {
        // The dialog lives on the stack, so ShowModal has to return before it is destroyed.
        ReportDialog dialog(m_info.businessDate, this);
        ShowModal(&dialog);
    });
    m_report->setObjectName(QStringLiteral("acReport"));
    m_history = business->addAction(hostIcon(14), QStringLiteral("履历"), this, [this] { HistoryDialog::showFor(frontList(), this); });
    m_history->setObjectName(QStringLiteral("acHistory"));
    m_history->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_H));
    m_history->setEnabled(false);

    QMenu *help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    m_about = help->addAction(QStringLiteral("关于(&A)"), this, [this] {
        // Both values go into one arg call, so a "%1" that happens to be in the library's path is
        // not taken for a placeholder.
        qyMsgBox(QStringLiteral("qyhost %1\n资产重分类模块的宿主程序。\n\n模块库：%2")
                     .arg(QCoreApplication::applicationVersion(),
                          m_module.loaded() ? m_module.path() : QStringLiteral("未加载")),
                 QStringLiteral("关于"), MsgBoxFlag::IconInformation);
    });
    m_about->setObjectName(QStringLiteral("acAbout"));

    QToolBar *bar = addToolBar(QStringLiteral("主工具栏"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setIconSize(QSize(36, 34));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setMovable(false);
    bar->addAction(m_openModule);
    bar->addAction(m_openList);
    bar->addAction(m_selectBook);
    bar->addSeparator();
    bar->addAction(m_switchOperator);
    // Tool buttons show the icon text while the menus show text(), so the short label can be set
    // here and the menu entry keeps its mnemonic and dots.
    for (QAction *a : bar->actions())
        if (!a->isSeparator())
            a->setIconText(toolBarLabel(a->text()));
}

// Lays out the page shown in the middle of the window. The summary and module labels are left
// empty here; refreshInfo fills them, and does so again after each change of operator.
QWidget *MainWindow::buildWelcome()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("pnlWelcome"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 18, 24, 18);
    auto *title = new QLabel(QStringLiteral("<h2>资产重分类</h2>"), page);
    layout->addWidget(title);
    m_summary = new QLabel(page);
    m_summary->setObjectName(QStringLiteral("lblSummary"));
    // Rich text is switched on for good, so whatever refreshInfo puts in from the data has to be
    // HTML-escaped.
    m_summary->setTextFormat(Qt::RichText);
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);
    m_moduleState = new QLabel(page);
    m_moduleState->setObjectName(QStringLiteral("lblModuleState"));
    m_moduleState->setWordWrap(true);
    // Selectable, so the loader's message can be copied.
    m_moduleState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_moduleState);
    auto *buttons = new QHBoxLayout;
    auto *openModule = new QPushButton(hostIcon(17), QStringLiteral("打开资产重分类窗口"), page);
    openModule->setObjectName(QStringLiteral("btnOpenModule"));
    connect(openModule, &QPushButton::clicked, this, &MainWindow::openModuleWindow);
    auto *openList = new QPushButton(hostIcon(14), QStringLiteral("打开资产重分类列表页"), page);
    openList->setObjectName(QStringLiteral("btnOpenList"));
    connect(openList, &QPushButton::clicked, this, &MainWindow::openListPage);
    buttons->addWidget(openModule);
    buttons->addWidget(openList);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    auto *guide = new QLabel(QStringLiteral(
        "<p><b>录入员（maker）</b>：在资产重分类窗口中选择账套和日期后按“查询”；“生成”为持仓建立重分类记录，"
        "“新建”“编辑”“删除”维护记录；复核通过的记录可“生成重分类”，必要时“回退”。</p>"
        "<p><b>复核员（checker）</b>：选中红色（未复核）的记录按“复核”，或“取消复核”。自己修改的记录不能由自己复核。</p>"),
        page);
    guide->setObjectName(QStringLiteral("lblGuide"));
    guide->setWordWrap(true);
    guide->setTextFormat(Qt::RichText);
    layout->addWidget(guide);
    layout->addStretch(1);
    return page;
}

// Reads the session data again and rewrites each label that depends on it. Run it after a log-in,
// or the window goes on showing the previous operator's name, date and books.
void MainWindow::refreshInfo()
{
    m_info = SuiteInfo::read();
    // With a name the text is "name（login）"; without one the session's login stands alone. It is
    // kept unescaped because the status bar uses it too; the summary escapes its own copy.
    const QString who = m_info.operatorName.isEmpty()
                            ? m_session.operatorLogin()
                            : QStringLiteral("%1（%2）").arg(m_info.operatorName, m_info.operatorLogin);
    QStringList books;
    for (int i = 0; i < m_info.bookTexts.size(); ++i)
        books << m_info.bookTexts[i].toHtmlEscaped();
    // All five values are passed in one arg call, so percent signs inside a name or book text are
    // never replaced in a second round. The fifth is an empty string when there is no problem,
    // which leaves no red paragraph.
    m_summary->setText(QStringLiteral("<p>操作员：<b>%1</b><br>业务日期：<b>%2</b><br>可用账套：%3<br>资产重分类权限：%4</p>%5")
                           .arg(who.toHtmlEscaped(), m_info.businessDate.toString(QStringLiteral("yyyy-MM-dd")),
                                books.isEmpty() ? QStringLiteral("无") : books.join(QStringLiteral("，")),
                                SuiteInfo::rightsText(m_info.windowRights),
                                m_info.problem.isEmpty() ? QString()
                                                         : QStringLiteral("<p style='color:#c00000'>%1</p>")
                                                               .arg(m_info.problem.toHtmlEscaped())));
    // Only a problem is the person's business here; the library's path is in the about box.
    const QString problem = m_module.problem();
    m_moduleState->setText(problem.isEmpty() ? QString() : QStringLiteral("模块不可用：\n%1").arg(problem));
    m_moduleState->setStyleSheet(QStringLiteral("color: #c00000"));
    // Hidden when there is nothing to report, so the empty label takes no room in the layout.
    m_moduleState->setVisible(!problem.isEmpty());
    m_statusOperator->setText(QStringLiteral("操作员：%1").arg(who));
    m_statusDate->setText(QStringLiteral("业务日期：%1").arg(m_info.businessDate.toString(QStringLiteral("yyyy-MM-dd"))));
}

// Turns a parentless or foreign widget into a separate window owned by this one. The order counts:
// changing the parent hides the widget, so it is placed and shown afterwards, and the event filter
// is in place before show so that the Show event is seen.
void MainWindow::showAsWindow(QWidget *w, const QString &geometryKey, const QSize &size)
{
    // Its own window, child of this one: its close button (and the list's close action, which
    // closes the window it sits in) closes it alone.
    w->setParent(this, Qt::Window);
    // Closing deletes the window, which turns the QPointers to it null.
    w->setAttribute(Qt::WA_DeleteOnClose);
    // eventFilter reads this property back to know under which key to store the geometry.
    w->setProperty("qyGeometryKey", geometryKey);
    w->installEventFilter(this);
    WindowPlacement::place(w, HostConfig::windowGeometry(geometryKey), size, this);
    w->show();
    w->raise();
    w->activateWindow();
    // Called directly, so the menu entries are bound to the new window without waiting for its
    // activation event.
    bringToFront(w);
}

// Opens another module window on each call and returns it, or null after a message. Missing
// exports are reported before the call, since the function pointer may be null then.
QWidget *MainWindow::openModuleWindow()
{
    const QString problem = m_module.windowProblem();
    if (!problem.isEmpty()) {
        qyMsgBox(problem, QStringLiteral("资产重分类"), MsgBoxFlag::IconError);
        return nullptr;
    }
    QWidget *w = nullptr;
    qint32 cleared = -1;
    const QString text;
    try {
        // Exceptions derived from std::exception end here as a message; left alone they would pass
        // into Qt's event handling, which does not support them.
        w = m_module.arcls()(&text, 0, &cleared);
    } catch (const std::exception &e) {
        qyMsgBox(QString::fromUtf8(e.what()), QStringLiteral("资产重分类"), MsgBoxFlag::IconError);
        return nullptr;
    }
    if (!w) {
        qyMsgBox(QStringLiteral("模块没有返回资产重分类窗口。"), QStringLiteral("资产重分类"), MsgBoxFlag::IconError);
        return nullptr;
    }
    m_moduleWindows.append(w);
    // Set at once, so a book selection right after opening goes to this window even before it has
    // been activated.
    m_lastModuleWindow = w;
    // Its caption is the design's name; on the screen it is titled by the business it holds.
    w->setWindowTitle(QStringLiteral("资产重分类"));
    showAsWindow(w, QStringLiteral("FrmARCLS"), QSize(1300, 573));
    return w;
}

QWidget *MainWindow::openListPage()
{
    const QString problem = m_module.listProblem();
    if (!problem.isEmpty()) {
        qyMsgBox(problem, QStringLiteral("资产重分类列表"), MsgBoxFlag::IconError);
        return nullptr;
    }
    // The page is made without a parent and so belongs to this method until showAsWindow adopts
    // it. If it holds no list it has to be deleted by hand.
    auto *page = new ListPage(m_module.showList(), m_info.businessDate, &m_session.status(), nullptr);
    if (!page->list()) {
        delete page;
        qyMsgBox(QStringLiteral("模块没有返回资产重分类列表。"), QStringLiteral("资产重分类列表"), MsgBoxFlag::IconError);
        return nullptr;
    }
    m_listPages.append(page);
    showAsWindow(page, QStringLiteral("FrmListPage"), QSize(1200, 560));
    return page;
}

// Chooses the target window first, then the book, then sends the message. The result says that the
// message was sent, not what the window made of it.
bool MainWindow::selectBook(int bookId)
{
    QWidget *target = m_lastModuleWindow;
    if (!target) {
        // Each open window overwrites the one before, so the newest wins: with A, a closed one and
        // C in the list, the target is C.
        for (const QPointer<QWidget> &w : m_moduleWindows)
            if (w)
                target = w;
    }
    if (!target) {
        qyMsgBox(QStringLiteral("请先打开资产重分类窗口。"), QStringLiteral("选择账套"), MsgBoxFlag::IconInformation);
        return false;
    }
    if (bookId == 0) {
        if (m_info.bookCodes.isEmpty()) {
            qyMsgBox(QStringLiteral("当前操作员没有可用的账套。"), QStringLiteral("选择账套"), MsgBoxFlag::IconWarning);
            return false;
        }
        QInputDialog dialog(this);
        dialog.setObjectName(QStringLiteral("FrmSelectBook"));
        dialog.setWindowTitle(QStringLiteral("选择账套"));
        dialog.setLabelText(QStringLiteral("资产重分类窗口下次查询使用的账套："));
        dialog.setComboBoxItems(m_info.bookTexts);
        dialog.setComboBoxEditable(false);
        if (ShowModal(&dialog) != QDialog::Accepted)
            return false;
        // bookTexts and bookCodes must run in parallel, as the position of the chosen text picks
        // the code. A text that is not found gives -1, value(-1) gives an empty string, toInt
        // fails and nothing is sent.
        const int index = m_info.bookTexts.indexOf(dialog.textValue());
        bool ok = false;
        bookId = m_info.bookCodes.value(index).toInt(&ok);
        if (!ok)
            return false;
    }
    SendMessage(target, WM_SELECT_BOOK, SELECT_BOOK_WPARAM, bookId);
    return true;
}

// Closes both kinds of window and forgets them.
void MainWindow::closeModuleWindows()
{
    // The loop runs over a joined temporary list, so events raised by closing cannot change what
    // is being walked. A window deleted on the way reads as null and is skipped.
    for (const QPointer<QWidget> &w : m_moduleWindows + m_listPages)
        if (w)
            w->close();
    // Deletion on close is deferred by Qt, so the lists are emptied here rather than waiting for
    // the pointers to turn null.
    m_moduleWindows.clear();
    m_listPages.clear();
}

bool MainWindow::switchOperator()
{
    // The open windows show the other operator's rights and data: they close first.
    closeModuleWindows();
    const bool ok = HostStartup::logIn(m_session, QString(), this);
    // A log-in that fails has two outcomes. If the session is no longer logged in, the main window
    // closes too; if it still is, the window stays, the labels are refreshed and false is
    // returned.
    if (!ok && !m_session.loggedIn()) {
        close();
        return false;
    }
    refreshInfo();
    return ok;
}

// Entries of deleted windows stay in the member list as nulls, so they are filtered out here.
QList<QWidget *> MainWindow::moduleWindows() const
{
    QList<QWidget *> out;
    for (const QPointer<QWidget> &w : m_moduleWindows)
        if (w)
            out << w;
    return out;
}

QList<QWidget *> MainWindow::listPages() const
{
    QList<QWidget *> out;
    for (const QPointer<QWidget> &w : m_listPages)
        if (w)
            out << w;
    return out;
}

// Walks from the latest activation backwards: with M, then P activated and P now hidden, the
// answer is M.
QWidget *MainWindow::frontWindow() const
{
    for (auto it = m_activated.crbegin(); it != m_activated.crend(); ++it)
        if (*it && (*it)->isVisible())
            return *it;
    return nullptr;
}

QObject *MainWindow::frontList() const
{
    QWidget *w = frontWindow();
    return w ? frontListOf(w) : nullptr;
}

// Removing before appending keeps each window in the list once: A, B and a deleted entry become B,
// A when A comes to the front.
void MainWindow::bringToFront(QWidget *w)
{
    m_activated.removeAll(w);
    m_activated.removeAll(nullptr);
    m_activated.append(w);
    bindFrontList();
}

// Points the four entries at one and the same list. Call it whenever the front window or its lists
// may have changed, or an import would still go to the earlier list.
void MainWindow::bindFrontList()
{
    QObject *list = frontList();
    m_import->setSource(list);
    m_batchImport->setSource(list);
    m_preview->setEnabled(list != nullptr);
    m_history->setEnabled(list != nullptr);
}

// Several events in a row lead to a single rebinding, because the flag stays up until the queued
// call runs.
void MainWindow::bindFrontListLater()
{
    if (m_bindPending)
        return;
    m_bindPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Lowered before binding, so a request that comes in during the binding is queued
            // again and not lost.
            m_bindPending = false;
            bindFrontList();
        },
        Qt::QueuedConnection);
}

// Watches the windows set up by showAsWindow. It only observes: the base class's answer is
// returned, so the events still reach the window.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (w && w->isWindow()) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            // List pages pass through here too, but only a module window may become the target for
            // book selection.
            if (m_moduleWindows.contains(w))
                m_lastModuleWindow = w;
            bringToFront(w);
            break;
        case QEvent::Close:
        case QEvent::Hide: {
            const QString key = w->property("qyGeometryKey").toString();
            // A window that is already hidden does not overwrite the stored geometry.
            if (!key.isEmpty() && w->isVisible())
                HostConfig::setWindowGeometry(key, w->saveGeometry());
            // At the Close event the window is still visible and would be found as the front one,
            // so binding has to wait until it is gone.
            bindFrontListLater();
            break;
        }
        case QEvent::ChildAdded:
        case QEvent::Show:
            // A module window makes a list when shown or asked to rebuild its navigation.
            bindFrontListLater();
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Closing the other windows here sends them Close events while this object can still store their
// geometry; plain deletion as children would not.
void MainWindow::closeEvent(QCloseEvent *event)
{
    HostConfig::setWindowGeometry(objectName(), saveGeometry());
    closeModuleWindows();
    event->accept();
}
