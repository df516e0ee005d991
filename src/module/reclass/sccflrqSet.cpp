/*
 * Builds a one-date dialog and wraps it in a function that returns a plain date. AskGenerateDate
 * fills the picker, runs the dialog modally and reads the picker only after mrOk; every other
 * ending gives the marker date. The dialog object lives until that function returns, so the picker
 * can still be read after closing.
 */
#include "sccflrqSet.h"
#include "TqyfDateTimePicker.h"
#include "qyDate.h"
#include "qyModal.h"
#include <QApplication>
#include <QPushButton>

TLrjsrSetForm::TLrjsrSetForm(Creation c, QWidget *parent) : TBaseDialogForm(c, parent)
{
    setObjectName(QStringLiteral("LrjsrSetForm"));
    setWindowTitle(QStringLiteral("设置投资类型"));
    resize(336, 117);
    // The foot band starts at 75.
    PanelFoot->resize(PanelFoot->width(), 117 - 75);

    Label1 = new QLabel(QStringLiteral("*生成重分类日期"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(21, 46);
    Label1->adjustSize();

    dtpLRJSR = new TqyfDateTimePicker(this, QStringLiteral("dtpLRJSR"));
    dtpLRJSR->setGeometry(120, 43, 200, 20);
    dtpLRJSR->setKind(dtkDate);

    BBtnOK->move(145, 8);
    BBtnCancel->move(241, 8);
    connect(BBtnOK, &QPushButton::clicked, this, [this] { BBtnOKClick(BBtnOK); });
    // The base class's connection is removed first; otherwise one click would run both reject and
    // BBtnCancelClick.
    disconnect(BBtnCancel, &QPushButton::clicked, this, &TBaseDialogForm::reject);
    connect(BBtnCancel, &QPushButton::clicked, this, [this] { BBtnCancelClick(BBtnCancel); });
}

// Runs the base step first, then replaces the window title set in the constructor and fills the
// heading labels.
void TLrjsrSetForm::FormCreate(QObject *Sender)
{
    TBaseDialogForm::FormCreate(Sender);
    const QString title = QStringLiteral("设置生成重分类日期");
    setWindowTitle(title);
    LabelTitle->setText(title);
    LabelDesc->setText(QStringLiteral("维护生成重分类日期"));
    LabelDesc->adjustSize();
}

void TLrjsrSetForm::BBtnOKClick(QObject *)
{
    done(ModalResult::mrOk);
}

void TLrjsrSetForm::BBtnCancelClick(QObject *)
{
    close();
}

// Callers compare against this value, so it is built in one place.
QDateTime GenerateDateCancelMarker()
{
    return qyStrToDateTime(QStringLiteral("19990101"), 0);
}

QDateTime AskGenerateDate(const QString &dateText)
{
    auto dialog = TBaseDialogForm::Create<TLrjsrSetForm>(QApplication::activeWindow());
    dialog->dtpLRJSR->SetDateTime(qyStrToDateTime(dateText, 0));
    if (ShowModal(dialog.get()) == ModalResult::mrOk)
        return dialog->dtpLRJSR->DateTime();
    return GenerateDateCancelMarker();
}
