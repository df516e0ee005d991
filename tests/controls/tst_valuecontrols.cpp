/*
 * Exercises the input controls through their own methods, through properties looked up by name,
 * and through simulated keys and mouse, checking the value each holds, the text it shows and how
 * often its change callback fires. The combo box pairs shown texts with codes, the date controls
 * can hold null, and the number and text edits format or filter what is typed. The file dialogs
 * are run with a replacement function that records the request and returns chosen names, an empty
 * list meaning cancelled. That function stays installed until replaced, so tests put the previous
 * one back.
 */
#include "TOpenDialog.h"
#include "SystemMouse.h"
#include "TCurrencyEdit.h"
#include "TDateTimePicker.h"
#include "TQyEdit.h"
#include "TqyComboBoxValue.h"
#include "TqyfDateTimePicker.h"
#include "TextRecorder.h"

#include <QAbstractItemView>
#include <QToolTip>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

// The slots run in declaration order and each builds its own controls. What can leak between them
// is process-wide state: the tool tip, the current directory, the environment and the file dialog
// function, which the tests therefore reset.
class TestValueControls : public QObject
{
    Q_OBJECT
private slots:
    void comboSelectsByValue();
    void comboFullListsAndRefreshSwitch();
    void comboReadOnlyRefusesChanges();
    void comboOpeningClickPicksNothing_data();
    void comboOpeningClickPicksNothing();
    void comboLongTextElided();
    void propertiesByName_data();
    void propertiesByName();
    void qyPickerNullWhenUnticked();
    void qyPickerWithoutBoxTakesNull();
    void plainPickerBlankFormat();
    void calendars();
    void formatFloat_data();
    void formatFloat();
    void currencyEdit();
    void editKeyPressAndKinds();
    void editButton();
    void openDialog();
    void saveDialogAddsExtension();
    void saveDialogStartFolder();
};

// The combo box keeps two parallel lists, texts and codes, and selects by code. Here code 2 is at
// index 2, so setting it shows 已完成. OnChange also fires for changes made by code, but only when
// the selection moves.
void TestValueControls::comboSelectsByValue()
{
    TqyComboBoxValue cb(nullptr, QStringLiteral("cbbwczt"));
    cb.setItemsText(QStringLiteral("<全部>,未完成,已完成"), QStringLiteral("0,1,2"));
    int changes = 0;
    cb.OnChange = [&](QObject *s) {
        QCOMPARE(s, &cb);
        ++changes;
    };
    // Nothing is selected after filling the lists, and that reads as an empty value.
    QCOMPARE(cb.GetValue(), QString());
    cb.SetValue(QStringLiteral("2"));
    QCOMPARE(cb.currentText(), QStringLiteral("已完成"));
    QCOMPARE(cb.GetValue(), QStringLiteral("2"));
    QCOMPARE(changes, 1);
    cb.SetValue(QStringLiteral("2"));
    QCOMPARE(changes, 1);   // no move, no change
    // An unknown code clears the selection instead of keeping the old one, and this counts as a
    // change.
    cb.SetValue(QStringLiteral("9"));
    QCOMPARE(cb.ItemIndex(), -1);
    QCOMPARE(changes, 2);
    cb.AddItemValue(QStringLiteral("债券"), QStringLiteral("7"));
    // The added pair sits at index 3, after the three from setItemsText, and can be selected
    // through the property as well as the method.
    cb.setProperty("Value", QStringLiteral("7"));
    QCOMPARE(cb.property("ItemIndex").toInt(), 3);
    // An entry without a code reads as empty.
    cb.setItems({QStringLiteral("A"), QStringLiteral("B")});
    // The code list may be shorter than the text list: index 1 has the text B but no code.
    cb.setValues({QStringLiteral("1")});
    cb.setItemIndex(1);
    QCOMPARE(cb.GetValue(), QString());
    cb.Clear();
    QCOMPARE(cb.count(), 0);
    QVERIFY(cb.Values().isEmpty());
}

