// The list frame's grid: row colours and cell painting, title-click sorting, the
// column-visibility menu, and the multi-selection gestures with pruning.
#include "HostColors.h"
#include "ListFrameFixture.h"
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

class TestListFrameGrid : public QObject
{
    Q_OBJECT
    ListFrameFixture f;
    // Held by pointer so that init and cleanup can create and destroy it around each test; a
    // colour changed by one test does not reach the next.
    std::unique_ptr<HostColors> colors;

    // Returns the colours and check state the grid would use for a cell. Positions count from 0,
    // and the field must already have a column, because FindColumn is called with false and does
    // not add one.
    TColCellParamsEh params(int position, const QString &field, TGridDrawState state = {})
    {
        return f.grid()->CellParams(position, f.frame->FindColumn(field, false), state);
    }
    // Paints one cell through the frame's after-paint handler into an image.
    QImage paintCell(int position, const QString &field)
    {
        TColumnEh *c = f.frame->FindColumn(field, false);
        const QRect r = f.grid()->visualRect(f.grid()->gridModel()->index(position, c->Index()));
        QImage img(f.grid()->viewport()->size(), QImage::Format_RGB32);
        // Magenta has a grey value of 127 and so counts as dark in darkPixels. A count of 0
        // therefore also shows that the handler painted the whole cell, not just that it drew no
        // text.
        img.fill(Qt::magenta);
        QPainter p(&img);
        TGridCanvas canvas(&p);
        canvas.BrushColor = Qt::white;
        // Called directly with a white brush and no state flags, so the result depends on the
        // handler alone and not on the row's colours.
        f.frame->DBGridEh1DrawColumnCell(f.grid(), canvas, r, c->Index(), c, {});
        // The painter must be finished before the image is copied.
        p.end();
        return img.copy(r);
    }
    static int darkPixels(const QImage &img)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qGray(img.pixel(x, y)) < 128;
        return n;
    }
    // The order matters: turning multi-selection on selects the current record by its key, so the
    // key field and the data must be there first. Tests that call this start with id 1 selected.
    void multi()
    {
        f.frame->setLookField("L_ID");
        f.frame->RefreshList();
        f.frame->SetMultiSelect(true);
    }

