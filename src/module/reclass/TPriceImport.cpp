/*
 * Reads price lines from an Excel or DBF file, checks them one by one and gathers the accepted
 * ones as a single item text for the server. readFile has to come first: it resets the counters
 * and sends each line through checkLine, which adds an item, records an error or stops the run.
 * After that checkExisting compares the gathered items with the stored ones, and upload sends
 * them. The item text and the list of line numbers grow together, so that a result for an item can
 * be traced to its line in the file.
 */
#include "TPriceImport.h"
#include "TQyDBF.h"
#include "TqyComboBook.h"
#include "PriceItemRules.h"
#include "TXMLOperator.h"
#include "qyARCLS_Service.h"
#include "qyMsgBox.h"
#include "qyPubUtils.h"
#include <QFileInfo>
#include <exception>
#include <utility>

namespace {

const QString Caption = QStringLiteral("导入行情数据");
const QString Option = QStringLiteral("期权");
const QString ExcelQuery = QStringLiteral("select * from [$A1:IU65535]");

// A cell as the server will read it in the item: without what XML cannot carry (the item's
// formatting drops it), and trimmed.
QString cellText(const QString &text)
{
    // Cleaning comes before trimming, so that blanks next to a dropped character are trimmed as
    // well.
    return xmlValueText(text).trimmed();
}

// The line error of a price or a market value the server would refuse; empty when it takes it.
QString amountError(const QString &text, bool emptyIsZero, const char *name)
{
    switch (PriceItemRules::amount(text, emptyIsZero)) {
    case PriceItemRules::Fault::None:
        return QString();
    case PriceItemRules::Fault::Negative:
        return QStringLiteral("行") + QString::fromUtf8(name) + QStringLiteral("不能为负数");
    default:
        return QStringLiteral("行") + QString::fromUtf8(name) + QStringLiteral("不是正确的数字格式");
    }
}

// Every fault is reported as a name that is too long, with the limit taken from the same rules
// that did the check.
QString nameError(const QString &text, const char *name)
{
    return PriceItemRules::name(text) == PriceItemRules::Fault::None
               ? QString()
               : QStringLiteral("行%1超过%2个字符").arg(QString::fromUtf8(name)).arg(PriceItemRules::MaxNameLength);
}

} // namespace

TPriceImport::TPriceImport(Settings settings) : m_settings(std::move(settings)) {}

TPriceImport::Kind TPriceImport::kindOf(const QString &path)
{
    // Only the last suffix counts, in any letter case: "a.b.xls" is Excel, while "a.xlsx" is
    // Other.
    const QString ext = QFileInfo(path).suffix().toUpper();
    if (ext == QLatin1String("XLS"))
        return Kind::Excel;
    if (ext == QLatin1String("DBF"))
        return Kind::Dbf;
    return Kind::Other;
}

// Lets one object read several files in turn; the settings are kept.
void TPriceImport::reset()
{
    m_items.clear();
    m_itemLines.clear();
    m_itemCount = 0;
    m_lineErrors.clear();
    m_lineErrorCount = 0;
    m_listedErrors = 0;
    m_priceErrors.clear();
    m_priceErrorCount = 0;
    m_line = 0;
    m_identical = 0;
}

// Exceptions from either reader end here as a message and ReadFailed. Items gathered before a
// failure or a stop remain in the members, so only ReadStatus::Read means that the whole file was
// gone through.
TPriceImport::ReadStatus TPriceImport::readFile(const QString &path)
{
    reset();
    ReadStatus status = ReadStatus::WrongFormat;
    try {
        switch (kindOf(path)) {
        case Kind::Excel:
            status = readExcel(path);
            break;
        case Kind::Dbf:
            status = readDbf(path);
            break;
        case Kind::Other:
            return ReadStatus::WrongFormat;
        }
    } catch (const std::exception &e) {
        qyMsgBox(QStringLiteral("读取行情数据失败！\r") + QString::fromUtf8(e.what()), Caption, MsgBoxFlag::IconWarning);
        return ReadStatus::ReadFailed;
    }
    return status;
}

