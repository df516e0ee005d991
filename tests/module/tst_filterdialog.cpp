// The filter dialog on a real list frame: field entries and editors by kind, conditions
// applied to the list, remembering and restoring the rows in the ini file.
#include "ListFrameFixture.h"
#include "BaseListFrame_Select.h"
#include "TFilterConditionSet.h"
#include "ModalScript.h"
#include "RecordingWaitForm.h"
#include "TCurrencyEdit.h"
#include "TQyEdit.h"
#include "TqyComboBoxValue.h"
#include "TqyfDateTimePicker.h"
#include "qyIni.h"
#include "qyPubUtils.h"
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// L_ID, ZQDM, ZQJC, D_DATE, N_SL, state, VC_LLR, VC_FHR
RecordSet::Ptr records()
{
    auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("ZQDM", FieldType::String),
                                 FieldDef("ZQJC", FieldType::String), FieldDef("D_DATE", FieldType::Date),
                                 FieldDef("N_SL", FieldType::Float), FieldDef("state", FieldType::Integer),
                                 FieldDef("VC_LLR", FieldType::String), FieldDef("VC_FHR", FieldType::String)});
    // The names differ by outer spaces and by letter case, so that trimming and case-sensitive
    // comparison give visibly different results.
    const QStringList names{"国债一号", " 国债一号 ", "Gz", "gz", "国开债", "国债一号"};
    // Row i gets the date September 25 plus i days, the amount 100.5 * i and the state i - 1. Row
    // 3, for example, has September 28, 301.5 and state 2. The expected ids in the tests follow
    // from this.
    for (int i = 1; i <= 6; ++i)
        rs->appendRow({i, QStringLiteral("Z%1").arg(i), names.at(i - 1), QDate(2024, 9, 25).addDays(i), 100.5 * i, i - 1,
                       "1", QVariant()});
    return rs;
}

QList<int> ids(TADODataSet *ds)
{
    // Column 0 is L_ID, so the result shows which records survived and in what order.
    QList<int> out;
    for (int p = 0; p < ds->RecordCount(); ++p)
        out << ds->valueAt(p, 0).toInt();
    return out;
}

// Sets row n of the dialog: field, operator, value in the row's editor.
void setRow(TSelectForm *d, int n, const QString &field, const QString &op, const QVariant &value)
{
    // Rows are counted from 1 by the tests, while the control arrays start at 0.
    const int i = n - 1;
    // The field goes first, because choosing it decides which operators are offered and which
    // editor is shown.
    d->zd[i]->SetValue(field);
    d->tj[i]->SetValue(op);
    // isHidden() reports an explicit hide, so the choice of editor does not depend on the dialog
    // itself being on screen. The date editor is what remains, and a null value unticks it.
    if (!d->Edit[i]->isHidden())
        d->Edit[i]->setText(value.toString());
    else if (!d->cEdit[i]->isHidden())
        d->cEdit[i]->setValue(value.toDouble());
    else if (value.isNull())
        d->dEdit[i]->setChecked(false);
    else
        d->dEdit[i]->SetDate(value.toDate());
}

} // namespace

// Drives the list's find action through a scripted modal dialog and checks the records left in the
// list, the state of the dialog and the contents of the ini file. Each test function, and each
// data row, runs between its own init() and cleanup(), so the saved conditions of one do not reach
// the next.
class TestFilterDialog : public QObject
{
    Q_OBJECT
    ListFrameFixture f;
    std::unique_ptr<QTemporaryDir> dir;
    QString ini;

    TSelectForm *dialogOf(QDialog *d) { return qobject_cast<TSelectForm *>(d); }

