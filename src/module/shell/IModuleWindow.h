#pragma once
// The interface a host asks of a module window, {49ABFB68-728E-467A-95FF-FA0C042DD4B4}: after
// the three standard operations (query interface, add reference, release) GetModuleValue and
// RefreshNavigation, in that slot order. Reference counting does not decide the window's
// lifetime: that belongs to its owner. A host reaches it with qobject_cast<IModuleWindow *>
// on the widget ARCLS returned. Header only: a host uses it without linking the module.
#include <QUuid>
#include <QVariant>
#include <QtPlugin>

class IModuleWindow
{
public:
    static QUuid iid() { return QUuid(QStringLiteral("{49ABFB68-728E-467A-95FF-FA0C042DD4B4}")); }

    // 0 with *object set when the identifier is this interface's; otherwise nonzero (the
    // "no interface" answer) and *object null.
    virtual long QueryInterface(const QUuid &id, void **object) = 0;
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;
    // The argument is not read; the answer is 0.
    virtual qint32 GetModuleValue(const QVariant &value) = 0;
    // Rebuilds the navigation as when the window is shown.
    virtual void RefreshNavigation() = 0;

protected:
    ~IModuleWindow() = default;
};

#define IModuleWindow_iid "{49ABFB68-728E-467A-95FF-FA0C042DD4B4}"
Q_DECLARE_INTERFACE(IModuleWindow, IModuleWindow_iid)
