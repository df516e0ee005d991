#pragma once
// Prints the target grid (see TRepExportAction): the title, the visible columns' titles and
// every record's shown texts in displayed order, as a table over as many pages as needed,
// with page numbers. With Preview the print preview opens first, else the print dialog.
// The dialog step is a replaceable function (tests print to a PDF file with PrintToPdf).
// The page turns to landscape when the columns, at their size on screen, are wider than the
// portrait page; when they are wider than the landscape page too, the table (its texts with
// it) is scaled down to the page width. A cell's text that does not fit ends in "…".
#include "qyvalib_export.h"
#include "TRepExportAction.h"
#include <QPageLayout>
#include <functional>

class QPagedPaintDevice;

class TRepPrintAction;
// Shows the preview or print dialog and prints; whether something was printed.
using PrintDialogFunc = std::function<bool(TRepPrintAction &action, bool preview)>;
// Replaces the dialog step (empty restores the product's); returns the previous one.
QYVALIB_EXPORT PrintDialogFunc setPrintDialogFunc(PrintDialogFunc f);

class QYVALIB_EXPORT TRepPrintAction : public TRepExportAction
{
    Q_OBJECT
    Q_PROPERTY(bool Preview READ Preview WRITE setPreview)
public:
    explicit TRepPrintAction(QObject *owner = nullptr, const QString &name = QString());
    bool Preview() const { return m_preview; }
    void setPreview(bool on) { m_preview = on; }

    bool ExportNow() override;

    // How a table tableWidthPx screen pixels wide lies on page at dpi device units per inch.
    struct PageFit
    {
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
        double scale = 1;     // device units per screen pixel
        int tableWidth = 0;   // the table on the page, device units
        int areaWidth = 0;    // the width inside the report's margins, device units
    };
    static PageFit FitPage(int tableWidthPx, const QPageLayout &page, int dpi);
    // The fit of the target grid's printed columns.
    PageFit PageSetup(const QPageLayout &page, int dpi) const;
    // Turns the device's page to the orientation the columns need (before painting on it).
    void ApplyPageSetup(QPagedPaintDevice *device) const;
    // Renders the report onto a printer or PDF writer in the page's orientation as it is; the
    // number of pages.
    int Render(QPagedPaintDevice *device);
    // Prints to a PDF file; false with LastError on failure.
    bool PrintToPdf(const QString &path);

private:
    bool m_preview = false;
};
