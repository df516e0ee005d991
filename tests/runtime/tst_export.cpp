/*
 * Checks a grid's Excel export and its printing end to end, by writing real .xlsx and .pdf files
 * into a temporary folder and reading them back. A small sorted record set feeds a grid, an export
 * or print action takes that grid as its target, and the cells, page counts or page boxes found in
 * the output are compared with what the grid should show. File and print dialogs are replaced by
 * hooks, so the tests choose the path or cancel without a user. The hooks are process-wide state
 * and have to be put back after use.
 */
#include "XlsxSheet.h"
#include "TOpenDialog.h"
#include "ScriptedMsgBox.h"
#include "TADODataSet.h"
#include "TDBGridEh.h"
#include "TRepExportExcel.h"
#include "TRepPrintAction.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTimer>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>

namespace {

// Cells of the first sheet of an .xlsx file, read back from its XML: "A1" -> text or number.
// A PDF writer that counts the pages begun on it.
class PageCountingPdfWriter : public QPdfWriter
{
public:
    explicit PageCountingPdfWriter(const QString &path) : QPdfWriter(path) { setResolution(300); }
    bool newPage() override
    {
        ++m_pages;
        return QPdfWriter::newPage();
    }
    int pages() const { return m_pages; }

private:
    // Starts at 1 because painting on a PDF writer begins on a page that already exists; newPage()
    // is called for the second page onwards.
    int m_pages = 1;
};

// The page boxes of a PDF file, as its page objects state them (width, height in points).
QList<QSizeF> pdfPageSizes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Latin-1 maps every byte to one character, so the binary streams in the file cannot upset the
    // decoding and the plain-text page objects stay searchable.
    const QString text = QString::fromLatin1(f.readAll());
    QList<QSizeF> out;
    // Matches boxes whose origin is 0 0, so the two captured numbers are the width and height
    // themselves. A landscape page shows up as width greater than height.
    const QRegularExpression box(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]"));
    for (auto it = box.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return out;
}

// Day number of a date as a sheet stores it, counted from 30 December 1899: 1 March 1900 gives 61
// and 31 January 2011 gives 40574. It agrees with spreadsheets from 1 March 1900 on.
double serial(const QDate &d)
{
    return double(QDate(1899, 12, 30).daysTo(d));
}

} // namespace

// Qt Test calls init() and cleanup() around every test function, and around every row of a
// data-driven one, so changes to the grid or the records do not leak into the next case. The _data
// slots run before init() and must not touch the fixture's pointers.
class TestExport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void exportsShownTextsCellByCell();
    void plainTextsWithoutOptions();
    void cancelledDialogWritesNothing();
    void unwritablePathIsReported();
    void targetFrameHandsOutItsGrid();
    void printsToPdf();
    void pageTooSmallForARowFails();
    void overlongTextKeepsWhatFits();
    void saveDialogStartsInDocumentsThenLastFolder();
    void pageFitsColumns_data();
    void pageFitsColumns();
    void printedPageFollowsColumns_data();
    void printedPageFollowsColumns();
    void previewOpensOnTheColumnsPage();
    void textsComeBackAsTheyWere_data();
    void textsComeBackAsTheyWere();
    void overlongEscapedTextKeepsWhatFits();
    void earlyDatesAsText_data();
    void earlyDatesAsText();

private:
    // cleanup() deletes dir and frame; grid, ds and src are created under frame and have no delete
    // of their own.
    QTemporaryDir *dir = nullptr;
    QWidget *frame = nullptr;
    TDBGridEh *grid = nullptr;
    TADODataSet *ds = nullptr;
    TDataSource *src = nullptr;
    FileDialogFunc previousDialog;
    // Path the replaced file dialog answers with; empty means the user cancelled. Tests that call
    // WriteWorkbook() directly use it as a plain target path.
    QString chosen;
    // Requests the dialog hook has received since init(), cancelled ones included, so a test can
    // check what the dialog was asked to show.
    QList<FileDialogRequest> requests;
};

