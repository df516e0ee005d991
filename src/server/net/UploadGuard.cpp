#include "UploadGuard.h"
#include <QDateTime>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <ctime>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// TCP_ESTABLISHED of <netinet/tcp.h>, whose tcp_info lacks the byte counts of <linux/tcp.h>.
constexpr int kEstablished = 1;

qint64 nowMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// ADDR:PORT of an address, an IPv4-mapped IPv6 one written as IPv4 (as gRPC names it).
std::string addressKey(const sockaddr_storage &a)
{
    char text[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (a.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(a);
        port = ntohs(v6.sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    } else if (a.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(a);
        port = ntohs(v4.sin_port);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    }
    return std::string(text) + ':' + std::to_string(port);
}

void logCut(const std::string &peer, qint64 pending, const char *why)
{
    const QByteArray line = QStringLiteral("%1 - UPLOAD cut %2 %3 bytes unfinished (%4)\n")
                                .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs),
                                     QString::fromStdString(peer))
                                .arg(pending)
                                .arg(QLatin1String(why))
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

std::string UploadGuard::peerKey(const std::string &grpcPeer)
{
    // "ipv4:127.0.0.1:5000", "ipv6:[::1]:5000" (brackets possibly written %5B, %5D).
    std::string s = grpcPeer.substr(grpcPeer.find(':') + 1);
    for (const char *escaped : {"%5B", "%5D", "%5b", "%5d", "[", "]"})
        for (size_t at; (at = s.find(escaped)) != std::string::npos;)
            s.erase(at, std::char_traits<char>::length(escaped));
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos)
        return s;
    sockaddr_storage a{};
    const std::string host = s.substr(0, colon);
    const int port = std::atoi(s.c_str() + colon + 1);
    auto &v4 = reinterpret_cast<sockaddr_in &>(a);
    auto &v6 = reinterpret_cast<sockaddr_in6 &>(a);
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        a.ss_family = AF_INET;
        v4.sin_port = htons(uint16_t(port));
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        a.ss_family = AF_INET6;
        v6.sin6_port = htons(uint16_t(port));
    } else {
        return s;
    }
    return addressKey(a);
}

void UploadGuard::add(int fd)
{
    Connection c;
    c.fd = fd;
    c.progressMs = nowMs();
    socklen_t length = sizeof c.cookie;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_COOKIE, &c.cookie, &length) != 0
        || ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
        return;
    std::lock_guard<std::mutex> g(m_mutex);
    m_connections[addressKey(peer)] = c;
}

void UploadGuard::arrived(const std::string &peer, qint64 bytes)
{
    // The request's framing and headers come on top of its bytes: a little more is credited,
    // and what was credited beyond what was read is dropped at the next sweep.
    const qint64 credit = bytes + 1024 + bytes / 256;
    const std::string key = peerKey(peer);
    std::lock_guard<std::mutex> g(m_mutex);
    const auto it = m_connections.find(key);
    if (it != m_connections.end())
        it->second.credited += credit;
}

int UploadGuard::sweepIntervalMs()
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Each sweep asks the kernel about every connection: rarer with many of them.
    const int n = int(m_connections.size());
    return m_busy ? std::max(2, n / 100) : std::max(250, n / 20);
}

int UploadGuard::arrivalIntervalMs()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return std::max(2, int(m_connections.size()) / 100);
}

void UploadGuard::cut(const std::string &key, Connection &c, const char *why)
{
    logCut(key, c.pending(), why);
    ::shutdown(c.fd, SHUT_RDWR);
    c.fd = -1;
}

void UploadGuard::sweep()
{
    const qint64 now = nowMs();
    const qint64 perConnection = m_limits.requestBytes + m_limits.requestBytes / 8;
    const bool saturated = m_calls && m_calls->load() >= m_threads;
    std::lock_guard<std::mutex> g(m_mutex);
    qint64 held = 0;
    std::vector<std::pair<qint64, std::string>> holders;
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        Connection &c = it->second;
        quint64 cookie = 0;
        socklen_t cookieLength = sizeof cookie;
        tcp_info info{};
        socklen_t infoLength = sizeof info;
        int queued = 0;
        // The same socket still (its cookie), still connected both ways; else gRPC has
        // closed it or is closing it.
        if (::getsockopt(c.fd, SOL_SOCKET, SO_COOKIE, &cookie, &cookieLength) != 0 || cookie != c.cookie
            || ::getsockopt(c.fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) != 0
            || info.tcpi_state != kEstablished || ::ioctl(c.fd, SIOCINQ, &queued) != 0) {
            it = m_connections.erase(it);
            continue;
        }
        const qint64 read = qint64(info.tcpi_bytes_received) - queued;
        if (read > c.read || saturated) {
            c.read = std::max(c.read, read);
            c.progressMs = now;
        }
        c.credited = std::min(c.credited, c.read);
        const qint64 pending = c.pending();
        if (pending > perConnection)
            cut(it->first, c, "past the request limit");
        else if (pending >= kStallFloor && now - c.progressMs >= qint64(m_limits.stallSeconds) * 1000)
            cut(it->first, c, "stalled");
        if (c.fd < 0) {
            it = m_connections.erase(it);
            continue;
        }
        held += pending;
        if (pending > 0)
            holders.emplace_back(pending, it->first);
        ++it;
    }
    if (held > m_limits.memoryBytes) {
        std::sort(holders.begin(), holders.end(), std::greater<>());
        for (const auto &[pending, key] : holders) {
            if (held <= m_limits.memoryBytes)
                break;
            auto it = m_connections.find(key);
            cut(key, it->second, "upload memory full");
            m_connections.erase(it);
            held -= pending;
        }
    }
    m_busy = std::any_of(holders.begin(), holders.end(), [](const auto &h) { return h.first > 16 * 1024; });
    // The buffers gRPC frees go back to malloc's arenas, which keep them: handed back to the
    // system shortly after a large request has gone (done, refused or cut), and once more a
    // few seconds later for what its handler held.
    m_heldMax = std::max(m_heldMax, held);
    if (m_heldMax - held >= 8 * 1024 * 1024) {
        m_heldMax = held;
        m_trimAtMs = now + 200;
        m_trimAgainAtMs = now + 5000;
    }
    for (qint64 *at : {&m_trimAtMs, &m_trimAgainAtMs}) {
        if (*at && now >= *at) {
            *at = 0;
            ::malloc_trim(0);
        }
    }
}
