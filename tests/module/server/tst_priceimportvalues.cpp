// The shared table of price values through the import: every case is written into a workbook
// as the second of three lines, read and checked by TPriceImport, and the file is uploaded to
// the real server (SQLite, and PostgreSQL with QY_TEST_PG). A value the server takes is sent as
// it stands and stored as the table says; one it refuses is the line's error in the import's
// lists, never sent, and the file's other lines are stored all the same.
#include "AppServerEngine.h"
#include "EmbeddedTransport.h"
#include "PriceValueCases.h"
#include "ScriptedMsgBox.h"
#include "ServerTestDb.h"
#include "TPriceImport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace {

using PriceValueCases::Client;
using PriceValueCases::Field;
using PriceValueCases::Verdict;

// Forwards to the server and keeps the operations called.
class CountingTransport : public IServiceTransport
{
public:
    CountingTransport(std::unique_ptr<IServiceTransport> inner, QStringList *operations)
        : m_inner(std::move(inner)), m_operations(operations)
    {
    }
    ServiceReply call(const ServiceRequest &request) override
    {
        *m_operations << request.operation;
        return m_inner->call(request);
    }

private:
    std::unique_ptr<IServiceTransport> m_inner;
    QStringList *m_operations;
};

// Columns of a quotation workbook: date, code, closing and average price, market, type, book,
// market value, settlement price.
int columnOf(Field f)
{
    switch (f) {
    case Field::HQRQ: return 0;
    case Field::SPJ: return 2;
    case Field::PJJ: return 3;
    case Field::SCMC: return 4;
    case Field::ZQLBMC: return 5;
    case Field::SZ: return 7;
    case Field::JSJ: return 8;
    }
    return -1;
}

// The case's line: a bond of book 12 on 2 July, an option for the settlement price, the
// wealth product held at market value for the market value; the case's text in its column.
QJsonArray caseLine(const PriceValueCases::Case &c)
{
    QJsonArray line{"2024-07-02", "019547", "101.5", "101.25", "上海", "债券", "12", QJsonValue(), QJsonValue()};
    if (c.field == Field::JSJ)
        line[5] = "期权";
    if (c.field == Field::SZ)
        line = QJsonArray{"2024-07-02", "WM001", QJsonValue(), QJsonValue(), "国内银行间", "理财产品", "12", QJsonValue(), QJsonValue()};
    const QString text = QString::fromUtf8(c.text);
    line[columnOf(c.field)] = text.isEmpty() ? QJsonValue() : QJsonValue(text);
    return line;
}

// The import's error for a value the server refuses, after "导入的数据中第N".
QString lineErrorText(const PriceValueCases::Case &c)
{
    const char *name = "";
    switch (c.field) {
    case Field::HQRQ: name = "行情日期"; break;
    case Field::SPJ: name = "收盘价"; break;
    case Field::PJJ: name = "均价"; break;
    case Field::JSJ: name = "结算价"; break;
    case Field::SZ: name = "市值"; break;
    case Field::SCMC: name = "市场名称"; break;
    case Field::ZQLBMC: name = "证券类别"; break;
    }
    const QString n = QString::fromUtf8(name);
    switch (c.server) {
    case Verdict::NotANumber: return QStringLiteral("行%1不是正确的数字格式").arg(n);
    case Verdict::Negative: return QStringLiteral("行%1不能为负数").arg(n);
    case Verdict::NotADate: return QStringLiteral("行%1不是正确的日期格式").arg(n);
    case Verdict::TooLong: return QStringLiteral("行%1超过64个字符").arg(n);
    case Verdict::Accepted: break;
    }
    return QString();
}

const char *storedColumn(Field f)
{
    switch (f) {
    case Field::HQRQ: return "d_hqrq";
    case Field::SPJ: return "d_spj";
    case Field::PJJ: return "d_pjj";
    case Field::JSJ: return "d_jsj";
    case Field::SZ: return "d_sz";
    case Field::SCMC: return "vc_scmc";
    case Field::ZQLBMC: return "vc_zqlbmc";
    }
    return "";
}

const char *WriteWorkbooks = R"(
import json, sys, xlwt
for book in json.load(open(sys.argv[1], encoding='utf-8')):
    wb = xlwt.Workbook(encoding='utf-8')
    ws = wb.add_sheet('行情')
    for c, h in enumerate(['日期', '证券代码', '收盘价', '均价', '市场', '证券类别', '账套', '市值', '结算价']):
        ws.write(0, c, h)
    for r, row in enumerate(book['rows'], start=1):
        for c, v in enumerate(row):
            if v is not None:
                ws.write(r, c, v)
    wb.save(book['path'])
)";

} // namespace

