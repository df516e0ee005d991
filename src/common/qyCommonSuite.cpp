// The suite's dictionary and business-date exports, answered by the application server.
#include "qycommon_export.h"
#include "qyCommonApi.h"
#include "BussinessMethod.h"
#include "SuiteOperations.h"
#include "TADODataSet.h"
#include "TField.h"
#include "TXMLOperator.h"
#include "qyDate.h"
#include "qyMsgBox.h"
#include <type_traits>

extern "C" {
QYCOMMON_EXPORT int FillDictionaryToItems(const char *name, QStringList *codes, QStringList *texts);
QYCOMMON_EXPORT double GetDatabaseDate();
}

static_assert(std::is_same_v<decltype(&FillDictionaryToItems), FillDictionaryToItemsFunc>);
static_assert(std::is_same_v<decltype(&GetDatabaseDate), GetDatabaseDateFunc>);

namespace {

// The first record of a suite operation's answer, or null after a failure (whose text is
// returned through errorText).
RecordSet::Ptr callSuite(const char *op, const QString &param, QString &errorText)
{
    QVariant data;
    if (BussinessMethod(QString::fromLatin1(op), param, data, errorText) < 0)
        return nullptr;
    RecordSet::Ptr rs;
    if (DataToRecordSet(data, rs) <= 0)
        return nullptr;
    return rs;
}

} // namespace

// Both lists are cleared first, so entry i of one belongs to entry i of the other.
int FillDictionaryToItems(const char *name, QStringList *codes, QStringList *texts)
{
    try {
        if (codes)
            codes->clear();
        if (texts)
            texts->clear();
        if (!name)
            return 0;
        bool ok = false;
        const QString dictionary = fromGbk(QByteArray(name), &ok);
        if (!ok)
            return 0;
        QString errorText;
        const RecordSet::Ptr rs = callSuite(SuiteOps::Dictionary,
                                            FormatXmlTemplate(QStringLiteral("<Param Name=\"%s\"/>"), {dictionary}),
                                            errorText);
        if (!rs) {
            if (!errorText.isEmpty())
                qyMsgBox(errorText, QStringLiteral("获取字典"), MsgBoxFlag::IconWarning);
            return 0;
        }
        TADODataSet ds;
        ds.setRecordset(rs);
        const TField *code = ds.FieldByName(u"CODE");
        const TField *text = ds.FieldByName(u"TEXT");
        int count = 0;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            if (codes)
                codes->append(code->AsString());
            if (texts)
                texts->append(text->AsString());
            ++count;
        }
        return count;
    } catch (...) {
        // Nothing crosses the export; a malformed answer fills nothing.
        if (codes)
            codes->clear();
        if (texts)
            texts->clear();
        return 0;
    }
}

// Falls back to the local clock when the server cannot say.
double GetDatabaseDate()
{
    try {
        QString errorText;
        const RecordSet::Ptr rs = callSuite(SuiteOps::BusinessDate, QStringLiteral("<Param/>"), errorText);
        if (rs) {
            TADODataSet ds;
            ds.setRecordset(rs);
            if (!ds.IsEmpty()) {
                ds.First();
                const QDateTime dt = ds.FieldByName(u"D_DATE")->AsDateTime();
                if (dt.isValid())
                    return dateTimeToDayValue(dt);
            }
        }
    } catch (...) {
    }
    return dateTimeToDayValue(QDateTime::currentDateTime());
}
