#pragma once
// A report action (see TRepExportAction.h) that writes the grid to an .xlsx workbook: with
// ShowTitle a title row, then the visible columns' titles and widths, then every record in
// displayed order with the texts the grid shows (lookups resolved); with TypedCells numbers go
// in as numbers and dates as dates (columns with lookups always as their texts), dates before
// 1 March 1900 as yyyy-MM-dd texts, since a spreadsheet's day numbers do not show them right.
// Texts come back as they were: what reads as the format's escape (_xHHHH_) is escaped; a text
// is cut to the 32,767 characters a cell holds. Field-less columns are left out. Executing asks for the file name (the save dialog of TOpenDialog.h)
// and reports failures with qyMsgBox.
#include "qyvalib_export.h"
#include "TRepExportAction.h"

class QYVALIB_EXPORT TRepExportExcel : public TRepExportAction
{
    Q_OBJECT
    Q_PROPERTY(bool ShowTitle READ ShowTitle WRITE setShowTitle)
    Q_PROPERTY(bool TypedCells READ TypedCells WRITE setTypedCells)
public:
    explicit TRepExportExcel(QObject *owner = nullptr, const QString &name = QString());
    bool ShowTitle() const { return m_showTitle; }
    void setShowTitle(bool on) { m_showTitle = on; }
    bool TypedCells() const { return m_typedCells; }
    void setTypedCells(bool on) { m_typedCells = on; }

    // Asks for the file, writes it; a failure is shown and false returned.
    bool ExportNow() override;
    // Writes the workbook to path; false with LastError on failure.
    bool WriteWorkbook(const QString &path);

private:
    bool m_showTitle = false;
    bool m_typedCells = false;
};
