#pragma once
// The host's side of the host settings block: 352 bytes of POSIX shared memory named
// "/GlobalMemoryVariantOf%d" (%d = ApplicationHandle()) holding the list colours. The host
// publishes it before it loads the module, keeps it for its run, and removes it at the end.
// Offsets as the module reads them: 256 row, 260 even row, 268 selected row, 308 font of
// records not yet verified; every other byte stays zero.
#include "HostConfig.h"
#include <QString>
#include <cstddef>
#include <cstdint>

class HostSettingsPublisher
{
public:
    static constexpr std::size_t Size = 352;
    static constexpr std::size_t RowColorOffset = 256;
    static constexpr std::size_t EvenRowColorOffset = 260;
    static constexpr std::size_t SelectedRowColorOffset = 268;
    static constexpr std::size_t UnverifiedFontColorOffset = 308;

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
