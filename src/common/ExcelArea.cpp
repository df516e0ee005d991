/*
 * Turns a query text into a zero-based, inclusive cell area. fromQuery matches the whole statement
 * with one pattern, splits the bracketed part at a dollar sign into sheet name and range, and
 * passes each corner of the range to parseCell. Results are built in locals and copied out only on
 * success, so a failed parse leaves the caller's area, row and column untouched.
 */
#include "ExcelArea.h"

#include <QRegularExpression>

bool ExcelArea::parseCell(QStringView ref, int &row, int &col)
{
    qsizetype i = 0;
    int c = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        // Checking inside the loop keeps c from overflowing on long input. "IV" gives 9 * 26 + 22
        // = 256, the last column accepted.
        if (c > 256)
            return false;
        ++i;
    }
    // Refuses a reference without letters ("12") or without digits ("A").
    if (i == 0 || i == ref.size())
        return false;
    int r = 0;
    for (; i < ref.size(); ++i) {
        const char16_t ch = ref[i].unicode();
        if (ch < '0' || ch > '9')
            return false;
        r = r * 10 + (ch - '0');
        if (r > 65536)
            return false;
    }
    if (r < 1)
        return false;
    row = r - 1;
    col = c - 1;
    return true;
}

bool ExcelArea::fromQuery(const QString &query, ExcelArea &area, QString &error)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*select\\s+\\*\\s+from\\s+\\[([^\\]]*)\\]\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(query);
    const QString bad = QStringLiteral("不支持的查询语句（只支持 select * from [工作表$区域]）：") + query;
    if (!m.hasMatch()) {
        error = bad;
        return false;
    }
    QString inner = m.captured(1).trimmed();
    if (inner.size() >= 2 && inner.startsWith(u'\'') && inner.endsWith(u'\''))
        inner = inner.mid(1, inner.size() - 2);
    // The last dollar sign splits, so a sheet name may itself contain one.
    const qsizetype dollar = inner.lastIndexOf(u'$');
    if (dollar < 0) {
        error = bad;
        return false;
    }
    ExcelArea a;
    a.sheet = inner.left(dollar).trimmed();
    if (a.sheet.size() >= 2 && a.sheet.startsWith(u'\'') && a.sheet.endsWith(u'\''))
        a.sheet = a.sheet.mid(1, a.sheet.size() - 2);
    const QString range = inner.mid(dollar + 1).trimmed();
    if (!range.isEmpty()) {
        const qsizetype colon = range.indexOf(u':');
        const QStringView first = colon < 0 ? QStringView(range) : QStringView(range).left(colon);
        const QStringView last = colon < 0 ? QStringView(range) : QStringView(range).mid(colon + 1);
        int r1, c1, r2, c2;
        if (!parseCell(first, r1, c1) || !parseCell(last, r2, c2)) {
            error = QStringLiteral("查询中的单元格区域无效：") + range;
            return false;
        }
        // Corners may come in either order: "C5:A2" gives rows 1 to 4 and columns 0 to 2.
        a.firstRow = qMin(r1, r2);
        a.lastRow = qMax(r1, r2);
        a.firstCol = qMin(c1, c2);
        a.lastCol = qMax(c1, c2);
    }
    area = a;
    return true;
}