// Builds the common fixture: three records and seven columns, of which five are to be exported.
// Many expected cell addresses follow from this order of columns and from the ids 1, 2 and 3.
void TestExport::init()
{
    dir = new QTemporaryDir;
    chosen = dir->filePath(QStringLiteral("资产重分类.xlsx"));
    requests.clear();
    // The hook captures this and reads chosen at the time of the call, so a test can change the
    // answer between two exports. Requests that are not for saving get an empty list, the same as
    // a cancel.
    previousDialog = setFileDialogFunc([this](const FileDialogRequest &r) {
        requests << r;
        return r.save && !chosen.isEmpty() ? QStringList{chosen} : QStringList{};
    });
    frame = new QWidget;
    grid = new TDBGridEh(frame, QStringLiteral("DBGridEh1"));
    auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("ZQJC", FieldType::String),
                                 FieldDef("F_SL", FieldType::BCD, 0, 18, 2), FieldDef("D_DATE", FieldType::Date),
                                 FieldDef("L_CFLZT", FieldType::Integer), FieldDef("VC_HIDDEN", FieldType::String)});
    // The records go in as 3, 1, 2 so that output in insertion order would differ from the sorted
    // order. Decimal(-1250, 2) is -12.50: the second argument is the number of decimals.
    rs->appendRow({3, QStringLiteral("深圳转债"), QVariant::fromValue(Decimal(-1250, 2)), QDate(2011, 11, 3), 2, QStringLiteral("x")});
    rs->appendRow({1, QStringLiteral("国债一号"), QVariant::fromValue(Decimal(123456789, 2)), QDate(2011, 1, 31), 1, QStringLiteral("y")});
    // Holds the awkward values together: characters that XML must escape, a null quantity, a leap
    // day, and status 9, which has no entry in the column's key list.
    rs->appendRow({2, QStringLiteral("上海\"银行\"债 & <票据>"), QVariant(), QDate(2012, 2, 29), 9, QStringLiteral("z")});
    ds = new TADODataSet(frame);
    ds->setRecordset(rs);
    ds->setSort(QStringLiteral("L_ID ASC"));
    src = new TDataSource(frame);
    src->setDataSet(ds);
    grid->setDataSource(src);
    auto add = [&](const char *field, const QString &title, int width) {
        TColumnEh *c = grid->AddColumn(QString::fromLatin1(field));
        c->Title()->setCaption(title);
        c->setWidth(width);
        return c;
    };
    add("L_ID", QStringLiteral("编号"), 40);
    add("ZQJC", QStringLiteral("证券名称"), 180);
    add("F_SL", QStringLiteral("数量"), 100);
    add("D_DATE", QStringLiteral("日期"), 90);
    TColumnEh *st = add("L_CFLZT", QStringLiteral("重分类状态"), 100);
    // Keys and shown texts are paired by position: a stored 1 is shown as the first text, a stored
    // 2 as the second.
    st->setKeyList({"1", "2"});
    st->setPickList({QStringLiteral("未完成"), QStringLiteral("已完成")});
    add("VC_HIDDEN", QStringLiteral("隐藏"), 50)->setVisible(false);
    grid->AddColumn()->Title()->setCaption(QStringLiteral("序号"));   // field-less
}

// Puts the earlier dialog hook back, as the one from init() refers to this object. Deleting the
// QTemporaryDir also removes the folder and the files written there.
void TestExport::cleanup()
{
    setFileDialogFunc(previousDialog);
    delete frame;
    delete dir;
}

