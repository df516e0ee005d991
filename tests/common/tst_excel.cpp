// Reading Excel 97-2003 worksheets: files written by LibreOffice and xlwt, records made here
// for what those programs never write, and the refusal of files that are not BIFF8.
#include "ScratchDir.h"
#include "BiffBuilder.h"
#include "Biff8Reader.h"
#include "ExcelArea.h"
#include "ReadExcelFile.h"
#include "XlsFile.h"
#include "qyCommonApi.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QtTest>

using namespace biff;

namespace {

// With no sheet name before the $ the first worksheet is read. The range parses to rows 0 to 65534
// and columns 0 to 254, one row and one column short of the last cell IV65536.
const QString fullQuery = QStringLiteral("select * from [$A1:IU65535]");

// A file that cannot be opened gives an empty array, so a missing data file shows up as a failed
// comparison in the calling test rather than here.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The texts of a record set, row by row; null cells as empty texts.
QList<QStringList> texts(const RecordSet::Ptr &rs)
{
    QList<QStringList> out;
    for (int r = 0; r < rs->rowCapacity(); ++r) {
        QStringList row;
        for (int c = 0; c < rs->fieldCount(); ++c)
            row << rs->value(r, c).toString();
        out << row;
    }
    return out;
}

QStringList fieldNames(const RecordSet::Ptr &rs)
{
    QStringList names;
    for (int c = 0; c < rs->fieldCount(); ++c)
        names << rs->field(c).name;
    return names;
}

// One worksheet of the given cell records, through the stream reader.
Biff8Reader::Table readCells(const QByteArray &cells, const QByteArray &globals = {}, bool *ok = nullptr,
                             QString *error = nullptr, const ExcelArea &area = ExcelArea())
{
    // The bytes are a bare workbook stream with a single sheet, not wrapped in an OLE container,
    // so these tests bypass XlsFile. A caller that passes neither ok nor error sees a refusal only
    // through what the table lacks.
    Biff8Reader::Table t;
    QString e;
    const bool r = Biff8Reader::read(workbook(globals, {{QStringLiteral("Sheet1"), cells}}), area, t, e);
    if (ok)
        *ok = r;
    if (error)
        *error = e;
    return t;
}

// Rows differ in length and can be empty, so the column is checked against its own row, not
// against columnCount. A cell beyond the stored ones gives a null text, which compares equal to an
// empty one.
QString cellText(const Biff8Reader::Table &t, int row, int col)
{
    if (row >= t.rows.size() || col >= t.rows[row].size())
        return QString();
    return t.rows[row][col];
}

} // namespace

// Lets the enum travel through QVariant as a column of the formatKind data table. The macro has to
// stand outside any namespace and before the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(Biff8Reader::FormatKind)

