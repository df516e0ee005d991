// One quotation file through TPriceImport, without windows, over the recording transport:
// real workbooks written by xlwt and LibreOffice and tables written by Perl XBase (see
// data/make_prices.sh), the line checks in their order, the error lists and their limits, the
// items sent, and the upload's calls.
#include "RecordingTransport.h"
#include "ScriptedMsgBox.h"
#include "RecordSet.h"
#include "TPriceImport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString data(const char *name)
{
    // QFINDTESTDATA searches near the test program and the source, so the tests do not depend on
    // the working directory. It returns an empty path when the file is not found.
    return QFINDTESTDATA(QStringLiteral("data/") + QLatin1String(name));
}

RecordSet::Ptr marketValueRow()
{
    // A reply carrying this row tells the import that book 21 holds F0001 at market value.
    auto rs = RecordSet::create({FieldDef("L_ZTBH", FieldType::Integer), FieldDef("ZQDM", FieldType::String)});
    rs->appendRow({21, QStringLiteral("F0001")});
    return rs;
}

RecordSet::Ptr zqdmList(const QString &codes)
{
    // The codes the server objects to come as one text in a single field, not as one row for each
    // code.
    auto rs = RecordSet::create({FieldDef("ZQDMLIST", FieldType::String)});
    rs->appendRow({codes});
    return rs;
}

QString item(const char *hqrq, const char *zqdm, const char *spj, const char *pjj, const char *jsj, const char *scmc,
             const char *type, const char *book, const char *sz, const char *basis)
{
    // The tests compare whole texts, so the attribute order and the blanks matter. Values are
    // inserted without escaping, and a caller has to pass an ampersand as &amp;amp; already.
    return QStringLiteral("<Item HQRQ=\"%1\" ZQDM=\"%2\" SPJ=\"%3\" PJJ=\"%4\" JSJ=\"%5\" SCMC=\"%6\" ZQLBMC=\"%7\" "
                          "FundID=\"%8\" SZ=\"%9\" Hqjsfs=\"%10\"/>")
        .arg(QString::fromUtf8(hqrq), QString::fromUtf8(zqdm), QString::fromUtf8(spj), QString::fromUtf8(pjj),
             QString::fromUtf8(jsj), QString::fromUtf8(scmc), QString::fromUtf8(type), QString::fromUtf8(book),
             QString::fromUtf8(sz))
        .arg(QString::fromUtf8(basis));
}

} // namespace

// The status column of fileProblems is stored in a QVariant and needs the metatype.
Q_DECLARE_METATYPE(TPriceImport::ReadStatus)

class TestPriceImportFile : public QObject
{
    Q_OBJECT
    RecordingTransport *transport = nullptr;
    std::unique_ptr<ScriptedMsgBox> boxes;
    int bookCalls = 0;
    QStringList progress;

    TPriceImport::Settings settings(const QString &host = QStringLiteral("12"))
    {
        TPriceImport::Settings s;
        s.fundId = host;
        // The callback counts its calls, so a test can tell how often the import asks for the
        // books. It captures this, like the progress callback, and both write to members that init
        // resets.
        s.books = [this] {
            ++bookCalls;
            return QStringLiteral("12,21");
        };
        s.progress = [this](int done, int total) { progress << QStringLiteral("%1/%2").arg(done).arg(total); };
        return s;
    }
    QStringList paramsOf(const QString &op) const
    {
        QStringList out;
        // Calls of different operations alternate while a file is read. Picking out one operation
        // keeps its parameters in sending order without fixing how they interleave.
        for (const ServiceRequest &r : transport->calls())
            if (r.operation == op)
                out << r.parameter;
        return out;
    }

private slots:
    void init()
    {
        // Qt Test runs init before each test function and each data row, so queued replies, boxes
        // and counters do not leak from one case into the next.
        transport = RecordingTransport::install();
        boxes = std::make_unique<ScriptedMsgBox>();
        bookCalls = 0;
        progress.clear();
    }
    void cleanup()
    {
        // cleanup also runs after a failed check has left the test function early, so the
        // transport is taken out again in that case too.
        boxes.reset();
        RecordingTransport::uninstall();
    }