class TestPriceImportValues : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    QTemporaryDir dir;
    QStringList operations;
    std::unique_ptr<ScriptedMsgBox> boxes;
    const std::vector<PriceValueCases::Case> all = PriceValueCases::cases();

    QString workbook(int index) const { return dir.filePath(QStringLiteral("case%1.xls").arg(index)); }

    // A stored value of book 12: decimals in shortest form, the date as yyyy-MM-dd; "<none>"
    // when the price is not stored.
    QString stored(const QString &date, const QString &code, Field f)
    {
        QSqlQuery q = fx.db().exec(QStringLiteral("SELECT %1 FROM t_price WHERE d_hqrq = ? AND vc_zqdm = ? AND l_ztbh = 12")
                                       .arg(QLatin1String(storedColumn(f))),
                                   {date, code});
        if (!q.next())
            return QStringLiteral("<none>");
        if (f == Field::HQRQ)
            return ServerDb::toDate(q.value(0)).toString(Qt::ISODate);
        if (f == Field::SCMC || f == Field::ZQLBMC)
            return q.value(0).toString();
        return ServerDb::toDecimal(q.value(0)).toShortString();
    }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Every case's workbook in one run of the writer.
        QJsonArray books;
        for (int i = 0; i < int(all.size()); ++i) {
            QJsonArray rows{QJsonArray{"2024-07-01", "019547", "100.5", QJsonValue(), "上海", "债券", "12"},
                            caseLine(all[size_t(i)]),
                            QJsonArray{"2024-07-02", "101516", "99.5", QJsonValue(), "深圳", "债券", "12"}};
            books.append(QJsonObject{{"path", workbook(i)}, {"rows", rows}});
        }
        QFile booksFile(dir.filePath(QStringLiteral("books.json")));
        QVERIFY(booksFile.open(QIODevice::WriteOnly));
        booksFile.write(QJsonDocument(books).toJson());
        booksFile.close();
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(WriteWorkbooks), booksFile.fileName()});
        QVERIFY(python.waitForFinished(120000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    }
    void init()
    {
        SERVER_INIT(fx);
        auto engine = std::make_shared<AppServerEngine>();
        QString error;
        QVERIFY2(engine->open(fx.spec(), &error), qPrintable(error));
        operations.clear();
        setServiceTransport(std::make_unique<CountingTransport>(
            std::make_unique<EmbeddedTransport>(std::move(engine), int(ServerTestDb::Maker)), &operations));
        boxes = std::make_unique<ScriptedMsgBox>();
    }
    void cleanup()
    {
        boxes.reset();
        setServiceTransport(nullptr);
        fx.finish();
    }

    void sharedValueCases_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(all.size()); ++i)
            QTest::newRow(all[size_t(i)].name.c_str()) << i;
    }
    void sharedValueCases()
    {
        QFETCH(int, index);
        const PriceValueCases::Case &c = all[size_t(index)];
        // The import differs from the server only where the table says why.
        QCOMPARE(c.client != Client::AsServer, QByteArray(c.reason).size() > 0);

        TPriceImport::Settings s;
        s.fundId = QStringLiteral("12");
        s.books = [] { return QStringLiteral("12,21"); };
        TPriceImport import(s);
        QCOMPARE(import.readFile(workbook(index)), TPriceImport::ReadStatus::Read);
        QCOMPARE(import.lines(), 3);

        const bool sent = c.client == Client::OtherPrice || (c.client == Client::AsServer && c.server == Verdict::Accepted);
        const bool listed = c.client == Client::AsServer && c.server != Verdict::Accepted;
        const bool priceError = listed && c.field == Field::SPJ && c.server == Verdict::NotANumber;
        QCOMPARE(import.priceErrors(), priceError ? QStringLiteral("第2行    ") : QString());
        QCOMPARE(import.lineErrors(), listed && !priceError ? QStringLiteral("\r导入的数据中第2") + lineErrorText(c) : QString());
        QCOMPARE(import.itemCount(), sent ? 3 : 2);
        // Only the items go to the server's check.
        QCOMPARE(int(operations.count(QStringLiteral("ARCLS_HandworkValuate_CheckDiff"))), import.itemCount());

        QCOMPARE(import.checkExisting(), 0);
        QCOMPARE(import.upload(1), TPriceImport::UploadStatus::Uploaded);
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(stored(QStringLiteral("2024-07-01"), QStringLiteral("019547"), Field::SPJ), QStringLiteral("100.5"));
        QCOMPARE(stored(QStringLiteral("2024-07-02"), QStringLiteral("101516"), Field::SPJ), QStringLiteral("99.5"));
        const QString code = c.field == Field::SZ ? QStringLiteral("WM001") : QStringLiteral("019547");
        QString expected = QStringLiteral("<none>");
        if (c.client == Client::OtherPrice)
            expected = c.field == Field::SPJ ? QStringLiteral("101.25") : QStringLiteral("101.5");
        else if (sent)
            expected = QString::fromUtf8(c.stored);
        QCOMPARE(stored(QStringLiteral("2024-07-02"), code, c.field), expected);
    }
};

QTEST_GUILESS_MAIN(TestPriceImportValues)
#include "tst_priceimportvalues.moc"
