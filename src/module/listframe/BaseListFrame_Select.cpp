/*
 * Builds a dialog of condition rows. All ten rows are created up front and revealed one at a time,
 * so adding a row means showing its widgets and making the window taller. Each row stacks three
 * editors in the same place; SetupConditionRow shows the one for the field's kind, and the code
 * that restores, saves or reads a value picks its editor by which one is not hidden. The field
 * boxes and FieldKinds have to be filled before the dialog is shown, because FormShow restores the
 * remembered rows by matching saved names against the first box. m_rowCount tells how many rows
 * count, both for saving and for the caller.
 */
#include "BaseListFrame_Select.h"
#include "TFilterConditionSet.h"
#include "TCurrencyEdit.h"
#include "TQyEdit.h"
#include "TqyComboBoxValue.h"
#include "TqyfDateTimePicker.h"
#include "qyDate.h"
#include "qyIni.h"
#include "qyPubUtils.h"

#include <QFileInfo>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

namespace {

const QString Section = QStringLiteral("LastSelect");

int rowTop(int row)
{
    // Rows are 1-based and 30 pixels apart: row 1 lies at 40, row 3 at 40 + 30 * 2 = 100, row 10
    // at 310. growByRow adds the same 30 to the height, so the two steps have to stay equal.
    return 40 + 30 * (row - 1);
}

QString numberText(double v)
{
    return valueToText(QVariant(v));
}

bool iniExists()
{
    const QString path = IniFilename();
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Whole comma-separated items, as the list of selectable names is compared.
bool listedName(const QStringList &names, const QString &name)
{
    return names.contains(name);
}

} // namespace

TSelectForm::TSelectForm(Creation c, QWidget *parent) : TBaseDialogForm(c, parent)
{
    setObjectName(QStringLiteral("SelectForm"));
    setWindowTitle(QStringLiteral("筛选条件设置"));
    QFont f(QStringLiteral("MS Sans Serif"));
    setFont(f);
    resize(397, 223);
    // The base dialog is 429 wide; the buttons keep their distance from the right edge.
    PanelMiddle = new QFrame(this);
    PanelMiddle->setObjectName(QStringLiteral("PanelMiddle"));

    ToolButton1 = new QToolButton(PanelMiddle);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setText(QStringLiteral("新增筛选项"));
    ToolButton1->setGeometry(302, 5, 75, 25);
    connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(ToolButton1); });

    QFont comboFont(QStringLiteral("宋体"));
    comboFont.setPixelSize(12);
    for (int i = 0; i < MaxRows; ++i) {
        const int n = i + 1;
        const QString num = QString::number(n);
        const int top = rowTop(n);
        zd[i] = new TqyComboBoxValue(PanelMiddle, QStringLiteral("zd") + num);
        zd[i]->setGeometry(22, top, 114, 20);
        zd[i]->setMaxVisibleItems(16);
        zd[i]->setFont(comboFont);
        // n is captured by value, so each box reports its own 1-based row to the shared handler.
        zd[i]->OnChange = [this, n](QObject *) { zdChange(n); };
        tj[i] = new TqyComboBoxValue(PanelMiddle, QStringLiteral("tj") + num);
        tj[i]->setGeometry(150, top, 73, 20);
        tj[i]->setFont(comboFont);
        Edit[i] = new TEdit(PanelMiddle, QStringLiteral("Edit") + num);
        Edit[i]->setGeometry(237, top, 129, 20);
        cEdit[i] = new TCurrencyEdit(PanelMiddle, QStringLiteral("cEdit") + num);
        cEdit[i]->setGeometry(237, top, 129, 20);
        cEdit[i]->setDisplayFormat(QStringLiteral(",0.00;-,0.00"));
        cEdit[i]->setMaxLength(21);
        dEdit[i] = new TqyfDateTimePicker(PanelMiddle, QStringLiteral("dEdit") + num);
        dEdit[i]->setGeometry(237, top, 129, 20);
        dEdit[i]->setKind(dtkDate);
        cEdit[i]->hide();
        dEdit[i]->hide();
        if (n > 1) {
            zd[i]->hide();
            tj[i]->hide();
            Edit[i]->hide();
        }
    }

    // Drops the connections made so far from the OK button to this dialog, so that a click runs
    // only BBtnOKClick, which saves the rows before it closes.
    disconnect(BBtnOK, nullptr, this, nullptr);
    connect(BBtnOK, &QPushButton::clicked, this, [this] { BBtnOKClick(BBtnOK); });
}

