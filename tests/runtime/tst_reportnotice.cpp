// The notice a report action gives once its file is written: the action, the path, the title
// and the records written, told once per export through the real save seam and writer; a
// cancelled dialog, an unwritable path and an export without a grid tell nothing.
#include "TOpenDialog.h"
#include "ReportNotice.h"
#include "ScriptedMsgBox.h"
#include "TADODataSet.h"
#include "TDBGridEh.h"
#include "TRepExportExcel.h"
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Runs a real TRepExportExcel over a small filtered grid and collects the notices in m_told
// through the observer that init installs. The observer and the file dialog are global hooks whose
// lambdas capture this, so init sets both before a test runs and cleanup takes both out. A test
// picks its outcome by setting m_chosen before Execute: the scripted dialog answers with that
// path, or with no file when it is empty.
class TestReportNotice : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_frame;
    TDBGridEh *m_grid = nullptr;
    // Init does not clear this, so a test that runs an export has to set it first or it gets the
    // path of the test before.
    QString m_chosen;
    QList<ReportWritten> m_told;

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_told.clear();
        setReportWrittenFunc([this](const ReportWritten &w) { m_told << w; });
        // An open request gets the same empty list as a cancelled dialog; only a save request can
        // receive the path.
        setFileDialogFunc([this](const FileDialogRequest &r) {
            return r.save && !m_chosen.isEmpty() ? QStringList{m_chosen} : QStringList{};
        });
        m_frame = std::make_unique<QWidget>();
        m_grid = new TDBGridEh(m_frame.get(), QStringLiteral("DBGridEh1"));
        auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("ZQJC", FieldType::String)});
        for (int i = 1; i <= 4; ++i)
            rs->appendRow({i, QStringLiteral("债券%1").arg(i)});
        auto *ds = new TADODataSet(m_frame.get());
        ds->setRecordset(rs);
        // Only the records shown count: the filter leaves three.
        ds->setFilter(QStringLiteral("L_ID > 1"));
        auto *src = new TDataSource(m_frame.get());
        src->setDataSet(ds);
        m_grid->setDataSource(src);
        m_grid->AddColumn(QStringLiteral("L_ID"))->Title()->setCaption(QStringLiteral("编号"));
        m_grid->AddColumn(QStringLiteral("ZQJC"))->Title()->setCaption(QStringLiteral("证券名称"));
    }

    void cleanup()
    {
        setReportWrittenFunc(nullptr);
        setFileDialogFunc(nullptr);
        // m_grid is not reset here; init assigns a fresh grid before the next test reads it.
        m_frame.reset();
        m_dir.reset();
    }

    void writtenExportIsToldOnce()
    {
        m_chosen = m_dir->filePath(QStringLiteral("资产重分类.xlsx"));
        TRepExportExcel act(m_frame.get(), QStringLiteral("actExportExcel"));
        act.setTarget(m_grid);
        act.setTitle(QStringLiteral("资产重分类[2024-06-28]"));
        act.setShowTitle(true);
        QVERIFY(act.Execute());
        QVERIFY(QFile::exists(m_chosen));
        // Must come before the reads of m_told[0]: a failed QCOMPARE leaves the test, so an empty
        // list is never indexed.
        QCOMPARE(m_told.size(), 1);
        QCOMPARE(m_told[0].action, &act);
        QCOMPARE(m_told[0].path, m_chosen);
        QCOMPARE(m_told[0].title, QStringLiteral("资产重分类[2024-06-28]"));
        // The rows hold L_ID 1 to 4 and the filter L_ID > 1 drops the first, leaving 2, 3 and 4.
        QCOMPARE(m_told[0].records, 3);
    }

    void nothingToldWithoutAFile_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("withGrid");
        QTest::newRow("dialog cancelled") << QString() << true;
        QTest::newRow("unwritable folder") << QStringLiteral("no/such/folder/x.xlsx") << true;
        QTest::newRow("no grid to export") << QStringLiteral("x.xlsx") << false;
    }
    void nothingToldWithoutAFile()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, withGrid);
        // An empty name has to stay empty: filePath would turn it into the folder's own path, and
        // the dialog would no longer count as cancelled.
        m_chosen = chosen.isEmpty() ? QString() : m_dir->filePath(chosen);
        ScriptedMsgBox boxes;
        TRepExportExcel act(m_frame.get());
        if (withGrid)
            act.setTarget(m_grid);
        act.Execute();
        QVERIFY(m_told.isEmpty());
    }

    void replacedObserverIsHandedBack()
    {
        int second = 0;
        // The setter returns the observer it replaces, here the lambda from init, kept so that it
        // can be put back below.
        const ReportWrittenFunc first = setReportWrittenFunc([&second](const ReportWritten &) { ++second; });
        QVERIFY(bool(first));
        // No export is needed: the counter ignores its argument and init's lambda only stores it,
        // so a null action will do.
        NotifyReportWritten({nullptr, QStringLiteral("/tmp/a.xlsx"), QString(), 1});
        QCOMPARE(second, 1);
        QVERIFY(m_told.isEmpty());
        setReportWrittenFunc(first);
        NotifyReportWritten({nullptr, QStringLiteral("/tmp/a.xlsx"), QString(), 1});
        QCOMPARE(m_told.size(), 1);
        QCOMPARE(second, 1);
    }
};

QTEST_MAIN(TestReportNotice)
#include "tst_reportnotice.moc"