// The control holds full lists apart from the lists it offers. With refresh off, additions reach
// only the full lists; turning it on copies them across, and while it is on each addition appears
// at once.
void TestValueControls::comboFullListsAndRefreshSwitch()
{
    TqyComboBoxValue cb;
    cb.setListRefresh(false);
    cb.AddAllItem(QStringLiteral("上海"), QStringLiteral("1"));
    cb.AddAllItem(QStringLiteral("深圳"), QStringLiteral("2"));
    QCOMPARE(cb.count(), 0);   // collected, not offered yet
    QCOMPARE(cb.AllItems().size(), 2);
    cb.setListRefresh(true);
    QCOMPARE(cb.Items(), (QStringList{QStringLiteral("上海"), QStringLiteral("深圳")}));
    QCOMPARE(cb.Values(), (QStringList{"1", "2"}));
    cb.SetValue(QStringLiteral("2"));
    cb.AddAllItem(QStringLiteral("国内银行间"), QStringLiteral("3"));
    QCOMPARE(cb.count(), 3);
    cb.setListRefresh(false);
    // Codes come first here and texts second, the reverse of AddAllItem. The offered list keeps
    // its three old entries until refresh is turned on.
    cb.setAllLists({"3", "2"}, {QStringLiteral("国内银行间"), QStringLiteral("深圳")});
    QCOMPARE(cb.count(), 3);
    cb.setListRefresh(true);
    QCOMPARE(cb.count(), 2);
    QCOMPARE(cb.GetValue(), QStringLiteral("2"));   // kept by code
    QCOMPARE(cb.ItemIndex(), 1);
}

