/*
 * Turns typed calls into named server operations: a function builds a small XML parameter, sends
 * it and maps the answer to a result code, a record set or a BatchOutcome. The inner helpers form
 * the common path: callWide or callEightBit sends, failed judges and reports the result,
 * readRecords unpacks the data. Since messages are mostly shown here, callers as a rule just test
 * for a negative number. Batches go through perRecord, with one id a call, or idListCalls, with
 * many, and both stop at the first failure. No state is kept between calls.
 */
#include "qyARCLS_Service.h"
#include "BussinessMethod.h"
#include "PriceItemRules.h"
#include "TXMLOperator.h"
#include "qyDate.h"
#include "qyMsgBox.h"
#include "qyPubUtils.h"
#include "qyvaLib.h"
#include <functional>
#include <stdexcept>

namespace ArclsService {
namespace {

// One server reply. The result starts at -1, so a reply that was never filled in counts as failed;
// 0 and above is success.
struct Answer
{
    int result = -1;
    QVariant data;
    QString error;
};

Answer callWide(const QString &op, const QString &param)
{
    Answer a;
    a.result = BussinessMethod(op, param, a.data, a.error);
    return a;
}

// Uses the byte overload: operation name and parameter go out in GBK, and the error text comes
// back in GBK and is decoded. Characters outside GBK cannot travel this way. The Answer has the
// same form as from callWide, so the later steps need not know the route.
Answer callEightBit(const QString &op, const QString &param)
{
    Answer a;
    QByteArray error;
    a.result = BussinessMethod(toGbk(op), toGbk(param), a.data, error);
    a.error = fromGbk(error);
    return a;
}

// WhenText stays quiet if the server sent no text; Always shows the box even then, so the operator
// notices the failure.
enum class Show { WhenText, Always };

// True when the call failed (and was reported as the operation asks).
bool failed(const Answer &a, const QString &caption, MsgBoxFlags flags, Show show = Show::WhenText)
{
    if (a.result >= 0)
        return false;
    if (show == Show::Always || !a.error.isEmpty())
        qyMsgBox(a.error, caption, flags);
    return true;
}

// The answer's records; an unreadable answer is reported and gives false.
bool readRecords(const Answer &a, RecordSet::Ptr &out, const QString &caption, MsgBoxFlags flags)
{
    // Only a negative return of DataToRecordSet is a failure, with the reason in why. An empty
    // caption would suppress the message, but the calls in this file pass one.
    QString why;
    if (DataToRecordSet(a.data, out, &why) < 0) {
        if (!caption.isEmpty())
            qyMsgBox(why, caption, flags);
        return false;
    }
    return true;
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// ARCLS_Add and ARCLS_Edit differ only in operation and caption. Names and values are matched by
// position, so a new attribute has to enter both lists at the same place. The return of failed is
// not used: it shows the message, and the caller judges the number.
int recordCall(const QString &op, const RecordParam &p, const QString &caption)
{
    TXMLOperator x(QStringLiteral("<param/>"));
    x.SetElement(QString(),
                 {QStringLiteral("ItemID"), QStringLiteral("Verify"), QStringLiteral("FundID"), QStringLiteral("ZQNM"),
                  QStringLiteral("ZCLB"), QStringLiteral("VC_OLD_FL"), QStringLiteral("VC_NEW_FL")},
                 {p.itemId, flag(p.verify), p.fundId, p.zqnm, p.zclb, p.oldFl, p.newFl});
    const Answer a = callWide(op, x.XML());
    failed(a, caption, MsgBoxFlag::IconWarning);
    return a.result;
}

// One operator for the batch; only ItemID changes from call to call.
BatchOutcome perRecord(const QString &op, TXMLOperator &x, const QVariantList &ids, const QString &caption)
{
    // If the third of five ids fails, succeeded is 2, failed is true, and the last two are not
    // sent.
    BatchOutcome o;
    for (const QVariant &id : ids) {
        // Replaces the id of the previous round; attributes the caller set beforehand, such as
        // Verify for a deletion, stay in place.
        x.SetElementAttr(QString(), QStringLiteral("ItemID"), id);
        if (failed(callWide(op, x.XML()), caption, MsgBoxFlag::IconWarning)) {
            o.failed = true;
            break;
        }
        ++o.succeeded;
    }
    return o;
}

// Here succeeded counts calls, not records as in perRecord. The param function wraps one
// comma-joined id list into the request of the operation.
BatchOutcome idListCalls(const QString &op, const QVariantList &ids, const std::function<QString(const QString &)> &param,
                         const Progress &progress)
{
    BatchOutcome o;
    const int total = int(ids.size());
    int done = 0;
    for (const QString &list : idLists(ids)) {
        if (failed(callEightBit(op, param(list)), QStringLiteral("提示"), MsgBoxFlag::IconWarning, Show::Always)) {
            o.failed = true;
            break;
        }
        ++o.succeeded;
        // A full call's worth is added and then capped, as the last list may be shorter: 250 ids
        // at 100 a call report 100, 200 and 250.
        done = qMin(total, done + IdsPerCall);
        if (progress)
            progress(done, total);
    }
    return o;
}

// The answer with a refusal of an item renamed after the item's line in its file.
Answer itemsOnLines(Answer a, const ItemLines &lines)
{
    a.error = PriceItemRules::renumberItemRefusal(a.error, [&lines](int n) { return n <= lines.size() ? lines[n - 1] : 0; });
    return a;
}

// The items are appended outside the template and must already be finished XML, as FormatPriceItem
// produces it.
QString importCheckParam(const QString &items, bool needCheck)
{
    return FormatXmlTemplate(QStringLiteral("<Param NeedCheck=\"%s\" >"), {flag(needCheck)}) + items
           + QStringLiteral("</Param>");
}
}

// Skips deleted slots, so the value comes from the first live row. A null set, an unknown field or
// a set without live rows gives an invalid QVariant, which reads as an empty text.
QVariant firstRecordValue(const RecordSet::Ptr &rs, const QString &field)
{
    if (!rs)
        return QVariant();
    const int col = rs->fieldIndex(field);
    if (col < 0)
        return QVariant();
    for (int row = 0; row < rs->rowCapacity(); ++row)
        if (!rs->isDeleted(row))
            return rs->value(row, col);
    return QVariant();
}

int ARCLS_List(const QString &param, RecordSet::Ptr &out)
{
    // Emptied first, so after a failure the caller holds null and not an earlier list.
    out.reset();
    const QString caption = QStringLiteral("获取数据错误");
    const Answer a = callWide(QStringLiteral("ARCLS_List"), param);
    if (failed(a, caption, MsgBoxFlag::IconError, Show::Always))
        return a.result;
    // An answer that arrived but cannot be unpacked becomes -1, which gives callers a single test
    // for failure.
    return readRecords(a, out, caption, MsgBoxFlag::IconError) ? a.result : -1;
}

int ARCLS_Item(const QVariant &itemId, bool verify, ItemAction action, RecordSet::Ptr &out)
{
    out.reset();
    TXMLOperator x(QStringLiteral("<Params/>"));
    x.SetElement(QString(), {QStringLiteral("ItemID"), QStringLiteral("Verify")}, {itemId, flag(verify)});
    // The action is sent only with verification on, and there every value other than View goes out
    // as Edit.
    if (verify)
        x.SetElementAttr(QString(), QStringLiteral("Action"),
                         action == ItemAction::View ? QStringLiteral("View") : QStringLiteral("Edit"));
    const QString caption = QStringLiteral("获取记录错误");
    const Answer a = callWide(QStringLiteral("ARCLS_Item"), x.XML());
    if (failed(a, caption, MsgBoxFlag::IconWarning))
        return a.result;
    return readRecords(a, out, caption, MsgBoxFlag::IconWarning) ? a.result : -1;
}

int ARCLS_Add(const RecordParam &p)
{
    return recordCall(QStringLiteral("ARCLS_Add"), p, QStringLiteral("新建数据"));
}

int ARCLS_Edit(const RecordParam &p)
{
    return recordCall(QStringLiteral("ARCLS_Edit"), p, QStringLiteral("修改数据"));
}

BatchOutcome ARCLS_Del(const QVariantList &ids, bool verify)
{
    TXMLOperator x(QStringLiteral("<Params/>"));
    // Set once before the batch; perRecord changes only ItemID, so each deletion carries it.
    x.SetElementAttr(QString(), QStringLiteral("Verify"), flag(verify));
    return perRecord(QStringLiteral("ARCLS_Del"), x, ids, QStringLiteral("删除数据"));
}

BatchOutcome ARCLS_Check(const QVariantList &ids)
{
    TXMLOperator x(QStringLiteral("<Params/>"));
    return perRecord(QStringLiteral("ARCLS_Check"), x, ids, QStringLiteral("修改复核"));
}

BatchOutcome ARCLS_UnCheck(const QVariantList &ids)
{
    TXMLOperator x(QStringLiteral("<Params/>"));
    return perRecord(QStringLiteral("ARCLS_UnCheck"), x, ids, QStringLiteral("取消复核"));
}

// Calls the same server operation as ARCLS_Check, but for one record and with xgbz and Date in
// addition. It returns the raw result instead of a BatchOutcome.
int ARCLS_CheckItem(const QVariant &itemId, int xgbz, const QString &date)
{
    TXMLOperator x(QStringLiteral("<Params/>"));
    x.SetElement(QString(), {QStringLiteral("ItemID"), QStringLiteral("xgbz"), QStringLiteral("Date")}, {itemId, xgbz, date});
    const Answer a = callWide(QStringLiteral("ARCLS_Check"), x.XML());
    failed(a, QStringLiteral("修改复核"), MsgBoxFlag::IconWarning);
    return a.result;
}

int ARCLS_create(const QString &ztbh, const QString &rq, bool verify, const QString &zclb, const QString &zqdm)
{
    const QString param = FormatXmlTemplate(
        QStringLiteral("<Param ztbh=\"%s\" rq=\"%s\" Verify=\"%s\" ZCLB=\"%s\" ZQDM=\"%s\"/>"),
        {ztbh, rq, flag(verify), zclb, zqdm});
    const Answer a = callEightBit(QStringLiteral("ARCLS_create"), param);
    failed(a, QStringLiteral("生成资产重分类初始数据"), MsgBoxFlag::IconWarning);
    return a.result;
}

// Joins the ids with commas in their original order. With perCall 2, the ids 1, 2, 3 give "1,2"
// and "3". No ids give no lists, so a batch over them makes no call and reports no failure.
QStringList idLists(const QVariantList &ids, int perCall)
{
    // With 0 or less the size test below would never match, and every id would end up in one list.
    if (perCall <= 0)
        throw std::invalid_argument("idLists: perCall must be positive");
    QStringList lists;
    QStringList current;
    for (const QVariant &id : ids) {
        current << xmlValueText(id);
        if (current.size() == perCall) {
            lists << current.join(u',');
            current.clear();
        }
    }
    // The remainder that did not fill a whole list; without this step the last ids would be lost.
    if (!current.isEmpty())
        lists << current.join(u',');
    return lists;
}

BatchOutcome CreateData_ARCLS(const QVariantList &ids, const QDateTime &date, const Progress &progress)
{
    // The server gets a whole day number. Trunc drops the fraction, so the time of day has no
    // influence.
    const int sdate = Trunc(dateTimeToDayValue(date));
    return idListCalls(QStringLiteral("CreateData_ARCLS"), ids, [sdate](const QString &list) {
        return FormatXmlTemplate(QStringLiteral("<param   idstr=\"%s\" sdate=\"%d\"/>"), {list, sdate});
    }, progress);
}

BatchOutcome UndoData_ARCLS(const QVariantList &ids, const Progress &progress)
{
    return idListCalls(QStringLiteral("UndoData_ARCLS"), ids, [](const QString &list) {
        return FormatXmlTemplate(QStringLiteral("<param   idstr=\"%s\" />"), {list});
    }, progress);
}

// Placeholders are filled by position, so the order of the values must follow that of the
// attributes. Each value is trimmed, which keeps padding from the price file out of the request.
QString FormatPriceItem(const PriceItem &i)
{
    return FormatXmlTemplate(
        QStringLiteral("<Item HQRQ=\"%s\" ZQDM=\"%s\" SPJ=\"%s\" PJJ=\"%s\" JSJ=\"%s\" SCMC=\"%s\" ZQLBMC=\"%s\" "
                       "FundID=\"%s\" SZ=\"%s\" Hqjsfs=\"%s\"/>"),
        {i.HQRQ.trimmed(), i.ZQDM.trimmed(), i.SPJ.trimmed(), i.PJJ.trimmed(), i.JSJ.trimmed(), i.SCMC.trimmed(),
         i.ZQLBMC.trimmed(), i.FundID.trimmed(), i.SZ.trimmed(), i.Hqjsfs.trimmed()});
}

// Checks a single item, so the line list has one entry and a refusal of item 1 is reported under
// the given line. The source chooses the caption and the spelling of the opening tag, which mean
// the same in XML.
CheckDiffResult ARCLS_HandworkValuate_CheckDiff(const QString &item, PriceSource source, int line)
{
    const bool excel = source == PriceSource::Excel;
    const QString param = (excel ? QStringLiteral("<Param>") : QStringLiteral("<Param >")) + item + QStringLiteral("</Param>");
    const QString caption = excel ? QStringLiteral("校验导入行情数据") : QStringLiteral("导入行情数据");
    const Answer a = itemsOnLines(callWide(QStringLiteral("ARCLS_HandworkValuate_CheckDiff"), param), {line});
    CheckDiffResult r;
    // A failure with a text is shown and stops the import. Without a text nothing is shown and the
    // verdict keeps its initial value.
    if (a.result < 0) {
        if (!a.error.isEmpty()) {
            qyMsgBox(a.error, caption, MsgBoxFlag::IconWarning);
            r.verdict = CheckDiffResult::Stop;
        }
        return r;
    }
    RecordSet::Ptr rs;
    if (!readRecords(a, rs, caption, MsgBoxFlag::IconWarning)) {
        r.verdict = CheckDiffResult::Stop;
        return r;
    }
    // A non-empty ZQDMLIST turns the verdict into UnknownSecurity and is handed on. A missing
    // field or an empty record set reads as an empty text and leaves the verdict alone.
    const QString list = firstRecordValue(rs, QStringLiteral("ZQDMLIST")).toString().trimmed();
    if (!list.isEmpty()) {
        r.verdict = CheckDiffResult::UnknownSecurity;
        r.zqdmList = list;
    }
    return r;
}

// The lines must be in the order of the items, since a refusal is renumbered by position before it
// is shown.
int ARCLS_HandworkValuate_Import_Check(const QString &items, bool needCheck, const ItemLines &lines)
{
    const Answer a = itemsOnLines(
        callWide(QStringLiteral("ARCLS_HandworkValuate_Import_Check"), importCheckParam(items, needCheck)), lines);
    failed(a, QStringLiteral("判断行情数据是否已存在"), MsgBoxFlag::IconWarning);
    return a.result;
}

// The silent counterpart: the error text is dropped and just the number returned, so telling the
// operator is up to the caller.
int ARCLS_HandworkValuate_Import_Check2(const QString &items, bool needCheck)
{
    return callWide(QStringLiteral("ARCLS_HandworkValuate_Import_Check2"), importCheckParam(items, needCheck)).result;
}

int ARCLS_HandworkValuate_Import(const QString &items, bool needCheck, int iFlag, const ItemLines &lines)
{
    // Thrown before anything is sent, so a wrong flag cannot reach the server.
    if (iFlag != 1 && iFlag != 2)
        throw std::invalid_argument("ARCLS_HandworkValuate_Import: iFlag must be 1 or 2");
    const QString param = FormatXmlTemplate(QStringLiteral("<Param NeedCheck=\"%s\" "), {flag(needCheck)})
                          + (iFlag == 1 ? QStringLiteral("iFlag=\"1\"") : QStringLiteral("iFlag=\"2\""))
                          + QStringLiteral(" >") + items + QStringLiteral("</Param>");
    const Answer a = itemsOnLines(callWide(QStringLiteral("ARCLS_HandworkValuate_Import"), param), lines);
    failed(a, QStringLiteral("导入行情数据"), MsgBoxFlag::IconWarning);
    return a.result;
}

// Answers yes or no and shows no message. A result of 0, which elsewhere here counts as success,
// is false, and so is an answer without a live row; a failed call therefore looks the same as no
// value.
bool PXMNT_HandworkValuate_MarketValue(const QString &bookId, const QString &zqdm)
{
    const Answer a = callWide(QStringLiteral("PXMNT_HandworkValuate_MarketValue"),
                              FormatXmlTemplate(QStringLiteral("<Param ZTBH=\"%s\" ZQDM=\"%s\"/>"), {bookId, zqdm}));
    if (a.result <= 0)
        return false;
    RecordSet::Ptr rs;
    return DataToRecordSet(a.data, rs) > 0 && rs->liveCount() > 0;
}

int Get_Account_SysParam(int fundId, const QString &key, const QString &def, QString &value)
{
    return ReadAccountParam(fundId, key, def, value);
}

int Stock_List(const QString &zqlb, const QString &sclb, RecordSet::Ptr &out)
{
    return ReadStockList(zqlb, sclb, out);
}

// Gives just the ZQJC text of the first live record. The text is cleared first, so it is empty
// after a failure and also when the call succeeds without a record; the return value tells the two
// apart.
int Stock_CflzqInfo_Item(const QString &zclb, const QString &zqnm, QString &zqjc)
{
    zqjc.clear();
    const QString caption = QStringLiteral("获取证券信息");
    const Answer a = callEightBit(QStringLiteral("Stock_CflzqInfo_Item"),
                                  FormatXmlTemplate(QStringLiteral("<param ZCLB=\"%s\"  ZQNM=\"%s\"/>"), {zclb, zqnm}));
    if (failed(a, caption, MsgBoxFlag::IconError))
        return a.result;
    RecordSet::Ptr rs;
    if (!readRecords(a, rs, caption, MsgBoxFlag::IconError))
        return -1;
    zqjc = valueToText(firstRecordValue(rs, QStringLiteral("ZQJC")));
    return a.result;
}

// Same request as the overload above, but the whole record set is handed out, for callers that
// need more than one field.
int Stock_CflzqInfo_Item(const QString &zclb, const QString &zqnm, RecordSet::Ptr &out)
{
    out.reset();
    const QString caption = QStringLiteral("获取证券信息");
    const Answer a = callEightBit(QStringLiteral("Stock_CflzqInfo_Item"),
                                  FormatXmlTemplate(QStringLiteral("<param ZCLB=\"%s\"  ZQNM=\"%s\"/>"), {zclb, zqnm}));
    if (failed(a, caption, MsgBoxFlag::IconError))
        return a.result;
    return readRecords(a, out, caption, MsgBoxFlag::IconError) ? a.result : -1;
}

// Goes out in GBK and reports with a warning icon. As with the other lists, out is null after a
// failure and unreadable data gives -1.
int GetXmtzYwdm_List(const QString &lb, const QString &ztbh, RecordSet::Ptr &out)
{
    out.reset();
    const QString caption = QStringLiteral("获取交易对手");
    const Answer a = callEightBit(QStringLiteral("GetXmtzYwdm_List"),
                                  FormatXmlTemplate(QStringLiteral("<Param lb=\"%s\" ztbh=\"%s\"/>"), {lb, ztbh}));
    if (failed(a, caption, MsgBoxFlag::IconWarning))
        return a.result;
    return readRecords(a, out, caption, MsgBoxFlag::IconWarning) ? a.result : -1;
}

}
