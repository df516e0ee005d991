/*
 * Mirrors the enabling of an action found by name on a changeable source, and passes its own
 * trigger on to that action.
 */
#include "PublishedActionProxy.h"
#include "TAction.h"

PublishedActionProxy::PublishedActionProxy(const QByteArray &name, const QString &text, QObject *parent)
    : QAction(text, parent), m_name(name)
{
    setObjectName(QString::fromLatin1(name));
    setEnabled(false);
    connect(this, &QAction::triggered, this, [this] {
        if (m_target)
            m_target->Execute();
    });
}

TAction *PublishedActionProxy::offered(QObject *source, const QByteArray &name)
{
    if (!source)
        return nullptr;
    // A property of that name decides alone: if it holds no TAction the answer is null, and the
    // children are not searched.
    if (source->metaObject()->indexOfProperty(name.constData()) >= 0)
        return qobject_cast<TAction *>(source->property(name.constData()).value<QObject *>());
    return source->findChild<TAction *>(QString::fromLatin1(name));
}

void PublishedActionProxy::setSource(QObject *source)
{
    TAction *target = offered(source, m_name);
    m_source = source;
    // The connections already fit this target; connecting again would run follow twice per change.
    if (target == m_target) {
        follow();
        return;
    }
    disconnect(m_changed);
    disconnect(m_gone);
    m_target = target;
    if (target) {
        m_changed = connect(target, &QAction::changed, this, &PublishedActionProxy::follow);
        m_gone = connect(target, &QObject::destroyed, this, [this] { setEnabled(false); });
    }
    follow();
}

void PublishedActionProxy::follow()
{
    setEnabled(m_target && m_target->isEnabled());
}
