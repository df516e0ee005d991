/*
 * Drives a TqyComboBook against a RecordingTransport that answers calls with a fixed set of books
 * and records them, so the tests can check both what the box shows and when it asks the server. A
 * value set before the books are read is held back, then matched to the list when setting the
 * entry or first showing the box loads them. The later tests show the box in a real form and use
 * mouse events, painted pixels and the tooltip. The transport is shared state, installed afresh
 * around each test, because call counts are compared as absolute numbers.
 */
#include "RecordingTransport.h"
#include "RowsetXml.h"
#include "ScriptedMsgBox.h"
#include "SuiteOperations.h"
#include "SystemMouse.h"
#include "TqyComboBook.h"

#include <QAbstractItemView>
#include <QToolTip>
#include <QtTest>

namespace {
QString bookRowset()
{
    // One book of each kind 1 to 4, so a kind filter can be told by which ids remain. The rights
    // 15, 5, 1 and 0 differ, so combined rights show which books took part.
    auto rs = RecordSet::create({FieldDef("L_ZTBH", FieldType::Integer), FieldDef("VC_ZTMC", FieldType::String),
                                 FieldDef("L_KIND", FieldType::Integer), FieldDef("L_RIGHTS", FieldType::Integer)});
    rs->appendRow({12, QStringLiteral("成长基金"), 1, 15});
    rs->appendRow({15, QStringLiteral("自营账套"), 2, 5});
    rs->appendRow({20, QStringLiteral("账套组A"), 3, 1});
    rs->appendRow({30, QStringLiteral("公共账套"), 4, 0});
    return writeRowsetXml(*rs);
}

// Pixels of the picture's area whose colour is near c.
int pixelsNear(const QImage &img, const QRect &area, const QColor &c)
{
    // The comparison adds 1 or 0 to n. Distance is the sum of the three channel differences:
    // against pure blue, (40, 40, 255) is 80 away and counts, while pure red is 510 away and does
    // not. The tolerance lets the blended edges of smoothed text count too.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            n += qAbs(p.red() - c.red()) + qAbs(p.green() - c.green()) + qAbs(p.blue() - c.blue()) < 90;
        }
    return n;
}
} // namespace

// Qt Test runs init and cleanup around every test function and every data row, so no row sees the
// calls of another.
class TestComboBook : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void gettersMakeNoCalls();
    void loadsBooksWhenEntrySet();
    void loadsBooksOnFirstShow();
    void multiSelectValue_data();
    void multiSelectValue();
    void singleSelection();
    void bookKindsFilter();
    void rightsAndGrant();
    void valueSetBeforeLoad();
    void failedCallShowsServerText();
    void clickTogglesInMultiSelect();
    void openingClickTicksNothing_data();
    void openingClickTicksNothing();
    void closedTextIsNormalText();
    void longSummaryElidedWithToolTip();

private:
    RecordingTransport *transport = nullptr;
};

void TestComboBook::init()
{
    transport = RecordingTransport::install();
    // Stands for all calls until a test replaces it, as failedCallShowsServerText does with code
    // -1.
    transport->setDefaultReply({1, QString(), bookRowset()});
}

void TestComboBook::cleanup()
{
    RecordingTransport::uninstall();
}

void TestComboBook::gettersMakeNoCalls()
{
    TqyComboBook box(nullptr, QStringLiteral("cbZtbh"));
    // Multi-select would sort the value into list order if books were known; without them the text
    // must come back exactly as given.
    box.setMultiSelect(true);
    box.SetValue(QStringLiteral("15,12"));
    QCOMPARE(box.BookIds(), QList<int>());
    QCOMPARE(box.GetValue(), QStringLiteral("15,12"));   // kept as set until the books are read
    QCOMPARE(box.Rights(), 0);
    QCOMPARE(box.GetBookGrant(12), 0);
    QCOMPARE(box.property("Value").toString(), QStringLiteral("15,12"));
    // Selecting all before the load has no books to select and must not fetch them.
    box.SelectAll();
    QVERIFY(!box.Loaded());
    QCOMPARE(transport->calls().size(), 0);
}

