// The price operations of the import: the per-line security check, the two checks against
// stored prices and the import, all exact decimals and one transaction per call; the values
// of the table the price import's tests share.
#include "PriceValueCases.h"
#include "ServerTestDb.h"

namespace {
// Builds the XML item lists of the price calls, sends them through one database fixture as a
// chosen operator, and compares the reply's result, error text and rows, and then what the tables
// hold. The free functions produce request text and the expected refusals; the test slots combine
// them with the fixture. Refusal tests take the fixture's book listing before the call and compare
// it afterwards, so a partly stored import would show. Tests of accepted items read the stored row
// back or ask the identical-record check, which must then count the item. The expected values
// depend on the securities, holdings and prices the fixture seeds.
QString item(const QString &date, const QString &code, const QString &spj, const QString &pjj = QString(),
             const QString &book = QStringLiteral("12"), const QString &sz = QStringLiteral("0"),
             const QString &basis = QStringLiteral("0"), const QString &market = QStringLiteral("上海"),
             const QString &type = QStringLiteral("债券"))
{
    // The values go in as they are, so a caller whose text holds markup characters must pass it
    // escaped already. A null PJJ takes the close, while an empty but non-null one stays empty.
    // Giving all nine values to one arg() call replaces the placeholders in a single pass, so a
    // percent sign in a value is not taken for another placeholder.
    return QStringLiteral("<Item HQRQ=\"%1\" ZQDM=\"%2\" SPJ=\"%3\" PJJ=\"%4\" JSJ=\"0\" SCMC=\"%5\" ZQLBMC=\"%6\" FundID=\"%7\" SZ=\"%8\" Hqjsfs=\"%9\"/>")
        .arg(date, code, spj, pjj.isNull() ? spj : pjj, market, type, book, sz, basis);
}
QString checkParam(const QString &items)
{
    return QStringLiteral("<Param NeedCheck=\"1\" >") + items + QStringLiteral("</Param>");
}
QString importParam(const QString &items, int flag)
{
    // The flag is filled in before the items are appended; the other way round, a percent sequence
    // inside an item could be replaced by the flag. The tests below use 1 to overwrite differing
    // prices and 2 to keep them.
    return QStringLiteral("<Param NeedCheck=\"1\" iFlag=\"%1\" >").arg(flag) + items + QStringLiteral("</Param>");
}

using PriceValueCases::Field;
using PriceValueCases::Verdict;

// The item of a shared case: a bond of book 12 on 2 July (an option for the settlement price,
// the wealth product held at market value for the market value) with the case's text in its
// field.
QString caseItem(const PriceValueCases::Case &c)
{
    // Defaults of a valid priced item. A list of pairs keeps the attributes in this written order,
    // and the case then replaces the one value it is about.
    QList<std::pair<QString, QString>> v{{"HQRQ", "2024-07-02"}, {"ZQDM", "019547"}, {"SPJ", "101.5"},
                                         {"PJJ", "101.25"}, {"JSJ", "0"}, {"SCMC", "上海"}, {"ZQLBMC", "债券"},
                                         {"FundID", "12"}, {"SZ", "0"}, {"Hqjsfs", "0"}};
    // Replaces the value of an attribute already in the list; a name that is not there changes
    // nothing, so each field name of the shared cases has to be among the defaults.
    const auto set = [&v](const QString &attr, const QString &value) {
        for (auto &a : v)
            if (a.first == attr)
                a.second = value;
    };
    if (c.field == Field::JSJ)
        set("ZQLBMC", "期权");
    // Code, prices and basis have to change together: an import that gives 019547 of book 12 a
    // market value is refused because that holding is valued by price, and the case would then
    // fail for a reason other than its text.
    if (c.field == Field::SZ) {
        set("ZQDM", "WM001");
        set("SPJ", "0");
        set("PJJ", "0");
        set("ZQLBMC", "理财产品");
        set("Hqjsfs", "1");
    }
    set(QString::fromLatin1(PriceValueCases::fieldName(c.field)), QString::fromUtf8(c.text));
    // Unlike item(), this escapes each value, because a case's text is raw and may contain quotes,
    // ampersands or angle brackets that would break the XML.
    QString out = QStringLiteral("<Item");
    for (const auto &a : v)
        out += QStringLiteral(" %1=\"%2\"").arg(a.first, a.second.toHtmlEscaped());
    return out + QStringLiteral("/>");
}

// The server's refusal of the case's item as the first of its call.
QString caseRefusal(const PriceValueCases::Case &c)
{
    const QString attr = QString::fromLatin1(PriceValueCases::fieldName(c.field));
    // The refusal quotes the value without its surrounding white space, so the expected text is
    // trimmed too, although the item is sent with the case's text untouched.
    const QString v = QString::fromUtf8(c.text).trimmed();
    QString why;
    // The wording depends on the verdict alone, with the attribute name filled in; the length
    // refusal leaves the value out. An accepted case would give just the prefix, so the caller
    // asks for a refusal only after ruling that verdict out.
    switch (c.server) {
    case Verdict::NotANumber: why = QStringLiteral("参数%1的值“%2”不是有效的数字").arg(attr, v); break;
    case Verdict::Negative: why = QStringLiteral("参数%1的值“%2”不能为负数").arg(attr, v); break;
    case Verdict::NotADate: why = QStringLiteral("参数%1的值“%2”不是有效的日期").arg(attr, v); break;
    case Verdict::TooLong: why = QStringLiteral("参数%1的值超过64个字符").arg(attr); break;
    case Verdict::Accepted: break;
    }
    return QStringLiteral("第1条行情数据错误：") + why;
}

// Maps a case's field to its t_price column. The name is put into the SQL text, since a column
// name cannot be bound as a parameter. The switch has no default, so a compiler that warns about
// unhandled enumerators can point out a new field; the empty return is for a value outside the
// enumeration.
const char *column(Field f)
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
}

