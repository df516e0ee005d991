/*
 * Checks a message box whose buttons, icon and default are chosen by flags and whose answer is a
 * plain number, and the hooks that answer boxes and dialogs without a user. Some tests build the
 * box with createMsgBox, inspect or run it, and read the number with msgBoxAnswer; others go
 * through qyMsgBox or ShowModal, where an installed handler or script replies instead. A hook
 * stays in force between calls, so it has to be removed before the real box can appear. A real box
 * blocks in exec, so its click or key is queued on a timer beforehand.
 */
#include "qyMsgBox.h"
#include "qyModal.h"
#include "ScriptedMsgBox.h"
#include "ModalScript.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <memory>

using Buttons = QList<QMessageBox::StandardButton>;
// Lets a list of buttons travel through the test table as a column, which stores its cells by meta
// type.
Q_DECLARE_METATYPE(Buttons)

class TestMsgBox : public QObject
{
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void answerCodes_data();
    void answerCodes();
    void escapeAnswersCancel();
    void handlerRecordsAndAnswers();
    void emptyHandlerRestoresProductBox();
    void scriptedBoxDefaultsToFirstButton();
    void modalSeam();
    void captionFitsTitle_data();
    void captionFitsTitle();
    void fixedFrameWithoutMaximise();
};

// Returns the box's standard buttons sorted by enum value, since QMessageBox::buttons() gives no
// order a test should rely on. The expected list must be sorted the same way before comparing. A
// button that is not a standard one would show up as NoButton and fail the comparison.
static Buttons buttonsOf(const QMessageBox &box)
{
    Buttons out;
    for (QAbstractButton *b : box.buttons())
        out << box.standardButton(b);
    std::sort(out.begin(), out.end());
    return out;
}

// Each cell must have exactly the type of its column, so a single flag is wrapped in MsgBoxFlags
// while two flags joined with | already have that type. Icon and default button are held as plain
// ints and cast back or compared as ints in layout().
void TestMsgBox::layout_data()
{
    QTest::addColumn<MsgBoxFlags>("flags");
    QTest::addColumn<Buttons>("buttons");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("defaultButton");

    QTest::newRow("error OK") << MsgBoxFlags(MsgBoxFlag::IconError) << Buttons{QMessageBox::Ok} << int(QMessageBox::Critical) << int(QMessageBox::Ok);
    QTest::newRow("warning OK") << MsgBoxFlags(MsgBoxFlag::IconWarning) << Buttons{QMessageBox::Ok} << int(QMessageBox::Warning) << int(QMessageBox::Ok);
    QTest::newRow("information OK") << MsgBoxFlags(MsgBoxFlag::IconInformation) << Buttons{QMessageBox::Ok} << int(QMessageBox::Information) << int(QMessageBox::Ok);
    QTest::newRow("question OK/Cancel, Cancel default") << (MsgBoxFlag::IconQuestion | MsgBoxFlag::OKCancel | MsgBoxFlag::DefButton2) << Buttons{QMessageBox::Ok, QMessageBox::Cancel}
                                                         << int(QMessageBox::Question) << int(QMessageBox::Cancel);
    QTest::newRow("warning OK/Cancel") << (MsgBoxFlag::IconWarning | MsgBoxFlag::OKCancel) << Buttons{QMessageBox::Ok, QMessageBox::Cancel}
                                       << int(QMessageBox::Warning) << int(QMessageBox::Ok);
    QTest::newRow("warning Yes/No/Cancel") << (MsgBoxFlag::IconWarning | MsgBoxFlag::YesNoCancel) << Buttons{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}
                                           << int(QMessageBox::Warning) << int(QMessageBox::Yes);
    QTest::newRow("Yes/No, No default") << (MsgBoxFlag::IconQuestion | MsgBoxFlag::YesNo | MsgBoxFlag::DefButton2) << Buttons{QMessageBox::Yes, QMessageBox::No}
                                        << int(QMessageBox::Question) << int(QMessageBox::No);
    // The third default counts along Yes, No, Cancel, so it lands on Cancel.
    QTest::newRow("Yes/No/Cancel third default") << (MsgBoxFlag::IconWarning | MsgBoxFlag::YesNoCancel | MsgBoxFlag::DefButton3) << Buttons{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}
                                                 << int(QMessageBox::Warning) << int(QMessageBox::Cancel);
    // A default position beyond the last button falls back: position 2 on a box with only OK still
    // makes OK the default.
    QTest::newRow("second default on a lone OK") << (MsgBoxFlag::IconInformation | MsgBoxFlag::DefButton2) << Buttons{QMessageBox::Ok}
                                                 << int(QMessageBox::Information) << int(QMessageBox::Ok);
    // With no icon flag the box has NoIcon, and a lone OK is its only button.
    QTest::newRow("no icon") << MsgBoxFlags(MsgBoxFlag::OK) << Buttons{QMessageBox::Ok} << int(QMessageBox::NoIcon) << int(QMessageBox::Ok);
}

