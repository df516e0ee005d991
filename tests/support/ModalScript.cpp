/*
 * Installs a modal handler that logs each dialog before running the callback, and restores the
 * previous handler on destruction.
 */
#include "ModalScript.h"
#include <QDialog>

ModalScript::ModalScript(std::function<int(QDialog *)> callback) : m_callback(std::move(callback))
{
    m_previous = setModalHandler([this](QDialog *d) {
        m_dialogs << d->objectName();
        return m_callback ? m_callback(d) : 0;
    });
}

ModalScript::~ModalScript()
{
    setModalHandler(std::move(m_previous));
}
