/*
 * Writes the visible, field-bound columns of the target grid to a one-sheet .xlsx workbook through
 * libxlsxwriter. ExportNow asks for a path and shows failures, while WriteWorkbook does the work
 * without dialogs and leaves its message in m_lastError. One running row counter goes down the
 * sheet: the optional title, the captions, then the records by displayed position. A record cell
 * tries a typed write first where that is allowed and otherwise takes the text the grid shows.
 * Cell strings pass through cellText before they reach the library.
 */
#include "TRepExportExcel.h"
#include "ReportNotice.h"
#include "TOpenDialog.h"
#include "TADODataSet.h"
#include "TDBGridEh.h"
#include "qyMsgBox.h"

#include <QFileInfo>
#include <cmath>
#include <xlsxwriter.h>

namespace {

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether t holds at i what a spreadsheet reads as an escaped character: _xHHHH_ (an
// upper-case X too, to be safe).
bool escapeAt(const QString &t, qsizetype i)
{
    // The last index read is i + 6, so seven characters must remain: "_x0041_" at the very end of
    // t just fits. The length test comes first because the others index into t.
    if (i + 7 > t.size() || t.at(i) != u'_' || (t.at(i + 1) != u'x' && t.at(i + 1) != u'X') || t.at(i + 6) != u'_')
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k)
        if (!isHex(t.at(k)))
            return false;
    return true;
}

// Text libxlsxwriter can store and a spreadsheet reads back as it was: valid UTF-8 without
// control characters other than tab and line breaks, and the underscore that opens anything
// of the form _xHHHH_ escaped as _x005F_ (looking at the text as it stands, so that
// "_x005F_x0041_" escapes both of its underscores).
QByteArray cellText(const QString &s)
{
    QString t;
    t.reserve(s.size());
    for (QChar c : s)
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            t += c;
    // A longer text is refused by the writer and the cell silently left empty: keep what fits,
    // counting the escapes' characters too.
    constexpr qsizetype kMaxCellChars = 32767;
    QString out;
    out.reserve(t.size());
    qsizetype chars = 0;
    // Only the opening underscore is replaced, and the scan then moves on by one, so the rest of
    // the sequence is copied as ordinary characters: "_x0041_" becomes "_x005F_x0041_", counted as
    // 7 + 6 = 13. An escape that no longer fits ends the text rather than being cut in half.
    for (qsizetype i = 0; i < t.size();) {
        // A surrogate pair is copied in one step and counted as one character, so the length limit
        // cannot fall between its halves.
        const bool pair = t.at(i).isHighSurrogate() && i + 1 < t.size();
        const bool escape = escapeAt(t, i);
        const qsizetype cost = escape ? 7 : 1;
        if (chars + cost > kMaxCellChars)
            break;
        if (escape)
            out += QLatin1String("_x005F_");
        else
            out += QStringView(t).mid(i, pair ? 2 : 1);
        chars += cost;
        i += pair ? 2 : 1;
    }
    return out.toUtf8();
}

// Before 1 March 1900 a spreadsheet's day numbers are off (its 1900 counts a 29 February)
// and before 1900 they do not exist: such dates go in as text.
bool serialDateShowsRight(const QDate &d)
{
    return d >= QDate(1900, 3, 1);
}

QByteArray sheetName(const QString &title)
{
    // Excel refuses these characters in a sheet name and names longer than 31 characters. They are
    // removed before the cut, so they do not use up any of the 31 places; a title with nothing
    // left gives "Sheet1".
    QString n;
    for (QChar c : title)
        if (!QStringLiteral("[]:*?/\\'").contains(c) && c.unicode() >= 0x20)
            n += c;
    n = n.trimmed().left(31);
    return n.isEmpty() ? QByteArrayLiteral("Sheet1") : n.toUtf8();
}

bool isNumeric(FieldType t)
{
    // A type missing from this list is not lost: its cells are written as the grid's text.
    switch (t) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt:
    case FieldType::Float:
    case FieldType::BCD:
        return true;
    default:
        return false;
    }
}

lxw_datetime toLxw(const QDateTime &dt)
{
    lxw_datetime r;
    r.year = dt.date().year();
    r.month = dt.date().month();
    r.day = dt.date().day();
    r.hour = dt.time().hour();
    r.min = dt.time().minute();
    // Milliseconds go in as a fraction of the second: 12 s and 500 ms give 12.5.
    r.sec = dt.time().second() + dt.time().msec() / 1000.0;
    return r;
}

} // namespace