void TestComboBook::loadsBooksWhenEntrySet()
{
    TqyComboBook box(nullptr, QStringLiteral("cbZtbh"));
    // Entry 0 counts as a real entry: setting it sends the request, here through the Qt property
    // instead of the setter.
    box.setProperty("EntryID", 0);
    QCOMPARE(transport->operations(), QStringList{QString::fromLatin1(SuiteOps::BookList)});
    QVERIFY(transport->parameters().at(0).contains(QStringLiteral("EntryID=\"0\"")));
    QCOMPARE(box.BookIds(), (QList<int>{12, 15, 20, 30}));
    // Once loaded, these answer from the books already read, so the count below stays at 1.
    box.GetValue();
    box.Rights();
    box.GetBookGrant(12);
    QCOMPARE(transport->calls().size(), 1);
    // A different entry can have other books, so it is read again; the second argument travels as
    // EntryMode.
    box.SetEntryID(7, 1);
    QCOMPARE(transport->calls().size(), 2);
    QVERIFY(transport->parameters().at(1).contains(QStringLiteral("EntryID=\"7\"")));
    QVERIFY(transport->parameters().at(1).contains(QStringLiteral("EntryMode=\"1\"")));
    QCOMPARE(box.count(), 4);
    QCOMPARE(box.itemText(0), QStringLiteral("12_成长基金"));
}

void TestComboBook::loadsBooksOnFirstShow()
{
    QWidget form;
    auto *box = new TqyComboBook(&form);
    // Held until the form is shown; the load then turns the bare id 20 into the entry's full text.
    box->SetValue(QStringLiteral("20"));
    QCOMPARE(transport->calls().size(), 0);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(transport->calls().size(), 1);
    QCOMPARE(box->currentText(), QStringLiteral("20_账套组A"));
    // Neither showing the form again nor opening the list may repeat the load.
    form.hide();
    form.show();
    box->showPopup();
    box->hidePopup();
    QCOMPARE(transport->calls().size(), 1);
}

void TestComboBook::multiSelectValue_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("value");
    QTest::newRow("two books in list order") << QStringLiteral("15,12") << QStringLiteral("12,15");
    QTest::newRow("unknown id dropped") << QStringLiteral("12,99") << QStringLiteral("12");
    // Blanks around an id are trimmed, and the word and the empty piece are skipped, leaving 20
    // and 30.
    QTest::newRow("blanks and junk") << QStringLiteral(" 20 ,x,,30") << QStringLiteral("20,30");
    QTest::newRow("empty") << QString() << QString();
}

void TestComboBook::multiSelectValue()
{
    QFETCH(QString, set);
    TqyComboBook box;
    box.setMultiSelect(true);
    // The books are loaded first here, so SetValue checks the ids against the list at once.
    box.SetEntryID(0);
    box.SetValue(set);
    QTEST(box.GetValue(), "value");
    QTEST(box.property("Value").toString(), "value");
}

void TestComboBook::singleSelection()
{
    TqyComboBook box;
    int changes = 0;
    box.OnChange = [&](QObject *) { ++changes; };
    box.SetValue(QStringLiteral("15"));
    box.SetEntryID(0);
    QCOMPARE(box.GetValue(), QStringLiteral("15"));
    QCOMPARE(box.currentText(), QStringLiteral("15_自营账套"));
    QCOMPARE(changes, 0);   // set before the books were read: applied silently on load
    // Single selection takes the first id as written, 20, even though 12 comes earlier in the
    // list.
    box.SetValue(QStringLiteral("20,12"));
    QCOMPARE(box.GetValue(), QStringLiteral("20"));
    QCOMPARE(changes, 1);
    // Setting the value already selected is no change and raises no OnChange.
    box.SetValue(QStringLiteral("20"));
    QCOMPARE(changes, 1);
    // The pick survives the switch of mode. The switch and SelectAll together raise one OnChange,
    // taking the count from 1 to 2.
    box.setMultiSelect(true);
    QCOMPARE(box.GetValue(), QStringLiteral("20"));
    box.SelectAll();
    QCOMPARE(box.GetValue(), QStringLiteral("12,15,20,30"));
    QCOMPARE(changes, 2);
}

