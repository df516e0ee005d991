#pragma once
// How many password verifications run at once in this process: each takes argon2id's memory
// (64 MiB), so a burst of log-ins waits here, in order of arrival, instead of taking the
// server's memory. One gate for the whole process, whatever the engines and threads.
#include "qyappserver_export.h"
#include <QDeadlineTimer>

class QYAPPSERVER_EXPORT PasswordHashGate
{
public:
    // The verifications that may run at once (1 or more); the server sets it at its start
    // (Setting::MaxPasswordHashes), before that it is the setting's default.
    static void setCapacity(int concurrent);
    static int capacity();

    // Holds one place while it lives; waits for it until `until` at the latest.
    class QYAPPSERVER_EXPORT Slot
    {
    public:
        explicit Slot(QDeadlineTimer until);
        ~Slot();
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;
        // False when the deadline came first: the caller does not verify.
        bool acquired() const { return m_acquired; }

    private:
        bool m_acquired = false;
    };
};
