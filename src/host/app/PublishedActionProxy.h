#pragma once
// A host action standing for an action a list offers by name: a published property holding
// the action ("acImport"), else a child action of that object name ("acFind"). It takes that
// action's enabling as it changes and executes it (its update handler first, as a bound
// button does) when triggered. Without a source, or when the source offers no such action, it
// is disabled. Its own text, icon and shortcut are the host's.
#include "TAction.h"
#include <QAction>
#include <QByteArray>
#include <QPointer>

class PublishedActionProxy : public QAction
{
    Q_OBJECT
public:
    PublishedActionProxy(const QByteArray &name, const QString &text, QObject *parent);

    // The list whose action this stands for (null for none).
    void setSource(QObject *source);
    QObject *source() const { return m_source; }
    TAction *target() const { return m_target; }

    // The action source offers under name; null when it offers none.
    static TAction *offered(QObject *source, const QByteArray &name);

private:
    void follow();

    QByteArray m_name;
    QPointer<QObject> m_source;
    QPointer<TAction> m_target;
    QMetaObject::Connection m_changed;
    QMetaObject::Connection m_gone;
};
