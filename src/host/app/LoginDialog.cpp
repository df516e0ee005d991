/*
 * Collects a name and password and closes as accepted only once the supplied check agrees. Both
 * the button box and a direct call arrive at accept(), which rejects an empty name itself, passes
 * the rest to m_check and stays open after a refusal. fixLogin() turns the same dialog into a
 * password-only prompt.
 */
#include "LoginDialog.h"
#include "qyMsgBox.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginDialog::LoginDialog(const QString &place, const QString &login, Check check, QWidget *parent)
    : QDialog(parent), m_check(std::move(check))
{
    setObjectName(QStringLiteral("FrmLogin"));
    setWindowTitle(QStringLiteral("登录"));
    auto *layout = new QVBoxLayout(this);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("lblNote"));
    m_note->setWordWrap(true);
    m_note->setStyleSheet(QStringLiteral("color: #c00000"));
    // Stays hidden, taking no room, until fixLogin() supplies a reason.
    m_note->hide();
    layout->addWidget(m_note);
    auto *form = new QFormLayout;
    m_login = new QLineEdit(login, this);
    m_login->setObjectName(QStringLiteral("edtUser"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("操作员"), m_login);
    form->addRow(QStringLiteral("密码"), m_password);
    layout->addLayout(form);
    auto *where = new QLabel(place, this);
    where->setObjectName(QStringLiteral("lblDatabase"));
    where->setWordWrap(true);
    where->setStyleSheet(QStringLiteral("color: #606060"));
    layout->addWidget(where);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("登录"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnLogin"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // This runs the overridden accept(), so the button cannot close the dialog without the check.
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LoginDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(360);
    (login.isEmpty() ? m_login : m_password)->setFocus();
}

void LoginDialog::fixLogin(const QString &note)
{
    m_login->setReadOnly(true);
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    m_password->setFocus();
}

QString LoginDialog::login() const
{
    // A name typed as " maker " is sent as "maker"; the password is passed on exactly as typed.
    return m_login->text().trimmed();
}

void LoginDialog::accept()
{
    if (login().isEmpty()) {
        qyMsgBox(QStringLiteral("请输入操作员。"), QStringLiteral("登录"), MsgBoxFlag::IconWarning);
        m_login->setFocus();
        return;
    }
    // Counted before the check, so the successful try is included: two refusals and then a success
    // give attempts() of 3. An empty name returned earlier and is not counted.
    ++m_attempts;
    QString error;
    // An empty m_check counts as a refusal, and a refusal without a text gets the general message.
    if (!m_check || !m_check(login(), m_password->text(), &error)) {
        qyMsgBox(error.isEmpty() ? QStringLiteral("登录失败。") : error, QStringLiteral("登录"), MsgBoxFlag::IconWarning);
        m_password->clear();
        m_password->setFocus();
        return;
    }
    // Clears the password from the field before closing, since the dialog object can still exist
    // after it is accepted.
    m_password->clear();
    QDialog::accept();
}
