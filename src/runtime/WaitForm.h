#pragma once
// The wait window shown while long server work runs: a small frameless window with one text;
// a second show replaces the text, close removes the window. The hooks replace the window
// (automation records the texts instead). WaitFormGuard shows it with the hourglass cursor and
// takes both down when it leaves scope, also when an exception passes.
#include "qyvalib_export.h"
#include <QString>
#include <functional>

class QWidget;

struct WaitFormHooks
{
    std::function<void(const QString &text)> show;
    std::function<void()> close;
};

QYVALIB_EXPORT void ShowWaitForm(const QString &text);
QYVALIB_EXPORT void CloseWaitForm();
// Hooks with an empty show restore the window; returns the previous hooks.
QYVALIB_EXPORT WaitFormHooks setWaitFormHooks(WaitFormHooks hooks);
// The product window while it is up (null otherwise): object name "qyWaitForm", its label
// "lblWaitText".
QYVALIB_EXPORT QWidget *waitFormWindow();

// The hourglass override cursor for a scope (nothing without a GUI application).
class QYVALIB_EXPORT WaitCursorGuard
{
public:
    WaitCursorGuard();
    ~WaitCursorGuard();
    WaitCursorGuard(const WaitCursorGuard &) = delete;
    WaitCursorGuard &operator=(const WaitCursorGuard &) = delete;

private:
    bool m_on;
};

class QYVALIB_EXPORT WaitFormGuard
{
public:
    explicit WaitFormGuard(const QString &text);
    ~WaitFormGuard();
    WaitFormGuard(const WaitFormGuard &) = delete;
    WaitFormGuard &operator=(const WaitFormGuard &) = delete;
    // Replaces the text.
    void setText(const QString &text);

private:
    WaitCursorGuard m_cursor;
};
