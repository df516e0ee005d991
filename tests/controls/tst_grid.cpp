/*
 * Checks a data grid against a small record set held in memory, from the data set's cursor through
 * the model to the painted pixels. For each test init builds the chain of record set, data set,
 * data source and grid with six columns, and cleanup deletes the form that owns it. Tests then
 * change one end, such as sorting, clicking or deleting a column, and look at the other. Three
 * ways of counting meet here: record numbers start at 1, model rows and columns at 0, and grid
 * coordinates count the title row and the indicator column as 0 while these are shown.
 */
#include "TADODataSet.h"
#include "TColumnEh.h"
#include "TDBGridEh.h"
#include "TDBGridEhModel.h"
#include "TPopupMenu.h"
#include "TextRecorder.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

namespace {
// Pairs with kStateCodes by position: code "1" is at index 1 and shows "复核". The two lists must
// keep the same length and order.
const QStringList kStateTexts{QStringLiteral("未复核"), QStringLiteral("复核"), QStringLiteral("新增"),
                              QStringLiteral("修改"), QStringLiteral("删除"), QStringLiteral("作废")};
const QStringList kStateCodes{"0", "1", "2", "3", "4", "5"};

// Rows 0 to 4 get the ids 1 to 5 and the state codes 0 to 4, so a row's position equals its code.
// The flag is true in rows 0, 2 and 4. Many expected values below rest on this pattern.
RecordSet::Ptr makeRecords()
{
    auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("state", FieldType::Integer),
                                 FieldDef("ZQJC", FieldType::String), FieldDef("B_FLAG", FieldType::Boolean),
                                 FieldDef("D_DATE", FieldType::Date), FieldDef("VC_NOTE", FieldType::String)});
    const QStringList names{QStringLiteral("国债一号"), QStringLiteral("上海银行债"), QStringLiteral("深圳转债"),
                            QStringLiteral("国开债"), QStringLiteral("浦发金融债")};
    for (int i = 0; i < names.size(); ++i)
        rs->appendRow({i + 1, i % 6, names.at(i), i % 2 == 0, QDate(2011, 11, 1 + i),
                       QStringLiteral("备注 %1 很长的一段说明文字").arg(i + 1)});
    return rs;
}
} // namespace

class TestGrid : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void modelPassesTester();
    void reloadWhileUpdatesSuspended();
    void lookupTextShown_data();
    void lookupTextShown();
    void currentRowFollowsDataSet();
    void clickMovesCursorAndReportsCell();
    void titleClicks();
    void mouseCoordinates_data();
    void mouseCoordinates();
    void indicatorOffCoordinates();
    void frozenColumnStaysInView();
    void sumListRecordNumbers();
    void doubleClickAndKeyDown();
    void cellParamsAndDrawEvents();
    void checkStatesAreThePaintedTicks();
    void widthLimitsAndVisibility();
    void columnMoveKeepsModel();
    void deletedColumnLeavesGrid();
    void contextMenuOpensOnGrid();
    void picture();
    void clippedTextEllipsisAndToolTip();
    void hundredThousandRows();

private:
    QWidget *form = nullptr;
    // These point to objects made anew by init and are stale between cleanup and the next init. A
    // test that removes or deletes a column sets its member to null, so that it isn't used again
    // by mistake.
    TDBGridEh *grid = nullptr;
    TADODataSet *ds = nullptr;
    TDataSource *src = nullptr;
    TColumnEh *cState = nullptr;
    TColumnEh *cName = nullptr;
    TColumnEh *cFlag = nullptr;
};

void TestGrid::init()
{
    form = new QWidget;
    form->resize(640, 300);
    grid = new TDBGridEh(form, QStringLiteral("DBGridEh1"));
    grid->setGeometry(0, 0, 640, 300);
    ds = new TADODataSet(form);
    // The records are in place before the grid is connected, so the columns added below find their
    // fields at once.
    ds->setRecordset(makeRecords());
    src = new TDataSource(form);
    src->setDataSet(ds);
    grid->setDataSource(src);
    // Holds back the layout work until EndColumnsUpdate, so the six columns are laid out together.
    // The two calls must stay paired.
    grid->BeginColumnsUpdate();
    TColumnEh *cId = grid->AddColumn(QStringLiteral("L_ID"));
    cId->Title()->setCaption(QStringLiteral("编号"));
    cId->setWidth(50);
    cState = grid->AddColumn(QStringLiteral("state"));
    cState->Title()->setCaption(QStringLiteral("状态"));
    // The key list translates stored codes into the texts of the pick list at the same position.
    cState->setKeyList(kStateCodes);
    cState->setPickList(kStateTexts);
    cState->setWidth(70);
    cState->setAlignment(Qt::AlignHCenter);
    cName = grid->AddColumn(QStringLiteral("ZQJC"));
    cName->Title()->setCaption(QStringLiteral("证券名称"));
    cName->setWidth(120);
    cFlag = grid->AddColumn(QStringLiteral("B_FLAG"));
    cFlag->Title()->setCaption(QStringLiteral("标志"));
    cFlag->setCheckboxes(true);
    cFlag->setWidth(50);
    TColumnEh *cDate = grid->AddColumn(QStringLiteral("D_DATE"));
    cDate->Title()->setCaption(QStringLiteral("日期"));
    cDate->setWidth(100);
    TColumnEh *cNote = grid->AddColumn(QStringLiteral("VC_NOTE"));
    cNote->Title()->setCaption(QStringLiteral("备注"));
    // Brings the widths to 50 + 70 + 120 + 50 + 100 + 260 = 650, more than the 640 pixels of the
    // grid. Tests that scroll sideways depend on this surplus.
    cNote->setWidth(260);
    grid->EndColumnsUpdate();
    form->show();
    // Coordinates and painting need a window that is really on screen. If this fails, the test
    // function itself is not run.
    QVERIFY(QTest::qWaitForWindowExposed(form));
}