// Tries the ways a combo box can change or open: Down and PageDown move the selection, F4 and
// Alt+Down open the list, a letter jumps to the entry starting with it, and a click opens the
// list. Read-only must block them all.
void TestValueControls::comboReadOnlyRefusesChanges()
{
    QWidget form;
    auto *cb = new TqyComboBoxValue(&form);
    cb->setItemsText(QStringLiteral("A,B,C"), QStringLiteral("1,2,3"));
    cb->setItemIndex(0);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    cb->setProperty("ReadOnly", true);
    QTest::keyClick(cb, Qt::Key_Down);
    QTest::keyClick(cb, Qt::Key_PageDown);
    QTest::keyClick(cb, Qt::Key_F4);
    QTest::keyClick(cb, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(cb, Qt::Key_C);
    QTest::mouseClick(cb, Qt::LeftButton);
    QCOMPARE(cb->ItemIndex(), 0);
    QVERIFY(!cb->view()->isVisible());
    cb->setReadOnly(false);
    // The same key moves the selection once read-only is off, which shows that the earlier keys
    // did reach the control.
    QTest::keyClick(cb, Qt::Key_Down);
    QCOMPARE(cb->ItemIndex(), 1);
}

void TestValueControls::comboOpeningClickPicksNothing_data()
{
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("values");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("hold");   // ms between press and release
    QTest::addColumn<QPoint>("drift");
    QTest::addColumn<int>("pick");
    QTest::addColumn<QString>("picked");
    // Qt's combo popup ignores a mouse release for about one double-click interval after opening.
    // Holding 200 ms longer gets past that, so the slow rows test what happens when Qt's own guard
    // has run out; with an interval of 400 ms the hold is 600 ms.
    const int slow = QApplication::doubleClickInterval() + 200;
    // The category box of a new record: one entry, none selected.
    QTest::newRow("one entry, none selected, quick") << "债券" << "2" << -1 << 0 << QPoint() << 0 << "2";
    QTest::newRow("one entry, none selected, slow") << "债券" << "2" << -1 << slow << QPoint() << 0 << "2";
    QTest::newRow("one entry, none selected, slow and wobbling") << "债券" << "2" << -1 << slow << QPoint(4, 2) << 0 << "2";
    // Starts on index 1 with code 1 and later picks row 2, so a stray selection would show as a
    // changed value and not only as a change from nothing.
    QTest::newRow("three entries, second selected, slow") << "<全部>,未完成,已完成" << "0,1,2" << 1 << slow << QPoint(0, 3) << 2 << "2";
}

// The click that opens the list must not also choose an entry. Press, hold, drift and release have
// to leave the list open and the value untouched; only a second, separate click on a row may
// select, and it must fire OnChange exactly once.
void TestValueControls::comboOpeningClickPicksNothing()
{
    QFETCH(QString, items);
    QFETCH(QString, values);
    QFETCH(int, selected);
    QFETCH(int, hold);
    QFETCH(QPoint, drift);
    QFETCH(int, pick);
    QFETCH(QString, picked);
    QWidget form;
    form.resize(400, 300);
    auto *cb = new TqyComboBoxValue(&form, QStringLiteral("cbbZclb"));
    cb->setGeometry(88, 80, 200, 20);
    cb->setItemsText(items, values);
    cb->setItemIndex(selected);
    // Empty in the rows with nothing selected, and 1 in the row that starts on the second entry.
    const QString before = cb->GetValue();
    int changes = 0;
    cb->OnChange = [&](QObject *) { ++changes; };
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The box is 200 by 20, so the press is at (100, 10). The largest drift ends within a few
    // pixels, for instance at (104, 12), and stays inside the box.
    const QPoint at(cb->width() / 2, cb->height() / 2);
    SystemMouse::press(cb, at);
    // The list opens on the press, so it is already visible before any release.
    QAbstractItemView *v = cb->view();
    QVERIFY(v->isVisible());
    if (hold > 0)
        QTest::qWait(hold);
    if (!drift.isNull())
        SystemMouse::move(cb, at + drift);
    SystemMouse::release(cb, at + drift);
    // Gives queued events time to close the list or select a row, if the release wrongly did so.
    QTest::qWait(20);
    QVERIFY(v->isVisible());
    QCOMPARE(cb->GetValue(), before);
    QCOMPARE(changes, 0);

    // visualRect is in viewport coordinates, so the click is sent to the viewport and not to the
    // view.
    SystemMouse::click(v->viewport(), v->visualRect(v->model()->index(pick, 0)).center());
    QTRY_VERIFY(!v->isVisible());
    QCOMPARE(cb->GetValue(), picked);
    QCOMPARE(changes, 1);
}

// Text too wide for the closed box is painted with an ellipsis, and hovering then shows the whole
// text; when the text fits, hovering shows the hint instead.
void TestValueControls::comboLongTextElided()
{
    QWidget form;
    auto *cb = new TqyComboBoxValue(&form, QStringLiteral("cbbzcfl_new"));
    const QString whole = QStringLiteral("以公允价值计量且变动计入当期损益的金融资产");
    cb->setGeometry(10, 10, 200, 20);
    cb->setItemsText(whole, QStringLiteral("6"));
    cb->SetValue(QStringLiteral("6"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(cb->shownTextElided());
    // What the closed box paints: the start of the text and the ellipsis, inside the box.
    const TextRecorder::Text painted = TextRecorder::joined(cb);
    // Checks what is really painted, not the stored text: it ends in an ellipsis, is otherwise an
    // unchanged start of the whole text, and stays within the box's width.
    QVERIFY2(painted.text.endsWith(QChar(0x2026)), qPrintable(painted.text));
    QVERIFY(whole.startsWith(painted.text.chopped(1)));
    QVERIFY(painted.rect.right() <= cb->width());
    // Hovering shows it whole.
    QHelpEvent tip(QEvent::ToolTip, QPoint(20, 10), cb->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(cb, &tip);
    QTRY_COMPARE(QToolTip::text(), whole);
    QToolTip::hideText();
    // Waits until the old tip is gone, since QToolTip::text() is shared by the whole application
    // and the next check must see a new one.
    QTRY_VERIFY(!QToolTip::isVisible());
    // A text that fits is painted whole, and the hint stays the tool tip.
    cb->setItemsText(QStringLiteral("债券"), QStringLiteral("2"));
    cb->SetValue(QStringLiteral("2"));
    cb->setHint(QStringLiteral("资产类别"));
    QVERIFY(!cb->shownTextElided());
    QCOMPARE(TextRecorder::joined(cb).text, QStringLiteral("债券"));
    QApplication::sendEvent(cb, &tip);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("资产类别"));
    QToolTip::hideText();
}

// Lists the property names that must be declared on each control. A group shared by all six kinds
// is joined with the names particular to one kind.
void TestValueControls::propertiesByName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("props");
    const QStringList common{"Enabled", "TabStop", "Color", "Hint", "Left", "Top", "Width", "Height"};
    QTest::newRow("TqyComboBoxValue") << "TqyComboBoxValue" << (common + QStringList{"ReadOnly", "Value", "Text", "ItemIndex", "Items", "Values"});
    QTest::newRow("TQyEdit") << "TQyEdit" << (common + QStringList{"ReadOnly", "Text", "MaxLength"});
    QTest::newRow("TCurrencyEdit") << "TCurrencyEdit" << (common + QStringList{"ReadOnly", "Text", "Value", "DisplayFormat"});
    QTest::newRow("TqyfDateTimePicker") << "TqyfDateTimePicker" << (common + QStringList{"ReadOnly", "Value", "Date", "Checked", "ShowCheckbox", "Format"});
    QTest::newRow("TDateTimePicker") << "TDateTimePicker" << (common + QStringList{"Date", "DateTime", "Checked", "ShowCheckbox", "Format"});
    QTest::newRow("TqyfMonthCalendar") << "TqyfMonthCalendar" << (common + QStringList{"ReadOnly", "Value", "Date"});
}

// Builds the control named by the row and checks it through the meta-object alone. The last branch
// takes any name not matched before, so a new kind in the table needs its own branch here.
void TestValueControls::propertiesByName()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, props);
    std::unique_ptr<QWidget> w;
    if (kind == QLatin1String("TqyComboBoxValue"))
        w = std::make_unique<TqyComboBoxValue>();
    else if (kind == QLatin1String("TQyEdit"))
        w = std::make_unique<TQyEdit>();
    else if (kind == QLatin1String("TCurrencyEdit"))
        w = std::make_unique<TCurrencyEdit>();
    else if (kind == QLatin1String("TqyfDateTimePicker"))
        w = std::make_unique<TqyfDateTimePicker>();
    else if (kind == QLatin1String("TDateTimePicker"))
        w = std::make_unique<TDateTimePicker>();
    else
        w = std::make_unique<TqyfMonthCalendar>();
    // The index shows that the property is declared. Setting and reading alone would not, because
    // setProperty on an undeclared name creates a dynamic property that reads back the same value.
    for (const QString &p : props)
        QVERIFY2(w->metaObject()->indexOfProperty(p.toLatin1().constData()) >= 0, qPrintable(kind + "." + p));
    // The read-only colour goes in and comes back by name.
    QVERIFY(w->setProperty("Color", QColor(240, 240, 240)));
    QCOMPARE(w->property("Color").value<QColor>(), QColor(240, 240, 240));
    QVERIFY(w->setProperty("TabStop", false));
    QCOMPARE(w->property("TabStop").toBool(), false);
    QVERIFY(w->setProperty("TabStop", true));
    QCOMPARE(w->property("TabStop").toBool(), true);
    // Class tests the base dialog relies on.
    QCOMPARE(w->inherits("TCustomEdit"), kind == QLatin1String("TQyEdit") || kind == QLatin1String("TCurrencyEdit"));
    QCOMPARE(w->inherits("TCommonCalendar"), kind == QLatin1String("TDateTimePicker"));
    // TqyComboBoxValue does not begin with Tqyf, so the prefix picks out just the picker and the
    // calendar.
    QCOMPARE(w->inherits("TqyfCommonCalendar"), kind.startsWith(QLatin1String("Tqyf")));
}

