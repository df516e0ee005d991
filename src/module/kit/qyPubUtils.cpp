/*
 * Reads data from the server and from suite libraries looked up at run time, and turns it into
 * values, lists and dates. A server read builds an XML parameter, sends it through callService,
 * which converts the text to GBK and the error text back, and has readAnswer make a record set
 * that a local TADODataSet then walks. The library routines look their function up again on each
 * call and fall back when it is not found. A file-level object detaches the host settings block at
 * unload.
 */
#include "qyPubUtils.h"
#include "BussinessMethod.h"
#include "HostSettingsBlock.h"
#include "TADODataSet.h"
#include "TField.h"
#include "TXMLOperator.h"
#include "qyCommonApi.h"
#include "qyDate.h"
#include "qyIni.h"
#include "qyMsgBox.h"
#include "qyvaLib.h"
#include "qySkinApi.h"
#include <QSet>

namespace {

// One 8-bit service call; the error text comes back decoded.
int callService(const char *op, const QString &param, QVariant &data, QString &errorText)
{
    QByteArray err;
    const int result = BussinessMethod(QByteArray(op), toGbk(param), data, err);
    errorText = fromGbk(err);
    return result;
}

// The records of an answer. One that cannot be read as a record set is reported like a failed
// call (the reader's text under the caption) and gives false.
bool readAnswer(const QVariant &data, RecordSet::Ptr &out, const QString &caption)
{
    QString why;
    // Success does not promise a record set: out can still be null, so the callers test it.
    if (DataToRecordSet(data, out, &why) < 0) {
        qyMsgBox(why, caption, MsgBoxFlag::IconWarning);
        return false;
    }
    return true;
}

int gbkLength(const QString &text)
{
    // Counts GBK bytes, not characters: a Chinese character takes two, an ASCII letter one.
    return int(toGbk(text).size());
}

QString fieldText(const TADODataSet &ds, const char *name)
{
    return ds.FieldByName(QString::fromLatin1(name))->AsString();
}

QString marketMark(const TADODataSet &ds)
{
    // A vc_scbm that is not null wins; l_sclb is consulted only without it. There 1, 2 and 3 have
    // fixed marks and another number is shown as it is, so 4 gives "(4)".
    const TField *scbm = ds.FieldByName(u"vc_scbm");
    if (!scbm->IsNull())
        return u'(' + scbm->AsString() + u')';
    const TField *sclb = ds.FieldByName(u"l_sclb");
    if (!sclb->IsNull()) {
        switch (sclb->AsInteger()) {
        case 1:
            return QStringLiteral("(SH)");
        case 2:
            return QStringLiteral("(SZ)");
        case 3:
            return QStringLiteral("(YH)");
        default:
            break;
        }
    }
    return u'(' + sclb->AsString() + u')';
}

// Runs the unit end when the library unloads. Asking for the block's state here makes the
// attachment's own storage exist first, so it is still there when this one goes.
struct UnitEnd
{
    UnitEnd() { (void)HostSettingsMapped(); }
    ~UnitEnd() { FinalizePubUtils(); }
};
// The constructor completes the attachment's static before this object is complete, and statics
// are destroyed in reverse order.
const UnitEnd unitEnd;

} // namespace

const QVector<SecurityType> &SecurityTypes()
{
    // The codes are not in numeric order, so a position says nothing about the code: "11" stands
    // at index 7, before "10". Search by code.
    static const QVector<SecurityType> table{
        {QStringLiteral("1"), QStringLiteral("股票")},
        {QStringLiteral("2"), QStringLiteral("债券")},
        {QStringLiteral("3"), QStringLiteral("回购")},
        {QStringLiteral("4"), QStringLiteral("基金")},
        {QStringLiteral("5"), QStringLiteral("权证")},
        {QStringLiteral("6"), QStringLiteral("股指期货")},
        {QStringLiteral("7"), QStringLiteral("商品期货")},
        {QStringLiteral("11"), QStringLiteral("理财产品")},
        {QStringLiteral("10"), QStringLiteral("期权")},
        {QStringLiteral("14"), QStringLiteral("商品现货")},
        {QStringLiteral("15"), QStringLiteral("债券预发行")},
        {QStringLiteral("8"), QStringLiteral("外汇期货")},
        {QStringLiteral("9"), QStringLiteral("国债期货")},
        {QStringLiteral("12"), QStringLiteral("股票期权")},
        {QStringLiteral("13"), QStringLiteral("指数期权")},
        {QStringLiteral("16"), QStringLiteral("个股期权")},
    };
    return table;
}

