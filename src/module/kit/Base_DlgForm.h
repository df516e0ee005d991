#pragma once
// The common frame of the module's modal dialogs: a head band with a one-line description, a
// foot band with the OK and Cancel buttons, tab stops ordered by position, the suite's skin,
// and services that work on any control through its class and its published (Q_PROPERTY)
// properties: read-only switching, the required-field check, loading controls from the fields
// of a data set's current record, and Enter-moves-to-next-field.
//
// FormCreate runs once, before the dialog is first shown; a descendant that needs it earlier
// calls AfterConstruction() at the end of its constructor. Descendants override FormCreate and
// FormShow and call the base version first. Results: mrOk 1, mrCancel 2 (Cancel and Esc).
#include "qyarcls_export.h"
#include "TBevel.h"
#include "TImage.h"
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>

class QPushButton;
class TADODataSet;

namespace ModalResult {
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
}

class QYARCLS_EXPORT TBaseDialogForm : public QDialog
{
    Q_OBJECT
public:
    explicit TBaseDialogForm(QWidget *parent = nullptr);
    ~TBaseDialogForm() override;

    // Components, in declaration order; each object name is the member's name.
    QFrame *PanelFoot;
    QPushButton *BBtnOK;
    QPushButton *BBtnCancel;
    QFrame *PanelHead;
    TImage *ImageTool;
    QLabel *LabelTitle;
    QLabel *LabelDesc;
    TImage *imgbg;
    TBevel *Bevel1;
    TBevel *Bevel2;
    QLabel *lblSubTitleBottomLine;

    // Runs FormCreate once.
    void AfterConstruction();

    virtual void FormCreate(QObject *Sender);
    virtual void FormShow(QObject *Sender);
    // Enter moves to the next control (except in a memo that takes returns); the characters
    // " & ' < > are refused in single-line edits. A null Key discards the key.
    void FormKeyPress(QObject *Sender, QChar &Key);
    // The form sees typed characters before its controls when on (the key-press handler
    // binding); BindFormKeyPress makes FormKeyPress that handler.
    bool KeyPreview() const { return m_keyPreview; }
    void setKeyPreview(bool on);
    void BindFormKeyPress();
    std::function<void(QObject *sender, QChar &key)> OnKeyPress;

    void SortTabOrder();
    void SetControlReadOnly(QObject *control, bool readOnly);
    void SetControlsReadOnly(const QList<QObject *> &controls, bool readOnly);
    void SetFormReadOnly();
    bool CheckRequired(const QList<QObject *> &controls);
    void LoadControls(TADODataSet *recordSet, const QList<QObject *> &controls, const QStringList &fields);
    void DatePickerChange(QObject *Sender);

    // Position of a windowed control among its parent's windowed children in tab order;
    // -1 for other objects.
    static int TabOrderOf(const QWidget *control);

    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutBands();
    void setReadOnlyRecursive(QWidget *parent);

    bool m_created = false;
    bool m_keyPreview = false;
    QPointer<QWidget> m_firstInTabOrder;
};
