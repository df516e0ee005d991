#pragma once
// The module's exports, called by name by a host that loads libqyARCLS.so (the function types
// are in qyARCLSApi.h). Nothing throws across them.
#include "qyARCLSApi.h"
#include "qyarcls_export.h"

class QWidget;

// A new record list owned by parent and filling its client area, with (code, data) as its
// parameter callback and value stored. It keeps filling its parent, also after it moves to
// another one, until its child "ClientAlign" is deleted. Each call makes a list of its own
// (several may live on one parent). Null, and nothing created, for a null parent or a null
// code, or when creating the list failed (the reason is logged). The list is not loaded: its
// host calls RefreshList.
extern "C" QYARCLS_EXPORT QWidget *SHOW_ARCLS_List(QWidget *parent, qint32 value, TGetParamEventCode code,
                                                   void *data);
