#pragma once
// Modal dialogs go through ShowModal, so automation can fill a dialog and end it instead of
// the user: the installed handler gets the dialog and returns its modal result.
#include "qylib_export.h"
#include <Qt>
#include <functional>

class QDialog;

using ModalHandler = std::function<int(QDialog *dialog)>;

// QDialog::exec() by default; the result of the installed handler otherwise.
QYLIB_EXPORT int ShowModal(QDialog *dialog);
// An empty handler restores exec(); returns the previous handler.
QYLIB_EXPORT ModalHandler setModalHandler(ModalHandler handler);

// The frame of a fixed-size dialog: a title bar with the system menu and the close button and
// nothing to maximise or minimise it with. Custom hints, so neither Qt nor the window manager
// adds its defaults.
QYLIB_EXPORT Qt::WindowFlags FixedDialogFlags();