void TestComboBook::bookKindsFilter()
{
    TqyComboBook box;
    // Kind names are joined by a plus sign. These two match kinds 1 and 2, hence books 12 and 15.
    box.setBookType(QStringLiteral("基金账套+管理账套"));
    box.SetEntryID(0);
    QCOMPARE(box.BookIds(), (QList<int>{12, 15}));
    // Changing the filter after the load takes effect without the test asking for a refresh.
    box.setBookType(QStringLiteral("基金账套+管理账套+账套组+[公共]"));
    QCOMPARE(box.BookIds(), (QList<int>{12, 15, 20, 30}));
    box.setBookType(QStringLiteral("管理账套"));
    QCOMPARE(box.BookIds(), QList<int>{15});
}

void TestComboBook::rightsAndGrant()
{
    TqyComboBook box;
    box.setMultiSelect(true);
    box.SetEntryID(0);
    // With no book selected there are no rights, even though the books are loaded.
    QCOMPARE(box.Rights(), 0);
    QCOMPARE(box.GetBookGrant(12), 15);
    QCOMPARE(box.GetBookGrant(15), 5);
    QCOMPARE(box.GetBookGrant(99), 0);
    box.SetValue(QStringLiteral("12"));
    QCOMPARE(box.Rights(), 15);
    box.SetValue(QStringLiteral("12,15"));
    // Several books give only the rights they share: 15 & 5 is 5. Adding book 30, whose rights are
    // 0, clears bit 0 as well.
    QCOMPARE(box.Rights(), 5);
    QCOMPARE(box.Rights() & 1, 1);
    box.SetValue(QStringLiteral("12,30"));
    QCOMPARE(box.Rights() & 1, 0);
}

void TestComboBook::valueSetBeforeLoad()
{
    TqyComboBook box;
    box.setMultiSelect(true);
    box.setProperty("Value", QStringLiteral("30,12"));
    box.SetEntryID(0);
    QCOMPARE(box.GetValue(), QStringLiteral("12,30"));
    QCOMPARE(transport->calls().size(), 1);
}

void TestComboBook::failedCallShowsServerText()
{
    // Must exist before the failing call so that the message is recorded for the checks below.
    ScriptedMsgBox msg;
    transport->setDefaultReply({-1, QStringLiteral("没有可用的账套"), QVariant()});
    TqyComboBook box;
    QVERIFY(!box.Refresh());
    QCOMPARE(box.BookCount(), 0);
    QCOMPARE(box.GetValue(), QString());
    QCOMPARE(msg.count(), 1);
    QCOMPARE(msg.calls().at(0).text, QStringLiteral("没有可用的账套"));
    QCOMPARE(msg.calls().at(0).flags, MsgBoxFlag::IconWarning);
    transport->setDefaultReply({-1, QString(), QVariant()});
    QVERIFY(!box.Refresh());
    QCOMPARE(msg.count(), 1);   // no text, no message
}

void TestComboBook::clickTogglesInMultiSelect()
{
    QWidget form;
    auto *box = new TqyComboBook(&form);
    box->setMultiSelect(true);
    int changes = 0;
    box->OnChange = [&](QObject *) { ++changes; };
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    box->showPopup();
    QAbstractItemView *v = box->view();
    QTRY_VERIFY(v->isVisible());
    // Row 1 is book 15. visualRect gives viewport coordinates, so the clicks go to the viewport
    // and not to the view.
    const QRect r = v->visualRect(v->model()->index(1, 0));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(box->GetValue(), QStringLiteral("15"));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(0, 0)).center());
    QCOMPARE(box->GetValue(), QStringLiteral("12,15"));
    QCOMPARE(changes, 2);
    QVERIFY(v->isVisible());   // the list stays open for more ticks
    box->hidePopup();
}

void TestComboBook::openingClickTicksNothing_data()
{
    QTest::addColumn<int>("hold");      // ms between press and release
    QTest::addColumn<QPoint>("drift");  // where the pointer moved meanwhile
    QTest::newRow("quick click") << 0 << QPoint();
    // Qt's combo box ignores the release of the opening press only for about a double-click
    // interval. Holding 200 ms longer, 600 ms for an interval of 400, gets past that protection.
    QTest::newRow("slow click") << QApplication::doubleClickInterval() + 200 << QPoint();
    QTest::newRow("slow click that wobbles") << QApplication::doubleClickInterval() + 200 << QPoint(3, 2);
}

