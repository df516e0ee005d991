/*
 * Tests TXMLOperator, which reads and sets attributes of an XML document by path, and
 * FormatXmlTemplate(), which fills %d and %s places in XML text. Results are mostly compared with
 * the exact saved text, so attribute order, escaping and the short form of empty elements are part
 * of what is fixed here. Qt's own reader serves as a second opinion on whether the output is
 * well-formed. Text that cannot be parsed leaves an object that is not loaded, while wrong names,
 * list lengths or template arguments throw std::invalid_argument.
 */
#include "TXMLOperator.h"
#include "Decimal.h"
#include <QtTest>
#include <QXmlStreamReader>
#include <stdexcept>

namespace {
// Parses text with Qt's own reader: well-formed, and the root's attribute by name.
bool wellFormed(const QString &text, const QString &attr = QString(), QString *value = nullptr)
{
    QXmlStreamReader r(text);
    // Stays true until the root element starts, so attributes of inner elements are ignored. If it
    // is still true at the end, there was no element at all and the text does not count as
    // well-formed.
    bool first = true;
    while (!r.atEnd()) {
        r.readNext();
        if (first && r.isStartElement()) {
            first = false;
            if (value)
                *value = r.attributes().value(attr).toString();
        }
    }
    return !r.hasError() && !first;
}
}

class TestXmlOperator : public QObject
{
    Q_OBJECT
private slots:
    void attributesInOrder();
    void settingTwiceKeepsOneWithLastValue();
    void valueForms_data();
    void valueForms();
    void controlCharactersStripped();
    void cdataKeptAsWritten();
    void leadingByteOrderMarkIsKept();
    void carriageReturnInTextSavesStable();
    void escapesRoundTrip();
    void paths();
    void readAttributes();
    void malformedText();
    void mismatchedListsThrow();
    void templateFill_data();
    void templateFill();
    void templateErrors_data();
    void templateErrors();
    void templateIsWellFormed();
};

void TestXmlOperator::attributesInOrder()
{
    TXMLOperator op(QStringLiteral("<Params/>"));
    QVERIFY(op.Loaded());
    // An empty path means the root element. Names and values pair by position.
    QVERIFY(op.SetElement(QString(), {"ItemID", "Verify", "Action"}, {5, 1, QStringLiteral("View")}));
    QCOMPARE(op.XML(), QStringLiteral("<Params ItemID=\"5\" Verify=\"1\" Action=\"View\"/>"));
}

void TestXmlOperator::settingTwiceKeepsOneWithLastValue()
{
    TXMLOperator op(QStringLiteral("<Params/>"));
    op.SetElementAttr(QString(), QStringLiteral("Verify"), 1);
    op.SetElementAttr(QString(), QStringLiteral("ItemID"), 3);
    QCOMPARE(op.XML(), QStringLiteral("<Params Verify=\"1\" ItemID=\"3\"/>"));
    // An existing attribute is changed in place and keeps its position; it is not removed and
    // added at the end.
    op.SetElementAttr(QString(), QStringLiteral("ItemID"), 4);
    QCOMPARE(op.XML(), QStringLiteral("<Params Verify=\"1\" ItemID=\"4\"/>"));
    // The same name twice in one call behaves like two calls: A is set to 1, then to 2, and
    // appears once.
    op.SetElement(QString(), {"A", "A"}, {1, 2});
    QCOMPARE(op.XML(), QStringLiteral("<Params Verify=\"1\" ItemID=\"4\" A=\"2\"/>"));
}

void TestXmlOperator::valueForms_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("int") << QVariant(-12) << "-12";
    // Larger than 32 bits can hold, so the value must not pass through an int.
    QTest::newRow("longlong") << QVariant(qlonglong(9000000000LL)) << "9000000000";
    QTest::newRow("bool true") << QVariant(true) << "1";
    QTest::newRow("bool false") << QVariant(false) << "0";
    QTest::newRow("double short") << QVariant(0.1) << "0.1";
    QTest::newRow("double whole") << QVariant(40850.0) << "40850";
    // A double gets as many digits as are needed to read back the same number: 0.1 stays short, a
    // third takes sixteen.
    QTest::newRow("double third") << QVariant(1.0 / 3) << "0.3333333333333333";
    QTest::newRow("nan") << QVariant(qQNaN()) << "";
    // The expected text comes from Decimal itself, so this row demands its own form, whatever that
    // does with the trailing zeros.
    QTest::newRow("decimal") << QVariant::fromValue(*Decimal::parse(u"12.3400")) << Decimal::parse(u"12.3400")->toString();
    QTest::newRow("date") << QVariant(QDate(2011, 11, 3)) << "2011-11-03";
    QTest::newRow("datetime") << QVariant(QDateTime(QDate(2011, 11, 3), QTime(9, 5, 1))) << "2011-11-03 09:05:01";
    QTest::newRow("null") << QVariant() << "";
    QTest::newRow("text") << QVariant(QStringLiteral("上海")) << "上海";
}

