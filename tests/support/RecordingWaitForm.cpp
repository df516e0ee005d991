/*
 * Points the wait window's hooks at lists in this object and puts the earlier hooks back on
 * destruction.
 */
#include "RecordingWaitForm.h"

RecordingWaitForm::RecordingWaitForm()
{
    m_previous = setWaitFormHooks(WaitFormHooks{
        [this](const QString &text) { m_events << QStringLiteral("show:") + text; m_shown = true; },
        [this]() { m_events << QStringLiteral("close"); m_shown = false; },
        [this](int done, int total) { m_progress << QStringLiteral("%1/%2").arg(done).arg(total); }});
}

RecordingWaitForm::~RecordingWaitForm()
{
    setWaitFormHooks(std::move(m_previous));
}

QStringList RecordingWaitForm::texts() const
{
    QStringList out;
    // The prefix is five characters long, so "show:Loading" gives "Loading" and "close" is passed
    // over.
    for (const QString &e : m_events)
        if (e.startsWith(QLatin1String("show:")))
            out << e.mid(5);
    return out;
}
