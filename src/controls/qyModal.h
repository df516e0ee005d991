#pragma once
// Modal dialogs go through ShowModal, so automation can fill a dialog and end it instead of
// the user: the installed handler gets the dialog and returns its modal result.
#include "qylib_export.h"
#include <functional>

class QDialog;

using ModalHandler = std::function<int(QDialog *dialog)>;

// QDialog::exec() by default; the result of the installed handler otherwise.
QYLIB_EXPORT int ShowModal(QDialog *dialog);
// An empty handler restores exec(); returns the previous handler.
QYLIB_EXPORT ModalHandler setModalHandler(ModalHandler handler);
