/*
 * Maps a named shared memory block and turns the 32-bit colours in it into Qt colours. One
 * process-wide block sits behind attached(); AttachHostSettings fills it, DetachHostSettings
 * empties it, and the colour getters read through it on each call, so a change made by the host
 * shows at the next read. Painting code goes through hostListColor, which falls back to the
 * application palette while nothing is attached.
 */
#include "HostSettingsBlock.h"
#include "qyvaLib.h"
#include <QGuiApplication>
#include <QPalette>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {
[[noreturn]] void throwSystemError(int err, const QString &what)
{
    throw std::system_error(err, std::system_category(), what.toStdString());
}

// A function-local static is built on first use, so attaching during library load does not depend
// on the order of static initialisation.
std::unique_ptr<HostSettingsBlock> &attached()
{
    static std::unique_ptr<HostSettingsBlock> block;
    return block;
}
}

using namespace HostSettingsLayout;

// A constructor that throws never gets its destructor run, so each failure path after the open
// closes the descriptor itself, and unlinks the name if this object created it.
HostSettingsBlock::HostSettingsBlock(qint64 applicationHandle) : m_name(blockName(applicationHandle))
{
    const QByteArray name = m_name.toLocal8Bit();
    // Open the host's block; when there is none, make one. Another process may create it
    // between the two steps: then open it after all.
    for (int attempt = 0; attempt < 2 && m_fd < 0; ++attempt) {
        m_fd = shm_open(name.constData(), O_RDWR | O_CLOEXEC, 0);
        if (m_fd >= 0)
            break;
        if (errno != ENOENT)
            throwSystemError(errno, QStringLiteral("打开共享内存%1失败").arg(m_name));
        // O_EXCL makes the call fail with EEXIST when another process was first, so m_created is
        // set only in the process that really made the block. The second pass then opens that one.
        m_fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_created = true;
            // A new shared memory object has length zero and must be sized before its pages can be
            // touched.
            if (ftruncate(m_fd, off_t(Size)) != 0) {
                // Saved first, because the cleanup calls may overwrite errno.
                const int err = errno;
                ::close(m_fd);
                shm_unlink(name.constData());
                throwSystemError(err, QStringLiteral("创建共享内存%1失败").arg(m_name));
            }
            break;
        }
        if (errno != EEXIST)
            throwSystemError(errno, QStringLiteral("创建共享内存%1失败").arg(m_name));
    }
    // Reached when the name was absent at each open yet present at each create; errno would then
    // say EEXIST, so ENOENT is passed instead.
    if (m_fd < 0)
        throwSystemError(ENOENT, QStringLiteral("打开共享内存%1失败").arg(m_name));

    struct stat st{};
    if (fstat(m_fd, &st) != 0) {
        const int err = errno;
        ::close(m_fd);
        m_fd = -1;
        if (m_created)
            shm_unlink(name.constData());
        throwSystemError(err, QStringLiteral("读取共享内存%1的大小失败").arg(m_name));
    }
    if (st.st_size < off_t(Size)) {
        ::close(m_fd);
        m_fd = -1;
        throwSystemError(EINVAL, QStringLiteral("共享内存%1不足%2字节").arg(m_name).arg(Size));
    }
    m_view = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (m_view == MAP_FAILED) {
        const int err = errno;
        // MAP_FAILED is not null, so it must not stay in a member that is tested against null.
        m_view = nullptr;
        ::close(m_fd);
        m_fd = -1;
        if (m_created)
            shm_unlink(name.constData());
        throwSystemError(err, QStringLiteral("映射共享内存%1失败").arg(m_name));
    }
}

HostSettingsBlock::~HostSettingsBlock()
{
    if (m_view)
        munmap(m_view, Size);
    if (m_fd >= 0)
        ::close(m_fd);
    // Unlinking removes only the name; processes that still have the block mapped keep their
    // memory until they unmap it.
    if (m_created)
        shm_unlink(m_name.toLocal8Bit().constData());
}

std::uint32_t HostSettingsBlock::readColor(std::size_t offset) const
{
    if (!m_view || offset + ColorSize > Size)
        return 0;
    std::uint32_t v;
    // Copying bytes works for an offset of any alignment.
    std::memcpy(&v, static_cast<const char *>(m_view) + offset, sizeof v);
    return v;
}

void AttachHostSettings()
{
    if (attached())
        return;
    // The constructor runs before the assignment, so if it throws, nothing is attached and a later
    // call can try again.
    attached() = std::make_unique<HostSettingsBlock>(ApplicationHandle());
}

void DetachHostSettings()
{
    attached().reset();
}

bool HostSettingsMapped()
{
    return attached() != nullptr;
}

QString HostSettingsName()
{
    return attached() ? attached()->name() : QString();
}

static std::uint32_t colorAt(std::size_t offset)
{
    return attached() ? attached()->readColor(offset) : 0;
}

std::uint32_t HostRowColor() { return colorAt(RowColorOffset); }
std::uint32_t HostEvenRowColor() { return colorAt(EvenRowColorOffset); }
std::uint32_t HostSelectedRowColor() { return colorAt(SelectedRowColorOffset); }
std::uint32_t HostUnverifiedFontColor() { return colorAt(UnverifiedFontColorOffset); }

QColor hostColorToQColor(std::uint32_t value)
{
    // For example, 0xFF00000F has the system mark and index 15, giving the button colour, while
    // 0x00FF8000 is plain: red 0, green 128, blue 255.
    if ((value >> 24) == 0xFF) {
        const QPalette pal = QGuiApplication::palette();
        switch (value & 0xFF) {
        case 5: return pal.color(QPalette::Base);             // window background
        case 8: return pal.color(QPalette::Text);             // window text
        case 13: return pal.color(QPalette::Highlight);
        case 14: return pal.color(QPalette::HighlightedText);
        case 15: return pal.color(QPalette::Button);          // button face
        case 16: return pal.color(QPalette::Dark);            // button shadow
        case 18: return pal.color(QPalette::ButtonText);
        case 20: return pal.color(QPalette::Light);           // button highlight
        case 24: return pal.color(QPalette::ToolTipBase);     // info background
        case 23: return pal.color(QPalette::ToolTipText);
        default: return pal.color(QPalette::Window);
        }
    }
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QColor hostListColor(std::size_t offset)
{
    // A block created here and still zero-filled counts as mapped, so it yields black, not the
    // palette.
    if (HostSettingsMapped())
        return hostColorToQColor(colorAt(offset));
    // No block at all (the reason was logged at load): the palette's own colours, never the
    // black of zeros.
    const QPalette pal = QGuiApplication::palette();
    switch (offset) {
    case EvenRowColorOffset: return pal.color(QPalette::AlternateBase);
    case SelectedRowColorOffset: return pal.color(QPalette::Highlight);
    case UnverifiedFontColorOffset: return QColor(Qt::red);   // as the legend shows
    default: return pal.color(QPalette::Base);
    }
}