void TestGrid::cleanup()
{
    // The grid, the data set and the source are children of the form and go with it. The other
    // members are not reset, as init assigns them again.
    delete form;
    form = nullptr;
}

void TestGrid::modelPassesTester()
{
    // Watches the model's signals and checks its structure on each change. In this mode a
    // violation fails the test instead of just being logged.
    QAbstractItemModelTester tester(grid->gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    ds->setSort(QStringLiteral("ZQJC DESC"));
    ds->setFilter(QStringLiteral("L_ID > 1"));
    ds->setFiltered(true);
    // Sort and filter are both active here, so the delete hits a position in the filtered view:
    // four records are left after the filter, and the second of them goes.
    ds->setRecNo(2);
    ds->Delete();
    // Id 9 passes the filter, so the new row shows up in the view while filter and sort are still
    // on.
    ds->AppendRecord({9, 1, QStringLiteral("新债"), true, QDate(2012, 1, 1), QString()});
    ds->setFilter(QString());
    ds->setSort(QString());
    // Adds a second column on a field that already has one, so the model has to grow by a column
    // while it holds rows.
    grid->AddColumn(QStringLiteral("L_ID"));
    QCOMPARE(grid->gridModel()->rowCount(), ds->RecordCount());
    ds->Close();
    // Closing the data set must empty the model as well, or it would offer rows that have no
    // records behind them.
    QCOMPARE(grid->gridModel()->rowCount(), 0);
}

void TestGrid::reloadWhileUpdatesSuspended()
{
    // A reload swaps the record set while display updates are suspended; the grid may paint
    // (a message box runs an event loop) before they resume. It must read the new record set
    // by field name and nothing past its end.
    QAbstractItemModelTester tester(grid->gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(grid->CellDisplayText(0, cName->Index()), QStringLiteral("国债一号"));
    // The fields are fewer and in another order: ZQJC moves from position 2 to 0, and state stays
    // at 1. A column that remembered its old position would read past the end of the row.
    auto rs = RecordSet::create({FieldDef("ZQJC", FieldType::String), FieldDef("state", FieldType::Integer)});
    rs->appendRow({QStringLiteral("新一号"), 1});
    rs->appendRow({QStringLiteral("新二号"), 2});
    ds->DisableControls();
    ds->setRecordset(rs);
    QCOMPARE(grid->gridModel()->rowCount(), 5);   // the last reset's count until updates resume
    QCOMPARE(grid->CellDisplayText(0, cName->Index()), QStringLiteral("新一号"));
    // Row 1 holds code 2, which the pick list shows as "新增". The lookup works on the new records
    // although the grid has not been reset yet.
    QCOMPARE(grid->CellDisplayText(1, cState->Index()), QStringLiteral("新增"));
    QCOMPARE(grid->CellDisplayText(0, cFlag->Index()), QString());   // field gone
    QCOMPARE(grid->CellDisplayText(3, cName->Index()), QString());   // past the record count
    // Row 4 is still a valid index, as the model goes on reporting five rows, but there are just
    // two records behind it. The answer must be an empty value.
    QCOMPARE(grid->gridModel()->data(grid->gridModel()->index(4, cName->Index())), QVariant());
    QCOMPARE(cFlag->Field(), nullptr);
    // Forces a paint in this in-between state, where a stale row or field would be touched.
    grid->grab();
    // Ends the suspension. The model resets to the two real rows and the columns find their fields
    // in the new record set.
    ds->EnableControls();
    QCOMPARE(grid->gridModel()->rowCount(), 2);
    QCOMPARE(grid->CellDisplayText(1, cName->Index()), QStringLiteral("新二号"));
    QCOMPARE(cName->Field()->FieldName(), QStringLiteral("ZQJC"));
}

void TestGrid::lookupTextShown_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    // Position and code are the same number in the test records, so the row names state the code
    // being looked up.
    QTest::newRow("code 0") << 0 << QStringLiteral("未复核");
    QTest::newRow("code 1") << 1 << QStringLiteral("复核");
    QTest::newRow("code 4") << 4 << QStringLiteral("删除");
}

void TestGrid::lookupTextShown()
{
    QFETCH(int, position);
    // QTEST compares with the "text" column of the current data row. The text is read twice, from
    // the grid's own function and from the model's display role, and both must agree.
    QTEST(grid->CellDisplayText(position, cState->Index()), "text");
    QTEST(grid->gridModel()->data(grid->gridModel()->index(position, cState->Index())).toString(), "text");
}

void TestGrid::currentRowFollowsDataSet()
{
    ds->setRecNo(4);
    // Record number 4 is model row 3: record numbers start at 1, rows at 0.
    QCOMPARE(grid->currentIndex().row(), 3);
    ds->First();
    QCOMPARE(grid->currentIndex().row(), 0);
    // Sorting moves the record, the grid row follows it.
    ds->setRecNo(5);   // "浦发金融债"
    // The row the record lands on depends on how the texts sort, so the test looks up the text in
    // the current row instead of expecting a fixed number.
    ds->setSort(QStringLiteral("ZQJC ASC"));
    QCOMPARE(grid->CellDisplayText(grid->currentIndex().row(), cName->Index()), QStringLiteral("浦发金融债"));
    // Deleting the current record keeps the grid on the data set's new current record.
    const int before = ds->RecordCount();
    ds->Delete();
    QCOMPARE(grid->gridModel()->rowCount(), before - 1);
    // currentPosition counts from 0 like the rows, so the two are compared without an offset.
    QCOMPARE(grid->currentIndex().row(), ds->currentPosition());
}

void TestGrid::clickMovesCursorAndReportsCell()
{
    QList<TGridCoord> downs;
    QList<Qt::MouseButton> buttons;
    // The event's x and y are in the grid's own coordinates, which MouseCoord expects. A failed
    // QCOMPARE in here leaves just the handler, and the test body goes on.
    grid->OnMouseDown = [&](QObject *, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        downs.append(grid->MouseCoord(x, y));
        buttons.append(b);
        // The cursor has moved before the event is raised.
        QCOMPARE(ds->RecNo(), 3);
    };
    const QRect cell = grid->visualRect(grid->gridModel()->index(2, cName->Index()));
    // Control is held down to show that a modifier does not stop the click from moving the cursor.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    QCOMPARE(ds->RecNo(), 3);
    QCOMPARE(downs.size(), 1);
    // The name column has index 2, and the indicator in front of it makes that 3.
    QCOMPARE(downs.at(0).X, cName->Index() + 1);   // indicator column counted
    QCOMPARE(downs.at(0).Y, 3);                      // title row is 0
    QCOMPARE(buttons.at(0), Qt::LeftButton);
    // The way back takes the offsets off again: X 3 gives the name column and Y 3 gives position
    // 2.
    QCOMPARE(grid->ColumnAtCoord(downs.at(0).X), cName);
    QCOMPARE(grid->PositionAtCoord(downs.at(0).Y), 2);
}

void TestGrid::titleClicks()
{
    QList<TColumnEh *> titleClicks;
    QList<int> btnClicks;
    grid->OnTitleClick = [&](TColumnEh *c) { titleClicks.append(c); };
    grid->OnTitleBtnClick = [&](int aCol, TColumnEh *) { btnClicks.append(aCol); };
    QHeaderView *h = grid->horizontalHeader();
    auto clickTitle = [&](TColumnEh *c) {
        // The middle of the title, well away from the section borders, where a press would start
        // resizing instead of clicking.
        const int x = h->sectionViewportPosition(c->Index()) + h->sectionSize(c->Index()) / 2;
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
    };
    clickTitle(cName);
    QCOMPARE(titleClicks, QList<TColumnEh *>{cName});
    QVERIFY(btnClicks.isEmpty());
    // With title buttons on, one click raises both events. OnTitleClick still fires, so its list
    // grows to two.
    grid->setTitleButtons(true);
    clickTitle(cState);
    QCOMPARE(titleClicks.size(), 2);
    QCOMPARE(titleClicks.at(1), cState);
    // The number passed is the column's index without the indicator, unlike the X of a grid
    // coordinate.
    QCOMPARE(btnClicks, QList<int>{cState->Index()});
}

void TestGrid::mouseCoordinates_data()
{
    QTest::addColumn<int>("where");   // 0 title of name column, 1 indicator of row 1, 2 right of the last column, 3 below the rows
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    // X 3 is the name column, index 2 plus the indicator. The title is row 0.
    QTest::newRow("title row") << 0 << 3 << 0;
    // The indicator itself is column 0, and data row 1 lies below the title as row 2.
    QTest::newRow("indicator") << 1 << 0 << 2;
    // Outside on one axis gives -1 for that axis alone; the other one is still reported, here Y 1
    // for the first data row.
    QTest::newRow("right of columns") << 2 << -1 << 1;
    QTest::newRow("below rows") << 3 << 3 << -1;
}

void TestGrid::mouseCoordinates()
{
    QFETCH(int, where);
    // Narrow the columns so there is room to their right.
    for (TColumnEh *c : grid->columnList())
        c->setWidth(40);
    // visualRect answers in viewport coordinates, MouseCoord takes those of the grid. Moving by
    // the viewport's top left corner converts between them.
    const QRect vp = grid->viewport()->geometry();
    const QRect nameCell = grid->visualRect(grid->gridModel()->index(0, cName->Index())).translated(vp.topLeft());
    QPoint p;
    switch (where) {
    // The title lies above the viewport and the indicator to its left, so points just outside the
    // viewport's edges hit them.
    case 0: p = QPoint(nameCell.center().x(), vp.top() - 3); break;
    case 1: p = QPoint(vp.left() - 5, nameCell.center().y() + grid->RowHeight()); break;
    // Six columns of 40 pixels take 240 of the grid's 640, so a point near the right edge is past
    // the last column.
    case 2: p = QPoint(vp.right() - 3, nameCell.center().y()); break;
    default: p = QPoint(nameCell.center().x(), vp.bottom() - 2); break;
    }
    const TGridCoord c = grid->MouseCoord(p.x(), p.y());
    QTEST(c.X, "x");
    QTEST(c.Y, "y");
}

void TestGrid::indicatorOffCoordinates()
{
    grid->setIndicatorVisible(false);
    // Without the indicator, X equals the index among the visible columns.
    QCOMPARE(grid->IndicatorOffset(), 0);
    const QRect vp = grid->viewport()->geometry();
    const QRect cell = grid->visualRect(grid->gridModel()->index(1, 0)).translated(vp.topLeft());
    const TGridCoord c = grid->MouseCoord(cell.center().x(), cell.center().y());
    QCOMPARE(c.X, 0);
    // The title still takes row 0, so data row 1 is at Y 2.
    QCOMPARE(c.Y, 2);
    grid->setTitlesVisible(false);
    // Read again because hiding the titles moves and enlarges the viewport. The first rectangle
    // would give a point in the wrong place.
    const QRect vp2 = grid->viewport()->geometry();
    const QRect cell2 = grid->visualRect(grid->gridModel()->index(1, 0)).translated(vp2.topLeft());
    // With the titles gone as well, Y is the data position itself.
    QCOMPARE(grid->MouseCoord(cell2.center().x(), cell2.center().y()).Y, 1);
    QCOMPARE(grid->PositionAtCoord(1), 1);
}

void TestGrid::frozenColumnStaysInView()
{
    grid->setFrozenCols(1);
    QVERIFY(grid->frozenView()->isVisible());
    // The frozen view is exactly as wide as the column it shows, the 50 pixels set for L_ID in
    // init.
    QCOMPARE(grid->frozenView()->width(), 50);
    // Scrolls as far as it goes, which moves the first column out of the main view. The check
    // after it makes sure there was something to scroll at all.
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    QVERIFY(grid->horizontalScrollBar()->value() > 0);
    // The first column is still under the mouse right after the indicator.
    const QRect vp = grid->viewport()->geometry();
    // Ten pixels into the viewport is inside the frozen column, and half a row down is the first
    // record. After the scroll another column lies under this point in the main view, so the
    // frozen one must win.
    const TGridCoord c = grid->MouseCoord(vp.left() + 10, vp.top() + grid->RowHeight() / 2);
    QCOMPARE(c.X, 1);
    QCOMPARE(grid->ColumnAtCoord(c.X), grid->Columns(0));
    // Clicking the frozen cell moves the cursor like any cell.
    QTest::mouseClick(grid->frozenView()->viewport(), Qt::LeftButton, {},
                      grid->frozenView()->visualRect(grid->gridModel()->index(3, 0)).center());
    // Row 3 of the frozen view is record 4: a click there moves the same cursor.
    QCOMPARE(ds->RecNo(), 4);
    // A column behind the frozen one is scrolled into the open when it becomes current.
    grid->setSelectedIndex(1);
    grid->scrollTo(grid->currentIndex());
    // A left edge of 50 or more means that the column starts to the right of the frozen one and
    // isn't covered by it.
    QVERIFY(grid->columnViewportPosition(1) >= 50);
    grid->setFrozenCols(0);
    QVERIFY(!grid->frozenView()->isVisible());
}

void TestGrid::sumListRecordNumbers()
{
    // There are no record numbers while the sum list is inactive, and the answer is -1.
    QCOMPARE(grid->SumListRecNo(0), -1);
    grid->setSumListActive(true);
    grid->setSumListVirtualRecords(true);
    QCOMPARE(grid->SumListRecNo(0), 1);
    QCOMPARE(grid->SumListRecNo(4), 5);
    // Positions 0 to 4 exist. One past the last record gives -1 instead of a number that would be
    // out of range.
    QCOMPARE(grid->SumListRecNo(5), -1);
    ds->setSort(QStringLiteral("ZQJC DESC"));
    // The numbers count positions in the current order. After the sort they still run from 1 to 5,
    // although the ids in those rows have changed.
    QCOMPARE(grid->VisibleRecNos(), (QList<int>{1, 2, 3, 4, 5}));
}

void TestGrid::doubleClickAndKeyDown()
{
    int dbl = 0;
    TGridCoord at;
    grid->OnDblClick = [&](QObject *) {
        ++dbl;
        // OnDblClick passes no position, so the handler asks the grid for the last mouse position.
        at = grid->MouseCoord(grid->MousePos().x(), grid->MousePos().y());
    };
    QList<int> keys;
    // The key comes by reference, so the handler can swallow it by setting it to 0. It is noted
    // before that, which is why Down shows up in the list too.
    grid->OnKeyDown = [&](QObject *, int &key, Qt::KeyboardModifiers) {
        keys.append(key);
        if (key == Qt::Key_Down)
            key = 0;   // consumed: the cursor must not move
    };
    const QRect cell = grid->visualRect(grid->gridModel()->index(1, 1));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(dbl, 1);
    // Cell (1, 1) becomes (2, 2), one added for the indicator and one for the title.
    QCOMPARE(at.X, 2);
    QCOMPARE(at.Y, 2);
    grid->setFocus();
    // The double click left the cursor on the second record. Up needs that, since from the first
    // one there would be nowhere to go.
    const int rec = ds->RecNo();
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(ds->RecNo(), rec);
    QTest::keyClick(grid, Qt::Key_Up);
    QCOMPARE(ds->RecNo(), rec - 1);
    QCOMPARE(keys, (QList<int>{Qt::Key_Down, Qt::Key_Up}));
}

void TestGrid::cellParamsAndDrawEvents()
{
    // The grid's handler is called for cells of all columns, so it has to pick out column and row
    // itself. Row is the data position, counted from 0.
    grid->OnGetCellParams = [](QObject *, TColumnEh *col, TColCellParamsEh &p) {
        if (col->FieldName() == QLatin1String("ZQJC") && p.Row == 1) {
            p.Background = QColor(Qt::yellow);
            p.Bold = true;
            p.Text = QStringLiteral("改");
        }
    };
    // The column's own handler sets a tick for row 1 and none for the others, the opposite of the
    // field in rows 0 and 1.
    cFlag->OnGetCellParams = [](TColumnEh *, TColCellParamsEh &p) { p.CheckState = p.Row == 1 ? Qt::Checked : Qt::Unchecked; };
    const TColCellParamsEh p = grid->CellParams(1, cName, {});
    QCOMPARE(p.Background, QColor(Qt::yellow));
    QVERIFY(p.Bold);
    // A text set by the handler replaces the field's value in the display text too, not just in
    // the painting.
    QCOMPARE(grid->CellDisplayText(1, cName->Index()), QStringLiteral("改"));
    QCOMPARE(grid->CellParams(1, cFlag, {}).CheckState, Qt::Checked);
    QCOMPARE(grid->CellParams(0, cFlag, {}).CheckState, Qt::Unchecked);   // field says true, handler wins

    // Cells for which the draw event came, as pairs of row and column index.
    QSet<QPair<int, int>> drawn;
    grid->OnDrawColumnCell = [&](QObject *, TGridCanvas &canvas, const QRect &r, int dataCol, TColumnEh *, TGridDrawState) {
        QVERIFY(canvas.Painter());
        QVERIFY(r.isValid());
        // The event brings no row number, so the row is found from the middle of the cell's
        // rectangle.
        drawn.insert({grid->rowAt(r.center().y()), dataCol});
    };
    // Paints right away, so the set is filled by the time of the checks.
    grid->grab();
    QVERIFY(drawn.contains({1, cName->Index()}));
    QVERIFY(drawn.contains({4, cFlag->Index()}));
}

namespace {
// Dark pixels inside a painted check box (its frame left out): the tick.
int tickPixels(const QImage &viewport, const QRect &cell)
{
    // Cuts off the frame of the box, whose dark lines would otherwise count as a tick in an empty
    // box.
    const QRect inner = TGridCanvas::CheckBoxRect(cell).adjusted(2, 2, -1, -1);
    int n = 0;
    // QRect's bottom and right belong to the rectangle, so both loops include them. A pixel counts
    // as dark below 128, the middle of the grey range from 0 to 255.
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            n += qGray(viewport.pixel(x, y)) < 128;
    return n;
}
} // namespace

// What the model, accessibility and the painting say about the ticks agree, whether the tick
// comes from the field, the column's handler or the grid's.
void TestGrid::checkStatesAreThePaintedTicks()
{
    QAbstractItemModelTester tester(grid->gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(grid);
    // Stops the test here if there is no accessible table, since the code below calls its
    // interface without asking again.
    QVERIFY(view && view->tableInterface());
    const int col = cFlag->Index();
    // Per row, ticked or not as the model, accessibility and the painting tell: "xxx", "---".
    const auto ticks = [&] {
        QStringList rows;
        // One picture serves all rows. It is taken from the viewport, so the rectangles from
        // visualRect fit it without conversion.
        const QImage img = grid->viewport()->grab().toImage();
        for (int row = 0; row < grid->gridModel()->rowCount(); ++row) {
            const QModelIndex index = grid->gridModel()->index(row, col);
            QAccessibleInterface *cell = view->tableInterface()->cellAt(row, col);
            QString r;
            // One character per source in the order model, accessibility, painting. "x-x" would
            // mean that accessibility alone disagrees.
            r += index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? u'x' : u'-';
            r += cell && cell->state().checked ? u'x' : u'-';
            r += tickPixels(img, grid->visualRect(index)) > 0 ? u'x' : u'-';
            rows << r;
        }
        return rows;
    };
    // Turns one mark per row into three equal ones: "x-" becomes "xxx" and "---". A mismatch then
    // shows both the row and the source.
    const auto expected = [](const QString &perRow) {
        QStringList rows;
        for (QChar c : perRow)
            rows << QString(3, c);
        return rows;
    };
    // The field: rows 0, 2 and 4 are true.
    QCOMPARE(ticks(), expected("x-x-x"));
    // A selection kept outside the records, through the column's handler.
    QSet<int> chosen{1};
    // The handler holds the set by reference and ignores the field, so changing the set changes
    // the ticks.
    cFlag->OnGetCellParams = [&](TColumnEh *, TColCellParamsEh &p) {
        p.CheckState = chosen.contains(p.Row) ? Qt::Checked : Qt::Unchecked;
    };
    QCOMPARE(ticks(), expected("-x---"));
    chosen = {3, 4};
    // The grid can't notice a change in a set of the test's own, so it has to be told to refresh
    // before the ticks are read again.
    grid->Invalidate();
    QCOMPARE(ticks(), expected("---xx"));
    // The grid's handler comes last and wins, for the current row (drawn selected) here.
    ds->setRecNo(5);
    grid->OnGetCellParams = [&](QObject *, TColumnEh *c, TColCellParamsEh &p) {
        // The current record is the fifth, row 4. The column's handler ticks it, and the grid's
        // handler runs afterwards and takes the tick away, so "---xx" becomes "---x-".
        if (c == cFlag && (p.State & gdSelected))
            p.CheckState = Qt::Unchecked;
    };
    QCOMPARE(ticks(), expected("---x-"));
    // Other columns have no tick.
    QVERIFY(!grid->gridModel()->index(0, cName->Index()).data(Qt::CheckStateRole).isValid());
}

void TestGrid::widthLimitsAndVisibility()
{
    cName->setMinWidth(80);
    cName->setMaxWidth(150);
    // Widths outside the limits are clamped, not refused: 20 becomes 80 and 400 becomes 150.
    cName->setWidth(20);
    QCOMPARE(cName->Width(), 80);
    cName->setWidth(400);
    QCOMPARE(cName->Width(), 150);
    QCOMPARE(grid->columnWidth(cName->Index()), 150);
    grid->horizontalHeader()->resizeSection(cName->Index(), 500);   // as a drag would
    // The header was resized behind the column's back. The limit must hold on this path too, in
    // the column's value as well as on screen.
    QCOMPARE(cName->Width(), 150);
    QCOMPARE(grid->columnWidth(cName->Index()), 150);
    cState->setVisible(false);
    // A hidden column keeps its index in the model, so the header hides it at that same index.
    QVERIFY(grid->isColumnHidden(cState->Index()));
    QCOMPARE(grid->VisibleColumns().size(), grid->ColumnCount() - 1);
    // Coordinates count visible columns only.
    const QRect vp = grid->viewport()->geometry();
    const QRect cell = grid->visualRect(grid->gridModel()->index(0, cName->Index())).translated(vp.topLeft());
    // With the state column hidden, the name column is the second visible one and X is 2 instead
    // of 3. ColumnAtCoord must count the same way to find it again.
    QCOMPARE(grid->ColumnAtCoord(grid->MouseCoord(cell.center().x(), cell.center().y()).X), cName);
}

void TestGrid::columnMoveKeepsModel()
{
    QAbstractItemModelTester tester(grid->gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Moves the column itself, not just its place in the header, so the model's headers and data
    // have to move along.
    cName->setIndex(0);
    QCOMPARE(grid->Columns(0), cName);
    QCOMPARE(grid->gridModel()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("证券名称"));
    QCOMPARE(grid->CellDisplayText(2, 0), QStringLiteral("深圳转债"));
    grid->RemoveColumn(cState);
    cState = nullptr;
    // One of the six columns is gone. The member was set to null because the pointer must not be
    // used after the removal.
    QCOMPARE(grid->ColumnCount(), 5);
    // A column without a field name is allowed: it has no field and shows empty cells.
    TColumnEh *blank = grid->AddColumn();
    QCOMPARE(blank->Field(), nullptr);
    QCOMPARE(grid->CellDisplayText(0, blank->Index()), QString());
}

void TestGrid::deletedColumnLeavesGrid()
{
    QAbstractItemModelTester tester(grid->gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Freezes L_ID, state and ZQJC, so the column deleted next is part of the frozen view as well
    // as the current one.
    grid->setFrozenCols(3);
    ds->setRecNo(2);
    grid->setSelectedIndex(cName->Index());
    // Deleted directly and not through RemoveColumn, so the column has to take itself out of the
    // grid, the model and the frozen view.
    delete cName;   // the current cell's column, frozen
    cName = nullptr;
    QCOMPARE(grid->ColumnCount(), 5);
    QCOMPARE(grid->gridModel()->columnCount(), 5);
    QCOMPARE(grid->VisibleColumns().size(), 5);
    // The flag column moves up from index 3 to 2, and the grid, the model's header and the column
    // itself must all agree on that.
    QCOMPARE(grid->Columns(2), cFlag);
    QCOMPARE(grid->gridModel()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("标志"));
    QCOMPARE(cFlag->Index(), 2);
    grid->grab();   // paints every column left, frozen ones included

    // Deleted while column updates are suspended: gone at once, laid out when they resume.
    grid->BeginColumnsUpdate();
    delete cState;
    cState = nullptr;
    // The column list shrinks at once, while the model's column count is checked only after
    // EndColumnsUpdate.
    QCOMPARE(grid->ColumnCount(), 4);
    grid->EndColumnsUpdate();
    QCOMPARE(grid->gridModel()->columnCount(), 4);
    QCOMPARE(grid->Columns(1), cFlag);
    // The flag still reads its field after moving to index 1: false in row 1, true in row 0.
    QCOMPARE(grid->CellParams(1, cFlag, {}).CheckState, Qt::Unchecked);
    QCOMPARE(grid->CellParams(0, cFlag, {}).CheckState, Qt::Checked);
    grid->grab();
}

void TestGrid::contextMenuOpensOnGrid()
{
    auto *menu = new TPopupMenu(form, QStringLiteral("PopupMenu1"));
    auto *entry = new TMenuItem(menu);
    entry->setCaption(QStringLiteral("刷新"));
    menu->Items()->Add(entry);
    int popups = 0;
    menu->OnPopup = [&](QObject *) { ++popups; };
    grid->setPopupMenu(menu);
    const QPoint at = grid->visualRect(grid->gridModel()->index(0, 0)).center();
    // Built by hand with the local and the global position, as a right click in the first cell
    // would deliver them.
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &ev);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(popups, 1);
    // The event goes to the viewport, but the menu names the grid as the component it was opened
    // for.
    QCOMPARE(menu->PopupComponent(), grid);
    menu->close();
}

// The texts painted inside one cell of the viewport, run together.
static QString paintedIn(const QList<TextRecorder::Text> &texts, const QRect &cell)
{
    QString out;
    // A text belongs to the cell that holds its middle. Pieces are joined in the order they were
    // painted, as one cell's text may come in several.
    for (const TextRecorder::Text &t : texts)
        if (cell.contains(t.rect.center().toPoint()))
            out += t.text;
    return out;
}

void TestGrid::clippedTextEllipsisAndToolTip()
{
    TColumnEh *cNote = grid->Columns(5);
    // Narrow enough that the note can't fit. The events processed next let the new width take
    // effect before rectangles are read.
    cNote->setWidth(90);
    QCoreApplication::processEvents();
    const QString whole = QStringLiteral("备注 1 很长的一段说明文字");
    const QModelIndex note = grid->gridModel()->index(0, cNote->Index());
    const QModelIndex name = grid->gridModel()->index(0, cName->Index());
    QCOMPARE(grid->CellDisplayText(0, cNote->Index()), whole);
    const QRect noteRect = grid->visualRect(note);
    const QRect nameRect = grid->visualRect(name);

    const QList<TextRecorder::Text> texts = TextRecorder::render(grid->viewport());
    const QString shown = paintedIn(texts, noteRect);
    // 0x2026 is the ellipsis character.
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    // Without its last character, the ellipsis, what is left must be the start of the full text,
    // so the cut is at the end and not in the middle.
    QVERIFY(whole.startsWith(shown.chopped(1)));
    // Text painted in the note's cell must also end there. One pixel is allowed because the text
    // rectangles are not in whole pixels.
    for (const TextRecorder::Text &t : texts)
        if (noteRect.contains(t.rect.center().toPoint()))
            QVERIFY(t.rect.right() <= noteRect.right() + 1);
    QCOMPARE(paintedIn(texts, nameRect), QStringLiteral("国债一号"));   // fits: whole, no ellipsis

    // The cut cell tells its whole text on hovering; a cell that fits has nothing to add.
    QHelpEvent onNote(QEvent::ToolTip, noteRect.center(), grid->viewport()->mapToGlobal(noteRect.center()));
    QApplication::sendEvent(grid->viewport(), &onNote);
    // Polled, as the tool tip may appear a little after the event.
    QTRY_COMPARE(QToolTip::text(), whole);
    // The first tip has to be gone before the next event, or it would be mistaken for one from the
    // cell that fits.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    QHelpEvent onName(QEvent::ToolTip, nameRect.center(), grid->viewport()->mapToGlobal(nameRect.center()));
    QApplication::sendEvent(grid->viewport(), &onName);
    // That something does not appear can't be polled for, so the test gives a tip 50 ms to show
    // up.
    QTest::qWait(50);
    QVERIFY(!QToolTip::isVisible());
    // Wider, the note shows whole.
    cNote->setWidth(400);
    QCoreApplication::processEvents();
    QCOMPARE(paintedIn(TextRecorder::render(grid->viewport()), grid->visualRect(note)), whole);
    // Too narrow for a character beside the "…": the text's start shows, cut by the cell, so
    // "未复核" and "已复核" still look different.
    const QModelIndex state = grid->gridModel()->index(0, cState->Index());
    const QString stateText = grid->CellDisplayText(0, cState->Index());
    for (int width : {8, 14, 20}) {
        cState->setWidth(width);
        QCoreApplication::processEvents();
        const QFontMetrics fm(grid->font());
        // The limit allows for 4 pixels of the cell not used by text: at width 8 there are 4 left.
        // Whether a character and the ellipsis fit depends on the font, so such widths are skipped
        // instead of fixing one font.
        if (fm.horizontalAdvance(stateText.left(1) + QChar(0x2026)) <= width - 4)
            continue;   // this font fits a character and the "…": elided as any other cell
        // The whole text is drawn from the cell's left (its start shows, not its middle).
        const QRect stateRect = grid->visualRect(state);
        // Stays false when the full text isn't found at all, so a text that was shortened or left
        // out fails as well. The match asks for the whole text, in the first row's height,
        // starting less than 6 pixels from the cell's left edge.
        bool fromItsStart = false;
        for (const TextRecorder::Text &t : TextRecorder::render(grid->viewport()))
            if (t.text == stateText && t.rect.top() < stateRect.bottom() && t.rect.bottom() > stateRect.top())
                fromItsStart = t.rect.left() >= stateRect.left() && t.rect.left() < stateRect.left() + 6;
        QVERIFY2(fromItsStart, qPrintable(QString::number(width)));
    }
}

void TestGrid::picture()
{
    // Colours far enough apart to tell from a single pixel which rule painted a cell.
    const QColor frozenBack(0xFF, 0xF4, 0xC0);
    const QColor oddBack(0xF0, 0xF6, 0xFF);
    const QColor marker(0x40, 0x40, 0x40);
    grid->setFrozenCols(1);
    cName->Title()->setSortMarker(smUpEh);
    cState->Title()->setSortMarker(smNoneEh);
    cName->setWordWrap(false);
    TColumnEh *cId = grid->Columns(0);
    // Cells of the selected row are left alone so that the selection colour stays, and a negative
    // row is not a record.
    grid->OnGetCellParams = [&](QObject *, TColumnEh *col, TColCellParamsEh &p) {
        if (p.Row < 0 || (p.State & gdSelected))
            return;
        // The frozen column is asked first, so it keeps its colour in odd rows too.
        if (col == cId)
            p.Background = frozenBack;
        else if (p.Row % 2 == 1)
            p.Background = oddBack;
    };
    // Makes row 1 the current one, which the handler skips. Row 3 is then the odd row to look at,
    // rows 0 and 2 the even ones.
    ds->setRecNo(2);
    grid->horizontalScrollBar()->setValue(20);
    // Makes sure the scroll bar took the value and didn't cut it down to a smaller maximum, as the
    // checks below need a scrolled grid.
    QCOMPARE(grid->horizontalScrollBar()->value(), 20);
    const QImage img = form->grab().toImage();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Set QY_KEEP_PICTURES to keep the picture for a look.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("QY_KEEP_PICTURES"));
    const QString path = dir.filePath(QStringLiteral("tst_grid_picture.png"));
    QVERIFY(img.save(path));
    qInfo("grid picture: %s", qPrintable(path));

    // A pixel of a cell, right of its text, in the form's picture.
    auto cellPixel = [&](QTableView *view, int row, int column) {
        // The rectangle is in the coordinates of the given view, while the picture shows the form,
        // so the point is mapped before the pixel is read. Four pixels from the right edge there
        // is background.
        const QRect r = view->visualRect(grid->gridModel()->index(row, column));
        return img.pixelColor(view->viewport()->mapTo(form, QPoint(r.right() - 4, r.center().y())));
    };
    // The frozen column stands where it did before the sideways scroll, in its own colour;
    // the current row is drawn selected there too.
    QTableView *fz = grid->frozenView();
    QVERIFY(fz->isVisible());
    // The frozen view starts at the left edge of the main viewport and so covers the columns
    // scrolled under it.
    QCOMPARE(fz->mapTo(form, QPoint(0, 0)).x(), grid->viewport()->mapTo(form, QPoint(0, 0)).x());
    QCOMPARE(cellPixel(fz, 0, 0), frozenBack);
    // Row 3 is odd, but the frozen colour comes before the one for odd rows.
    QCOMPARE(cellPixel(fz, 3, 0), frozenBack);
    QCOMPARE(cellPixel(fz, 1, 0), QColor(0xCC, 0xE4, 0xF7));
    // Behind it, the scrolled columns in theirs.
    QCOMPARE(cellPixel(grid, 3, cName->Index()), oddBack);
    // Row 2 is even and in no special column, so the handler sets nothing and the palette's base
    // colour remains.
    QCOMPARE(cellPixel(grid, 2, cName->Index()), grid->palette().color(QPalette::Base));

    // The sort marker: a filled triangle 8 pixels left of the title cell's right edge, in the
    // sorted column only.
    QHeaderView *h = grid->horizontalHeader();
    auto markerPixel = [&](int column) {
        // The last pixel of a section is its position plus its size minus 1. For the name column,
        // 120 wide, the pixel is 111 from its left edge.
        const int x = h->sectionViewportPosition(column) + h->sectionSize(column) - 1 - 8;
        return img.pixelColor(h->viewport()->mapTo(form, QPoint(x, h->height() / 2)));
    };
    QCOMPARE(markerPixel(cName->Index()), marker);
    // Checked for a column set to no marker and for one whose marker was not set at all.
    QVERIFY(markerPixel(cState->Index()) != marker);
    QVERIFY(markerPixel(cFlag->Index()) != marker);
}

void TestGrid::hundredThousandRows()
{
    // Has three of the six fields, so the date, flag and note columns stay in the grid without
    // one.
    auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("state", FieldType::Integer),
                                 FieldDef("ZQJC", FieldType::String)});
    for (int i = 0; i < 100000; ++i)
        rs->appendRow({i + 1, i % 6, QStringLiteral("债券%1").arg(i + 1)});
    ds->setRecordset(rs);
    QCOMPARE(grid->gridModel()->rowCount(), 100000);
    // With fixed row heights the header need not measure the contents of 100000 rows.
    QCOMPARE(grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    ds->Last();
    QCOMPARE(grid->currentIndex().row(), 99999);
    QCOMPARE(grid->CellDisplayText(99999, cName->Index()), QStringLiteral("债券100000"));
    // 99999 is 6 * 16666 + 3, so the last row has code 3 and shows "修改".
    QCOMPARE(grid->CellDisplayText(99999, cState->Index()), kStateTexts.at(99999 % 6));
    // The first visible position plus the number of visible rows minus 1 is the last one on
    // screen. It must reach the final record, so moving there has scrolled the grid too.
    QCOMPARE(grid->TopPosition() + grid->VisibleRowCount() - 1 >= 99999, true);
    // Paints at the far end of the data as a last check.
    grid->grab();
}

QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
