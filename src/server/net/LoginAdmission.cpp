/*
 * Counts the log-ins in progress, in all and by source, under one mutex. enter() raises both
 * counts and hands out an Entry, whose destructor lowers them through leave(), so the
 * LoginAdmission must outlive its entries. sourceOf() turns a peer name into the key for the
 * counts by source.
 */
#include "LoginAdmission.h"
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

// m_total is declared first and so is set before the clamp reads it: (0, 5) gives 1 and 1.
LoginAdmission::LoginAdmission(int total, int perSource)
    : m_total(std::max(1, total)), m_perSource(std::clamp(perSource, 1, m_total))
{
}

QByteArray LoginAdmission::sourceOf(const std::string &peer)
{
    const QByteArray whole = QByteArray::fromStdString(peer);
    const qsizetype scheme = whole.indexOf(':');
    if (scheme < 0)
        return whole;
    const QByteArray kind = whole.left(scheme);
    QByteArray s = whole.mid(scheme + 1);
    s.replace("%5B", "[").replace("%5D", "]").replace("%5b", "[").replace("%5d", "]");
    // ADDR:PORT, [ADDR]:PORT: the port goes.
    const qsizetype colon = s.lastIndexOf(':');
    if (colon <= 0)
        return whole;
    QByteArray host = s.left(colon);
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    // A zone (fe80::1%eth0) names the interface, not the address.
    if (const qsizetype zone = host.indexOf('%'); zone >= 0)
        host.truncate(zone);
    char text[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    in6_addr v6{};
    if (kind == "ipv4" && ::inet_pton(AF_INET, host.constData(), &v4) == 1) {
        ::inet_ntop(AF_INET, &v4, text, sizeof text);
        return QByteArray(text);
    }
    if (kind == "ipv6" && ::inet_pton(AF_INET6, host.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            ::inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
            return QByteArray(text);
        }
        // Clearing the low 64 bits gives 2001:db8::1 and 2001:db8::2 the same key, 2001:db8::/64.
        std::memset(&v6.s6_addr[8], 0, 8);
        ::inet_ntop(AF_INET6, &v6, text, sizeof text);
        return QByteArray(text) + "/64";
    }
    return whole;
}

LoginAdmission::Entry::Entry(Entry &&other) noexcept : m_owner(other.m_owner), m_source(std::move(other.m_source))
{
    // The moved-from entry must not lower the counts a second time.
    other.m_owner = nullptr;
}

LoginAdmission::Entry::~Entry()
{
    if (m_owner)
        m_owner->leave(m_source);
}

LoginAdmission::Entry LoginAdmission::enter(const QByteArray &source)
{
    const std::lock_guard lock(m_mutex);
    if (m_inProgress >= m_total)
        return Entry();
    // A new source starts at 0, and m_perSource is at least 1, so a refusal below leaves no zero
    // count behind.
    int &mine = m_bySource[source];
    if (mine >= m_perSource)
        return Entry();
    ++mine;
    ++m_inProgress;
    return Entry(this, source);
}

void LoginAdmission::leave(const QByteArray &source)
{
    const std::lock_guard lock(m_mutex);
    --m_inProgress;
    const auto it = m_bySource.find(source);
    // Erased at zero, so the map holds only sources with a log-in in progress.
    if (--it->second == 0)
        m_bySource.erase(it);
}