// With a check box, the tick decides whether the picker has a value. Unticking makes it null but
// keeps the date, so ticking again brings back 3 November 2011. Setting null unticks the box, and
// setting a date ticks it.
void TestValueControls::qyPickerNullWhenUnticked()
{
    TqyfDateTimePicker p(nullptr, QStringLiteral("dEdit1"));
    p.setShowCheckbox(true);
    p.SetDate(QDate(2011, 11, 3));
    QCOMPARE(p.Value().toDateTime().date(), QDate(2011, 11, 3));
    QVERIFY(p.Checked());
    p.box()->checkBox()->click();   // the user unticks
    QVERIFY(p.Value().isNull());
    QVERIFY(p.IsNull());
    p.box()->checkBox()->click();
    QCOMPARE(p.Date(), QDate(2011, 11, 3));
    p.setValue(QVariant());
    QVERIFY(p.IsNull());
    QVERIFY(!p.box()->checkBox()->isChecked());
    p.SetDateTime(QDateTime(QDate(2012, 1, 2), QTime(10, 30)));
    QVERIFY(p.Checked());
    QCOMPARE(p.Text(), QStringLiteral("2012-01-02"));
    // A format of a single quote blanks the shown text without touching the date; an empty format
    // goes back to the default display.
    p.setFormat(QStringLiteral("'"));
    QCOMPARE(p.Text(), QString());
    QCOMPARE(p.Date(), QDate(2012, 1, 2));
    p.setFormat(QString());
    QCOMPARE(p.Text(), QStringLiteral("2012-01-02"));
    // setValue also takes a date as eight digits or as a day number. Day 40850 is 3 November 2011,
    // which puts day 0 at 30 December 1899.
    p.setValue(QStringLiteral("20111103"));
    QCOMPARE(p.Date(), QDate(2011, 11, 3));
    p.setValue(40850.0);   // day number
    QCOMPARE(p.Date(), QDate(2011, 11, 3));
}