// Full export through Execute() and the dialog hook, with title and typed cells on. The title
// takes row 1 and the captions row 2, so the records with ids 1, 2 and 3 land in rows 3, 4 and 5.
void TestExport::exportsShownTextsCellByCell()
{
    TRepExportExcel act(frame, QStringLiteral("actExportExcel"));
    act.setTarget(grid);
    act.setTitle(QStringLiteral("资产重分类[2011-11-03]"));
    act.setShowTitle(true);
    act.setTypedCells(true);
    QVERIFY(act.Execute());
    QVERIFY(QFile::exists(chosen));

    const XlsxSheet s = XlsxSheet::read(chosen);
    QCOMPARE(s.text.value("A1"), QStringLiteral("资产重分类[2011-11-03]"));
    // The title spans exactly the exported columns: seven in the grid less the hidden and the
    // field-less one leaves A to E.
    QCOMPARE(s.merged, QStringList{"A1:E1"});
    QCOMPARE(s.columnsWithWidth, 5);
    const QStringList titles{QStringLiteral("编号"), QStringLiteral("证券名称"), QStringLiteral("数量"),
                             QStringLiteral("日期"), QStringLiteral("重分类状态")};
    for (int i = 0; i < titles.size(); ++i)
        QCOMPARE(s.text.value(QString(QChar('A' + i)) + "2"), titles.at(i));
    QVERIFY(!s.text.contains("F2") && !s.text.contains("G2"));
    // Rows in displayed order (sorted by id).
    QCOMPARE(s.number.value("A3"), 1.0);
    QCOMPARE(s.text.value("B3"), QStringLiteral("国债一号"));
    QCOMPARE(s.number.value("C3"), 1234567.89);
    QCOMPARE(s.number.value("D3"), serial(QDate(2011, 1, 31)));
    QCOMPARE(s.text.value("E3"), QStringLiteral("未完成"));
    QCOMPARE(s.number.value("A4"), 2.0);
    QCOMPARE(s.text.value("B4"), QStringLiteral("上海\"银行\"债 & <票据>"));
    QVERIFY(!s.number.contains("C4") && !s.text.contains("C4"));   // null stays empty
    QCOMPARE(s.number.value("D4"), serial(QDate(2012, 2, 29)));
    QCOMPARE(s.text.value("E4"), QString());                        // code not in the lookup
    // Row 5 is the record with id 3, which was added first; finding it here shows that the sort
    // order was followed.
    QCOMPARE(s.number.value("C5"), -12.5);
    QCOMPARE(s.text.value("E5"), QStringLiteral("已完成"));
    QVERIFY(s.style.value("D3") != s.style.value("C3"));            // dates carry a date format
    QVERIFY(!s.text.contains("A6") && !s.number.contains("A6"));
}

// With title and typed cells left at their defaults, setTitle() alone adds no title row: the
// captions move up to row 1 and the records start in row 2. Numbers and dates arrive as the texts
// the grid shows.
void TestExport::plainTextsWithoutOptions()
{
    TRepExportExcel act(frame);
    act.setTarget(grid);
    act.setTitle(QStringLiteral("资产重分类"));
    QVERIFY(act.WriteWorkbook(chosen));
    const XlsxSheet s = XlsxSheet::read(chosen);
    QCOMPARE(s.text.value("A1"), QStringLiteral("编号"));
    QCOMPARE(s.text.value("A2"), QStringLiteral("1"));
    QCOMPARE(s.text.value("C2"), QStringLiteral("1234567.89"));
    QCOMPARE(s.text.value("D4"), QStringLiteral("2011-11-03"));
    QVERIFY(s.merged.isEmpty());
}

// An empty chosen makes the hook return no file. Execute() still reports true because the action
// was handled, while ExportNow() returns whether anything was exported; a cancel must raise no
// message and leave no file.
void TestExport::cancelledDialogWritesNothing()
{
    chosen.clear();
    ScriptedMsgBox box;
    TRepExportExcel act(frame);
    act.setTarget(grid);
    QVERIFY(act.Execute());        // the action ran ...
    QVERIFY(!act.ExportNow());     // ... and the export stopped at the dialog
    QCOMPARE(box.count(), 0);
    QVERIFY(QDir(dir->path()).entryList(QDir::Files).isEmpty());
}

