/*
 * Asks for a password typed twice and closes as accepted only when both entries hold up. The
 * constructor builds the form and leads the two buttons to accept() and reject(). accept() asks
 * problem() for a reason to refuse; if there is one it is shown and the dialog stays open. The
 * caller reads password() afterwards and can put its own failure text in the same label with
 * showProblem().
 */
#include "FirstStartDialog.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

FirstStartDialog::FirstStartDialog(const QString &database, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmFirstStart"));
    setWindowTitle(QStringLiteral("创建演示数据库"));
    auto *layout = new QVBoxLayout(this);
    // The label shows rich text, so the database name is escaped; a path with "<" or "&" would
    // otherwise be read as markup.
    auto *intro = new QLabel(QStringLiteral(
        "<p>还没有数据库：<br><b>%1</b></p>"
        "<p>可以创建一个演示数据库来熟悉资产重分类：两个账套、上海、深圳和银行间三个市场的一百多笔债券持仓"
        "和几笔交易对手项目，业务日期及此前几个工作日的行情，以及第一个账套已有的一天工作。</p>"
        "<p>演示操作员：<b>maker</b>（录入员，新建、编辑、生成）、<b>checker</b>（复核员，复核、取消复核）、"
        "<b>viewer</b>（查询员，只能查看）。三人使用下面设置的同一个密码。</p>").arg(database.toHtmlEscaped()), this);
    intro->setObjectName(QStringLiteral("lblIntro"));
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::RichText);
    layout->addWidget(intro);

    auto *form = new QFormLayout;
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_repeat = new QLineEdit(this);
    m_repeat->setObjectName(QStringLiteral("edtPassword2"));
    m_repeat->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("演示操作员密码"), m_password);
    form->addRow(QStringLiteral("再次输入密码"), m_repeat);
    layout->addLayout(form);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("lblProblem"));
    m_problem->setStyleSheet(QStringLiteral("color: #c00000"));
    m_problem->setWordWrap(true);
    // Stays hidden, taking no room in the layout, until showProblem() is given a text.
    m_problem->hide();
    layout->addWidget(m_problem);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *create = buttons->addButton(QStringLiteral("创建演示数据库"), QDialogButtonBox::AcceptRole);
    create->setObjectName(QStringLiteral("btnCreate"));
    create->setDefault(true);
    QPushButton *quit = buttons->addButton(QStringLiteral("退出"), QDialogButtonBox::RejectRole);
    quit->setObjectName(QStringLiteral("btnQuit"));
    connect(buttons, &QDialogButtonBox::accepted, this, &FirstStartDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FirstStartDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(520);
    m_password->setFocus();
}

QString FirstStartDialog::password() const
{
    return m_password->text();
}

QString FirstStartDialog::problem() const
{
    // The first reason found is returned, so an empty field gets its own message and not the one
    // about length. Nothing is trimmed: blanks count as characters.
    if (m_password->text().isEmpty())
        return QStringLiteral("请输入演示操作员的密码。");
    if (m_password->text().size() < MinPasswordLength)
        return QStringLiteral("密码至少需要%1个字符。").arg(MinPasswordLength);
    if (m_password->text() != m_repeat->text())
        return QStringLiteral("两次输入的密码不一致，请重新输入。");
    return QString();
}

void FirstStartDialog::showProblem(const QString &text)
{
    m_problem->setText(text);
    // An empty text takes an earlier message away.
    m_problem->setVisible(!text.isEmpty());
}

void FirstStartDialog::accept()
{
    const QString p = problem();
    if (!p.isEmpty()) {
        showProblem(p);
        // The second entry has to be typed again after each refusal. The focus goes to the first
        // field when that one is too short, otherwise to the second, as the two then differ.
        m_repeat->clear();
        (m_password->text().size() < MinPasswordLength ? m_password : m_repeat)->setFocus();
        return;
    }
    QDialog::accept();
}
