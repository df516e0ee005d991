#pragma once
// The host settings block as host and module both see it: 352 bytes of POSIX shared memory
// named "/GlobalMemoryVariantOf%d" (%d = the host's application handle), zero-filled when
// created. The list colours are 32-bit values in host byte order at the offsets below; every
// other byte stays zero. Layout only: nothing here opens or maps the block.
#include <QString>
#include <cstddef>

namespace HostSettingsLayout {

inline constexpr std::size_t Size = 352;
inline constexpr std::size_t RowColorOffset = 256;
inline constexpr std::size_t EvenRowColorOffset = 260;
inline constexpr std::size_t SelectedRowColorOffset = 268;
inline constexpr std::size_t UnverifiedFontColorOffset = 308;
inline constexpr std::size_t ColorSize = 4;

static_assert(UnverifiedFontColorOffset + ColorSize <= Size, "every colour lies inside the block");

inline QString blockName(qint64 applicationHandle)
{
    return QStringLiteral("/GlobalMemoryVariantOf%1").arg(applicationHandle);
}

} // namespace HostSettingsLayout