// The parent folders in the path do not exist, so the file cannot be created. The failure has to
// reach the user as one warning and also stay readable through LastError().
void TestExport::unwritablePathIsReported()
{
    chosen = dir->filePath(QStringLiteral("no/such/folder/x.xlsx"));
    ScriptedMsgBox box;
    TRepExportExcel act(frame);
    act.setTarget(grid);
    act.setTitle(QStringLiteral("资产重分类"));
    act.Execute();
    QCOMPARE(box.count(), 1);
    // Compares just the fixed start of the message, so the reason that follows it may vary.
    QVERIFY(box.calls().at(0).text.startsWith(QStringLiteral("导出Excel文件失败：")));
    QCOMPARE(box.calls().at(0).flags, MsgBoxFlag::IconWarning);
    QVERIFY(!act.LastError().isEmpty());
}

// The target may be a container instead of the grid itself: TargetGrid() then finds the grid
// inside the frame. Without a title row, B3 is the record with id 2.
void TestExport::targetFrameHandsOutItsGrid()
{
    TRepExportExcel act(frame);
    act.setTarget(frame);
    QCOMPARE(act.TargetGrid(), grid);
    QVERIFY(act.WriteWorkbook(chosen));
    QCOMPARE(XlsxSheet::read(chosen).text.value("B3"), QStringLiteral("上海\"银行\"债 & <票据>"));
}

void TestExport::printsToPdf()
{
    TRepPrintAction act(frame, QStringLiteral("actReportPrint"));
    act.setTarget(frame);
    act.setTitle(QStringLiteral("资产重分类"));
    act.setPreview(true);
    {
        // Scoped to its own block so that this writer is finished and its file closed before the
        // larger run starts.
        PageCountingPdfWriter few(dir->filePath(QStringLiteral("few.pdf")));
        QCOMPARE(act.Render(&few), 1);   // 3 records
        QCOMPARE(few.pages(), 1);
    }
    // Ids 100 to 299 join the three fixture records, 203 in all, enough to force a page break.
    for (int i = 0; i < 200; ++i)
        ds->AppendRecord({100 + i, QStringLiteral("债券%1").arg(i), QVariant(), QDate(2011, 1, 1), 1, QString()});
    const QString pdf = dir->filePath(QStringLiteral("print.pdf"));
    bool askedPreview = false;
    int pages = 0;
    int pagesBegun = 0;
    // Stands in for the print dialog: it receives the action and its preview flag and renders to a
    // PDF itself. Returning true when pages came out is what lets Execute() succeed below.
    const PrintDialogFunc prev = setPrintDialogFunc([&](TRepPrintAction &a, bool preview) {
        askedPreview = preview;
        PageCountingPdfWriter w(pdf);
        pages = a.Render(&w);
        pagesBegun = w.pages();
        return pages > 0;
    });
    QVERIFY(act.Execute());
    // Put back ahead of the checks that follow, since a failing check leaves the function at once
    // and the hook refers to this function's local variables.
    setPrintDialogFunc(prev);
    QVERIFY(askedPreview);
    // 203 records do not fit one page; the count is the pages the writer was asked for.
    QVERIFY(pages >= 2);
    QCOMPARE(pages, pagesBegun);
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("%PDF"));

    // The product's own PDF path writes the file.
    const QString direct = dir->filePath(QStringLiteral("direct.pdf"));
    QVERIFY(act.PrintToPdf(direct));
    QVERIFY(QFileInfo(direct).size() > 0);
}

// A page with no room for a row must end the rendering with 0 pages and an error; a loop that kept
// starting new pages in search of room would not end.
void TestExport::pageTooSmallForARowFails()
{
    TRepPrintAction act(frame);
    act.setTarget(grid);
    act.setTitle(QStringLiteral("资产重分类"));
    QPdfWriter pdf(dir->filePath(QStringLiteral("tiny.pdf")));
    pdf.setResolution(300);
    // 30 mm is about 354 device units at 300 dpi. Taking off the 120 units kept free on either
    // side leaves about 114 across.
    pdf.setPageSize(QPageSize(QSizeF(30, 30), QPageSize::Millimeter));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QCOMPARE(act.Render(&pdf), 0);   // and it returns: no page after page
    QVERIFY(!act.LastError().isEmpty());
}

