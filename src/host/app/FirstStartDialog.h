#pragma once
// Shown when the database is yet to be made: offers to create the demo database and asks for
// the password of its operators, typed twice. Accepting checks the two entries; the caller
// creates the database (and may show the dialog again after a failure).
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class FirstStartDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FirstStartDialog(const QString &database, QWidget *parent = nullptr);

    static constexpr int MinPasswordLength = 6;
    QString password() const;
    // Why the entries cannot be taken (empty when they can).
    QString problem() const;
    void showProblem(const QString &text);

    void accept() override;

private:
    QLineEdit *m_password;
    QLineEdit *m_repeat;
    QLabel *m_problem;
};
