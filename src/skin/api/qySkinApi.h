#pragma once
// Function type of the libqySkin export, for callers that load the library by name
// (dlopen/dlsym) and must not link it. Types only.
class QWidget;

// Gives a dialog the suite's look; value 0 is the only one used (the plain dialog look).
using SkinDialogFormFunc = void (*)(QWidget *form, int value);