void TestExport::overlongTextKeepsWhatFits()
{
    // A sheet cell holds at most 32,767 characters.
    const QString longText = QString(40000, QChar(0x503A));   // "债"
    // Id 4 sorts after the fixture's three records, so without a title row it is written to row 5.
    // The character lies in the basic plane, so 40000 of them are 40000 QChars and the cut cannot
    // split a pair.
    ds->AppendRecord({4, longText, QVariant(), QDate(2011, 1, 1), 1, QString()});
    TRepExportExcel act(frame);
    act.setTarget(grid);
    QVERIFY(act.WriteWorkbook(chosen));
    const XlsxSheet s = XlsxSheet::read(chosen);
    QCOMPARE(s.text.value("B5").size(), 32767);
    QCOMPARE(s.text.value("B5"), longText.left(32767));
}

// Follows the folder and file name offered by the save dialog over three exports by one action:
// cancelled, completed, cancelled again. The hook records the request even when it answers with a
// cancel, which is how the offered folder can be read without writing a file.
void TestExport::saveDialogStartsInDocumentsThenLastFolder()
{
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString home = dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents")));
    // HOME and the config folder are pointed into the temporary folder, so the documents folder
    // resolves to the one just made and the user's own settings play no part.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir->filePath(QStringLiteral("config"))));
    // The guard runs on every way out, including the early return of a failed check. qgetenv()
    // gives a null array for a variable that was not set, in which case it is removed again
    // instead of being set to empty.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    TRepExportExcel act(frame, QStringLiteral("actExportExcel"));
    act.setTarget(grid);
    act.setTitle(QStringLiteral("资产重分类[2011-11-03]"));
    act.setFileName(QStringLiteral("资产重分类"));
    // Earlier exports went to folders removed since: the first dialog opens in the documents.
    chosen.clear();
    QVERIFY(!act.ExportNow());
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.last().initialDir, home + QStringLiteral("/Documents"));
    // The offered name comes from setFileName() with the extension added, not from the title,
    // which carries a date in brackets.
    QCOMPARE(requests.last().fileName, QStringLiteral("资产重分类.xlsx"));
    // Then where the last export went.
    const QString reports = dir->filePath(QStringLiteral("reports"));
    QVERIFY(QDir().mkpath(reports));
    chosen = reports + QStringLiteral("/十一月.xlsx");
    QVERIFY(act.ExportNow());
    QVERIFY(QFile::exists(chosen));
    chosen.clear();
    // Cancelled again, so the request shows the folder remembered from the completed export before
    // it.
    QVERIFY(!act.ExportNow());
    QCOMPARE(requests.last().initialDir, reports);
}

void TestExport::pageFitsColumns_data()
{
    QTest::addColumn<int>("tableWidth");   // screen pixels
    QTest::addColumn<QPageLayout>("page");
    QTest::addColumn<QPageLayout::Orientation>("orientation");
    QTest::addColumn<bool>("scaled");
    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    const QPageLayout a4Wide(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF());
    const QPageLayout a4Margins(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                QPageLayout::Millimeter);
    // A4 at 300 dpi inside 0.4 inch margins: 2240 device units portrait, 3268 landscape, at
    // 300/96 units per screen pixel: 716 and 1045 screen pixels.
    QTest::newRow("fits portrait") << 700 << a4 << QPageLayout::Portrait << false;
    // Either side of the limit: 716 pixels × 3.125 = 2237.5 units, within 2240, while 717 × 3.125
    // = 2240.6 is just over.
    QTest::newRow("just fits portrait") << 716 << a4 << QPageLayout::Portrait << false;
    QTest::newRow("needs landscape") << 717 << a4 << QPageLayout::Landscape << false;
    QTest::newRow("fits landscape") << 1045 << a4 << QPageLayout::Landscape << false;
    // 1600 pixels would need 5000 units and landscape offers 3268, so the scale has to drop from
    // 3.125 to about 2.04.
    QTest::newRow("too wide for either") << 1600 << a4 << QPageLayout::Landscape << true;
    QTest::newRow("narrow on a landscape page turns it back") << 500 << a4Wide << QPageLayout::Portrait << false;
    // With 20 mm margins portrait leaves about 170 mm, or 565 screen pixels after the inner
    // margins, so 700 no longer fits. Landscape leaves about 894.
    QTest::newRow("the printer's margins count") << 700 << a4Margins << QPageLayout::Landscape << false;
}

