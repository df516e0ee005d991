#pragma once
// Shared routines of the module: an account parameter and the security list read from the
// server, code/text lists from the suite's dictionaries, the business and default account
// dates, Excel files read and dialogs skinned through the suite libraries loaded by name
// (libqyCommon.so, libqySkin.so), and the table of security types. A missing suite library
// or function is not an error: the routines give empty results, the dates the local clock.
#include "qyarcls_export.h"
#include "RecordSet.h"
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

class QWidget;

struct SecurityType
{
    QString code;
    QString name;
};

// The 16 security types in their stored order.
QYARCLS_EXPORT const QVector<SecurityType> &SecurityTypes();

// "Get_Account_SysParam" (8-bit): reads the account parameter key (upper-cased) of book bookId
// into value, the default when the server has none. Returns the service result. A failure
// with an error text is shown under "获取参数" (IconWarning); an answer that cannot be read as a
// record set is shown there too (the reader's text) and gives -1; value stays the default.
QYARCLS_EXPORT int ReadAccountParam(int bookId, const QString &key, const QString &def, QString &value);
QYARCLS_EXPORT void GetAccountParam(int bookId, const QString &key, const QString &def, QString &value);

// "Stock_List" (8-bit): the securities of an asset class and market (null when the answer is
// empty). Failures are reported as for ReadAccountParam, under "获取证券列表".
QYARCLS_EXPORT int ReadStockList(const QString &zclb, const QString &sclb, RecordSet::Ptr &out);
// Fills codes ("l_zqnm") and display texts (code padded to 8 GBK bytes, name, market mark) of
// the securities read by ReadStockList. Either list may be null. Returns the count, 0 after a
// failure.
QYARCLS_EXPORT int FillStockList(const QString &zclb, const QString &sclb, QStringList *codes, QStringList *texts);

// Fills the lists from a suite dictionary; with showCode each text becomes code + "_" + text.
// Without the flag it holds for the book dictionaries "用户账套", "基金账套" and "管理账套".
QYARCLS_EXPORT int FillDictionary(const QString &name, QStringList *codes, QStringList *texts);
QYARCLS_EXPORT int FillDictionary(const QString &name, QStringList *codes, QStringList *texts, bool showCode);

// The server's business date and time, or the local clock.
QYARCLS_EXPORT QDateTime BusinessDate();
// The business date's day (midnight) moved by "AccountDateStep" of "SysInfo" in the host's
// ini file (default 0; may be negative).
QYARCLS_EXPORT QDateTime DefaultAccountDate();

// Reads a worksheet area of an Excel 97-2003 file through libqyCommon's "ReadExcelFile".
// Clears the outputs first; 0 when the library or the function is missing.
QYARCLS_EXPORT int ReadExcelRecordSet(const QString &query, const QString &fileName, bool flag,
                                      RecordSet::Ptr &recordSet, QString &errorText);

// Hands the form to libqySkin's "SkinDialogForm" when it is there and the host settings
// block is mapped; otherwise does nothing.
QYARCLS_EXPORT void ApplyDialogSkin(QWidget *form, int value);

// The end of the unit: detaches the host settings block. Runs when the library unloads;
// calling it again does nothing more.
QYARCLS_EXPORT void FinalizePubUtils();

// File names of the suite libraries looked up by name.
inline constexpr const char *QyCommonLibrary = "libqyCommon.so";
inline constexpr const char *QySkinLibrary = "libqySkin.so";