TPriceImport::ReadStatus TPriceImport::readExcel(const QString &path)
{
    RecordSet::Ptr rs;
    QString error;
    // The full path: the reader does not depend on the process's current folder.
    if (ReadExcelRecordSet(ExcelQuery, path, false, rs, error) == 0 || !rs) {
        qyMsgBox(QStringLiteral("打开文件失败"), Caption, MsgBoxFlag::IconWarning);
        return ReadStatus::OpenFailed;
    }
    const int columns = rs->fieldCount();
    const auto cell = [&](int row, int col) {
        // A sheet with fewer columns gives empty cells, and the checks in checkLine then decide
        // about them.
        return col < columns ? cellText(rs->value(row, col).toString()) : QString();
    };
    const int total = rs->liveCount();
    for (int row = 0; row < rs->rowCapacity(); ++row) {
        if (rs->isDeleted(row))
            continue;
        // Deleted rows are not numbered, which keeps m_line in step with total, the count of live
        // rows, for the progress report.
        ++m_line;
        Line l;
        l.HQRQ = cell(row, 0);
        l.ZQDM = cell(row, 1);
        l.SPJ = cell(row, 2);
        l.PJJ = cell(row, 3);
        l.SCMC = cell(row, 4);
        l.ZQLBMC = cell(row, 5);
        l.FundID = cell(row, 6);
        l.SZ = cell(row, 7);
        if (l.SZ.isEmpty())
            l.SZ = QStringLiteral("0");
        // A settlement price is taken from the file for options only; other types get 0 whatever
        // the cell holds.
        l.JSJ = l.ZQLBMC == Option ? cell(row, 8) : QStringLiteral("0");
        // False means that the server asked to stop. A rejected line returns true, so reading goes
        // on with the next one.
        if (!checkLine(l, Kind::Excel, true))
            return ReadStatus::ServerStopped;
        if (m_settings.progress)
            m_settings.progress(m_line, total);
    }
    return ReadStatus::Read;
}

TPriceImport::ReadStatus TPriceImport::readDbf(const QString &path)
{
    TQyDBF dbf(path);
    const int fields = dbf.Open();
    if (fields < 0) {
        qyMsgBox(QStringLiteral("打开DBF文件") + path + QStringLiteral("失败"), Caption, MsgBoxFlag::IconWarning);
        return ReadStatus::OpenFailed;
    }
    // The fields every table has are read by name (a missing one is a read failure); the ones a
    // short table lacks are read when present.
    const auto optional = [&dbf](const char *name) {
        // A missing field gives an empty text here, whereas required lets the reader fail.
        const int i = dbf.FieldIndex(QLatin1String(name));
        return i >= 0 ? cellText(dbf.FieldText(i)) : QString();
    };
    const auto required = [&dbf](const char *name) { return cellText(dbf.FieldByName(QLatin1String(name))); };
    const bool full = fields >= 6;
    const int total = dbf.RecordCount();
    dbf.First();
    while (!dbf.Eof()) {
        ++m_line;
        Line l;
        l.HQRQ = required("data_date");
        l.ZQDM = required("zqdm");
        l.SPJ = required("net_value");
        l.PJJ = required("avg_value");
        // Read for every table, since it decides whether the settlement price applies.
        const QString type = required("zqpz");
        l.JSJ = type == Option ? optional("jsjg") : QStringLiteral("0");
        l.SZ = optional("sz");
        if (l.SZ.isEmpty())
            l.SZ = QStringLiteral("0");
        if (full) {
            l.SCMC = optional("sc");
            l.ZQLBMC = type;
            l.FundID = optional("ztbh");
        }
        if (!checkLine(l, Kind::Dbf, full))
            return ReadStatus::ServerStopped;
        if (m_settings.progress)
            m_settings.progress(m_line, total);
        dbf.Next();
    }
    return ReadStatus::Read;
}

