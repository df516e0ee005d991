#pragma once
// Replaces the wait window for the life of the object and records "show:<text>" and "close"
// in order.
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
    void clear() { m_events.clear(); }

private:
    QStringList m_events;
    bool m_shown = false;
    WaitFormHooks m_previous;
};
