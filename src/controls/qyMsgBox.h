#pragma once
// Message boxes with Windows message-box flags and answer codes. The flags choose the buttons
// (low nibble: 0 OK, 1 OK/Cancel, 3 Yes/No/Cancel, 4 Yes/No), the icon (0x10 error,
// 0x20 question, 0x30 warning, 0x40 information) and the default button (0x100 the second,
// 0x200 the third). Answers: 1 OK, 2 Cancel, 6 Yes, 7 No. Other button groups are not
// supported and show OK alone.
#include "qylib_export.h"
#include <QFlags>
#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

// The values are the Windows ones; OR one button group, one icon and one default button.
enum class MsgBoxFlag : int {
    OK = 0x0,
    OKCancel = 0x1,
    YesNoCancel = 0x3,
    YesNo = 0x4,
    IconError = 0x10,
    IconQuestion = 0x20,
    IconWarning = 0x30,
    IconInformation = 0x40,
    DefButton2 = 0x100,
    DefButton3 = 0x200,
};
Q_DECLARE_FLAGS(MsgBoxFlags, MsgBoxFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(MsgBoxFlags)

// The parts of a flag set: the button group (OK when none), the icon (OK = none), the default
// button (OK = the first).
constexpr MsgBoxFlag msgBoxButtons(MsgBoxFlags flags) { return MsgBoxFlag(flags.toInt() & 0xF); }
constexpr MsgBoxFlag msgBoxIcon(MsgBoxFlags flags) { return MsgBoxFlag(flags.toInt() & 0xF0); }
constexpr MsgBoxFlag msgBoxDefaultButton(MsgBoxFlags flags) { return MsgBoxFlag(flags.toInt() & 0xF00); }

namespace MsgBoxAnswer {
inline constexpr int OK = 1;
inline constexpr int Cancel = 2;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}

using MsgBoxHandler = std::function<int(const QString &text, const QString &caption, MsgBoxFlags flags)>;

// Shows the box (through the installed handler) and returns the answer code.
QYLIB_EXPORT int qyMsgBox(const QString &text, const QString &caption, MsgBoxFlags flags);

// Replaces the box; an empty handler restores the modal QMessageBox. Returns the previous one
// (empty when the product box was installed).
QYLIB_EXPORT MsgBoxHandler setMsgBoxHandler(MsgBoxHandler handler);

// The product box, unshown: buttons, icon and default button as the flags say. The box is wide
// enough for its caption as the title, up to a limit; beyond it the title ends in "…" and the
// whole caption is the box's tool tip and accessible name.
QYLIB_EXPORT QMessageBox *createMsgBox(const QString &text, const QString &caption, MsgBoxFlags flags,
                                       QWidget *parent = nullptr);
// The answer code for a button of a box made by createMsgBox (2 Cancel for none, as Escape).
QYLIB_EXPORT int msgBoxAnswer(const QMessageBox *box);
// The product behaviour: createMsgBox, exec, answer.
QYLIB_EXPORT int execMsgBox(const QString &text, const QString &caption, MsgBoxFlags flags);