void TSelectForm::FormCreate(QObject *Sender)
{
    TBaseDialogForm::FormCreate(Sender);
    PanelHead->hide();
    m_rowCount = 1;
    resize(width(), 150);
}

void TSelectForm::resizeEvent(QResizeEvent *e)
{
    TBaseDialogForm::resizeEvent(e);
    // isHidden() tells whether the panel was hidden on purpose. isVisible() would also be false
    // while the dialog itself is not on screen, and the head's height would then be left out.
    const int top = PanelHead->isHidden() ? 0 : PanelHead->height();
    PanelMiddle->setGeometry(0, top, width(), qMax(0, height() - top - PanelFoot->height()));
}

QString TSelectForm::RowKind(int row) const
{
    if (row < 1 || row > MaxRows)
        return {};
    const int entry = zd[row - 1]->currentIndex();
    // value() gives an empty text for an entry beyond the list, and SetupConditionRow treats an
    // empty kind like a text field.
    return entry >= 0 ? FieldKinds.value(entry) : QString();
}

// A text that is not a number from 1 to 10 is ignored. The operator box is rebuilt from scratch,
// so an operator chosen earlier is lost; a caller that wants a particular one sets it after this
// call.
void TSelectForm::SetupConditionRow(const QString &rowText)
{
    bool ok = false;
    const int row = rowText.toInt(&ok);
    if (!ok || row < 1 || row > MaxRows)
        return;
    const int i = row - 1;
    const QString kind = RowKind(row);
    TqyComboBoxValue *ops = tj[i];
    ops->Clear();
    ops->AddItemValue(QString(), QStringLiteral("99"));
    ops->AddItemValue(QStringLiteral("等于"), QStringLiteral("0"));
    ops->AddItemValue(QStringLiteral("不等于"), QStringLiteral("1"));
    if (kind == FilterKind::Number || kind == FilterKind::Date) {
        ops->AddItemValue(QStringLiteral("大于"), QStringLiteral("6"));
        ops->AddItemValue(QStringLiteral("小于"), QStringLiteral("7"));
    } else {
        ops->AddItemValue(QStringLiteral("开头是"), QStringLiteral("2"));
        ops->AddItemValue(QStringLiteral("结尾是"), QStringLiteral("3"));
        ops->AddItemValue(QStringLiteral("包含"), QStringLiteral("4"));
        ops->AddItemValue(QStringLiteral("不包含"), QStringLiteral("5"));
    }
    // Entry 0 is the blank operator, so index 1 preselects "等于".
    ops->setCurrentIndex(1);
    const bool number = kind == FilterKind::Number;
    const bool date = kind == FilterKind::Date;
    Edit[i]->setVisible(!number && !date);
    cEdit[i]->setVisible(number);
    dEdit[i]->setVisible(date);
    if (date) {
        dEdit[i]->setShowCheckbox(true);
        dEdit[i]->SetDateTime(DefaultAccountDate());
        dEdit[i]->setChecked(true);
    }
}

void TSelectForm::zdChange(int row)
{
    SetupConditionRow(QString::number(row));
}

void TSelectForm::showRow(int row)
{
    const int i = row - 1;
    zd[i]->show();
    tj[i]->show();
    Edit[i]->show();
}

void TSelectForm::growByRow()
{
    // Taller by one row and half of that higher up, so the dialog stays centred. The base
    // dialog fixes its size once shown.
    const QSize s(width(), height() + 30);
    // A fixed size would limit the resize below, so the limits are lifted first. They are set
    // again only when the dialog is already on screen.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(s);
    if (isVisible())
        setFixedSize(s);
    move(x(), y() - 15);
}

void TSelectForm::ToolButton1Click(QObject *)
{
    if (m_rowCount >= MaxRows)
        return;
    ++m_rowCount;
    showRow(m_rowCount);
    // The new row's field box may already have a field selected without any change by the user, so
    // the operators and the editor are set up here instead of waiting for zdChange.
    SetupConditionRow(QString::number(m_rowCount));
    growByRow();
    if (m_rowCount >= MaxRows)
        ToolButton1->setEnabled(false);
}