    // Opens find; steps fill the dialog, which is shown (so it restores) and ended by OK
    // when steps set answer to it. Returns how many dialogs were shown.
    int answer = ModalResult::mrCancel;
    int find(const std::function<void(TSelectForm *)> &steps)
    {
        ModalScript modal([&](QDialog *d) {
            auto *s = dialogOf(d);
            // A dialog of another type is not filled in; it is just answered with 2.
            if (!s)
                return 2;
            s->show();
            answer = ModalResult::mrCancel;   // a failed check inside steps ends unconfirmed
            // A failed check macro returns from steps alone, so control comes back here and the
            // dialog still gets closed.
            steps(s);
            if (answer == ModalResult::mrOk)
                QTest::mouseClick(s->BBtnOK, Qt::LeftButton);
            else
                s->reject();
            return s->result();
        });
        // The dialog count is read right after this call, so the whole dialog run has to take
        // place inside it.
        f.frame->acFind->trigger();
        return int(modal.dialogs().size());
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        ini = dir->filePath("qyhost.ini");
        // The file must exist, even if empty: without it the conditions are not remembered, as
        // withoutIniFileNothingIsRemembered() shows.
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        setIniFilename(ini);
        f.setUp();
        // The pointer comes in by reference. The first call creates the data set with the form as
        // its owner; later calls reuse it and give it a fresh record set, which brings back the
        // records a filter removed.
        f.frame->OnRefresh = [this](TADODataSet *&ds) {
            if (!ds)
                ds = new TADODataSet(f.form);
            ds->setRecordset(records());
        };
        f.frame->setLookField("L_ID");
        f.frame->ApplyColumnSpec(f.frame->FindColumn("D_DATE", true), "title=日期");
        f.frame->ApplyColumnSpec(f.frame->FindColumn("N_SL", true), "title=数量");
        // records() has no field of this name, so the column must not turn up among the entries of
        // the dialog.
        f.frame->ApplyColumnSpec(f.frame->FindColumn("HIDDEN", true), "title=隐藏");
        f.scriptUsers();
        f.frame->SetVerifyEnabled(true);
        f.frame->SetMultiSelect(true);
        // Loads the list through OnRefresh, which therefore has to be assigned before this point.
        f.frame->RefreshList();
        QCOMPARE(f.ds()->RecordCount(), 6);
    }
    void cleanup()
    {
        // The fixture goes first and the directory last, since destroying the QTemporaryDir
        // deletes the ini file with it.
        f.tearDown();
        setIniFilename(QString());
        dir.reset();
    }