    void excelLines()
    {
        // Line 5 is a fund held at market value; line 9 a security the server does not know.
        for (int line : {1, 4, 5, 6, 8, 9, 10})
            transport->enqueueFor(QStringLiteral("PXMNT_HandworkValuate_MarketValue"),
                                  line == 5 ? ServiceReply{1, QString(), QVariant::fromValue(marketValueRow())}
                                            : ServiceReply{0, QString(), QVariant()});
        for (int line : {1, 5, 6, 8, 9})
            transport->enqueueFor(QStringLiteral("ARCLS_HandworkValuate_CheckDiff"), 
                                  line == 9 ? ServiceReply{1, QString(), QVariant::fromValue(zqdmList(QStringLiteral(" UNKNOWN1 ")))}
                                            : ServiceReply{0, QString(), QVariant()});
        TPriceImport import(settings());
        QCOMPARE(import.readFile(data("prices_xlwt.xls")), TPriceImport::ReadStatus::Read);
        QCOMPARE(import.lines(), 10);
        // The book list is taken for every line.
        QCOMPARE(bookCalls, 10);
        QCOMPARE(progress.first(), QString("1/10"));
        QCOMPARE(progress.last(), QString("10/10"));

        QCOMPARE(import.lineErrorCount(), 3);
        QCOMPARE(import.lineErrors(), QString("\r导入的数据中第2行账套编号为空或不存在"
                                              "\r导入的数据中第3行证券代码为空"
                                              "\r导入的数据中第9行证券代码UNKNOWN1没有维护证券品种、存在多条对应的证券信息,或者根本不存在该证券"));
        QCOMPARE(import.lineErrorQuestion(QStringLiteral("prices_xlwt.xls")),
                 QString("prices_xlwt.xls :") + import.lineErrors() + "\r共3条错误数据，是否忽略他们继续导入？");
        QCOMPARE(import.priceErrorCount(), 1);
        QCOMPARE(import.priceErrorMessage(), QString("文件中以下行的收盘价不是正确的数字格式，请核对文件！\r第7行    "));

        // The market-value question for every line past the price check, with its own book.
        QCOMPARE(paramsOf(QStringLiteral("PXMNT_HandworkValuate_MarketValue")),
                 (QStringList{R"(<Param ZTBH="12" ZQDM="019547"/>)", R"(<Param ZTBH="12" ZQDM="163215"/>)",
                              R"(<Param ZTBH="21" ZQDM="F0001"/>)", R"(<Param ZTBH="12" ZQDM="10004321"/>)",
                              R"(<Param ZTBH="21" ZQDM="019666"/>)", R"(<Param ZTBH="12" ZQDM="UNKNOWN1"/>)",
                              R"(<Param ZTBH="12" ZQDM="F0002"/>)"}));
        const QStringList items{
            item("2024-06-28", "019547", "101.25", "101.3", "0", "上海", "债券", "12", "0", "0"),
            item("2024-06-28", "F0001", "0", "0", "0", "上海", "基金", "21", "1000000.5", "1"),
            item("2024-06-28", "10004321", "0.25", "0.26", "0.2512", "上交所&amp;期权", "期权", "12", "0", "0"),
            item("2024-06-28", "019666", "100.5", "100.5", "0", "上海", "债券", "21", "0", "0"),
            item("2024-06-28", "UNKNOWN1", "10", "10", "0", "上海", "债券", "12", "0", "0"),
            item("2024-06-28", "F0002", "1.01", "1.01", "0", "上海", "理财产品", "12", "0", "0"),
        };
        QStringList checks;
        // For a workbook the wrapping tag has no blank. For a table it is written with one, as
        // dbfLines expects, so the two texts are not interchangeable.
        for (const QString &i : items)
            checks << QStringLiteral("<Param>") + i + QStringLiteral("</Param>");
        QCOMPARE(paramsOf(QStringLiteral("ARCLS_HandworkValuate_CheckDiff")), checks);
        QCOMPARE(import.itemCount(), 5);
        // items[4] is UNKNOWN1, which the server refused. It was sent for checking but must not be
        // part of the upload.
        QCOMPARE(import.items(), items[0] + items[1] + items[2] + items[3] + items[5]);
        QCOMPARE(boxes->count(), 0);

        // The upload: both checks with the same text, then the import with the flag.
        transport->clear();
        transport->enqueueFor(QStringLiteral("ARCLS_HandworkValuate_Import_Check"), 3);
        transport->enqueueFor(QStringLiteral("ARCLS_HandworkValuate_Import_Check2"), 2);
        // The result code of the reply is the count itself: 3 for the first check and 2 for the
        // second.
        QCOMPARE(import.checkExisting(), 3);
        QCOMPARE(import.identical(), 2);
        // The argument goes out as iFlag. The two checks before it send the same items without
        // that attribute.
        QCOMPARE(import.upload(1), TPriceImport::UploadStatus::Uploaded);
        const QString head = QStringLiteral("<Param NeedCheck=\"0\" >");
        QCOMPARE(transport->parameters(),
                 (QStringList{head + import.items() + "</Param>", head + import.items() + "</Param>",
                              "<Param NeedCheck=\"0\" iFlag=\"1\" >" + import.items() + "</Param>"}));
        QCOMPARE(TPriceImport::overwriteQuestion(3), QString("导入的数据中有3条记录已经存在,但行情不一致\r\n是否需要覆盖原有记录？"));
    }

