#pragma once
// Replaces the wait window for the life of the object and records "show:<text>" and "close"
// in order, and apart from them the progress reported, as "done/total".
#include "WaitForm.h"
#include <QStringList>

class RecordingWaitForm
{
public:
    RecordingWaitForm();
    ~RecordingWaitForm();
    RecordingWaitForm(const RecordingWaitForm &) = delete;
    RecordingWaitForm &operator=(const RecordingWaitForm &) = delete;

    const QStringList &events() const { return m_events; }
    // The texts shown, in order.
    QStringList texts() const;
    bool isShown() const { return m_shown; }
    const QStringList &progress() const { return m_progress; }
    void clear() { m_events.clear(); m_progress.clear(); }

private:
    QStringList m_events;
    QStringList m_progress;
    bool m_shown = false;
    WaitFormHooks m_previous;
};
