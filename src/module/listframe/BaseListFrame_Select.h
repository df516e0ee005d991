#pragma once
// The filter dialog of the list frame ("筛选条件设置"): up to ten rows of field / operator /
// value. The frame fills the field boxes (entries are column titles, values field names) and
// FieldKinds (one of FilterKind's texts per entry) before showing it; each row shows the
// editor of its field's kind (an edit box for texts and lookup columns, a currency edit for
// numbers, a date picker with a tick box for dates). The last conditions are remembered in
// section "LastSelect" of the host's ini file (IniFilename()), only when that file exists,
// and restored for the fields the current list offers.
#include "Base_DlgForm.h"
#include "qyarcls_export.h"
#include <QStringList>

class QToolButton;
class TCurrencyEdit;
class TEdit;
class TqyComboBoxValue;
class TqyfDateTimePicker;

class QYARCLS_EXPORT TSelectForm : public TBaseDialogForm
{
    Q_OBJECT
public:
    static constexpr int MaxRows = 10;

    explicit TSelectForm(Creation c, QWidget *parent = nullptr);

    QFrame *PanelMiddle;
    QToolButton *ToolButton1;
    // Row N (1..10) is at index N - 1; each is also found by name ("zd" + N, ...).
    TqyComboBoxValue *zd[MaxRows];
    TqyComboBoxValue *tj[MaxRows];
    TEdit *Edit[MaxRows];
    TCurrencyEdit *cEdit[MaxRows];
    TqyfDateTimePicker *dEdit[MaxRows];

    int RowCount() const { return m_rowCount; }
    QStringList FieldKinds;

    void FormCreate(QObject *Sender) override;
    void FormShow(QObject *Sender) override;
    void ToolButton1Click(QObject *Sender);
    // Saves the rows (when the ini file exists) and closes with OK.
    void BBtnOKClick(QObject *Sender);
    // The change handler of field box N.
    void zdChange(int row);
    // Fills row N's operator box for its field's kind and shows the kind's editor.
    void SetupConditionRow(const QString &row);

    // The row's value as it is saved: the edit text, the number, or the date as text, by the
    // row's visible editor (1-based row).
    QString RowValueText(int row) const;
    // The row's value for comparing: the edit text, the number in its shortest form, or the
    // ticked date (yyyy-MM-dd; empty when not ticked).
    QString RowConditionValue(int row) const;
    // The kind of the field selected in the row ("" when it has none).
    QString RowKind(int row) const;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void showRow(int row);
    void growByRow();
    void restoreRows();
    int m_rowCount = 1;
};
