#pragma once
// How many password verifications run at once in this process: each takes argon2id's memory
// (64 MiB), so a burst of log-ins waits here instead of taking the server's memory. One gate
// for the whole process, whatever the engines and threads.
//
// The waiters are served by where they come from (the network server's peer address), each
// source in turn and each source's own waiters in order of arrival, so that a flood from one
// address is not queued in front of another address's log-in: that one waits for at most one
// place per other source waiting.
#include "qyappserver_export.h"
#include <QByteArray>
#include <QDeadlineTimer>

class QYAPPSERVER_EXPORT PasswordHashGate
{
public:
    // The verifications that may run at once (1 or more); the server sets it at its start
    // (Setting::MaxPasswordHashes), before that it is the setting's default.
    static void setCapacity(int concurrent);
    static int capacity();
    // The callers waiting for a place now, of all sources.
    static int waiting();

    // Holds one place while it lives (or until release()); waits for it until `until` at the
    // latest. `source` names where the caller comes from; callers without one share a source.
    class QYAPPSERVER_EXPORT Slot
    {
    public:
        explicit Slot(QDeadlineTimer until, const QByteArray &source = QByteArray());
        ~Slot();
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;
        // False when the deadline came first: the caller does not verify.
        bool acquired() const { return m_acquired; }
        // Gives the place back at once, for the next waiter (the check is done).
        void release();

    private:
        bool m_acquired = false;
    };
};
