#include "WaitForm.h"
#include "RecordingWaitForm.h"
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

class TestWaitForm : public QObject
{
    Q_OBJECT
private slots:
    void productWindow();
    void recordedTexts();
    void guardRestoresOnException();
    void progressBar();
    void outcomeStaysReadable();
    void openingTextClosesAtOnce();
    void showWhileOutcomeStaysTakesItBack();
    void stepsAsideForAModalWindow();
};

// Gives an empty string both when there is no window and when it is hidden.
static QString shownText()
{
    QWidget *w = waitFormWindow();
    if (!w || !w->isVisible())
        return QString();
    return w->findChild<QLabel *>(QStringLiteral("lblWaitText"))->text();
}

void TestWaitForm::productWindow()
{
    QVERIFY(!waitFormWindow());
    ShowWaitForm(QStringLiteral("开始生成重分类数据..."));
    QVERIFY(waitFormWindow());
    QCOMPARE(waitFormWindow()->objectName(), QStringLiteral("qyWaitForm"));
    QVERIFY(waitFormWindow()->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(shownText(), QStringLiteral("开始生成重分类数据..."));
    // Kept to prove below that a second call reuses the window instead of making another.
    QWidget *first = waitFormWindow();
    ShowWaitForm(QStringLiteral("资产重分类成功！"));
    QCOMPARE(waitFormWindow(), first);   // the same window, its text replaced
    QCOMPARE(shownText(), QStringLiteral("资产重分类成功！"));
    CloseWaitForm();
    QVERIFY(!waitFormWindow());
    CloseWaitForm();   // closing twice is harmless
    QVERIFY(!waitFormWindow());
}

// A question asked during the work is not covered by the stay-on-top wait window.
void TestWaitForm::stepsAsideForAModalWindow()
{
    ShowWaitForm(QStringLiteral("正在读取行情..."));
    QWidget *w = waitFormWindow();
    QVERIFY(w && w->isVisible());
    bool hiddenWhileAsked = false;
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("是否忽略这些行？"),
                    QMessageBox::Yes | QMessageBox::No);
    QTimer::singleShot(0, &box, [&] {
        hiddenWhileAsked = !w->isVisible();
        box.done(QMessageBox::Yes);
    });
    box.exec();
    QVERIFY(hiddenWhileAsked);
    QTRY_VERIFY(w->isVisible());   // back for the rest of the work
    QCOMPARE(shownText(), QStringLiteral("正在读取行情..."));
    // A modeless window does not move it.
    QWidget tool;
    tool.show();
    QVERIFY(w->isVisible());
    CloseWaitForm();
}

void TestWaitForm::recordedTexts()
{
    RecordingWaitForm rec;
    {
        // The recorder must exist before the guard, so that it catches the first show. The guard's
        // destructor at the end of this block does the closing.
        WaitFormGuard wait(QStringLiteral("开始回退重分类数据..."));
        QVERIFY(rec.isShown());
        // Without an override cursor the pointer is null. The arrow stands in for it, so the
        // comparison fails instead of crashing.
        QCOMPARE(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor,
                 Qt::WaitCursor);
        wait.setText(QStringLiteral("资产重分类回退成功！"));
    }
    QVERIFY(!rec.isShown());
    QVERIFY(!QGuiApplication::overrideCursor());
    // A changed text is recorded as another "show", so the guard leaves two shows and one close.
    QCOMPARE(rec.events(), (QStringList{QStringLiteral("show:开始回退重分类数据..."),
                                        QStringLiteral("show:资产重分类回退成功！"), QStringLiteral("close")}));
    QCOMPARE(rec.texts().size(), 2);
    QVERIFY(!waitFormWindow());   // the product window stayed down
}

