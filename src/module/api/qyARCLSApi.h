#pragma once
// Function types of the module's exports, for a host that loads libqyARCLS.so by name
// (dlopen/dlsym) and must not link it. Types only: nothing here needs the module.
#include <QtGlobal>

class QString;
class QWidget;

// The list's parameter callback, a function bound to an object: called with the object and an
// in/out text (empty on entry); true when the text now holds the list's XML parameter element,
// false to stop the action that asked.
using TGetParamEventCode = bool (*)(void *data, QString *param);
struct TGetParamEvent
{
    TGetParamEventCode Code = nullptr;
    void *Data = nullptr;
};

// ARCLS: a new module window, owned by the application object and not shown; the text and
// the integer are not read; *cleared, when not null, is set to 0 first.
using ARCLSFunc = QWidget *(*)(const QString *text, qint32 value, qint32 *cleared);

// SHOW_ARCLS_List: a new record list filling parent (its owner), with the value stored and the
// callback (code, data) as its parameter source; code must not be null. Not loaded yet: its
// host calls RefreshList.
using SHOW_ARCLS_ListFunc = QWidget *(*)(QWidget *parent, qint32 value, TGetParamEventCode code, void *data);

// The window message by which a host selects an account book in the module window: message
// number 0x63A with first parameter 9999 and the book id as second parameter.
inline constexpr quint32 WM_SELECT_BOOK = 0x63A;
inline constexpr qint64 SELECT_BOOK_WPARAM = 9999;
