#pragma once
// The log-in dialog: operator and password, checked by the server when the person presses
// "登录". A refusal shows the server's text and keeps the dialog open for another try.
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;

class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    // The check returns true when the server accepted, else false with its text.
    using Check = std::function<bool(const QString &login, const QString &password, QString *error)>;

    // `place` says where the log-in goes ("数据库：…", "应用服务器：…").
    LoginDialog(const QString &place, const QString &login, Check check, QWidget *parent = nullptr);

    QString login() const;
    // Asking again for the operator already at work: the name cannot change, and the note
    // says why the password is asked for.
    void fixLogin(const QString &note);
    int attempts() const { return m_attempts; }

    void accept() override;

private:
    QLineEdit *m_login;
    QLineEdit *m_password;
    QLabel *m_note;
    Check m_check;
    int m_attempts = 0;
};