// Checks FitPage() as pure arithmetic, with no device or grid: it gets the table's width in screen
// pixels, a page layout and a resolution, and returns orientation, scale and widths.
void TestExport::pageFitsColumns()
{
    QFETCH(int, tableWidth);
    QFETCH(QPageLayout, page);
    QFETCH(QPageLayout::Orientation, orientation);
    QFETCH(bool, scaled);
    const int dpi = 300;
    const TRepPrintAction::PageFit fit = TRepPrintAction::FitPage(tableWidth, page, dpi);
    QCOMPARE(fit.orientation, orientation);
    QPageLayout turned = page;
    turned.setOrientation(orientation);
    // The expected area is worked out from the page after turning, because width and margins
    // change with the orientation. 120 units are the 0.4 inch inner margin at 300 dpi.
    QCOMPARE(fit.areaWidth, turned.paintRectPixels(dpi).width() - 2 * 120);
    QVERIFY(fit.tableWidth <= fit.areaWidth);   // no column cut off
    if (scaled) {
        QVERIFY(fit.scale < dpi / 96.0);
        // A lower bound as well, so that scaling does not shrink the table more than needed; the
        // one unit allows for rounding.
        QVERIFY(fit.tableWidth >= fit.areaWidth - 1);   // as wide as the page allows
    } else {
        QCOMPARE(fit.scale, dpi / 96.0);
    }
}

void TestExport::printedPageFollowsColumns_data()
{
    QTest::addColumn<int>("nameWidth");   // the name column; the others take 330 pixels
    QTest::addColumn<bool>("landscape");
    // With the other 330 pixels the tables are 510, 830 and 1530 wide. Against the A4 limits of
    // 716 and 1045 that means portrait, landscape, and landscape with scaling.
    QTest::newRow("narrow: portrait") << 180 << false;
    QTest::newRow("wide: landscape") << 500 << true;
    QTest::newRow("wider than landscape: landscape, scaled") << 1200 << true;
}

// Tests the same choice of page on real output: first the box stored in the written PDF, then the
// layout that ApplyPageSetup() leaves on a fresh writer.
void TestExport::printedPageFollowsColumns()
{
    QFETCH(int, nameWidth);
    QFETCH(bool, landscape);
    grid->Columns(1)->setWidth(nameWidth);
    TRepPrintAction act(frame);
    act.setTarget(grid);
    act.setTitle(QStringLiteral("资产重分类"));
    const QString path = dir->filePath(QStringLiteral("page.pdf"));
    QVERIFY(act.PrintToPdf(path));
    const QList<QSizeF> pages = pdfPageSizes(path);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first().width() > pages.first().height(), landscape);
    // Every column lies inside the page's printed area.
    QPdfWriter probe(dir->filePath(QStringLiteral("probe.pdf")));
    probe.setResolution(300);
    // Has to come before PageSetup() is asked: the fit is computed from the layout the device has
    // after it was turned.
    act.ApplyPageSetup(&probe);
    QCOMPARE(probe.pageLayout().orientation(), landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    const TRepPrintAction::PageFit fit = act.PageSetup(probe.pageLayout(), 300);
    QVERIFY(fit.tableWidth <= fit.areaWidth);
}

void TestExport::previewOpensOnTheColumnsPage()
{
    // 900 and the other columns' 330 make 1230 pixels, far past the portrait limit, so the preview
    // must open in landscape.
    grid->Columns(1)->setWidth(900);
    TRepPrintAction act(frame);
    act.setTarget(grid);
    act.setTitle(QStringLiteral("资产重分类"));
    act.setPreview(true);
    // Starts as the opposite of the expected value, so the final comparison cannot pass unless the
    // dialog's printer supplied it.
    QPageLayout::Orientation seen = QPageLayout::Portrait;
    bool found = false;
    QTimer poll;
    poll.setInterval(20);
    // The preview is modal and ExportNow() does not return until it closes, so the timer has to be
    // running beforehand; it fires inside the dialog's event loop. Ticks before the preview is the
    // active modal widget do nothing.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *dlg = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget())) {
            found = true;
            seen = dlg->printer()->pageLayout().orientation();
            dlg->reject();
        }
    });
    poll.start();
    QVERIFY(!act.ExportNow());   // the real preview, closed without printing
    poll.stop();
    QVERIFY(found);
    QCOMPARE(seen, QPageLayout::Landscape);
}