    void dbfLines()
    {
        // Line 4 is the fund at market value; line 3 unknown to the server.
        transport->enqueueFor(QStringLiteral("PXMNT_HandworkValuate_MarketValue"), 0);
        transport->enqueueFor(QStringLiteral("PXMNT_HandworkValuate_MarketValue"), 0);
        transport->enqueueFor(QStringLiteral("PXMNT_HandworkValuate_MarketValue"), 1, QString(),
                              QVariant::fromValue(marketValueRow()));
        transport->enqueueFor(QStringLiteral("ARCLS_HandworkValuate_CheckDiff"), 0);
        transport->enqueueFor(QStringLiteral("ARCLS_HandworkValuate_CheckDiff"), 1, QString(),
                              QVariant::fromValue(zqdmList(QStringLiteral("UNKNOWN2"))));
        TPriceImport import(settings());
        QCOMPARE(import.readFile(data("prices_xbase.dbf")), TPriceImport::ReadStatus::Read);
        QCOMPARE(import.lines(), 4);
        // An empty book in a table is an error, not the host's book.
        QCOMPARE(import.lineErrors(), QString("\r导入的数据中第1行账套编号为空或不存在"
                                              "\r导入的数据中第3行证券代码UNKNOWN2没有维护证券品种、存在多条对应的证券信息、或者根本不存在该证券"));
        const QString option = item("2024-06-28", "10004321", "0.25", "0.25", "0.2512", "上交所", "期权", "21", "0", "0");
        const QString fund = item("2024-06-28", "F0001", "0", "0", "0", "上海", "基金", "21", "250000", "1");
        QCOMPARE(paramsOf(QStringLiteral("ARCLS_HandworkValuate_CheckDiff")).first(), "<Param >" + option + "</Param>");
        QCOMPARE(import.items(), option + fund);
    }

    void shortTableFormsNoItems()
    {
        TPriceImport import(settings());
        QCOMPARE(import.readFile(data("short5_xbase.dbf")), TPriceImport::ReadStatus::Read);
        QCOMPARE(import.lines(), 2);
        QCOMPARE(bookCalls, 0);   // no book field, no book check
        QCOMPARE(import.lineErrors(), QString("\r导入的数据中第2行证券代码为空"));
        QCOMPARE(import.items(), QString());
        QVERIFY(paramsOf(QStringLiteral("ARCLS_HandworkValuate_CheckDiff")).isEmpty());
        QCOMPARE(boxes->count(), 0);
    }

    void errorListsHaveTheirLimits()
    {
        // Fifteen line errors: ten listed, then "......", counted in full.
        {
            TPriceImport import(settings());
            QCOMPARE(import.readFile(data("errors15_xlwt.xls")), TPriceImport::ReadStatus::Read);
            QCOMPARE(import.lineErrorCount(), 15);
            QString listed;
            for (int line = 1; line <= 10; ++line)
                listed += QStringLiteral("\r导入的数据中第%1行账套编号为空或不存在").arg(line);
            // The dots follow the tenth message directly, without a line break. lineErrorCount
            // still gives 15, and the question below names that number.
            QCOMPARE(import.lineErrors(), listed + "......");
            QVERIFY(import.lineErrorQuestion(QStringLiteral("e.xls")).endsWith("\r共15条错误数据，是否忽略他们继续导入？"));
            // The book is checked before any question to the server, so fifteen lines with a bad
            // book cause no calls.
            QVERIFY(transport->calls().isEmpty());
        }
        // Twenty-five closing prices that are not numbers (LibreOffice): twenty listed, then
        // "......"; the five good lines form items.
        {
            TPriceImport import(settings());
            QCOMPARE(import.readFile(data("prices25_lo.xls")), TPriceImport::ReadStatus::Read);
            QCOMPARE(import.priceErrorCount(), 25);
            QString listed;
            int n = 0;
            for (int line = 1; line <= 30 && n < 20; ++line)
                if (line % 6 != 0) {
                    listed += QStringLiteral("第%1行    ").arg(line);
                    ++n;
                }
            QCOMPARE(import.priceErrors(), listed + "......");
            QCOMPARE(import.itemCount(), 5);
            // Bad prices do not raise the line error count, so a caller has to look at both
            // counts.
            QCOMPARE(import.lineErrorCount(), 0);
        }
    }

