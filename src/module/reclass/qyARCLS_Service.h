#pragma once
// The service operations of the reclassification module: one function per operation, which
// builds the operation's exact parameter text, calls the BussinessMethod overload the
// operation uses, reports a failure with the operation's caption and flags (qyMsgBox), and
// returns what the caller uses. Nothing here throws for a failed call.
//
// An answer whose data cannot be read as a record set is a failure: it is reported like a
// failed call (the reader's text under the operation's caption) and gives -1.
#include "qyarcls_export.h"
#include "RecordSet.h"
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace ArclsService {

// Texts of the wait window that callers show around the long operations.
namespace WaitText {
inline const QString Create = QStringLiteral("正在生成资产重分类数据，请稍候...");
inline const QString Generate = QStringLiteral("开始生成重分类数据...");
inline const QString Undo = QStringLiteral("开始回退重分类数据...");
inline const QString ReadPrices = QStringLiteral("读取行情数据开始，请稍候...");
inline const QString ImportPrices = QStringLiteral("导入行情数据开始，请稍候...");
}

// Ids per call of CreateData_ARCLS and UndoData_ARCLS.
inline constexpr int IdsPerCall = 100;

// A batch of one-record calls, or of id-list calls: how many calls succeeded before the
// first failure, and whether one failed (no call is made after it).
struct BatchOutcome
{
    int succeeded = 0;
    bool failed = false;
};

// "ARCLS_List" (wide) with the host's parameter text unchanged. Failure: "获取数据错误",
// IconError, shown even without an error text. out: the records (null when the answer is empty).
QYARCLS_EXPORT int ARCLS_List(const QString &param, RecordSet::Ptr &out);

enum class ItemAction { View, Edit };
// "ARCLS_Item" (wide): ItemID, Verify and, with verification on, Action. Failure:
// "获取记录错误", IconWarning. out: the record set whose first record the caller reads.
QYARCLS_EXPORT int ARCLS_Item(const QVariant &itemId, bool verify, ItemAction action, RecordSet::Ptr &out);

struct RecordParam
{
    QVariant itemId = 0;   // 0 for a new record, the source record when copying
    bool verify = false;
    QString fundId;        // the book selector's value
    QString zqnm;          // the security's internal code
    QString zclb;          // asset category
    QString oldFl;         // VC_OLD_FL
    QString newFl;         // VC_NEW_FL
};
// "ARCLS_Add" (wide); the result is the new record's id. Failure: "新建数据", IconWarning.
QYARCLS_EXPORT int ARCLS_Add(const RecordParam &p);
// "ARCLS_Edit" (wide), itemId = the edited record. Failure: "修改数据", IconWarning.
QYARCLS_EXPORT int ARCLS_Edit(const RecordParam &p);

// One call per record, in order. Failures: "删除数据" / "修改复核" / "取消复核", IconWarning.
QYARCLS_EXPORT BatchOutcome ARCLS_Del(const QVariantList &ids, bool verify);
QYARCLS_EXPORT BatchOutcome ARCLS_Check(const QVariantList &ids);
QYARCLS_EXPORT BatchOutcome ARCLS_UnCheck(const QVariantList &ids);
// "ARCLS_Check" from the edit dialog: ItemID, xgbz (the dialog sends 0) and Date (empty).
// Failure: "修改复核", IconWarning.
QYARCLS_EXPORT int ARCLS_CheckItem(const QVariant &itemId, int xgbz = 0, const QString &date = QString());

// "ARCLS_create" (8-bit): initial records for the query. Failure: "生成资产重分类初始数据", IconWarning.
QYARCLS_EXPORT int ARCLS_create(const QString &ztbh, const QString &rq, bool verify, const QString &zclb,
                                const QString &zqdm);

// Told after each successful call of a batch: the ids (or items) done so far of the total.
using Progress = std::function<void(int done, int total)>;

// The ids as comma-joined lists of at most perCall ids, in order.
QYARCLS_EXPORT QStringList idLists(const QVariantList &ids, int perCall = IdsPerCall);
// "CreateData_ARCLS" / "UndoData_ARCLS" (8-bit), one call per id list, sdate = whole days of
// date since 30 December 1899, the same in every call. Failure: "提示", IconWarning, shown even
// without an error text; the run stops there.
QYARCLS_EXPORT BatchOutcome CreateData_ARCLS(const QVariantList &ids, const QDateTime &date,
                                             const Progress &progress = {});
QYARCLS_EXPORT BatchOutcome UndoData_ARCLS(const QVariantList &ids, const Progress &progress = {});

// One line of a quotation file; values are trimmed when the item is formatted.
struct PriceItem
{
    QString HQRQ, ZQDM, SPJ, PJJ, JSJ, SCMC, ZQLBMC, FundID, SZ, Hqjsfs;
};
QYARCLS_EXPORT QString FormatPriceItem(const PriceItem &item);

enum class PriceSource { Excel, Dbf };
struct CheckDiffResult
{
    enum Verdict { Accepted, UnknownSecurity, Stop };
    Verdict verdict = Accepted;
    QString zqdmList;   // the server's "ZQDMLIST", trimmed, for UnknownSecurity
};
// "ARCLS_HandworkValuate_CheckDiff" (wide) for one item. A failure with an error text is
// shown ("校验导入行情数据" for Excel, "导入行情数据" for DBF, IconWarning) and stops the import; a
// failure without one accepts the item. line: the item's line in its file, which a refusal of
// the call's item ("第1条行情数据错误：…") names instead.
QYARCLS_EXPORT CheckDiffResult ARCLS_HandworkValuate_CheckDiff(const QString &item, PriceSource source, int line = 1);

// The file's line of each item of an upload, in order: a refusal of the k-th item
// ("第k条行情数据错误：…") is shown naming lines[k-1]. Empty: the numbers stay the server's.
using ItemLines = QList<int>;

// "ARCLS_HandworkValuate_Import_Check" (wide); the result counts existing records with other
// prices. Failure: "判断行情数据是否已存在", IconWarning.
QYARCLS_EXPORT int ARCLS_HandworkValuate_Import_Check(const QString &items, bool needCheck, const ItemLines &lines = {});
// "ARCLS_HandworkValuate_Import_Check2" (wide), same parameter; shows nothing.
QYARCLS_EXPORT int ARCLS_HandworkValuate_Import_Check2(const QString &items, bool needCheck);
// "ARCLS_HandworkValuate_Import" (wide); iFlag 1 overwrites differing records, 2 keeps them
// (std::invalid_argument otherwise). Failure: "导入行情数据", IconWarning.
QYARCLS_EXPORT int ARCLS_HandworkValuate_Import(const QString &items, bool needCheck, int iFlag,
                                                const ItemLines &lines = {});

// "PXMNT_HandworkValuate_MarketValue" (wide): true exactly when the result is above 0 and
// the answer holds a record. Shows nothing.
QYARCLS_EXPORT bool PXMNT_HandworkValuate_MarketValue(const QString &bookId, const QString &zqdm);

// "Get_Account_SysParam" (8-bit): the shared routine ReadAccountParam (qyPubUtils.h). value :=
// def, then the first field of the first record when there is one. Failure: "获取参数", IconWarning.
QYARCLS_EXPORT int Get_Account_SysParam(int fundId, const QString &key, const QString &def, QString &value);

// "Stock_List" (8-bit): the shared routine ReadStockList. Failure: "获取证券列表", IconWarning.
QYARCLS_EXPORT int Stock_List(const QString &zqlb, const QString &sclb, RecordSet::Ptr &out);
// "Stock_CflzqInfo_Item" (8-bit); zqjc := the first record's "ZQJC" (empty without one).
// Failure: "获取证券信息", IconError.
QYARCLS_EXPORT int Stock_CflzqInfo_Item(const QString &zclb, const QString &zqnm, QString &zqjc);
// The same call; out: the answer's records, so a caller can tell "no record" from an empty name.
QYARCLS_EXPORT int Stock_CflzqInfo_Item(const QString &zclb, const QString &zqnm, RecordSet::Ptr &out);
// "GetXmtzYwdm_List" (8-bit). Failure: "获取交易对手", IconWarning.
QYARCLS_EXPORT int GetXmtzYwdm_List(const QString &lb, const QString &ztbh, RecordSet::Ptr &out);

// The value of field (by name, any case) in the first live record; null without one.
QYARCLS_EXPORT QVariant firstRecordValue(const RecordSet::Ptr &rs, const QString &field);

}