void TestMsgBox::layout()
{
    QFETCH(MsgBoxFlags, flags);
    QFETCH(Buttons, buttons);
    QFETCH(int, icon);
    QFETCH(int, defaultButton);
    std::unique_ptr<QMessageBox> box(createMsgBox(QStringLiteral("删除数据"), QStringLiteral("提示"), flags));
    QCOMPARE(box->text(), QStringLiteral("删除数据"));
    QCOMPARE(box->windowTitle(), QStringLiteral("提示"));
    Buttons expected = buttons;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(buttonsOf(*box), expected);
    QCOMPARE(int(box->icon()), icon);
    // Checked by itself first, so that a box with no default button is reported as such and not as
    // a wrong button code.
    QVERIFY(box->defaultButton());
    QCOMPARE(int(box->standardButton(box->defaultButton())), defaultButton);
}

// The answer codes under test are 1 for OK, 2 for Cancel, 6 for Yes and 7 for No. Cancel gives 2
// in both button sets, and OK gives 1 even where DefButton2 makes Cancel the default, so the code
// follows the clicked button and not the default.
void TestMsgBox::answerCodes_data()
{
    QTest::addColumn<MsgBoxFlags>("flags");
    QTest::addColumn<int>("click");
    QTest::addColumn<int>("answer");
    QTest::newRow("OK") << MsgBoxFlags(MsgBoxFlag::IconWarning) << int(QMessageBox::Ok) << 1;
    QTest::newRow("OK of OK/Cancel") << (MsgBoxFlag::IconQuestion | MsgBoxFlag::OKCancel | MsgBoxFlag::DefButton2) << int(QMessageBox::Ok) << 1;
    QTest::newRow("Cancel") << (MsgBoxFlag::IconQuestion | MsgBoxFlag::OKCancel | MsgBoxFlag::DefButton2) << int(QMessageBox::Cancel) << 2;
    QTest::newRow("Yes") << (MsgBoxFlag::IconWarning | MsgBoxFlag::YesNoCancel) << int(QMessageBox::Yes) << 6;
    QTest::newRow("No") << (MsgBoxFlag::IconWarning | MsgBoxFlag::YesNoCancel) << int(QMessageBox::No) << 7;
    QTest::newRow("Cancel of Yes/No/Cancel") << (MsgBoxFlag::IconWarning | MsgBoxFlag::YesNoCancel) << int(QMessageBox::Cancel) << 2;
}

void TestMsgBox::answerCodes()
{
    QFETCH(MsgBoxFlags, flags);
    QFETCH(int, click);
    QFETCH(int, answer);
    std::unique_ptr<QMessageBox> box(createMsgBox(QStringLiteral("t"), QStringLiteral("c"), flags));
    QAbstractButton *b = box->button(QMessageBox::StandardButton(click));
    QVERIFY(b);
    // The click has to be queued before exec, which does not return until the box closes; a zero
    // timer fires once exec's event loop is running.
    QTimer::singleShot(0, b, [b] { b->click(); });
    box->exec();
    // The answer is read from the box after exec has returned, so the box must outlive its own
    // closing; the unique_ptr deletes it at the end of the test.
    QCOMPARE(msgBoxAnswer(box.get()), answer);
}