// The list is wrapped in commas so that its first and last ids match like the others: "12,21"
// becomes ",12,21,", which contains ",21," but not ",2,". Without a books callback the list is
// empty and every book is refused.
bool TPriceImport::bookAllowed(const QString &book) const
{
    // Whole ids only: "2" is not among "12,21", and a list of ids is not one book.
    if (book.isEmpty() || book.contains(u','))
        return false;
    const QString all = m_settings.books ? m_settings.books() : QString();
    return (u',' + all + u',').contains(u',' + book + u',');
}

// Returns false only when the server says to stop; an accepted, skipped or rejected line returns
// true. The steps depend on their order, as the book and the prices are filled in before the later
// checks use them.
bool TPriceImport::checkLine(Line &line, Kind kind, bool checkBook)
{
    const bool excel = kind == Kind::Excel;
    // The book.
    if (checkBook) {
        // Only Excel lines fall back to the book from the settings. The result is still checked
        // against the allowed books.
        if (excel && line.FundID.isEmpty())
            line.FundID = m_settings.fundId;
        if (!bookAllowed(line.FundID)) {
            lineError(QStringLiteral("行账套编号为空或不存在"));
            return true;
        }
    }
    // The code.
    if (line.ZQDM.isEmpty()) {
        lineError(QStringLiteral("行证券代码为空"));
        return true;
    }
    // One price stands for the other; neither is a closing price of 0.
    if (!line.SPJ.isEmpty() && line.PJJ.isEmpty())
        line.PJJ = line.SPJ;
    else if (!line.PJJ.isEmpty() && line.SPJ.isEmpty())
        line.SPJ = line.PJJ;
    // Only the closing price is filled in. The average price stays empty, so unless the
    // market-value branch below sets it to 0, the line is passed over without an item or an error.
    if (line.SPJ.isEmpty() && line.PJJ.isEmpty())
        line.SPJ = QStringLiteral("0");
    // The closing price is a number the server takes: one that is not is a price error, a
    // negative one a line error.
    switch (PriceItemRules::amount(line.SPJ, false)) {
    case PriceItemRules::Fault::None:
        break;
    case PriceItemRules::Fault::Negative:
        lineError(amountError(line.SPJ, false, "收盘价"));
        return true;
    default:
        // The first 20 line numbers are listed, the 21st error adds the dots, and later ones only
        // raise the count. These errors are kept apart from the line errors and have a message of
        // their own.
        if (m_priceErrorCount < 20)
            m_priceErrors += QStringLiteral("第%1行    ").arg(m_line);
        else if (m_priceErrorCount == 20)
            m_priceErrors += QStringLiteral("......");
        ++m_priceErrorCount;
        return true;
    }
    // Funds and wealth-management products held at market value are valued by it.
    if (ArclsService::PXMNT_HandworkValuate_MarketValue(line.FundID, line.ZQDM)
        && (line.ZQLBMC == QStringLiteral("基金") || line.ZQLBMC == QStringLiteral("理财产品"))) {
        line.Hqjsfs = QStringLiteral("1");
        line.SPJ = QStringLiteral("0");
        line.PJJ = QStringLiteral("0");
    } else {
        line.Hqjsfs = QStringLiteral("0");
        // The market value read from the file is discarded here, so it reaches the server only
        // together with the flag "1".
        line.SZ = QStringLiteral("0");
    }
    // The item: every value the server needs is there.
    if (line.HQRQ.isEmpty() || line.PJJ.isEmpty() || line.SPJ.isEmpty() || line.FundID.isEmpty())
        return true;
    // The values the server checks in every item, in its order: a value it would refuse
    // would stop the whole import, so it is this line's error.
    QString error;
    if (PriceItemRules::date(line.HQRQ) != PriceItemRules::Fault::None)
        error = QStringLiteral("行行情日期不是正确的日期格式");
    if (error.isEmpty())
        error = amountError(line.PJJ, false, "均价");
    if (error.isEmpty())
        error = amountError(line.JSJ, true, "结算价");
    if (error.isEmpty())
        error = amountError(line.SZ, true, "市值");
    if (error.isEmpty())
        error = nameError(line.SCMC, "市场名称");
    if (error.isEmpty())
        error = nameError(line.ZQLBMC, "证券类别");
    if (!error.isEmpty()) {
        lineError(error);
        return true;
    }
    // The values are matched to the fields by position, so their order here must follow the
    // declaration of the item type.
    const QString item = ArclsService::FormatPriceItem(
        {line.HQRQ, line.ZQDM, line.SPJ, line.PJJ, line.JSJ, line.SCMC, line.ZQLBMC, line.FundID, line.SZ, line.Hqjsfs});
    // The server knows the security, once and with its type.
    const ArclsService::CheckDiffResult check = ArclsService::ARCLS_HandworkValuate_CheckDiff(
        item, excel ? ArclsService::PriceSource::Excel : ArclsService::PriceSource::Dbf, m_line);
    // Stopping ends the whole file, not just this line, and the current item is not added.
    if (check.verdict == ArclsService::CheckDiffResult::Stop)
        return false;
    if (check.verdict == ArclsService::CheckDiffResult::UnknownSecurity) {
        lineError(QStringLiteral("行证券代码") + check.zqdmList
                  + (excel ? QStringLiteral("没有维护证券品种、存在多条对应的证券信息,或者根本不存在该证券")
                           : QStringLiteral("没有维护证券品种、存在多条对应的证券信息、或者根本不存在该证券")));
        return true;
    }
    // These three must change together: the nth item in the text belongs to the nth entry of
    // m_itemLines, and the server calls are given both.
    m_items += item;
    m_itemLines << m_line;
    ++m_itemCount;
    return true;
}

