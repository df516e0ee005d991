#include "qyPubUtils.h"
#include "qyARCLS_Service.h"
#include "HostSettingsBlock.h"
#include "RecordingTransport.h"
#include "RowsetXml.h"
#include "ScriptedMsgBox.h"
#include "SuiteOperations.h"
#include "qyDate.h"
#include "qyIni.h"
#include "qyMsgBox.h"
#include "qyvaLib.h"
#include <QDialog>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

namespace {

// Gives the column layout of a Stock_List answer with no rows. Rows are appended by position, so
// changing the field order here means changing the appendRow calls in the tests too. It also
// serves as a non-null starting value where a reader must reset its output.
RecordSet::Ptr stockRows()
{
    return RecordSet::create({FieldDef("l_zqnm", FieldType::Integer), FieldDef("vc_isin", FieldType::String),
                              FieldDef("vc_zqdm", FieldType::String), FieldDef("vc_zqmc", FieldType::String),
                              FieldDef("vc_scbm", FieldType::String), FieldDef("l_sclb", FieldType::Integer)});
}

// The first of a pair becomes CODE and the second TEXT; rows keep the order of the entries, which
// fillDictionaryNullLists relies on.
RecordSet::Ptr dictionaryRows(const QList<QPair<QString, QString>> &entries)
{
    auto rs = RecordSet::create({FieldDef("CODE", FieldType::String), FieldDef("TEXT", FieldType::String)});
    for (const auto &e : entries)
        rs->appendRow({e.first, e.second});
    return rs;
}

// Keeps the time of day in the single row, so a test can tell a reader that passes it on from one
// that cuts it to midnight.
RecordSet::Ptr businessDateRows(const QDateTime &dt)
{
    auto rs = RecordSet::create({FieldDef("D_DATE", FieldType::DateTime)});
    rs->appendRow({dt});
    return rs;
}

// Calls one reader and says whether it gave its neutral result.
using Reader = std::function<bool()>;

} // namespace

// QTest::addColumn and QFETCH carry values in a QVariant, so the function type must be a
// registered metatype. The macro specialises a Qt template and therefore has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Reader)

class TestPubUtils : public QObject
{
    Q_OBJECT

    RecordingTransport *m_transport = nullptr;
    // Replaced for each test, so count() starts from zero and calls().at(0) is the first box of
    // the current test.
    std::unique_ptr<ScriptedMsgBox> m_boxes;
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    // Qt Test runs this once before the others and skips them when it fails, so a missing library
    // shows as one clear failure.
    void initTestCase()
    {
        // The suite library is found beside the test program, as beside the host.
        QVERIFY2(GetLibProcAddress(QLatin1String(QyCommonLibrary), "GetDatabaseDate"), "libqyCommon.so must be built");
    }

    // Runs before each test function and again for each data row, so a row cannot see answers,
    // boxes or ini keys left by the row before.
    void init()
    {
        m_transport = RecordingTransport::install();
        m_boxes = std::make_unique<ScriptedMsgBox>();
        m_dir = std::make_unique<QTemporaryDir>();
        // The path lies in the new temporary directory, so a key is absent until the test itself
        // writes it.
        setIniFilename(m_dir->filePath("qyhost.ini"));
    }

    // Runs after a failed test as well. QCOMPARE and QVERIFY return from the test at the first
    // failure, so shared state has to be undone here and not at the end of a test body.
    void cleanup()
    {
        setIniFilename(QString());
        m_boxes.reset();
        RecordingTransport::uninstall();
        // Covers a test that stops between attaching the settings block and finalizing.
        DetachHostSettings();
        setApplicationHandle(0);
    }

    // The order itself is under test, and it is not numeric: 11 stands before 10, and 14 and 15
    // before 8. Index 7 is therefore code 11, while index 15 is code 16.
    void securityTypesInStoredOrder()
    {
        const QVector<SecurityType> &t = SecurityTypes();
        QCOMPARE(t.size(), 16);
        QStringList codes;
        for (const SecurityType &s : t)
            codes << s.code;
        QCOMPARE(codes, (QStringList{"1", "2", "3", "4", "5", "6", "7", "11", "10", "14", "15", "8", "9", "12", "13", "16"}));
        QCOMPARE(t.at(1).name, QString("债券"));
        QCOMPARE(t.at(7).name, QString("理财产品"));
        QCOMPARE(t.at(15).name, QString("个股期权"));
    }

