/*
 * Finds controls by object name and sends them simulated key and mouse events.
 */
#include "DialogInput.h"
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace DialogInput {

void type(QDialog *dialog, const char *edit, const QString &text)
{
    auto *e = dialog->findChild<QLineEdit *>(QString::fromLatin1(edit));
    // On failure this returns from the helper only; the caller runs on.
    QVERIFY2(e, edit);
    e->clear();
    QTest::keyClicks(e, text);
}

void click(QDialog *dialog, const char *button)
{
    auto *b = dialog->findChild<QPushButton *>(QString::fromLatin1(button));
    QVERIFY2(b, button);
    QTest::mouseClick(b, Qt::LeftButton);
}

QString shownText(QDialog *dialog, const char *label)
{
    auto *l = dialog->findChild<QLabel *>(QString::fromLatin1(label));
    // isHidden, unlike isVisible, does not depend on the dialog being on screen.
    return l && !l->isHidden() ? l->text() : QString();
}

} // namespace DialogInput
