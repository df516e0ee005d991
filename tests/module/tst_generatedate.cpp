// The generate-date dialog: its form, and what AskGenerateDate returns for each way it ends.
#include "ModalScript.h"
#include "TqyfDateTimePicker.h"
#include "qyDate.h"
#include "sccflrqSet.h"
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {
enum End { Ok, CancelButton, Escape, CloseBox };
}
// QTest carries table values through QVariant, so the enum must be a declared metatype before it
// can be a column. The macro has to stand at global scope, outside the unnamed namespace that
// holds End.
Q_DECLARE_METATYPE(End)

class TestGenerateDate : public QObject
{
    Q_OBJECT
private slots:
    void form()
    {
        auto dialog = TBaseDialogForm::Create<TLrjsrSetForm>();
        // Creation has replaced the design caption.
        QCOMPARE(dialog->windowTitle(), QString("设置生成重分类日期"));
        QCOMPARE(dialog->LabelTitle->text(), QString("设置生成重分类日期"));
        QCOMPARE(dialog->LabelDesc->text(), QString("维护生成重分类日期"));
        dialog->show();
        QCOMPARE(dialog->size(), QSize(336, 117));
        QCOMPARE(dialog->Label1->text(), QString("*生成重分类日期"));
        QCOMPARE(dialog->Label1->pos(), QPoint(21, 46));
        QCOMPARE(dialog->dtpLRJSR->geometry(), QRect(120, 43, 200, 20));
        QCOMPARE(dialog->dtpLRJSR->Kind(), dtkDate);
        QCOMPARE(dialog->PanelFoot->geometry(), QRect(0, 75, 336, 42));
        QCOMPARE(dialog->BBtnOK->geometry(), QRect(145, 8, 85, 25));
        QCOMPARE(dialog->BBtnCancel->geometry(), QRect(241, 8, 85, 25));
        QCOMPARE(dialog->PanelHead->geometry(), QRect(0, 0, 336, 25));
        // The picker is the first stop.
        QCOMPARE(dialog->focusWidget() && (dialog->focusWidget() == dialog->dtpLRJSR
                                           || dialog->dtpLRJSR->isAncestorOf(dialog->focusWidget())),
                 true);

        // grab() renders the form itself and does not read the screen, so other windows cannot get
        // into the picture.
        const QImage picture = dialog->grab().toImage();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Set QY_KEEP_PICTURES to keep the picture for a look.
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("QY_KEEP_PICTURES"));
        const QString path = dir.filePath(QStringLiteral("tst_generatedate.png"));
        QVERIFY(picture.save(path));
        qInfo("generate-date dialog picture: %s", qPrintable(path));
    }

    void ask_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<End>("end");
        QTest::addColumn<QDate>("typed");   // invalid: left as opened
        QTest::addColumn<QDateTime>("result");
        // The result expected from a dialog that was not confirmed. It is an ordinary date, so the
        // last row, which confirms 19990101, gets the same value and a caller cannot tell the two
        // cases apart.
        const QDateTime marker(QDate(1999, 1, 1), QTime(0, 0));
        QTest::newRow("confirmed") << "2011-11-03" << Ok << QDate() << QDateTime(QDate(2011, 11, 3), QTime(0, 0));
        QTest::newRow("confirmed, compact text") << "20240628" << Ok << QDate() << QDateTime(QDate(2024, 6, 28), QTime(0, 0));
        QTest::newRow("no date: day zero") << "" << Ok << QDate() << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
        QTest::newRow("not a date: day zero") << "next week" << Ok << QDate() << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
        QTest::newRow("another date chosen") << "2024-06-28" << Ok << QDate(2024, 9, 30) << QDateTime(QDate(2024, 9, 30), QTime(0, 0));
        // A date set before the cancel is dropped: the row expects the marker, neither 2024-09-30
        // nor the 2024-06-28 the dialog opened with.
        QTest::newRow("cancel button") << "2024-06-28" << CancelButton << QDate(2024, 9, 30) << marker;
        QTest::newRow("escape") << "2024-06-28" << Escape << QDate() << marker;
        QTest::newRow("closed") << "2024-06-28" << CloseBox << QDate() << marker;
        QTest::newRow("the marker confirmed") << "19990101" << Ok << QDate() << marker;
    }
    void ask()
    {
        QFETCH(QString, text);
        QFETCH(End, end);
        QFETCH(QDate, typed);
        QFETCH(QDateTime, result);
        QDate opened;
        // The script has to be in place before AskGenerateDate is called, because it acts on the
        // dialog while that call is still running. The lambda leaves the opening date in a local
        // captured by reference.
        ModalScript script([&](QDialog *d) {
            auto *dialog = qobject_cast<TLrjsrSetForm *>(d);
            if (!dialog)
                return 0;
            dialog->show();
            // Read before SetDate, so it holds the date taken from the text and not the one typed
            // afterwards.
            opened = dialog->dtpLRJSR->Date();
            if (typed.isValid())
                dialog->dtpLRJSR->SetDate(typed);
            switch (end) {
            case Ok: QTest::mouseClick(dialog->BBtnOK, Qt::LeftButton); break;
            case CancelButton: QTest::mouseClick(dialog->BBtnCancel, Qt::LeftButton); break;
            case Escape: QTest::keyClick(dialog, Qt::Key_Escape); break;
            case CloseBox: dialog->close(); break;
            }
            // A dialog that is still open gives -1, which is neither QDialog::Rejected (0) nor
            // QDialog::Accepted (1), so an input that failed to end it cannot pass for an answer.
            return dialog->isVisible() ? -1 : dialog->result();
        });
        QCOMPARE(AskGenerateDate(text), result);
        QCOMPARE(script.dialogs(), QStringList{"LrjsrSetForm"});
        // The picker must open on what the parser makes of the same text with a fallback of 0, so
        // unreadable text is checked against the same rule as a real date.
        QCOMPARE(opened, qyStrToDateTime(text, 0).date());
    }

    void markerIsFirstJanuary1999()
    {
        QCOMPARE(GenerateDateCancelMarker(), QDateTime(QDate(1999, 1, 1), QTime(0, 0)));
    }
};

QTEST_MAIN(TestGenerateDate)
#include "tst_generatedate.moc"
