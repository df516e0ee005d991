/*
 * Data-driven tests of the text form of a grid column: ApplyColumnSpec() changes one column from
 * "key=value" items, FindColumn() looks a column up by field name and can create it, and
 * splitDelimitedText() cuts a text into items. Each test row starts from the state built by
 * init(): columns A, B and C, with B at width 50, title "old", left-aligned, index 1. cleanup()
 * frees the grid after the row. The tables therefore list the starting value wherever a spec
 * should change nothing.
 */
#include "ColumnSpec.h"
#include "TColumnEh.h"
#include "TDBGridEh.h"

#include <QtTest>

class TestColumnSpec : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs init() and cleanup() around each row, not just around each test function. A slot
    // named like another plus _data fills the table for it beforehand.
    void init();
    void cleanup();
    void apply_data();
    void apply();
    void emptyOrMissing();
    void indexWithinRange_data();
    void indexWithinRange();
    void findColumn();
    void splitting_data();
    void splitting();

private:
    TDBGridEh *grid = nullptr;
    // Column B. It stands between two neighbours, so a move to either side shows in its index.
    TColumnEh *col = nullptr;
};

void TestColumnSpec::init()
{
    // With true, FindColumn() creates what it does not find. The order of the three calls fixes
    // the positions: A is 0, B is 1, C is 2.
    grid = new TDBGridEh;
    FindColumn(grid, QStringLiteral("A"), true);
    col = FindColumn(grid, QStringLiteral("B"), true);
    FindColumn(grid, QStringLiteral("C"), true);
    col->setWidth(50);
    col->Title()->setCaption(QStringLiteral("old"));
    col->setAlignment(Qt::AlignLeft);
}

void TestColumnSpec::cleanup()
{
    delete grid;
    grid = nullptr;
}

void TestColumnSpec::apply_data()
{
    // Each row holds the spec and then the whole expected state, so it also checks that keys
    // missing from the spec leave their properties alone.
    QTest::addColumn<QString>("spec");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("align");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<bool>("check");
    QTest::addColumn<bool>("autoWidth");
    QTest::addColumn<int>("index");

    const int L = Qt::AlignLeft, R = Qt::AlignRight, C = Qt::AlignHCenter;
    QTest::newRow("book column") << QStringLiteral("width=200;title=账套;align=left") << 200 << QStringLiteral("账套") << L << false << false << false << 1;
    QTest::newRow("serial column") << QStringLiteral("Width=30;Title=序号;Index=0") << 30 << QStringLiteral("序号") << L << false << false << false << 0;
    QTest::newRow("width not a number") << QStringLiteral("width=abc") << 50 << QStringLiteral("old") << L << false << false << false << 1;
    // The blank ends the item, so "width=1" is applied and the leftover "2", which has no equals
    // sign, is ignored.
    QTest::newRow("width with blank inside") << QStringLiteral("width=1 2") << 1 << QStringLiteral("old") << L << false << false << false << 1;
    QTest::newRow("latin title upper-cased") << QStringLiteral("title=abc") << 50 << QStringLiteral("ABC") << L << false << false << false << 1;
    QTest::newRow("mixed title only latin changes") << QStringLiteral("title=ab账套c") << 50 << QStringLiteral("AB账套C") << L << false << false << false << 1;
    QTest::newRow("title cut at blank") << QStringLiteral("title=ab cd;width=70") << 70 << QStringLiteral("AB") << L << false << false << false << 1;
    QTest::newRow("quoted item keeps blank") << QStringLiteral("\"title=ab cd\";width=70") << 70 << QStringLiteral("AB CD") << L << false << false << false << 1;
    QTest::newRow("alignment right") << QStringLiteral("alignment=taRightJustify") << 50 << QStringLiteral("old") << R << false << false << false << 1;
    QTest::newRow("align center") << QStringLiteral("align=center") << 50 << QStringLiteral("old") << C << false << false << false << 1;
    QTest::newRow("british centre changes nothing") << QStringLiteral("align=centre") << 50 << QStringLiteral("old") << L << false << false << false << 1;
    // The second item contains both words. Right from the first item gives way to left, which
    // shows that left is looked for first.
    QTest::newRow("left tested before right") << QStringLiteral("align=right;align=rightleft") << 50 << QStringLiteral("old") << L << false << false << false << 1;
    QTest::newRow("booleans as words") << QStringLiteral("wordwrap=TRUE;checkbox=True;autowidth=true") << 50 << QStringLiteral("old") << L << true << true << true << 1;
    // -2 counts as true just like 1, and the key is also taken with a trailing s.
    QTest::newRow("booleans as numbers") << QStringLiteral("wordwrap=1;checkboxs=-2;autowidth=0") << 50 << QStringLiteral("old") << L << true << true << false << 1;
    QTest::newRow("bad boolean unchanged") << QStringLiteral("checkbox=yes") << 50 << QStringLiteral("old") << L << false << false << false << 1;
    QTest::newRow("comma separator without semicolon") << QStringLiteral("width=80,title=x") << 80 << QStringLiteral("X") << L << false << false << false << 1;
    QTest::newRow("semicolon wins over comma") << QStringLiteral("title=a,b;width=90") << 90 << QStringLiteral("A,B") << L << false << false << false << 1;
    QTest::newRow("first equals splits") << QStringLiteral("title=a=b") << 50 << QStringLiteral("A=B") << L << false << false << false << 1;
    QTest::newRow("empty value skipped") << QStringLiteral("title=;width=") << 50 << QStringLiteral("old") << L << false << false << false << 1;
    QTest::newRow("later item overrides") << QStringLiteral("width=10;width=20") << 20 << QStringLiteral("old") << L << false << false << false << 1;
    QTest::newRow("unknown key and no equals ignored") << QStringLiteral("color=red;width;hidden") << 50 << QStringLiteral("old") << L << false << false << false << 1;
    QTest::newRow("keys any case") << QStringLiteral("WiDtH=33") << 33 << QStringLiteral("old") << L << false << false << false << 1;
    QTest::newRow("index moves") << QStringLiteral("index=2") << 50 << QStringLiteral("old") << L << false << false << false << 2;
}

