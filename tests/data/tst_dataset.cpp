/*
 * Drives TADODataSet, a cursor and view over a shared RecordSet, through its public calls and
 * signals. Each test attaches a freshly built four-row set, changes the view by filter, sort,
 * search or delete, and mostly reads the outcome back as L_ID values in displayed order. Two
 * numberings run side by side: RecNo counts displayed records from 1, while the row signals and
 * valueAt count them from 0. DeleteRows takes a third kind, row ids, which follow storage order
 * and so do not change when the view is sorted.
 */
#include <QtTest>
#include <type_traits>
#include <QSignalSpy>
#include "TADODataSet.h"

// Locate options are typed flags: a bare number no longer passes for them.
static_assert(!std::is_convertible_v<int, TLocateOptions>);
// Joining two options has to give the flags type and not a plain int, or testFlag would not
// compile here and Locate could not take a combination.
static_assert((loCaseInsensitive | loPartialKey).testFlag(loPartialKey));

namespace {
// Stored order is 3, 1, 2, 4, so row id 0 holds L_ID 3 and an unsorted view differs from one
// sorted by L_ID. Id 2 has the null date and amount, and the codes of ids 2 and 4 differ only in
// case. The expected lists below rest on these values.
RecordSet::Ptr sample()
{
    auto rs = RecordSet::create({{"L_ID", FieldType::Integer}, {"ZQDM", FieldType::String, 20},
                                 {"ZQJC", FieldType::String, 40}, {"D_DATE", FieldType::Date},
                                 {"N_SL", FieldType::BCD, 0, 18, 2}});
    rs->appendRow({3, "600000", "浦发银行", "2011-11-03", "100.50"});
    rs->appendRow({1, "000001", "平安银行", "2011-11-01", "20"});
    rs->appendRow({2, "abc", "O'Brien", QVariant(), QVariant()});
    rs->appendRow({4, "ABC", "债券A", "2011-11-04", "-5.25"});
    return rs;
}

// Walks the view with the data set's own cursor and leaves it at Eof, so a test that needs a
// position must set it again afterwards. The lower-case name relies on field lookup ignoring case.
QList<int> ids(TADODataSet &ds)
{
    QList<int> out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName(u"l_id")->AsInteger();
    return out;
}
} // namespace

// Qt Test finds the private slots through the meta-object. It calls init before each test function
// and again for each data row, so a test may edit or delete rows without affecting the next one. A
// slot ending in _data fills the table for its namesake.
class TestDataSet : public QObject
{
    Q_OBJECT
    RecordSet::Ptr rs;
private slots:
    void init() { rs = sample(); }