// Escape on a Yes/No/Cancel box counts as Cancel, giving 2, although no button was clicked.
void TestMsgBox::escapeAnswersCancel()
{
    std::unique_ptr<QMessageBox> box(createMsgBox(QStringLiteral("t"), QStringLiteral("c"), MsgBoxFlag::IconWarning | MsgBoxFlag::YesNoCancel));
    QTimer::singleShot(0, box.get(), [&box] { QTest::keyClick(box.get(), Qt::Key_Escape); });
    box->exec();
    QCOMPARE(msgBoxAnswer(box.get()), 2);
}

void TestMsgBox::handlerRecordsAndAnswers()
{
    ScriptedMsgBox boxes;
    // Answers are used up in the order they are queued: the first box gets 7, the second 2.
    boxes.answer(7);
    boxes.answer(2);
    QCOMPARE(qyMsgBox(QStringLiteral("覆盖？"), QStringLiteral("导入行情数据"), MsgBoxFlag::IconWarning | MsgBoxFlag::YesNoCancel), 7);
    QCOMPARE(qyMsgBox(QStringLiteral("继续？"), QStringLiteral("导入行情数据"), MsgBoxFlag::IconWarning | MsgBoxFlag::OKCancel), 2);
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(boxes.calls().at(0).text, QStringLiteral("覆盖？"));
    QCOMPARE(boxes.calls().at(0).caption, QStringLiteral("导入行情数据"));
    // The flags are recorded as the caller passed them, so a test can check which buttons and icon
    // were asked for without a box being shown.
    QCOMPARE(boxes.calls().at(0).flags, MsgBoxFlag::IconWarning | MsgBoxFlag::YesNoCancel);
    QCOMPARE(boxes.calls().at(1).flags, MsgBoxFlag::IconWarning | MsgBoxFlag::OKCancel);
}

void TestMsgBox::emptyHandlerRestoresProductBox()
{
    // Counts the calls that reach the handler. It must stay at 1 after the second box, which
    // proves that the click and not the handler produced the 7.
    int seen = 0;
    setMsgBoxHandler([&seen](const QString &, const QString &, MsgBoxFlags) { ++seen; return 6; });
    QCOMPARE(qyMsgBox(QStringLiteral("a"), QStringLiteral("b"), MsgBoxFlag::IconQuestion | MsgBoxFlag::YesNo), 6);
    // An empty handler switches back to the real box, and the call returns the handler it
    // replaced. The removed lambda holds a reference to seen, so it must not remain installed
    // after this test ends.
    const MsgBoxHandler previous = setMsgBoxHandler({});
    QVERIFY(bool(previous));
    QCOMPARE(seen, 1);
    // The product box is up now: answer it by clicking, not through a handler.
    QTimer::singleShot(0, [] {
        // The box is created inside qyMsgBox and no pointer to it comes out, so it is found as the
        // active modal widget.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        box->button(QMessageBox::No)->click();
    });
    QCOMPARE(qyMsgBox(QStringLiteral("a"), QStringLiteral("b"), MsgBoxFlag::IconQuestion | MsgBoxFlag::YesNo), 7);
    QCOMPARE(seen, 1);
}

// With no answer queued, the scripted box replies with the first button of the set: 1 for OK, 6
// for Yes/No/Cancel. The third call shows that DefButton2 is ignored here, as it gives 1 and not
// Cancel's 2.
void TestMsgBox::scriptedBoxDefaultsToFirstButton()
{
    ScriptedMsgBox boxes;
    QCOMPARE(qyMsgBox(QString(), QStringLiteral("提示"), MsgBoxFlag::IconWarning), 1);
    QCOMPARE(qyMsgBox(QString(), QStringLiteral("提示"), MsgBoxFlag::IconWarning | MsgBoxFlag::YesNoCancel), 6);
    QCOMPARE(qyMsgBox(QString(), QStringLiteral("提示"), MsgBoxFlag::IconQuestion | MsgBoxFlag::OKCancel | MsgBoxFlag::DefButton2), 1);
    QCOMPARE(boxes.calls().at(0).text, QString());
}