void TestXmlOperator::valueForms()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    // Checks the conversion alone first, then the same value written to an attribute and read
    // back.
    QCOMPARE(xmlValueText(value), text);
    TXMLOperator op(QStringLiteral("<p/>"));
    op.SetElementAttr(QString(), QStringLiteral("v"), value);
    QCOMPARE(op.GetElementAttr(QString(), QStringLiteral("v")), text);
}

void TestXmlOperator::controlCharactersStripped()
{
    TXMLOperator op(QStringLiteral("<p/>"));
    // The literal is split because a hex escape takes in all hex digits that follow: "\x01b" would
    // be one character.
    op.SetElementAttr(QString(), QStringLiteral("v"), QStringLiteral("a\x01" "b\x1f" "c"));
    QCOMPARE(op.XML(), QStringLiteral("<p v=\"abc\"/>"));
    // A control character that came in through a reference is not written back either.
    TXMLOperator loaded(QStringLiteral("<p v=\"x&#1;y\"/>"));
    QVERIFY(wellFormed(loaded.XML()));
    QCOMPARE(loaded.XML(), QStringLiteral("<p v=\"xy\"/>"));
    QCOMPARE(loaded.GetElementAttr(QString(), QStringLiteral("v")), QStringLiteral("xy"));
    // U+FFFE is not a control character, but XML 1.0 does not allow it either, so it is dropped as
    // well.
    TXMLOperator text(QStringLiteral("<p>a&#2;b<q>&#xFFFE;c&#x1F;</q></p>"));
    QCOMPARE(text.XML(), QStringLiteral("<p>ab<q>c</q></p>"));
}

void TestXmlOperator::carriageReturnInTextSavesStable()
{
    // A carriage return reference in text is written raw by the XML library, and read back
    // as a line feed: the document holds the line feed from the start, so saving is stable.
    const QString xml = QStringLiteral("<p>a&#&#13;>b&#13;&#10;c<q v=\"x&#13;y\"/></p>");
    // The first "&#" begins no valid reference and is kept as text. The lone &#13; becomes a line
    // feed, and the pair &#13;&#10; becomes one line feed, not two. In the attribute the carriage
    // return survives, because there it is written as a reference.
    TXMLOperator op(xml);
    QVERIFY(op.Loaded());
    const QString saved = op.XML();
    QCOMPARE(saved, QStringLiteral("<p>a&amp;#\n&gt;b\nc<q v=\"x&#13;y\"/></p>"));
    QCOMPARE(TXMLOperator(saved).XML(), saved);
    QCOMPARE(op.GetElementAttr(QStringLiteral("q"), QStringLiteral("v")), QStringLiteral("x\ry"));
    // A text that is nothing but dropped characters and blanks is no text at all.
    for (const QString &inner : {QStringLiteral("\x01"), QStringLiteral("&#1;"), QStringLiteral("&#1; "), QStringLiteral("&#13;")}) {
        TXMLOperator t(QStringLiteral("<p>ab<q>") + inner + QStringLiteral("</q></p>"));
        QCOMPARE(t.XML(), QStringLiteral("<p>ab<q/></p>"));
    }
}

void TestXmlOperator::leadingByteOrderMarkIsKept()
{
    // U+FEFF at the start of a value is a character of the value, not a marker to drop.
    const QString v = QChar(0xFEFF) + QStringLiteral("d");
    TXMLOperator op(QStringLiteral("<V/>"));
    // Element w does not exist yet; setting the attribute creates it under the root.
    QVERIFY(op.SetElementAttr(QStringLiteral("w"), QStringLiteral("d"), v));
    QCOMPARE(op.GetElementAttr(QStringLiteral("w"), QStringLiteral("d")), v);
    QCOMPARE(TXMLOperator(op.XML()).GetElementAttr(QStringLiteral("w"), QStringLiteral("d")), v);
}