    void bookIsAWholeId_data()
    {
        QTest::addColumn<QString>("column");   // the line's book in the workbook
        QTest::addColumn<QString>("books");    // the operator's books
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("allowed");
        // The text 12,21 contains a 2 but no book 2. A plain search for the substring would let
        // the line through.
        QTest::newRow("2 among 12 and 21") << "2" << "12,21" << "12" << false;
        QTest::newRow("12 among 12 and 21") << "12" << "12,21" << "21" << true;
        QTest::newRow("1 among 12 and 21") << "1" << "12,21" << "12" << false;
        // An empty book cell in a workbook falls back to the host's book, here 21, and that one is
        // checked against the operator's books.
        QTest::newRow("empty: the host's book") << "" << "12,21" << "21" << true;
        // The host's text 1,2 equals the operator's list, but it names two books, so it cannot
        // stand for the book of one line.
        QTest::newRow("empty: several host books") << "" << "1,2" << "1,2" << false;
    }
    void bookIsAWholeId()
    {
        QFETCH(QString, column);
        QFETCH(QString, books);
        QFETCH(QString, host);
        QFETCH(bool, allowed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("one.xls"));
        // The script writes a heading row and one line. With -c, sys.argv[1] is the path and
        // sys.argv[2] the book, passed as arguments so that they need no quoting in the script. An
        // exit code other than 0 fails the test here and not later in the import.
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral("-c"),
                                    QStringLiteral("import xlwt,sys\nwb=xlwt.Workbook(encoding='utf-8')\nws=wb.add_sheet('s')\n"
                                                   "ws.write(0,0,'日期')\n"
                                                   "for c,v in enumerate(['2024-06-28','019547','100','','上海','债券',sys.argv[2]]):\n"
                                                   "  ws.write(1,c,v)\nwb.save(sys.argv[1])\n"),
                                    path, column}),
                 0);
        TPriceImport::Settings s = settings(host);
        // This replaces the counting callback from settings(), so bookCalls stays at 0 in this
        // test.
        s.books = [books] { return books; };
        TPriceImport import(s);
        QCOMPARE(import.readFile(path), TPriceImport::ReadStatus::Read);
        // The line gives either one item or one error, so checking both counts shows that a
        // refused line is not sent as well.
        QCOMPARE(import.lineErrorCount(), allowed ? 0 : 1);
        QCOMPARE(import.itemCount(), allowed ? 1 : 0);
    }

    void cellsAreCheckedAsTheItemCarriesThem()
    {
        // Characters XML cannot carry are not sent: a code of nothing else is empty, a price
        // with one around it is the price.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("controls.xls"));
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral("-c"),
                                    QStringLiteral("import xlwt,sys\nwb=xlwt.Workbook(encoding='utf-8')\nws=wb.add_sheet('s')\n"
                                                   "ws.write(0,0,'日期')\n"
                                                   "for r,row in enumerate([['2024-06-28','\\x01\\x02','100'],"
                                                   "['2024-06-28','019547','\\x0b 12.5\\x1f']],start=1):\n"
                                                   "  for c,v in enumerate(row+['','上海','债券','12']):\n"
                                                   "    ws.write(r,c,v)\nwb.save(sys.argv[1])\n"),
                                    path}),
                 0);
        // With result 0 and no data for every call, the outcome depends on the cell checks alone.
        transport->setDefaultReply({0, QString(), QVariant()});
        TPriceImport import(settings());
        QCOMPARE(import.readFile(path), TPriceImport::ReadStatus::Read);
        QCOMPARE(import.lineErrors(), QString("\r导入的数据中第1行证券代码为空"));
        QCOMPARE(import.priceErrors(), QString());
        // The price is sent without the characters around it. The 12.5 appears as SPJ and as PJJ,
        // and JSJ is 0.
        QCOMPARE(import.items(), item("2024-06-28", "019547", "12.5", "12.5", "0", "上海", "债券", "12", "0", "0"));
    }

    void fileProblems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<TPriceImport::ReadStatus>("status");
        QTest::addColumn<QString>("message");
        // A wrong extension is reported through the status alone. The empty message makes the test
        // expect no box, so telling the user is left to the caller.
        QTest::newRow(".xlsx") << "p.xlsx" << QByteArray("PK") << TPriceImport::ReadStatus::WrongFormat << "";
        QTest::newRow(".csv") << "p.csv" << QByteArray("a,b\n") << TPriceImport::ReadStatus::WrongFormat << "";
        // The upper-case extension is accepted as a workbook. The file then fails on its content,
        // which gives OpenFailed and not WrongFormat.
        QTest::newRow("not a workbook") << "p.XLS" << QByteArray("日期,代码\n") << TPriceImport::ReadStatus::OpenFailed
                                        << "打开文件失败";
        QTest::newRow("not a table") << "p.dbf" << QByteArray("x") << TPriceImport::ReadStatus::OpenFailed
                                     << "打开DBF文件%1失败";
    }
    void fileProblems()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(TPriceImport::ReadStatus, status);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        // The file has to be closed before the import opens it, as the bytes may still sit in the
        // buffer of QFile.
        f.close();
        TPriceImport import(settings());
        QCOMPARE(import.readFile(path), status);
        QCOMPARE(boxes->count(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            // The %1 in the expected text stands for the full path, which is known only once the
            // temporary directory exists.
            QCOMPARE(boxes->calls().at(0).text, message.contains("%1") ? message.arg(path) : message);
            QCOMPARE(boxes->calls().at(0).caption, QString("导入行情数据"));
            QCOMPARE(boxes->calls().at(0).flags, MsgBoxFlags(MsgBoxFlag::IconWarning));
        }
    }

    void cutShortTableImportsNothing()
    {
        // The price table less its last record: refused as a file that cannot be opened, before
        // any line is read or sent; the log has the counts.
        QFile full(data("prices_xbase.dbf"));
        QVERIFY(full.open(QIODevice::ReadOnly));
        const QByteArray bytes = full.readAll();
        // A DBF header keeps the length of one record as a little-endian 16-bit number at byte 10.
        // Reading it from there keeps the test right if the fields of the data file change.
        const int recordLen = qFromLittleEndian<quint16>(bytes.constData() + 10);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cut.dbf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One byte for the end-of-file mark and one record are cut off. The header is left alone,
        // so it still promises four records where three remain.
        f.write(bytes.left(bytes.size() - 1 - recordLen));
        f.close();
        // This must come before readFile. It also makes the warning compulsory: the test fails if
        // no message matching the text is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("DBF文件不完整：文件头记有4条记录，文件中只有3条")));
        TPriceImport import(settings());
        QCOMPARE(import.readFile(path), TPriceImport::ReadStatus::OpenFailed);
        QCOMPARE(import.lines(), 0);
        QCOMPARE(import.itemCount(), 0);
        QVERIFY(transport->calls().isEmpty());
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->calls().at(0).text, QStringLiteral("打开DBF文件%1失败").arg(path));
        QCOMPARE(boxes->calls().at(0).caption, QString("导入行情数据"));
    }

    void tableWithoutACodeFieldFailsToRead()
    {
        // A table that lacks a field every quotation table has cannot be read.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nocode.dbf"));
        // The table has a date and a value field but no zqdm. With -e the path arrives as
        // $ARGV[0], not as the second element as in the Python scripts.
        QVERIFY(QProcess::execute(QStringLiteral("perl"),
                                  {QStringLiteral("-MXBase"), QStringLiteral("-e"),
                                   QStringLiteral("my $t = XBase->create(name => $ARGV[0], field_names => ['data_date','net_value'],"
                                                  " field_types => ['C','C'], field_lengths => [10,10], field_decimals => [0,0]) or die;"
                                                  " $t->set_record(0, '2024-06-28', '1'); $t->close;"),
                                   path})
                == 0);
        TPriceImport import(settings());
        // The table itself opens, so the status is ReadFailed and not OpenFailed. The message has
        // to name the missing field.
        QCOMPARE(import.readFile(path), TPriceImport::ReadStatus::ReadFailed);
        QCOMPARE(boxes->count(), 1);
        QVERIFY(boxes->calls().at(0).text.startsWith(QStringLiteral("读取行情数据失败！\r")));
        QVERIFY(boxes->calls().at(0).text.contains(QStringLiteral("zqdm")));
    }

    void serverCheckWithATextStops()
    {
        // A negative result together with a text stops the whole reading, unlike a list of unknown
        // codes, which costs just the one line.
        transport->enqueueFor(QStringLiteral("ARCLS_HandworkValuate_CheckDiff"), -1, QStringLiteral("没有账套12的权限"));
        TPriceImport import(settings());
        QCOMPARE(import.readFile(data("prices_xlwt.xls")), TPriceImport::ReadStatus::ServerStopped);
        QCOMPARE(import.lines(), 1);   // no further line
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->calls().at(0).caption, QString("校验导入行情数据"));
        // Without a text the item is accepted.
        transport->clear();
        boxes->clear();
        // The default reply now answers the market-value question too, so no fund counts as held
        // at market value.
        transport->setDefaultReply({-1, QString(), QVariant()});
        TPriceImport again(settings());
        QCOMPARE(again.readFile(data("prices_xlwt.xls")), TPriceImport::ReadStatus::Read);
        QCOMPARE(again.itemCount(), 5);
        QCOMPARE(boxes->count(), 0);
    }

    void serverRefusalsNameTheFileLine_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("failingCall");   // of that operation, from 1
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("caption");
        // The file's items stand on lines 1, 6, 8, 9 and 10.
        QTest::newRow("security check of line 6") << "ARCLS_HandworkValuate_CheckDiff" << 2
            << "第1条行情数据错误：参数SPJ的值“1,5”不是有效的数字" << "第6条行情数据错误：参数SPJ的值“1,5”不是有效的数字"
            << "校验导入行情数据";
        QTest::newRow("existence check, second item") << "ARCLS_HandworkValuate_Import_Check" << 1
            << "第2条行情数据错误：库忙" << "第6条行情数据错误：库忙" << "判断行情数据是否已存在";
        QTest::newRow("import, fifth item") << "ARCLS_HandworkValuate_Import" << 1
            << "第5条行情数据错误：账套12的证券F0002按市值估值，与行情数据的估值方式不符"
            << "第10条行情数据错误：账套12的证券F0002按市值估值，与行情数据的估值方式不符" << "导入行情数据";
        // There are five items, so number 6 has no line to be translated to and the text is shown
        // as it came.
        QTest::newRow("import, no such item") << "ARCLS_HandworkValuate_Import" << 1
            << "第6条行情数据错误：x" << "第6条行情数据错误：x" << "导入行情数据";
        QTest::newRow("import, another text") << "ARCLS_HandworkValuate_Import" << 1
            << "没有账套12的新增和修改权限" << "没有账套12的新增和修改权限" << "导入行情数据";
        QTest::newRow("import, not an item number") << "ARCLS_HandworkValuate_Import" << 1
            << "第2a条行情数据错误：x" << "第2a条行情数据错误：x" << "导入行情数据";
    }
    void serverRefusalsNameTheFileLine()
    {
        QFETCH(QString, op);
        QFETCH(int, failingCall);
        QFETCH(QString, error);
        QFETCH(QString, shown);
        QFETCH(QString, caption);
        transport->setDefaultReply({0, QString(), QVariant()});
        // Successful replies fill the calls before the failing one. With failingCall 2 one success
        // is queued and the error answers the second call.
        for (int i = 1; i < failingCall; ++i)
            transport->enqueueFor(op, 0);
        transport->enqueueFor(op, -1, error);
        TPriceImport import(settings());
        const TPriceImport::ReadStatus read = import.readFile(data("prices_xlwt.xls"));
        if (op == QLatin1String("ARCLS_HandworkValuate_CheckDiff")) {
            QCOMPARE(read, TPriceImport::ReadStatus::ServerStopped);
            QCOMPARE(import.lines(), 6);
        } else {
            QCOMPARE(read, TPriceImport::ReadStatus::Read);
            QCOMPARE(import.itemCount(), 5);
            if (op == QLatin1String("ARCLS_HandworkValuate_Import_Check"))
                QVERIFY(import.checkExisting() < 0);
            else
                QCOMPARE(import.upload(2), TPriceImport::UploadStatus::Stopped);
        }
        // One refusal must give one box. The caption tells which of the three steps failed, as the
        // text may be the same for all of them.
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->calls().at(0).text, shown);
        QCOMPARE(boxes->calls().at(0).caption, caption);
    }
};

QTEST_GUILESS_MAIN(TestPriceImportFile)
#include "tst_priceimportfile.moc"
