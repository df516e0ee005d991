#include "qyMsgBox.h"
#include "qyModal.h"
#include "ScriptedMsgBox.h"
#include "ModalScript.h"
#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

using Buttons = QList<QMessageBox::StandardButton>;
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
};

static Buttons buttonsOf(const QMessageBox &box)
{
    Buttons out;
    for (QAbstractButton *b : box.buttons())
        out << box.standardButton(b);
    std::sort(out.begin(), out.end());
    return out;
}

void TestMsgBox::layout_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<Buttons>("buttons");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("defaultButton");

    QTest::newRow("error OK") << 0x10 << Buttons{QMessageBox::Ok} << int(QMessageBox::Critical) << int(QMessageBox::Ok);
    QTest::newRow("warning OK") << 0x30 << Buttons{QMessageBox::Ok} << int(QMessageBox::Warning) << int(QMessageBox::Ok);
    QTest::newRow("information OK") << 0x40 << Buttons{QMessageBox::Ok} << int(QMessageBox::Information) << int(QMessageBox::Ok);
    QTest::newRow("question OK/Cancel, Cancel default") << 0x121 << Buttons{QMessageBox::Ok, QMessageBox::Cancel}
                                                         << int(QMessageBox::Question) << int(QMessageBox::Cancel);
    QTest::newRow("warning OK/Cancel") << 0x31 << Buttons{QMessageBox::Ok, QMessageBox::Cancel}
                                       << int(QMessageBox::Warning) << int(QMessageBox::Ok);
    QTest::newRow("warning Yes/No/Cancel") << 0x33 << Buttons{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}
                                           << int(QMessageBox::Warning) << int(QMessageBox::Yes);
    QTest::newRow("Yes/No, No default") << 0x124 << Buttons{QMessageBox::Yes, QMessageBox::No}
                                        << int(QMessageBox::Question) << int(QMessageBox::No);
    QTest::newRow("Yes/No/Cancel third default") << 0x233 << Buttons{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}
                                                 << int(QMessageBox::Warning) << int(QMessageBox::Cancel);
    QTest::newRow("second default on a lone OK") << 0x140 << Buttons{QMessageBox::Ok}
                                                 << int(QMessageBox::Information) << int(QMessageBox::Ok);
    QTest::newRow("no icon") << 0x0 << Buttons{QMessageBox::Ok} << int(QMessageBox::NoIcon) << int(QMessageBox::Ok);
}

void TestMsgBox::layout()
{
    QFETCH(int, flags);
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
    QVERIFY(box->defaultButton());
    QCOMPARE(int(box->standardButton(box->defaultButton())), defaultButton);
}

void TestMsgBox::answerCodes_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("click");
    QTest::addColumn<int>("answer");
    QTest::newRow("OK") << 0x30 << int(QMessageBox::Ok) << 1;
    QTest::newRow("OK of OK/Cancel") << 0x121 << int(QMessageBox::Ok) << 1;
    QTest::newRow("Cancel") << 0x121 << int(QMessageBox::Cancel) << 2;
    QTest::newRow("Yes") << 0x33 << int(QMessageBox::Yes) << 6;
    QTest::newRow("No") << 0x33 << int(QMessageBox::No) << 7;
    QTest::newRow("Cancel of Yes/No/Cancel") << 0x33 << int(QMessageBox::Cancel) << 2;
}

void TestMsgBox::answerCodes()
{
    QFETCH(int, flags);
    QFETCH(int, click);
    QFETCH(int, answer);
    std::unique_ptr<QMessageBox> box(createMsgBox(QStringLiteral("t"), QStringLiteral("c"), flags));
    QAbstractButton *b = box->button(QMessageBox::StandardButton(click));
    QVERIFY(b);
    QTimer::singleShot(0, b, [b] { b->click(); });
    box->exec();
    QCOMPARE(msgBoxAnswer(box.get()), answer);
}

void TestMsgBox::escapeAnswersCancel()
{
    std::unique_ptr<QMessageBox> box(createMsgBox(QStringLiteral("t"), QStringLiteral("c"), 0x33));
    QTimer::singleShot(0, box.get(), [&box] { QTest::keyClick(box.get(), Qt::Key_Escape); });
    box->exec();
    QCOMPARE(msgBoxAnswer(box.get()), 2);
}

void TestMsgBox::handlerRecordsAndAnswers()
{
    ScriptedMsgBox boxes;
    boxes.answer(7);
    boxes.answer(2);
    QCOMPARE(qyMsgBox(QStringLiteral("覆盖？"), QStringLiteral("导入行情数据"), 0x33), 7);
    QCOMPARE(qyMsgBox(QStringLiteral("继续？"), QStringLiteral("导入行情数据"), 0x31), 2);
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(boxes.calls().at(0).text, QStringLiteral("覆盖？"));
    QCOMPARE(boxes.calls().at(0).caption, QStringLiteral("导入行情数据"));
    QCOMPARE(boxes.calls().at(0).flags, 0x33);
    QCOMPARE(boxes.calls().at(1).flags, 0x31);
}

void TestMsgBox::emptyHandlerRestoresProductBox()
{
    int seen = 0;
    setMsgBoxHandler([&seen](const QString &, const QString &, int) { ++seen; return 6; });
    QCOMPARE(qyMsgBox(QStringLiteral("a"), QStringLiteral("b"), 0x24), 6);
    const MsgBoxHandler previous = setMsgBoxHandler({});
    QVERIFY(bool(previous));
    QCOMPARE(seen, 1);
    // The product box is up now: answer it by clicking, not through a handler.
    QTimer::singleShot(0, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        box->button(QMessageBox::No)->click();
    });
    QCOMPARE(qyMsgBox(QStringLiteral("a"), QStringLiteral("b"), 0x24), 7);
    QCOMPARE(seen, 1);
}

void TestMsgBox::scriptedBoxDefaultsToFirstButton()
{
    ScriptedMsgBox boxes;
    QCOMPARE(qyMsgBox(QString(), QStringLiteral("提示"), 0x30), 1);
    QCOMPARE(qyMsgBox(QString(), QStringLiteral("提示"), 0x33), 6);
    QCOMPARE(qyMsgBox(QString(), QStringLiteral("提示"), 0x121), 1);
    QCOMPARE(boxes.calls().at(0).text, QString());
}

void TestMsgBox::modalSeam()
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("LrjsrSetForm"));
    {
        ModalScript script([](QDialog *d) { d->setWindowTitle(QStringLiteral("filled")); return 1; });
        QCOMPARE(ShowModal(&dialog), 1);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("filled"));
        QCOMPARE(script.dialogs(), QStringList{QStringLiteral("LrjsrSetForm")});
    }
    // Script gone: the real exec runs; end it as a user would.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.done(5); });
    QCOMPARE(ShowModal(&dialog), 5);
    QCOMPARE(ShowModal(nullptr), 0);
}

QTEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
