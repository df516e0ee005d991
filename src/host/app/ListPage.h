#pragma once
// The record list alone, embedded through SHOW_ARCLS_List in a page of the host: the host's
// own query bar (books, date, security code) answers the list's parameter callback, and
// "查询" reloads the list. The page's tool bar offers the list's price import ("导入",
// "批量导入", its published acImport and acPLImport) and its find ("查找", acFind), which
// the host switches on here (FindEnabled, Ctrl+F); its status bar shows the line about the
// last finished action; "重分类预览" previews the ticked records' generation; "履历" shows
// the current record's history.
#include "qyARCLSApi.h"
#include <QPointer>
#include <QWidget>

class ActionStatus;
class PublishedActionProxy;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolBar;
class TqyComboBook;
class TqyfDateTimePicker;

class ListPage : public QWidget
{
    Q_OBJECT
public:
    ListPage(SHOW_ARCLS_ListFunc showList, const QDate &date, ActionStatus *status = nullptr, QWidget *parent = nullptr);

    QWidget *list() const { return m_list; }
    // The list's query parameter from the query bar (the callback's body).
    QString buildParam() const;
    // The parameter callback handed to SHOW_ARCLS_List.
    static bool getParam(void *data, QString *param);
    // Reloads the list (its RefreshList, else its refresh action); false when it offers neither.
    bool query();

    TqyComboBook *books() const { return m_books; }
    QLineEdit *codeFilter() const { return m_code; }
    TqyfDateTimePicker *date() const { return m_date; }
    QToolBar *toolBar() const { return m_toolBar; }
    PublishedActionProxy *importAction() const { return m_import; }
    PublishedActionProxy *batchImportAction() const { return m_batchImport; }
    PublishedActionProxy *findAction() const { return m_find; }
    // "重分类预览" for the ticked records, on the query bar's date by default.
    QAction *previewAction() const { return m_preview; }
    // "履历" (Ctrl+H): the history of the list's current record.
    QAction *historyAction() const { return m_history; }
    QLabel *statusLine() const { return m_statusLine; }

private:
    void enableFind();

    QToolBar *m_toolBar;
    PublishedActionProxy *m_import;
    PublishedActionProxy *m_batchImport;
    PublishedActionProxy *m_find;
    QAction *m_preview;
    QAction *m_history;
    QLabel *m_statusLine;
    TqyComboBook *m_books;
    TqyfDateTimePicker *m_date;
    QLineEdit *m_code;
    QPushButton *m_query;
    QWidget *m_host;
    QPointer<QWidget> m_list;
    bool m_verify = false;
};
