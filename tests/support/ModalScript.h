#pragma once
// Replaces ShowModal for the life of the object: each dialog shown goes to the callback (which
// may fill its controls and click its buttons) and its return is the modal result. Records the
// object names of the dialogs in order.
#include "qyModal.h"
#include <QStringList>
#include <functional>

class ModalScript
{
public:
    explicit ModalScript(std::function<int(QDialog *)> callback);
    ~ModalScript();
    ModalScript(const ModalScript &) = delete;
    ModalScript &operator=(const ModalScript &) = delete;

    const QStringList &dialogs() const { return m_dialogs; }

private:
    std::function<int(QDialog *)> m_callback;
    QStringList m_dialogs;
    ModalHandler m_previous;
};
