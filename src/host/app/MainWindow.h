#pragma once
// The host's main window: what the session is (operator, business date, books, rights,
// module state), the entries that open the module window (ARCLS) and the page with the list
// alone (SHOW_ARCLS_List), the book-selection message to the module window, the price import
// of the list in front (the list of the module window or list page last activated, through the
// actions it publishes), changing the operator, the line about the last finished action, and
// the posting preview of the list in front, the reclassification report, window geometry kept in the ini file, every window opened wholly on its screen.
#include "SuiteInfo.h"
#include <QList>
#include <QMainWindow>
#include <QPointer>

class HostSession;
class ModuleLibrary;
class PublishedActionProxy;
class QAction;
class QLabel;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(HostSession &session, const ModuleLibrary &module, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The windows opened from here that are still open.
    QList<QWidget *> moduleWindows() const;
    QList<QWidget *> listPages() const;

    QAction *openModuleAction() const { return m_openModule; }
    QAction *openListAction() const { return m_openList; }
    QAction *selectBookAction() const { return m_selectBook; }
    QAction *switchOperatorAction() const { return m_switchOperator; }
    QAction *aboutAction() const { return m_about; }
    // "导入" and "批量导入" of the business menu, standing for the front list's acImport and
    // acPLImport.
    PublishedActionProxy *importAction() const { return m_import; }
    PublishedActionProxy *batchImportAction() const { return m_batchImport; }
    // "重分类预览" of the business menu, for the ticked records of the list in front.
    QAction *previewAction() const { return m_preview; }
    // "重分类报告" of the business menu.
    QAction *reportAction() const { return m_report; }
    // "履历" of the business menu (Ctrl+H), for the current record of the list in front.
    QAction *historyAction() const { return m_history; }
    // The list the import entries stand for (null without one).
    QObject *frontList() const;
    const SuiteInfo &info() const { return m_info; }

public slots:
    // Null (after a message) when the module cannot give one.
    QWidget *openModuleWindow();
    QWidget *openListPage();
    // Sends the book-selection message (0x63A, 9999, book) to the module window last used;
    // asks for the book when bookId is 0. False when there is no window or no book.
    bool selectBook(int bookId = 0);
    bool switchOperator();
    void refreshInfo();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    QWidget *buildWelcome();
    void showAsWindow(QWidget *w, const QString &geometryKey, const QSize &size);
    void closeModuleWindows();
    // The module window or list page last activated that is still shown.
    QWidget *frontWindow() const;
    void bringToFront(QWidget *w);
    void bindFrontList();
    // Rebinds once the events under way are done (a list being made is not yet one).
    void bindFrontListLater();

    HostSession &m_session;
    const ModuleLibrary &m_module;
    SuiteInfo m_info;
    QAction *m_openModule = nullptr;
    QAction *m_openList = nullptr;
    QAction *m_selectBook = nullptr;
    QAction *m_switchOperator = nullptr;
    QAction *m_about = nullptr;
    PublishedActionProxy *m_import = nullptr;
    PublishedActionProxy *m_batchImport = nullptr;
    QAction *m_preview = nullptr;
    QAction *m_report = nullptr;
    QAction *m_history = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_moduleState = nullptr;
    QLabel *m_statusOperator = nullptr;
    QLabel *m_statusDate = nullptr;
    QLabel *m_statusLine = nullptr;
    QList<QPointer<QWidget>> m_moduleWindows;
    QList<QPointer<QWidget>> m_listPages;
    QPointer<QWidget> m_lastModuleWindow;
    // Module windows and list pages, the last activated last.
    QList<QPointer<QWidget>> m_activated;
    bool m_bindPending = false;
};
