#pragma once
// Publishes a host settings block with list colours, as the host does, and attaches the module
// to it; colours can be changed while the module reads them.
#include "HostSettingsBlock.h"
#include "qyvaLib.h"
#include <QCoreApplication>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

class HostColors
{
public:
    // Colours as the host stores them: red in the lowest byte.
    static constexpr quint32 Row = 0x00F8F8F8, Even = 0x00E0F0FF, Selected = 0x00F0C080, Unverified = 0x000000E0;

    HostColors()
    {
        m_handle = QCoreApplication::applicationPid() * 32 + 11;
        m_name = HostSettingsLayout::blockName(m_handle).toLocal8Bit();
        shm_unlink(m_name.constData());
        const int fd = shm_open(m_name.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            if (ftruncate(fd, off_t(HostSettingsLayout::Size)) == 0) {
                void *p = mmap(nullptr, HostSettingsLayout::Size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                m_view = p == MAP_FAILED ? nullptr : static_cast<unsigned char *>(p);
            }
            ::close(fd);
        }
        set(HostSettingsLayout::RowColorOffset, Row);
        set(HostSettingsLayout::EvenRowColorOffset, Even);
        set(HostSettingsLayout::SelectedRowColorOffset, Selected);
        set(HostSettingsLayout::UnverifiedFontColorOffset, Unverified);
        // The module attached itself when it loaded; attach to this block instead.
        DetachHostSettings();
        setApplicationHandle(m_handle);
        AttachHostSettings();
    }
    ~HostColors()
    {
        DetachHostSettings();
        setApplicationHandle(0);
        if (m_view)
            munmap(m_view, HostSettingsLayout::Size);
        shm_unlink(m_name.constData());
    }
    bool ok() const { return m_view && HostSettingsMapped(); }
    void set(std::size_t offset, quint32 v)
    {
        if (m_view)
            std::memcpy(m_view + offset, &v, 4);
    }
    static QColor color(quint32 v) { return hostColorToQColor(v); }

private:
    qint64 m_handle = 0;
    QByteArray m_name;
    unsigned char *m_view = nullptr;
};
