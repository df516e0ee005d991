/*
 * Keeps one handler in a function-local static that setModalHandler swaps and ShowModal consults
 * before falling back to exec().
 */
#include "qyModal.h"
#include <QDialog>
#include <utility>

namespace {
ModalHandler &handlerSlot()
{
    static ModalHandler h;
    return h;
}
}

int ShowModal(QDialog *dialog)
{
    // Null gives 0, the value of QDialog::Rejected, without asking the handler.
    if (!dialog)
        return 0;
    const ModalHandler &h = handlerSlot();
    if (h)
        return h(dialog);
    return dialog->exec();
}

ModalHandler setModalHandler(ModalHandler handler)
{
    return std::exchange(handlerSlot(), std::move(handler));
}

Qt::WindowFlags FixedDialogFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
           | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}
