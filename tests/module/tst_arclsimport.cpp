// The list's price import over the recording transport: the open-file dialog and the ini
// value that chooses its first file type, the per-file run with its questions and answers,
// the messages in their order, what a stop skips, and the wait window's texts.
#include "TOpenDialog.h"
#include "RecordingTransport.h"
#include "RecordingWaitForm.h"
#include "ScriptedMsgBox.h"
#include "qyARCLS.h"
#include "qyARCLS_List.h"
#include "qyIni.h"
#include "SuiteOperations.h"
#include "TqyComboBook.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "HostParamSource.h"

namespace {

// Import tests ask for the day of their quotation files.
const QString importParam = QStringLiteral(R"(<param FundID="12" RQ="2024-06-28" Verify="1" ZQDM="" ZCLB="0" WCZT="0" sSQL=""/>)");

// QFINDTESTDATA gives an empty string when the file is not found, so a missing fixture reaches the
// import as an empty file name and shows up only in the test that uses it.
QString data(const char *name)
{
    return QFINDTESTDATA(QStringLiteral("data/") + QLatin1String(name));
}

// The operator's books as the server lists them for the hidden selector.
RecordSet::Ptr books()
{
    auto rs = RecordSet::create({FieldDef("L_ZTBH", FieldType::Integer), FieldDef("VC_ZTMC", FieldType::String),
                                 FieldDef("L_KIND", FieldType::Integer), FieldDef("L_RIGHTS", FieldType::Integer)});
    // Book 12 is the one importParam names as its FundID; init checks that both rows reached the
    // selector.
    rs->appendRow({12, QStringLiteral("A"), 1, 3});
    rs->appendRow({21, QStringLiteral("B"), 1, 3});
    return rs;
}

const QString Caption = QStringLiteral("导入行情数据");
// The line-error question opens with the name of its file, which is how a test tells the questions
// of two files apart.
const QString Errors15 = QStringLiteral("errors15_xlwt.xls :");

} // namespace

