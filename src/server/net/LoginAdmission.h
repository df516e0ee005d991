#pragma once
// The log-ins the network server lets wait on its call threads at once: a bound in all, so
// that a flood of them leaves threads for the other calls, and a smaller one per source
// address, so that one address's flood cannot take every place and keep another address's
// log-in out. A log-in past either is refused at once, before anything of it ran.
#include "qyappservernet_export.h"
#include <QByteArray>
#include <map>
#include <mutex>
#include <string>

class QYAPPSERVERNET_EXPORT LoginAdmission
{
public:
    LoginAdmission(int total, int perSource);
    LoginAdmission(const LoginAdmission &) = delete;
    LoginAdmission &operator=(const LoginAdmission &) = delete;

    // Where a caller comes from, by gRPC's name of its peer ("ipv4:ADDR:PORT",
    // "ipv6:[ADDR]:PORT", brackets possibly written %5B and %5D): an IPv4 address (also one
    // mapped into IPv6) as it is, an IPv6 address by its /64 network (what one site is given,
    // and takes addresses from at will), anything else by its whole name.
    static QByteArray sourceOf(const std::string &peer);

    // One admitted log-in while it lives; empty when refused.
    class QYAPPSERVERNET_EXPORT Entry
    {
    public:
        Entry() = default;
        Entry(Entry &&other) noexcept;
        Entry &operator=(Entry &&) = delete;
        Entry(const Entry &) = delete;
        ~Entry();
        explicit operator bool() const { return m_owner != nullptr; }

    private:
        friend class LoginAdmission;
        Entry(LoginAdmission *owner, QByteArray source) : m_owner(owner), m_source(std::move(source)) {}
        LoginAdmission *m_owner = nullptr;
        QByteArray m_source;
    };
    Entry enter(const QByteArray &source);

    int total() const { return m_total; }
    int perSource() const { return m_perSource; }

private:
    void leave(const QByteArray &source);

    const int m_total;
    const int m_perSource;
    std::mutex m_mutex;
    int m_inProgress = 0;
    std::map<QByteArray, int> m_bySource;
};
