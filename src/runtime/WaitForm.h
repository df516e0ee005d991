#pragma once
// The wait window shown while long server work runs: a small frameless window with one text;
// a second show replaces the text, close removes the window. Long work with a known size
// also shows a progress bar under the text (done of total), which paints as it moves, so
// the window stays drawn while the caller blocks. A text that replaced the opening one (the
// outcome, "资产重分类成功！") stays readable about a second: closing sooner leaves the window
// up for the rest of that time, without holding the caller, and a show meanwhile takes it back.
// The hooks replace the window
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
    // Optional: the progress as SetWaitFormProgress reports it.
    std::function<void(int done, int total)> progress;
};

QYVALIB_EXPORT void ShowWaitForm(const QString &text);
QYVALIB_EXPORT void CloseWaitForm();
// The progress bar of the window that is up: done of total (clamped); total <= 0 hides it.
// Repaints at most every few tens of milliseconds, and always at the start and the end.
QYVALIB_EXPORT void SetWaitFormProgress(int done, int total);
// Hooks with an empty show restore the window; returns the previous hooks.
QYVALIB_EXPORT WaitFormHooks setWaitFormHooks(WaitFormHooks hooks);
// The product window while it is up, from show to close (null otherwise, also while a closed
// window still shows its outcome): object name "qyWaitForm", its label
// "lblWaitText", its progress bar "pbWaitProgress" (a QProgressBar, hidden until progress is set).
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
    void setProgress(int done, int total);

private:
    WaitCursorGuard m_cursor;
};