void TestComboBook::openingClickTicksNothing()
{
    QFETCH(int, hold);
    QFETCH(QPoint, drift);
    QWidget form;
    form.resize(400, 300);
    auto *box = new TqyComboBook(&form, QStringLiteral("cbZtbh"));
    box->setGeometry(20, 20, 240, 24);
    box->setMultiSelect(true);
    box->SetValue(QStringLiteral("15"));
    int changes = 0;
    box->OnChange = [&](QObject *) { ++changes; };
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Press and release on the closed box, as a person opens it.
    const QPoint at(box->width() / 3, box->height() / 2);
    // The list opens on the press, not the release, which is why visibility is checked before the
    // button goes up.
    SystemMouse::press(box, at);
    QAbstractItemView *v = box->view();
    QVERIFY(v->isVisible());
    if (hold > 0)
        QTest::qWait(hold);
    if (!drift.isNull())
        SystemMouse::move(box, at + drift);
    // Sent to the box at the pressed point plus the drift, though the list is already open.
    SystemMouse::release(box, at + drift);
    // Lets events queued by the release run, so a late tick or close would be caught by the checks
    // below.
    QTest::qWait(20);
    QVERIFY(v->isVisible());   // open, waiting for a pick
    QCOMPARE(box->GetValue(), QStringLiteral("15"));
    QCOMPARE(changes, 0);

    // The next click on an entry ticks it.
    const QRect first = v->visualRect(v->model()->index(0, 0));
    SystemMouse::click(v->viewport(), first.center());
    QCOMPARE(box->GetValue(), QStringLiteral("12,15"));
    QCOMPARE(changes, 1);
    QVERIFY(v->isVisible());
    // A second click on the same spot follows at once and must still count as its own toggle,
    // unticking book 12.
    SystemMouse::click(v->viewport(), first.center());
    QCOMPARE(box->GetValue(), QStringLiteral("15"));
    QCOMPARE(changes, 2);
    box->hidePopup();
}

void TestComboBook::closedTextIsNormalText()
{
    QWidget form;
    auto *box = new TqyComboBook(&form);
    box->setGeometry(10, 10, 260, 26);
    box->setMultiSelect(true);
    box->SetValue(QStringLiteral("12,15"));
    // Colours no style picks by itself: which one the text takes shows the role used.
    QPalette pal = box->palette();
    pal.setColor(QPalette::ButtonText, QColor(0, 0, 255));
    pal.setColor(QPalette::PlaceholderText, QColor(255, 0, 0));
    box->setPalette(pal);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(box->shownText(), QStringLiteral("12_成长基金,15_自营账套"));
    const QImage picture = box->grab().toImage();
    // Leaves out the frame and the arrow on the right: 260 by 26 becomes 226 by 18, so only the
    // text's area is counted.
    const QRect field = box->rect().adjusted(4, 4, -30, -4);
    QVERIFY(pixelsNear(picture, field, QColor(0, 0, 255)) > 20);
    QCOMPARE(pixelsNear(picture, field, QColor(255, 0, 0)), 0);
    QVERIFY(!box->shownTextElided());
}

void TestComboBook::longSummaryElidedWithToolTip()
{
    QWidget form;
    auto *box = new TqyComboBook(&form);
    box->setGeometry(10, 10, 150, 26);
    box->setMultiSelect(true);
    box->SetValue(QStringLiteral("12,15,20,30"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString whole = QStringLiteral("12_成长基金,15_自营账套,20_账套组A,30_公共账套");
    // shownText keeps the full summary even when the painted text is cut; shownTextElided tells of
    // the cut.
    QCOMPARE(box->shownText(), whole);
    QVERIFY(box->shownTextElided());
    // Hovering shows the whole text.
    QHelpEvent tip(QEvent::ToolTip, QPoint(20, 10), box->mapToGlobal(QPoint(20, 10)));
    // Delivered directly, so the test depends on neither the pointer's position nor the hover
    // delay.
    QApplication::sendEvent(box, &tip);
    QTRY_COMPARE(QToolTip::text(), whole);
    QToolTip::hideText();
    // The open list shows the entries whole, wider than the closed box when it must be.
    box->setGeometry(10, 10, 60, 26);
    box->showPopup();
    QAbstractItemView *v = box->view();
    QTRY_VERIFY(v->isVisible());
    // The size hint is the width the widest entry needs, far more than the 60 pixels of the closed
    // box.
    QVERIFY(v->viewport()->width() >= v->sizeHintForColumn(0));
    box->hidePopup();
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestComboBook)
#include "tst_combobook.moc"