private slots:
    void init()
    {
        // The host colours are set up before the frame and released after it in cleanup, so the
        // frame has them for as long as it exists.
        colors = std::make_unique<HostColors>();
        QVERIFY(colors->ok());
        f.setUp();
    }
    void cleanup()
    {
        f.tearDown();
        colors.reset();
    }

    void rowColoursWithoutMultiSelection()
    {
        f.scriptUsers();
        f.frame->SetVerifyEnabled(true);
        f.frame->setbShowSerialNO(true);
        f.frame->RefreshList();
        QCOMPARE(params(0, "ZQJC").Background, HostColors::color(HostColors::Row));
        QCOMPARE(params(1, "ZQJC").Background, HostColors::color(HostColors::Even));
        QCOMPARE(params(3, "ZQJC").Background, HostColors::color(HostColors::Even));
        QCOMPARE(params(2, "ZQJC").Background, HostColors::color(HostColors::Row));
        const TColCellParamsEh sel = params(1, "_SerialNO", gdSelected);
        QCOMPARE(sel.Background, HostColors::color(HostColors::Selected));
        QVERIFY(sel.Bold);
        QVERIFY(!params(1, "ZQJC", gdSelected).Bold);
        // States 0, 2, 3, 4, 5 in the unverified colour; 1 in black.
        for (int pos = 0; pos < 6; ++pos)
            QCOMPARE(params(pos, "ZQJC").FontColor,
                     pos == 1 ? QColor(Qt::black) : HostColors::color(HostColors::Unverified));
        // Read at every paint: a new colour shows at once.
        colors->set(HostSettingsLayout::EvenRowColorOffset, 0x0000FF00);
        QCOMPARE(params(1, "ZQJC").Background, QColor(0, 255, 0));
        f.frame->SetVerifyEnabled(false);
        QCOMPARE(params(0, "ZQJC").FontColor, QColor(Qt::black));
        // An empty data set shows no selected row.
        f.table.rows.clear();
        f.frame->RefreshList();
        QCOMPARE(params(0, "ZQJC", gdSelected).Background, HostColors::color(HostColors::Row));
    }

    void rowColoursFollowTheSelection()
    {
        multi();
        f.frame->SelectedIDs()->Clear();
        // In multi-selection the cursor row gets no colour of its own: gdSelected is passed, yet
        // the cell has the plain row colour because its id is not in the list.
        QCOMPARE(params(0, "ZQJC", gdSelected).Background, HostColors::color(HostColors::Row));
        // Id 3 is at position 2, which turns to the selected colour without gdSelected. The list
        // alone decides, for the row colour as well as for the check box.
        f.frame->SelectedIDs()->Add(3);
        QCOMPARE(params(2, "ZQJC").Background, HostColors::color(HostColors::Selected));
        QCOMPARE(params(0, "ZQJC", gdSelected).Background, HostColors::color(HostColors::Row));
        QCOMPARE(params(2, "_Select").CheckState, Qt::Checked);
        QCOMPARE(params(1, "_Select").CheckState, Qt::Unchecked);
    }

    void checkBoxesAndSerialNumbers()
    {
        multi();
        f.frame->setbShowSerialNO(true);
        f.frame->SelectedIDs()->Add(2);
        // The handler answers through the reference parameter. It refuses id 2, which was added to
        // the list just before and is drawn at position 1.
        f.frame->OnCanSelect = [](const QVariant &id, bool &can) { can = id.toInt() != 2; };
        const QImage refused = paintCell(1, "_Select");
        // paintCell returns the cell cut out at the origin, so the box has to be computed for a
        // rectangle starting at 0, 0 and not for the cell's place in the grid.
        const QRect box = TGridCanvas::CheckBoxRect(QRect(QPoint(0, 0), refused.size()));
        // Refused: drawn disabled and unchecked although the id is selected.
        QCOMPARE(QColor(refused.pixel(box.center())), QColor(0xE4, 0xE4, 0xE4));
        f.frame->OnCanSelect = nullptr;
        const QImage allowed = paintCell(1, "_Select");
        // The same cell now has the check mark, which adds dark pixels. The refusal had only
        // changed the drawing; id 2 stayed in the list.
        QVERIFY(darkPixels(allowed) > darkPixels(refused));
        QCOMPARE(QColor(allowed.pixel(box.left() + 1, box.bottom() - 1)), QColor(Qt::white));
        // Serial numbers come from the grid's sum list; without it the cell stays empty.
        QCOMPARE(darkPixels(paintCell(4, "_SerialNO")), 0);
        // Turning on the sum list is the only change between the two paintings, so the dark pixels
        // can come only from the number.
        f.grid()->setSumListActive(true);
        QVERIFY(darkPixels(paintCell(4, "_SerialNO")) > 0);
    }

    // The check-box column's ticks come from the selection, not from a field: the grid's model
    // (and so accessibility) answers them as they are painted, through every gesture.
    void selectColumnAnswersTheTicks()
    {
        multi();
        QAbstractItemModelTester tester(f.grid()->gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(f.grid());
        QVERIFY(view && view->tableInterface());
        const int col = f.columnIndex("_Select");
        QVERIFY(col >= 0);
        // Per row: ticked or not as the model, accessibility and the painting tell ("xxx", "---").
        const auto ticks = [&] {
            QStringList rows;
            for (int row = 0; row < f.grid()->gridModel()->rowCount(); ++row) {
                QAccessibleInterface *cell = view->tableInterface()->cellAt(row, col);
                const QImage img = paintCell(row, "_Select");
                const QRect inner = TGridCanvas::CheckBoxRect(QRect(QPoint(0, 0), img.size())).adjusted(2, 2, -1, -1);
                QString r;
                r += f.grid()->gridModel()->index(row, col).data(Qt::CheckStateRole).toInt() == Qt::Checked ? u'x' : u'-';
                r += cell && cell->state().checked ? u'x' : u'-';
                r += darkPixels(img.copy(inner)) > 0 ? u'x' : u'-';
                rows << r;
            }
            return rows;
        };
        const auto expected = [](const QString &perRow) {
            QStringList rows;
            for (QChar c : perRow)
                rows << QString(3, c);
            return rows;
        };
        // In shown order (accessibility caches its cells, and offscreen it hears of no model
        // reset, so the order is set before the first cell is asked for).
        f.ds()->setSort("L_ID DESC");   // 6 5 4 3 2 1
        QCOMPARE(f.selected(), QVariantList{1});
        QCOMPARE(ticks(), expected("-----x"));
        f.click(0, "_Select");
        f.click(2, "ZQJC", Qt::ControlModifier);
        QCOMPARE(f.selected(), (QVariantList{1, 6, 4}));
        QCOMPARE(ticks(), expected("x-x--x"));
        f.clickTitle("_Select");
        QCOMPARE(ticks(), expected("------"));
        f.clickTitle("_Select");
        QCOMPARE(ticks(), expected("xxxxxx"));
        f.frame->SelectedIDs()->Clear();
        f.frame->SelectedIDs()->Add(2);
        f.grid()->Invalidate();
        QCOMPARE(ticks(), expected("----x-"));
    }

    void titleClicksSort()
    {
        TBaseListFrame *fr = f.frame;
        fr->setSortEnabled(true);
        fr->setLookField("L_ID");
        fr->RefreshList();
        f.ds()->setRecNo(2);
        auto marker = [&](const char *field) { return fr->FindColumn(QLatin1String(field), false)->Title()->SortMarker(); };
        f.clickTitle("ZQDM");
        QCOMPARE(f.ds()->Sort(), QString("ZQDM ASC"));
        QCOMPARE(marker("ZQDM"), smUpEh);
        f.clickTitle("ZQDM");
        QCOMPARE(f.ds()->Sort(), QString("ZQDM DESC"));
        QCOMPARE(marker("ZQDM"), smDownEh);
        QCOMPARE(f.currentId(), 2);
        QCOMPARE(f.ds()->RecNo(), 5);
        f.clickTitle("ZQDM");
        QCOMPARE(f.ds()->Sort(), QString("ZQDM ASC"));
        // Another column takes the direction of the sorted one; its marker moves.
        f.clickTitle("ZQJC");
        QCOMPARE(f.ds()->Sort(), QString("ZQJC ASC"));
        QCOMPARE(marker("ZQDM"), smNoneEh);
        QCOMPARE(marker("ZQJC"), smUpEh);
        f.clickTitle("ZQJC");
        f.clickTitle("L_ID");
        QCOMPARE(f.ds()->Sort(), QString("L_ID DESC"));
        QCOMPARE(f.currentId(), 2);
        // Off: titles stop sorting.
        fr->setSortEnabled(false);
        QVERIFY(!f.grid()->TitleButtons());
        f.clickTitle("ZQDM");
        QCOMPARE(f.ds()->Sort(), QString("L_ID DESC"));
        // Nothing for an empty name or a closed data set.
        SortByField(f.grid(), QString());
        f.ds()->Close();
        SortByField(f.grid(), "ZQDM");
        QCOMPARE(marker("L_ID"), smDownEh);
    }

    void columnVisibilityMenu()
    {
        TBaseListFrame *fr = f.frame;
        TPopupMenu *menu = fr->PopupMenu1;
        int ownPopups = 0;
        // The host's own popup handler is set before the menu feature is switched on. It has to go
        // on running at each popup, which the counts below check.
        menu->OnPopup = [&](QObject *) { ++ownPopups; };
        fr->setColVisibility(true);
        // Hides the menu again so that the next call is a fresh popup, the moment at which the
        // entry and its check marks are brought up to date.
        auto popup = [&] {
            menu->Popup(f.grid(), f.grid()->mapToGlobal(QPoint(20, 40)));
            menu->hide();
        };
        popup();
        QCOMPARE(ownPopups, 1);
        TMenuItem *root = menu->Items();
        TMenuItem *show = root->Find("显示");
        QVERIFY(show && show->Visible());
        const int at = root->IndexOf(show);
        // The entry is last in the menu and has its own separator right before it; both are shown
        // and hidden together.
        QCOMPARE(at, root->Count() - 1);
        QVERIFY(root->Items(at - 1)->IsLine() && root->Items(at - 1)->Visible());
        QCOMPARE(show->Count(), 3);
        TMenuItem *code = show->Find("证券代码");
        // The tag links the entry to its column by index. ZQDM is the second of three columns, so
        // it is 1.
        QCOMPARE(code->Tag(), 1);
        QVERIFY(code->Checked());
        code->Click();
        QVERIFY(!fr->FindColumn("ZQDM", false)->Visible());
        popup();
        // The click changed the column; the check mark is compared after the next popup, which
        // reads the column's visibility.
        QVERIFY(!code->Checked());
        code->Click();
        QVERIFY(fr->FindColumn("ZQDM", false)->Visible());
        // The last visible column cannot be hidden.
        fr->FindColumn("ZQDM", false)->setVisible(false);
        fr->FindColumn("ZQJC", false)->setVisible(false);
        popup();
        // The other two columns are hidden by now, so this click would leave the grid without
        // columns and has no effect.
        show->Find("编号")->Click();
        QVERIFY(fr->FindColumn("L_ID", false)->Visible());
        // Off hides the entry and its separator; on again shows them at the next popup.
        fr->setColVisibility(false);
        QVERIFY(!show->Visible());
        QVERIFY(!root->Items(at - 1)->Visible());
        popup();
        QVERIFY(!show->Visible());
        // Counts the four popups so far, including the one with the feature off: the host's
        // handler runs in both cases.
        QCOMPARE(ownPopups, 4);
        fr->setColVisibility(true);
        popup();
        QVERIFY(show->Visible());
        QVERIFY(root->Items(at - 1)->Visible());
        // Switching on again shows the existing separator and entry. A second pair would have made
        // the menu longer.
        QCOMPARE(root->Count(), at + 1);
        // Two columns with one title share an entry, which controls the later one.
        fr->ApplyColumnSpec(fr->FindColumn("state", true), "title=证券代码");
        popup();
        // The grid now has four columns, but two share a title, so there are still three entries.
        QCOMPARE(show->Count(), 3);
        QCOMPARE(show->Find("证券代码")->Tag(), fr->FindColumn("state", false)->Index());
        QCOMPARE(ownPopups, 6);
    }

    void findMenuItemByPath()
    {
        TPopupMenu *menu = f.frame->PopupMenu1;
        // A blank path gives no item even when creating is allowed, and so does a missing menu on
        // the next line.
        QCOMPARE(FindMenuItemByPath(menu, "  ", true, {}), nullptr);
        QCOMPARE(FindMenuItemByPath(nullptr, "A", true, {}), nullptr);
        QCOMPARE(FindMenuItemByPath(menu, "甲|乙", false, {}), nullptr);
        int clicks = 0;
        // Spaces around the path are ignored, and both levels are created, the outer one first as
        // the parent of the inner.
        TMenuItem *b = FindMenuItemByPath(menu, " 甲|乙 ", true, [&](QObject *) { ++clicks; });
        QVERIFY(b);
        QCOMPARE(b->Caption(), QString("乙"));
        QCOMPARE(b->Parent()->Caption(), QString("甲"));
        // A handler passed for an item that already exists replaces the old one. The single click
        // below adds 10; keeping the first would give 1 and running both would give 11.
        QCOMPARE(FindMenuItemByPath(menu, "甲|乙", false, [&](QObject *) { clicks += 10; }), b);
        b->Click();
        QCOMPARE(clicks, 10);
        QCOMPARE(FindMenuItemByPath(menu, "查看", false, {}), f.frame->NacOpen);
    }

    void switchingMultiSelection()
    {
        TBaseListFrame *fr = f.frame;
        fr->SetMultiSelect(true);
        QVERIFY(fr->MultiSelect());
        // There is no data set yet, so there is no current record to select and the list starts
        // empty.
        QCOMPARE(fr->SelectedIDs()->Count(), 0);
        fr->SetMultiSelect(false);
        QVERIFY(!fr->SelectedIDs());
        fr->setLookField("L_ID");
        fr->RefreshList();
        f.ds()->setRecNo(3);
        // With the serial-number column in front, the check-box column goes to index 1 and the
        // grid has 2 fixed columns.
        fr->setbShowSerialNO(true);
        fr->SetMultiSelect(true);
        // With data loaded, the current record is taken into the selection at once.
        QCOMPARE(f.selected(), QVariantList{3});
        TColumnEh *c = fr->FindColumn("_Select", false);
        QCOMPARE(c->Index(), 1);
        QCOMPARE(c->Width(), 30);
        QCOMPARE(c->Title()->Caption(), QString("选择"));
        QVERIFY(c->Checkboxes());
        QCOMPARE(f.grid()->FrozenCols(), 2);
        QVERIFY(f.grid()->OnMouseDown && f.grid()->OnTitleClick);
        // A host's own handler is left alone when multi-selection goes off.
        bool hostClick = false;
        // Replaces the handler the frame had bound. On switching off, the frame may remove just
        // its own handlers, so OnMouseDown is cleared while this one stays and still runs.
        f.grid()->OnTitleClick = [&](TColumnEh *) { hostClick = true; };
        fr->SetMultiSelect(false);
        QVERIFY(!fr->FindColumn("_Select", false));
        QCOMPARE(f.grid()->FrozenCols(), 1);
        QVERIFY(!f.grid()->OnMouseDown);
        QVERIFY(f.grid()->OnTitleClick);
        f.clickTitle("ZQDM");
        QVERIFY(hostClick);
    }

    void clicksToggleAndReplace()
    {
        multi();
        TBaseListFrame *fr = f.frame;
        QCOMPARE(f.selected(), QVariantList{1});
        // A plain click leaves exactly the clicked record.
        f.click(2, "ZQJC");
        QCOMPARE(f.selected(), QVariantList{3});
        // The anchor is a record number from 1 and not a position, so a click at position 2 gives
        // 3.
        QCOMPARE(fr->AnchorRecNo(), 3);
        // Ctrl toggles and moves the anchor.
        f.click(4, "ZQDM", Qt::ControlModifier);
        // New ids go to the end of the list: the order is that of the clicks and not that of the
        // records.
        QCOMPARE(f.selected(), (QVariantList{3, 5}));
        QCOMPARE(fr->AnchorRecNo(), 5);
        f.click(2, "ZQDM", Qt::ControlModifier);
        QCOMPARE(f.selected(), QVariantList{5});
        // Any button on the check-box column toggles without moving the anchor.
        f.click(0, "_Select", {}, Qt::RightButton);
        // Id 1 is added behind 5, so it does not return to the front. The anchor is still 3, from
        // the Ctrl click before.
        QCOMPARE(f.selected(), (QVariantList{5, 1}));
        QCOMPARE(fr->AnchorRecNo(), 3);
        f.click(0, "_Select");
        QCOMPARE(f.selected(), QVariantList{5});
        // A right click elsewhere only clears the anchor.
        f.click(1, "ZQJC", {}, Qt::RightButton);
        QCOMPARE(f.selected(), QVariantList{5});
        QCOMPARE(fr->AnchorRecNo(), -1);
        // With MultiSelectEx a plain click toggles.
        fr->setMultiSelectEx(true);
        f.click(5, "ZQJC");
        QCOMPARE(f.selected(), (QVariantList{5, 6}));
        // Toggles id 5 off again and leaves 6, where a plain click without MultiSelectEx would
        // have left exactly id 5.
        f.click(4, "ZQJC");
        QCOMPARE(f.selected(), QVariantList{6});
        // Refused rows are never added.
        fr->OnCanSelect = [](const QVariant &id, bool &can) { can = id.toInt() % 2 == 0; };
        // Position 2 is id 3, which is odd and refused. A refused plain click does not clear the
        // old selection either, so id 6 stays, yet the anchor moves to record 3.
        f.click(2, "ZQJC");
        f.click(2, "_Select");
        f.click(2, "ZQDM", Qt::ControlModifier);
        QCOMPARE(f.selected(), QVariantList{6});
        QCOMPARE(fr->AnchorRecNo(), 3);
        // Clicks on the title row change nothing.
        f.clickTitle("ZQJC");
        QCOMPARE(f.selected(), QVariantList{6});
    }

    void shiftSelectsARange()
    {
        multi();
        TBaseListFrame *fr = f.frame;
        f.table.fill(12);
        fr->RefreshList();
        f.ds()->setFilter("state <> 2");      // drops ids 3 and 9
        f.ds()->setSort("L_ID DESC");         // 12 11 10 8 7 6 5 4 2 1
        fr->SelectedIDs()->Clear();
        // No anchor yet: only sets it.
        f.click(1, "ZQJC", Qt::ShiftModifier);
        QCOMPARE(fr->AnchorRecNo(), 2);
        QCOMPARE(f.selected(), QVariantList());
        // The anchor is record 2 and the click is on record 6 of the shown order, which gives ids
        // 11, 10, 8, 7 and 6. Id 9 is filtered out and does not get in. The anchor stays put for
        // the next range.
        f.click(5, "ZQJC", Qt::ShiftModifier);
        QCOMPARE(f.selected(), (QVariantList{11, 10, 8, 7, 6}));
        QCOMPARE(fr->AnchorRecNo(), 2);
        // Ctrl+Shift is a range too, and replaces the previous one; refused rows stay out.
        fr->OnCanSelect = [](const QVariant &id, bool &can) { can = id.toInt() != 12; };
        // The range runs from the anchor at record 2 up to record 1. Id 12 is refused, so 11 alone
        // is left; the ids of the range before are gone.
        f.click(0, "ZQDM", Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(f.selected(), QVariantList{11});
        // Records 2 to 9, again from the same anchor.
        f.click(8, "ZQDM", Qt::ShiftModifier);
        QCOMPARE(f.selected(), (QVariantList{11, 10, 8, 7, 6, 5, 4, 2}));
    }

    void selectAllOrNone()
    {
        multi();
        TBaseListFrame *fr = f.frame;
        QCOMPARE(f.selected(), QVariantList{1});
        // No anchor is set yet, so this sets it to 4 and leaves the selection alone.
        f.click(3, "ZQJC", Qt::ShiftModifier);
        QCOMPARE(fr->AnchorRecNo(), 4);
        // With anything selected, the title click clears the list and the anchor. With nothing
        // selected, it selects each record that is not refused.
        f.clickTitle("_Select");
        QCOMPARE(f.selected(), QVariantList());
        QCOMPARE(fr->AnchorRecNo(), -1);
        fr->OnCanSelect = [](const QVariant &id, bool &can) { can = id.toInt() != 4; };
        f.ds()->setSort("L_ID DESC");
        f.ds()->setRecNo(2);
        f.clickTitle("_Select");
        // In record order, whatever the shown order.
        QCOMPARE(f.selected(), (QVariantList{1, 2, 3, 5, 6}));
        // Collecting the ids must leave the cursor where it was.
        QCOMPARE(f.ds()->RecNo(), 2);
        // Other titles do not select.
        f.clickTitle("_Select");
        f.clickTitle("ZQJC");
        QCOMPARE(f.selected(), QVariantList());
    }

    void reloadPrunesTheSelection()
    {
        multi();
        TBaseListFrame *fr = f.frame;
        // These follow id 1, which multi() has selected, so the list is 1, 5, 2, 6, 3 before the
        // reload.
        for (int id : {5, 2, 6, 3})
            fr->SelectedIDs()->Add(id);
        f.table.rows.removeAt(f.table.indexOf(6));
        fr->OnCanSelect = [](const QVariant &id, bool &can) { can = id.toInt() != 3; };
        fr->RefreshList();
        // Id 6 no longer exists and id 3 is now refused. The remaining ids keep their order in the
        // list.
        QCOMPARE(f.selected(), (QVariantList{1, 5, 2}));
        // The cursor is put back after pruning.
        QCOMPARE(f.currentId(), 1);
    }

    void picture()
    {
        f.scriptUsers();
        TBaseListFrame *fr = f.frame;
        f.table.fill(14);
        fr->setbShowSerialNO(true);
        fr->SetMultiSelect(true);
        fr->SetVerifyEnabled(true);
        fr->setSortEnabled(true);
        fr->setLookField("L_ID");
        f.grid()->setSumListActive(true);
        fr->RefreshList();
        // Sorting goes by the grid's title buttons, which the serial-number column turns off:
        // sort through the routine the title click uses.
        SortByField(f.grid(), "ZQJC");
        f.ds()->setRecNo(3);
        for (int id : {2, 5, 9})
            fr->SelectedIDs()->Add(id);
        // Gives the picture a row with a disabled check box next to the selected ones.
        fr->OnCanSelect = [](const QVariant &id, bool &can) { can = id.toInt() != 8; };
        f.form->resize(700, 330);
        // Lets the event loop handle the resize and the repaint before the form is grabbed.
        QTest::qWait(20);
        const QImage img = f.form->grab().toImage();
        QTemporaryDir dir;
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("QY_KEEP_PICTURES"));
        const QString path = dir.filePath("tst_listframe_picture.png");
        QVERIFY(img.save(path));
        qInfo("list frame picture: %s", qPrintable(path));
        // A selected row in the host's selected colour, an unselected even row in the even colour.
        const int selPos = f.ds()->positionOf(f.ds()->Recordset() ? 4 : -1);   // row id 4 = L_ID 5
        // The row's place is looked up through the data set, because after the sort it need not
        // match the id order.
        const QRect selCell = f.grid()->visualRect(f.grid()->gridModel()->index(selPos, f.columnIndex("ZQDM")));
        // The picture is of the whole form, so the point is mapped from the viewport to the form.
        // It lies near the top right corner of the cell, away from the text, to hit the
        // background.
        const QPoint inForm = f.grid()->viewport()->mapTo(f.form, QPoint(selCell.right() - 3, selCell.top() + 2));
        QCOMPARE(QColor(img.pixel(inForm)), HostColors::color(HostColors::Selected));
    }
};

QTEST_MAIN(TestListFrameGrid)
#include "tst_listframe_grid.moc"