TRepExportExcel::TRepExportExcel(QObject *owner, const QString &name) : TRepExportAction(owner, name)
{
}

bool TRepExportExcel::ExportNow()
{
    // Cleared first, so that after a cancelled dialog the result is false with an empty LastError,
    // which tells it apart from a failure.
    m_lastError.clear();
    if (!TargetGrid()) {
        m_lastError = QStringLiteral("没有可导出的数据表格");
        qyMsgBox(m_lastError, QStringLiteral("导出"), MsgBoxFlag::IconWarning);
        return false;
    }
    TSaveDialog dlg(nullptr);
    dlg.Title = QStringLiteral("导出到Excel文件");
    dlg.Filter = QStringLiteral("Excel文件(*.xlsx)|*.xlsx");
    dlg.DefaultExt = QStringLiteral("xlsx");
    QString base = FileName().isEmpty() ? Title() : FileName();
    // Characters that Windows file names cannot hold become underscores, so a title "A/B" proposes
    // "A_B.xlsx" and not a file B in a folder A.
    for (QChar &c : base)
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    dlg.FileName = base.isEmpty() ? QString() : base + QStringLiteral(".xlsx");
    if (!dlg.Execute())
        return false;
    if (!WriteWorkbook(dlg.FileName)) {
        qyMsgBox(QStringLiteral("导出Excel文件失败：") + m_lastError, QStringLiteral("导出"), MsgBoxFlag::IconWarning);
        return false;
    }
    return true;
}

