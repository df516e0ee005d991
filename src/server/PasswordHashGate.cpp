#include "PasswordHashGate.h"
#include "ServerSettings.h"
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace {
struct Gate
{
    std::mutex mutex;
    std::condition_variable freed;
    int capacity = Setting::MaxPasswordHashesDefault;
    int running = 0;
    quint64 nextTicket = 0;
    int waiting = 0;
    // Each source's tickets in order of arrival, and the sources with waiters in the order
    // they are served: the front one's oldest ticket goes next, then its source goes last.
    std::map<QByteArray, std::deque<quint64>> queues;
    std::deque<QByteArray> turns;

    bool isNext(const QByteArray &source, quint64 ticket) const
    {
        return running < capacity && turns.front() == source && queues.at(source).front() == ticket;
    }
    void leave(const QByteArray &source, quint64 ticket, bool served)
    {
        --waiting;
        std::deque<quint64> &q = queues.at(source);
        q.erase(std::find(q.begin(), q.end(), ticket));
        const auto turn = std::find(turns.begin(), turns.end(), source);
        if (q.empty()) {
            queues.erase(source);
            turns.erase(turn);
        } else if (served) {
            // Served from the front: the source's next waiter goes after every other source's.
            turns.erase(turn);
            turns.push_back(source);
        }
    }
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

int PasswordHashGate::waiting()
{
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    return g.waiting;
}

PasswordHashGate::Slot::Slot(QDeadlineTimer until, const QByteArray &source)
{
    Gate &g = gate();
    std::unique_lock lock(g.mutex);
    const quint64 ticket = g.nextTicket++;
    ++g.waiting;
    std::deque<quint64> &q = g.queues[source];
    if (q.empty())
        g.turns.push_back(source);
    q.push_back(ticket);
    const auto myTurn = [&] { return g.isNext(source, ticket); };
    if (until.isForever()) {
        g.freed.wait(lock, myTurn);
    } else {
        const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(until.remainingTime());
        g.freed.wait_until(lock, at, myTurn);
    }
    const bool turn = myTurn();
    g.leave(source, ticket, turn);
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
    release();
}

void PasswordHashGate::Slot::release()
{
    if (!m_acquired)
        return;
    m_acquired = false;
    Gate &g = gate();
    {
        const std::lock_guard lock(g.mutex);
        --g.running;
    }
    g.freed.notify_all();
}