    // The key goes in as fhsz_arclssz and must leave in upper case. The value starts as "junk" so
    // that the "1" can only come from the answer.
    void readAccountParamSendsParameter()
    {
        auto rs = RecordSet::create({FieldDef("VC_VALUE", FieldType::String)});
        rs->appendRow({QStringLiteral("1")});
        m_transport->enqueueFor("Get_Account_SysParam", 1, QString(), writeRowsetXml(*rs));
        QString value = "junk";
        QCOMPARE(ReadAccountParam(0, "fhsz_arclssz", "3", value), 1);
        QCOMPARE(value, QString("1"));
        QCOMPARE(m_transport->operations(), QStringList{"Get_Account_SysParam"});
        QCOMPARE(m_transport->calls().at(0).eightBit, true);
        QCOMPARE(m_transport->parameters().at(0),
                 QString(R"(<Param FundID="0" Param="FHSZ_ARCLSSZ" Default="3" Desc=""/>)"));
    }

    // The result code is handed back unchanged and the default fills the value in all four rows. A
    // box needs both a failure and a text: -1 with a text raises one, -2 without a text raises
    // none.
    void readAccountParamDefaults_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<int>("boxes");
        auto empty = RecordSet::create({FieldDef("VC_VALUE", FieldType::String)});
        QTest::newRow("unknown key, empty record set") << 1 << QString() << QVariant(writeRowsetXml(*empty)) << 0;
        QTest::newRow("no data") << 1 << QString() << QVariant() << 0;
        QTest::newRow("failure with text") << -1 << QString("无此参数") << QVariant() << 1;
        QTest::newRow("failure without text") << -2 << QString() << QVariant() << 0;
    }
    void readAccountParamDefaults()
    {
        QFETCH(int, result);
        QFETCH(QString, error);
        QFETCH(QVariant, data);
        QFETCH(int, boxes);
        m_transport->enqueueFor("Get_Account_SysParam", result, error, data);
        QString value;
        QCOMPARE(ReadAccountParam(7, "X&Y", "a\"b", value), result);
        QCOMPARE(value, QString("a\"b"));
        // Quote and ampersand are escaped in the parameter sent, while the caller gets the default
        // back unescaped: a"b travels as a&quot;b and returns as a"b.
        QCOMPARE(m_transport->parameters().at(0),
                 QString(R"(<Param FundID="7" Param="X&amp;Y" Default="a&quot;b" Desc=""/>)"));
        QCOMPARE(m_boxes->count(), boxes);
        // Rows that expect no box have no call to look at.
        if (boxes) {
            QCOMPARE(m_boxes->calls().at(0).text, error);
            QCOMPARE(m_boxes->calls().at(0).caption, QString("获取参数"));
            QCOMPARE(m_boxes->calls().at(0).flags, MsgBoxFlag::IconWarning);
        }
    }

    // On a failed call the old value must give way to the default, not survive.
    void getAccountParamClearsFirst()
    {
        m_transport->enqueueFor("Get_Account_SysParam", -1, QString(), QVariant());
        QString value = "old";
        GetAccountParam(0, "FHSZ_ARCLSSZ", "3", value);
        QCOMPARE(value, QString("3"));
    }

    // The expected text is the code padded with blanks to eight GBK bytes, then the name, then the
    // market in brackets. The market is vc_scbm when present; otherwise l_sclb is mapped, 1 to SH,
    // 2 to SZ and 3 to YH, and another number is shown as it is.
    void fillStockListTexts_data()
    {
        QTest::addColumn<QVariant>("isin");
        QTest::addColumn<QVariant>("zqdm");
        QTest::addColumn<QVariant>("scbm");
        QTest::addColumn<QVariant>("sclb");
        QTest::addColumn<QString>("text");
        const QVariant null;
        // vc_zqdm is filled too, which shows that a non-empty vc_isin is preferred.
        QTest::newRow("six characters padded by two") << QVariant("600000") << QVariant("x") << null << QVariant(1)
                                                      << "600000  浦发银行(SH)";
        QTest::newRow("Shenzhen") << QVariant("000001") << null << null << QVariant(2) << "000001  浦发银行(SZ)";
        QTest::newRow("interbank") << QVariant("010107") << null << null << QVariant(3) << "010107  浦发银行(YH)";
        QTest::newRow("other market number") << QVariant("600000") << null << null << QVariant(5)
                                             << "600000  浦发银行(5)";
        QTest::newRow("market code wins") << QVariant("600000") << null << QVariant("XSHG") << QVariant(1)
                                          << "600000  浦发银行(XSHG)";
        QTest::newRow("eight characters, no blank") << QVariant("12345678") << null << null << QVariant(1)
                                                    << "12345678浦发银行(SH)";
        // Eight is a minimum width, not a limit: twelve characters are neither cut nor followed by
        // a blank.
        QTest::newRow("longer code stays whole") << QVariant("CNE000001R84") << null << null << QVariant(1)
                                                 << "CNE000001R84浦发银行(SH)";
        QTest::newRow("null isin takes the code") << null << QVariant("1234") << null << QVariant(1)
                                                  << "1234    浦发银行(SH)";
        QTest::newRow("empty isin takes the code") << QVariant("") << QVariant("1234") << null << QVariant(2)
                                                   << "1234    浦发银行(SZ)";
        // Two Chinese characters take two bytes each and A takes one, which makes 5, so three
        // blanks follow. Counting characters would give five blanks.
        QTest::newRow("padding counts GBK bytes") << QVariant("债券A") << null << null << QVariant(1)
                                                  << "债券A   浦发银行(SH)";
        QTest::newRow("no market at all") << QVariant("600000") << null << null << QVariant() << "600000  浦发银行()";
    }
    void fillStockListTexts()
    {
        QFETCH(QVariant, isin);
        QFETCH(QVariant, zqdm);
        QFETCH(QVariant, scbm);
        QFETCH(QVariant, sclb);
        QFETCH(QString, text);
        auto rs = stockRows();
        rs->appendRow({101, isin, zqdm, QStringLiteral("浦发银行"), scbm, sclb});
        m_transport->enqueueFor("Stock_List", 1, QString(), QVariant::fromValue(rs));
        // Both lists start with a stale entry to prove that they are emptied before being filled.
        QStringList codes{"stale"}, texts{"stale"};
        QCOMPARE(FillStockList("2", "1", &codes, &texts), 1);
        QCOMPARE(codes, QStringList{"101"});
        QCOMPARE(texts, QStringList{text});
    }

    // Takes the XML form of the answer and a null text list. The return value is the number of
    // rows, and the market argument must be escaped inside the attribute.
    void fillStockListParameterAndForms()
    {
        auto rs = stockRows();
        rs->appendRow({1, "600000", QVariant(), "A", QVariant(), 1});
        rs->appendRow({2, "000001", QVariant(), "B", QVariant(), 2});
        m_transport->enqueueFor("Stock_List", 1, QString(), writeRowsetXml(*rs));
        QStringList codes;
        QCOMPARE(FillStockList("2", "<1>", &codes, nullptr), 2);
        QCOMPARE(codes, (QStringList{"1", "2"}));
        QCOMPARE(m_transport->parameters().at(0), QString(R"(<param ZQLB="2" SCLB="&lt;1&gt;"/>)"));
        QCOMPARE(m_transport->calls().at(0).eightBit, true);
    }

    // The service's -1 is not passed on: the caller sees 0 rows, two emptied lists and one
    // warning.
    void fillStockListFailure()
    {
        m_transport->enqueueFor("Stock_List", -1, QString("连接中断"), QVariant());
        QStringList codes{"x"}, texts{"y"};
        QCOMPARE(FillStockList("2", "", &codes, &texts), 0);
        QVERIFY(codes.isEmpty());
        QVERIFY(texts.isEmpty());
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls().at(0).caption, QString("获取证券列表"));
        QCOMPARE(m_boxes->calls().at(0).flags, MsgBoxFlag::IconWarning);
    }

    // The shared routines and the service layer read these two operations through one
    // implementation: an answer that is no record set is a reported failure everywhere.
    void unreadableAnswer_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<Reader>("read");
        QTest::addColumn<QString>("caption");
        // A reader checks the return value and the output together. The parameter readers must
        // give -1 and the default, FillStockList gives 0 and an empty list, and the two record set
        // readers give -1 and a null pointer.
        QTest::newRow("ReadAccountParam") << "Get_Account_SysParam" << Reader([] {
            QString v;
            return ReadAccountParam(0, "K", "3", v) == -1 && v == "3";
        }) << "获取参数";
        QTest::newRow("Get_Account_SysParam") << "Get_Account_SysParam" << Reader([] {
            QString v = "old";
            return ArclsService::Get_Account_SysParam(0, "K", "3", v) == -1 && v == "3";
        }) << "获取参数";
        QTest::newRow("FillStockList") << "Stock_List" << Reader([] {
            QStringList codes{"x"};
            return FillStockList("2", "1", &codes, nullptr) == 0 && codes.isEmpty();
        }) << "获取证券列表";
        QTest::newRow("ReadStockList") << "Stock_List" << Reader([] {
            // Starts non-null, so that !rs proves the reader reset it.
            RecordSet::Ptr rs = stockRows();
            return ReadStockList("2", "1", rs) == -1 && !rs;
        }) << "获取证券列表";
        QTest::newRow("Stock_List") << "Stock_List" << Reader([] {
            RecordSet::Ptr rs = stockRows();
            return ArclsService::Stock_List("2", "1", rs) == -1 && !rs;
        }) << "获取证券列表";
    }
    void unreadableAnswer()
    {
        QFETCH(QString, operation);
        QFETCH(Reader, read);
        QFETCH(QString, caption);
        // The service reports success with 1, but the XML breaks off inside a tag, so the failure
        // has to be found while reading the answer.
        m_transport->enqueueFor(operation, 1, QString(), QStringLiteral("<xml><s:Schema"));
        QVERIFY(read());
        // One entry means the operation was sent once and not tried again.
        QCOMPARE(m_transport->operations(), QStringList{operation});
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls().at(0).caption, caption);
        QCOMPARE(m_boxes->calls().at(0).flags, MsgBoxFlag::IconWarning);
        QVERIFY(!m_boxes->calls().at(0).text.isEmpty());
    }

    // Without a flag the dictionary name decides whether the code is put before the text: the
    // first three names give 12_A, 用户列表 gives A. A flag that is passed overrides the name in both
    // directions.
    void fillDictionaryShowCode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("flag");   // -1 none, 0 false, 1 true
        QTest::addColumn<QString>("text");
        QTest::newRow("基金账套 without a flag") << "基金账套" << -1 << "12_A";
        QTest::newRow("用户账套 without a flag") << "用户账套" << -1 << "12_A";
        QTest::newRow("管理账套 without a flag") << "管理账套" << -1 << "12_A";
        QTest::newRow("用户列表 without a flag") << "用户列表" << -1 << "A";
        QTest::newRow("基金账套 with false") << "基金账套" << 0 << "A";
        QTest::newRow("用户列表 with true") << "用户列表" << 1 << "12_A";
    }
    void fillDictionaryShowCode()
    {
        QFETCH(QString, name);
        QFETCH(int, flag);
        QFETCH(QString, text);
        m_transport->enqueueFor(SuiteOps::Dictionary, 1, QString(), QVariant::fromValue(dictionaryRows({{"12", "A"}})));
        QStringList codes, texts;
        // Leaving the argument out is a case of its own, different from passing false, so -1 has
        // to select the shorter call.
        const int n = flag < 0 ? FillDictionary(name, &codes, &texts) : FillDictionary(name, &codes, &texts, flag == 1);
        QCOMPARE(n, 1);
        QCOMPARE(codes, QStringList{"12"});
        QCOMPARE(texts, QStringList{text});
        QCOMPARE(m_transport->parameters().at(0), QString("<Param Name=\"%1\"/>").arg(name));
    }

    // Either list may be null. With no code list the texts stay plain, although 基金账套 without a
    // flag puts the code in front when both lists are given.
    void fillDictionaryNullLists()
    {
        m_transport->enqueueFor(SuiteOps::Dictionary, 1, QString(),
                                QVariant::fromValue(dictionaryRows({{"1", "甲"}, {"2", "乙"}})));
        QStringList texts;
        QCOMPARE(FillDictionary("基金账套", nullptr, &texts), 2);
        QCOMPARE(texts, (QStringList{"甲", "乙"}));
    }

    // The time 15:00 must come through unchanged, unlike in DefaultAccountDate.
    void businessDateFromServer()
    {
        const QDateTime dt(QDate(2024, 3, 10), QTime(15, 0));
        m_transport->enqueueFor(SuiteOps::BusinessDate, 1, QString(), QVariant::fromValue(businessDateRows(dt)));
        QCOMPARE(BusinessDate(), dt);
        QCOMPARE(m_transport->operations(), QStringList{SuiteOps::BusinessDate});
    }

    // The step is a number of days added to the business date, and the time is cut to midnight. 10
    // March 2024 minus 10 days is 29 February, as 2024 is a leap year. A missing key and text that
    // is no number both count as a step of 0.
    void defaultAccountDateStep_data()
    {
        QTest::addColumn<QString>("step");   // empty: key absent
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("minus one day") << "-1" << QDateTime(QDate(2024, 3, 9), QTime(0, 0));
        QTest::newRow("no key") << "" << QDateTime(QDate(2024, 3, 10), QTime(0, 0));
        QTest::newRow("plus three") << "3" << QDateTime(QDate(2024, 3, 13), QTime(0, 0));
        QTest::newRow("across a month") << "-10" << QDateTime(QDate(2024, 2, 29), QTime(0, 0));
        QTest::newRow("not a number") << "abc" << QDateTime(QDate(2024, 3, 10), QTime(0, 0));
    }
    void defaultAccountDateStep()
    {
        QFETCH(QString, step);
        QFETCH(QDateTime, expected);
        // An empty step writes nothing, so the "no key" row tests an absent key and not an empty
        // value.
        if (!step.isEmpty())
            QVERIFY(WriteIniValue(IniFilename(), "SysInfo", "AccountDateStep", step));
        m_transport->enqueueFor(SuiteOps::BusinessDate, 1, QString(),
                                QVariant::fromValue(businessDateRows(QDateTime(QDate(2024, 3, 10), QTime(15, 0)))));
        QCOMPARE(DefaultAccountDate(), expected);
    }

    // Both outputs start filled. For a file that does not exist the result is 0, the record set
    // becomes null and the old error text is replaced by a new one.
    void readExcelRecordSetClearsOutputs()
    {
        RecordSet::Ptr rs = RecordSet::create({FieldDef("old", FieldType::String)});
        QString error = "old";
        const QString missing = m_dir->filePath("none.xls");
        QCOMPARE(ReadExcelRecordSet("select * from [$A1:IU65535]", missing, false, rs, error), 0);
        QVERIFY(!rs);
        QVERIFY(!error.isEmpty());
        QVERIFY(error != QString("old"));
    }

    void applyDialogSkinOnlyWithSettingsBlock()
    {
        QDialog form;
        ApplyDialogSkin(&form, 0);
        QCOMPARE(form.styleSheet(), QString());
        // Derived from the process id, so that test programs running at the same time use
        // different block names; it has to be set before attaching, as the name is chosen then.
        setApplicationHandle(QCoreApplication::applicationPid() * 16 + 7);
        AttachHostSettings();
        QVERIFY(HostSettingsMapped());
        ApplyDialogSkin(&form, 0);
        QVERIFY(form.styleSheet().contains("PanelHead"));
        FinalizePubUtils();
        QVERIFY(!HostSettingsMapped());
        // A repeated call must do no harm once the block is gone.
        FinalizePubUtils();
        QVERIFY(!HostSettingsMapped());
    }
};

// Supplies the application object that the QDialog test needs.
QTEST_MAIN(TestPubUtils)
#include "tst_pubutils.moc"