int ReadAccountParam(int bookId, const QString &key, const QString &def, QString &value)
{
    // Set before anything can fail, so each early return leaves the default in place.
    value = def;
    const QString caption = QStringLiteral("获取参数");
    const QString param = FormatXmlTemplate(QStringLiteral("<Param FundID=\"%d\" Param=\"%s\" Default=\"%s\" Desc=\"\"/>"),
                                            {bookId, key.toUpper(), def});
    QVariant data;
    QString errorText;
    const int result = callService("Get_Account_SysParam", param, data, errorText);
    if (result < 0) {
        // A failure without an error text shows no message; only the negative result tells the
        // caller.
        if (!errorText.isEmpty())
            qyMsgBox(errorText, caption, MsgBoxFlag::IconWarning);
        return result;
    }
    RecordSet::Ptr rs;
    if (!readAnswer(data, rs, caption))
        return -1;
    // Fields(0) below needs at least one column, so a set without columns keeps the default.
    if (rs && rs->fieldCount() > 0) {
        TADODataSet ds;
        ds.setRecordset(rs);
        if (ds.RecordCount() > 0) {
            ds.First();
            // Only the first field of the first record counts. Once a record is there, its text
            // replaces the default, even when empty.
            value = ds.Fields(0)->AsString();
        }
    }
    return result;
}

void GetAccountParam(int bookId, const QString &key, const QString &def, QString &value)
{
    // def must be another string than value, which is emptied before def is read. The service
    // result is dropped, so a caller that must tell a failure from a default uses
    // ReadAccountParam.
    value.clear();
    ReadAccountParam(bookId, key, def, value);
}

int ReadStockList(const QString &zclb, const QString &sclb, RecordSet::Ptr &out)
{
    // Dropped first so that a failed call cannot leave an earlier list in the caller's hands.
    out.reset();
    const QString caption = QStringLiteral("获取证券列表");
    const QString param = FormatXmlTemplate(QStringLiteral("<param ZQLB=\"%s\" SCLB=\"%s\"/>"), {zclb, sclb});
    QVariant data;
    QString errorText;
    const int result = callService("Stock_List", param, data, errorText);
    if (result < 0) {
        if (!errorText.isEmpty())
            qyMsgBox(errorText, caption, MsgBoxFlag::IconWarning);
        return result;
    }
    return readAnswer(data, out, caption) ? result : -1;
}

int FillStockList(const QString &zclb, const QString &sclb, QStringList *codes, QStringList *texts)
{
    // Emptied before the read, so a failure leaves both lists empty and not with their old
    // entries.
    if (codes)
        codes->clear();
    if (texts)
        texts->clear();
    RecordSet::Ptr rs;
    if (ReadStockList(zclb, sclb, rs) < 0 || !rs)
        return 0;
    TADODataSet ds;
    ds.setRecordset(rs);
    // Both lists get one entry per record, so the same index in codes and texts means the same
    // security.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        if (codes)
            codes->append(fieldText(ds, "l_zqnm"));
        if (texts) {
            // The vc_isin text is preferred; vc_zqdm stands in only when that is empty.
            QString code = fieldText(ds, "vc_isin");
            if (code.isEmpty())
                code = fieldText(ds, "vc_zqdm");
            // Padded to 8 single-byte places, as the list is read in a fixed-pitch layout.
            const int pad = 8 - gbkLength(code);
            // A 6-byte code gets 2 spaces. A 12-byte one gives pad -4 and is kept whole, with the
            // name following directly.
            if (pad > 0)
                code += QString(pad, u' ');
            texts->append(code + fieldText(ds, "vc_zqmc") + marketMark(ds));
        }
    }
    return ds.RecordCount();
}

