#pragma once
// Message boxes with Windows message-box flags and answer codes. The flags choose the buttons
// (low nibble: 0 OK, 1 OK/Cancel, 3 Yes/No/Cancel, 4 Yes/No), the icon (0x10 error,
// 0x20 question, 0x30 warning, 0x40 information) and the default button (0x100 the second,
// 0x200 the third). Answers: 1 OK, 2 Cancel, 6 Yes, 7 No. Other button groups are not
// supported and show OK alone.
#include "qylib_export.h"
#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace MsgBoxFlag {
inline constexpr int OK = 0x0;
inline constexpr int OKCancel = 0x1;
inline constexpr int YesNoCancel = 0x3;
inline constexpr int YesNo = 0x4;
inline constexpr int IconError = 0x10;
inline constexpr int IconQuestion = 0x20;
inline constexpr int IconWarning = 0x30;
inline constexpr int IconInformation = 0x40;
inline constexpr int DefButton2 = 0x100;
inline constexpr int DefButton3 = 0x200;
}

namespace MsgBoxAnswer {
inline constexpr int OK = 1;
inline constexpr int Cancel = 2;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}

using MsgBoxHandler = std::function<int(const QString &text, const QString &caption, int flags)>;

// Shows the box (through the installed handler) and returns the answer code.
QYLIB_EXPORT int qyMsgBox(const QString &text, const QString &caption, int flags);

// Replaces the box; an empty handler restores the modal QMessageBox. Returns the previous one
// (empty when the product box was installed).
QYLIB_EXPORT MsgBoxHandler setMsgBoxHandler(MsgBoxHandler handler);

// The product box, unshown: buttons, icon and default button as the flags say.
QYLIB_EXPORT QMessageBox *createMsgBox(const QString &text, const QString &caption, int flags,
                                       QWidget *parent = nullptr);
// The answer code for a button of a box made by createMsgBox (2 Cancel for none, as Escape).
QYLIB_EXPORT int msgBoxAnswer(const QMessageBox *box);
// The product behaviour: createMsgBox, exec, answer.
QYLIB_EXPORT int execMsgBox(const QString &text, const QString &caption, int flags);
