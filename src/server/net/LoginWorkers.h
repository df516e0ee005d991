#pragma once
// The network server's log-ins, answered by a few threads of their own in order of arrival.
// A log-in waits for its password check (PasswordHashGate.h); on gRPC's call threads the
// waiting ones would hold every thread in a flood of log-ins, and every other call, a real
// operator's log-in among them, would be refused for want of one. Waiting here they hold only
// their place in the line, which is bounded: past it a log-in is refused at once.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class LoginWorkers
{
public:
    LoginWorkers(int threads, int maxWaiting);
    // Runs what is still in line, then ends the threads.
    ~LoginWorkers();
    LoginWorkers(const LoginWorkers &) = delete;
    LoginWorkers &operator=(const LoginWorkers &) = delete;

    // Puts the work in line; false (and the work not taken) when the line is full.
    bool post(std::function<void()> work);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_line;
    const size_t m_maxWaiting;
    bool m_ending = false;
    std::vector<std::thread> m_threads;
};
