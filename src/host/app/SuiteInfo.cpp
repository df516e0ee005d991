/*
 * Collects a snapshot of the session for display from two sources: service calls through
 * BussinessMethod and functions looked up by name in a suite library. read keeps going when one
 * source fails, so the caller gets whatever could be read plus a problem text. The other two
 * functions stand apart: one words a rights mask, the other reads a setting.
 */
#include "SuiteInfo.h"
#include "BussinessMethod.h"
#include "DayNumber.h"
#include "SuiteOperations.h"
#include "TADODataSet.h"
#include "TField.h"
#include "qyCommonApi.h"
#include "qyvaLib.h"
#include <QDateTime>

namespace {
const QString CommonLibrary = QStringLiteral("libqyCommon.so");

// A value that has no calendar date gives a null QDate, which callers can test with isNull.
QDate dayValueToDate(double value)
{
    const std::optional<QDateTime> dt = DayNumber::toDateTime(value);
    return dt ? dt->date() : QDate();
}

// Null has two meanings here: with an error text the call failed, without one the answer may
// simply have carried no records.
RecordSet::Ptr firstRecords(const QString &op, const QString &param, QString *error)
{
    QVariant data;
    QString errorText;
    if (BussinessMethod(op, param, data, errorText) < 0) {
        if (error)
            *error = errorText;
        return nullptr;
    }
    // rs stays as DataToRecordSet leaves it, so it may be null and must be tested before use.
    RecordSet::Ptr rs;
    DataToRecordSet(data, rs);
    return rs;
}
}

SuiteInfo SuiteInfo::read()
{
    SuiteInfo info;
    info.operatorId = CurrentUserID();
    QString error;
    if (const RecordSet::Ptr rs = firstRecords(QString::fromLatin1(SuiteOps::CurrentUser), QStringLiteral("<Param/>"), &error)) {
        TADODataSet ds;
        ds.setRecordset(rs);
        if (!ds.IsEmpty()) {
            ds.First();
            info.operatorLogin = ds.FieldByName(u"VC_LOGIN")->AsString();
            info.operatorName = ds.FieldByName(u"VC_NAME")->AsString();
        }
    } else if (!error.isEmpty()) {
        info.problem = error;
    }
    const auto date = reinterpret_cast<GetDatabaseDateFunc>(GetLibProcAddress(CommonLibrary, QStringLiteral("GetDatabaseDate")));
    const auto fill = reinterpret_cast<FillDictionaryToItemsFunc>(GetLibProcAddress(CommonLibrary, QStringLiteral("FillDictionaryToItems")));
    // Both functions are needed together: if one is missing, neither is called, the books stay
    // empty and today's local date stands in for the business date. This text replaces an earlier
    // operator error.
    if (!date || !fill) {
        info.problem = QStringLiteral("未能加载套件库 %1").arg(CommonLibrary);
        info.businessDate = QDate::currentDate();
    } else {
        info.businessDate = dayValueToDate(date());
        fill(toGbk(QStringLiteral("用户账套")).constData(), &info.bookCodes, &info.bookTexts);
    }
    info.windowRights = GetFormGrantFunc(QStringLiteral("ARCLS"));
    return info;
}

// Tests each bit by itself, so 5 (1 + 4) gives \"新建/编辑/生成、复核\". Bits above 8 are ignored: 16 alone
// reads as view only.
QString SuiteInfo::rightsText(int rights)
{
    QStringList parts;
    if (rights & 1)
        parts << QStringLiteral("新建/编辑/生成");
    if (rights & 2)
        parts << QStringLiteral("删除");
    if (rights & 4)
        parts << QStringLiteral("复核");
    if (rights & 8)
        parts << QStringLiteral("取消复核");
    return parts.isEmpty() ? QStringLiteral("只能查看") : parts.join(QStringLiteral("、"));
}

// Any failure, an empty answer or a value that is not a number counts as off, the same as the
// default 3.
bool SuiteInfo::verificationOn()
{
    QVariant data;
    QByteArray error;
    const QByteArray param = toGbk(QStringLiteral("<Param FundID=\"0\" Param=\"FHSZ_ARCLSSZ\" Default=\"3\" Desc=\"\"/>"));
    if (BussinessMethod(QByteArray("Get_Account_SysParam"), param, data, error) < 0)
        return false;
    RecordSet::Ptr rs;
    if (DataToRecordSet(data, rs) <= 0 || !rs || rs->fieldCount() == 0)
        return false;
    // rowCapacity also counts deleted rows, so they are stepped over; the first live row decides.
    // \" 1 \" is trimmed and gives true, \"3\" gives false.
    for (int row = 0; row < rs->rowCapacity(); ++row)
        if (!rs->isDeleted(row)) {
            bool ok = false;
            const int v = rs->value(row, 0).toString().trimmed().toInt(&ok);
            return ok && v != 3;
        }
    return false;
}
