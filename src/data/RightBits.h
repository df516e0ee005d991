#pragma once
// The rights bits of an account book or a window, the same on the server and the client.
#include <QFlags>

enum class RightBit : int {
    Edit = 1,     // add and edit; also generate and roll back
    Delete = 2,
    Verify = 4,
    Undo = 8,     // cancel verification
};
Q_DECLARE_FLAGS(RightBits, RightBit)
Q_DECLARE_OPERATORS_FOR_FLAGS(RightBits)

// The stored or transmitted word ("L_RIGHTS", `GetBookGrant`) as flags; unknown bits are kept.
inline RightBits rightBitsFromInt(int word) { return RightBits::fromInt(word); }