// A spreadsheet reads _xHHHH_ as the character U+HHHH: every text, wherever it goes in the
// sheet, is read back as it was.
void TestExport::textsComeBackAsTheyWere_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("an escape") << "_x0041_";
    // This is itself the escaped form of the row above. Written without escaping its first
    // underscore again, it would be read back as _x0041_.
    QTest::newRow("an escaped underscore") << "_x005F_x0041_";
    QTest::newRow("inside a text") << "代码_x0041_名称";
    // The middle underscore closes one escape and opens the next. Escaping the first underscore
    // alone gives _x005F_x0041_x0042_, which reads back as _x0041B, so the shared one needs
    // escaping too.
    QTest::newRow("two, sharing an underscore") << "_x0041_x0042_";
    QTest::newRow("two apart") << "_x0041__x0042_";
    QTest::newRow("lower-case hex") << "_x00e9_";
    QTest::newRow("upper-case X") << "_X0041_";
    // Five hex digits before the closing underscore do not form an escape. This and the rows below
    // are near misses that must not be altered.
    QTest::newRow("a character after it") << "_x00410_";
    QTest::newRow("not hex") << "_x00G1_";
    QTest::newRow("no closing underscore") << "_x0041";
    QTest::newRow("no opening underscore") << "x0041_";
    QTest::newRow("underscores only") << "___";
}

// Puts the text into the three places that are written separately: sheet title, column caption and
// record. Both cell modes are tried, the second pass writing over the first one's file.
void TestExport::textsComeBackAsTheyWere()
{
    QFETCH(QString, text);
    // Id 0 sorts ahead of the fixture's records, so the text is in row 3, below title and
    // captions, and id 1 moves to row 4.
    ds->AppendRecord({0, text, QVariant(), QDate(2011, 1, 1), 1, QString()});   // first in id order
    grid->Columns(1)->Title()->setCaption(text);
    for (const bool typed : {false, true}) {
        TRepExportExcel act(frame);
        act.setTarget(grid);
        act.setTitle(text);
        act.setShowTitle(true);
        act.setTypedCells(typed);
        QVERIFY(act.WriteWorkbook(chosen));
        const XlsxSheet s = XlsxSheet::read(chosen);
        QVERIFY(s.opened);
        QCOMPARE(s.text.value("A1"), text);   // the title
        QCOMPARE(s.text.value("B2"), text);   // the column's title
        QCOMPARE(s.text.value("B3"), text);   // the record's
        QCOMPARE(s.text.value("B4"), QStringLiteral("国债一号"));
    }
}

void TestExport::overlongEscapedTextKeepsWhatFits()
{
    // Each escape costs its cell six more characters: the text is cut so that the cell is kept.
    QString longText;
    // 5000 × 7 = 35000 characters, over the cell limit even before escaping.
    for (int i = 0; i < 5000; ++i)
        longText += QStringLiteral("_x0041_");
    ds->AppendRecord({4, longText, QVariant(), QDate(2011, 1, 1), 1, QString()});
    TRepExportExcel act(frame);
    act.setTarget(grid);
    QVERIFY(act.WriteWorkbook(chosen));
    const QString back = XlsxSheet::read(chosen).text.value("B5");
    // Escaping turns each 7-character group into 13, so about 2520 groups fit into 32,767, which
    // is some 17640 characters of the original. The lower bound catches a cut that is too
    // generous, the prefix check one that falls inside an escape.
    QVERIFY(back.size() > 17000);
    QVERIFY(back.size() < longText.size());
    QVERIFY(longText.startsWith(back));
}

