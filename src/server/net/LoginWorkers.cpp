/*
 * Runs posted work on a fixed set of threads that share one bounded queue.
 */
#include "LoginWorkers.h"
#include <algorithm>

LoginWorkers::LoginWorkers(int threads, int maxWaiting) : m_maxWaiting(size_t(std::max(1, maxWaiting)))
{
    for (int i = 0; i < std::max(1, threads); ++i)
        m_threads.emplace_back([this] { run(); });
}

LoginWorkers::~LoginWorkers()
{
    {
        // Set under the lock, or a thread about to wait could miss the wake-up and join() would
        // hang.
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_posted.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

bool LoginWorkers::post(std::function<void()> work)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_line.size() >= m_maxWaiting)
            return false;
        m_line.push_back(std::move(work));
    }
    m_posted.notify_one();
    return true;
}

void LoginWorkers::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_posted.wait(lock, [this] { return m_ending || !m_line.empty(); });
            // Empty after the wait means ending; work still in line is run first.
            if (m_line.empty())
                return;
            work = std::move(m_line.front());
            m_line.pop_front();
        }
        // Run without the lock, so others can post and take work meanwhile.
        work();
    }
}
