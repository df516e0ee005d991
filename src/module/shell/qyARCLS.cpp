// Library start-up and end: the module's units do no work at initialisation; the library
// attaches to the host settings block once it is loaded and detaches when it is unloaded.
#include "qyARCLS.h"
#include "HostSettingsBlock.h"
#include "qyARCLS_List.h"
#include "qyArclsLog.h"
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <type_traits>

namespace {
struct LibraryLifetime
{
    LibraryLifetime()
    {
        // Nothing may escape a library constructor: report, and run without the block.
        try {
            AttachHostSettings();
        } catch (const std::exception &e) {
            qCWarning(lcQyArcls).noquote() << "host settings block neither opened nor created, lists paint in the palette's colours:"
                                           << QString::fromLocal8Bit(e.what());
        }
    }
    ~LibraryLifetime() { DetachHostSettings(); }
};

// Constructed when the library is loaded (after the libraries it links), destroyed at unload.
const LibraryLifetime lifetime;
}

// ---------------------------------------------------------------- SHOW_ARCLS_List

namespace {

// Keeps a control filling its parent's client area, as a client-aligned control does, also
// after it moves to another parent; other controls on the parent are left where they are, and
// a layout that takes the control over has the last word. Deleting the object ends it.
class ClientAlign : public QObject
{
public:
    explicit ClientAlign(QWidget *control) : QObject(control), m_control(control)
    {
        setObjectName(QStringLiteral("ClientAlign"));
        m_control->installEventFilter(this);
        watchParent();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_control && event->type() == QEvent::ParentChange)
            watchParent();
        else if (watched == m_parent && event->type() == QEvent::Resize)
            fit();
        return false;
    }

private:
    void watchParent()
    {
        if (m_parent)
            m_parent->removeEventFilter(this);
        m_parent = m_control->parentWidget();
        if (m_parent) {
            m_parent->installEventFilter(this);
            fit();
        }
    }
    void fit() { m_control->setGeometry(m_parent->contentsRect()); }
    QWidget *m_control;
    QPointer<QWidget> m_parent;
};

} // namespace

static_assert(std::is_same_v<decltype(&SHOW_ARCLS_List), SHOW_ARCLS_ListFunc>,
              "SHOW_ARCLS_List has the type hosts load it by");

QWidget *SHOW_ARCLS_List(QWidget *parent, qint32 value, TGetParamEventCode code, void *data)
{
    if (!parent || !code)
        return nullptr;
    try {
        auto *list = new TFramFrmARCLS_List(parent);
        // Several lists may live on one owner.
        list->setObjectName(QString());
        list->OnGetParam = TGetParamEvent{code, data};
        list->setParent(parent);
        new ClientAlign(list);
        list->ListValue = value;
        if (parent->isVisible())
            list->show();
        return list;
    } catch (const std::exception &e) {
        qCWarning(lcQyArcls).noquote() << "SHOW_ARCLS_List:" << QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCWarning(lcQyArcls) << "SHOW_ARCLS_List failed";
    }
    return nullptr;
}