// A spreadsheet's day numbers show nothing right before 1 March 1900 (its 1900 has a 29
// February; 1899-12-31 would be day 0, year 1 a negative day): those dates go in as text.
void TestExport::earlyDatesAsText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");     // empty: written as a day number
    QTest::addColumn<double>("serial");
    QTest::newRow("1 March 1900") << QVariant(QDate(1900, 3, 1)) << "" << 61.0;
    QTest::newRow("a date-time on 1 March 1900") << QVariant(QDateTime(QDate(1900, 3, 1), QTime(12, 0), Qt::UTC)) << ""
                                                 << 61.5;
    // Counted from 30 December 1899 this day would be number 60, which a spreadsheet shows as 29
    // February. In the rows with a text the last number is not compared.
    QTest::newRow("28 February 1900") << QVariant(QDate(1900, 2, 28)) << "1900-02-28" << 0.0;
    QTest::newRow("1 January 1900") << QVariant(QDate(1900, 1, 1)) << "1900-01-01" << 0.0;
    QTest::newRow("31 December 1899") << QVariant(QDate(1899, 12, 31)) << "1899-12-31" << 0.0;
    QTest::newRow("year 1") << QVariant(QDate(1, 1, 1)) << "0001-01-01" << 0.0;
    QTest::newRow("a date-time before") << QVariant(QDateTime(QDate(1899, 12, 30), QTime(6, 30, 15), Qt::UTC))
                                        << "1899-12-30 06:30:15" << 0.0;
    // The milliseconds must be dropped, not rounded up: rounding would carry the text over to 1
    // March.
    QTest::newRow("the last moment before") << QVariant(QDateTime(QDate(1900, 2, 28), QTime(23, 59, 59, 999), Qt::UTC))
                                            << "1900-02-28 23:59:59" << 0.0;
}

// Writes one value into a date column and a date-time column side by side. The column of the
// value's own type is checked against the data row, the other one against what its field type
// should make of the same day.
void TestExport::earlyDatesAsText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QFETCH(double, serial);
    auto rs = RecordSet::create({FieldDef("D_DATE", FieldType::Date), FieldDef("D_TIME", FieldType::DateTime)});
    rs->appendRow({value, value});
    // The sort names L_ID, a field the new record set lacks, so it is cleared before the records
    // are exchanged. The old columns go for the same reason.
    ds->setSort(QString());
    ds->setRecordset(rs);
    grid->ClearColumns();
    grid->AddColumn(QStringLiteral("D_DATE"));
    grid->AddColumn(QStringLiteral("D_TIME"));
    TRepExportExcel act(frame);
    act.setTarget(grid);
    act.setTypedCells(true);
    QVERIFY(act.WriteWorkbook(chosen));
    const XlsxSheet s = XlsxSheet::read(chosen);
    const bool dateTime = value.typeId() == QMetaType::QDateTime;
    const QString cell = dateTime ? QStringLiteral("B2") : QStringLiteral("A2");
    // Looks for the cell in one map and its absence in the other, so a value written as the wrong
    // kind of cell fails even if it looks right.
    if (text.isEmpty()) {
        QVERIFY(!s.text.contains(cell));
        QCOMPARE(s.number.value(cell), serial);
    } else {
        QVERIFY(!s.number.contains(cell));
        QCOMPARE(s.text.value(cell), text);
    }
    // The other column holds the same day as its own type: a date's text has no time.
    const QString other = dateTime ? QStringLiteral("A2") : QStringLiteral("B2");
    // A date column drops the time, so 61.5 becomes 61 and a date-time's text is cut to its first
    // 10 characters. A plain date in the date-time column gains midnight as its time.
    if (text.isEmpty())
        QCOMPARE(s.number.value(other), std::floor(serial));
    else
        QCOMPARE(s.text.value(other), dateTime ? text.left(10) : text + QStringLiteral(" 00:00:00"));
}

// Supplies main() with a QApplication, which the grid and the print preview need. The .moc include
// below it is required because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestExport)
#include "tst_export.moc"
