#pragma once
// What the server's connections hold of requests still arriving, and a bound on it.
//
// gRPC reads a request whole before any handler (and so any session check) sees it, opens its
// flow-control windows to whatever length a message declares, and checks the request limit
// only once the message is complete; its resource quota slows it down but does not stop it.
// So the server measures, per accepted socket, the bytes gRPC has read from it (the kernel's
// count less what still waits in the socket) against the requests that reached a handler, and
// closes the connection (shutdown; gRPC then frees its buffers) when
// - its unfinished requests together are past the request limit and an eighth;
// - the bytes held by all connections are past the upload memory bound (largest first);
// - it has held unfinished bytes for the stall time without sending more (while the server had
//   a thread free for a request that might have arrived whole).
// A few protocol bytes per call (headers, framing, pings) are not requests: below a floor
// nothing counts as stalled.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

class UploadGuard
{
public:
    struct Limits
    {
        qint64 requestBytes = 0;   // one request at most
        qint64 memoryBytes = 0;    // all unfinished requests of all connections together
        int stallSeconds = 0;      // how long unfinished bytes may wait for the next ones
    };
    explicit UploadGuard(const Limits &limits) : m_limits(limits) {}
    // `calls`: the calls inside a handler now. At `threads` of them a request that has arrived
    // whole may be waiting for a thread, which is no stall: the stall time then starts again.
    void watchCalls(const std::atomic<int> *calls, int threads)
    {
        m_calls = calls;
        m_threads = threads;
    }
    UploadGuard(const UploadGuard &) = delete;
    UploadGuard &operator=(const UploadGuard &) = delete;

    // A connection just accepted (before gRPC has it).
    void add(int fd);
    // A request of `bytes` reached a handler; `peer` as gRPC names it (ipv4:ADDR:PORT).
    void arrived(const std::string &peer, qint64 bytes);
    // Measures every connection and closes those past a limit. Called from the acceptor's
    // thread, every sweepIntervalMs().
    void sweep();
    int sweepIntervalMs();
    // How soon after bytes arrive on a connection the next sweep may run.
    int arrivalIntervalMs();

    // Unfinished bytes a connection may hold before it can count as stalled.
    static constexpr qint64 kStallFloor = 256 * 1024;

private:
    struct Connection
    {
        int fd = -1;
        quint64 cookie = 0;      // the socket's own number: the fd may be another one by now
        qint64 read = 0;         // bytes gRPC has taken from the socket
        qint64 credited = 0;     // of those, bytes of requests that reached a handler
        qint64 progressMs = 0;   // when `read` last grew
        qint64 pending() const { return read > credited ? read - credited : 0; }
    };
    void cut(const std::string &key, Connection &c, const char *why);
    static std::string peerKey(const std::string &grpcPeer);

    const Limits m_limits;
    const std::atomic<int> *m_calls = nullptr;
    int m_threads = 0;
    std::mutex m_mutex;
    std::unordered_map<std::string, Connection> m_connections;   // by address and port
    qint64 m_heldMax = 0;      // the most held since the last trim
    qint64 m_trimAtMs = 0;     // memory gRPC freed is given back to the system then
    qint64 m_trimAgainAtMs = 0;
    bool m_busy = false;       // some connection holds unfinished bytes
};