// Without a check box the picker can still be null, shown as empty text, and setting a date ends
// that. Unlike the combo box, it does not fire OnChange for values set by code, only for edits
// made in its inner editor.
void TestValueControls::qyPickerWithoutBoxTakesNull()
{
    TqyfDateTimePicker p;
    int changes = 0;
    p.OnChange = [&](QObject *) { ++changes; };
    p.setValue(QVariant());
    QVERIFY(p.IsNull());
    QCOMPARE(p.Text(), QString());
    p.SetDate(QDate(2020, 2, 29));
    QCOMPARE(p.Text(), QStringLiteral("2020-02-29"));
    QCOMPARE(changes, 0);   // set by code
    p.box()->editor()->setDate(QDate(2020, 3, 1));   // as the user would
    QCOMPARE(changes, 1);
    QCOMPARE(p.Date(), QDate(2020, 3, 1));
}

// The plain picker keeps its date while unticked and blanked: once ticked again with an empty
// format, it shows the same day. Setting the blank format does not tick the box.
void TestValueControls::plainPickerBlankFormat()
{
    TDateTimePicker p;
    p.setShowCheckbox(true);
    p.setDate(QDate(2011, 11, 3));
    p.setChecked(false);
    p.setFormat(QStringLiteral("'"));
    QCOMPARE(p.Text(), QString());
    QVERIFY(!p.Checked());
    p.setChecked(true);
    p.setFormat(QString());
    QCOMPARE(p.Text(), QStringLiteral("2011-11-03"));
    QCOMPARE(p.property("Date").toDate(), QDate(2011, 11, 3));
}

void TestValueControls::calendars()
{
    TMonthCalendar m;
    m.setDate(QDate(2011, 5, 6));
    QCOMPARE(m.Date(), QDate(2011, 5, 6));
    TqyfMonthCalendar q;
    // The calendar can hold null as well, and the next SetDate replaces it with a real day.
    q.setValue(QVariant());
    QVERIFY(q.Value().isNull());
    q.SetDate(QDate(2011, 5, 7));
    QCOMPARE(q.Date(), QDate(2011, 5, 7));
    QVERIFY(q.inherits("TqyfCommonCalendar"));
}

