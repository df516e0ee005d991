#pragma once
// Report actions over a data grid: TRepExportAction is their base (a TAction whose execution
// exports or prints its target). The target is a TDBGridEh, or an object that holds one (a
// list frame: its child "DBGridEh1", else its first grid). Title heads the output; FileName is
// the proposed file name (the title when empty).
//
// TRepExportExcel writes the grid to an .xlsx workbook: with ShowTitle a title row, then the
// visible columns' titles and widths, then every record in displayed order with the texts the
// grid shows (lookups resolved); with TypedCells numbers go in as numbers and dates as dates
// (columns with lookups always as their texts). Field-less columns are left out. Executing
// asks for the file name (the save dialog of OpenFileDialog.h) and reports failures with
// qyMsgBox.
#include "qyvalib_export.h"
#include "TAction.h"
#include <QPointer>

class TDBGridEh;

class QYVALIB_EXPORT TRepExportAction : public TAction
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE setTitle)
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
public:
    explicit TRepExportAction(QObject *owner = nullptr, const QString &name = QString());
    QObject *Target() const { return m_target; }
    void setTarget(QObject *target) { m_target = target; }
    // The grid the target stands for; null when there is none.
    TDBGridEh *TargetGrid() const;
    QString Title() const { return m_title; }
    void setTitle(const QString &t) { m_title = t; }
    QString FileName() const { return m_fileName; }
    void setFileName(const QString &f) { m_fileName = f; }
    // What executing the action does; whether it completed.
    virtual bool ExportNow() = 0;
    QString LastError() const { return m_lastError; }

protected:
    QString m_lastError;

private:
    QPointer<QObject> m_target;
    QString m_title;
    QString m_fileName;
};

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
