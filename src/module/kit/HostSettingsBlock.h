#pragma once
// The module's side of the host settings block (layout in HostSettingsLayout.h) holding the
// list colours the host chose. The module maps it read-write but never writes it. A block that is not there yet is created zero-filled
// (all colours black until the host fills it) and unlinked again when the module detaches; a
// block the host published is left to the host.
#include "HostSettingsLayout.h"
#include "qyarcls_export.h"
#include <QColor>
#include <QString>
#include <cstddef>
#include <cstdint>

class QYARCLS_EXPORT HostSettingsBlock
{
public:
    // Opens the block of that name, else creates it; then maps it. Throws std::system_error
    // with the system's error text when neither works or the mapping fails, and when an
    // existing block is smaller than the layout's size (reading past its end would crash).
    explicit HostSettingsBlock(qint64 applicationHandle);
    ~HostSettingsBlock();
    HostSettingsBlock(const HostSettingsBlock &) = delete;
    HostSettingsBlock &operator=(const HostSettingsBlock &) = delete;

    QString name() const { return m_name; }
    bool createdHere() const { return m_created; }
    // The 32-bit value at offset (host byte order); the host may change it at any time.
    std::uint32_t readColor(std::size_t offset) const;

private:
    QString m_name;
    int m_fd = -1;
    void *m_view = nullptr;
    bool m_created = false;
};

// Module-wide attachment, made when the library loads and undone when it unloads.
// Attaching again while attached does nothing. Throws like the constructor.
QYARCLS_EXPORT void AttachHostSettings();
QYARCLS_EXPORT void DetachHostSettings();
QYARCLS_EXPORT bool HostSettingsMapped();
// The block's name while mapped, else empty.
QYARCLS_EXPORT QString HostSettingsName();
// The colours as stored (0 while the block is not mapped).
QYARCLS_EXPORT std::uint32_t HostRowColor();
QYARCLS_EXPORT std::uint32_t HostEvenRowColor();
QYARCLS_EXPORT std::uint32_t HostSelectedRowColor();
QYARCLS_EXPORT std::uint32_t HostUnverifiedFontColor();

// A stored colour as a QColor: red in the lowest byte; values with 0xFF in the top byte are
// system colours (the low byte their index) and come from the application palette.
QYARCLS_EXPORT QColor hostColorToQColor(std::uint32_t value);

// A list colour for painting: the block's colour while it is mapped; without a block the
// palette's (base, alternate base, highlight) and red for unverified records.
QYARCLS_EXPORT QColor hostListColor(std::size_t offset);