void TestXmlOperator::cdataKeptAsWritten()
{
    // Inside CDATA "&#01;" is text, not a reference: the saved document is the loaded one,
    // and its text stays text.
    const QString xml = QStringLiteral("<a><![CDATA[]&#01;]><evil/>]]></a>");
    // If "&#01;" were taken out here, the brackets around it would join to "]]>" and end the
    // section early, and <evil/> would turn from text into an element. The reader below must
    // therefore find the element a and nothing else.
    TXMLOperator op(xml);
    QVERIFY(op.Loaded());
    QCOMPARE(op.XML(), xml);
    QXmlStreamReader r(op.XML());
    QStringList elements;
    QString text;
    // The reader may deliver text in several pieces, so they are collected before comparing.
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement())
            elements << r.name().toString();
        else if (r.isCharacters())
            text += r.text();
    }
    QVERIFY(!r.hasError());
    QCOMPARE(elements, QStringList{QStringLiteral("a")});
    QCOMPARE(text, QStringLiteral("]&#01;]><evil/>"));
    // A raw control character inside CDATA is dropped like any other.
    QCOMPARE(TXMLOperator(QStringLiteral("<a><![CDATA[x\x01y]]></a>")).XML(), QStringLiteral("<a><![CDATA[xy]]></a>"));
}

void TestXmlOperator::escapesRoundTrip()
{
    // Tab and line feed belong here because a parser turns them into blanks when they stand raw in
    // an attribute. They survive only if written as references.
    const QString nasty = QStringLiteral("A&B <c> \"d\" 'e'\tf\ng");
    TXMLOperator op(QStringLiteral("<Param/>"));
    op.SetElementAttr(QString(), QStringLiteral("SCMC"), nasty);
    const QString xml = op.XML();
    QString back;
    QVERIFY(wellFormed(xml, QStringLiteral("SCMC"), &back));
    QCOMPARE(back, nasty);
    QCOMPARE(TXMLOperator(xml).GetElementAttr(QString(), QStringLiteral("SCMC")), nasty);
}

void TestXmlOperator::paths()
{
    // A plain path starts below the root, and one with a leading slash names the root as well.
    // Missing steps are created, as with New/Deep. A path with another root name is refused and
    // leaves the document as it was.
    TXMLOperator op(QStringLiteral("<Params><Item a=\"1\"/></Params>"));
    QVERIFY(op.SetElementAttr(QStringLiteral("Item"), QStringLiteral("b"), 2));
    QVERIFY(op.SetElementAttr(QStringLiteral("/Params/Item"), QStringLiteral("c"), 3));
    QVERIFY(op.SetElementAttr(QStringLiteral("New/Deep"), QStringLiteral("d"), 4));
    QVERIFY(!op.SetElementAttr(QStringLiteral("/Other/Item"), QStringLiteral("e"), 5));
    QCOMPARE(op.XML(), QStringLiteral("<Params><Item a=\"1\" b=\"2\" c=\"3\"/><New><Deep d=\"4\"/></New></Params>"));
}

void TestXmlOperator::readAttributes()
{
    TXMLOperator op(QStringLiteral("<param FundID=\"12,21\" RQ=\"2011-11-03\" Verify=\"1\"/>"));
    QCOMPARE(op.GetElementAttr(QString(), QStringLiteral("FundID")), QStringLiteral("12,21"));
    QCOMPARE(op.GetElementAttr(QString(), QStringLiteral("RQ")), QStringLiteral("2011-11-03"));
    // An absent attribute reads as an empty string, like one with an empty value. HasElementAttr()
    // tells the two apart.
    QCOMPARE(op.GetElementAttr(QString(), QStringLiteral("ZQDM")), QString());
    QVERIFY(!op.HasElementAttr(QString(), QStringLiteral("ZQDM")));
    QVERIFY(op.HasElementAttr(QString(), QStringLiteral("Verify")));
    QCOMPARE(op.GetElementAttr(QStringLiteral("Missing"), QStringLiteral("RQ")), QString());
}

void TestXmlOperator::malformedText()
{
    // Covers empty text, an unfinished tag, text without an element, and tags that do not match.
    // The constructor does not throw; afterwards setting returns false and reading gives empty
    // strings.
    for (const QString &text : {QString(), QStringLiteral("<param"), QStringLiteral("text"), QStringLiteral("<a></b>")}) {
        TXMLOperator op(text);
        QVERIFY(!op.Loaded());
        QVERIFY(!op.LoadError().isEmpty());
        QVERIFY(!op.SetElementAttr(QString(), QStringLiteral("a"), 1));
        QCOMPARE(op.GetElementAttr(QString(), QStringLiteral("a")), QString());
        QCOMPARE(op.XML(), QString());
    }
}

