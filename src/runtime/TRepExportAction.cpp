/*
 * Runs ExportNow when the action executes, and resolves the target, either a grid or an object
 * holding one, to the grid that gets exported.
 */
#include "TRepExportAction.h"
#include "TDBGridEh.h"

TRepExportAction::TRepExportAction(QObject *owner, const QString &name) : TAction(owner, name)
{
    OnExecute = [this](QObject *) { ExportNow(); };
}

TDBGridEh *TRepExportAction::TargetGrid() const
{
    QObject *t = m_target;
    if (!t)
        return nullptr;
    if (auto *g = qobject_cast<TDBGridEh *>(t))
        return g;
    if (auto *g = t->findChild<TDBGridEh *>(QStringLiteral("DBGridEh1")))
        return g;
    return t->findChild<TDBGridEh *>();
}