    void navigation()
    {
        TADODataSet ds;
        QVERIFY(!ds.Active());
        ds.setRecordset(rs);
        QCOMPARE(ds.RecordCount(), 4);
        QCOMPARE(ds.RecNo(), 1);
        QVERIFY(ds.Bof());
        QVERIFY(!ds.Eof());
        ds.Last();
        QCOMPARE(ds.RecNo(), 4);
        // Stepping past the end sets Eof but keeps the cursor on record 4; RecNo does not become
        // 5.
        ds.Next();
        QVERIFY(ds.Eof());
        QCOMPARE(ds.RecNo(), 4);
        ds.setRecNo(2);
        QCOMPARE(ds.FieldByName(u"ZQDM")->AsString(), QStringLiteral("000001"));
        const TBookmark b = ds.GetBookmark();
        ds.First();
        ds.GotoBookmark(b);
        QCOMPARE(ds.RecNo(), 2);
        // FindField answers an unknown name with a null pointer, while FieldByName throws, so its
        // result can be used unchecked.
        QVERIFY(ds.FindField(u"nope") == nullptr);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ds.FieldByName(u"nope"));
        // Null values read as neutral values.
        ds.setRecNo(3);
        QVERIFY(ds.FieldByName(u"D_DATE")->IsNull());
        QCOMPARE(ds.FieldByName(u"N_SL")->AsFloat(), 0.0);
        QCOMPARE(ds.FieldByName(u"N_SL")->AsString(), QString());
    }

    // With no rows both ends are true at once and RecNo is 0, outside its usual range from 1.
    // Fields still exist and read as null and a search just fails, but Delete needs a current
    // record.
    void emptySet()
    {
        TADODataSet ds;
        ds.setRecordset(RecordSet::create({{"A", FieldType::Integer}}));
        QVERIFY(ds.IsEmpty());
        QVERIFY(ds.Eof() && ds.Bof());
        QCOMPARE(ds.RecNo(), 0);
        QVERIFY(ds.FieldByName(u"A")->IsNull());
        QVERIFY(!ds.Locate("A", 1));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ds.Delete());
    }

    void filter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("empty is none") << "" << QList<int>{3, 1, 2, 4};
        QTest::newRow("equals text ignores case") << "ZQDM = 'abc'" << QList<int>{2, 4};
        QTest::newRow("number compare") << "L_ID >= 3" << QList<int>{3, 4};
        QTest::newRow("not equal") << "L_ID <> 3" << QList<int>{1, 2, 4};
        QTest::newRow("like contains") << "ZQJC like '%银行%'" << QList<int>{3, 1};
        QTest::newRow("like prefix") << "zqdm like '6%'" << QList<int>{3};
        QTest::newRow("doubled quote") << "ZQJC = 'O''Brien'" << QList<int>{2};
        // Ids 1 and 4 pass the parentheses, but the code 000001 does not start with A, which
        // leaves 4.
        QTest::newRow("and or parentheses") << "(L_ID = 1 or L_ID = 4) and ZQDM like 'A%'" << QList<int>{4};
        QTest::newRow("or chain") << "(ZQDM like '%6%') or (ZQJC like '%A%')" << QList<int>{3, 4};
        QTest::newRow("decimal compare") << "N_SL > 20.001" << QList<int>{3};
        // Rounded to the field's two decimals, 20.001 would become 20.00 and match id 1, so the
        // literal has to keep its own scale.
        QTest::newRow("decimal literal finer than scale") << "N_SL = 20.001" << QList<int>{};
        QTest::newRow("negative decimal") << "N_SL < 0" << QList<int>{4};
        QTest::newRow("date compare") << "D_DATE >= '2011-11-03'" << QList<int>{3, 4};
        QTest::newRow("is null") << "D_DATE is null" << QList<int>{2};
        QTest::newRow("not") << "not (L_ID < 3)" << QList<int>{3, 4};
        QTest::newRow("like percent only matches all non-null") << "ZQJC like '%'" << QList<int>{3, 1, 2, 4};
        // If _ stood for one character, this would find abc and ABC, ids 2 and 4.
        QTest::newRow("underscore is literal") << "ZQDM like '_bc'" << QList<int>{};
    }
    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(QList<int>, expected);
        TADODataSet ds;
        ds.setRecordset(rs);
        ds.setFilter(filter);
        QCOMPARE(ids(ds), expected);
        QCOMPARE(ds.RecordCount(), expected.size());
    }

    // Bad text is reported by setFilter itself, as std::invalid_argument, and not later while the
    // rows are read.
    void badFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("unknown field") << "NOPE = 1";
        QTest::newRow("open quote") << "ZQDM = 'abc";
        QTest::newRow("missing value") << "ZQDM =";
        QTest::newRow("unbalanced") << "(L_ID = 1";
        QTest::newRow("trailing junk") << "L_ID = 1 2";
        QTest::newRow("number for int mismatch") << "L_ID = 1.5";
    }
    void badFilters()
    {
        QFETCH(QString, filter);
        TADODataSet ds;
        ds.setRecordset(rs);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ds.setFilter(filter));
        QCOMPARE(ds.RecordCount(), 4);   // the old view stands
    }

    // Setting a filter also switches filtering on. Switching it off keeps the text, so switching
    // it on again restores the one-row view.
    void filteredSwitch()
    {
        TADODataSet ds;
        ds.setRecordset(rs);
        ds.setFilter("L_ID = 1");
        QCOMPARE(ds.RecordCount(), 1);
        ds.setFiltered(false);
        QCOMPARE(ds.RecordCount(), 4);
        ds.setFiltered(true);
        QCOMPARE(ds.RecordCount(), 1);
    }

    // Nulls order below every value: id 2, with its null date and amount, comes first ascending
    // and last descending.
    void sort_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("none") << "" << QList<int>{3, 1, 2, 4};
        QTest::newRow("id asc") << "L_ID ASC" << QList<int>{1, 2, 3, 4};
        QTest::newRow("id desc") << "l_id DESC" << QList<int>{4, 3, 2, 1};
        QTest::newRow("nulls first") << "D_DATE" << QList<int>{2, 1, 3, 4};
        QTest::newRow("decimal desc") << "N_SL DESC" << QList<int>{3, 1, 4, 2};
        // The dates all differ, one being null, so the second key never has to decide here.
        QTest::newRow("two keys") << "D_DATE DESC, L_ID ASC" << QList<int>{4, 3, 1, 2};
    }
    void sort()
    {
        QFETCH(QString, sort);
        QFETCH(QList<int>, expected);
        TADODataSet ds;
        ds.setRecordset(rs);
        ds.setSort(sort);
        QCOMPARE(ids(ds), expected);
        QCOMPARE(ds.Sort(), sort);
    }

    // Order goes by UTF-16 unit: abcdX (id 1) precedes abcdefghA (id 11) because X is 0x58 and e
    // is 0x65, and id 9 precedes abc because its third unit is 0. Null comes before the empty
    // text.
    void sortTexts_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QList<int>>("expected");
        // Texts that share their first units, a shorter text, an empty one, a null, a text
        // beyond the basic plane, one with a NUL unit, and two alike in their first eight units.
        QTest::newRow("asc") << "VC_T" << QList<int>{5, 4, 9, 3, 1, 2, 11, 10, 7, 6, 8};
        QTest::newRow("desc") << "VC_T DESC" << QList<int>{8, 6, 7, 10, 11, 2, 1, 3, 9, 4, 5};
        QTest::newRow("text then id") << "VC_T DESC, L_ID" << QList<int>{8, 6, 7, 10, 11, 2, 1, 3, 9, 4, 5};
    }
    void sortTexts()
    {
        QFETCH(QString, sort);
        QFETCH(QList<int>, expected);
        auto texts = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("VC_T", FieldType::String)});
        // QString("") is empty but not null, and QVariant() is null, so the sort sees two distinct
        // values. Row i gets id i + 1, so the expected lists name places in this list counted from
        // 1.
        const QList<QVariant> values{QStringLiteral("abcdX"), QStringLiteral("abcdY"), QStringLiteral("abc"),
                                     QString(""), QVariant(), QStringLiteral("b\U0001F600"), QStringLiteral("abce"),
                                     QStringLiteral("\uFFFF"), QString(QStringLiteral("ab")) + QChar(0) + u'z',
                                     QStringLiteral("abcdefghX"), QStringLiteral("abcdefghA")};
        for (int i = 0; i < values.size(); ++i)
            texts->appendRow({i + 1, values.at(i)});
        TADODataSet ds;
        ds.setRecordset(texts);
        ds.setSort(sort);
        QCOMPARE(ids(ds), expected);
        // The order is the one compareValues gives.
        for (int p = 1; p < ds.RecordCount(); ++p) {
            const int c = compareValues(ds.valueAt(p - 1, 1), ds.valueAt(p, 1));
            QVERIFY(sort.contains("DESC") ? c >= 0 : c <= 0);
        }
    }

    // The cursor follows its record, not its position: descending order is 4, 3, 2, 1, so id 2
    // ends up at RecNo 3.
    void sortKeepsCurrentRecord()
    {
        TADODataSet ds;
        ds.setRecordset(rs);
        QVERIFY(ds.Locate("L_ID", 2));
        ds.setSort("L_ID DESC");
        QCOMPARE(ds.FieldByName(u"L_ID")->AsInteger(), 2);
        QCOMPARE(ds.RecNo(), 3);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ds.setSort("NOPE"));
    }

    // Options are held as int in the table and turned back into flags with fromInt, as int does
    // not convert to them implicitly.
    void locate_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QVariant>("key");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("found");   // L_ID, 0 = not found
        QTest::newRow("int by int") << "L_ID" << QVariant(4) << 0 << 4;
        QTest::newRow("int by text") << "L_ID" << QVariant("2") << 0 << 2;
        // A key that cannot be converted to the field's type counts as not found; nothing is
        // thrown.
        QTest::newRow("int by bad text") << "L_ID" << QVariant("x") << 0 << 0;
        QTest::newRow("absent") << "L_ID" << QVariant(99) << 0 << 0;
        QTest::newRow("text exact case") << "ZQDM" << QVariant("ABC") << 0 << 4;
        QTest::newRow("text case-insensitive finds first") << "ZQDM" << QVariant("ABC") << int(loCaseInsensitive) << 2;
        QTest::newRow("text wrong case") << "ZQDM" << QVariant("Abc") << 0 << 0;
        // Ids 2 and 4 both match abc without case, and the second key picks 4.
        QTest::newRow("two fields") << "ZQDM;L_ID" << QVariant(QVariantList{"abc", 4}) << int(loCaseInsensitive) << 4;
        QTest::newRow("array for one field uses its first element") << "L_ID" << QVariant(QVariantList{3, 0, 0}) << 0 << 3;
        QTest::newRow("partial key") << "ZQJC" << QVariant("平安") << int(loPartialKey) << 1;
        QTest::newRow("null key") << "D_DATE" << QVariant() << 0 << 2;
        QTest::newRow("decimal by text") << "N_SL" << QVariant("100.5") << 0 << 3;
    }
    void locate()
    {
        QFETCH(QString, fields);
        QFETCH(QVariant, key);
        QFETCH(int, options);
        QFETCH(int, found);
        TADODataSet ds;
        ds.setRecordset(rs);
        // From the last record, id 2 at position 3 is still found, so the search starts at the top
        // of the view and not at the cursor.
        ds.Last();
        QCOMPARE(ds.Locate(fields, key, TLocateOptions::fromInt(options)), found != 0);
        if (found)
            QCOMPARE(ds.FieldByName(u"L_ID")->AsInteger(), found);
        else
            QCOMPARE(ds.RecNo(), 4);   // a failed locate leaves the cursor alone
    }

    // Locate searches the view, not the storage: sorted descending, id 4 comes before id 2, and
    // once the filter hides 4 the same key finds 2.
    void locateRespectsViewOrderAndFilter()
    {
        TADODataSet ds;
        ds.setRecordset(rs);
        ds.setSort("L_ID DESC");
        QVERIFY(ds.Locate("ZQDM", "abc", loCaseInsensitive));
        QCOMPARE(ds.FieldByName(u"L_ID")->AsInteger(), 4);   // first in displayed order
        ds.setFilter("L_ID < 4");
        QVERIFY(ds.Locate("ZQDM", "abc", loCaseInsensitive));
        QCOMPARE(ds.FieldByName(u"L_ID")->AsInteger(), 2);
        QVERIFY(!ds.Locate("L_ID", 4));                          // hidden by the filter
    }

    // An index must not outlive the values it was built from: after the edit the old key has to
    // miss and the new one hit, and an appended row has to be found too.
    void locateSeesChangedValues()
    {
        TADODataSet ds;
        ds.setRecordset(rs);
        QVERIFY(ds.Locate("L_ID", 1));   // builds the index
        ds.FieldByName(u"L_ID")->setValue(10);
        QVERIFY(!ds.Locate("L_ID", 1));
        QVERIFY(ds.Locate("L_ID", 10));
        ds.AppendRecord({11, "N", "new", QVariant(), QVariant()});
        // The append left the cursor on the new row; moving off it makes the next search do the
        // work.
        ds.First();
        QVERIFY(ds.Locate("L_ID", 11));
        QCOMPARE(ds.RecNo(), 5);
    }

    // Clones share the rows but keep their own cursor and sort. The second argument makes the
    // clone read-only and the third carries the source's sort over; a default clone shows stored
    // order although ds is sorted.
    void clonesShareRowsAndSeeDeletions()
    {
        TADODataSet ds;
        ds.setRecordset(rs);
        ds.setSort("L_ID");
        TADODataSet clone;
        clone.Clone(ds, true, true);
        QVERIFY(clone.ReadOnly());
        QCOMPARE(ids(clone), (QList<int>{1, 2, 3, 4}));
        QCOMPARE(clone.Sort(), QStringLiteral("L_ID"));
        TADODataSet plain;
        plain.Clone(ds);
        QCOMPARE(ids(plain), (QList<int>{3, 1, 2, 4}));

        QSignalSpy removed(&clone, &TADODataSet::rowRemoved);
        QVERIFY(ds.Locate("L_ID", 2));
        ds.Delete();
        QCOMPARE(ds.FieldByName(u"L_ID")->AsInteger(), 3);   // the next row takes the place
        QCOMPARE(ids(clone), (QList<int>{1, 3, 4}));
        QCOMPARE(removed.count(), 1);
        // Id 2 stood second in the clone's order 1, 2, 3, 4, which is position 1 counted from 0.
        QCOMPARE(removed.at(0).at(0).toInt(), 1);
        QVERIFY(!clone.Locate("L_ID", 2));
        QCOMPARE(rs->liveCount(), 3);
        clone.First();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, clone.Delete());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, clone.FieldByName(u"ZQDM")->setValue("x"));
        // Deleting the last row leaves the cursor on the new last row.
        ds.Last();
        ds.Delete();
        QCOMPARE(ds.RecNo(), 2);
        QCOMPARE(ds.FieldByName(u"L_ID")->AsInteger(), 3);
    }

    // DeleteRows takes row ids, not positions or L_ID values, and the clone hears of the whole
    // batch as one layoutReset.
    void deleteRowsAtOnce()
    {
        TADODataSet ds;
        ds.setRecordset(rs);   // row order 3, 1, 2, 4
        TADODataSet clone;
        clone.Clone(ds, true);
        clone.setSort("L_ID");
        // These searches run before the delete, and the same keys are tried again after it, so a
        // stale index would show.
        QVERIFY(ds.Locate("L_ID", 1));
        QVERIFY(ds.Locate("ZQDM", "abc", loCaseInsensitive));   // a bucket of two rows
        QCOMPARE(ds.RecNo(), 3);
        QSignalSpy reset(&clone, &TADODataSet::layoutReset);
        // The current record (id 2, row 2) and the one before it go; out-of-range ids are skipped.
        ds.DeleteRows({1, 2, 99, -1});
        // The cursor moves forward to the next survivor, id 4, and not back to id 3.
        QCOMPARE(ds.FieldByName(u"L_ID")->AsInteger(), 4);
        QCOMPARE(ids(ds), (QList<int>{3, 4}));
        QCOMPARE(ids(clone), (QList<int>{3, 4}));
        QCOMPARE(reset.count(), 1);
        QCOMPARE(rs->liveCount(), 2);
        QVERIFY(!ds.Locate("L_ID", 1));
        QVERIFY(ds.Locate("ZQDM", "ABC", loCaseInsensitive));

        // The cursor stays on a surviving record, or falls to the new last one; held while
        // display updates are suspended.
        ds.First();
        ds.DisableControls();
        QSignalSpy dsReset(&ds, &TADODataSet::layoutReset);
        ds.DeleteRows({0});   // id 3
        QCOMPARE(dsReset.count(), 0);
        ds.EnableControls();
        QCOMPARE(dsReset.count(), 1);
        QCOMPARE(ds.FieldByName(u"L_ID")->AsInteger(), 4);
        ds.DeleteRows({0});   // already gone: nothing changes
        QCOMPARE(rs->liveCount(), 1);
        // A bookmark can serve as a row id; this one names row 3, which holds id 4.
        ds.DeleteRows({ds.GetBookmark()});
        QVERIFY(ds.IsEmpty());
        QVERIFY(ds.Eof() && ds.Bof());
        // A read-only clone refuses even though row 0 is already gone.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, clone.DeleteRows({0}));
    }

    // A bookmark names a row, not a position: another record now stands at position 2, yet
    // following the bookmark throws instead of landing there.
    void bookmarkOfDeletedRow()
    {
        TADODataSet ds;
        ds.setRecordset(rs);
        ds.setRecNo(2);
        const TBookmark b = ds.GetBookmark();
        ds.Delete();
        QVERIFY(!ds.BookmarkValid(b));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ds.GotoBookmark(b));
    }

    // Suspension nests, so two DisableControls calls need two EnableControls calls. The last
    // resume folds the move, the delete and the sort into one layoutReset and one currentChanged;
    // the single rowRemoved is not sent, as the reset covers it.
    void displaySuspensionHoldsSignals()
    {
        TADODataSet ds;
        ds.setRecordset(rs);
        QSignalSpy reset(&ds, &TADODataSet::layoutReset);
        QSignalSpy removed(&ds, &TADODataSet::rowRemoved);
        QSignalSpy current(&ds, &TADODataSet::currentChanged);
        ds.DisableControls();
        ds.DisableControls();
        QVERIFY(ds.ControlsDisabled());
        ds.Next();
        ds.Delete();
        ds.setSort("L_ID");
        ds.EnableControls();
        QCOMPARE(reset.count(), 0);
        ds.EnableControls();
        QVERIFY(!ds.ControlsDisabled());
        QCOMPARE(reset.count(), 1);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(current.count(), 1);
        ds.EnableControls();   // an extra resume is harmless
        QCOMPARE(reset.count(), 1);
        // Nothing changed while suspended: no reset.
        ds.DisableControls();
        ds.EnableControls();
        QCOMPARE(reset.count(), 1);
    }

    // Signals count from 0, so the edit at RecNo 2 is announced as 1 and the appended row as 4.
    // The appended record becomes current.
    void changeNotifications()
    {
        TADODataSet ds;
        ds.setRecordset(rs);
        QSignalSpy changed(&ds, &TADODataSet::rowChanged);
        QSignalSpy inserted(&ds, &TADODataSet::rowInserted);
        ds.setRecNo(2);
        ds.FieldByName(u"ZQJC")->setValue("改名");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 1);
        ds.AppendRecord({9, "9", "nine", QVariant(), QVariant()});
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(0).toInt(), 4);
        QCOMPARE(ds.RecNo(), 5);
        // A refused value must leave the stored 9 in place.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ds.FieldByName(u"L_ID")->setValue("nine"));
        QCOMPARE(ds.FieldByName(u"L_ID")->AsInteger(), 9);
    }

    // The source does not own its data set. The inner scope destroys ds while src lives on, so the
    // spy counts two changes: the assignment and the return to null.
    void dataSource()
    {
        TDataSource src;
        QSignalSpy spy(&src, &TDataSource::dataSetChanged);
        {
            TADODataSet ds;
            src.setDataSet(&ds);
            QCOMPARE(src.DataSet(), &ds);
        }
        QCOMPARE(src.DataSet(), nullptr);   // a destroyed data set is forgotten
        QCOMPARE(spy.count(), 2);
    }
};

// Runs without a GUI application object. The moc output is included after it because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
