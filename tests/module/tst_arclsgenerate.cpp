// Generating and rolling back the reclassification from the list, over the recording
// transport: the host's answer, the parameter and its date, the date dialog, the calls of at
// most 100 ids, the first failure ending the run, the wait texts and progress, the reload.
#include "ModalScript.h"
#include "RecordingTransport.h"
#include "RecordingWaitForm.h"
#include "ScriptedMsgBox.h"
#include "TqyfDateTimePicker.h"
#include "qyARCLS.h"
#include "qyARCLS_List.h"
#include "sccflrqSet.h"

#include <QDialog>
#include <QPushButton>
#include <QtTest>

#include "HostParamSource.h"

namespace {

using ParamSource = HostParamSource;

// Builds the host's answer as a flat list with the count first and the ids after it: answerOf(3)
// gives [3, 1, 2, 3].
QVariantList answerOf(int n)
{
    // The braces make a list with one element, the count n, not a list of n empty entries.
    QVariantList a{n};
    for (int id = 1; id <= n; ++id)
        a << id;
    return a;
}

// Both ends are included, so idRange(201, 250) names 50 ids. They are joined by bare commas, the
// form the idstr attribute is compared with.
QString idRange(int from, int to)
{
    QStringList ids;
    for (int id = from; id <= to; ++id)
        ids << QString::number(id);
    return ids.join(u',');
}

// What the date dialog did: the date it opened on; confirmed with `choose` (invalid: as
// opened), or cancelled.
struct DateAnswer
{
    bool confirm = true;
    QDate choose;
    // Written before the script touches the picker, so it holds the date the list itself supplied.
    QDateTime opened;
    int shown = 0;
};

} // namespace

class TestArclsGenerate : public QObject
{
    Q_OBJECT
    QWidget *form = nullptr;
    // A child of form, so deleting form deletes it too.
    TFramFrmARCLS_List *list = nullptr;
    ParamSource source;
    // Not owned by a smart pointer: install() hands it out and uninstall() ends its use.
    RecordingTransport *transport = nullptr;
    std::unique_ptr<ScriptedMsgBox> boxes;
    std::unique_ptr<RecordingWaitForm> wait;
    std::unique_ptr<ModalScript> modal;
    DateAnswer date;
    // Read by the handler only when an action runs, so a test can set it after init().
    QVariant hostAnswer;
    QStringList hostActs;

    // Filters a copy of the recorded names, which lets a test compare the batch calls apart from
    // the reload that follows them.
    QStringList opsWithout(const QString &op) const
    {
        QStringList ops = transport->operations();
        ops.removeAll(op);
        return ops;
    }

private slots:
    // The transport is installed before the list exists, so anything the list sends while being
    // built is recorded, and the clear() near the end drops it. The list receives the address of
    // source, so a later change to source.text or source.accept reaches it without rebuilding.
    void init()
    {
        transport = RecordingTransport::install();
        boxes = std::make_unique<ScriptedMsgBox>();
        source = ParamSource();
        date = DateAnswer();
        hostAnswer = QVariant();
        hostActs.clear();
        form = new QWidget;
        list = qobject_cast<TFramFrmARCLS_List *>(SHOW_ARCLS_List(form, 0, &ParamSource::call, &source));
        QVERIFY(list);
        // The handler answers by overwriting selects, which it gets by reference. A null
        // hostAnswer therefore means that the host allows nothing.
        list->MultiSelectAction = [this](QObject *, QVariant &selects, const QString &act) {
            hostActs << act;
            selects = hostAnswer;
        };
        // Plays the operator in the date dialog. Another kind of dialog is answered 0 and not
        // counted in date.shown.
        modal = std::make_unique<ModalScript>([this](QDialog *d) {
            auto *dialog = qobject_cast<TLrjsrSetForm *>(d);
            if (!dialog)
                return 0;
            ++date.shown;
            date.opened = dialog->dtpLRJSR->DateTime();
            // A cancel leaves before the picker is set and before the OK button is clicked.
            if (!date.confirm)
                return 2;
            if (date.choose.isValid())
                dialog->dtpLRJSR->SetDateTime(QDateTime(date.choose, QTime(0, 0)));
            // Clicking the real button runs the dialog's own OK handling, and the code it leaves
            // in result() is passed on as the answer.
            dialog->BBtnOK->click();
            return dialog->result();
        });
        transport->clear();
        wait = std::make_unique<RecordingWaitForm>();
    }
    // The form goes while the recording transport is still installed, so a call made during its
    // destruction would still be recorded by it.
    void cleanup()
    {
        wait.reset();
        modal.reset();
        delete form;
        form = nullptr;
        list = nullptr;
        boxes.reset();
        RecordingTransport::uninstall();
    }