void TestColumnSpec::apply()
{
    QFETCH(QString, spec);
    ApplyColumnSpec(col, spec);
    QTEST(col->Width(), "width");
    QTEST(col->Title()->Caption(), "title");
    QTEST(int(col->Alignment()), "align");
    QTEST(col->WordWrap(), "wrap");
    QTEST(col->Checkboxes(), "check");
    QTEST(col->AutoFitColWidth(), "autoWidth");
    QTEST(col->Index(), "index");
}

void TestColumnSpec::emptyOrMissing()
{
    // Neither an empty spec nor a missing column may change anything; the second spec asks for
    // width 5, and the column keeps 50.
    ApplyColumnSpec(col, QString());
    ApplyColumnSpec(nullptr, QStringLiteral("width=5"));
    QCOMPARE(col->Width(), 50);
    QCOMPARE(col->Title()->Caption(), QStringLiteral("old"));
}

void TestColumnSpec::indexWithinRange_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<int>("index");
    QTest::newRow("zero") << QStringLiteral("index=0") << 0;
    QTest::newRow("last") << QStringLiteral("index=2") << 2;
    // Valid positions run from 0 to count - 1. With three columns, 3 is already one too far, so B
    // stays at 1 instead of being clamped to 2.
    QTest::newRow("equal to count") << QStringLiteral("index=3") << 1;
    QTest::newRow("above count") << QStringLiteral("index=30") << 1;
    QTest::newRow("negative") << QStringLiteral("index=-1") << 1;
    QTest::newRow("not a number") << QStringLiteral("index=x") << 1;
}

void TestColumnSpec::indexWithinRange()
{
    QFETCH(QString, spec);
    ApplyColumnSpec(col, spec);
    QTEST(col->Index(), "index");
    QCOMPARE(grid->ColumnCount(), 3);
}

void TestColumnSpec::findColumn()
{
    // Field names match in any case, and without the create flag a miss gives null and leaves the
    // count at 3.
    QCOMPARE(FindColumn(grid, QStringLiteral("b"), false), col);
    QCOMPARE(FindColumn(grid, QStringLiteral("missing"), false), nullptr);
    QCOMPARE(grid->ColumnCount(), 3);
    TColumnEh *made = FindColumn(grid, QStringLiteral("New_Field"), true);
    QVERIFY(made);
    QCOMPARE(grid->ColumnCount(), 4);
    QCOMPARE(made->Index(), 3);
    QCOMPARE(made->FieldName(), QStringLiteral("New_Field"));
    QCOMPARE(made->Title()->Alignment(), Qt::Alignment(Qt::AlignHCenter));
    // The same name in another case must return the existing column even with the create flag, or
    // the count would reach 5.
    QCOMPARE(FindColumn(grid, QStringLiteral("NEW_FIELD"), true), made);
    QCOMPARE(grid->ColumnCount(), 4);
}

void TestColumnSpec::splitting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("plain") << QStringLiteral("a;b") << QStringList{"a", "b"};
    QTest::newRow("blank ends item") << QStringLiteral("a b;c") << QStringList{"a", "b", "c"};
    QTest::newRow("leading blanks") << QStringLiteral("  a;  b") << QStringList{"a", "b"};
    QTest::newRow("quoted with blank") << QStringLiteral("\"a b\";c") << QStringList{"a b", "c"};
    // Inside a quoted item two quotes in a row stand for one, so the expected item is a"b.
    QTest::newRow("doubled quote") << QStringLiteral("\"a\"\"b\"") << QStringList{"a\"b"};
    QTest::newRow("trailing delimiter") << QStringLiteral("a;") << QStringList{"a", ""};
    QTest::newRow("empty middle") << QStringLiteral("a;;b") << QStringList{"a", "", "b"};
}

void TestColumnSpec::splitting()
{
    QFETCH(QString, text);
    QTEST(splitDelimitedText(text, QLatin1Char(';')), "items");
}

QTEST_MAIN(TestColumnSpec)
#include "tst_columnspec.moc"
