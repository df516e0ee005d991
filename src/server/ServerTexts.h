/*
 * Builds the Chinese sentences an operator reads when an operation fails, with the offending
 * values filled in through numbered QString markers. The functions are inline and keep no state,
 * so callers such as OpContext and the ServiceParams getters wrap a result in ServiceError at the
 * point of refusal. Chained arg calls fill the lowest remaining marker first, so the order of the
 * calls has to follow the marker numbers. Several sentences also state that nothing was carried
 * out, which binds the code that throws them.
 */
#pragma once
// Texts the operator is shown when the server refuses an operation.
#include "PriceItemRules.h"
#include "RightBits.h"
#include <QDate>
#include <QDateTime>
#include <QString>

namespace Texts {
inline QString unknownOperation(const QString &op) { return QStringLiteral("未知的服务操作：%1").arg(op); }
inline QString badXml(const QString &why) { return QStringLiteral("参数不是有效的XML：%1").arg(why); }
// Names the attribute as the code asks for it, whatever letter case the client would have used.
inline QString missingParameter(const QString &a) { return QStringLiteral("缺少参数%1").arg(a); }
// For an id list the value is the whole list as sent, not the single entry that failed.
inline QString notANumber(const QString &a, const QString &v) { return QStringLiteral("参数%1的值“%2”不是有效的数字").arg(a, v); }
inline QString notADate(const QString &a, const QString &v) { return QStringLiteral("参数%1的值“%2”不是有效的日期").arg(a, v); }
// For a value of the right type that is outside the allowed set, such as 2 for a 0 or 1 flag.
inline QString badValue(const QString &a, const QString &v) { return QStringLiteral("参数%1的值“%2”无效").arg(a, v); }
inline QString customSqlRefused() { return QStringLiteral("不接受自定义查询条件（sSQL），请使用查询条件查询"); }
inline QString notLoggedIn() { return QStringLiteral("用户未登录或已停用"); }
inline QString loginFailed() { return QStringLiteral("用户名或密码错误"); }
// Also the answer for a book that does not exist, because a missing rights row is all that the
// rights check sees.
inline QString noBookAccess(int book) { return QStringLiteral("没有账套%1的权限").arg(book); }
inline QString noRight(int book, RightBit bit)
{
    // The last branch takes whatever is not Edit, Delete or Verify, so a new right added to
    // RightBit would be reported as 取消复核 until it gets its own branch.
    const char *what = bit == RightBit::Edit ? "新增和修改" : bit == RightBit::Delete ? "删除"
                       : bit == RightBit::Verify ? "复核" : "取消复核";
    // fromUtf8 needs the narrow literals above to be UTF-8 bytes, so the source and execution
    // character sets must stay UTF-8.
    return QStringLiteral("没有账套%1的%2权限").arg(book).arg(QString::fromUtf8(what));
}
inline QString oneBookOnly() { return QStringLiteral("请只选择一个账套"); }
inline QString noRecord(int id) { return QStringLiteral("记录%1不存在").arg(id); }
// The action is a verb phrase placed directly after 不能, so it has to read on as part of the
// sentence.
inline QString generatedLocked(int id, const QString &action) { return QStringLiteral("记录%1已生成重分类，不能%2").arg(id).arg(action); }
inline QString verifiedLocked(int id, const QString &action) { return QStringLiteral("记录%1已复核，不能%2").arg(id).arg(action); }
inline QString alreadyVerified(int id) { return QStringLiteral("记录%1已复核，不需要再复核").arg(id); }
inline QString notVerifiedYet(int id) { return QStringLiteral("记录%1未复核，不能取消复核").arg(id); }
inline QString rollBackNeedsVerified(int id) { return QStringLiteral("记录%1未复核，不能回退重分类").arg(id); }
inline QString ownChange(int id) { return QStringLiteral("不能复核自己修改的记录%1").arg(id); }
// Worded for the maker history: it covers any change since the last verification, not just the
// latest one.
inline QString ownEarlierChange(int id) { return QStringLiteral("记录%1自上次复核以来由您新增或修改过，不能复核").arg(id); }
inline QString verificationOff() { return QStringLiteral("未启用复核，不能复核或取消复核"); }
inline QString generateNeedsVerified(int id) { return QStringLiteral("记录%1未复核，不能生成重分类").arg(id); }
inline QString alreadyGenerated(int id) { return QStringLiteral("记录%1已生成重分类，不能重复生成").arg(id); }
inline QString notGenerated(int id) { return QStringLiteral("记录%1未生成重分类，不能回退").arg(id); }
inline QString pendingDelete(int id) { return QStringLiteral("记录%1已删除，等待复核").arg(id); }
// Covers two causes in one sentence, a missing holding and a holding of another classification.
inline QString noHolding(int id) { return QStringLiteral("记录%1对应的持仓不存在或不是以摊余成本计量的金融资产").arg(id); }
inline QString noPrice(const QString &code, const QDate &d)
{
    // Both texts go in with one arg call, which does not search inserted text again. With chained
    // calls a code such as A%2 would have its own %2 replaced by the date.
    return QStringLiteral("证券%1在%2及之前没有行情，不能生成重分类").arg(code, d.toString(Qt::ISODate));
}
inline QString zeroPrice(const QString &code, const QDate &d)
{
    return QStringLiteral("证券%1在%2的行情价格为0，不能生成重分类").arg(code, d.toString(Qt::ISODate));
}
inline QString noSecurity(int zqnm) { return QStringLiteral("证券内码%1不存在").arg(zqnm); }
inline QString noCounterparty(int id) { return QStringLiteral("交易对手%1不存在").arg(id); }
inline QString duplicateRecord(int book, const QString &code) { return QStringLiteral("账套%1已有%2的重分类记录").arg(book).arg(code); }
// The codes 7 and 6 are written into the sentence, so it must change together with the check that
// uses them.
inline QString badClassification() { return QStringLiteral("原资产分类须为以摊余成本计量的金融资产（7），新资产分类须为以公允价值计量且变动计入当期损益的金融资产（6）"); }
inline QString noEntry(int id) { return QStringLiteral("记录%1的重分类凭证不存在，不能回退").arg(id); }
inline QString holdingChanged(int id) { return QStringLiteral("记录%1对应的持仓在生成重分类后已变动，不能回退").arg(id); }
inline QString noItems() { return QStringLiteral("没有要导入的行情数据"); }
// Shares its wording with PriceItemRules, so an item refused here reads the same as one refused by
// those rules.
inline QString badItem(int n, const QString &why) { return PriceItemRules::itemRefusal(n, why); }
inline QString unknownDictionary(const QString &n) { return QStringLiteral("未知的字典：%1").arg(n); }
inline QString futurePosting(const QDate &d, const QDate &business)
{
    return QStringLiteral("生成日期%1晚于业务日期%2，不能生成重分类").arg(d.toString(Qt::ISODate), business.toString(Qt::ISODate));
}
// Takes the date as text, because Qt's ISO format gives an empty string for years outside 0 to
// 9999 and the sentence would then lose its value.
inline QString postingDateOutOfRange(const QString &d) { return QStringLiteral("生成日期%1超出有效日期范围（0001-01-01至9999-12-31）").arg(d); }
inline QString stalePrice(const QString &code, const QDate &d, const QDate &priceDate, int maxDays)
{
    // The three-text arg call fills %1 to %3, and the number then goes into %4, the only marker
    // left, although %4 stands before %3 in the sentence.
    return QStringLiteral("证券%1在%2之前%4天内没有行情（最近的行情日期为%3），不能生成重分类")
        .arg(code, d.toString(Qt::ISODate), priceDate.toString(Qt::ISODate)).arg(maxDays);
}
inline QString basisMismatch(const QString &code, int book, bool holdingByValue)
{
    // True prints 市值 and false prints 价格, which is the holding's basis and not that of the price
    // data.
    return QStringLiteral("账套%1的证券%2按%3估值，与行情数据的估值方式不符").arg(book).arg(code)
        .arg(holdingByValue ? QStringLiteral("市值") : QStringLiteral("价格"));
}
inline QString negativePrice(const QString &attr, const QString &v) { return QStringLiteral("参数%1的值“%2”不能为负数").arg(attr, v); }
inline QString tooLong(const QString &attr, int max) { return QStringLiteral("参数%1的值超过%2个字符").arg(attr).arg(max); }
// Tells the operator that the operation was not carried out, so it fits only where the change has
// not been committed. The same holds for callerGone and databaseUnavailable.
inline QString concurrentChange() { return QStringLiteral("数据正被其他用户修改，本次操作未执行，请刷新后重试"); }
inline QString auditFailed(const QString &why) { return QStringLiteral("审计记录写入失败：%1").arg(why); }
inline QString parameterTooLarge(qint64 size, qint64 limit) { return QStringLiteral("参数过大（%1个字符，上限%2）").arg(size).arg(limit); }
inline QString tooManyAttributes(qint64 count, qint64 limit) { return QStringLiteral("参数的属性过多（%1个，上限%2）").arg(count).arg(limit); }
// Gives just the limit, while tooManyAttributes also gives the count found.
inline QString elementTooManyAttributes(qint64 limit) { return QStringLiteral("参数的一个元素有超过%1个属性").arg(limit); }
inline QString lockedOut(const QDateTime &until)
{
    // hh without an AM/PM marker is the 24-hour clock, so 14:05 is shown as 14:05:00.
    return QStringLiteral("密码错误次数过多，用户已被锁定至%1").arg(until.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}
// A label to stand in place of an operator's name, not a refusal.
inline QString unknownOperatorRecord() { return QStringLiteral("（未知用户）"); }
inline QString noAuditRight() { return QStringLiteral("没有校验审计日志的权限"); }
inline QString overflow() { return QStringLiteral("金额超出范围"); }
inline QString callerGone() { return QStringLiteral("客户端已不再等待（超过时限或已取消），本次操作未执行"); }
inline QString databaseError(const QString &why) { return QStringLiteral("数据库错误：%1").arg(why); }
inline QString databaseUnavailable() { return QStringLiteral("数据库暂时不可用，本次操作未执行，请稍后重试"); }
}
