#include "PasswordHashGate.h"
#include "ServerSettings.h"
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {
struct Gate
{
    std::mutex mutex;
    std::condition_variable freed;
    int capacity = Setting::MaxPasswordHashesDefault;
    int running = 0;
    quint64 nextTicket = 0;
    std::deque<quint64> waiting;   // tickets in order of arrival
};

Gate &gate()
{
    static Gate g;
    return g;
}
}

void PasswordHashGate::setCapacity(int concurrent)
{
    Gate &g = gate();
    {
        const std::lock_guard lock(g.mutex);
        g.capacity = std::max(1, concurrent);
    }
    g.freed.notify_all();
}

int PasswordHashGate::capacity()
{
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    return g.capacity;
}

PasswordHashGate::Slot::Slot(QDeadlineTimer until)
{
    Gate &g = gate();
    std::unique_lock lock(g.mutex);
    const quint64 ticket = g.nextTicket++;
    g.waiting.push_back(ticket);
    // First come, first served: a place goes to the oldest waiter, so no caller waits behind
    // ones that came after it.
    const auto myTurn = [&] { return g.running < g.capacity && g.waiting.front() == ticket; };
    if (until.isForever()) {
        g.freed.wait(lock, myTurn);
    } else {
        const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(until.remainingTime());
        g.freed.wait_until(lock, at, myTurn);
    }
    const bool turn = myTurn();
    g.waiting.erase(std::find(g.waiting.begin(), g.waiting.end(), ticket));
    if (turn) {
        ++g.running;
        m_acquired = true;
    }
    lock.unlock();
    // The next in line may be free to go now (a place left, or this waiter gave up).
    g.freed.notify_all();
}

PasswordHashGate::Slot::~Slot()
{
    if (!m_acquired)
        return;
    Gate &g = gate();
    {
        const std::lock_guard lock(g.mutex);
        --g.running;
    }
    g.freed.notify_all();
}