void TestXmlOperator::mismatchedListsThrow()
{
    TXMLOperator op(QStringLiteral("<p/>"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, op.SetElement(QString(), {"a", "b"}, {1}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, op.SetElement(QString(), {"a b"}, {1}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, op.SetElement(QString(), {"1a"}, {1}));
    // The arguments are checked before anything is written: even "a", which had a value in the
    // first call, was not set.
    QCOMPARE(op.XML(), QStringLiteral("<p/>"));
}

void TestXmlOperator::templateFill_data()
{
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("text");
    QTest::newRow("texts and number")
        << "<Param FundID=\"%d\" Param=\"%s\" Default=\"%s\" Desc=\"\"/>" << QVariantList{0, "FHSZ_ARCLSSZ", "3"}
        << "<Param FundID=\"0\" Param=\"FHSZ_ARCLSSZ\" Default=\"3\" Desc=\"\"/>";
    QTest::newRow("escaped") << "<Item SCMC=\"%s\"/>" << QVariantList{"A&B<\">"}
                             << "<Item SCMC=\"A&amp;B&lt;&quot;&gt;\"/>";
    // The template is filled as text and not parsed, so its own spacing comes out unchanged.
    QTest::newRow("blanks kept") << "<param   idstr=\"%s\" sdate=\"%d\"/>" << QVariantList{"1,2,3", 40850}
                                 << "<param   idstr=\"1,2,3\" sdate=\"40850\"/>";
    // %% gives one percent sign and uses up no argument.
    QTest::newRow("percent") << "%d%%" << QVariantList{5} << "5%";
    // %d takes any value that is a whole number, be it text or a double; only the fraction or the
    // stray letters of the error cases below are refused.
    QTest::newRow("%d from text") << "%d" << QVariantList{"-12"} << "-12";
    QTest::newRow("%d from whole double") << "%d" << QVariantList{40850.0} << "40850";
    QTest::newRow("%s of a number") << "%s" << QVariantList{57} << "57";
    QTest::newRow("%s of null") << "[%s]" << QVariantList{QVariant()} << "[]";
    // As references, the line breaks survive being parsed again, even inside an attribute.
    QTest::newRow("line breaks as references") << "%s" << QVariantList{"a\r\nb"} << "a&#13;&#10;b";
    QTest::newRow("no places") << "<Param/>" << QVariantList{} << "<Param/>";
}

void TestXmlOperator::templateFill()
{
    QFETCH(QString, tmpl);
    QFETCH(QVariantList, args);
    QFETCH(QString, text);
    QCOMPARE(FormatXmlTemplate(tmpl, args), text);
}

// Each row must throw instead of giving a partly filled text. Surplus arguments count as an error
// just like missing ones, and "12abc" is not cut down to 12.
void TestXmlOperator::templateErrors_data()
{
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QVariantList>("args");
    QTest::newRow("too few") << "%s %s" << QVariantList{"a"};
    QTest::newRow("too many") << "%s" << QVariantList{"a", "b"};
    QTest::newRow("%d of text") << "%d" << QVariantList{"12abc"};
    QTest::newRow("%d of fraction") << "%d" << QVariantList{1.5};
    QTest::newRow("%d of empty") << "%d" << QVariantList{""};
    QTest::newRow("unknown place") << "%x" << QVariantList{1};
    QTest::newRow("lone percent at end") << "abc%" << QVariantList{};
}

void TestXmlOperator::templateErrors()
{
    QFETCH(QString, tmpl);
    QFETCH(QVariantList, args);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, FormatXmlTemplate(tmpl, args));
}

void TestXmlOperator::templateIsWellFormed()
{
    // The literal is split before "00", which would otherwise be read as part of the hex escape.
    // The control character is dropped, so the value becomes 600000.
    const QString text = FormatXmlTemplate(QStringLiteral("<Item SCMC=\"%s\" ZQDM=\"%s\"/>"),
                                           {QStringLiteral("上海&深圳 <A> \"B\""), QStringLiteral("6000\x02" "00")});
    QString scmc, zqdm;
    QVERIFY(wellFormed(text, QStringLiteral("SCMC"), &scmc));
    QVERIFY(wellFormed(text, QStringLiteral("ZQDM"), &zqdm));
    QCOMPARE(scmc, QStringLiteral("上海&深圳 <A> \"B\""));
    QCOMPARE(zqdm, QStringLiteral("600000"));
}

// Nothing here opens a window, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestXmlOperator)
#include "tst_xmloperator.moc"