// Lists ten errors in full and marks the eleventh with dots, while the total keeps counting. With
// 13 errors the user sees ten texts, the dots and the number 13.
void TPriceImport::lineError(const QString &text)
{
    ++m_lineErrorCount;
    ++m_listedErrors;
    if (m_listedErrors <= 10)
        m_lineErrors += QStringLiteral("\r导入的数据中第%1").arg(m_line) + text;
    else if (m_listedErrors == 11)
        m_lineErrors += QStringLiteral("......");
}

QString TPriceImport::lineErrorQuestion(const QString &fileName) const
{
    return fileName + QStringLiteral(" :") + m_lineErrors + QStringLiteral("\r共%1条错误数据，是否忽略他们继续导入？").arg(m_lineErrorCount);
}

QString TPriceImport::priceErrorMessage() const
{
    return QStringLiteral("文件中以下行的收盘价不是正确的数字格式，请核对文件！\r") + m_priceErrors;
}

// Works on the items of the last readFile. The number of differing records is returned for
// overwriteQuestion, while the number of identical ones is left in m_identical.
int TPriceImport::checkExisting()
{
    const int differing = ArclsService::ARCLS_HandworkValuate_Import_Check(m_items, m_settings.needCheck, m_itemLines);
    m_identical = ArclsService::ARCLS_HandworkValuate_Import_Check2(m_items, m_settings.needCheck);
    return differing;
}

QString TPriceImport::overwriteQuestion(int differing)
{
    return QStringLiteral("导入的数据中有%1条记录已经存在,但行情不一致").arg(differing) + QStringLiteral("\r\n")
           + QStringLiteral("是否需要覆盖原有记录？");
}

// A negative result from the service means the upload was stopped; zero and above count as
// uploaded.
TPriceImport::UploadStatus TPriceImport::upload(int iFlag)
{
    return ArclsService::ARCLS_HandworkValuate_Import(m_items, m_settings.needCheck, iFlag, m_itemLines) < 0 ? UploadStatus::Stopped
                                                                                                : UploadStatus::Uploaded;
}

// Returns a function that selects everything in the selector, reads the value and then sets
// fundId, not whatever was selected before the call. It captures the bare pointer, so the selector
// must outlive it. When used as the books callback it runs for every book that is checked,
// changing the selector each time.
std::function<QString()> TPriceImport::selectorBooks(TqyComboBook *selector, const QString &fundId)
{
    return [selector, fundId]() {
        selector->SelectAll();
        const QString all = selector->GetValue();
        selector->SetValue(fundId);
        return all;
    };
}