bool TRepExportExcel::WriteWorkbook(const QString &path)
{
    m_lastError.clear();
    TDBGridEh *grid = TargetGrid();
    if (!grid) {
        m_lastError = QStringLiteral("没有可导出的数据表格");
        return false;
    }
    // Columns without a field are dropped here, and the record loop relies on it when it calls
    // Field()->DataType() without a null check.
    QList<TColumnEh *> cols;
    for (TColumnEh *column : grid->columnList())
        if (column->Visible() && !column->FieldName().isEmpty() && column->Field())
            cols.append(column);

    // The library builds the workbook in memory and writes the file in workbook_close, so a path
    // that cannot be written is usually reported there and not here. From this point each way out
    // has to call workbook_close, which also frees the sheet and the formats.
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    if (!wb) {
        m_lastError = QStringLiteral("无法创建文件 ") + path;
        return false;
    }
    lxw_worksheet *ws = workbook_add_worksheet(wb, sheetName(Title()).constData());
    // A null sheet means that the library refused the name; the plain one keeps the export going.
    if (!ws)
        ws = workbook_add_worksheet(wb, "Sheet1");
    lxw_format *fTitle = workbook_add_format(wb);
    format_set_bold(fTitle);
    format_set_font_size(fTitle, 14);
    format_set_align(fTitle, LXW_ALIGN_CENTER);
    format_set_align(fTitle, LXW_ALIGN_VERTICAL_CENTER);
    lxw_format *fHead = workbook_add_format(wb);
    format_set_bold(fHead);
    format_set_border(fHead, LXW_BORDER_THIN);
    format_set_bg_color(fHead, 0xE8E8E8);
    format_set_align(fHead, LXW_ALIGN_CENTER);
    lxw_format *fText = workbook_add_format(wb);
    format_set_border(fText, LXW_BORDER_THIN);
    lxw_format *fNum = workbook_add_format(wb);
    format_set_border(fNum, LXW_BORDER_THIN);
    lxw_format *fDate = workbook_add_format(wb);
    format_set_border(fDate, LXW_BORDER_THIN);
    format_set_num_format(fDate, "yyyy-mm-dd");
    lxw_format *fDateTime = workbook_add_format(wb);
    format_set_border(fDateTime, LXW_BORDER_THIN);
    format_set_num_format(fDateTime, "yyyy-mm-dd hh:mm:ss");

    lxw_row_t row = 0;
    const int columnCount = int(cols.size());
    // Without columns there is no range to span, and columnCount - 1 would wrap round in the
    // unsigned column type.
    if (m_showTitle && columnCount > 0) {
        const QByteArray title = cellText(Title());
        // The library refuses to merge a single cell, so a one-column title is written as a plain
        // string.
        if (columnCount > 1)
            worksheet_merge_range(ws, 0, 0, 0, lxw_col_t(columnCount - 1), title.constData(), fTitle);
        else
            worksheet_write_string(ws, 0, 0, title.constData(), fTitle);
        worksheet_set_row(ws, 0, 24, nullptr);
        ++row;
    }
    // Sheet columns are numbered by i, the place in cols, so hidden columns leave no gaps. A
    // column 75 pixels wide gets (75 - 5) / 7 = 10 characters, and very narrow ones get at least
    // 2.
    for (int i = 0; i < columnCount; ++i) {
        TColumnEh *column = cols.at(i);
        // Excel widths count characters of about 7 pixels.
        worksheet_set_column(ws, lxw_col_t(i), lxw_col_t(i), qMax(2.0, (column->Width() - 5) / 7.0), nullptr);
        worksheet_write_string(ws, row, lxw_col_t(i), cellText(column->Title()->Caption()).constData(), fHead);
    }
    ++row;

    TADODataSet *ds = grid->DataSet();
    // A grid without an open data set still gives a workbook with its headings, and the export
    // succeeds with 0 records.
    const int records = (ds && ds->Active()) ? ds->RecordCount() : 0;
    // Here row already counts the title and heading rows, so with both of them two fewer records
    // fit. The sum is made in 64 bits so that it cannot wrap.
    if (qint64(row) + records > qint64(LXW_ROW_MAX)) {
        // Closing is needed to free the workbook, but it also writes the file, so the unfinished
        // file is removed afterwards.
        workbook_close(wb);
        QFile::remove(path);
        m_lastError = QStringLiteral("记录数超过Excel工作表的行数上限");
        return false;
    }
    for (int pos = 0; pos < records; ++pos, ++row) {
        for (int i = 0; i < columnCount; ++i) {
            TColumnEh *column = cols.at(i);
            const lxw_col_t col = lxw_col_t(i);
            const QVariant value = column->Value(pos);
            const FieldType ft = column->Field()->DataType();
            // Each typed write ends in continue. Whatever gets past this block (nulls, lookups,
            // other types, numbers that are not finite, invalid dates) is written as displayed
            // text below.
            if (m_typedCells && !column->HasLookup() && !value.isNull()) {
                if (isNumeric(ft)) {
                    // BCD values are taken out of the variant as Decimal and only then turned into
                    // a double, the one number type a cell stores.
                    const double number = ft == FieldType::BCD ? value.value<Decimal>().toDouble() : value.toDouble();
                    if (std::isfinite(number)) {
                        worksheet_write_number(ws, row, col, number, fNum);
                        continue;
                    }
                } else if (ft == FieldType::Date || ft == FieldType::DateTime) {
                    const QDateTime dt = ft == FieldType::Date ? QDateTime(value.toDate(), QTime(0, 0)) : value.toDateTime();
                    if (dt.isValid() && serialDateShowsRight(dt.date())) {
                        lxw_datetime stamp = toLxw(dt);
                        worksheet_write_datetime(ws, row, col, &stamp, ft == FieldType::Date ? fDate : fDateTime);
                        continue;
                    }
                    // Reached only by valid dates too early for a day number: 28 February 1900
                    // goes in as the text "1900-02-28".
                    if (dt.isValid()) {
                        const QString text = dt.toString(ft == FieldType::Date ? QStringLiteral("yyyy-MM-dd")
                                                                               : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                        worksheet_write_string(ws, row, col, cellText(text).constData(), fText);
                        continue;
                    }
                } else if (ft == FieldType::Boolean) {
                    worksheet_write_boolean(ws, row, col, value.toBool() ? 1 : 0, fText);
                    continue;
                }
            }
            // CellDisplayText wants the column's index in the grid, which differs from i as soon
            // as an earlier column was left out.
            const QString text = grid->CellDisplayText(pos, column->Index());
            // A blank cell with a format keeps its border, so the table's grid has no holes.
            if (text.isEmpty())
                worksheet_write_blank(ws, row, col, fText);
            else
                worksheet_write_string(ws, row, col, cellText(text).constData(), fText);
        }
    }
    // This frees the workbook whether or not writing succeeds, so wb, ws and the formats must not
    // be used after it.
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR) {
        m_lastError = QString::fromUtf8(lxw_strerror(err)) + QStringLiteral(": ") + path;
        return false;
    }
    // Sent only once the file is complete; the count covers records, without the title and heading
    // rows.
    NotifyReportWritten({this, path, Title(), records});
    return true;
}
