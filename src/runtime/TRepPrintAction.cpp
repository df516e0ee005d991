/*
 * Prints the target grid as a paged table on a printer or into a PDF file. ExportNow passes the
 * action to the installed dialog function, or to productDialog when there is none, and that step
 * calls Render; PrintToPdf calls Render directly. Render does the whole layout in the units of the
 * device it is given, so all outputs share one code path. It returns the number of pages, with 0
 * meaning that nothing usable was produced.
 */
#include "TRepPrintAction.h"
#include "TADODataSet.h"
#include "TDBGridEh.h"
#include "qyMsgBox.h"

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {

bool productDialog(TRepPrintAction &action, bool preview)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(action.Title());
    if (preview) {
        QPrintPreviewDialog dlg(&printer, QApplication::activeWindow());
        dlg.setWindowTitle(QStringLiteral("打印预览"));
        // The preview asks for painting again when its page settings change, so Render starts from
        // the first record on each call and keeps no position between calls.
        QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&action](QPrinter *p) { action.Render(p); });
        return dlg.exec() == QDialog::Accepted;
    }
    QPrintDialog dlg(&printer, QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    return action.Render(&printer) > 0;
}

// Holds the replacement dialog function for the whole process; it starts empty, which selects
// productDialog.
PrintDialogFunc &current()
{
    static PrintDialogFunc f;
    return f;
}

} // namespace

// The caller can pass the returned function back later to restore the earlier state.
PrintDialogFunc setPrintDialogFunc(PrintDialogFunc f)
{
    PrintDialogFunc old = std::move(current());
    current() = std::move(f);
    return old;
}

TRepPrintAction::TRepPrintAction(QObject *owner, const QString &name) : TRepExportAction(owner, name)
{
}

bool TRepPrintAction::ExportNow()
{
    m_lastError.clear();
    if (!TargetGrid()) {
        qyMsgBox(QStringLiteral("没有可打印的数据表格"), QStringLiteral("打印"), MsgBoxFlag::IconWarning);
        return false;
    }
    return current() ? current()(*this, m_preview) : productDialog(*this, m_preview);
}

int TRepPrintAction::Render(QPagedPaintDevice *device)
{
    TDBGridEh *grid = TargetGrid();
    if (!grid || !device)
        return 0;
    QList<TColumnEh *> cols;
    // Each column counts for at least one pixel, here and in the edges below, so the division by
    // totalPx has a positive divisor whenever a column is wider than nothing.
    int totalPx = 0;
    for (TColumnEh *c : grid->columnList())
        if (c->Visible() && c->Field()) {
            cols.append(c);
            totalPx += qMax(1, c->Width());
        }
    QPainter p;
    if (!p.begin(device)) {
        m_lastError = QStringLiteral("无法开始打印");
        return 0;
    }
    const QRect page = p.viewport();
    const double dpi = device->logicalDpiX();
    const int margin = int(dpi * 0.4);
    const QRect area = page.adjusted(margin, margin, -margin, -margin);
    // Screen pixels to device units, shrunk when the columns are wider than the page.
    double scale = dpi / 96.0;
    // At 300 dpi the scale is 3.125, so 1000 pixels of columns need 3125 units; in an area 2240
    // wide the scale drops to 2.24. Narrow tables are not stretched.
    if (totalPx * scale > area.width())
        scale = double(area.width()) / totalPx;

    QFont body(QStringLiteral("WenQuanYi Micro Hei"));
    body.setPointSizeF(9);
    QFont bold = body;
    bold.setBold(true);
    QFont titleFont = body;
    titleFont.setPointSizeF(14);
    titleFont.setBold(true);
    p.setFont(body);
    // Metrics are taken for the device, not the screen, so the row height fits the font at the
    // printer's resolution.
    const int rowH = int(QFontMetrics(body, device).height() * 1.5);

    // Holds one edge more than there are columns: column i spans xs[i] to xs[i + 1], so
    // neighbouring cells share an edge.
    QList<int> xs{area.left()};
    for (TColumnEh *c : std::as_const(cols))
        xs.append(xs.last() + int(qMax(1, c->Width()) * scale));

    TADODataSet *ds = grid->DataSet();
    const int records = (ds && ds->Active()) ? ds->RecordCount() : 0;
    int pages = 0;
    int pos = 0;
    // The body runs at least once, so a grid without records still prints a page with its titles.
    // Starting the painter already opened the first page, hence newPage only from the second on.
    do {
        if (pages > 0)
            device->newPage();
        ++pages;
        int y = area.top();
        if (pages == 1 && !Title().isEmpty()) {
            p.setFont(titleFont);
            const int th = int(QFontMetrics(titleFont, device).height() * 1.6);
            p.drawText(QRect(area.left(), y, area.width(), th), Qt::AlignCenter, Title());
            y += th;
        }
        // Column titles.
        p.setFont(bold);
        // The fill comes first, or it would cover the border and the text.
        for (int i = 0; i < cols.size(); ++i) {
            const QRect r(xs.at(i), y, xs.at(i + 1) - xs.at(i), rowH);
            p.fillRect(r, QColor(0xE8, 0xE8, 0xE8));
            p.drawRect(r);
            p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextSingleLine, cols.at(i)->Title()->Caption());
        }
        y += rowH;
        p.setFont(body);
        const int footer = rowH;
        const int firstOnPage = pos;
        // One row height is kept free at the bottom for the page number. pos carries over to the
        // next page.
        while (pos < records && y + rowH <= area.bottom() - footer) {
            for (int i = 0; i < cols.size(); ++i) {
                const QRect r(xs.at(i), y, xs.at(i + 1) - xs.at(i), rowH);
                p.drawRect(r);
                const Qt::Alignment a = cols.at(i)->Alignment() | Qt::AlignVCenter;
                p.drawText(r.adjusted(4, 0, -4, 0), int(a) | Qt::TextSingleLine, grid->CellDisplayText(pos, cols.at(i)->Index()));
            }
            y += rowH;
            ++pos;
        }
        p.drawText(QRect(area.left(), area.bottom() - footer, area.width(), footer), Qt::AlignCenter,
                   QStringLiteral("第 %1 页").arg(pages));
        // A page too small for a single row would never make progress.
        if (pos == firstOnPage && pos < records) {
            p.end();
            m_lastError = QStringLiteral("纸张太小，无法打印");
            return 0;
        }
    } while (pos < records);
    p.end();
    return pages;
}

bool TRepPrintAction::PrintToPdf(const QString &path)
{
    m_lastError.clear();
    QPdfWriter pdf(path);
    pdf.setTitle(Title());
    pdf.setResolution(300);
    const int pages = Render(&pdf);
    // A more precise message set by Render is kept.
    if (pages <= 0 && m_lastError.isEmpty())
        m_lastError = QStringLiteral("无法写入文件 ") + path;
    return pages > 0;
}
