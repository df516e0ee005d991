/*
 * Reads the text values of one price item into typed values and words the refusal of a faulty one.
 * The three checks answer with a Fault and write to out only on success, so a caller's variable
 * keeps its old value on a refusal. itemRefusal and renumberItemRefusal share the head and tail
 * constants, because the second must recognise the text the first builds.
 */
#include "PriceItemRules.h"
#include "qyDate.h"
#include "qyUtils.h"

namespace PriceItemRules {
namespace {
const QString RefusalHead = QStringLiteral("第");
const QString RefusalTail = QStringLiteral("条行情数据错误：");
}

Fault amount(QStringView text, bool emptyIsZero, Decimal *out)
{
    if (emptyIsZero && text.trimmed().isEmpty()) {
        if (out)
            *out = Decimal(0, 0);
        return Fault::None;
    }
    const std::optional<Decimal> d = Decimal::parse(text);
    if (!d)
        return Fault::NotANumber;
    // Prices and market values are never negative; a sign is a fault of the file.
    if (*d < Decimal())
        return Fault::Negative;
    if (out)
        *out = *d;
    return Fault::None;
}

Fault date(QStringView text, QDate *out)
{
    const QDate d = parseDateText(text);
    if (!d.isValid())
        return Fault::NotADate;
    if (out)
        *out = d;
    return Fault::None;
}

Fault name(QStringView text)
{
    qsizetype chars = 0;
    for (const QChar c : text)
        chars += c.isLowSurrogate() ? 0 : 1;
    return chars > MaxNameLength ? Fault::TooLong : Fault::None;
}

QString itemRefusal(int n, const QString &why)
{
    return RefusalHead + QString::number(n) + RefusalTail + why;
}

QString renumberItemRefusal(const QString &text, const std::function<int(int)> &lineOf)
{
    if (!text.startsWith(RefusalHead) || !lineOf)
        return text;
    const qsizetype end = text.indexOf(RefusalTail, RefusalHead.size());
    const QStringView digits = QStringView(text).mid(RefusalHead.size(), end < 0 ? 0 : end - RefusalHead.size());
    int n = 0;
    // Plain ASCII digits alone count as an item number, so a sign or a blank leaves the text
    // unchanged. With lineOf(3) = 7, a text starting 第3条 comes back starting 第7条.
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return text;
    if (end < 0 || !parseInteger(digits, n) || n <= 0)
        return text;
    const int line = lineOf(n);
    return line > 0 ? itemRefusal(line, text.mid(end + RefusalTail.size())) : text;
}

} // namespace PriceItemRules