void TSelectForm::FormShow(QObject *Sender)
{
    TBaseDialogForm::FormShow(Sender);
    restoreRows();
}

void TSelectForm::restoreRows()
{
    if (!iniExists())
        return;
    TqyIniFile ini(IniFilename());
    const int saved = ini.ReadInteger(Section, QStringLiteral("iCount"), 0);
    if (saved <= 0)
        return;
    const QStringList names = zd[0]->Values();
    int filled = 0;
    // k counts saved rows and row counts filled ones, so skipped fields leave no gap: with three
    // saved rows whose second field is no longer offered, k = 1 fills row 1 and k = 3 fills row 2.
    for (int k = 1; k <= saved; ++k) {
        const QString key = QString::number(k);
        const QString name = ini.ReadString(Section, QStringLiteral("FieldName") + key, QString());
        if (name.isEmpty() || !listedName(names, name))
            continue;
        if (filled >= MaxRows)
            break;
        const int row = ++filled;
        const int i = row - 1;
        m_rowCount = row;
        showRow(row);
        // The order matters: the kind is read from the selected field, the setup then rebuilds the
        // operator box and chooses the editor, and only after that can the saved operator and
        // value be put in without being overwritten.
        zd[i]->SetValue(name);
        SetupConditionRow(QString::number(row));
        tj[i]->SetValue(ini.ReadString(Section, QStringLiteral("FieldTJ") + key, QStringLiteral("0")));
        const QString value = ini.ReadString(Section, QStringLiteral("FieldValue") + key, QString());
        if (!Edit[i]->isHidden()) {
            Edit[i]->setText(value);
        } else if (!cEdit[i]->isHidden()) {
            bool ok = false;
            const double v = value.trimmed().toDouble(&ok);
            // A saved text that does not read as a number becomes 0.
            cEdit[i]->setValue(ok ? v : 0);
        } else if (!dEdit[i]->isHidden()) {
            const QDateTime d = qyStrToDateTime(value, DefaultAccountDate());
            if (d.isValid())
                dEdit[i]->SetDateTime(d);
        }
        // Row 1 is there from the start; every further row makes room for itself.
        if (row > 1)
            growByRow();
    }
    if (m_rowCount >= MaxRows)
        ToolButton1->setEnabled(false);
}

QString TSelectForm::RowValueText(int row) const
{
    const int i = row - 1;
    if (!Edit[i]->isHidden())
        return Edit[i]->text();
    if (!cEdit[i]->isHidden())
        return numberText(cEdit[i]->Value());
    return qyDateToStr(dEdit[i]->Date());
}

// Differs from RowValueText only for dates: an unticked date gives an empty text here, while the
// saved form keeps the date. The editors are tested with isHidden() because the caller reads them
// after the dialog has closed, when isVisible() would be false for each of them.
QString TSelectForm::RowConditionValue(int row) const
{
    const int i = row - 1;
    if (!Edit[i]->isHidden())
        return Edit[i]->text();
    if (!cEdit[i]->isHidden())
        return numberText(cEdit[i]->Value());
    return dEdit[i]->Checked() ? qyDateToStr(dEdit[i]->Date()) : QString();
}

void TSelectForm::BBtnOKClick(QObject *)
{
    if (iniExists()) {
        TqyIniFile ini(IniFilename());
        // Keys of rows beyond iCount, left by an earlier and longer save, do no harm: restoreRows
        // reads no further than this count.
        ini.WriteInteger(Section, QStringLiteral("iCount"), m_rowCount);
        for (int k = 1; k <= m_rowCount; ++k) {
            const QString key = QString::number(k);
            ini.WriteString(Section, QStringLiteral("FieldName") + key, zd[k - 1]->GetValue());
            ini.WriteString(Section, QStringLiteral("FieldTJ") + key, tj[k - 1]->GetValue());
            ini.WriteString(Section, QStringLiteral("FieldValue") + key, RowValueText(k));
        }
        ini.UpdateFile();
    }
    done(ModalResult::mrOk);
}