// A format has up to three sections split by semicolons: positive, negative and zero. Given
// ,0.00;-,0.00 the value -1234.5 uses the second, whose own minus sign and grouping comma yield
// -1,234.50.
void TestValueControls::formatFloat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    const QString f = QStringLiteral(",0.00;-,0.00");
    QTest::newRow("zero") << f << 0.0 << QStringLiteral("0.00");
    QTest::newRow("grouping") << f << 1234567.891 << QStringLiteral("1,234,567.89");
    QTest::newRow("negative section") << f << -1234.5 << QStringLiteral("-1,234.50");
    QTest::newRow("small") << f << 0.005 << QStringLiteral("0.01");
    QTest::newRow("hundreds") << f << 999.0 << QStringLiteral("999.00");
    // A # decimal appears only when needed, so 2.5 does not become 2.50.
    QTest::newRow("optional decimals") << QStringLiteral("0.##") << 2.5 << QStringLiteral("2.5");
    // With no negative section, the first one is used and the minus sign is added in front.
    QTest::newRow("no negative section") << QStringLiteral("#,##0.00") << -5.0 << QStringLiteral("-5.00");
    QTest::newRow("zero section") << QStringLiteral("0.00;-0.00;零") << 0.0 << QStringLiteral("零");
    QTest::newRow("literal suffix") << QStringLiteral("0.0元") << 3.0 << QStringLiteral("3.0元");
}

void TestValueControls::formatFloat()
{
    QFETCH(QString, format);
    QFETCH(double, value);
    // QTEST compares with the column named text, which is why that column is not fetched above.
    QTEST(qyFormatFloat(format, value), "text");
}

// Typed digits can be read as a number straight away, while the grouped text appears only after
// Return: -98765.4 becomes -98,765.40 and the value stays the same.
void TestValueControls::currencyEdit()
{
    QWidget form;
    auto *e = new TCurrencyEdit(&form, QStringLiteral("cEdit1"));
    form.show();
    QCOMPARE(e->maxLength(), 21);
    QCOMPARE(e->DisplayFormat(), QStringLiteral(",0.00;-,0.00"));
    e->setValue(1234.5);
    QCOMPARE(e->text(), QStringLiteral("1,234.50"));
    e->setValue(0);
    QCOMPARE(e->property("Value").toDouble(), 0.0);
    // The typed text takes the place of the zero already there; it is not appended to it.
    QTest::keyClicks(e, QStringLiteral("-98765.4"));
    QCOMPARE(e->Value(), -98765.4);
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(e->text(), QStringLiteral("-98,765.40"));
    QCOMPARE(e->Value(), -98765.4);
    QTest::keyClicks(e, QStringLiteral("abc"));   // refused by the validator
    QCOMPARE(e->Value(), -98765.4);
}

void TestValueControls::editKeyPressAndKinds()
{
    TQyEdit e(nullptr, QStringLiteral("edtFilter"));
    QList<QChar> seen;
    // The handler gets the character by reference and can drop it by setting it to a null QChar.
    // Of the five keys typed, both quotes are dropped, leaving 600 and three changes.
    e.OnKeyPress = [&](QObject *, QChar &key) {
        seen.append(key);
        if (key == QLatin1Char('\'') || key == QLatin1Char('"'))
            key = QChar();
    };
    int changes = 0;
    e.OnChange = [&](QObject *) { ++changes; };
    QTest::keyClicks(&e, QStringLiteral("60'0\""));
    QTest::keyClick(&e, Qt::Key_Return);
    QCOMPARE(e.text(), QStringLiteral("600"));
    // Return reaches the handler as character 13 but adds no text, so it is not counted as a
    // change.
    QCOMPARE(seen.last(), QChar(13));
    QCOMPARE(changes, 3);
    e.clear();
    e.setEditKind(ekInteger);
    // The key handler is still installed but lets letters through, so it is the integer kind that
    // refuses the a.
    QTest::keyClicks(&e, QStringLiteral("12a3"));
    QCOMPARE(e.text(), QStringLiteral("123"));
    QVERIFY(e.inherits("TEdit"));
}

