// The list frame's rules over a data set, without a window.
#include "ListFrameRules.h"
#include "TADODataSet.h"
#include "TNodeIdList.h"
#include <QtTest>

using namespace ListFrameRules;

namespace {
// L_ID 1..n, a text code and a group; rows in id order.
RecordSet::Ptr makeRows(int n)
{
    // The columns give the rules an integer key, a text key, a repeating group and a fine-grained
    // decimal. Row 5 holds 5, Code5, group 5 % 3 = 2 and 0.000005. With n = 0 the set keeps its
    // fields but has no rows.
    auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("ZQDM", FieldType::String),
                                 FieldDef("L_ZTBH", FieldType::Integer), FieldDef("F_SCALE", FieldType::BCD, 0, 18, 6)});
    for (int i = 1; i <= n; ++i)
        rs->appendRow({i, QStringLiteral("Code%1").arg(i), i % 3, QVariant::fromValue(Decimal(i, 6))});
    return rs;
}
} // namespace

// QTest::addColumn and QFETCH carry values in a QVariant, so the enum has to be a known metatype.
// The macro must stand outside any namespace.
Q_DECLARE_METATYPE(ListFrameRules::NodeAction)

class TestListFrameRules : public QObject
{
    Q_OBJECT
private slots:
    void normaliseLookField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalised");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("one") << " L_ID " << "L_ID" << QStringList{"L_ID"};
        // A comma or bar becomes a semicolon, and one separator at either end goes, so the text is
        // ready to serve as a field list.
        QTest::newRow("comma, bar, semicolon") << ",L_ID|L_ZTBH;" << "L_ID;L_ZTBH" << QStringList{"L_ID", "L_ZTBH"};
        // The second leading semicolon survives normalising. Splitting then drops the empty part
        // before A, so the keys are still A and B.
        QTest::newRow("only one leading separator removed") << ";;A;B" << ";A;B" << QStringList{"A", "B"};
        // A blank inside the text is not rewritten to a semicolon, yet it separates keys. The
        // normalised text and the keys therefore have to be checked apart.
        QTest::newRow("blanks split too") << "A B;C" << "A B;C" << QStringList{"A", "B", "C"};
    }
    void normaliseLookField()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalised);
        QFETCH(QStringList, keys);
        QCOMPARE(NormalizeLookField(text), normalised);
        // The split takes the normalised text, not the raw one, so the two functions are tested as
        // a chain.
        QCOMPARE(SplitKeyFields(NormalizeLookField(text)), keys);
    }

    void nodeIdListComparesByValue()
    {
        TNodeIdList l;
        l.Add(5);
        l.Add(QVariantList{1, QStringLiteral("a")});
        l.Add(QStringLiteral("X"));
        // The id was added as an int. Finding it as a qlonglong and as a double shows that the
        // numeric type does not matter, also inside a composite id as below.
        QCOMPARE(l.IndexOf(qlonglong(5)), 0);
        QCOMPARE(l.IndexOf(5.0), 0);
        QCOMPARE(l.IndexOf(QVariantList{qlonglong(1), QStringLiteral("a")}), 1);
        // Text compares with case here, unlike the lookup in the data set, which ignores it.
        QCOMPARE(l.IndexOf(QVariantList{1, QStringLiteral("A")}), -1);
        QCOMPARE(l.IndexOf(QStringLiteral("x")), -1);
        QCOMPARE(l.IndexOf(QVariant()), -1);
        // Deleting in the middle renumbers what follows.
        l.Delete(0);
        QCOMPARE(l.IndexOf(QStringLiteral("X")), 1);
        QCOMPARE(l.IndexOf(5), -1);
        // Remove returns the position the item had, which is 1 here because the composite id
        // stands at 0.
        QCOMPARE(l.Remove(QStringLiteral("X")), 1);
        QCOMPARE(l.Count(), 1);
        // Inserting at the front must shift the positions behind it, so the composite id moves
        // from 0 to 1.
        l.Insert(0, 7);
        QCOMPARE(l.IndexOf(7), 0);
        QCOMPARE(l.IndexOf(QVariantList{1, QStringLiteral("a")}), 1);
        // Two items are left, so 0 and 1 are the valid positions. Get and Delete throw outside
        // them.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, l.Get(2));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, l.Delete(-1));
        // A duplicate put in by code: IndexOf finds the first, deleting the last keeps it.
        l.Add(7);
        // The list is 7, the composite id, 7. Deleting position 2 must not make the lookup forget
        // the equal value still at 0.
        l.Delete(2);
        QCOMPARE(l.IndexOf(7), 0);
    }

    void actionNodeId_data()
    {
        QTest::addColumn<ListFrameRules::NodeAction>("action");
        QTest::addColumn<int>("selection");   // -1 off, 0 empty, 1 holds 7 and 8
        QTest::addColumn<QVariant>("expected");
        const QVariant current(3);
        // Open and edit need a single row: they take the first selected id and fall back to the
        // current row when nothing is selected.
        for (auto [name, a] : {std::pair{"open", NodeAction::Open}, std::pair{"edit", NodeAction::Edit}}) {
            QTest::addRow("%s, off", name) << a << -1 << current;
            QTest::addRow("%s, empty", name) << a << 0 << current;
            QTest::addRow("%s, selected", name) << a << 1 << QVariant(7);
        }
        // These four work on the selection once it is switched on. An empty one gives a null id
        // instead of the current row, so a row that was not selected is not acted on.
        for (auto [name, a] : {std::pair{"delete", NodeAction::Del}, std::pair{"verify", NodeAction::Verify},
                               std::pair{"undo", NodeAction::Undo}, std::pair{"unverify", NodeAction::UnVerify}}) {
            QTest::addRow("%s, off", name) << a << -1 << current;
            QTest::addRow("%s, empty", name) << a << 0 << QVariant();
            QTest::addRow("%s, selected", name) << a << 1 << QVariant(7);
        }
    }
    void actionNodeId()
    {
        QFETCH(ListFrameRules::NodeAction, action);
        QFETCH(int, selection);
        QFETCH(QVariant, expected);
        TNodeIdList sel;
        if (selection == 1) {
            sel.Add(7);
            sel.Add(8);
        }
        // A null pointer means that selection is off, which differs from an empty list: delete
        // answers 3 for the first and null for the second.
        const QVariant id = ActionNodeId(action, selection < 0 ? nullptr : &sel, QVariant(3));
        QCOMPARE(id, expected);
    }

    void currentNodeIdReads()
    {
        TADODataSet ds;
        // A data set without rows to read, or none at all, gives a null id and does not throw.
        QCOMPARE(CurrentNodeId(&ds, "L_ID", {"L_ID"}, false), QVariant());
        QCOMPARE(CurrentNodeId(nullptr, "L_ID", {"L_ID"}, false), QVariant());
        ds.setRecordset(makeRows(3));
        ds.setRecNo(2);
        // An empty look field gives null even though a key field is passed and the cursor stands
        // on a row.
        QCOMPARE(CurrentNodeId(&ds, "", {"L_ID"}, false), QVariant());
        QCOMPARE(CurrentNodeId(&ds, "L_ID", {"L_ID"}, false), QVariant(2));
        // Several keys come back as one list in key order, the same form the selection stores and
        // compares.
        QCOMPARE(CurrentNodeId(&ds, "L_ID;ZQDM", {"L_ID", "ZQDM"}, true), QVariant(QVariantList{2, QStringLiteral("Code2")}));
        // An unknown field is an error in the set-up, so it throws and is not mistaken for an
        // absent node.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, CurrentNodeId(&ds, "NOPE", {"NOPE"}, false));
        ds.setSort("L_ID DESC");
        ds.setRecNo(1);
        // Record numbers count in the shown order: sorted descending, record 1 of three is the row
        // with L_ID 3.
        QCOMPARE(CurrentNodeId(&ds, "L_ID", {"L_ID"}, true), QVariant(3));
        RecordSet::Ptr empty = makeRows(0);
        ds.setRecordset(empty);
        QCOMPARE(CurrentNodeId(&ds, "L_ID", {"L_ID"}, false), QVariant());
    }

    void rawKeyRead()
    {
        TADODataSet ds;
        QVERIFY(!ComputeRawKeyRead(&ds, "L_ID", {"L_ID"}));
        ds.setRecordset(makeRows(2));
        QVERIFY(!ComputeRawKeyRead(&ds, "L_ID", {"L_ID"}));
        // One decimal key with six places is enough to make the answer true, although the other
        // key is an integer.
        QVERIFY(ComputeRawKeyRead(&ds, "L_ID;F_SCALE", {"L_ID", "F_SCALE"}));
        QVERIFY(!ComputeRawKeyRead(&ds, "", {}));
        // Scales 5 and 4 stand on the two sides of the limit: F needs the raw read and G does not.
        auto rs = RecordSet::create({FieldDef("F", FieldType::BCD, 0, 18, 5), FieldDef("G", FieldType::BCD, 0, 18, 4)});
        ds.setRecordset(rs);
        // With no key named the answer depends on the data set: true here, where the first field
        // has five places, and false above, where it is an integer.
        QVERIFY(ComputeRawKeyRead(&ds, "", {}));
        QVERIFY(!ComputeRawKeyRead(&ds, "G", {"G"}));
    }

    void pruneKeepsOrderAndDropsMissingOrRefused()
    {
        TADODataSet ds;
        ds.setRecordset(makeRows(10));
        TNodeIdList sel;
        // The ids are out of row order, and 42 and 77 are not among the ten rows. What survives
        // must keep the order of selection, not that of the rows.
        for (int id : {9, 42, 2, 5, 77, 4})
            sel.Add(id);
        QList<int> asked;
        PruneSelection(sel, &ds, "L_ID", {"L_ID"}, [&](const QVariant &id) {
            asked << id.toInt();
            return id.toInt() != 5;
        });
        QCOMPARE(sel.items(), (QVariantList{9, 2, 4}));
        // Asked from the last to the first, only for ids still present.
        QCOMPARE(asked, (QList<int>{4, 5, 2, 9}));
        // The lookups must leave the cursor where it was, as a moved cursor would change the
        // current node.
        QCOMPARE(ds.RecNo(), 1);
        // Texts are found ignoring case.
        TNodeIdList codes;
        codes.Add(QStringLiteral("code3"));
        codes.Add(QStringLiteral("Code99"));
        // An empty callback refuses nothing. The id found keeps its own spelling, code3, and is
        // not replaced by the row's Code3.
        PruneSelection(codes, &ds, "ZQDM", {"ZQDM"}, {});
        QCOMPARE(codes.items(), (QVariantList{QStringLiteral("code3")}));
        // Without LookField or an open data set the selection goes.
        PruneSelection(sel, &ds, "", {"L_ID"}, {});
        QCOMPARE(sel.Count(), 0);
        sel.Add(1);
        ds.Close();
        PruneSelection(sel, &ds, "L_ID", {"L_ID"}, {});
        QCOMPARE(sel.Count(), 0);
    }

    void rangeFollowsTheShownOrder()
    {
        TADODataSet ds;
        ds.setRecordset(makeRows(12));
        ds.setFilter("L_ZTBH <> 0");      // ids 1 2 4 5 7 8 10 11
        ds.setSort("L_ID DESC");          // 11 10 8 7 5 4 2 1
        ds.setRecNo(3);
        TNodeIdList sel;
        sel.Add(99);
        // Positions count from 1 in the shown order, and the ends may come reversed. Rows 2 to 6
        // are 10 8 7 5 4, and the callback refuses 7. The earlier 99 goes, because a range
        // replaces the selection.
        SelectRange(sel, ds, {"L_ID"}, 6, 2, [](const QVariant &id) { return id.toInt() != 7; });
        QCOMPARE(sel.items(), (QVariantList{10, 8, 5, 4}));
        QCOMPARE(ds.RecNo(), 3);
        SelectRange(sel, ds, {"L_ID"}, 8, 8, {});
        QCOMPARE(sel.items(), (QVariantList{1}));
        sel.Clear();
        // Select-all goes in record order among the filtered rows.
        SelectAll(sel, ds, {"L_ID"}, [](const QVariant &id) { return id.toInt() > 4; });
        QCOMPARE(sel.items(), (QVariantList{5, 7, 8, 10, 11}));
        QCOMPARE(ds.RecNo(), 3);
    }

    // Finding a node without moving the cursor answers as the data set's locate does.
    void findAgreesWithLocate_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QVariant>("id");
        QTest::newRow("integer") << "L_ID" << QVariant(4);
        QTest::newRow("integer as text") << "L_ID" << QVariant("4");
        QTest::newRow("integer as double") << "L_ID" << QVariant(4.0);
        QTest::newRow("not a number") << "L_ID" << QVariant("x");
        QTest::newRow("absent") << "L_ID" << QVariant(40);
        QTest::newRow("text, other case") << "ZQDM" << QVariant("code7");
        QTest::newRow("text absent") << "ZQDM" << QVariant("Code77");
        QTest::newRow("decimal") << "F_SCALE" << QVariant::fromValue(Decimal(5, 6));
        QTest::newRow("decimal as text") << "F_SCALE" << QVariant("0.000003");
        QTest::newRow("two keys") << "L_ZTBH;ZQDM" << QVariant(QVariantList{2, QStringLiteral("CODE5")});
        // Both values exist, but on different rows: Code5 is in group 2. Keys have to match on the
        // same row.
        QTest::newRow("two keys, wrong group") << "L_ZTBH;ZQDM" << QVariant(QVariantList{1, QStringLiteral("Code5")});
        QTest::newRow("list for one key") << "L_ID" << QVariant(QVariantList{6, 1});
        QTest::newRow("text list for one key") << "L_ID" << QVariant(QStringList{"6", "1"});
        QTest::newRow("two keys as a text list") << "L_ZTBH;ZQDM" << QVariant(QStringList{"2", "code5"});
        QTest::newRow("empty list") << "L_ID" << QVariant(QVariantList{});
        QTest::newRow("wrong arity") << "L_ZTBH;ZQDM" << QVariant(QVariantList{2});
        // Rows 3, 6 and 9 share group 0, so both searches must also agree on which match comes
        // first under the sort.
        QTest::newRow("group, first of several") << "L_ZTBH" << QVariant(0);
    }
    void findAgreesWithLocate()
    {
        QFETCH(QString, fields);
        QFETCH(QVariant, id);
        TADODataSet ds;
        ds.setRecordset(makeRows(9));
        // The descending text sort makes positions differ from the ids, so an answer that mixes
        // the two up is noticed.
        ds.setSort("ZQDM DESC");
        ds.setRecNo(2);
        const int found = FindNodePosition(&ds, SplitKeyFields(fields), id);
        // The cursor is checked before Locate runs, because Locate itself moves it.
        QCOMPARE(ds.RecNo(), 2);
        const bool located = ds.Locate(fields, id, loCaseInsensitive);
        QCOMPARE(found >= 0, located);
        if (located)
            QCOMPARE(found, ds.currentPosition());
    }

    void toggle()
    {
        TNodeIdList sel;
        QVERIFY(ToggleSelected(sel, 3, {}));
        QCOMPARE(sel.Count(), 1);
        // The id is already selected, so this shows that the callback can also refuse taking it
        // out.
        QVERIFY(!ToggleSelected(sel, 3, [](const QVariant &) { return false; }));
        QCOMPARE(sel.Count(), 1);
        // The result tells whether the selection changed, not whether the id is now in it: taking
        // 3 out returns true as well.
        QVERIFY(ToggleSelected(sel, 3, {}));
        QCOMPARE(sel.Count(), 0);
        QVERIFY(!ToggleSelected(sel, QVariant(), {}));
    }

    void restoreCursor_data()
    {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("recNo");
        QTest::newRow("found") << QVariant(4) << 2 << 6 << 4;
        QTest::newRow("found as text") << QVariant("5") << -1 << 6 << 5;
        QTest::newRow("gone, back to the row") << QVariant(40) << 2 << 6 << 2;
        // The remembered row 9 lies beyond the six rows, so the cursor goes to the last one.
        QTest::newRow("gone, lowered to the count") << QVariant(40) << 9 << 6 << 6;
        QTest::newRow("gone, no row remembered") << QVariant(40) << -1 << 6 << 1;
        // With a null id there is nothing to restore: the remembered row 5 is ignored and the
        // cursor stays on 1.
        QTest::newRow("null id stays") << QVariant() << 5 << 6 << 1;
    }
    void restoreCursor()
    {
        QFETCH(QVariant, id);
        QFETCH(int, previous);
        QFETCH(int, rows);
        QFETCH(int, recNo);
        TADODataSet ds;
        ds.setRecordset(makeRows(rows));
        RestoreCursor(ds, {"L_ID"}, id, previous);
        QCOMPARE(ds.RecNo(), recNo);
    }
};

QTEST_GUILESS_MAIN(TestListFrameRules)
#include "tst_listframerules.moc"
