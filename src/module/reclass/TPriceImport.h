#pragma once
// One quotation file of the market-price import, without windows: reads an Excel 97-2003
// workbook (.xls, first worksheet, columns by position, first row headings) or a DBF table
// (fields by name) into lines, runs every line through the checks (book, code, price
// defaults, closing price, valuation basis, item, the server's security check), collects the
// line errors and price errors with their counts, and uploads the accepted items through the
// service layer (the existence checks, then the import with its overwrite flag).
//
// The closing price and, for a line that forms an item, its date, average and settlement
// price, market value and names are read by the server's own rules (PriceItemRules): a value
// the server would refuse is this line's error (a closing price that is not a number a price
// error), never a refusal that stops the file. Refusals that still come from the server name
// the file's line of the item.
//
// The caller asks the questions and shows the file's messages; this class builds their texts.
// Failing service calls are reported by the service layer as each operation prescribes. One
// object serves one file; readFile starts from an empty state.
//
// A line's book must be one whole id among the operator's books: a "FundID" holding several
// ids (an empty Excel column on a host query over several books) is a line error. A DBF table
// with five fields or fewer has no market, type and book fields: its lines form no items.
#include "qyarcls_export.h"
#include <QList>
#include <QString>
#include <functional>

class TqyComboBook;

class QYARCLS_EXPORT TPriceImport
{
public:
    enum class Kind { Excel, Dbf, Other };
    enum class ReadStatus {
        Read,           // every line went through the checks
        WrongFormat,    // not .xls or .dbf (nothing shown)
        OpenFailed,     // shown: "打开文件失败" / "打开DBF文件…失败"
        ReadFailed,     // shown: "读取行情数据失败！\r" + the error
        ServerStopped,  // the security check failed with an error text (shown by the service layer)
    };
    enum class UploadStatus {
        Uploaded,
        Stopped,        // a check or the import failed (shown when it had a text)
    };

    struct Settings
    {
        // The host's book ids (the list parameter's "FundID"); an empty Excel "FundID" takes it.
        QString fundId;
        // The operator's books joined by ","; asked again for every line checked for its book.
        std::function<QString()> books;
        // "NeedCheck" of the upload: verification on.
        bool needCheck = false;
        // Lines done of the file's lines, after each line.
        std::function<void(int done, int total)> progress;
    };

    explicit TPriceImport(Settings settings);

    static Kind kindOf(const QString &path);

    // Reads and checks the file's lines. Excel files are read through the suite library
    // (ReadExcelRecordSet), DBF tables through TQyDBF.
    ReadStatus readFile(const QString &path);

    // The per-file state after readFile.
    const QString &items() const { return m_items; }
    int itemCount() const { return m_itemCount; }
    const QString &lineErrors() const { return m_lineErrors; }
    int lineErrorCount() const { return m_lineErrorCount; }
    const QString &priceErrors() const { return m_priceErrors; }
    int priceErrorCount() const { return m_priceErrorCount; }
    int lines() const { return m_line; }

    // The question about the line errors (OK/Cancel): fileName + " :" + the list + the total.
    QString lineErrorQuestion(const QString &fileName) const;
    // The report of the closing prices that are not numbers.
    QString priceErrorMessage() const;

    // The existence checks of the items (both calls, in order): the records already stored with
    // other prices, or below 0 after a failure; identical() then counts those stored with the
    // same prices (the second call's answer).
    int checkExisting();
    int identical() const { return m_identical; }
    static QString overwriteQuestion(int differing);
    // The import of the items; iFlag 1 overwrites the differing records, 2 keeps them.
    UploadStatus upload(int iFlag);

    // The books the operator may use, as the list's hidden selector gives them: all selected,
    // the value read, the selection set back to fundId.
    static std::function<QString()> selectorBooks(TqyComboBook *selector, const QString &fundId);

private:
    struct Line
    {
        QString HQRQ, ZQDM, SPJ, PJJ, JSJ, SCMC, ZQLBMC, FundID, SZ, Hqjsfs;
    };
    void reset();
    ReadStatus readExcel(const QString &path);
    ReadStatus readDbf(const QString &path);
    // False when the import must stop (the server check failed with a text).
    bool checkLine(Line &line, Kind kind, bool checkBook);
    void lineError(const QString &text);
    bool bookAllowed(const QString &book) const;

    Settings m_settings;
    QString m_items;
    QList<int> m_itemLines;     // the file's line of each item, for the server's refusals
    int m_itemCount = 0;
    QString m_lineErrors;
    int m_lineErrorCount = 0;   // every line error of the file: the question's total
    int m_listedErrors = 0;     // those written into m_lineErrors: ten, then "......"
    QString m_priceErrors;
    int m_priceErrorCount = 0;  // closing prices that are no number: twenty lines listed, then "......"
    int m_line = 0;
    int m_identical = 0;        // items stored already with the same prices
};
