/*
 * Opens a listening socket, then runs one thread that polls it, accepts what is queued and hands
 * each connection to gRPC's external acceptor. The calls go in order: listen() binds and yields
 * the port, start() sets the shared fields and launches run(), and stop() wakes and joins that
 * thread. The same loop times the guard's sweeps, so new connections, arriving bytes, the next
 * sweep and the stop signal all meet in a single poll. When descriptors run out, the loop sheds a
 * waiting connection and keeps retrying instead of ending.
 */
#include "ConnectionAcceptor.h"
#include "UploadGuard.h"
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A peer that has gone without closing (a cable pulled, a machine off) is noticed after
// about a minute and a half of silence.
constexpr int kKeepIdleSeconds = 60;
// A silent peer is dropped after 60 + 3 * 10 = 90 seconds.
constexpr int kKeepIntervalSeconds = 10;
constexpr int kKeepProbes = 3;

void setOption(int fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof value);
}
}

ConnectionAcceptor::~ConnectionAcceptor()
{
    // The thread polls and accepts on the listener, so it must be joined before that descriptor is
    // closed.
    stop();
    if (m_listener >= 0)
        ::close(m_listener);
}

// Success is told by a non-zero result, not by *error, which may still hold the failure of an
// earlier address when a later one was bound.
int ConnectionAcceptor::listen(const QString &host, int port, QString *error)
{
    QString name = host;
    // getaddrinfo takes a bare address: "[::1]" becomes "::1".
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int rc = ::getaddrinfo(name.toUtf8().constData(), service.constData(), &hints, &found);
    if (rc != 0) {
        *error = QString::fromUtf8(::gai_strerror(rc));
        return 0;
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo *)> held(found, ::freeaddrinfo);
    int bound = 0;
    // The first address that binds wins; a name with both an IPv6 and an IPv4 address is served on
    // one of them only.
    for (addrinfo *a = found; a && !bound; a = a->ai_next) {
        // Non-blocking, because run() accepts until the queue is empty and would otherwise hang on
        // the last accept.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
        setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0) {
            // Read back from the socket, since port 0 lets the system choose one.
            bound = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port
                                                      : reinterpret_cast<sockaddr_in *>(&local)->sin_port);
            m_listener = fd;
        } else {
            *error = QString::fromUtf8(::strerror(errno));
            ::close(fd);
        }
    }
    return bound;
}

void ConnectionAcceptor::start(std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> handler, int maxDescriptors,
                               UploadGuard *guard)
{
    m_handler = std::move(handler);
    m_guard = guard;
    // With a cap of 1000, descriptor 999 is kept and 1000 is closed.
    m_maxDescriptors = maxDescriptors;
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
    m_reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (m_guard)
        m_arrivals = ::epoll_create1(EPOLL_CLOEXEC);
    // Started last: run() reads the fields set above without a lock.
    m_thread = std::thread([this] { run(); });
}

void ConnectionAcceptor::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (!m_thread.joinable())
        return;
    const char byte = 0;
    // Without a usable pipe, shutting the listener down raises POLLHUP on it, which also ends
    // run().
    if (m_wake[1] < 0 || ::write(m_wake[1], &byte, 1) != 1)
        ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    for (int *fd : {&m_wake[0], &m_wake[1], &m_reserve, &m_arrivals}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void ConnectionAcceptor::refuseOne()
{
    // Out of descriptors: the reserved one makes room to take the waiting connection off the
    // queue and close it, so that its client hears at once rather than timing out.
    if (m_reserve >= 0) {
        ::close(m_reserve);
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        m_reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
}

void ConnectionAcceptor::run()
{
    // Order matters: the loop reads the listener, the wake pipe and the arrivals by index.
    pollfd watched[3] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}, {m_arrivals, POLLIN, 0}};
    const nfds_t count = m_arrivals >= 0 ? 3 : m_wake[0] >= 0 ? 2 : 1;
    if (m_wake[0] < 0)
        watched[1].fd = -1;   // poll ignores it
    bool starved = false;
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextSweep = Clock::now();
    Clock::time_point lastSweep = nextSweep;
    for (;;) {
        // While starved, poll again shortly: descriptors freed by gRPC give no event here.
        int waitMs = starved ? 100 : -1;
        if (m_guard) {
            const auto untilSweep = std::chrono::duration_cast<std::chrono::milliseconds>(nextSweep - Clock::now()).count();
            // Sleeps until the next sweep, but at most 1000 ms, or 100 ms while starved: a sweep
            // due in 5000 ms gives 1000.
            waitMs = int(std::clamp<long long>(untilSweep, 0, waitMs < 0 ? 1000 : waitMs));
        }
        if (::poll(watched, count, waitMs) < 0 && errno != EINTR)
            return;
        if (count > 2 && watched[2].revents) {
            // Edge-triggered: one event per arrival, drained here; the sweep itself measures.
            epoll_event events[64];
            // A full batch may mean more are pending: 130 events take rounds of 64, 64 and 2.
            while (::epoll_wait(m_arrivals, events, 64, 0) == 64) {
            }
            // Arrivals only bring the sweep forward, and a steady stream of them cannot postpone
            // it because the time counts from the last sweep.
            nextSweep = std::min(nextSweep, lastSweep + std::chrono::milliseconds(m_guard->arrivalIntervalMs()));
        }
        if (m_guard && Clock::now() >= nextSweep) {
            m_guard->sweep();
            // Taken after the sweep, so that a slow one does not eat into the pause that follows.
            lastSweep = Clock::now();
            nextSweep = lastSweep + std::chrono::milliseconds(m_guard->sweepIntervalMs());
        }
        if (watched[1].revents || (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
            return;
        // A starved round tries to accept even without an event; that attempt shows whether
        // descriptors are free again.
        if (!(watched[0].revents & POLLIN) && !starved)
            continue;
        starved = false;
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    refuseOne();
                    starved = true;
                }
                break;
            }
            // Descriptors are numbered from the lowest free one, so a number at the cap means
            // at least that many are open.
            if (fd >= m_maxDescriptors) {
                ::close(fd);
                continue;
            }
            setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
            setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
            setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds);
            setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds);
            setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepProbes);
            if (m_guard) {
                // Registered before the handover, since gRPC may use or close the descriptor as
                // soon as it has it.
                m_guard->add(fd);
                epoll_event arrival{};
                // This thread never reads the bytes, so a level-triggered watch would keep waking
                // it until gRPC did.
                arrival.events = EPOLLIN | EPOLLET;
                arrival.data.fd = fd;
                if (m_arrivals >= 0 && ::epoll_ctl(m_arrivals, EPOLL_CTL_ADD, fd, &arrival) != 0 && errno == EEXIST)
                    ::epoll_ctl(m_arrivals, EPOLL_CTL_MOD, fd, &arrival);
            }
            grpc::experimental::ExternalConnectionAcceptor::NewConnectionParameters p;
            p.listener_fd = m_listener;
            p.fd = fd;
            m_handler->HandleNewConnection(&p);
        }
    }
}
