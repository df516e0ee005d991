/*
 * Builds a QMessageBox from flags, runs it and turns the clicked button into an answer code.
 * qyMsgBox asks the installed handler first and otherwise goes through execMsgBox, which chains
 * createMsgBox, exec and msgBoxAnswer. buttonsFor supplies the button list from which createMsgBox
 * derives the standard buttons, the default button and the escape button. The handler lives in one
 * function-local static shared by qyMsgBox and setMsgBoxHandler.
 */
#include "qyMsgBox.h"
#include "qyModal.h"
#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <memory>
#include <utility>

namespace {
MsgBoxHandler &handlerSlot()
{
    static MsgBoxHandler h;
    return h;
}

struct ButtonSpec
{
    QMessageBox::StandardButton button;
    int answer;
};

// The order of the list matters: createMsgBox uses it to find the second or third button as the
// default.
QVector<ButtonSpec> buttonsFor(MsgBoxFlags flags)
{
    switch (msgBoxButtons(flags)) {
    case MsgBoxFlag::OKCancel:
        return {{QMessageBox::Ok, MsgBoxAnswer::OK}, {QMessageBox::Cancel, MsgBoxAnswer::Cancel}};
    case MsgBoxFlag::YesNoCancel:
        return {{QMessageBox::Yes, MsgBoxAnswer::Yes}, {QMessageBox::No, MsgBoxAnswer::No},
                {QMessageBox::Cancel, MsgBoxAnswer::Cancel}};
    case MsgBoxFlag::YesNo:
        return {{QMessageBox::Yes, MsgBoxAnswer::Yes}, {QMessageBox::No, MsgBoxAnswer::No}};
    default:
        return {{QMessageBox::Ok, MsgBoxAnswer::OK}};
    }
}

// Window managers cut a title wider than its window without a sign. The box widens for its
// caption up to this width; a longer caption ends in "…" and is whole in the box's tool tip.
constexpr int MaxTitledWidth = 480;
// What the title bar takes beside the title: its buttons and icon.
constexpr int TitleBarReserve = 96;

void fitCaption(QMessageBox *box, const QString &caption)
{
    const QFontMetrics fm(QApplication::font());
    const int need = fm.horizontalAdvance(caption) + TitleBarReserve;
    QString title = caption;
    // A 300 pixel caption needs 396 and stays whole; one of 420 needs 516, over the limit of 480,
    // so the title is cut to fit 384.
    if (need > MaxTitledWidth) {
        title = fm.elidedText(caption, Qt::ElideRight, MaxTitledWidth - TitleBarReserve);
        box->setToolTip(caption);
        box->setAccessibleName(caption);
    }
    box->setWindowTitle(title);
    // The box sizes itself to its layout's minimum width.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(qMin(need, MaxTitledWidth), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
}
}

QMessageBox *createMsgBox(const QString &text, const QString &caption, MsgBoxFlags flags, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setWindowFlags(FixedDialogFlags());
    box->setText(text);
    switch (msgBoxIcon(flags)) {
    case MsgBoxFlag::IconError: box->setIcon(QMessageBox::Critical); break;
    case MsgBoxFlag::IconQuestion: box->setIcon(QMessageBox::Question); break;
    case MsgBoxFlag::IconWarning: box->setIcon(QMessageBox::Warning); break;
    case MsgBoxFlag::IconInformation: box->setIcon(QMessageBox::Information); break;
    default: box->setIcon(QMessageBox::NoIcon); break;
    }
    const QVector<ButtonSpec> specs = buttonsFor(flags);
    QMessageBox::StandardButtons buttons;
    for (const ButtonSpec &s : specs)
        buttons |= s.button;
    box->setStandardButtons(buttons);
    int def = 0;
    switch (msgBoxDefaultButton(flags)) {
    case MsgBoxFlag::DefButton2: def = 1; break;
    case MsgBoxFlag::DefButton3: def = 2; break;
    default: break;
    }
    // A default beyond the list falls back to the first button: DefButton3 with Yes/No gives index
    // 2 for two buttons, so Yes becomes the default.
    if (def >= specs.size())
        def = 0;
    box->setDefaultButton(specs[def].button);
    // Escape answers Cancel where there is one, as on Windows; a lone OK closes with OK.
    bool hasCancel = false;
    for (const ButtonSpec &s : specs)
        hasCancel |= s.button == QMessageBox::Cancel;
    // Yes/No meets neither test, so QMessageBox's own choice of escape button applies there.
    if (hasCancel)
        box->setEscapeButton(QMessageBox::Cancel);
    else if (specs.size() == 1)
        box->setEscapeButton(QMessageBox::Ok);
    fitCaption(box, caption);
    return box;
}

int msgBoxAnswer(const QMessageBox *box)
{
    switch (box->standardButton(box->clickedButton())) {
    case QMessageBox::Ok: return MsgBoxAnswer::OK;
    case QMessageBox::Yes: return MsgBoxAnswer::Yes;
    case QMessageBox::No: return MsgBoxAnswer::No;
    default: return MsgBoxAnswer::Cancel;
    }
}

int execMsgBox(const QString &text, const QString &caption, MsgBoxFlags flags)
{
    // The pointer owns the box even when it has a parent, and keeps it alive past exec(), because
    // msgBoxAnswer still reads the clicked button.
    std::unique_ptr<QMessageBox> box(createMsgBox(text, caption, flags, QApplication::activeWindow()));
    box->exec();
    return msgBoxAnswer(box.get());
}

int qyMsgBox(const QString &text, const QString &caption, MsgBoxFlags flags)
{
    const MsgBoxHandler &h = handlerSlot();
    // With a handler set, no QMessageBox is created here; the handler gets the flags unchanged and
    // its result is returned as it is.
    if (h)
        return h(text, caption, flags);
    return execMsgBox(text, caption, flags);
}

MsgBoxHandler setMsgBoxHandler(MsgBoxHandler handler)
{
    return std::exchange(handlerSlot(), std::move(handler));
}
