/*
 * Creates a POSIX shared-memory block named after an application handle and keeps the list colours
 * in it. publish() sizes, maps and fills the block; setColors() rewrites the colours in place
 * while it is mapped; unpublish() undoes it all, and also runs at the start of publish() and at
 * destruction.
 */
#include "HostSettingsPublisher.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace HostSettingsLayout;

HostSettingsPublisher::~HostSettingsPublisher()
{
    unpublish();
}

bool HostSettingsPublisher::publish(qint64 applicationHandle, const HostConfig::ListColors &colors, QString *error)
{
    unpublish();
    m_name = blockName(applicationHandle);
    const QByteArray name = m_name.toLocal8Bit();
    auto fail = [&](const QString &what) {
        // Saved first, as building the text may change errno.
        const int err = errno;
        if (error)
            *error = QStringLiteral("%1 %2: %3").arg(what, m_name, QString::fromLocal8Bit(std::strerror(err)));
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
            shm_unlink(name.constData());
        }
        return false;
    };
    // The name carries this process's id: a block already there is a leftover of an earlier
    // process that had the same id, never another running host's.
    shm_unlink(name.constData());
    m_fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return fail(QStringLiteral("cannot create the settings block"));
    if (ftruncate(m_fd, off_t(Size)) != 0)
        return fail(QStringLiteral("cannot size the settings block"));
    void *view = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED)
        return fail(QStringLiteral("cannot map the settings block"));
    m_view = view;
    std::memset(m_view, 0, Size);
    setColors(colors);
    return true;
}

void HostSettingsPublisher::setColors(const HostConfig::ListColors &colors)
{
    write(RowColorOffset, colors.row);
    write(EvenRowColorOffset, colors.evenRow);
    write(SelectedRowColorOffset, colors.selectedRow);
    write(UnverifiedFontColorOffset, colors.unverifiedFont);
}

void HostSettingsPublisher::write(std::size_t offset, std::uint32_t value)
{
    // With no block mapped nothing is written, so setColors() before publish() has no effect.
    if (m_view && offset + ColorSize <= Size)
        std::memcpy(static_cast<char *>(m_view) + offset, &value, sizeof value);
}

void HostSettingsPublisher::unpublish()
{
    if (m_view)
        munmap(m_view, Size);
    m_view = nullptr;
    // An open m_fd marks the name as this object's; without it nothing is unlinked. Unlinking
    // removes only the name: a process that still has the block mapped keeps its memory until it
    // unmaps.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        shm_unlink(m_name.toLocal8Bit().constData());
    }
}