    void entriesAndEditors()
    {
        // Filled while the dialog is open and compared after find() returns.
        QStringList titles, kinds;
        QList<bool> numberShown, dateShown;
        find([&](TSelectForm *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("筛选条件设置"));
            QVERIFY(d->PanelHead->isHidden());
            QCOMPARE(d->height(), 150);
            QCOMPARE(d->RowCount(), 1);
            // The check-box column, hidden columns and fields the data set lacks are skipped.
            for (int i = 0; i < d->zd[9]->count(); ++i)
                titles << d->zd[9]->itemText(i);
            QCOMPARE(d->zd[9]->Values().first(), QStringLiteral("state"));
            kinds = d->FieldKinds;
            // state: a number field with lookup texts is compared by its texts.
            QCOMPARE(d->tj[0]->Values(), (QStringList{"99", "0", "1", "2", "3", "4", "5"}));
            QCOMPARE(d->tj[0]->currentText(), QStringLiteral("等于"));
            QVERIFY(!d->Edit[0]->isHidden());
            d->zd[0]->SetValue("L_ID");
            QCOMPARE(d->tj[0]->Values(), (QStringList{"99", "0", "1", "6", "7"}));
            QCOMPARE(d->tj[0]->currentText(), QStringLiteral("等于"));
            QVERIFY(!d->cEdit[0]->isHidden() && d->Edit[0]->isHidden());
            d->zd[0]->SetValue("ZQJC");
            QCOMPARE(d->tj[0]->Values(), (QStringList{"99", "0", "1", "2", "3", "4", "5"}));
            // The operator 99 is displayed as an empty entry.
            QCOMPARE(d->tj[0]->itemText(0), QString());
            QVERIFY(!d->Edit[0]->isHidden() && d->cEdit[0]->isHidden() && d->dEdit[0]->isHidden());
            d->zd[0]->SetValue("D_DATE");
            QVERIFY(!d->dEdit[0]->isHidden() && d->Edit[0]->isHidden());
            QVERIFY(d->dEdit[0]->ShowCheckbox() && d->dEdit[0]->Checked());
            QCOMPARE(d->dEdit[0]->Date(), DefaultAccountDate().date());
            // Adding rows: 30 pixels taller each, up to ten rows.
            for (int n = 2; n <= 10; ++n) {
                QVERIFY(d->ToolButton1->isEnabled());
                QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
                QCOMPARE(d->RowCount(), n);
                QVERIFY(d->zd[n - 1]->isVisible());
                // The first row sits at 40, so the tenth lands at 40 + 30 * 9 = 310.
                QCOMPARE(d->zd[n - 1]->y(), 40 + 30 * (n - 1));
            }
            QCOMPARE(d->height(), 150 + 9 * 30);
            QVERIFY(!d->ToolButton1->isEnabled());
            answer = ModalResult::mrCancel;
        });
        // Titles and kinds correspond by index: the state column comes first and counts as a
        // string, although its field is an integer.
        QCOMPARE(titles, (QStringList{"状态", "编号", "证券代码", "证券简称", "日期", "数量", "修改人", "复核人"}));
        QCOMPARE(kinds, (QStringList{"string", "number", "string", "string", "date", "number", "string", "string"}));
    }

    void conditions_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QList<int>>("kept");
        QTest::newRow("empty operator keeps all") << "ZQJC" << "99" << QVariant("x") << QList<int>{1, 2, 3, 4, 5, 6};
        // The leading spaces of the value and the outer spaces of record 2 are both ignored.
        QTest::newRow("equal after trimming") << "ZQJC" << "0" << QVariant("  国债一号") << QList<int>{1, 2, 6};
        QTest::newRow("equal is case-sensitive") << "ZQJC" << "0" << QVariant("gz") << QList<int>{4};
        // Record 4 is dated September 29 itself and drops out, because the comparison is strict.
        QTest::newRow("date greater") << "D_DATE" << "6" << QVariant(QDate(2024, 9, 29)) << QList<int>{5, 6};
        // Unticking leaves an empty value, and "ends with" accepts an empty value, so the six
        // records stay.
        QTest::newRow("date unticked is empty") << "D_DATE" << "3" << QVariant() << QList<int>{1, 2, 3, 4, 5, 6};
        QTest::newRow("number less") << "N_SL" << "7" << QVariant(301.5) << QList<int>{1, 2};
        // 100.5 * 3 is exactly 301.5 in binary floating point, so equality is reliable here.
        QTest::newRow("number equal") << "N_SL" << "0" << QVariant(301.5) << QList<int>{3};
        // The state is matched by its text: codes 0 and 1 contain the value, and they belong to
        // records 1 and 2.
        QTest::newRow("state contains 复核") << "state" << "4" << QVariant("复核") << QList<int>{1, 2};
        QTest::newRow("state equals 复核") << "state" << "0" << QVariant("复核") << QList<int>{2};
        QTest::newRow("every record fails") << "ZQDM" << "2" << QVariant("X") << QList<int>{};
    }
    void conditions()
    {
        QFETCH(QString, field);
        QFETCH(QString, op);
        QFETCH(QVariant, value);
        QFETCH(QList<int>, kept);
        // Selected before filtering, so that the cases that remove record 1 show what becomes of
        // its selection.
        f.frame->SelectedIDs()->AddUnique(QVariant(1));
        RecordingWaitForm wait;
        QCOMPARE(find([&](TSelectForm *d) {
                     setRow(d, 1, field, op, value);
                     answer = ModalResult::mrOk;
                 }),
                 1);
        QCOMPARE(ids(f.ds()), kept);
        // Controls must be enabled again in every case, including the one that empties the list.
        QVERIFY(!f.ds()->ControlsDisabled());
        QCOMPARE(f.grid()->gridModel()->rowCount(), kept.size());
        QCOMPARE(wait.texts(), (QStringList{"正在努力为您筛选数据，请稍候...", "筛选数据成功"}));
        QVERIFY(!wait.isShown());
        // The cursor ends on the first remaining record, or at 0 when none is left.
        QCOMPARE(f.ds()->RecNo(), kept.isEmpty() ? 0 : 1);
        // Removed records stay selected until the next reload.
        QCOMPARE(f.selected(), QVariantList{1});
        f.frame->RefreshList();
        QCOMPARE(f.ds()->RecordCount(), 6);
    }

    void severalRowsAllMustHold()
    {
        find([&](TSelectForm *d) {
            // This keeps records 1, 2 and 6; record 5 has another character between the two. The
            // second row then drops record 2, whose state text equals the value.
            setRow(d, 1, "ZQJC", "4", "国债");
            // The second row has to be added before setRow() fills it, as it starts out hidden.
            QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
            setRow(d, 2, "state", "1", "复核");
            answer = ModalResult::mrOk;
        });
        QCOMPARE(ids(f.ds()), (QList<int>{1, 6}));
    }

    void cancelSavesNothing()
    {
        find([&](TSelectForm *d) {
            setRow(d, 1, "ZQJC", "0", "国开债");
            answer = ModalResult::mrCancel;
        });
        QCOMPARE(f.ds()->RecordCount(), 6);
        QVERIFY(!TqyIniFile(ini).SectionExists("LastSelect"));
    }

    void savedAndRestored()
    {
        find([&](TSelectForm *d) {
            // This row alone decides the result: the smallest amount, 100.5, exceeds 100.25, and
            // the latest date, October 1, lies before October 3. The other two rows are there to
            // save a number and a date.
            setRow(d, 1, "ZQJC", "4", "国");
            QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
            setRow(d, 2, "N_SL", "6", 100.25);
            QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
            setRow(d, 3, "D_DATE", "7", QDate(2024, 10, 3));
            answer = ModalResult::mrOk;
        });
        QCOMPARE(ids(f.ds()), (QList<int>{1, 2, 5, 6}));
        TqyIniFile file(ini);
        QCOMPARE(file.ReadInteger("LastSelect", "iCount", 0), 3);
        // Saved keys are numbered from 1, and numbers and dates are stored as text, dates in
        // year-month-day form.
        QCOMPARE(file.ReadString("LastSelect", "FieldName2", ""), QStringLiteral("N_SL"));
        QCOMPARE(file.ReadString("LastSelect", "FieldTJ2", ""), QStringLiteral("6"));
        QCOMPARE(file.ReadString("LastSelect", "FieldValue2", ""), QStringLiteral("100.25"));
        QCOMPARE(file.ReadString("LastSelect", "FieldValue3", ""), QStringLiteral("2024-10-03"));

        // Reloading restores the six records, so the second run filters the full list again with
        // the restored rows.
        f.frame->RefreshList();
        find([&](TSelectForm *d) {
            QCOMPARE(d->RowCount(), 3);
            QCOMPARE(d->height(), 150 + 2 * 30);
            QCOMPARE(d->zd[0]->GetValue(), QStringLiteral("ZQJC"));
            QCOMPARE(d->tj[0]->GetValue(), QStringLiteral("4"));
            QCOMPARE(d->Edit[0]->text(), QStringLiteral("国"));
            QCOMPARE(d->cEdit[1]->Value(), 100.25);
            QVERIFY(!d->cEdit[1]->isHidden());
            QCOMPARE(d->dEdit[2]->Date(), QDate(2024, 10, 3));
            QVERIFY(d->zd[3]->isHidden());
            answer = ModalResult::mrOk;
        });
        QCOMPARE(ids(f.ds()), (QList<int>{1, 2, 5, 6}));
    }

    void tenRowsRestoredAndUnknownFieldsSkipped()
    {
        {
            // The block limits the lifetime of this object, so it is gone before the dialog reads
            // the file.
            TqyIniFile file(ini);
            file.WriteInteger("LastSelect", "iCount", 13);
            for (int k = 1; k <= 13; ++k) {
                const QString n = QString::number(k);
                // Rows 1 and 4 name fields this list lacks (one only as part of a name).
                const QString name = QLatin1String(k == 1 ? "NOPE" : k == 4 ? "ZQ" : k == 2 ? "D_DATE" : "ZQDM");
                file.WriteString("LastSelect", "FieldName" + n, name);
                file.WriteString("LastSelect", "FieldTJ" + n, "1");
                file.WriteString("LastSelect", "FieldValue" + n, k == 2 ? "bad date" : "Z" + n);
            }
            QVERIFY(file.UpdateFile());
        }
        find([&](TSelectForm *d) {
            // Of 13 saved rows, 1 and 4 are skipped, which leaves 11 for ten places. Rows 2, 3 and
            // 5 to 12 are used, and row 13 no longer fits.
            QCOMPARE(d->RowCount(), 10);
            QVERIFY(!d->ToolButton1->isEnabled());
            QCOMPARE(d->height(), 150 + 9 * 30);
            QCOMPARE(d->zd[0]->GetValue(), QStringLiteral("D_DATE"));
            QCOMPARE(d->dEdit[0]->Date(), DefaultAccountDate().date());   // a bad date falls back
            QCOMPARE(d->zd[1]->GetValue(), QStringLiteral("ZQDM"));
            QCOMPARE(d->Edit[1]->text(), QStringLiteral("Z3"));
            QCOMPARE(d->Edit[2]->text(), QStringLiteral("Z5"));   // saved row 4 skipped
            QCOMPARE(d->Edit[9]->text(), QStringLiteral("Z12"));
            QCOMPARE(d->tj[9]->GetValue(), QStringLiteral("1"));
            answer = ModalResult::mrCancel;
        });
    }

    void withoutIniFileNothingIsRemembered()
    {
        // init() has created the file, so it is removed here before the dialog opens.
        QFile::remove(ini);
        find([&](TSelectForm *d) {
            setRow(d, 1, "ZQDM", "0", "Z1");
            answer = ModalResult::mrOk;
        });
        // The filter itself works without the file, and confirming must not create one.
        QCOMPARE(ids(f.ds()), QList<int>{1});
        QVERIFY(!QFile::exists(ini));
    }

    void noColumnToFilter()
    {
        // The check-box column stays visible but offers no field to filter by.
        for (TColumnEh *c : f.grid()->columnList())
            if (!c->Checkboxes())
                c->setVisible(false);
        // No dialog appears, so the step that would confirm it does not run. One recorded message
        // box takes its place, and the list stays complete.
        QCOMPARE(find([this](TSelectForm *) { answer = ModalResult::mrOk; }), 0);
        QCOMPARE(f.boxes->calls().size(), 1);
        QCOMPARE(f.ds()->RecordCount(), 6);
    }
};

// Real widgets are shown and clicked, which requires a full QApplication.
QTEST_MAIN(TestFilterDialog)
#include "tst_filterdialog.moc"
