#pragma once
// Process-wide services of the application runtime: libraries loaded by file name, the
// logged-in operator, the host's application handle, window rights, small conversions.
#include "qyvalib_export.h"
#include <QString>
#include <QVariant>
#include <QVariantList>

class QWidget;

// The address of funcName in the library, or null when the library or the function is
// missing. A bare file name is tried through the loader's search path, then beside the
// running program, then beside this library; a path is taken as it stands. Libraries stay
// loaded for the life of the process, so the address stays valid.
QYVALIB_EXPORT void *GetLibProcAddress(const QString &libFileName, const QString &funcName);

// The logged-in operator's id, set by the host after log-in; 0 before.
QYVALIB_EXPORT int CurrentUserID();
QYVALIB_EXPORT void setCurrentUserID(int id);

// The host's application handle: the process id unless one was set; setting 0 restores it.
QYVALIB_EXPORT qint64 ApplicationHandle();
QYVALIB_EXPORT void setApplicationHandle(qint64 handle);

// The operator's rights bits for a window (1 add and edit, 2 delete, 4 verify, 8 cancel
// verification), asked of the server. The window's name is the object name of the widget's
// window without a leading "Frm" ("FrmARCLS" asks for "ARCLS"). A failed call, a null widget
// or a nameless window give 0.
QYVALIB_EXPORT int GetFormGrantFunc(QWidget *form);
QYVALIB_EXPORT int GetFormGrantFunc(const QString &formName);

// Integer part (towards zero) of a date value; 0 for NaN, clamped to the int range.
QYVALIB_EXPORT int Trunc(double value);

// Element index of an argument list as a variant; null when out of range.
QYVALIB_EXPORT QVariant GetVarValue(const QVariantList &args, int index);

class TImageList;
// The host's tool-bar image list (36 x 34 pictures at the indexes the actions name), set by
// the host at start-up; null until then. The host owns it and keeps it for the whole run.
QYVALIB_EXPORT TImageList *HostImageList();
QYVALIB_EXPORT void setHostImageList(TImageList *images);
