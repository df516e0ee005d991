/*
 * Paints the target grid as a bordered table onto any paged device, a printer or a PDF writer.
 * ExportNow hands over to a dialog function, by default productDialog, which sets the page
 * orientation and then calls Render; PrintToPdf takes the same two steps without a dialog. FitPage
 * chooses orientation and scale from the column widths, and Render works out the scale again from
 * the page it is given. The replaceable dialog function is one static shared by all actions.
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
#include <utility>

namespace {

// The report's margin on every side.
int marginOf(int dpi)
{
    // A margin of 0.4 inch in device units: 120 at 300 dpi.
    return int(dpi * 0.4);
}

// Screen pixels to device units, shrunk when the columns are wider than the area.
double fitScale(int tableWidthPx, int areaWidth, int dpi)
{
    // Screen pixels count as 96 to the inch. At 300 dpi the natural scale is 3.125, so 1000 pixels
    // need 3125 units; in an area 2400 wide the scale drops to 2.4. A table of no width keeps the
    // natural scale, which also avoids dividing by zero.
    const double natural = dpi / 96.0;
    if (tableWidthPx <= 0 || tableWidthPx * natural <= areaWidth)
        return natural;
    return double(areaWidth) / tableWidthPx;
}

QList<TColumnEh *> printedColumns(TDBGridEh *grid)
{
    QList<TColumnEh *> cols;
    if (grid)
        for (TColumnEh *c : grid->columnList())
            if (c->Visible() && c->Field())
                cols.append(c);
    return cols;
}

int widthOf(const QList<TColumnEh *> &cols)
{
    // A column counts as at least one pixel, as it does in Render; the two must agree or the
    // scaled table would not match the area.
    int px = 0;
    for (TColumnEh *c : cols)
        px += qMax(1, c->Width());
    return px;
}

bool productDialog(TRepPrintAction &action, bool preview)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(action.Title());
    // The preview starts on the page the columns need; the person may still turn it.
    action.ApplyPageSetup(&printer);
    if (preview) {
        // The preview calls Render anew each time it needs the pages, for instance after the page
        // was turned, so Render must not depend on an earlier run. The result is that of the
        // dialog, not the page count.
        QPrintPreviewDialog dlg(&printer, QApplication::activeWindow());
        dlg.setWindowTitle(QStringLiteral("打印预览"));
        QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&action](QPrinter *p) { action.Render(p); });
        return dlg.exec() == QDialog::Accepted;
    }
    QPrintDialog dlg(&printer, QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    return action.Render(&printer) > 0;
}

PrintDialogFunc &current()
{
    // Created on first use, so it can be set at any moment of program start. It is returned by
    // reference because setPrintDialogFunc replaces it in place.
    static PrintDialogFunc f;
    return f;
}

} // namespace

PrintDialogFunc setPrintDialogFunc(PrintDialogFunc f)
{
    // The previous function comes back empty when the built-in dialogs were in use, so passing it
    // in again restores exactly the earlier state.
    return std::exchange(current(), std::move(f));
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

TRepPrintAction::PageFit TRepPrintAction::FitPage(int tableWidthPx, const QPageLayout &page, int dpi)
{
    PageFit fit;
    const double natural = dpi / 96.0;
    // Portrait is tried first and kept if the table fits at its natural scale; otherwise the loop
    // ends with the landscape values in fit. With 2240 units of width upright and 3268 turned, at
    // 300 dpi, 700 pixels (2187.5 units) stay portrait, 1000 (3125) turn the page, and 1200 (3750)
    // turn it and are scaled to 3268 / 1200, about 2.72.
    for (QPageLayout::Orientation o : {QPageLayout::Portrait, QPageLayout::Landscape}) {
        QPageLayout turned = page;
        turned.setOrientation(o);
        fit.orientation = o;
        fit.areaWidth = turned.paintRectPixels(dpi).width() - 2 * marginOf(dpi);
        if (tableWidthPx * natural <= fit.areaWidth)
            break;
    }
    fit.scale = fitScale(tableWidthPx, fit.areaWidth, dpi);
    fit.tableWidth = int(tableWidthPx * fit.scale);
    return fit;
}

TRepPrintAction::PageFit TRepPrintAction::PageSetup(const QPageLayout &page, int dpi) const
{
    return FitPage(widthOf(printedColumns(TargetGrid())), page, dpi);
}

void TRepPrintAction::ApplyPageSetup(QPagedPaintDevice *device) const
{
    if (device)
        device->setPageOrientation(PageSetup(device->pageLayout(), device->logicalDpiX()).orientation);
}

int TRepPrintAction::Render(QPagedPaintDevice *device)
{
    // Returns 0 when nothing could be printed; callers take any positive page count as success.
    TDBGridEh *grid = TargetGrid();
    if (!grid || !device)
        return 0;
    const QList<TColumnEh *> cols = printedColumns(grid);
    const int totalPx = widthOf(cols);
    QPainter painter;
    if (!painter.begin(device)) {
        m_lastError = QStringLiteral("无法开始打印");
        return 0;
    }
    const QRect page = painter.viewport();
    const int dpi = device->logicalDpiX();
    const int margin = marginOf(dpi);
    const QRect area = page.adjusted(margin, margin, -margin, -margin);
    // Taken from the painter's actual page and not from PageSetup, so a page the user turned in
    // the dialog is still filled correctly.
    const double scale = fitScale(totalPx, area.width(), dpi);
    // A table scaled down keeps its proportions: the texts shrink with the columns.
    const double shrink = scale / (dpi / 96.0);

    QFont body(QStringLiteral("WenQuanYi Micro Hei"));
    // At a scale of 2.4 on 300 dpi, shrink is 0.768 and the text is about 6.9 points. It never
    // goes below 4; past that, more of the text is elided instead. The title keeps 14 points
    // whatever the scale.
    body.setPointSizeF(qMax(4.0, 9 * shrink));
    QFont bold = body;
    bold.setBold(true);
    QFont titleFont = body;
    titleFont.setPointSizeF(14);
    titleFont.setBold(true);
    painter.setFont(body);
    const int rowH = int(QFontMetrics(body, device).height() * 1.5);

    // Holds one edge more than there are columns: column i runs from xs[i] to xs[i + 1], so
    // neighbours share an edge and rounding leaves no gaps between them.
    QList<int> xs{area.left()};
    for (TColumnEh *column : std::as_const(cols))
        xs.append(xs.last() + int(qMax(1, column->Width()) * scale));

    TADODataSet *ds = grid->DataSet();
    const int records = (ds && ds->Active()) ? ds->RecordCount() : 0;
    int pages = 0;
    int pos = 0;
    // The body runs at least once, so a table without records still gives a page with its title
    // and headings.
    do {
        // The painter starts on a first page already, so a new one is asked for only from the
        // second on.
        if (pages > 0)
            device->newPage();
        ++pages;
        int top = area.top();
        if (pages == 1 && !Title().isEmpty()) {
            painter.setFont(titleFont);
            const int th = int(QFontMetrics(titleFont, device).height() * 1.6);
            painter.drawText(QRect(area.left(), top, area.width(), th), Qt::AlignCenter, Title());
            top += th;
        }
        // Column titles.
        painter.setFont(bold);
        for (int i = 0; i < cols.size(); ++i) {
            const QRect cell(xs.at(i), top, xs.at(i + 1) - xs.at(i), rowH);
            painter.fillRect(cell, QColor(0xE8, 0xE8, 0xE8));
            painter.drawRect(cell);
            const QRect inner = cell.adjusted(4, 0, -4, 0);
            painter.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine,
                       painter.fontMetrics().elidedText(cols.at(i)->Title()->Caption(), Qt::ElideRight, inner.width()));
        }
        top += rowH;
        painter.setFont(body);
        const int footer = rowH;
        const int firstOnPage = pos;
        // One row height is kept free at the bottom for the page number. With area.bottom() at
        // 1000 and rows of 50, the last row may start at 900 and end at 950.
        while (pos < records && top + rowH <= area.bottom() - footer) {
            for (int i = 0; i < cols.size(); ++i) {
                const QRect cell(xs.at(i), top, xs.at(i + 1) - xs.at(i), rowH);
                painter.drawRect(cell);
                const Qt::Alignment align = cols.at(i)->Alignment() | Qt::AlignVCenter;
                const QRect inner = cell.adjusted(4, 0, -4, 0);
                painter.drawText(inner, int(align) | Qt::TextSingleLine,
                           painter.fontMetrics().elidedText(grid->CellDisplayText(pos, cols.at(i)->Index()), Qt::ElideRight,
                                                      inner.width()));
            }
            top += rowH;
            ++pos;
        }
        painter.drawText(QRect(area.left(), area.bottom() - footer, area.width(), footer), Qt::AlignCenter,
                   QStringLiteral("第 %1 页").arg(pages));
        // A page too small for a single row would never make progress.
        if (pos == firstOnPage && pos < records) {
            // Starting another page would repeat this without end, since pos did not move. The
            // result is 0 even if earlier pages were already painted.
            painter.end();
            m_lastError = QStringLiteral("纸张太小，无法打印");
            return 0;
        }
    } while (pos < records);
    painter.end();
    return pages;
}

bool TRepPrintAction::PrintToPdf(const QString &path)
{
    m_lastError.clear();
    QPdfWriter pdf(path);
    pdf.setTitle(Title());
    // Set before the next two calls, because both measure the page in the device's dpi.
    pdf.setResolution(300);
    ApplyPageSetup(&pdf);
    const int pages = Render(&pdf);
    // A message set by Render is more exact and is kept; the general one fills in only when there
    // is none.
    if (pages <= 0 && m_lastError.isEmpty())
        m_lastError = QStringLiteral("无法写入文件 ") + path;
    return pages > 0;
}
