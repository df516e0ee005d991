#pragma once
// The host's side of the host settings block (layout in HostSettingsLayout.h, %d of its name =
// ApplicationHandle()) holding the list colours. The host publishes it before it loads the
// module, keeps it for its run, and removes it at the end.
#include "HostConfig.h"
#include "HostSettingsLayout.h"
#include <QString>
#include <cstddef>
#include <cstdint>

class HostSettingsPublisher
{
public:
    HostSettingsPublisher() = default;
    ~HostSettingsPublisher();
    HostSettingsPublisher(const HostSettingsPublisher &) = delete;
    HostSettingsPublisher &operator=(const HostSettingsPublisher &) = delete;

    // Creates (or takes over a stale block of the same name, left by a crashed run with the
    // same process id) and fills the block. False with the system's reason otherwise.
    bool publish(qint64 applicationHandle, const HostConfig::ListColors &colors, QString *error);
    void setColors(const HostConfig::ListColors &colors);
    void unpublish();

    bool published() const { return m_view != nullptr; }
    QString name() const { return m_name; }

private:
    void write(std::size_t offset, std::uint32_t value);

    QString m_name;
    int m_fd = -1;
    void *m_view = nullptr;
};