class TestExcel : public QObject
{
    Q_OBJECT

private:
    // QFINDTESTDATA gives an empty string when the file is not found, which is why tests check the
    // path before they use it.
    QString data(const char *name) { return QFINDTESTDATA(QStringLiteral("data/") + QLatin1String(name)); }
    // One scratch folder serves the whole run, so each test writes under its own file name;
    // refused.xls is written again for each data row.
    ScratchDir m_dir;
    QString write(const QString &name, const QByteArray &bytes) { return m_dir.write(name, bytes); }

private slots:
    // Qt Test runs this first and skips the test functions if it fails, so none of them runs
    // without a usable scratch folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The expected rows leave out the heading line, which becomes the field names. The two tables
    // differ where the writing programs store a formula result or a Boolean differently.
    void quotationFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("LibreOffice") << "quotes_lo.xls"
            << QList<QStringList>{
                   {"2024-01-05", "600000", "10.25", "", "上海", "债券", "12", "1025", ""},
                   {"2024-01-08", "1", "-0.005", "123456789012", "深圳", "期权", "21", "1000.5", "0.30000000000000004"},
                   {"2023-12-29", "110030", "0.1", "99.999999", "银行间", "基金", "12", "", ""},
                   // LibreOffice stores a Boolean constant as the number 1 with a Boolean format.
                   {"2024-02-29 14:30:05", "SH600000", "1", "#DIV/0!", "TRUE", "", "", "", ""},
                   {"", "", "", "", "", "理财产品", "", "", ""},
                   {"", "tail", "", "", "", "", "", "", ""}};
        QTest::newRow("xlwt") << "quotes_xlwt.xls"
            << QList<QStringList>{
                   {"2024-01-05", "600000", "10.25", "", "上海", "债券", "12", "", ""},
                   {"2024-01-08", "1", "-0.005", "123456789012", "深圳", "期权", "21", "1000.5", "3.14"},
                   {"2023-12-29", "110030", "0.1", "99.999999", "银行间", "基金", "12", "", ""},
                   // xlwt writes formulas without a cached result: the cell is empty.
                   {"2024-02-29 14:30:05", "SH600000", "TRUE", "", "", "", "", "", ""},
                   {"", "", "", "", "", "理财产品", "", "", ""},
                   {"", "tail", "", "", "", "", "", "", ""}};
    }
    void quotationFiles()
    {
        QFETCH(QString, file);
        QFETCH(QList<QStringList>, rows);
        const QString path = data(file.toLatin1().constData());
        QVERIFY(!path.isEmpty());
        RecordSet::Ptr rs;
        // Starts with a text so that the comparison below proves that a successful call clears the
        // error instead of leaving an old one behind.
        QString error = QStringLiteral("untouched");
        QCOMPARE(ReadExcelFile(&fullQuery, &path, 0, &rs, &error), 1);
        QCOMPARE(error, QString());
        QVERIFY(rs);
        QCOMPARE(fieldNames(rs), (QStringList{"日期", "证券代码", "收盘价", "均价", "市场", "证券类别", "账套", "市值", "结算价"}));
        // Columns are not typed by their contents: prices and dates arrive as text too, so one
        // column can mix numbers such as 600000 with texts such as SH600000.
        for (int c = 0; c < rs->fieldCount(); ++c)
            QCOMPARE(rs->field(c).type, FieldType::String);
        QCOMPARE(texts(rs), rows);
        // Empty cells are null, as the database driver gives them.
        QVERIFY(rs->value(0, 3).isNull());
    }

    void libreOffice1904Workbook()
    {
        // Dates count from 1904 here; a date formula keeps its cached day. A number shown
        // as 000001 comes as its value: formatting other than dates is not applied.
        const QString path = data("dates1904_lo.xls");
        QVERIFY(!path.isEmpty());
        RecordSet::Ptr rs;
        QString error;
        QCOMPARE(ReadExcelFile(&fullQuery, &path, 0, &rs, &error), 1);
        QCOMPARE(fieldNames(rs), (QStringList{"代码", "名称", "类别", "日期", "价格"}));
        // The 1 in the first column is a number that lost the zeros of its display format, while
        // 000001 in the third can only be text. 6.836666666666667 shows that a price is not
        // rounded to its displayed decimals.
        QCOMPARE(texts(rs), (QList<QStringList>{{"600000", "证券A", "期权", "2024-01-05", "20.51"},
                                               {"1", "", "000001", "1999-12-31", "6.836666666666667"}}));
    }

    void longSharedStringTable_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("LibreOffice") << "long_lo.xls";
        QTest::newRow("xlwt") << "long_xlwt.xls";
    }
    void longSharedStringTable()
    {
        QFETCH(QString, file);
        // Works on the bytes instead of the path, so the container step and the record step can be
        // checked one after the other with the raw stream in between.
        const QByteArray bytes = readAll(data(file.toLatin1().constData()));
        QByteArray stream;
        QString error;
        QVERIFY2(XlsFile::workbookStream(bytes, stream, error), qPrintable(error));
        // The shared strings really are spread over CONTINUE records.
        QVERIFY(stream.contains(QByteArray("\x3C\x00", 2)));
        Biff8Reader::Table t;
        QVERIFY2(Biff8Reader::read(stream, ExcelArea(), t, error), qPrintable(error));
        QCOMPARE(t.columnCount, 3);
        // One heading row and 1200 data rows. The loop starts at 1 to skip the heading, so the row
        // index equals the number built into the expected texts.
        QCOMPARE(t.rows.size(), 1201);
        for (int i = 1; i <= 1200; ++i) {
            const QStringList expected{QString::number(i), QStringLiteral("第%1行证券名称较长的中文文本用于共享字符串表跨记录").arg(i),
                                       QStringLiteral("row %1 plain ascii text long enough to fill records").arg(i)};
            QCOMPARE(t.rows[i], expected);
        }
    }

    void exportIsFoundByName()
    {
        // The library is looked for beside the test program, so the build has to put it in the
        // same folder.
        QLibrary lib(QCoreApplication::applicationDirPath() + QStringLiteral("/libqyCommon.so"));
        QVERIFY2(lib.load(), qPrintable(lib.errorString()));
        // The lookup uses the plain name, so it works only while the export has C linkage; a
        // mangled C++ name would resolve to null. The cast is unchecked: ReadExcelFileFunc must
        // match the exported signature exactly.
        auto fn = reinterpret_cast<ReadExcelFileFunc>(lib.resolve("ReadExcelFile"));
        QVERIFY(fn);
        const QString path = data("quotes_lo.xls");
        RecordSet::Ptr rs;
        QString error;
        QCOMPARE(fn(&fullQuery, &path, 0, &rs, &error), 1);
        QCOMPARE(rs->liveCount(), 6);
        QCOMPARE(rs->value(0, 4).toString(), QStringLiteral("上海"));
    }

    void relativeNameFromCurrentFolder()
    {
        // The absolute path is found before the folder changes, since the search for test data may
        // itself depend on the current folder.
        const QString path = data("quotes_xlwt.xls");
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QFileInfo(path).absolutePath()));
        const QString name = QStringLiteral("quotes_xlwt.xls");
        RecordSet::Ptr rs;
        QString error;
        // The result is kept and the old folder restored before anything is compared. A failing
        // QCOMPARE returns at once and would leave the whole process, and so the later tests, in
        // the data folder.
        const int r = ReadExcelFile(&fullQuery, &name, 0, &rs, &error);
        QDir::setCurrent(old);
        QCOMPARE(r, 1);
        QCOMPARE(rs->liveCount(), 6);
    }

    void noHeadingsFlag()
    {
        const QString path = data("quotes_xlwt.xls");
        RecordSet::Ptr rs;
        QString error;
        // With 1 as the third argument the heading line counts as data: seven rows instead of six,
        // and the fields are named F1 to F9 by position.
        QCOMPARE(ReadExcelFile(&fullQuery, &path, 1, &rs, &error), 1);
        QCOMPARE(rs->liveCount(), 7);
        QCOMPARE(rs->field(0).name, QStringLiteral("F1"));
        QCOMPARE(rs->field(8).name, QStringLiteral("F9"));
        QCOMPARE(rs->value(0, 0).toString(), QStringLiteral("日期"));
    }

    // The names come from the first row of the requested range, not of the sheet. For B2:C3, row 2
    // gives the names 600000 and 10.25 and only row 3 is left as data.
    void queryRange_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("inner range") << "select * from [$B2:C3]" << QStringList{"600000", "10.25"}
                                     << QList<QStringList>{{"1", "-0.005"}};
        // A sheet name without cells asks for the whole sheet. This one has a single row, which is
        // used up as the heading, so the result has a field but no records.
        QTest::newRow("sheet by name") << "SELECT * FROM [第二页$]" << QStringList{"not read"} << QList<QStringList>{};
        // B3:A2 is put in order as A2:B3, so row 2 still gives the names and row 3 the data. The
        // quotes around the sheet part are dropped.
        QTest::newRow("quoted sheet, reversed corners") << "select * from ['行情$B3:A2']" << QStringList{"2024-01-05", "600000"}
                                                        << QList<QStringList>{{"2024-01-08", "1"}};
        QTest::newRow("single cell") << "select * from [$E2]" << QStringList{"上海"} << QList<QStringList>{};
    }
    void queryRange()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        QFETCH(QList<QStringList>, rows);
        const QString path = data("quotes_xlwt.xls");
        RecordSet::Ptr rs;
        QString error;
        QCOMPARE(ReadExcelFile(&query, &path, 0, &rs, &error), 1);
        QCOMPARE(fieldNames(rs), names);
        QCOMPARE(texts(rs), rows);
    }

    void badQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("error");
        QTest::newRow("other statement") << "delete from [$A1:B2]" << "不支持的查询语句";
        QTest::newRow("no dollar") << "select * from [Sheet1]" << "不支持的查询语句";
        QTest::newRow("column list") << "select a from [$A1:B2]" << "不支持的查询语句";
        // Rows in a query count from 1, so row 0 is invalid.
        QTest::newRow("bad cell") << "select * from [$A0:B2]" << "单元格区域无效";
        // IV is column 9 * 26 + 22 = 256, the last one of the format; IW would be the 257th.
        QTest::newRow("column past IV") << "select * from [$A1:IW2]" << "单元格区域无效";
        // This query is well formed; it can fail only once the sheet names of the workbook are
        // known.
        QTest::newRow("unknown sheet") << "select * from [没有$A1:B2]" << "没有工作表";
    }
    void badQuery()
    {
        QFETCH(QString, query);
        QFETCH(QString, error);
        const QString path = data("quotes_xlwt.xls");
        RecordSet::Ptr rs;
        QString text;
        QCOMPARE(ReadExcelFile(&query, &path, 0, &rs, &text), 0);
        QVERIFY(!rs);
        QVERIFY2(text.contains(error), qPrintable(text));
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray lo = readAll(data("quotes_lo.xls"));
        // A stream that reads without error, so that in the rows which reuse it only the stream
        // name or the cut-off end can be the cause of the refusal.
        const QByteArray goodStream = workbook({}, {{"S", label(0, 0, "a")}});
        QTest::newRow("xlsx renamed") << readAll(data("xlsx_renamed.xls")) << "Excel 2007";
        QTest::newRow("truncated to half") << lo.left(lo.size() / 2) << "损坏或不完整";
        // 600 bytes keep the 512-byte header of the compound file and little else, so the file is
        // still recognised but the sectors its header points to are gone.
        QTest::newRow("truncated to header") << lo.left(600) << "损坏或不完整";
        QTest::newRow("empty") << QByteArray() << "空的";
        QTest::newRow("text") << QByteArray("日期,代码\n2024-01-05,600000\n") << "不是Excel 97-2003";
        // The records inside are BIFF8; the stream name Book alone leads to the Excel 5.0/95
        // message. The next row tests the opposite case, where the records give the old version
        // away.
        QTest::newRow("Excel 5 stream") << ole(goodStream, "Book") << "Excel 5.0/95";
        QTest::newRow("Excel 5 records") << ole(rec(0x0809, u16(0x0500) + u16(5) + u32(0)) + eof()) << "BIFF8";
        QTest::newRow("BIFF4 records") << ole(rec(0x0409, u16(0) + u16(0x10))) << "BIFF8";
        QTest::newRow("encrypted") << ole(workbook(rec(0x002F, u16(1) + QByteArray(52, 'x')), {{"S", label(0, 0, "a")}})) << "加密";
        QTest::newRow("encrypted package") << ole(QByteArray(4096, 'x'), "EncryptedPackage") << "加密";
        QTest::newRow("no workbook stream") << ole(goodStream, "Other") << "没有工作簿数据";
        QTest::newRow("not a workbook") << ole(QByteArray(5000, '\x11')) << "不是Excel工作簿";
        // The last record announces 200 bytes of data, but only 20 and the closing records follow,
        // so the stream ends inside it.
        QTest::newRow("record past the end") << ole(workbook({}, {{"S", label(0, 0, "a") + u16(0x0203) + u16(200) + QByteArray(20, '\0')}})) << "损坏或不完整";
        QTest::newRow("sheet offset past the end") << ole(bof(5) + rec(0x0085, u32(999999) + u16(0) + str("S", 1)) + eof()) << "损坏或不完整";
        QTest::newRow("no worksheet") << ole(bof(5) + eof()) << "没有工作表";
        // The table holds one string, so index 5 points past it. That is refused instead of giving
        // an empty cell.
        QTest::newRow("shared string missing") << ole(workbook(sst({"a"}), {{"S", labelSst(0, 0, 5)}})) << "共享字符串";
        // The last four bytes are the sheet's end record, a record header without data. Without it
        // a sheet cut exactly between two records would look complete.
        QTest::newRow("sheet without end") << ole(goodStream.left(goodStream.size() - 4)) << "损坏或不完整";
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const QString path = write(QStringLiteral("refused.xls"), bytes);
        // Starts with a real record set, so the null check below proves that a refusal resets the
        // caller's pointer and no earlier data can be taken for the new file's.
        RecordSet::Ptr rs = RecordSet::create({FieldDef("x", FieldType::String)});
        QString text;
        QCOMPARE(ReadExcelFile(&fullQuery, &path, 0, &rs, &text), 0);
        QVERIFY(!rs);
        QVERIFY2(text.contains(error), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("refused.xls")), qPrintable(text));
    }

    void missingAndUnreadable()
    {
        RecordSet::Ptr rs;
        QString text;
        const QString missing = m_dir.filePath(QStringLiteral("nope.xls"));
        QCOMPARE(ReadExcelFile(&fullQuery, &missing, 0, &rs, &text), 0);
        // Compared in full, so the message must end with the path exactly as it was passed in.
        QCOMPARE(text, QStringLiteral("文件不存在：") + missing);
        const QString dir = m_dir.path();
        QCOMPARE(ReadExcelFile(&fullQuery, &dir, 0, &rs, &text), 0);
        QVERIFY(text.startsWith(QStringLiteral("不是文件")));
        // A null query has to give an error text, not a crash. The folder is passed as well, so
        // the test leaves open which of the two is reported.
        QCOMPARE(ReadExcelFile(nullptr, &dir, 0, &rs, &text), 0);
        QVERIFY(!text.isEmpty());
    }

    // An RK value packs a number into 32 bits. Bit 1 marks a 30-bit integer, otherwise the upper
    // 30 bits are the top of a double; bit 0 means divide by 100. So 1025 << 2 | 3 is the integer
    // 1025 over 100, or 10.25.
    void rkValues_data()
    {
        QTest::addColumn<quint32>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << quint32(600000u << 2 | 2) << "600000";
        // The shift is done unsigned because shifting a negative number left is not defined in
        // older C++. The sign ends up in bit 31, so the reader has to shift back with the sign
        // kept to get -42.
        QTest::newRow("negative integer") << quint32(quint32(-42) << 2 | 2) << "-42";
        QTest::newRow("integer / 100") << quint32(1025u << 2 | 3) << "10.25";
        QTest::newRow("double 1.5") << quint32(0x3FF80000) << "1.5";
        // 0x40934A00 is the upper half of the double 1234.5; with bit 0 set it is divided by 100
        // and gives 12.345.
        QTest::newRow("double / 100") << quint32(0x40934A00 | 1) << "12.345";
        QTest::newRow("zero") << quint32(2) << "0";
    }
    void rkValues()
    {
        QFETCH(quint32, raw);
        QFETCH(QString, text);
        const auto t = readCells(rk(0, 0, raw));
        QCOMPARE(cellText(t, 0, 0), text);
    }

    void cellRecords()
    {
        // The XF records are numbered by position and the first one added here is number 16, as
        // the inline remarks show. Inserting or moving one shifts the format of each cell below
        // that names a later number.
        const QByteArray globals = format(164, "yyyy\"年\"m\"月\"d\"日\"") + xf(164) /* 16 */ + xf(14) /* 17 */
                                   + xf(22) /* 18 */ + xf(20) /* 19 */ + xf(4) /* 20 */;
        QByteArray cells;
        cells += mulRk(0, 0, {quint32(1) << 2 | 2, quint32(2) << 2 | 2, quint32(3) << 2 | 2});
        // The format decides which part of a serial is shown. 45296.75 under the date format 17
        // loses its time, 45296.5 under 18 shows 12:00:00, and 0.75 under the time format 19 is
        // 18:00:00. 1234.5 under 20 stays a plain number without a thousands separator.
        cells += number(1, 0, 45296.0, 16) + number(1, 1, 45296.75, 17) + formulaNumber(1, 2, 45296.5, 18)
                 + number(1, 3, 0.75, 19) + number(1, 4, 1234.5, 20);
        // A formula record can hold a marker instead of a number: 1 for a Boolean, 2 for an error
        // code, 3 for an empty text. Kind 0, used further down, means that the text follows in a
        // STRING record.
        cells += formulaString(2, 0, QStringLiteral("公式文本")) + formulaSpecial(2, 1, 1, 1) + formulaSpecial(2, 2, 2, 0x07)
                 + formulaSpecial(2, 3, 3, 0) + formulaNumber(2, 4, 7);
        // The last argument tells an error code from a Boolean, which share one record type: 0x2A
        // gives #N/A and 0x17 gives #REF!.
        cells += boolErr(3, 0, 0, false) + boolErr(3, 1, 0x2A, true) + boolErr(3, 2, 0x17, true) + blank(3, 3)
                 + label(3, 4, QStringLiteral("标签"));
        // A STRING after a later cell belongs to no formula.
        cells += formulaSpecial(4, 0, 0, 0) + number(4, 1, 2) + rec(0x0207, str("stray"));
        // A later record for the same cell wins; an empty one empties it.
        cells += label(5, 0, "first") + label(5, 0, "second") + label(5, 1, "gone") + label(5, 1, "");
        // An embedded chart substream is not part of the sheet.
        cells += bof(0x0020) + label(6, 0, "chart text") + eof();
        bool ok;
        QString error;
        const auto t = readCells(cells, globals, &ok, &error);
        QVERIFY2(ok, qPrintable(error));
        // Rows end at their last filled cell: row 5 keeps only its first cell after the second is
        // emptied, while gaps before a filled cell stay as empty texts. There is no row 6, since
        // its only label belongs to the chart.
        const QList<QStringList> expected{
            {"1", "2", "3"},
            {"2024-01-05", "2024-01-05", "2024-01-05 12:00:00", "18:00:00", "1234.5"},
            {"公式文本", "TRUE", "#DIV/0!", "", "7"},
            {"FALSE", "#N/A", "#REF!", "", "标签"},
            {"", "2"},
            {"second"}};
        QCOMPARE(t.rows, expected);
        QCOMPARE(t.columnCount, 5);
    }

    // The 1900 system counts a 29 February 1900 that never existed, as serial 60. Counting from
    // 1899-12-30 is therefore right from 61 on, but serials 1 and 59 need one more day: 59 would
    // otherwise be 27 February.
    void dateSystems_data()
    {
        QTest::addColumn<bool>("y1904");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1900 system") << false << 45296.0 << "2024-01-05";
        QTest::newRow("1900, before the false leap day") << false << 59.0 << "1900-02-28";
        QTest::newRow("1900, day 1") << false << 1.0 << "1900-01-01";
        QTest::newRow("1900, day 61") << false << 61.0 << "1900-03-01";
        // The 1904 system starts 1462 days later, so the day that is 45296 in the 1900 system is
        // 43834 here.
        QTest::newRow("1904 system") << true << 43834.0 << "2024-01-05";
        QTest::newRow("1904, day 0") << true << 0.0 << "1904-01-01";
        QTest::newRow("negative stays a number") << false << -3.0 << "-3";
        // The last serial with a four-digit year is 2958465, so 3000000 names no day the reader
        // can show and falls back to its number text.
        QTest::newRow("past 9999 stays a number") << false << 3e6 << "3000000";
    }
    void dateSystems()
    {
        QFETCH(bool, y1904);
        QFETCH(double, value);
        QFETCH(QString, text);
        // The cell uses format 16, the first XF added, which carries the built-in date format 14.
        const auto t = readCells(number(0, 0, value, 16), dateMode(y1904) + xf(14));
        QCOMPARE(cellText(t, 0, 0), text);
    }

    void timeRoundsToSeconds()
    {
        // 23:59:59.6 is shown as the next midnight.
        const auto t = readCells(number(0, 0, 45296.0 + 86399.6 / 86400.0, 16), xf(22));
        // The rounding has to happen before the value is split into day and time. Otherwise the
        // date would stay at 5 January while the seconds reached 60.
        QCOMPARE(cellText(t, 0, 0), QStringLiteral("2024-01-06 00:00:00"));
    }

    // The same four bytes are two Chinese characters in GBK and four letters or signs in Latin-1.
    // Code page 1200 means UTF-16 and says nothing about 8-bit text, so each byte becomes one
    // character.
    void codePageForEightBitStrings_data()
    {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("text");
        QTest::newRow("GBK") << 936 << "上海";
        QTest::newRow("Unicode workbook: Latin-1") << 1200 << QString::fromLatin1("\xC9\xCF\xBA\xA3");
    }
    void codePageForEightBitStrings()
    {
        QFETCH(int, codePage);
        QFETCH(QString, text);
        // The namespace is spelled out because the local variable codePage hides the function of
        // that name.
        const auto t = readCells(label8(0, 0, QByteArray("\xC9\xCF\xBA\xA3")) + label8(0, 1, "SH"), biff::codePage(quint16(codePage)));
        QCOMPARE(cellText(t, 0, 0), text);
        QCOMPARE(cellText(t, 0, 1), QStringLiteral("SH"));
    }

    // Each limit moves the record breaks to other places within the strings. 8224 is the largest
    // data size of a BIFF8 record. 11 bytes are used up by the two table counts and one string's
    // length and flags, leaving no room for characters.
    void stringsSplitOverContinue_data()
    {
        QTest::addColumn<int>("maxRecord");
        QTest::newRow("Excel's 8224") << 8224;
        QTest::newRow("small records") << 100;
        QTest::newRow("odd-sized records") << 37;
        QTest::newRow("header-only records") << 11;
    }
    void stringsSplitOverContinue()
    {
        QFETCH(int, maxRecord);
        QList<QString> strings;
        QByteArray cells;
        for (int i = 0; i < 600; ++i) {
            // Mixed: a Chinese head with an ASCII tail switches to 8-bit after a break.
            strings << (i % 3 ? QStringLiteral("第%1条证券名称").arg(i) + QString(i % 40, u'x') : QStringLiteral("plain %1").arg(i));
            cells += labelSst(i, 0, quint32(i));
        }
        // A formula's text is stored in its own STRING record rather than in the shared table, so
        // this covers the second way a long text reaches a cell.
        cells += formulaString(600, 0, QStringLiteral("很长的公式结果") + QString(50, u'y'), 5);
        bool ok;
        QString error;
        const auto t = readCells(cells, sst(strings, maxRecord), &ok, &error);
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(t.rows.size(), 601);
        for (int i = 0; i < 600; ++i)
            QCOMPARE(cellText(t, i, 0), strings[i]);
        QCOMPARE(cellText(t, 600, 0), QStringLiteral("很长的公式结果") + QString(50, u'y'));
    }

    void richAndPhoneticStrings()
    {
        // flags 0x0C: run count and phonetic size precede the characters; both are skipped.
        const QByteArray s1 = u16(2) + u8(0x0D) + u16(1) + u32(6) + chars(QStringLiteral("证券"), true) + u32(0) + QByteArray(6, 'p');
        // The plain string after the rich one is the real check. The formatting run takes 4 bytes
        // and the phonetic data 6 after the characters; skipping too few or too many would garble
        // "next".
        const QByteArray body = u32(2) + u32(2) + s1 + str("next");
        const auto t = readCells(labelSst(0, 0, 0) + labelSst(0, 1, 1), rec(0x00FC, body));
        QCOMPARE(t.rows.value(0), (QStringList{"证券", "next"}));
    }

    void lyingCountsCostNothing()
    {
        // The SST claims four billion strings, a MULRK runs past the last column, a STRING
        // claims 65535 characters: the reader takes what is there and refuses what is missing.
        bool ok;
        QString error;
        // Index 1 is found although the table announces four billion strings, so the count may not
        // be used to reserve memory or to demand that many entries.
        auto t = readCells(labelSst(0, 0, 1), rec(0x00FC, u32(0xFFFFFFFF) + u32(0xFFFFFFFF) + str("a") + str("b")), &ok);
        QVERIFY(ok);
        QCOMPARE(cellText(t, 0, 0), QStringLiteral("b"));
        // The raw values are the integers 1 to 8, for example 6 = 1 << 2 | 2. They start at column
        // 250, so the sixth lands in column 255 and the last two fall outside the sheet.
        t = readCells(mulRk(0, 250, {6, 10, 14, 18, 22, 26, 30, 34}), {}, &ok);
        QVERIFY(ok);
        QCOMPARE(t.columnCount, 256);   // columns 250 to 255 (IV), the rest dropped
        QCOMPARE(cellText(t, 0, 250), QStringLiteral("1"));
        QCOMPARE(cellText(t, 0, 255), QStringLiteral("6"));
        // Unlike the surplus columns above, characters that are announced but absent are an error:
        // ten of 65535 are there, and a shortened text would pass for the real one.
        t = readCells(formulaSpecial(0, 0, 0, 0) + rec(0x0207, u16(65535) + u8(1) + QByteArray(10, 'a')), {}, &ok, &error);
        QVERIFY(!ok);
        QVERIFY(error.contains(QStringLiteral("损坏")));
        t = readCells(label(0, 0, "x") + rec(0x0204, cellHead(1, 0, 0) + u16(65535) + u8(0) + "abc"), {}, &ok);
        QVERIFY(!ok);
    }

    void shortRecordsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("globals");
        QTest::addColumn<QByteArray>("cells");
        // Each would otherwise be skipped: a cell left empty, or a later XF, sheet or date
        // taken for another.
        const QByteArray dateCell = number(0, 0, 45296.0, 17);
        // The date cell names format 17, the second of these two. If a broken XF in front were
        // counted, 17 would be the General one and the date would silently turn into 45296.
        const QByteArray dateXf = xf(0) + xf(14);
        QTest::newRow("XF") << rec(0x00E0, u16(0) + u8(0)) + dateXf << dateCell;
        QTest::newRow("FORMAT") << rec(0x041E, u16(164) + u16(20) + u8(0) + "yyyy") + dateXf << dateCell;
        QTest::newRow("DATEMODE") << rec(0x0022, u8(1)) + dateXf << dateCell;
        QTest::newRow("CODEPAGE") << rec(0x0042, {}) << label(0, 0, "a");
        QTest::newRow("BOUNDSHEET") << rec(0x0085, u32(0) + u8(0)) << label(0, 0, "a");
        // The name announces 30 characters and holds one.
        QTest::newRow("BOUNDSHEET name") << rec(0x0085, u32(0) + u16(0) + u8(30) + u8(0) + "S") << label(0, 0, "a");
        QTest::newRow("LABELSST") << sst({"a"}) << rec(0x00FD, cellHead(0, 0, 0) + u16(0));
        QTest::newRow("LABEL") << QByteArray() << rec(0x0204, cellHead(0, 0, 0) + u8(1));
        QTest::newRow("NUMBER") << QByteArray() << rec(0x0203, cellHead(0, 0, 0) + u32(0));
        QTest::newRow("RK") << QByteArray() << rec(0x027E, cellHead(0, 0, 0) + u16(2));
        // The record covers columns 0 and 1, but the second cell has only two of the four bytes of
        // its value.
        QTest::newRow("MULRK") << QByteArray() << rec(0x00BD, u16(0) + u16(0) + u16(0) + u32(6) + u16(0) + u16(1) + u16(1));
        QTest::newRow("FORMULA") << QByteArray() << rec(0x0006, cellHead(0, 0, 0) + f64(1.5));
        QTest::newRow("BOOLERR") << QByteArray() << rec(0x0205, cellHead(0, 0, 0) + u8(1));
    }
    void shortRecordsAreRefused()
    {
        QFETCH(QByteArray, globals);
        QFETCH(QByteArray, cells);
        bool ok = true;
        QString error;
        // The intact label comes first, so the refusal has to hold even when the sheet already has
        // a readable cell. The table is ignored; only the outcome counts.
        readCells(label(1, 0, "ok") + cells, globals, &ok, &error);
        QVERIFY(!ok);
        QVERIFY2(error.contains(QStringLiteral("损坏")), qPrintable(error));
    }

    void sparseSheetIsRefused()
    {
        // Two cells at opposite corners would make a grid of 16 million values.
        const QString path = write(QStringLiteral("sparse.xls"), ole(workbook({}, {{"S", label(0, 0, "a") + label(0, 254, "b") + number(65534, 0, 1)}})));
        RecordSet::Ptr rs;
        QString text;
        QCOMPARE(ReadExcelFile(&fullQuery, &path, 0, &rs, &text), 0);
        QVERIFY2(text.contains(QStringLiteral("数据区域过大")), qPrintable(text));
        // The table itself stays small: empty rows hold nothing.
        Biff8Reader::Table t;
        // The same file reads without error at this level, so the size limit is applied when the
        // record set is built, not while the records are read.
        QVERIFY(XlsFile::readSheet(path, ExcelArea(), t, text));
        QCOMPARE(t.rows.size(), 65535);
        QCOMPARE(t.columnCount, 255);
        QCOMPARE(t.cellCount, 3);
        QCOMPARE(t.rows[1].size(), 0);
    }

    void headingNames()
    {
        // Column by column: the blanks around the first heading are trimmed, the missing second
        // becomes F2 and the repeated third F3. The fourth is literally F5, so the empty fifth,
        // which would be F5 too, becomes F5_2. The number in row 1 is what makes the fifth column
        // exist.
        const QString path = write(QStringLiteral("heads.xls"),
                                   ole(workbook({}, {{"S", label(0, 0, " 代码 ") + label(0, 2, "代码") + label(0, 3, "F5") + number(1, 4, 5)}})));
        RecordSet::Ptr rs;
        QString text;
        QCOMPARE(ReadExcelFile(&fullQuery, &path, 0, &rs, &text), 1);
        // Empty and repeated headings take the column's F name; a clash gets a suffix.
        QCOMPARE(fieldNames(rs), (QStringList{"代码", "F2", "F3", "F5", "F5_2"}));
        QCOMPARE(texts(rs), (QList<QStringList>{{"", "", "", "", "5"}}));
    }

    void emptySheet()
    {
        // A sheet with nothing but a formatted blank is a success with no fields and no records,
        // not an error.
        const QString path = write(QStringLiteral("empty.xls"), ole(workbook({}, {{"S", blank(0, 0)}})));
        RecordSet::Ptr rs;
        QString text;
        QCOMPARE(ReadExcelFile(&fullQuery, &path, 0, &rs, &text), 1);
        QCOMPARE(rs->fieldCount(), 0);
        QCOMPARE(rs->liveCount(), 0);
    }

    void firstWorksheetSkipsCharts()
    {
        // The 2 marks the first sheet as a chart. It holds a label in the same cell, so taking the
        // wrong sheet would give "chart" instead of an empty text.
        const QByteArray stream = workbook({}, {{"图表", label(0, 0, "chart"), 2}, {"数据", label(0, 0, "data")}});
        Biff8Reader::Table t;
        QString error;
        QVERIFY(Biff8Reader::read(stream, ExcelArea(), t, error));
        QCOMPARE(cellText(t, 0, 0), QStringLiteral("data"));
    }

    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("code") << 600000.0 << "600000";
        QTest::newRow("tenth") << 0.1 << "0.1";
        // The sum is not exactly 0.3 in binary, and the text must show that: it has as many digits
        // as it takes to read back the same double, but no more, as 0.1 shows.
        QTest::newRow("sum") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("negative zero") << -0.0 << "0";
        // Large and small values are written out in full, since an exponent in the text would no
        // longer match a code or price.
        QTest::newRow("large") << 1e20 << "100000000000000000000";
        QTest::newRow("small") << 1e-7 << "0.0000001";
        QTest::newRow("price") << 10.255 << "10.255";
    }
    void numberText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(Biff8Reader::numberText(value), text);
    }

    void formatKind_data()
    {
        using Kind = Biff8Reader::FormatKind;
        QTest::addColumn<QString>("format");
        QTest::addColumn<Biff8Reader::FormatKind>("kind");
        QTest::newRow("General") << "General" << Kind::Number;
        // The d in [Red] belongs to a colour name, so text in square brackets must not count as a
        // date letter.
        QTest::newRow("money") << "#,##0.00_);[Red](#,##0.00)" << Kind::Number;
        QTest::newRow("scientific") << "0.00E+00" << Kind::Number;
        QTest::newRow("text") << "@" << Kind::Number;
        QTest::newRow("quoted letters") << "0.00\" days\"" << Kind::Number;
        QTest::newRow("iso date") << "yyyy-mm-dd" << Kind::Date;
        QTest::newRow("slash date") << "yyyy/m/d" << Kind::Date;
        QTest::newRow("chinese date") << "yyyy\"年\"m\"月\"d\"日\"" << Kind::Date;
        QTest::newRow("locale prefix") << "[$-804]yyyy\"年\"m\"月\"" << Kind::Date;
        QTest::newRow("month name") << "mmm-yy" << Kind::Date;
        QTest::newRow("time") << "h:mm:ss" << Kind::Time;
        // The letter m is a month or a minute depending on its neighbours: next to seconds it
        // means minutes, in mmm-yy above a month.
        QTest::newRow("minutes seconds") << "mm:ss" << Kind::Time;
        // Brackets cannot simply be dropped: around h they mean elapsed hours, unlike the colour
        // and locale brackets above.
        QTest::newRow("elapsed hours") << "[h]:mm" << Kind::Time;
        QTest::newRow("am/pm") << "h:mm AM/PM" << Kind::Time;
        QTest::newRow("date and time") << "yyyy-mm-dd hh:mm:ss" << Kind::DateTime;
        // Both meanings of m occur in one format: the first is the month beside the day, the
        // second the minutes after the hour.
        QTest::newRow("date then minutes") << "m/d/yy h:mm" << Kind::DateTime;
        QTest::newRow("escaped letters") << "0\\d" << Kind::Number;
    }
    void formatKind()
    {
        QFETCH(QString, format);
        QFETCH(Biff8Reader::FormatKind, kind);
        QCOMPARE(Biff8Reader::formatKind(format), kind);
    }

    // The bounds are first row, first column, last row and last column, counted from 0 with both
    // ends included. So b2:c10 becomes 1, 1, 9, 2.
    void areaFromQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QList<int>>("bounds");
        QTest::newRow("import query") << "select * from [$A1:IU65535]" << "" << QList<int>{0, 0, 65534, 254};
        QTest::newRow("whole sheet") << "select * from [Sheet1$]" << "Sheet1" << QList<int>{0, 0, 65535, 255};
        QTest::newRow("lower case, blanks, semicolon") << "  Select  *  From [$b2:c10] ; " << "" << QList<int>{1, 1, 9, 2};
        QTest::newRow("last cell") << "select * from [$IV65536:IV65536]" << "" << QList<int>{65535, 255, 65535, 255};
    }
    void areaFromQuery()
    {
        QFETCH(QString, query);
        QFETCH(QString, sheet);
        QFETCH(QList<int>, bounds);
        ExcelArea a;
        QString error;
        QVERIFY2(ExcelArea::fromQuery(query, a, error), qPrintable(error));
        QCOMPARE(a.sheet, sheet);
        QCOMPARE((QList<int>{a.firstRow, a.firstCol, a.lastRow, a.lastCol}), bounds);
    }

    void everyTruncationIsRefusedOrRead()
    {
        // Cutting a real file anywhere never crashes and never reads more rows than it has.
        const QByteArray lo = readAll(data("quotes_lo.xls"));
        QByteArray stream;
        QString error;
        QVERIFY(XlsFile::workbookStream(lo, stream, error));
        // The cuts start with an empty stream. Steps of 7 bytes land on odd and even offsets, so
        // they fall inside record headers and data as well as between records.
        for (qsizetype n = 0; n < stream.size(); n += 7) {
            Biff8Reader::Table t;
            // Seven rows are the heading and the six data rows of the uncut file. A shortened
            // stream that is still accepted may give fewer, never more.
            if (Biff8Reader::read(stream.left(n), ExcelArea(), t, error))
                QVERIFY(t.rows.size() <= 7);
            else
                QVERIFY(!error.isEmpty());
        }
    }
};

// No window is created here, so a QCoreApplication is enough and the tests run without a display.
// It still has to exist, because the library test asks it for the program's folder.
QTEST_GUILESS_MAIN(TestExcel)
#include "tst_excel.moc"