// The slots share one fixture, which init() prepares and cleanup() finishes around every data row.
// Qt Test runs the test functions once for each row of global data that initTestCase_data()
// supplies, so an expectation here has to hold for every backend added there.
class tst_PriceImport : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

    // Reads one stored close and brings it to its short form, so that 100.10 and 100.1 compare
    // equal however the backend writes its decimals. Text that does not parse is returned
    // unchanged and therefore appears in the failure message.
    QString storedClose(const QString &date, const QString &code, int book = 12)
    {
        const QString v = fx.scalar(QStringLiteral("SELECT d_spj FROM t_price WHERE d_hqrq = ? AND vc_zqdm = ? AND l_ztbh = ?"),
                                    {date, code, book});
        const auto d = Decimal::parse(v);
        return d ? d->toShortString() : v;
    }

    // Seeded: 019547 of book 12 on 2024-06-27 (100.10) and 2024-06-28 (100.2350 / 100.2000).
    QString identical() { return item("2024-06-28", "019547", "100.235", "100.2"); }
    // Same key as a seeded record but another close, 100.20 against 100.10. This is the item whose
    // fate depends on the import flag.
    QString different() { return item("2024-06-27", "019547", "100.20"); }
    // No price is seeded for this security on that day, so both checks count nothing for it. Its
    // date is written without dashes, which puts the second accepted date form through the same
    // calls.
    QString fresh() { return item("20240627", "101516", "99.45"); }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    // The reply lists the codes that do not lead to exactly one security with a type. An empty
    // list means the code passed; in the other rows the list is the code itself.
    void checkDiff_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("list");
        QTest::newRow("one typed security") << "019547" << "";
        QTest::newRow("no such security") << "600000" << "600000";
        QTest::newRow("several securities") << "DUP01" << "DUP01";
        QTest::newRow("security without type") << "NOTYPE" << "NOTYPE";
    }
    void checkDiff()
    {
        QFETCH(QString, code);
        QFETCH(QString, list);
        // The opening tag is sent with and without a space before its bracket; both spellings must
        // be read alike.
        for (const QString &open : {QStringLiteral("<Param>"), QStringLiteral("<Param >")}) {
            const ServerReply r = fx.call(F::Viewer, QStringLiteral("ARCLS_HandworkValuate_CheckDiff"),
                                          open + item("2024-07-01", code, "100") + QStringLiteral("</Param>"));
            QCOMPARE(r.errorText, QString());
            QVERIFY(r.result >= 0);
            // One row comes back even when nothing is wrong, so an empty list is an empty field
            // and not an empty data set.
            QCOMPARE(r.data->liveCount(), 1);
            QCOMPARE(r.data->value(0, r.data->fieldIndex(u"ZQDMLIST")).toString(), list);
        }
    }

    // Each row pairs the items with the exact error. Format errors carry the one-based position of
    // the item, while the missing right to a book is reported without one. Since item() copies the
    // close into PJJ when none is given, "1,00" and "abc" stand in both attributes, and the
    // expected text shows that SPJ is the one reported.
    void badItems_data()
    {
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("error");
        QTest::newRow("close not a number") << item("2024-07-01", "019547", "1,00") << "第1条行情数据错误：参数SPJ的值“1,00”不是有效的数字";
        QTest::newRow("bad date") << item("2024-02-30", "019547", "100") << "第1条行情数据错误：参数HQRQ的值“2024-02-30”不是有效的日期";
        QTest::newRow("empty code") << item("2024-07-01", "", "100") << "第1条行情数据错误：缺少参数ZQDM";
        QTest::newRow("bad book") << item("2024-07-01", "019547", "100", "100", "12,21") << "第1条行情数据错误：参数FundID的值“12,21”不是有效的数字";
        QTest::newRow("bad basis") << item("2024-07-01", "019547", "100", "100", "12", "0", "2") << "第1条行情数据错误：参数Hqjsfs的值“2”无效";
        QTest::newRow("hidden book") << item("2024-07-01", "019547", "100", "100", "30") << "没有账套30的权限";
        QTest::newRow("negative close") << item("2024-07-01", "019547", "-100.5") << "第1条行情数据错误：参数SPJ的值“-100.5”不能为负数";
        QTest::newRow("negative market value") << item("2024-07-01", "WM001", "0", "0", "12", "-5", "1")
                                               << "第1条行情数据错误：参数SZ的值“-5”不能为负数";
        QTest::newRow("date before year 1") << item("-0001-07-01", "019547", "100") << "第1条行情数据错误：参数HQRQ的值“-0001-07-01”不是有效的日期";
        // The first item is valid by itself. Together with the comparison of the books this shows
        // that an error in item 2 also keeps item 1 from being stored.
        QTest::newRow("second item bad") << item("2024-07-01", "019547", "100") + item("2024-07-02", "019547", "abc")
                                         << "第2条行情数据错误：参数SPJ的值“abc”不是有效的数字";
    }
    void badItems()
    {
        QFETCH(QString, items);
        QFETCH(QString, error);
        // Taken before the checks as well as the import, because none of the three calls may
        // change anything for these items.
        const QStringList before = fx.books();
        for (const QString &op : {QStringLiteral("ARCLS_HandworkValuate_Import_Check"), QStringLiteral("ARCLS_HandworkValuate_Import_Check2")}) {
            const ServerReply r = fx.call(F::Maker, op, checkParam(items));
            QCOMPARE(r.result, -1);
            QCOMPARE(r.errorText, error);
        }
        // Flag 1 is a valid value, so the refusal has to come from the items and not from the
        // flag.
        const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"), importParam(items, 1));
        QCOMPARE(r.result, -1);
        QCOMPARE(r.errorText, error);
        QCOMPARE(fx.books(), before);
    }

    void sharedValueCases_data()
    {
        QTest::addColumn<int>("index");
        const std::vector<PriceValueCases::Case> all = PriceValueCases::cases();
        // The row carries just the index, and the test calls cases() again to fetch the case. That
        // works as long as cases() returns the same list in the same order on every call.
        for (int i = 0; i < int(all.size()); ++i)
            QTest::newRow(all[i].name.c_str()) << i;
    }
    void sharedValueCases()
    {
        QFETCH(int, index);
        const PriceValueCases::Case c = PriceValueCases::cases()[size_t(index)];
        const QString items = caseItem(c);
        const QStringList before = fx.books();
        // The per-line check comes first, and its outcome decides the branch: a refused case must
        // fail here with the text the later calls give, an accepted one must give 0 before it is
        // imported.
        const ServerReply check = fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_CheckDiff"),
                                          QStringLiteral("<Param>") + items + QStringLiteral("</Param>"));
        if (c.server != Verdict::Accepted) {
            // Every call that reads the items refuses it with the same text and stores nothing.
            const QString error = caseRefusal(c);
            QCOMPARE(check.errorText, error);
            QCOMPARE(check.result, -1);
            for (const QString &op : {QStringLiteral("ARCLS_HandworkValuate_Import_Check"), QStringLiteral("ARCLS_HandworkValuate_Import_Check2")})
                QCOMPARE(fx.call(F::Maker, op, checkParam(items)).errorText, error);
            QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"), importParam(items, 1)).errorText, error);
            QCOMPARE(fx.books(), before);
            return;
        }
        QCOMPARE(check.errorText, QString());
        QCOMPARE(check.result, 0);
        const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"), importParam(items, 1));
        QCOMPARE(r.errorText, QString());
        QCOMPARE(r.result, 1);
        // Stored as the value it is, on 2 July whatever form the date took.
        QSqlQuery q = fx.db().exec(QStringLiteral("SELECT %1 FROM t_price WHERE d_hqrq = ? AND vc_zqdm = ? AND l_ztbh = 12")
                                       .arg(QLatin1String(column(c.field))),
                                   {QStringLiteral("2024-07-02"), c.field == Field::SZ ? QStringLiteral("WM001") : QStringLiteral("019547")});
        QVERIFY(q.next());
        QString stored = q.value(0).toString();
        // Dates and numbers are converted before the comparison because backends may return them
        // in different types or scales. The two name columns are compared as read, so any change
        // to their text would show.
        if (c.field == Field::HQRQ)
            stored = ServerDb::toDate(q.value(0)).toString(Qt::ISODate);
        else if (c.field != Field::SCMC && c.field != Field::ZQLBMC)
            stored = ServerDb::toDecimal(q.value(0)).toShortString();
        QCOMPARE(stored, QString::fromUtf8(c.stored));
        // The same item again is the identical record.
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import_Check2"), checkParam(items)).result, 1);
    }

    // U+20000 takes two UTF-16 units in a QString, so 64 of them have a size() of 128. A limit
    // checked with size() would refuse this name, although it has exactly the 64 characters
    // allowed.
    void namesCountCharacters()
    {
        // A character outside the basic plane is one character, as the database counts it.
        const QString wide = QString::fromUcs4(U"\U00020000").repeated(64);
        // One more character makes 65, the first length that must be refused. The name of 64 then
        // goes in through the same call and must come back unchanged.
        const QString name = wide + QStringLiteral("甲");
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"),
                         importParam(item("2024-07-01", "019547", "100", "100", "12", "0", "0", name), 1)).errorText,
                 QStringLiteral("第1条行情数据错误：参数SCMC的值超过64个字符"));
        const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"),
                                      importParam(item("2024-07-01", "019547", "100", "100", "12", "0", "0", wide), 1));
        QCOMPARE(r.errorText, QString());
        QCOMPARE(r.result, 1);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_scmc FROM t_price WHERE d_hqrq = '2024-07-01' AND vc_zqdm = '019547'")), wide);
    }

    // One call holds one item of each kind. Import_Check counts the record that differs and
    // returns its row, here that of 27 June; Import_Check2 counts the identical one, 28 June. The
    // new item adds to neither, which the last two calls confirm by sending it alone.
    void checksCountDifferentAndIdentical()
    {
        const QString items = identical() + different() + fresh();
        const ServerReply c1 = fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import_Check"), checkParam(items));
        QCOMPARE(c1.errorText, QString());
        QCOMPARE(c1.result, 1);
        QCOMPARE(c1.data->value(0, c1.data->fieldIndex(u"HQRQ")).toDate(), QDate(2024, 6, 27));
        const ServerReply c2 = fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import_Check2"), checkParam(items));
        QCOMPARE(c2.result, 1);
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import_Check"), checkParam(fresh())).result, 0);
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import_Check2"), checkParam(fresh())).result, 0);
    }

    // The result counts the records written. With flag 2 that is the new item alone, so 1, and the
    // close of 27 June stays 100.1. With flag 1 the differing item is written too, so 2, and the
    // close becomes 100.2. The identical item counts in neither row.
    void import_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("close0627");
        QTest::newRow("keep differing prices") << 2 << 1 << "100.1";
        QTest::newRow("overwrite differing prices") << 1 << 2 << "100.2";
    }
    void import()
    {
        QFETCH(int, flag);
        QFETCH(int, stored);
        QFETCH(QString, close0627);
        // The record's time is read before the import, since a rewrite with equal prices could not
        // be seen from the prices themselves.
        const QString identicalTime = fx.scalar(QStringLiteral("SELECT vc_time FROM t_price WHERE d_hqrq = ? AND vc_zqdm = '019547'"),
                                                {QStringLiteral("2024-06-28")});
        const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"),
                                      importParam(identical() + different() + fresh(), flag));
        QCOMPARE(r.errorText, QString());
        QCOMPARE(r.result, stored);
        QCOMPARE(storedClose("2024-06-27", "019547"), close0627);
        QCOMPARE(storedClose("2024-06-27", "101516"), QStringLiteral("99.45"));
        // The identical record is skipped, not rewritten.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_time FROM t_price WHERE d_hqrq = ? AND vc_zqdm = '019547'"),
                           {QStringLiteral("2024-06-28")}), identicalTime);
        // The item that was new before the import is now found as an identical record, although
        // its date was sent without dashes.
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import_Check2"), checkParam(fresh())).result, 1);
    }

    void importNeedsAddRight()
    {
        const QStringList before = fx.books();
        const ServerReply r = fx.call(F::Viewer, QStringLiteral("ARCLS_HandworkValuate_Import"), importParam(fresh(), 2));
        QCOMPARE(r.result, -1);
        QCOMPARE(r.errorText, QStringLiteral("没有账套12的新增和修改权限"));
        QCOMPARE(fx.books(), before);
        // The flag errors are tested with an operator who may import; with the viewer, the missing
        // right could be reported instead.
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"), importParam(fresh(), 3)).errorText,
                 QStringLiteral("参数iFlag的值“3”无效"));
        // Written by hand because importParam() always adds the flag. A missing flag has its own
        // error and is not replaced by a default.
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"),
                         QStringLiteral("<Param NeedCheck=\"1\" >") + fresh() + QStringLiteral("</Param>")).errorText,
                 QStringLiteral("缺少参数iFlag"));
    }

    void pricesStayExactAndTextsIntact()
    {
        // The escaped entities are already in the argument because item() does not escape. The
        // stored name must be the decoded text, with a plain ampersand and plain quotes.
        const QString items = item("2024-07-01", "019547", "100.123456789012", "100.1", "12", "0", "0", "A&amp;B &quot;沪&quot;")
                              + item("2024-07-01", "WM001", "0", "0", "12", "98765432.10", "1", "银行间", "理财产品");
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"), importParam(items, 2)).result, 2);
        QCOMPARE(storedClose("2024-07-01", "019547"), QStringLiteral("100.123456789012"));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_scmc FROM t_price WHERE d_hqrq = '2024-07-01' AND vc_zqdm = '019547'")),
                 QStringLiteral("A&B \"沪\""));
        // Compared with toString(), which keeps the written scale, so the final zero of
        // 98765432.10 has to survive. storedClose() would hide its loss by shortening the number.
        QCOMPARE(Decimal::parse(fx.scalar(QStringLiteral("SELECT d_sz FROM t_price WHERE d_hqrq = '2024-07-01' AND vc_zqdm = 'WM001'")))->toString(),
                 QStringLiteral("98765432.10"));
        // The same texts again are identical, whatever the decimal's written scale.
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import_Check2"),
                         checkParam(item("2024-07-01", "019547", "100.1234567890120", "100.10", "12", "0", "0", "A&amp;B &quot;沪&quot;"))).result, 1);
    }

    void basisMustAgreeWithTheHolding_data()
    {
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("error");
        // 019547 of book 12 is valued by price, WM001 by market value.
        QTest::newRow("market value for a priced holding") << item("2024-07-01", "019547", "0", "0", "12", "100000", "1")
            << "第1条行情数据错误：账套12的证券019547按价格估值，与行情数据的估值方式不符";
        // The first item agrees with its holding and the second does not, so the error names item
        // 2 and the unchanged books show that the first was not stored either.
        QTest::newRow("price for a holding valued by market value") << item("2024-07-01", "019547", "100") + item("2024-07-01", "WM001", "1.02")
            << "第2条行情数据错误：账套12的证券WM001按市值估值，与行情数据的估值方式不符";
        QTest::newRow("agreeing") << item("2024-07-01", "WM001", "0", "0", "12", "10300.00", "1") << "";
        // The basis is compared with the holding in the item's own book. Book 21 does not hold
        // WM001, so nothing contradicts a price there, although book 12 values the same security
        // by market value.
        QTest::newRow("not held in that book") << item("2024-07-01", "WM001", "1.02", "1.02", "21") << "";
    }
    void basisMustAgreeWithTheHolding()
    {
        QFETCH(QString, items);
        QFETCH(QString, error);
        const QStringList before = fx.books();
        const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"), importParam(items, 1));
        QCOMPARE(r.errorText, error);
        // An accepted item changes the stored prices, so the books are compared for refusals
        // alone.
        if (!error.isEmpty())
            QCOMPARE(fx.books(), before);
    }

    void absentNamesAreStoredEmpty()
    {
        // Written out by hand because item() always includes SCMC and ZQLBMC, and here both
        // attributes have to be absent.
        const QString bare = QStringLiteral("<Item HQRQ=\"2024-07-01\" ZQDM=\"019547\" SPJ=\"100.3\" PJJ=\"100.3\" JSJ=\"0\" FundID=\"12\" SZ=\"0\" Hqjsfs=\"0\"/>");
        const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"), importParam(bare, 1));
        QCOMPARE(r.errorText, QString());
        QCOMPARE(r.result, 1);
        // Joining the columns tells empty text from null: in standard SQL a null on either side
        // makes the whole result null, so a lone separator means both columns hold empty strings.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_scmc || '|' || vc_zqlbmc FROM t_price WHERE d_hqrq = '2024-07-01' AND vc_zqdm = '019547'")),
                 QStringLiteral("|"));
    }

    // The price must be stored before the generation runs for the same day. The expected fair
    // value of 101500.00 is 1000 times the imported close of 101.5, so a generation that used
    // another price would give a different amount.
    void importedPriceIsUsedByTheGeneration()
    {
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"), importParam(item("2024-07-05", "019547", "101.5"), 2)).result, 1);
        const int id = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
        // The request carries its date as a count of days from 30 December 1899; 5 July 2024 is
        // day 45478.
        const int day = int(QDate(1899, 12, 30).daysTo(QDate(2024, 7, 5)));
        QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), QStringLiteral("<param   idstr=\"%1\" sdate=\"%2\"/>").arg(id).arg(day)).result, 1);
        QCOMPARE(Decimal::parse(fx.scalar(QStringLiteral("SELECT d_fair FROM t_arcls_entry WHERE l_arcls = ?"), {id}))->toString(),
                 QStringLiteral("101500.00"));
    }

    // The expected result doubles as the number of rows: 1 for a holding valued by market value, 0
    // for one valued by price or not held in that book, and -1 for a refusal, whether the operator
    // may not see the book or its number is malformed.
    void marketValue_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("result");
        QTest::newRow("valued by market value") << int(F::Viewer) << "12" << "WM001" << 1;
        QTest::newRow("valued by price") << int(F::Viewer) << "12" << "019547" << 0;
        QTest::newRow("not held in that book") << int(F::Viewer) << "21" << "WM001" << 0;
        QTest::newRow("hidden book") << int(F::Outsider) << "12" << "WM001" << -1;
        QTest::newRow("book not a number") << int(F::Viewer) << "12x" << "WM001" << -1;
    }
    void marketValue()
    {
        QFETCH(int, op);
        QFETCH(QString, book);
        QFETCH(QString, code);
        QFETCH(int, result);
        const ServerReply r = fx.call(op, QStringLiteral("PXMNT_HandworkValuate_MarketValue"),
                                      QStringLiteral("<Param ZTBH=\"%1\" ZQDM=\"%2\"/>").arg(book, code));
        QCOMPARE(r.result, result);
        // The data set is examined only when the call was not refused; its row count then has to
        // equal the result.
        if (result >= 0)
            QCOMPARE(r.data->liveCount(), result);
    }
};

// The guiless main creates a QCoreApplication, so the tests have an event loop but need no
// display.
QTEST_GUILESS_MAIN(tst_PriceImport)
#include "tst_priceimport.moc"