    // A run of n ids needs n/100 calls, rounded up, and reports progress once more than that
    // because it starts with 0/n. For 250 that is three calls and four entries.
    void idListsPerCall_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QStringList>("idstrs");
        QTest::addColumn<QStringList>("progress");
        QTest::newRow("250: 100, 100, 50") << 250 << QStringList{idRange(1, 100), idRange(101, 200), idRange(201, 250)}
                                           << QStringList{"0/250", "100/250", "200/250", "250/250"};
        // An exact multiple of 100 must not end with an extra call that has an empty id list.
        QTest::newRow("200: two calls") << 200 << QStringList{idRange(1, 100), idRange(101, 200)}
                                        << QStringList{"0/200", "100/200", "200/200"};
        QTest::newRow("100: one call") << 100 << QStringList{idRange(1, 100)} << QStringList{"0/100", "100/100"};
        QTest::newRow("one record") << 1 << QStringList{"1"} << QStringList{"0/1", "1/1"};
    }
    // Runs generation and then roll-back on the same list, as both cut the ids into the same
    // blocks and differ in operation, parameter and texts.
    void idListsPerCall()
    {
        QFETCH(int, n);
        QFETCH(QStringList, idstrs);
        QFETCH(QStringList, progress);
        hostAnswer = answerOf(n);

        // Generation: the host's query date, sent as its day number in every call.
        list->actcfl->Execute();
        QCOMPARE(hostActs, QStringList{"cfl"});
        QCOMPARE(source.calls, 2);   // for the date, then for the reload
        QCOMPARE(date.shown, 1);
        QCOMPARE(date.opened, QDateTime(QDate(2011, 11, 3), QTime(0, 0)));
        // 40850 is the number of days from 1899-12-30 to 2011-11-03, the date the dialog opened on
        // and was confirmed with.
        QStringList expected;
        for (const QString &ids : idstrs)
            expected << QStringLiteral("<param   idstr=\"%1\" sdate=\"40850\"/>").arg(ids);
        // The size and text make a list of equal names, three times CreateData_ARCLS for 250 ids.
        QCOMPARE(opsWithout(QStringLiteral("ARCLS_List")), QStringList(qsizetype(idstrs.size()), "CreateData_ARCLS"));
        // The reload's parameter comes after the batch calls, so only the first idstrs.size()
        // entries are compared.
        QCOMPARE(transport->parameters().mid(0, idstrs.size()), expected);
        for (int i = 0; i < idstrs.size(); ++i)
            QVERIFY(transport->calls().at(i).eightBit);
        QCOMPARE(transport->operations().last(), QString("ARCLS_List"));   // reloaded once
        QCOMPARE(transport->operations().count(QStringLiteral("ARCLS_List")), 1);
        QCOMPARE(wait->events(), (QStringList{"show:开始生成重分类数据...", "show:资产重分类成功！", "close"}));
        QCOMPARE(wait->progress(), progress);
        QCOMPARE(boxes->count(), 0);
        // The wait cursor has to be taken back when the run ends; a null override cursor shows
        // that it was.
        QVERIFY(!QGuiApplication::overrideCursor());

        // Roll-back: no date, no parameter.
        transport->clear();
        // source.calls and date.shown are not reset here, so the checks below go on from 2 and 1.
        wait->clear();
        hostActs.clear();
        list->actht->Execute();
        QCOMPARE(hostActs, QStringList{"ht"});
        QCOMPARE(source.calls, 3);   // for the reload only
        QCOMPARE(date.shown, 1);
        expected.clear();
        for (const QString &ids : idstrs)
            expected << QStringLiteral("<param   idstr=\"%1\" />").arg(ids);
        QCOMPARE(opsWithout(QStringLiteral("ARCLS_List")), QStringList(qsizetype(idstrs.size()), "UndoData_ARCLS"));
        QCOMPARE(transport->parameters().mid(0, idstrs.size()), expected);
        QCOMPARE(transport->operations().last(), QString("ARCLS_List"));
        QCOMPARE(wait->events(), (QStringList{"show:开始回退重分类数据...", "show:资产重分类回退成功！", "close"}));
        QCOMPARE(wait->progress(), progress);
    }

    // The rows with an empty text still expect a message box, one whose text is empty.
    void firstFailureEndsTheRun_data()
    {
        QTest::addColumn<bool>("generate");
        QTest::addColumn<QString>("error");
        QTest::newRow("generate") << true << "证券110030在2011-11-03没有行情";
        QTest::newRow("generate, empty text") << true << "";
        QTest::newRow("roll back") << false << "记录201已被回退";
        QTest::newRow("roll back, empty text") << false << "";
    }
    void firstFailureEndsTheRun()
    {
        QFETCH(bool, generate);
        QFETCH(QString, error);
        hostAnswer = answerOf(250);
        const QString op = generate ? QStringLiteral("CreateData_ARCLS") : QStringLiteral("UndoData_ARCLS");
        // The answers are used in order: ids 1 to 100 succeed and ids 101 to 200 fail, which
        // leaves 201 to 250 unsent.
        transport->enqueueFor(op, 1);
        transport->enqueueFor(op, -1, error);
        (generate ? list->actcfl : list->actht)->Execute();
        // The third call is not made; the list reloads.
        QCOMPARE(transport->operations(), (QStringList{op, op, "ARCLS_List"}));
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->calls().at(0).text, error);
        QCOMPARE(boxes->calls().at(0).caption, QString("提示"));
        QCOMPARE(boxes->calls().at(0).flags, MsgBoxFlags(MsgBoxFlag::IconWarning));
        const QString start = generate ? QStringLiteral("show:开始生成重分类数据...") : QStringLiteral("show:开始回退重分类数据...");
        QCOMPARE(wait->events(), (QStringList{start, "close"}));
        // The counter moves only after a block succeeds, so it stays at 100/250.
        QCOMPARE(wait->progress(), (QStringList{"0/250", "100/250"}));
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void nothingToDo_data()
    {
        QTest::addColumn<bool>("handler");
        QTest::addColumn<QVariant>("host");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QDate>("choose");
        QTest::addColumn<int>("dialogs");
        QTest::newRow("no host handler") << false << QVariant(answerOf(3)) << true << true << QDate() << 0;
        QTest::newRow("host answers null") << true << QVariant() << true << true << QDate() << 0;
        QTest::newRow("callback declines") << true << QVariant(answerOf(3)) << false << true << QDate() << 0;
        QTest::newRow("dialog cancelled") << true << QVariant(answerOf(3)) << true << false << QDate() << 1;
        // Confirming 1999-01-01 counts as giving no date: the dialog was shown, yet nothing is
        // sent.
        QTest::newRow("the marker confirmed") << true << QVariant(answerOf(3)) << true << true << QDate(1999, 1, 1) << 1;
    }
    void nothingToDo()
    {
        QFETCH(bool, handler);
        QFETCH(QVariant, host);
        QFETCH(bool, accept);
        QFETCH(bool, confirm);
        QFETCH(QDate, choose);
        QFETCH(int, dialogs);
        if (!handler)
            list->MultiSelectAction = nullptr;
        hostAnswer = host;
        source.accept = accept;
        date.confirm = confirm;
        date.choose = choose;
        list->actcfl->Execute();
        QCOMPARE(date.shown, dialogs);
        QCOMPARE(transport->operations(), QStringList());
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(wait->events(), QStringList());
        // The other rows stop at the parameter or the date, and roll-back needs neither for its
        // calls, so it is tried only where the host allows nothing.
        if (!handler || host.isNull()) {
            list->actht->Execute();
            QCOMPARE(transport->operations(), QStringList());
        }
    }

    // Without a readable RQ the dialog opens on 1899-12-30, day number 0, and confirming that date
    // still sends a call with sdate 0.
    void dateOfTheDialog_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QDate>("choose");
        QTest::addColumn<QDateTime>("opened");
        QTest::addColumn<QString>("sdate");
        QTest::newRow("no RQ: day zero") << R"(<param FundID="12"/>)" << QDate()
                                         << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << "0";
        QTest::newRow("not XML: day zero") << "FundID=12" << QDate() << QDateTime(QDate(1899, 12, 30), QTime(0, 0))
                                           << "0";
        // The date picked in the dialog wins over RQ: 2011-11-03 is sent as 40850, not the day
        // number of 2024-06-28.
        QTest::newRow("another date chosen") << R"(<param RQ="2024-06-28"/>)" << QDate(2011, 11, 3)
                                             << QDateTime(QDate(2024, 6, 28), QTime(0, 0)) << "40850";
    }
    void dateOfTheDialog()
    {
        QFETCH(QString, param);
        QFETCH(QDate, choose);
        QFETCH(QDateTime, opened);
        QFETCH(QString, sdate);
        source.text = param;
        date.choose = choose;
        hostAnswer = answerOf(1);
        list->actcfl->Execute();
        QCOMPARE(date.opened, opened);
        // value(0) yields an empty string when nothing was sent, so a missing call fails the
        // comparison instead of reading past the end.
        QCOMPARE(transport->parameters().value(0), QStringLiteral("<param   idstr=\"1\" sdate=\"%1\"/>").arg(sdate));
    }
};

// Supplies main() with the application object that the widgets need. The moc file is included
// after it because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestArclsGenerate)
#include "tst_arclsgenerate.moc"