// init builds a new list for each test and hooks up the file dialog, message boxes, wait window
// and transport. A test sets chosen, queues server answers and box answers, executes an import
// action and then compares what the four recorders hold.
class TestArclsImport : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Parent and owner of the list: cleanup deletes only the form, and the list goes with it.
    QWidget *form = nullptr;
    TFramFrmARCLS_List *list = nullptr;
    // The list gets the address of this member as its callback data, so it has to outlive the
    // list. A test may change its text after init.
    HostParamSource source;
    RecordingTransport *transport = nullptr;
    std::unique_ptr<ScriptedMsgBox> boxes;
    std::unique_ptr<RecordingWaitForm> wait;
    // One entry for each file dialog in the order they opened, so asked[2] is the third dialog of
    // a test.
    QList<FileDialogRequest> asked;
    // What the dialog hook returns. Left empty, it stands for a cancelled dialog.
    QStringList chosen;

    // The status of the read is ignored; v stays empty when no file type has been stored, and the
    // tests compare with that.
    QString iniValue() const
    {
        QString v;
        ReadIniValue(IniFilename(), QStringLiteral("MarkerPriceImport"), QStringLiteral("DefaultExt"), v);
        return v;
    }
    QStringList boxTexts() const
    {
        QStringList out;
        for (const MsgBoxCall &c : boxes->calls())
            out << c.text;
        return out;
    }
    int count(const QString &op) const { return int(transport->operations().count(op)); }
    // Keeps the parameter up to its first '>', so the opening tag with NeedCheck and iFlag is
    // compared and the uploaded items are left out. Without a '>' the index is -1 and the entry
    // becomes an empty string.
    QStringList importParams() const
    {
        QStringList out;
        for (const ServiceRequest &r : transport->calls())
            if (r.operation == QLatin1String("ARCLS_HandworkValuate_Import"))
                out << r.parameter.left(r.parameter.indexOf(u'>') + 1);
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Points the ini functions into the temporary directory, so the remembered file type is
        // never read from or written to a real settings file.
        setIniFilename(dir.filePath(QStringLiteral("qyhost.ini")));
    }
    void init()
    {
        // The file type stored by one test would change the first filter offered in the next.
        QFile::remove(IniFilename());
        transport = RecordingTransport::install();
        // Has to be queued before the list is made, because the hidden selector asks for its books
        // during construction.
        transport->enqueueFor(QString::fromLatin1(SuiteOps::BookList), 1, QString(), QVariant::fromValue(books()));
        boxes = std::make_unique<ScriptedMsgBox>();
        source = HostParamSource{.text = importParam};
        form = new QWidget;
        list = qobject_cast<TFramFrmARCLS_List *>(SHOW_ARCLS_List(form, 0, &HostParamSource::call, &source));
        QVERIFY(list);
        QCOMPARE(list->cbbZtbh->BookCount(), 2);
        asked.clear();
        chosen.clear();
        setFileDialogFunc([this](const FileDialogRequest &r) {
            asked << r;
            return chosen;
        });
        // Drops the calls made by construction, so a test can claim that an import made no call at
        // all.
        transport->clear();
        wait = std::make_unique<RecordingWaitForm>();
    }
    void cleanup()
    {
        wait.reset();
        setFileDialogFunc(nullptr);
        // The list is deleted while the transport and the boxes are still installed. The dialog
        // hook is already gone by then, as it captures this fixture.
        delete form;
        form = nullptr;
        list = nullptr;
        boxes.reset();
        RecordingTransport::uninstall();
    }

    void dialogAndFileType()
    {
        // Nothing remembered: Excel first; one file.
        list->actImport->Execute();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, QString("选择导入的行情文件"));
        QCOMPARE(asked[0].filter, QString("Excel文件 (*.xls);;DBF文件 (*.dbf)"));
        QCOMPARE(asked[0].selectedFilter, QString("Excel文件 (*.xls)"));
        QCOMPARE(asked[0].defaultExt, QString("xls"));
        QVERIFY(!asked[0].multiSelect);
        QVERIFY(transport->calls().isEmpty());   // cancelled
        // A cancelled dialog must not even open the wait window.
        QCOMPARE(wait->events(), QStringList());

        // A table taken: the next dialog offers tables first, and several files.
        chosen = {data("short5_xbase.dbf")};
        list->actImport->Execute();
        QCOMPARE(iniValue(), QString("2"));
        // chosen still names the table, so this runs a whole import too; only the dialog it asked
        // for, the third, is looked at.
        list->actPLImport->Execute();
        QCOMPARE(asked[2].selectedFilter, QString("DBF文件 (*.dbf)"));
        QCOMPARE(asked[2].defaultExt, QString("dbf"));
        QVERIFY(asked[2].multiSelect);
        chosen = {data("errors15_xlwt.xls")};
        list->actImport->Execute();
        // The stored value follows the type of the file taken: 2 after the table, back to 1 after
        // the Excel file.
        QCOMPARE(iniValue(), QString("1"));
    }

    // With an empty FundID the dialog still opens and a file is picked, but the run ends before
    // the wait window, any message and the storing of the file type.
    void emptyHostBookStopsBeforeTheFirstFile()
    {
        source.text = QStringLiteral(R"(<param FundID="" RQ="2024-06-28"/>)");
        chosen = {data("prices_xlwt.xls")};
        list->actImport->Execute();
        QCOMPARE(asked.size(), 1);
        QVERIFY(transport->calls().isEmpty());
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(wait->events(), QStringList());
        QCOMPARE(iniValue(), QString());
    }

    void wrongTypeStopsTheImport_data()
    {
        QTest::addColumn<QString>("name");
        // No file of this name is created in the temporary directory, so the extension alone has
        // to bring up the message.
        QTest::newRow(".xlsx") << "prices.xlsx";
        QTest::newRow(".csv") << "prices.csv";
    }
    void wrongTypeStopsTheImport()
    {
        QFETCH(QString, name);
        chosen = {dir.filePath(name), data("prices_xlwt.xls")};
        list->actPLImport->Execute();
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->calls()[0].text, QString("请选择正确的文件格式"));
        QCOMPARE(boxes->calls()[0].caption, QString("提示"));
        QCOMPARE(boxes->calls()[0].flags, MsgBoxFlags(MsgBoxFlag::IconWarning));
        QVERIFY(transport->calls().isEmpty());   // the second file is not read
        QCOMPARE(wait->events(), (QStringList{"show:读取行情数据开始，请稍候...", "close"}));
        // This early way out has to restore the wait cursor as well; one left behind would stay on
        // for the whole application.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void twoFilesKeepTheirOwnCounts()
    {
        // The first file's lines are all errors (and form no items); the second reports only
        // its own three, and its own identical records.
        transport->enqueueFor(QStringLiteral("ARCLS_HandworkValuate_Import_Check"), 0);
        // Zero differing prices means no overwrite question, and two identical records bring the
        // "skipped" wording of the final message.
        transport->enqueueFor(QStringLiteral("ARCLS_HandworkValuate_Import_Check2"), 2);
        chosen = {data("errors15_xlwt.xls"), data("prices_xlwt.xls")};
        // No box answer is scripted: the run goes on past both line-error questions on the default
        // answer of the scripted box.
        list->actPLImport->Execute();
        const QStringList texts = boxTexts();
        QCOMPARE(texts.size(), 4);
        QVERIFY(texts[0].startsWith(Errors15));
        QVERIFY(texts[0].endsWith("\r共15条错误数据，是否忽略他们继续导入？"));
        QVERIFY(texts[1].startsWith("prices_xlwt.xls :\r导入的数据中第2行账套编号为空或不存在"));
        QVERIFY(texts[1].endsWith("\r共2条错误数据，是否忽略他们继续导入？"));
        QCOMPARE(texts[2], QString("文件中以下行的收盘价不是正确的数字格式，请核对文件！\r第7行    "));
        QCOMPARE(texts[3], QString("导入成功！导入的数据中存在完全一致的记录,已跳过"));
        QCOMPARE(boxes->calls()[0].flags, MsgBoxFlag::OKCancel | MsgBoxFlag::IconWarning);
        QCOMPARE(boxes->calls()[0].caption, Caption);
        QCOMPARE(boxes->calls()[2].flags, MsgBoxFlags(MsgBoxFlag::IconWarning));
        QCOMPARE(boxes->calls()[3].flags, MsgBoxFlags(MsgBoxFlag::IconInformation));
        QCOMPARE(boxes->calls()[3].caption, Caption);
        // Only the second file uploads: two checks, then the import, then the reload.
        QCOMPARE(count(QStringLiteral("ARCLS_HandworkValuate_Import_Check")), 1);
        // iFlag is 2 here although nobody was asked, the same value that the answer No gives in
        // existingPrices.
        QCOMPARE(importParams(), QStringList{"<Param NeedCheck=\"0\" iFlag=\"2\" >"});
        QCOMPARE(transport->operations().last(), QString("ARCLS_List"));
        QCOMPARE(wait->texts(), (QStringList{"读取行情数据开始，请稍候...", "数据导入完成", "读取行情数据开始，请稍候...",
                                             "导入行情数据开始，请稍候...", "数据导入完成"}));
        QCOMPARE(wait->events().count("close"), 2);
        QCOMPARE(wait->progress().last(), QString("0/0"));
        // Only the presence of the two full counts is checked, not which step or file reported
        // them.
        QVERIFY(wait->progress().contains("10/10"));
        QVERIFY(wait->progress().contains("15/15"));
    }

    void existingPrices_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("imports");
        QTest::addColumn<bool>("secondFileRead");
        // Yes sends iFlag 1 and No sends iFlag 2; both go on to the second file. Cancel sends no
        // import.
        QTest::newRow("Yes overwrites") << int(MsgBoxAnswer::Yes) << QStringList{"<Param NeedCheck=\"1\" iFlag=\"1\" >"} << true;
        QTest::newRow("No keeps") << int(MsgBoxAnswer::No) << QStringList{"<Param NeedCheck=\"1\" iFlag=\"2\" >"} << true;
        QTest::newRow("Cancel stops") << int(MsgBoxAnswer::Cancel) << QStringList() << false;
    }
    void existingPrices()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, imports);
        QFETCH(bool, secondFileRead);
        list->SetVerifyEnabled(true);
        transport->enqueueFor(QStringLiteral("ARCLS_HandworkValuate_Import_Check"), 3);
        // Answers are used in the order of the questions: the first file asks about its line
        // errors, then about the 3 existing prices. Swapped, the row's answer would go to the
        // wrong question.
        boxes->answer(MsgBoxAnswer::OK);   // ignore the line errors
        boxes->answer(answer);
        chosen = {data("prices_xlwt.xls"), data("prices_xbase.dbf")};
        list->actPLImport->Execute();
        QCOMPARE(boxes->calls()[1].text, QString("导入的数据中有3条记录已经存在,但行情不一致\r\n是否需要覆盖原有记录？"));
        QCOMPARE(boxes->calls()[1].caption, Caption);
        QCOMPARE(boxes->calls()[1].flags, MsgBoxFlag::YesNoCancel | MsgBoxFlag::IconWarning);
        // Looks at the first file only, as the second adds an import of its own. After Cancel the
        // list is empty, and mid(0, 1) of it is empty too.
        QCOMPARE(importParams().mid(0, 1), imports);
        // Counts the files that got as far as the checks. Even with Cancel it is 1, since the
        // question comes after both checks of the first file.
        QCOMPARE(count(QStringLiteral("ARCLS_HandworkValuate_Import_Check2")), secondFileRead ? 2 : 1);
        if (!secondFileRead) {
            QCOMPARE(wait->texts(), (QStringList{"读取行情数据开始，请稍候...", "导入行情数据开始，请稍候...", "取消数据导入"}));
            QCOMPARE(boxes->count(), 2);   // the price errors of the file are not reported
            QVERIFY(!transport->operations().contains("ARCLS_List"));
        }
    }

    void cancelOnLineErrorsStops()
    {
        boxes->answer(MsgBoxAnswer::Cancel);
        chosen = {data("errors15_xlwt.xls"), data("prices_xlwt.xls")};
        list->actPLImport->Execute();
        QCOMPARE(boxes->count(), 1);
        // Cancelling at the line errors comes before the first server call, so not even the checks
        // have run.
        QVERIFY(transport->calls().isEmpty());
        QCOMPARE(wait->events(), (QStringList{"show:读取行情数据开始，请稍候...", "close"}));
    }

    void failingChecksStop_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("caption");
        QTest::newRow("existence check") << "ARCLS_HandworkValuate_Import_Check" << "库忙" << "判断行情数据是否已存在";
        // Without an error text no box appears, so the caption column of this row is not used.
        QTest::newRow("existence check, no text") << "ARCLS_HandworkValuate_Import_Check" << "" << "";
        QTest::newRow("import") << "ARCLS_HandworkValuate_Import" << "第2条: 估值方式不符" << "导入行情数据";
        QTest::newRow("import, no text") << "ARCLS_HandworkValuate_Import" << "" << "";
    }
    void failingChecksStop()
    {
        QFETCH(QString, op);
        QFETCH(QString, error);
        QFETCH(QString, caption);
        // An import failure is reached only when the existence check passes. When the check itself
        // is to fail, a queued 0 would be taken first and hide the failure.
        if (op != QLatin1String("ARCLS_HandworkValuate_Import_Check"))
            transport->enqueueFor(QStringLiteral("ARCLS_HandworkValuate_Import_Check"), 0);
        transport->enqueueFor(op, -1, error);
        chosen = {data("prices_xbase.dbf"), data("prices_xlwt.xls")};
        list->actPLImport->Execute();
        // The line-error question, then the failure's text when it has one; nothing more.
        QCOMPARE(boxes->count(), error.isEmpty() ? 1 : 2);
        if (!error.isEmpty()) {
            QCOMPARE(boxes->calls()[1].text, error);
            QCOMPARE(boxes->calls()[1].caption, caption);
        }
        // The table comes first and fails, so a count of 1 also shows that the Excel file after it
        // never got to its checks.
        QCOMPARE(count(QStringLiteral("ARCLS_HandworkValuate_Import_Check2")), 1);   // always both checks
        QVERIFY(!transport->operations().contains("ARCLS_List"));
        QCOMPARE(wait->texts(), (QStringList{"读取行情数据开始，请稍候...", "导入行情数据开始，请稍候..."}));
        QCOMPARE(wait->events().last(), QString("close"));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it; otherwise
// the meta-object of Q_OBJECT is not defined at link time.
QTEST_MAIN(TestArclsImport)
#include "tst_arclsimport.moc"
