/*
 * Builds a query bar above an embedded list and connects the two through a callback. The
 * constructor fills the bar first, then asks showList for the list and hands it getParam with this
 * page as data; getParam leads back to buildParam(), which turns the bar's current values into
 * XML. query() runs the other way, telling the list to reload. The list is held by a QPointer, so
 * query() returns false rather than touch a destroyed list.
 */
#include "ListPage.h"
#include "SuiteInfo.h"
#include "TXMLOperator.h"
#include "TqyComboBook.h"
#include "TqyfDateTimePicker.h"
#include "qyDate.h"
#include "qyMsgBox.h"
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

Q_LOGGING_CATEGORY(lcListPage, "qy.host.listpage")

namespace {
// Calls a method of the list by name when it has one (the list's own published operations).
bool invokeByName(QObject *target, const char *signature, const char *name, QGenericArgument arg = QGenericArgument())
{
    // The lookup needs the exact normalized signature, such as "RefreshList()". Checking first
    // also avoids the warning invokeMethod prints for a missing method.
    if (!target || target->metaObject()->indexOfMethod(signature) < 0)
        return false;
    // A default QGenericArgument has null data, which selects the call without arguments. The
    // direct connection runs the method before this returns.
    return arg.data() ? QMetaObject::invokeMethod(target, name, Qt::DirectConnection, arg)
                      : QMetaObject::invokeMethod(target, name, Qt::DirectConnection);
}
}

ListPage::ListPage(SHOW_ARCLS_ListFunc showList, const QDate &date, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrmListPage"));
    setWindowTitle(QStringLiteral("资产重分类列表"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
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
    connect(m_query, &QPushButton::clicked, this, &ListPage::query);
    connect(m_code, &QLineEdit::returnPressed, this, &ListPage::query);

    // The bar and m_verify must be ready before showList gets the callback, because buildParam()
    // reads them all and the list may ask for its parameter while it is being made.
    m_books->Refresh();
    m_books->SelectAll();
    m_verify = SuiteInfo::verificationOn();
    // Without a function the page keeps its bar and a null list(), which callers can test.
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
    // Set by name because the list is known here only as a QWidget, and before the first query so
    // that load already finds them. Where the class declares no such property, Qt stores a dynamic
    // one instead.
    m_list->setProperty("SortEnabled", true);
    m_list->setProperty("VerifyEnabled", m_verify);
    if (!query())
        qCWarning(lcListPage) << "the embedded list offers no refresh";
}

QString ListPage::buildParam() const
{
    // Names and values pair up by position, so both lists must change together. With verification
    // on and " 600000 " typed as the code, Verify becomes 1 and ZQDM becomes "600000".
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
    // data is the page pointer the constructor gave to showList, so the page must outlive the
    // list's use of the callback.
    auto *page = static_cast<ListPage *>(data);
    if (!page || !param)
        return false;
    try {
        *param = page->buildParam();
        return true;
    } catch (const std::exception &e) {
        // The exception ends here instead of passing into the list's code; the assignment did not
        // happen, so the caller's string is unchanged.
        qCWarning(lcListPage) << "list parameter:" << e.what();
        return false;
    }
}

bool ListPage::query()
{
    // True means a reload was asked for, not that records arrived. A null list falls through both
    // attempts to false.
    if (invokeByName(m_list, "RefreshList()", "RefreshList"))
        return true;
    // Otherwise through the list's own refresh action, as a tool-bar button bound to it would.
    if (auto *refresh = m_list ? m_list->findChild<QAction *>(QStringLiteral("acRefresh")) : nullptr) {
        refresh->trigger();
        return true;
    }
    return false;
}
