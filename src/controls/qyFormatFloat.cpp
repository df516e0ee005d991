/*
 * Turns a number into text by a pattern of up to three semicolon-separated sections, for positive,
 * negative and zero values. The section is chosen first, then split into a literal prefix, a
 * placeholder core and a literal suffix. The absolute value is rounded to the core's decimals,
 * trimmed, padded and grouped; the sign is settled last.
 */
#include "qyFormatFloat.h"
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

QString qyFormatFloat(const QString &format, double value)
{
    if (!std::isfinite(value))
        return QString();
    const QStringList sections = format.split(QLatin1Char(';'));
    QString sec = sections.value(0);
    bool signInSection = false;
    // An empty or absent section falls back to the first. A negative section carries its own sign
    // text, so no minus is added later.
    if (value < 0 && sections.size() > 1 && !sections.at(1).isEmpty()) {
        sec = sections.at(1);
        signInSection = true;
    } else if (value == 0 && sections.size() > 2 && !sections.at(2).isEmpty()) {
        sec = sections.at(2);
    }
    if (sec.isEmpty())
        return QString::number(value, 'g', 15);

    auto isPlace = [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('#'); };
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < sec.size(); ++i)
        if (isPlace(sec.at(i)) || sec.at(i) == QLatin1Char('.') || sec.at(i) == QLatin1Char(',')) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return sec;
    const QString prefix = sec.left(first);
    const QString suffix = sec.mid(last + 1);
    const QString core = sec.mid(first, last - first + 1);
    const bool grouping = core.contains(QLatin1Char(','));
    const qsizetype dot = core.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? core : core.left(dot);
    const QString decPart = dot < 0 ? QString() : core.mid(dot + 1);
    const int minInt = int(intPart.count(QLatin1Char('0')));
    const int minDec = int(decPart.count(QLatin1Char('0')));
    const int maxDec = minDec + int(decPart.count(QLatin1Char('#')));

    const double a = std::fabs(value);
    QString num = QString::number(a, 'f', maxDec);
    QString ip = num, dp;
    if (const qsizetype p = num.indexOf(QLatin1Char('.')); p >= 0) {
        ip = num.left(p);
        dp = num.mid(p + 1);
    }
    // Only decimals from # are dropped: under 0.0#, 1.50 becomes 1.5 but 2.00 stops at 2.0.
    while (dp.size() > minDec && dp.endsWith(QLatin1Char('0')))
        dp.chop(1);
    if (ip == QLatin1String("0") && minInt == 0)
        ip.clear();
    // Padding comes before grouping, so 5 under 0,000 becomes 0005 and then 0,005.
    while (ip.size() < minInt)
        ip.prepend(QLatin1Char('0'));
    if (grouping)
        for (qsizetype i = ip.size() - 3; i > 0; i -= 3)
            ip.insert(i, QLatin1Char(','));
    QString out = ip;
    if (!dp.isEmpty())
        out += QLatin1Char('.') + dp;
    // The rounded digits decide: -0.001 under 0.00 gives 0.00 without a minus.
    const bool negative = value < 0 && (a > 0) && !signInSection
                          && (out.contains(QRegularExpression(QStringLiteral("[1-9]"))));
    return prefix + (negative ? QStringLiteral("-") : QString()) + out + suffix;
}
