/*
 * Checks a combo box that keeps a code beside each displayed text, and a searching one that fills
 * its list from record rows. Text that is typed, pasted or committed by an input method goes into
 * the edit part, then narrows local rows with a filter or asks the OnQuery handler, and the rows
 * found become entries with their key values as codes. The tests follow the state these steps
 * share: the selection, the edit text, the NeedReload mark and the Updating and SettingValue
 * guards. Many also count OnChange calls, because setting a value, typing and picking notify
 * differently.
 */
#include "qyComboBoxValueEn.h"
#include "TADODataSet.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <stdexcept>

namespace {

// Sends a key press that types text (one event, as an input method would commit it).
void typeText(QWidget *w, const QString &text, int key = 0, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // A press is sent with no release, and sendEvent() delivers it before returning, so results
    // can be checked at once. Key 0 serves for characters such as 浦 that come without a key.
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
}

// code/name rows: code "C000".."Cnnn", name "name n".
RecordSet::Ptr makeRows(int n, const QString &prefix = QStringLiteral("C"))
{
    auto rs = RecordSet::create({FieldDef(QStringLiteral("code"), FieldType::String),
                                 FieldDef(QStringLiteral("name"), FieldType::String)});
    // The number is padded to three digits: row 24 is "C024" and row 240 is "C240". With the
    // prefix "60" the first code is "60000".
    for (int i = 0; i < n; ++i)
        rs->appendRow({QStringLiteral("%1%2").arg(prefix).arg(i, 3, 10, QChar(u'0')),
                       QStringLiteral("name %1").arg(i)});
    return rs;
}

// Tests count on what these five rows contain: "6" is found in four of them, "60" in three, "行" in
// three and "O'Neil" in two. Changing a row changes those expected counts.
RecordSet::Ptr securityRows()
{
    auto rs = RecordSet::create({FieldDef(QStringLiteral("code"), FieldType::String),
                                 FieldDef(QStringLiteral("name"), FieldType::String)});
    rs->appendRow({QStringLiteral("600000"), QStringLiteral("浦发银行")});
    rs->appendRow({QStringLiteral("600016"), QStringLiteral("民生银行")});
    rs->appendRow({QStringLiteral("000001"), QStringLiteral("平安银行")});
    rs->appendRow({QStringLiteral("160606"), QStringLiteral("O'Neil 60")});
    rs->appendRow({QStringLiteral("123456"), QStringLiteral("O'Neil")});
    return rs;
}

// A form that records the keys that reach it.
class KeyForm : public QWidget
{
public:
    QList<QKeyCombination> keys;
protected:
    // Qt hands a key press to the parent when the child ignores it, so a key recorded here is one
    // the combo box let through.
    void keyPressEvent(QKeyEvent *e) override { keys << e->keyCombination(); }
};

} // namespace

// A slot whose name ends in _data supplies the rows for the slot of the same name, and QFETCH must
// use the column names and types declared there. The helpers above the slots are plain private
// methods, so QtTest doesn't run them as tests.
class TestComboBoxValue : public QObject
{
    Q_OBJECT

private:
    // Values are matched to the items by position. Callers pass shorter lists or empty strings to
    // reach the cases where an entry has no code.
    void fillAbc(TqyComboBoxValueW &box, const QStringList &values = {"1", "2", "3"})
    {
        box.setItems({"A", "B", "C"});
        box.setValues(values);
    }

    // Query mode is on by default, so it has to be switched off for the local rows to be used.
    // Setting the source lists nothing yet: the box stays empty until a search, a SetValue() or a
    // drop-down.
    void setupLocal(TqyComboBoxValueEn &box, RecordSet::Ptr rows)
    {
        box.setKeyField(QStringLiteral("code"));
        box.setDisplayFields({QStringLiteral("code"), QStringLiteral("name")});
        box.setConnecttDBQuery(false);
        box.SetLocalSource(rows);
    }

private slots:
    void defaults()
    {
        TqyComboBoxValueEn box;
        QCOMPARE(box.DropDownCount(), 16);
        QCOMPARE(box.DropDownAutoWidth(), false);
        QCOMPARE(box.ReadOnly(), false);
        QCOMPARE(box.ConnecttDBQuery(), true);
        QCOMPARE(box.ViewRecordCount(), 100);
        QCOMPARE(box.currentText(), QString());
        QCOMPARE(box.LocalSource(), false);
        // indexOfProperty() gives -1 for a name the meta-object doesn't know, so this fails if the
        // property can no longer be reached by name.
        QVERIFY(box.metaObject()->indexOfProperty("ReadOnly") >= 0);
        QVERIFY(box.metaObject()->indexOfProperty("Color") >= 0);
        QCOMPARE(box.property("Value").toString(), QString());
    }

    void styleChangeKeepsSearchOwnCompletion()
    {
        TqyComboBoxValueEn box;
        box.setComboStyle(TqyComboBoxValueW::csDropDownList);
        QVERIFY(!box.lineEdit());
        box.setComboStyle(TqyComboBoxValueW::csDropDown);
        QVERIFY(box.lineEdit());
        // Qt installs a default completer whenever it makes an edit part for a combo box. The
        // searching box has to drop it again after each style change, or completion would alter
        // the text being searched for; the plain box keeps it.
        QVERIFY(!box.completer());
        TqyComboBoxValueW plain;
        QVERIFY(plain.completer());
    }

