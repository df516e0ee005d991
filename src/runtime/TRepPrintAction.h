#pragma once
// Prints the target grid (see TRepExportAction): the title, the visible columns' titles and
// every record's shown texts in displayed order, as a table over as many pages as needed,
// with page numbers. With Preview the print preview opens first, else the print dialog.
// The dialog step is a replaceable function (tests print to a PDF file with PrintToPdf).
#include "qyvalib_export.h"
#include "TRepExportAction.h"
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
    // Renders the report onto a printer or PDF writer; the number of pages.
    int Render(QPagedPaintDevice *device);
    // Prints to a PDF file; false with LastError on failure.
    bool PrintToPdf(const QString &path);

private:
    bool m_preview = false;
};
