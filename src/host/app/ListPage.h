#pragma once
// The record list alone, embedded through SHOW_ARCLS_List in a page of the host: the host's
// own query bar (books, date, security code) answers the list's parameter callback, and
// "查询" reloads the list.
#include "qyARCLSApi.h"
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPushButton;
class TqyComboBook;
class TqyfDateTimePicker;

class ListPage : public QWidget
{
    Q_OBJECT
public:
    ListPage(SHOW_ARCLS_ListFunc showList, const QDate &date, QWidget *parent = nullptr);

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

private:
    TqyComboBook *m_books;
    TqyfDateTimePicker *m_date;
    QLineEdit *m_code;
    QPushButton *m_query;
    QWidget *m_host;
    QPointer<QWidget> m_list;
    bool m_verify = false;
};
