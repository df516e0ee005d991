#include "WaitForm.h"
#include "RecordingWaitForm.h"
#include <QApplication>
#include <QLabel>
#include <QtTest>
#include <stdexcept>

class TestWaitForm : public QObject
{
    Q_OBJECT
private slots:
    void productWindow();
    void recordedTexts();
    void guardRestoresOnException();
};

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
    QWidget *first = waitFormWindow();
    ShowWaitForm(QStringLiteral("资产重分类成功！"));
    QCOMPARE(waitFormWindow(), first);   // the same window, its text replaced
    QCOMPARE(shownText(), QStringLiteral("资产重分类成功！"));
    CloseWaitForm();
    QVERIFY(!waitFormWindow());
    CloseWaitForm();   // closing twice is harmless
    QVERIFY(!waitFormWindow());
}

void TestWaitForm::recordedTexts()
{
    RecordingWaitForm rec;
    {
        WaitFormGuard wait(QStringLiteral("开始回退重分类数据..."));
        QVERIFY(rec.isShown());
        QCOMPARE(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor,
                 Qt::WaitCursor);
        wait.setText(QStringLiteral("资产重分类回退成功！"));
    }
    QVERIFY(!rec.isShown());
    QVERIFY(!QGuiApplication::overrideCursor());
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
        throw std::runtime_error("boom");
    } catch (const std::runtime_error &) {
    }
    QCOMPARE(rec.events().last(), QStringLiteral("close"));
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(TestWaitForm)
#include "tst_waitform.moc"
