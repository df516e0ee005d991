#pragma once
// The common frame of the module's modal dialogs: a head band with a one-line description, a
// foot band with the OK and Cancel buttons, tab stops ordered by position, the suite's skin,
// and services that work on any control through its class and its published (Q_PROPERTY)
// properties: read-only switching, the required-field check, loading controls from the fields
// of a data set's current record, and Enter-moves-to-next-field.
//
// Dialogs are made only by Create<T>(...): it constructs the dialog and runs FormCreate before
// handing it out, so a dialog is complete (its creation set-up done) before anyone uses it.
// Every constructor on the base takes the Creation key first and passes it on; only Create
// can make one. Descendants override FormCreate and FormShow and call the base version first.
// Results: mrOk 1, mrCancel 2 (Cancel and Esc).
//
// Bands: PanelHead is aligned to the top and PanelFoot to the bottom at their own heights
// (a descendant may change them), with Bevel1 under the head and Bevel2 over the foot while
// they are shown. BBtnOK and BBtnCancel are anchored to the right edge: the positions a
// descendant gives them hold, and they keep their distance from the right edge when the
// dialog's width changes afterwards.
//
// Frame: a fixed-size dialog window (FixedDialogFlags: title, system menu and close button, no
// maximise or minimise); once shown it keeps its size, also when the window system maximises it.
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
#include <memory>
#include <type_traits>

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
    // The key of a dialog's constructors; made only by Create.
    class Creation
    {
        friend class TBaseDialogForm;
        Creation() = default;
    };

    // A complete dialog of type T: constructed with args after the key, then FormCreate.
    template <class T = TBaseDialogForm, class... Args>
    static std::unique_ptr<T> Create(Args &&...args)
    {
        static_assert(std::is_base_of_v<TBaseDialogForm, T>, "Create makes dialogs on the base dialog");
        std::unique_ptr<T> dialog(new T(Creation(), std::forward<Args>(args)...));
        static_cast<TBaseDialogForm *>(dialog.get())->completeCreation();
        return dialog;
    }

    explicit TBaseDialogForm(Creation, QWidget *parent = nullptr);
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
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void completeCreation();
    void layoutBands();
    void setReadOnlyRecursive(QWidget *parent);

    struct Anchored
    {
        QWidget *control;
        QPoint placed;   // where the bands last put it
    };
    QList<Anchored> m_anchored;
    int m_anchorWidth = 0;   // the foot band's width when the anchored controls were placed
    bool m_keyPreview = false;
    QPointer<QWidget> m_firstInTabOrder;
};