void TestMsgBox::modalSeam()
{
    QDialog dialog;
    // The script lists the dialogs it has seen by object name, so the dialog needs one.
    dialog.setObjectName(QStringLiteral("LrjsrSetForm"));
    {
        // While the script is alive, ShowModal hands it the dialog instead of running exec, and
        // the callback's return value becomes the modal result. The enclosing block matters:
        // leaving it destroys the script and brings the real exec back.
        ModalScript script([](QDialog *d) { d->setWindowTitle(QStringLiteral("filled")); return 1; });
        QCOMPARE(ShowModal(&dialog), 1);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("filled"));
        QCOMPARE(script.dialogs(), QStringList{QStringLiteral("LrjsrSetForm")});
    }
    // Script gone: the real exec runs; end it as a user would.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.done(5); });
    QCOMPARE(ShowModal(&dialog), 5);
    // A null dialog is accepted and gives 0.
    QCOMPARE(ShowModal(nullptr), 0);
}

void TestMsgBox::captionFitsTitle_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << QStringLiteral("提示") << false;
    // This caption is wider than the two-character body text, so the box has to widen for its
    // title and not just for its text.
    QTest::newRow("longer than the text") << QStringLiteral("生成资产重分类初始数据（第二批）") << false;
    QTest::newRow("too long for any box")
        << QStringLiteral("导入行情数据：第 3 个文件《2024年6月28日上海证券交易所债券收盘价及全价与净价对照表》中有格式错误的行") << true;
}

void TestMsgBox::captionFitsTitle()
{
    QFETCH(QString, caption);
    QFETCH(bool, cut);
    std::unique_ptr<QMessageBox> box(createMsgBox(QStringLiteral("完成"), caption, MsgBoxFlag::IconInformation));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // Widths are measured in the application font, and 64 pixels are added for the rest of the
    // title bar.
    const QFontMetrics fm(QApplication::font());
    const QString title = box->windowTitle();
    // What the title bar shows fits the box beside the bar's buttons.
    QVERIFY2(fm.horizontalAdvance(title) + 64 <= box->width(),
             qPrintable(QStringLiteral("%1 in %2").arg(fm.horizontalAdvance(title)).arg(box->width())));
    if (!cut) {
        QCOMPARE(title, caption);
        QVERIFY(box->toolTip().isEmpty());
        return;
    }
    // The title may be cut only when the whole caption really would not fit.
    QVERIFY(fm.horizontalAdvance(caption) + 64 > box->width());
    QVERIFY2(title.endsWith(QChar(0x2026)), qPrintable(title));
    // Without its final ellipsis the title must be an unchanged start of the caption: for ABCDEF
    // shown as ABC…, what is compared is ABC.
    QVERIFY(caption.startsWith(title.chopped(1)));
    // The whole caption on hovering the box, its text included.
    QCOMPARE(box->toolTip(), caption);
    QCOMPARE(box->accessibleName(), caption);
    // qt_msgbox_label is the object name QMessageBox gives its own text label.
    auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("完成"));
    const QPoint at = text->rect().center();
    // The event goes to the label, not the box, because the label covers the part a user is likely
    // to hover; the caption has to come up from there too.
    QHelpEvent tip(QEvent::ToolTip, at, text->mapToGlobal(at));
    QApplication::sendEvent(text, &tip);
    QTRY_COMPARE(QToolTip::text(), caption);
    QToolTip::hideText();
}

void TestMsgBox::fixedFrameWithoutMaximise()
{
    std::unique_ptr<QMessageBox> box(createMsgBox(QStringLiteral("是否删除？"), QStringLiteral("删除数据"),
                                                  MsgBoxFlag::IconQuestion | MsgBoxFlag::OKCancel));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // Looks at the flags the widget asks for and those its native window holds. The native window
    // is only there once the box has been shown.
    for (const Qt::WindowFlags flags : {box->windowFlags(), box->windowHandle()->flags()}) {
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        // CustomizeWindowHint turns off Qt's default title bar hints, so the close button has to
        // be requested explicitly.
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
    }
    // Minimum and maximum equal to the current size mean the user cannot resize the box.
    QCOMPARE(box->minimumSize(), box->size());
    QCOMPARE(box->maximumSize(), box->size());
}

// Supplies main() with a QApplication, which widgets need. The .moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