int FillDictionary(const QString &name, QStringList *codes, QStringList *texts)
{
    static const QSet<QString> bookDictionaries{QStringLiteral("用户账套"), QStringLiteral("基金账套"),
                                                QStringLiteral("管理账套")};
    return FillDictionary(name, codes, texts, bookDictionaries.contains(name));
}

int FillDictionary(const QString &name, QStringList *codes, QStringList *texts, bool showCode)
{
    // The lookup gives an untyped address, so FillDictionaryToItemsFunc must match the exported
    // function exactly; the compiler cannot check it.
    auto fill = reinterpret_cast<FillDictionaryToItemsFunc>(
        GetLibProcAddress(QString::fromLatin1(QyCommonLibrary), QStringLiteral("FillDictionaryToItems")));
    if (!fill)
        return 0;
    // Kept in a variable so that the buffer behind constData() outlives the call.
    const QByteArray gbkName = toGbk(name);
    const int count = fill(gbkName.constData(), codes, texts);
    if (count > 0 && showCode && codes && texts) {
        // The smallest of the three bounds the loop, so a count larger than either list cannot
        // index past its end. Code "12" with text "Alpha" becomes "12_Alpha".
        const int n = std::min<qsizetype>({count, codes->size(), texts->size()});
        for (int i = 0; i < n; ++i)
            (*texts)[i] = codes->at(i) + u'_' + texts->at(i);
    }
    return count;
}

QDateTime BusinessDate()
{
    auto getDate = reinterpret_cast<GetDatabaseDateFunc>(
        GetLibProcAddress(QString::fromLatin1(QyCommonLibrary), QStringLiteral("GetDatabaseDate")));
    if (!getDate)
        return QDateTime::currentDateTime();
    // A day number the suite library cannot have meant (NaN, out of range): the local clock.
    const QDateTime date = dayValueToDateTime(getDate());
    return date.isValid() ? date : QDateTime::currentDateTime();
}

QDateTime DefaultAccountDate()
{
    int step = 0;
    ReadIniValue(IniFilename(), QStringLiteral("SysInfo"), QStringLiteral("AccountDateStep"), step);
    // The time of day is dropped and the step counts calendar days: the 10th at 15:30 with step -1
    // gives the 9th at 00:00.
    return QDateTime(BusinessDate().date().addDays(step), QTime(0, 0));
}

int ReadExcelRecordSet(const QString &query, const QString &fileName, bool flag, RecordSet::Ptr &recordSet,
                       QString &errorText)
{
    recordSet.reset();
    errorText.clear();
    auto read = reinterpret_cast<ReadExcelFileFunc>(
        GetLibProcAddress(QString::fromLatin1(QyCommonLibrary), QStringLiteral("ReadExcelFile")));
    if (!read)
        return 0;
    // Addresses of QString and RecordSet::Ptr objects cross the library boundary, so both sides
    // must agree on the layout of these types.
    return read(&query, &fileName, flag ? 1 : 0, &recordSet, &errorText);
}

void ApplyDialogSkin(QWidget *form, int value)
{
    // Tested first, so without the block the skin library is not even looked up.
    if (!HostSettingsMapped())
        return;
    auto skin = reinterpret_cast<SkinDialogFormFunc>(
        GetLibProcAddress(QString::fromLatin1(QySkinLibrary), QStringLiteral("SkinDialogForm")));
    if (skin)
        skin(form, value);
}

void FinalizePubUtils()
{
    // Resetting an empty pointer does nothing, so an explicit call may come before the one unitEnd
    // makes at unload.
    DetachHostSettings();
}