// The button and Ctrl+Return in the edit both lead to OnButtonClick, one call each.
void TestValueControls::editButton()
{
    TqyEditButton e;
    int clicks = 0;
    e.OnButtonClick = [&](QObject *) { ++clicks; };
    e.Button()->trigger();
    QTest::keyClick(&e, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(clicks, 2);
    QVERIFY(e.inherits("TCustomEdit"));
}

void TestValueControls::openDialog()
{
    QTemporaryDir dir;
    const QString dbf = dir.filePath(QStringLiteral("行情.dbf"));
    const QString xls = dir.filePath(QStringLiteral("b.xls"));
    FileDialogRequest seen;
    // Stands in for the real dialog. It returns the names without creating the files, so Execute
    // must accept paths that do not exist.
    const FileDialogFunc prev = setFileDialogFunc([&](const FileDialogRequest &r) {
        seen = r;
        return QStringList{dbf, xls};
    });
    const QString before = QDir::currentPath();
    TOpenDialog dlg(nullptr, QStringLiteral("OpenDialog1"));
    dlg.Title = QStringLiteral("导入行情数据");
    dlg.Filter = QStringLiteral("Excel文件(*.xls)|*.xls|DBF文件(*.dbf)|*.dbf");
    dlg.DefaultExt = QStringLiteral("xls");
    // FilterIndex counts from 1, so this selects the Excel entry, as the recorded selectedFilter
    // confirms.
    dlg.FilterIndex = 1;
    dlg.Options |= ofAllowMultiSelect;
    QVERIFY(dlg.Execute());
    setFileDialogFunc(prev);
    QCOMPARE(seen.title, QStringLiteral("导入行情数据"));
    // Each description|pattern pair becomes a description followed by the pattern in brackets, and
    // pairs are joined with two semicolons, the form QFileDialog expects.
    QCOMPARE(seen.filter, QStringLiteral("Excel文件(*.xls) (*.xls);;DBF文件(*.dbf) (*.dbf)"));
    QCOMPARE(seen.selectedFilter, QStringLiteral("Excel文件(*.xls) (*.xls)"));
    QVERIFY(seen.multiSelect);
    QVERIFY(!seen.save);
    QCOMPARE(dlg.Files, (QStringList{dbf, xls}));
    QCOMPARE(dlg.FileName, dbf);
    // The function returns nothing but file names, so the new index is worked out from them: the
    // first is a .dbf, which matches the second filter.
    QCOMPARE(dlg.FilterIndex, 2);
    // Execute moves the current directory to the folder of the chosen files. It is set back
    // afterwards so that the process does not stay in a temporary folder about to be deleted.
    QCOMPARE(QDir::currentPath(), QDir(dir.path()).canonicalPath().isEmpty() ? dir.path() : QDir(dir.path()).absolutePath());
    QDir::setCurrent(before);

    const FileDialogFunc prev2 = setFileDialogFunc([](const FileDialogRequest &) { return QStringList(); });
    TOpenDialog cancelled;
    QVERIFY(!cancelled.Execute());
    QVERIFY(cancelled.Files.isEmpty());
    setFileDialogFunc(prev2);
}

// The chosen name has no extension, so DefaultExt is added with a dot: 导出 becomes 导出.xlsx. The
// function answers only requests marked as save, so a save dialog that forgot the mark would look
// cancelled.
void TestValueControls::saveDialogAddsExtension()
{
    const FileDialogFunc prev = setFileDialogFunc([](const FileDialogRequest &r) {
        return r.save ? QStringList{QDir::temp().filePath(QStringLiteral("导出"))} : QStringList();
    });
    TSaveDialog dlg;
    dlg.DefaultExt = QStringLiteral("xlsx");
    QVERIFY(dlg.Execute());
    QCOMPARE(QFileInfo(dlg.FileName).fileName(), QStringLiteral("导出.xlsx"));
    setFileDialogFunc(prev);
}

// Follows the folder a save dialog starts in through several saves and cancels. A folder given by
// the caller comes first, then the folder of the last successful save if it still exists, then
// Documents, then home.
void TestValueControls::saveDialogStartFolder()
{
    QTemporaryDir tmp;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString home = tmp.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    // Points home and the configuration folder into the temporary directory, so that the lookup of
    // Documents depends on this test and not on the user's own folders.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("config"))));
    // A guard is used because a failing QVERIFY returns at once. A null value means the variable
    // was not set before, so it is removed again and not left as an empty string.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    QString answer;
    QStringList startedIn;
    // Logs each starting folder and replies with answer; clearing answer turns the following calls
    // into cancels.
    FileDialogFunc prev = setFileDialogFunc([&](const FileDialogRequest &r) {
        startedIn << r.initialDir;
        return answer.isEmpty() ? QStringList() : QStringList{answer};
    });
    // Builds a new dialog for every call, so the last folder has to be remembered outside the
    // dialog object.
    auto save = [&](const QString &fileName, const QString &initialDir = QString()) {
        TSaveDialog dlg;
        dlg.DefaultExt = QStringLiteral("xlsx");
        dlg.FileName = fileName;
        dlg.InitialDir = initialDir;
        return dlg.Execute();
    };
    const QString bare = QStringLiteral("资产重分类.xlsx");

    // A folder saved into earlier and gone since: the documents folder, or home without one.
    const QString gone = tmp.filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkpath(gone));
    answer = gone + QStringLiteral("/a.xlsx");
    QVERIFY(save(bare));
    QVERIFY(QDir(gone).removeRecursively());
    answer.clear();
    QVERIFY(!save(bare));
    // Documents does not exist yet in the new home, so the start falls back to home itself; once
    // the folder is created, the next call uses it.
    QCOMPARE(startedIn.last(), home);
    QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents")));
    QVERIFY(!save(bare));
    QCOMPARE(startedIn.last(), home + QStringLiteral("/Documents"));
    QVERIFY(startedIn.last() != QDir::currentPath());
    // Then wherever the last save went.
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    answer = out + QStringLiteral("/b.xlsx");
    QVERIFY(save(bare));
    answer.clear();
    QVERIFY(!save(bare));
    QCOMPARE(startedIn.last(), out);
    // A folder given, or one in the file name, decides.
    QVERIFY(!save(bare, home));
    QCOMPARE(startedIn.last(), home);
    QVERIFY(!save(home + QStringLiteral("/c.xlsx")));
    // When the file name already carries a folder, no separate starting folder is passed.
    QCOMPARE(startedIn.last(), QString());
    setFileDialogFunc(prev);

    // The real dialog opens there, with the proposed name.
    QString seenDir, seenName;
    QTimer poll;
    poll.setInterval(20);
    // Execute blocks while the real dialog is open, so a timer polls every 20 ms, notes the folder
    // and name once the dialog is the active modal widget, and then rejects it.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *fd = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            seenDir = fd->directory().absolutePath();
            // fileNameEdit is the object name of the name field in Qt's own, non-native file
            // dialog.
            if (auto *edit = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                seenName = edit->text();
            fd->reject();
        }
    });
    poll.start();
    QVERIFY(!save(bare));
    poll.stop();
    // Still the folder of the last successful save: the cancelled calls in between, including
    // those that named home, did not replace it.
    QCOMPARE(seenDir, out);
    QCOMPARE(seenName, bare);
}

QTEST_MAIN(TestValueControls)
#include "tst_valuecontrols.moc"
