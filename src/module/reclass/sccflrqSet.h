#pragma once
// The date of generating the reclassification: a small dialog on the base dialog with one date
// picker. AskGenerateDate shows it and returns the confirmed date, or the cancel marker
// (1 January 1999) when it was not confirmed; a caller cannot tell the marker confirmed on
// purpose from a cancel, and treats both as "no generation".
#include "Base_DlgForm.h"
#include "qyarcls_export.h"
#include <QDateTime>
#include <QString>

class TqyfDateTimePicker;

class QYARCLS_EXPORT TLrjsrSetForm : public TBaseDialogForm
{
    Q_OBJECT
public:
    explicit TLrjsrSetForm(Creation c, QWidget *parent = nullptr);

    QLabel *Label1;
    TqyfDateTimePicker *dtpLRJSR;

    void FormCreate(QObject *Sender) override;
    // Confirms, with no further check.
    void BBtnOKClick(QObject *Sender);
    // Closes the dialog unconfirmed.
    void BBtnCancelClick(QObject *Sender);
};

// qyStrToDateTime("19990101"): the result of a dialog that was not confirmed.
QYARCLS_EXPORT QDateTime GenerateDateCancelMarker();

// Opens the dialog on the date of text (a qyStrToDateTime text; 30 December 1899 when it reads
// as none) and returns the chosen date and time, or the cancel marker.
QYARCLS_EXPORT QDateTime AskGenerateDate(const QString &dateText);