void TestWaitForm::guardRestoresOnException()
{
    RecordingWaitForm rec;
    try {
        WaitFormGuard wait(QStringLiteral("导入行情数据开始，请稍候..."));
        // Leaving the block by an exception still runs the guard's destructor, which must close
        // the window and restore the cursor.
        throw std::runtime_error("boom");
    } catch (const std::runtime_error &) {
    }
    QCOMPARE(rec.events().last(), QStringLiteral("close"));
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestWaitForm::progressBar()
{
    ShowWaitForm(QStringLiteral("开始生成重分类数据..."));
    QWidget *w = waitFormWindow();
    auto *bar = w->findChild<QProgressBar *>(QStringLiteral("pbWaitProgress"));
    QVERIFY(bar);
    QVERIFY(bar->isHidden());   // no bar until progress is known
    // Measured while the bar is hidden, so the growth checked below comes from the bar alone.
    const int plainHeight = w->height();
    SetWaitFormProgress(0, 250);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 250);
    QCOMPARE(bar->value(), 0);
    QVERIFY(w->height() > plainHeight);
    // The text stays above the bar; every step moves it, also between repaints.
    SetWaitFormProgress(100, 250);
    SetWaitFormProgress(117, 250);
    QCOMPARE(bar->value(), 117);
    SetWaitFormProgress(900, 250);   // clamped
    QCOMPARE(bar->value(), 250);
    QCOMPARE(bar->text(), QStringLiteral("250 / 250"));
    // A new text must leave the progress bar in place.
    ShowWaitForm(QStringLiteral("资产重分类成功！"));
    QCOMPARE(shownText(), QStringLiteral("资产重分类成功！"));
    QVERIFY(bar->isVisible());
    QVERIFY(bar->geometry().top() > w->findChild<QLabel *>(QStringLiteral("lblWaitText"))->geometry().bottom());

    const QImage picture = w->grab().toImage();
    QTemporaryDir dir;
    // The picture is deleted with its folder unless QY_KEEP_PICTURES is set to some text; then the
    // path logged below stays valid after the run.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("QY_KEEP_PICTURES"));
    QVERIFY(picture.save(dir.filePath(QStringLiteral("tst_waitform_progress.png"))));
    qInfo("wait window picture: %s", qPrintable(dir.filePath(QStringLiteral("tst_waitform_progress.png"))));

    // A total of 0 means that the progress is unknown, which hides the bar again.
    SetWaitFormProgress(0, 0);
    QVERIFY(bar->isHidden());
    CloseWaitForm();
    SetWaitFormProgress(1, 2);   // no window: nothing happens
    QVERIFY(!waitFormWindow());

    // The hooks see the progress; the product window stays down.
    RecordingWaitForm rec;
    {
        WaitFormGuard wait(QStringLiteral("读取行情数据开始，请稍候..."));
        wait.setProgress(3, 10);
    }
    QCOMPARE(rec.progress(), QStringList{QStringLiteral("3/10")});
    QVERIFY(!waitFormWindow());
}

// The product wait window on screen, whether or not the program still holds it.
static QWidget *windowOnScreen()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qyWaitForm") && w->isVisible())
            return w;
    return nullptr;
}

static QString textOn(QWidget *w)
{
    return w ? w->findChild<QLabel *>(QStringLiteral("lblWaitText"))->text() : QString();
}

void TestWaitForm::outcomeStaysReadable()
{
    QTRY_VERIFY(!windowOnScreen());
    ShowWaitForm(QStringLiteral("开始生成重分类数据..."));
    ShowWaitForm(QStringLiteral("资产重分类成功！"));
    QElapsedTimer sinceOutcome;
    sinceOutcome.start();
    CloseWaitForm();
    // The caller is back at once: the wait is over for it, the outcome still on screen.
    QVERIFY(!waitFormWindow());
    QWidget *up = windowOnScreen();
    QVERIFY(up);
    QCOMPARE(textOn(up), QStringLiteral("资产重分类成功！"));
    QTRY_VERIFY_WITH_TIMEOUT(!windowOnScreen(), 5000);
    QVERIFY2(sinceOutcome.elapsed() >= 900, qPrintable(QString::number(sinceOutcome.elapsed())));
}

void TestWaitForm::openingTextClosesAtOnce()
{
    QTRY_VERIFY(!windowOnScreen());
    // Nothing replaced the opening text: it is no outcome, nothing to keep.
    ShowWaitForm(QStringLiteral("正在努力为您筛选数据，请稍候..."));
    QVERIFY(windowOnScreen());
    CloseWaitForm();
    QVERIFY(!windowOnScreen());
    // An outcome that was up long enough goes with the close.
    ShowWaitForm(QStringLiteral("开始回退重分类数据..."));
    ShowWaitForm(QStringLiteral("资产重分类回退成功！"));
    QTest::qWait(1100);
    CloseWaitForm();
    QVERIFY(!windowOnScreen());
}

void TestWaitForm::showWhileOutcomeStaysTakesItBack()
{
    QTRY_VERIFY(!windowOnScreen());
    ShowWaitForm(QStringLiteral("开始生成重分类数据..."));
    SetWaitFormProgress(3, 10);
    ShowWaitForm(QStringLiteral("资产重分类成功！"));
    CloseWaitForm();
    QWidget *staying = windowOnScreen();
    QVERIFY(staying);
    // New work: the same window, its outcome replaced, no bar from the last work, and no
    // close left pending.
    ShowWaitForm(QStringLiteral("读取行情数据开始，请稍候..."));
    QCOMPARE(waitFormWindow(), staying);
    QCOMPARE(shownText(), QStringLiteral("读取行情数据开始，请稍候..."));
    QVERIFY(staying->findChild<QProgressBar *>(QStringLiteral("pbWaitProgress"))->isHidden());
    QTest::qWait(1300);
    QCOMPARE(windowOnScreen(), staying);
    QCOMPARE(waitFormWindow(), staying);
    CloseWaitForm();
    QVERIFY(!windowOnScreen());
}

QTEST_MAIN(TestWaitForm)
#include "tst_waitform.moc"
