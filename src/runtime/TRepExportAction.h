#pragma once
// Report actions over a data grid: TRepExportAction is their base (a TAction whose execution
// exports or prints its target). The target is a TDBGridEh, or an object that holds one (a
// list frame: its child "DBGridEh1", else its first grid). Title heads the output; FileName is
// the proposed file name (the title when empty).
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