    void getItemValue_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        QTest::newRow("code") << QStringList{"1", "", "3"} << 0 << "1";
        QTest::newRow("empty code falls back to text") << QStringList{"1", "", "3"} << 1 << "B";
        QTest::newRow("last code") << QStringList{"1", "", "3"} << 2 << "3";
        // There is one code for three items, so index 2 has none and its text "C" is returned.
        QTest::newRow("shorter values fall back") << QStringList{"1"} << 2 << "C";
        QTest::newRow("beyond both lists") << QStringList{"1", "", "3"} << 3 << "";
        QTest::newRow("negative") << QStringList{"1", "", "3"} << -1 << "";
    }
    // GetItemValue() prefers the code, falls back to the item's text where the code is empty or
    // absent, and gives an empty string for an index outside the items.
    void getItemValue()
    {
        QFETCH(QStringList, values);
        QFETCH(int, index);
        QFETCH(QString, expected);
        TqyComboBoxValueW box;
        fillAbc(box, values);
        QCOMPARE(box.GetItemValue(index), expected);
    }

    void setValueThroughTextFallback()
    {
        TqyComboBoxValueW box;
        box.setComboStyle(TqyComboBoxValueW::csDropDownList);
        fillAbc(box, {"1", "", "3"});
        // SetValue() compares with what GetItemValue() would give, so "B" finds the entry whose
        // code is empty.
        box.SetValue("B");
        QCOMPARE(box.currentIndex(), 1);
        // GetValue has no fallback: the entry's code is the empty text.
        QCOMPARE(box.GetValue(), QString());
    }

    void getValueBeyondValuesThrows()
    {
        TqyComboBoxValueW box;
        box.setComboStyle(TqyComboBoxValueW::csDropDownList);
        // Three items but two codes: index 2 is a valid selection without a code, and GetValue()
        // throws there instead of falling back to the text.
        fillAbc(box, {"1", "2"});
        box.setCurrentIndex(2);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, box.GetValue());
        box.setCurrentIndex(1);
        QCOMPARE(box.GetValue(), QString("2"));
    }

    // In the editable style the value follows the text in the edit part, not the selected index.
    // With entry 0 selected and "C" in the edit, the answer is "3".
    void getValueEditable_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty text") << 1 << "" << "";
        QTest::newRow("selected entry's text") << 1 << "B" << "2";
        QTest::newRow("text of another entry") << 0 << "C" << "3";
        QTest::newRow("case-insensitive match") << -1 << "b" << "2";
        // Entry 1 is still selected, but its text has been extended, so its code must not be
        // returned.
        QTest::newRow("no entry with the text") << 1 << "Bx" << "";
    }
    void getValueEditable()
    {
        QFETCH(int, selected);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        TqyComboBoxValueW box;
        fillAbc(box);
        box.setCurrentIndex(selected);
        // setEditText() changes the text and leaves the index alone, which lets text and selection
        // disagree.
        box.setEditText(text);
        QCOMPARE(box.GetValue(), expected);
    }

    void setValueMovesSelection_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("changes");
        // The selection goes from 0 to -1, and clearing it counts as a change.
        QTest::newRow("unknown code clears") << "9" << -1 << 1;
        QTest::newRow("current code") << "1" << 0 << 0;
        QTest::newRow("another code") << "3" << 2 << 1;
        // The first entry shows "A" but has the code "1", and the second has the code "a". Neither
        // equals "A", since the text is used just where a code is empty.
        QTest::newRow("codes are case-sensitive") << "A" << -1 << 1;
    }
    void setValueMovesSelection()
    {
        QFETCH(QString, value);
        QFETCH(int, index);
        QFETCH(int, changes);
        TqyComboBoxValueW box;
        box.setComboStyle(TqyComboBoxValueW::csDropDownList);
        fillAbc(box, {"1", "a", "3"});
        // Done before OnChange is set, so the starting selection isn't counted.
        box.setCurrentIndex(0);
        int fired = 0;
        box.OnChange = [&](QObject *sender) {
            QCOMPARE(sender, &box);
            ++fired;
        };
        box.SetValue(value);
        QCOMPARE(box.currentIndex(), index);
        QCOMPARE(fired, changes);
        QCOMPARE(box.SettingValue(), false);
    }

    void settingValueRestoredOnError()
    {
        TqyComboBoxValueW box;
        fillAbc(box);
        box.OnChange = [](QObject *) { throw std::runtime_error("handler failed"); };
        // The handler's exception passes through SetValue() to the caller. The index has already
        // moved to 1 by then, and the guard must be released while the stack unwinds.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, box.SetValue("2"));
        QCOMPARE(box.SettingValue(), false);
        QCOMPARE(box.currentIndex(), 1);
        int fired = 0;
        box.OnChange = [&](QObject *) { ++fired; };
        // A guard left on by the failure would suppress notifications; one call here shows the box
        // works again.
        box.SetValue("3");
        QCOMPARE(fired, 1);
    }

    void userChangeFiresOnceOutsideGuards()
    {
        TqyComboBoxValueW box;
        fillAbc(box);
        QList<bool> guarded;
        // Recording the guard at each call shows two things at once: the list's length is the
        // number of notifications, and its content tells whether SetValue() or the user caused
        // them.
        box.OnChange = [&](QObject *) { guarded << box.SettingValue(); };
        // A user's pick from the list.
        emit box.activated(1);
        QCOMPARE(guarded, QList<bool>{false});
        // SetValue raises OnChange itself, once, and suppresses the change notification.
        guarded.clear();
        box.SetValue("3");
        QCOMPARE(guarded, QList<bool>{true});
        // Typing into the edit part is a user change too.
        guarded.clear();
        QTest::keyClick(box.lineEdit(), Qt::Key_X);
        QCOMPARE(guarded, QList<bool>{false});
    }

    void newValuesKeepPosition()
    {
        TqyComboBoxValueW box;
        box.setComboStyle(TqyComboBoxValueW::csDropDownList);
        fillAbc(box);
        box.setCurrentIndex(1);
        int fired = 0;
        box.OnChange = [&](QObject *) { ++fired; };
        // The codes are replaced under an unchanged selection: index 1 stays and now stands for
        // "y". The position is the same, so no change is reported.
        box.setValues({"x", "y", "z"});
        QCOMPARE(box.currentIndex(), 1);
        QCOMPARE(box.GetValue(), QString("y"));
        QCOMPARE(box.Updating(), false);
        QCOMPARE(fired, 0);
    }

    void readOnlyRefusesKeys_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const int list = TqyComboBoxValueW::csDropDownList;
        const int edit = TqyComboBoxValueW::csDropDown;
        // Two styles with ten keys each make twenty rows. The style is part of the row name, so a
        // failure tells which one broke.
        for (int style : {list, edit}) {
            const char *s = style == list ? "list" : "edit";
            QTest::addRow("%s Up", s) << style << int(Qt::Key_Up) << int(Qt::NoModifier);
            QTest::addRow("%s Down", s) << style << int(Qt::Key_Down) << int(Qt::NoModifier);
            QTest::addRow("%s PageUp", s) << style << int(Qt::Key_PageUp) << int(Qt::NoModifier);
            QTest::addRow("%s PageDown", s) << style << int(Qt::Key_PageDown) << int(Qt::NoModifier);
            QTest::addRow("%s Home", s) << style << int(Qt::Key_Home) << int(Qt::NoModifier);
            QTest::addRow("%s F4", s) << style << int(Qt::Key_F4) << int(Qt::NoModifier);
            QTest::addRow("%s Alt+Down", s) << style << int(Qt::Key_Down) << int(Qt::AltModifier);
            // In the list style a typed C would normally jump to the entry "C".
            QTest::addRow("%s letter", s) << style << int(Qt::Key_C) << int(Qt::NoModifier);
            QTest::addRow("%s Backspace", s) << style << int(Qt::Key_Backspace) << int(Qt::NoModifier);
            QTest::addRow("%s Ctrl+V", s) << style << int(Qt::Key_V) << int(Qt::ControlModifier);
        }
    }
    void readOnlyRefusesKeys()
    {
        QFETCH(int, style);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // Gives Ctrl+V something to insert, so a paste that got through would change the text.
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        TqyComboBoxValueW box;
        box.setComboStyle(TqyComboBoxValueW::TComboBoxStyle(style));
        fillAbc(box);
        box.show();
        // Starting in the middle leaves room to move both up and down, so a key that got through
        // in either direction would show.
        box.setCurrentIndex(1);
        box.setReadOnly(true);
        // The list style has no edit part, so the keys go to the box itself.
        QWidget *target = box.lineEdit() ? static_cast<QWidget *>(box.lineEdit()) : &box;
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The edit part and the box receive keys by separate paths, and read-only has to hold on
        // both.
        QTest::keyClick(&box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(box.currentIndex(), 1);
        QCOMPARE(box.currentText(), QString("B"));
        QCOMPARE(box.DroppedDown(), false);
        // Switched back, the same key works again.
        box.setReadOnly(false);
        // Down stands for the rest here: once read-only is off it moves from 1 to 2.
        if (key == Qt::Key_Down && modifiers == Qt::NoModifier) {
            QTest::keyClick(&box, Qt::Key_Down);
            QCOMPARE(box.currentIndex(), 2);
        }
    }

    void readOnlyRefusesMouse()
    {
        for (auto style : {TqyComboBoxValueW::csDropDownList, TqyComboBoxValueW::csDropDown}) {
            TqyComboBoxValueW box;
            box.setComboStyle(style);
            fillAbc(box);
            box.resize(120, 24);
            box.show();
            box.setCurrentIndex(0);
            box.setReadOnly(true);
            // A point over the arrow at the right edge; at the size set above it is (114, 12).
            const QPoint arrow(box.width() - 6, box.height() / 2);
            QTest::mouseClick(&box, Qt::LeftButton, {}, arrow);
            QTest::mouseDClick(&box, Qt::LeftButton, {}, arrow);
            QCOMPARE(box.DroppedDown(), false);
            // An angle of -120 is one notch downwards, which would normally move the selection
            // from 0 to 1.
            QWheelEvent wheel(QPointF(arrow), box.mapToGlobal(QPointF(arrow)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&box, &wheel);
            QCOMPARE(box.currentIndex(), 0);
        }
    }

    void readOnlyCopiesWithCtrlC()
    {
        TqyComboBoxValueW box;
        fillAbc(box);
        box.show();
        box.setCurrentIndex(2);
        box.setReadOnly(true);
        // A known text in the clipboard shows that the copy really happened and that "C" isn't
        // left over from earlier.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        box.lineEdit()->selectAll();
        QTest::keyClick(box.lineEdit(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("C"));
        QCOMPARE(box.currentText(), QString("C"));
    }

    void readOnlyLetsAltF4ReachTheForm()
    {
        for (auto style : {TqyComboBoxValueW::csDropDownList, TqyComboBoxValueW::csDropDown}) {
            KeyForm form;
            // The box is a child of the form, so keys it ignores travel on to the form, which also
            // deletes it.
            auto *box = new TqyComboBoxValueW(&form);
            box->setComboStyle(style);
            fillAbc(*box);
            box->setReadOnly(true);
            form.show();
            QWidget *target = box->lineEdit() ? static_cast<QWidget *>(box->lineEdit()) : box;
            QTest::keyClick(target, Qt::Key_Down, Qt::AltModifier);
            QTest::keyClick(target, Qt::Key_F4, Qt::AltModifier);
            // Alt+Down would open the list and is swallowed; Alt+F4 has to reach the window. The
            // form must therefore see exactly one key.
            QCOMPARE(form.keys, QList<QKeyCombination>{QKeyCombination(Qt::AltModifier, Qt::Key_F4)});
        }
    }

    void readOnlyRefusesPaste()
    {
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.show();
        box.setReadOnly(true);
        QApplication::clipboard()->setText(QStringLiteral("600"));
        // Called directly, without a key press, so the read-only check has to be made in the paste
        // itself. No search may start either, hence the count of 0.
        box.PasteFromClipboard();
        QCOMPARE(box.currentText(), QString());
        QCOMPARE(box.count(), 0);
    }

    void dropDownAutoWidth()
    {
        TqyComboBoxValueW box;
        box.resize(200, 24);
        box.show();
        box.setItems({"A", "B"});
        box.setDropDownAutoWidth(true);
        box.showPopup();
        // With short entries the list is as wide as the box: automatic width may widen it but
        // doesn't shrink it.
        QCOMPARE(box.DroppedWidth(), box.width());
        box.hidePopup();
        const QString wide(80, u'W');
        box.addItem(wide);
        box.showPopup();
        // The longest text decides the width, plus 10 pixels. The list is closed and opened again
        // after each change, so it is the new opening that is measured.
        QCOMPARE(box.DroppedWidth(), QFontMetrics(box.font()).horizontalAdvance(wide) + 10);
        QVERIFY(box.DroppedWidth() > box.width());
        box.hidePopup();
        box.setDropDownAutoWidth(false);
        box.showPopup();
        // The wide entry is still there, so the width goes back to the box's because of the switch
        // alone.
        QCOMPARE(box.DroppedWidth(), box.width());
        box.hidePopup();
    }

    void localFilter_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("filter");
        QTest::newRow("two fields") << QStringList{"code", "name"} << "60"
                                    << "(code like '%60%') or (name like '%60%')";
        QTest::newRow("empty text") << QStringList{"code", "name"} << "" << "";
        // An empty field name adds no condition, and no stray "or" is left behind.
        QTest::newRow("empty field name skipped") << QStringList{"", "name"} << "x" << "(name like '%x%')";
        // A single quote in the text is doubled, so it stays a character inside the filter's
        // literal.
        QTest::newRow("quote doubled") << QStringList{"code", "name"} << "O'N"
                                       << "(code like '%O''N%') or (name like '%O''N%')";
    }
    void localFilter()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, text);
        QFETCH(QString, filter);
        TqyComboBoxValueEn box;
        // BuildFilter() needs the display fields and the text but no rows. Each named field gives
        // one bracketed condition, and they are joined with "or".
        box.setDisplayFields(fields);
        QCOMPARE(box.BuildFilter(text), filter);
    }

    void localSearchLists_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("viewCount");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("entries");
        // Each row's name contains "name", so all 250 match and the view count is what stops the
        // list at 100.
        QTest::newRow("250 matching, 100 listed") << 250 << 100 << "name" << 100;
        QTest::newRow("empty text: full list up to the count") << 250 << 100 << "" << 100;
        QTest::newRow("fewer rows than the count") << 40 << 100 << "" << 40;
        // The limit doesn't go below one: a count of 0 or -5 still lists the first row.
        QTest::newRow("count 0 still lists one") << 40 << 0 << "" << 1;
        QTest::newRow("negative count lists one") << 40 << -5 << "" << 1;
        // Codes C240 to C249 contain "C24", which makes ten. Row 24 doesn't match, because its
        // code is "C024".
        QTest::newRow("narrowed by the text") << 250 << 100 << "C24" << 10;
        QTest::newRow("no match") << 250 << 100 << "zzz" << 0;
    }
    void localSearchLists()
    {
        QFETCH(int, rows);
        QFETCH(int, viewCount);
        QFETCH(QString, text);
        QFETCH(int, entries);
        TqyComboBoxValueEn box;
        setupLocal(box, makeRows(rows));
        box.setViewRecordCount(viewCount);
        QVERIFY(box.Search(text));
        QCOMPARE(box.count(), entries);
        // Each entry must have its code at the same position, so both lists have to grow together.
        QCOMPARE(box.Values().Count(), entries);
        // The filter stays on the data set after the search, so later reads see the narrowed rows.
        QCOMPARE(box.DataSet()->Filter(), box.BuildFilter(text));
        if (entries > 0) {
            // The data set is moved back to its first row before comparing, since entry 0 is built
            // from that row: code, a space, then name.
            box.DataSet()->First();
            QCOMPARE(box.itemText(0), box.DataSet()->FieldByName(u"code")->AsString() + " "
                                          + box.DataSet()->FieldByName(u"name")->AsString());
            QCOMPARE(box.Values()[0], box.DataSet()->FieldByName(u"code")->AsString());
        }
        QCOMPARE(box.Updating(), false);
    }

    void searchWithQuoteStaysInsideLiteral()
    {
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.Search(QStringLiteral("O'Neil"));
        QCOMPARE(box.Items(), (QStringList{"160606 O'Neil 60", "123456 O'Neil"}));
        // A quote that would close the literal and add "or" matches nothing instead of all.
        box.Search(QStringLiteral("x') or (code like '%"));
        // After doubling, the whole text is one literal that is contained in no row, so its "or"
        // is never read as part of the condition.
        QCOMPARE(box.count(), 0);
    }

    // An empty value is ignored by the searching box, whereas the plain box clears its selection
    // for a code it doesn't know.
    void enSetValueEmptyChangesNothing()
    {
        TqyComboBoxValueEn box;
        int queries = 0;
        box.OnQuery = [&](const QString &, bool, RecordSet::Ptr &rows) {
            ++queries;
            rows = securityRows();
        };
        box.setKeyField("code");
        box.setDisplayFields({"code", "name"});
        box.SetValue("600000");
        QCOMPARE(box.currentIndex(), 0);
        int fired = 0;
        box.OnChange = [&](QObject *) { ++fired; };
        // The first SetValue() had to ask for the row, so the counter starts again here.
        queries = 0;
        box.SetValue(QString());
        QCOMPARE(queries, 0);
        QCOMPARE(fired, 0);
        QCOMPARE(box.currentIndex(), 0);
        QCOMPARE(box.GetValue(), QString("600000"));
    }

    void enSetValueByKey()
    {
        TqyComboBoxValueEn box;
        QList<QPair<QString, bool>> asked;
        box.OnQuery = [&](const QString &text, bool byKey, RecordSet::Ptr &rows) {
            asked << qMakePair(text, byKey);
            // All five rows come back whatever was asked, so finding the one with the wanted key
            // is left to the control.
            rows = securityRows();
        };
        box.setKeyField("code");
        box.setDisplayFields({"code", "name"});
        box.setItems({"000001 平安银行"});
        box.setValues({"000001"});
        int fired = 0;
        box.OnChange = [&](QObject *) { ++fired; };

        box.SetValue("600016");
        // The flag is true for a lookup by key; typed searches pass false.
        QCOMPARE(asked, (QList<QPair<QString, bool>>{{"600016", true}}));
        // Just the row with the key is listed, in front of the existing entry, and its code goes
        // to the same place in the values. The older entry moves from index 0 to 1.
        QCOMPARE(box.Items(), (QStringList{"600016 民生银行", "000001 平安银行"}));
        QCOMPARE(box.ValuesList(), (QStringList{"600016", "000001"}));
        QCOMPARE(box.currentIndex(), 0);
        QCOMPARE(box.GetValue(), QString("600016"));
        QCOMPARE(fired, 1);

        // Already listed: selected, not inserted again.
        box.SetValue("000001");
        // The count stays at 2 and the selection moves to the entry already there, which is still
        // a change.
        QCOMPARE(box.count(), 2);
        QCOMPARE(box.currentIndex(), 1);
        QCOMPARE(fired, 2);

        // No row carries it: the selection stays.
        box.SetValue("999999");
        // Unlike the plain box, a key that isn't found keeps the old selection, and OnChange stays
        // silent.
        QCOMPARE(box.currentIndex(), 1);
        QCOMPARE(fired, 2);
        QCOMPARE(box.Updating(), false);
        QCOMPARE(box.SettingValue(), false);
    }

    void enSetValueLocalNeedsRows()
    {
        TqyComboBoxValueEn box;
        box.setKeyField("code");
        box.setDisplayFields({"code", "name"});
        box.setConnecttDBQuery(false);
        // In local mode without a source there is nothing to look in: the call adds no entry and
        // throws nothing.
        box.SetValue("600000");
        QCOMPARE(box.count(), 0);
        box.SetLocalSource(securityRows());
        box.SetValue("600000");
        QCOMPARE(box.Items(), QStringList{"600000 浦发银行"});
        QCOMPARE(box.GetValue(), QString("600000"));
    }

    void enGuardsResetWhenQueryFails()
    {
        TqyComboBoxValueEn box;
        box.setKeyField("code");
        box.setDisplayFields({"code", "name"});
        box.OnQuery = [](const QString &, bool, RecordSet::Ptr &) { throw std::runtime_error("server gone"); };
        // The error reaches the caller, and both guards have to be released on the way out. A
        // guard left set would make later changes look as if the control had made them.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, box.SetValue("600000"));
        QCOMPARE(box.Updating(), false);
        QCOMPARE(box.SettingValue(), false);
        // A display field the rows lack fails the load; the guard is reset too.
        box.OnQuery = nullptr;
        box.setDisplayFields({"missing"});
        // The rows go straight into the data set and no handler is set, so the search gets as far
        // as reading the missing field.
        box.DataSet()->setRecordset(securityRows());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, box.Search(QString()));
        QCOMPARE(box.Updating(), false);
        // The load fails part way through, and the update count of the values must be back at 0 as
        // well, or the values would stay locked in an unfinished update.
        QCOMPARE(box.Values().UpdateCount(), 0);
    }

    void typingSearchesLocally()
    {
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.show();
        int fired = 0;
        box.OnChange = [&](QObject *) { ++fired; };
        typeText(box.lineEdit(), "6", Qt::Key_6);
        // Each character starts its own search, and the filter is built from the whole text "60",
        // not added to the one for "6".
        typeText(box.lineEdit(), "0", Qt::Key_0);
        QCOMPARE(box.currentText(), QString("60"));
        // The first entry is selected after the search, but the typed text and the caret must
        // survive that; otherwise the next character would land in the entry's text.
        QCOMPARE(box.lineEdit()->cursorPosition(), 2);
        QCOMPARE(box.DataSet()->Filter(), QString("(code like '%60%') or (name like '%60%')"));
        QCOMPARE(box.Items(), (QStringList{"600000 浦发银行", "600016 民生银行", "160606 O'Neil 60"}));
        QCOMPARE(box.currentIndex(), 0);
        QCOMPARE(box.DroppedDown(), true);
        // Marks the list as the result of a search, so that a later drop-down of an empty list
        // loads the rows again.
        QCOMPARE(box.NeedReload(), true);
        // The text is typed, not an entry's: no value yet.
        QCOMPARE(box.GetValue(), QString());
        // Typed characters are set by the control, not a change notification.
        QCOMPARE(fired, 0);
        // Closes the list that the search opened before the box is destroyed.
        box.hidePopup();
    }

    void typingInsertsAtCaretReplacingSelection()
    {
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.show();
        box.setEditText("6000");
        // Selects the middle "00" of "6000". Typing "1" replaces it, leaving "610" with the caret
        // after the new character, at 2.
        box.lineEdit()->setSelection(1, 2);
        typeText(box.lineEdit(), "1", Qt::Key_1);
        QCOMPARE(box.currentText(), QString("610"));
        QCOMPARE(box.lineEdit()->cursorPosition(), 2);
        box.hidePopup();
    }

    void typingQuotesRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("apostrophe") << "'";
        QTest::newRow("double quote") << "\"";
    }
    void typingQuotesRefused()
    {
        QFETCH(QString, typed);
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.show();
        typeText(box.lineEdit(), "6", Qt::Key_6);
        typeText(box.lineEdit(), "0", Qt::Key_0);
        // With the caret in the middle, a quote that was inserted or that moved the caret would
        // show in the next two checks.
        box.lineEdit()->setCursorPosition(1);
        typeText(box.lineEdit(), typed, typed == "'" ? Qt::Key_Apostrophe : Qt::Key_QuoteDbl);
        QCOMPARE(box.currentText(), QString("60"));
        QCOMPARE(box.lineEdit()->cursorPosition(), 1);
        // The search still ran on the current text.
        QCOMPARE(box.count(), 3);
        box.hidePopup();
    }

    void doubleByteCharacterWhole()
    {
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.show();
        typeText(box.lineEdit(), "a", Qt::Key_A);
        typeText(box.lineEdit(), "浦");
        QCOMPARE(box.currentText(), QString("a浦"));
        // Positions count UTF-16 units, so "a浦" puts the caret at 2. Backspace then removes one
        // whole character.
        QCOMPARE(box.lineEdit()->cursorPosition(), 2);
        QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
        QCOMPARE(box.currentText(), QString("a"));
        QCOMPARE(box.lineEdit()->cursorPosition(), 1);
        // A character outside the basic plane is removed whole too.
        typeText(box.lineEdit(), QString::fromUtf8("\xF0\xA0\x80\x80"));
        // The character takes two units, which with the "a" makes 3. Removing one unit would leave
        // half a pair behind, so Backspace has to take both.
        QCOMPARE(box.currentText().size(), 3);
        QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
        QCOMPARE(box.currentText(), QString("a"));
        box.hidePopup();
    }

    void backspaceRules()
    {
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.show();
        int fired = 0;
        box.OnChange = [&](QObject *) { ++fired; };
        box.setEditText("民生银行");
        // Selects the two characters in the middle, so Backspace removes them and nothing before
        // them, and the caret stays at 1.
        box.lineEdit()->setSelection(1, 2);
        QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
        QCOMPARE(box.currentText(), QString("民行"));
        QCOMPARE(box.lineEdit()->cursorPosition(), 1);
        // A deletion by Backspace raises OnChange once, while typed characters raise none.
        QCOMPARE(fired, 1);
        QCOMPARE(box.count(), 0);   // nothing matches "民行"
        // At the start of the text with nothing selected there is nothing to remove, and text and
        // caret stay as they are.
        box.lineEdit()->setCursorPosition(0);
        QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
        QCOMPARE(box.currentText(), QString("民行"));
        QCOMPARE(box.lineEdit()->cursorPosition(), 0);
        box.lineEdit()->setCursorPosition(1);
        QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
        QCOMPARE(box.currentText(), QString("行"));
        // The remaining character occurs in three bank names, so the list fills again from the new
        // text.
        QCOMPARE(box.Items(), (QStringList{"600000 浦发银行", "600016 民生银行", "000001 平安银行"}));
        box.hidePopup();
    }

    void typingAsksOwnerInQueryMode()
    {
        TqyComboBoxValueEn box;
        box.setKeyField("code");
        box.setDisplayFields({"code", "name"});
        QList<QPair<QString, bool>> asked;
        box.OnQuery = [&](const QString &text, bool byKey, RecordSet::Ptr &rows) {
            asked << qMakePair(text, byKey);
            // The answers differ in size, so the counts below show that the list holds the rows of
            // the second question.
            rows = text == "60" ? makeRows(250, "60") : makeRows(3);
        };
        box.show();
        typeText(box.lineEdit(), "6", Qt::Key_6);
        typeText(box.lineEdit(), "0", Qt::Key_0);
        QCOMPARE(asked, (QList<QPair<QString, bool>>{{"6", false}, {"60", false}}));
        // The view count limits what is listed, not what is kept: the data set still holds all 250
        // records.
        QCOMPARE(box.count(), 100);
        QCOMPARE(box.DataSet()->RecordCount(), 250);
        // In query mode the owner has already chosen the rows, so no local filter may narrow them
        // again.
        QCOMPARE(box.DataSet()->Filter(), QString());
        box.hidePopup();
    }

    void controlKeysPassUnchanged()
    {
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.show();
        box.setEditText("60");
        // Escape and Tab may carry a control character as their text. It must be neither inserted
        // nor searched for, so the list stays empty and no reload is marked.
        QTest::keyClick(box.lineEdit(), Qt::Key_Escape);
        QTest::keyClick(box.lineEdit(), Qt::Key_Tab);
        QCOMPARE(box.currentText(), QString("60"));
        QCOMPARE(box.count(), 0);
        QCOMPARE(box.NeedReload(), false);
    }

    void emptyDropDownReloadsAfterTypedSearch()
    {
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.show();
        typeText(box.lineEdit(), "z", Qt::Key_Z);
        QCOMPARE(box.count(), 0);
        QCOMPARE(box.NeedReload(), true);
        box.hidePopup();
        // Opening an empty list after a search loads the rows without a filter: all five appear
        // although "z" matched none, and the reload mark is cleared.
        box.showPopup();
        QCOMPARE(box.NeedReload(), false);
        QCOMPARE(box.count(), 5);
        QCOMPARE(box.DataSet()->Filter(), QString());
        box.hidePopup();
    }

    // Keys typed into the control go to the control itself (the edit part is its focus proxy).
    void keysAtTheControlFollowTheEditRules_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("entries");
        QTest::newRow("digit searches") << int(Qt::Key_0) << int(Qt::NoModifier) << "60" << 3;
        // The quote isn't inserted, but the search still runs on "6", which four rows contain.
        QTest::newRow("apostrophe refused") << int(Qt::Key_Apostrophe) << int(Qt::NoModifier) << "6" << 4;
        QTest::newRow("double quote refused") << int(Qt::Key_QuoteDbl) << int(Qt::ShiftModifier) << "6" << 4;
        // Removing the only character leaves an empty text, which means no filter and so all five
        // rows.
        QTest::newRow("backspace searches") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << "" << 5;
        // "6" followed by the pasted "0000" gives "60000", which is contained in 600000 alone.
        QTest::newRow("paste searches") << int(Qt::Key_V) << int(Qt::ControlModifier) << "60000" << 1;
    }
    void keysAtTheControlFollowTheEditRules()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        QFETCH(int, entries);
        QApplication::clipboard()->setText(QStringLiteral("0000"));
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.show();
        // Sent to the box rather than its edit part, so the box has to apply the same typing rules
        // as the edit.
        QTest::keyClick(&box, Qt::Key_6);
        QCOMPARE(box.currentText(), QString("6"));
        QCOMPARE(box.count(), 4);
        // The list is closed here so that the last check proves the second key opened it again.
        box.hidePopup();
        QTest::keyClick(&box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(box.currentText(), expected);
        QCOMPARE(box.count(), entries);
        QCOMPARE(box.NeedReload(), true);
        QCOMPARE(box.DroppedDown(), true);
        box.hidePopup();
    }

    void readOnlyControlCopiesAndRefusesTyping()
    {
        TqyComboBoxValueW box;
        fillAbc(box);
        box.show();
        box.setCurrentIndex(2);
        box.setReadOnly(true);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        box.lineEdit()->selectAll();
        QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("C"));
        // All the text is selected, so an X that got through would replace it.
        QTest::keyClick(&box, Qt::Key_X);
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(&box, Qt::Key_Backspace);
        QCOMPARE(box.currentText(), QString("C"));
        QCOMPARE(box.currentIndex(), 2);
    }

    void searchMatchingNothingInOpenListStaysEmpty()
    {
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.show();
        int dropDowns = 0;
        box.OnDropDown = [&](QObject *) { ++dropDowns; };
        typeText(box.lineEdit(), "6", Qt::Key_6);
        QCOMPARE(box.count(), 4);
        QCOMPARE(dropDowns, 1);
        // The list is already open, so this search must not drop it down a second time. A new
        // drop-down would meet an empty list with the reload mark set and fill it with all the
        // rows, hiding that nothing matched "6z".
        typeText(box.lineEdit(), "z", Qt::Key_Z);
        QCOMPARE(box.currentText(), QString("6z"));
        QCOMPARE(box.count(), 0);
        QCOMPARE(box.currentIndex(), -1);
        QCOMPARE(box.DataSet()->Filter(), QString("(code like '%6z%') or (name like '%6z%')"));
        QCOMPARE(box.NeedReload(), true);
        // Still 1, so the second search worked in the open list.
        QCOMPARE(dropDowns, 1);
        box.hidePopup();
    }

    void inputMethodCommitIsTyped()
    {
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.show();
        // A composition without a commit: this text is provisional, and the final text below must
        // not contain it.
        QInputMethodEvent compose(QStringLiteral("pu"), {});
        QApplication::sendEvent(&box, &compose);
        QInputMethodEvent commit;
        // Committed text follows the typing rules: it is inserted at the caret, a search runs and
        // the list opens.
        commit.setCommitString(QStringLiteral("浦"));
        QApplication::sendEvent(&box, &commit);
        QCOMPARE(box.currentText(), QString("浦"));
        QCOMPARE(box.lineEdit()->cursorPosition(), 1);
        QCOMPARE(box.Items(), QStringList{"600000 浦发银行"});
        QCOMPARE(box.DroppedDown(), true);
        box.hidePopup();
        QInputMethodEvent quote;
        // The quote is refused here as it is when it comes from a key.
        quote.setCommitString(QStringLiteral("'"));
        QApplication::sendEvent(&box, &quote);
        QCOMPARE(box.currentText(), QString("浦"));
        box.hidePopup();
    }

    void enterInOpenListTakesEntry()
    {
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.show();
        typeText(box.lineEdit(), "6", Qt::Key_6);
        QVERIFY(box.DroppedDown());
        int fired = 0;
        box.OnChange = [&](QObject *) { ++fired; };
        // Moves the highlight in the open list to the second match without taking it; the edit
        // still holds the typed "6".
        box.view()->setCurrentIndex(box.model()->index(1, 0));
        // Return goes to the list's view, as it is the open list that handles keys at this moment.
        // The entry's text then replaces the typed one, and so a value exists.
        QTest::keyClick(box.view(), Qt::Key_Return);
        QCOMPARE(box.DroppedDown(), false);
        QCOMPARE(box.currentText(), QString("600016 民生银行"));
        QCOMPARE(box.GetValue(), QString("600016"));
        QCOMPARE(fired, 2);   // the selection moved (SetValue), then the change notification
    }

    void pasteSearches()
    {
        TqyComboBoxValueEn box;
        setupLocal(box, securityRows());
        box.show();
        box.setEditText("x");
        box.lineEdit()->setCursorPosition(1);
        QApplication::clipboard()->setText(QStringLiteral("O'Neil"));
        QTest::keyClick(box.lineEdit(), Qt::Key_V, Qt::ControlModifier);
        // A pasted quote is kept, unlike a typed one; the filter doubles it. The caret ends after
        // the pasted text, at 7.
        QCOMPARE(box.currentText(), QString("xO'Neil"));
        QCOMPARE(box.lineEdit()->cursorPosition(), 7);
        QCOMPARE(box.count(), 0);
        QCOMPARE(box.NeedReload(), true);
        box.setEditText(QString());
        // Shift+Insert is the second paste key and has to lead to the same search.
        QTest::keyClick(box.lineEdit(), Qt::Key_Insert, Qt::ShiftModifier);
        QCOMPARE(box.Items(), (QStringList{"160606 O'Neil 60", "123456 O'Neil"}));
        QCOMPARE(box.currentText(), QString("O'Neil"));
        // The first match is selected, but the edit keeps the pasted text and not the entry's.
        QCOMPARE(box.currentIndex(), 0);
        box.hidePopup();
    }

    void cutSearchesWithoutAsking()
    {
        TqyComboBoxValueEn box;
        box.setKeyField("code");
        box.setDisplayFields({"code", "name"});
        int queries = 0;
        box.OnQuery = [&](const QString &, bool, RecordSet::Ptr &rows) {
            ++queries;
            rows = securityRows();
        };
        box.show();
        box.setEditText("600000");
        // Selects the last three of six characters, so the cut leaves "600" and puts "000" on the
        // clipboard.
        box.lineEdit()->setSelection(3, 3);
        QTest::keyClick(box.lineEdit(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("000"));
        QCOMPARE(box.currentText(), QString("600"));
        // Neither setting the text nor cutting asks the owner for rows; the cut just sets the
        // reload mark.
        QCOMPARE(queries, 0);
        QCOMPARE(box.NeedReload(), true);
        box.hidePopup();
    }
};

// Supplies a main() with a QApplication, which the widgets and the clipboard need before the first
// test runs.
QTEST_MAIN(TestComboBoxValue)
#include "tst_comboboxvalue.moc"
