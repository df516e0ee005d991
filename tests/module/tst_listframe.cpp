// The list frame's core: components, properties, actions, reload and cursor keeping, node ids,
// keyboard and focus; the verification and serial-number columns.
#include "ListFrameFixture.h"
#include <QApplication>
#include <QClipboard>
#include <QMetaProperty>

// Runs the list frame against a scripted table and checks what its callbacks, actions and
// properties do to the grid and the data set. Most tests follow one path: a handler is put on the
// frame, an action, key or mouse event is triggered, and the test then reads the fixture's reload
// counter, the current record and the ids the handlers received. A handler that answers true makes
// the frame reload and look for a record, while false leaves the data as it is. Order matters in
// the set-up: user names are scripted before verification is turned on, and data is loaded before
// a test relies on a current record.
class TestListFrame : public QObject
{
    Q_OBJECT
    ListFrameFixture f;

private slots:
    // Qt Test runs init and cleanup around every test function and every data row, so handlers,
    // reload counts and table edits from one case do not reach the next.
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void componentsAndDefaults()
    {
        TBaseListFrame *fr = f.frame;
        QCOMPARE(fr->findChild<TDBGridEh *>("DBGridEh1"), fr->DBGridEh1);
        QCOMPARE(fr->findChild<TDataSource *>("dsData"), fr->dsData);
        QCOMPARE(fr->findChild<TPopupMenu *>("PopupMenu1"), fr->PopupMenu1);
        QCOMPARE(fr->findChild<TActionList *>("ActionList1"), fr->ActionList1);
        QCOMPARE(fr->DBGridEh1->DataSource(), fr->dsData);
        QCOMPARE(fr->DBGridEh1->PopupMenu(), fr->PopupMenu1);
        QVERIFY(fr->DBGridEh1->Flat());
        QCOMPARE(fr->font().pixelSize(), 13);
        QStringList props;
        const QMetaObject *mo = fr->metaObject();
        // Starting at propertyOffset skips the properties inherited from the base classes. The
        // list is compared in declaration order, so adding, removing or reordering a property of
        // the frame fails here.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i)
            props << QLatin1String(mo->property(i).name());
        QCOMPARE(props, (QStringList{"ID", "SortEnabled", "FindEnabled", "ColVisibility", "MultiSelect", "MultiSelectEx",
                                     "LookField", "VerifyEnabled", "VerifyModes", "bShowSerialNO"}));
        QVERIFY(!fr->SortEnabled());
        QVERIFY(fr->FindEnabled());
        QVERIFY(!fr->ColVisibility());
        QVERIFY(!fr->MultiSelect());
        QVERIFY(!fr->SelectedIDs());
        QCOMPARE(fr->AnchorRecNo(), -1);
        QVERIFY(!fr->VerifyEnabled());
        // The set is read as a bit mask. The default 2 is vmUnVerify alone, and adding vmUndo with
        // value 1 gives the 3 compared below.
        QCOMPARE(fr->VerifyModes().toByte(), quint8(2));
        QCOMPARE((TVerifyModes{vmUndo, vmUnVerify}).toByte(), quint8(3));
        QVERIFY(!fr->bShowSerialNO());
        // Properties by name, as form descriptions set them.
        QVERIFY(fr->setProperty("ID", "list1"));
        QCOMPARE(fr->ID(), QString("list1"));
        QVERIFY(fr->setProperty("LookField", "L_ID"));
        QCOMPARE(fr->property("LookField").toString(), QString("L_ID"));
    }

    void actionTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<int>("image");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("acAdd") << "acAdd" << "新建" << QKeySequence(Qt::Key_Insert) << 15 << true << true;
        // A hidden QAction reads disabled until it is shown.
        QTest::newRow("acOpen") << "acOpen" << "查看" << QKeySequence(Qt::Key_Return) << 17 << false << false;
        QTest::newRow("acEdit") << "acEdit" << "编辑" << QKeySequence() << 8 << true << true;
        QTest::newRow("acDel") << "acDel" << "删除" << QKeySequence(Qt::Key_Delete) << 0 << true << true;
        QTest::newRow("acUndo") << "acUndo" << "撤销" << QKeySequence() << 0 << false << false;
        QTest::newRow("acVerify") << "acVerify" << "复核" << QKeySequence() << 1 << false << false;
        QTest::newRow("acUnVerify") << "acUnVerify" << "取消复核" << QKeySequence() << 2 << false << false;
        QTest::newRow("acRefresh") << "acRefresh" << "刷新" << QKeySequence(Qt::Key_F5) << 20 << true << true;
        QTest::newRow("acFind") << "acFind" << "查找" << QKeySequence(Qt::CTRL | Qt::Key_F) << 17 << true << true;
        QTest::newRow("acClose") << "acClose" << "关闭" << QKeySequence() << 3 << true << true;
    }
    void actionTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QKeySequence, shortcut);
        QFETCH(int, image);
        QFETCH(bool, visible);
        QFETCH(bool, enabled);
        // As created, before any update handler ran.
        TBaseListFrame fresh;
        TAction *a = fresh.ActionList1->FindAction(name);
        QVERIFY(a);
        QCOMPARE(a->Caption(), caption);
        // Equal text alone would not show whether the hint belongs to the action, so HasOwnHint is
        // asked as well.
        QCOMPARE(a->Hint(), caption);
        QVERIFY(a->HasOwnHint());
        QCOMPARE(a->ShortCut(), shortcut);
        QCOMPARE(a->ImageIndex(), image);
        QCOMPARE(a->Visible(), visible);
        QCOMPARE(a->Enabled(), enabled);
    }

    void popupEntries()
    {
        TMenuItem *root = f.frame->PopupMenu1->Items();
        QStringList names;
        // The order of the entries is part of the check, hidden ones included, so a new entry has
        // to be added to this list at its place.
        for (int i = 0; i < root->Count(); ++i)
            names << root->Items(i)->objectName();
        QCOMPARE(names, (QStringList{"NacOpen", "NacVerify", "Nac_Sep1", "NacAdd", "NacEdit", "NacDel", "NacUndo",
                                     "Nac_SepCheck", "NacUnVerify", "Nac_Sep2", "NacRefresh", "NacFind"}));
        QCOMPARE(f.frame->PopupMenu1->DefaultItem(), f.frame->NacOpen);
        // F2 belongs to the menu entry: acEdit itself is created without a shortcut.
        QCOMPARE(f.frame->NacEdit->ShortCut(), QKeySequence(Qt::Key_F2));
        // The entry keeps a caption of its own, 撤回, although the action it is linked to is
        // captioned 撤销.
        QCOMPARE(f.frame->NacUndo->Caption(), QString("撤回"));
        QCOMPARE(f.frame->NacUndo->Action(), f.frame->acUndo);
        QVERIFY(f.frame->Nac_Sep1->IsLine());
        // The separator below the open and verify entries starts hidden. It appears together with
        // acOpen once an open handler is set, as addAndEditLocateTheRecord checks.
        QVERIFY(!f.frame->Nac_Sep1->Visible());
        QVERIFY(f.frame->Nac_SepCheck->IsLine());
    }

    void lookFieldNormalisation()
    {
        TBaseListFrame *fr = f.frame;
        // Comma, bar and semicolon all separate fields, and empty parts at either end are dropped,
        // so ",L_ID|ZQDM;" is stored as "L_ID;ZQDM".
        fr->setLookField(",L_ID|ZQDM;");
        QCOMPARE(fr->LookField(), QString("L_ID;ZQDM"));
        QCOMPARE(fr->KeyFields(), (QStringList{"L_ID", "ZQDM"}));
        fr->RefreshList();
        f.ds()->setRecNo(2);
        // With two key fields the node id is a list of values in key order. With one key field it
        // is the plain value, for example 1 in the next test.
        QCOMPARE(fr->GetCurrentNodeID(), QVariant(QVariantList{2, QStringLiteral("Z0002")}));
        // Empty: key fields stay, node ids are null.
        fr->setLookField("  ");
        QCOMPARE(fr->LookField(), QString());
        // LookField and KeyFields differ from here on: blanking the first leaves the old key list
        // in place, so the null id below comes from the empty LookField and not from missing keys.
        QCOMPARE(fr->KeyFields(), (QStringList{"L_ID", "ZQDM"}));
        QCOMPARE(fr->GetCurrentNodeID(), QVariant());
        // A key field the data set lacks fails the read.
        fr->setLookField("NOPE");
        // The bad name is accepted by the setter; the error comes up when the id is read from the
        // current record.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, fr->GetCurrentNodeID());
    }

    void firstReloadTakesTheFirstField()
    {
        // There is no data set until the first reload has run, and asking for the node id then
        // gives null instead of failing.
        QVERIFY(!f.ds());
        QCOMPARE(f.frame->GetCurrentNodeID(), QVariant());
        f.frame->RefreshList();
        QCOMPARE(f.refreshes, 1);
        QVERIFY(f.ds() && f.ds()->Active());
        // LookField was left empty, so the first reload takes the first field of the data, L_ID,
        // and node ids work from then on.
        QCOMPARE(f.frame->LookField(), QString("L_ID"));
        QCOMPARE(f.ds()->RecNo(), 1);
        QCOMPARE(f.frame->GetCurrentNodeID(), QVariant(1));
        // Without OnRefresh nothing reloads.
        f.frame->OnRefresh = nullptr;
        f.frame->RefreshList();
        QCOMPARE(f.refreshes, 1);
    }

    void enablingFollowsTheData_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("multi");
        QTest::addColumn<bool>("selectEnabled");
        // The value -1 skips the reload altogether, so the frame has no data set. That differs
        // from 0, where a reload brings an open but empty one.
        QTest::newRow("no data set") << -1 << false << false;
        QTest::newRow("empty") << 0 << false << false;
        QTest::newRow("rows") << 3 << false << true;
        QTest::newRow("rows, multi-selection, current selected") << 3 << true << true;
    }
    void enablingFollowsTheData()
    {
        QFETCH(int, rows);
        QFETCH(bool, multi);
        QFETCH(bool, selectEnabled);
        TBaseListFrame *fr = f.frame;
        // acOpen is created hidden and a hidden action reads as disabled, so without this handler
        // the acOpen comparison could not succeed for the cases with rows.
        fr->setOnOpenNode([](const QVariant &) { return false; });
        fr->OnEditNode = fr->OnDelNode = [](const QVariant &) { return false; };
        if (rows >= 0) {
            f.table.fill(rows);
            fr->RefreshList();
        }
        // Turned on after the reload so that the current record starts out selected. Switched on
        // before there is data, the selection would be empty and edit would stay disabled.
        fr->SetMultiSelect(multi);
        fr->ActionList1->UpdateActions();
        for (TAction *a : {fr->acOpen, fr->acEdit, fr->acDel, fr->acFind})
            QCOMPARE(a->Enabled(), selectEnabled);
        // These three need no record, so they stay enabled without a data set and with an empty
        // one.
        for (TAction *a : {fr->acAdd, fr->acRefresh, fr->acClose})
            QVERIFY(a->Enabled());
        // With multi-selection on, edit depends on the selected ids, not on the current record.
        // Find still needs no more than rows to search.
        if (multi) {
            fr->SelectedIDs()->Clear();
            fr->ActionList1->UpdateActions();
            QVERIFY(!fr->acEdit->Enabled());
            QVERIFY(fr->acFind->Enabled());
        }
        // An action without an execute handler stays disabled.
        fr->acEdit->OnExecute = nullptr;
        fr->ActionList1->UpdateActions();
        QVERIFY(!fr->acEdit->Enabled());
    }

    void deleteKeepsTheRowPosition_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("recNo");
        // Six records with ids 1 to 6: deleting id 3 moves id 4 into position 3, so the record
        // number stays 3.
        QTest::newRow("middle: the next record moves up") << 3 << 3;
        // Deleting id 6 leaves five records, so the old position 6 is cut back to 5.
        QTest::newRow("last: the new last record") << 6 << 5;
    }
    void deleteKeepsTheRowPosition()
    {
        QFETCH(int, id);
        QFETCH(int, recNo);
        TBaseListFrame *fr = f.frame;
        fr->setLookField("L_ID");
        fr->RefreshList();
        QVariant got;
        // Removes the row from the table that the next reload reads. The true answer is what
        // triggers that reload.
        fr->OnDelNode = [&](const QVariant &nodeId) {
            got = nodeId;
            f.table.rows.removeAt(f.table.indexOf(nodeId.toInt()));
            return true;
        };
        // The id can serve as record number because the table holds ids 1 to 6 in that order.
        f.ds()->setRecNo(id);
        QVERIFY(fr->acDel->Execute());
        QCOMPARE(got, QVariant(id));
        // One reload from the RefreshList above and one after the delete.
        QCOMPARE(f.refreshes, 2);
        QCOMPARE(f.ds()->RecordCount(), 5);
        QCOMPARE(f.ds()->RecNo(), recNo);
        // The reload shows a wait cursor and disables the controls; both must be undone by the
        // time the action returns.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(!f.ds()->ControlsDisabled());
    }

    void addAndEditLocateTheRecord()
    {
        TBaseListFrame *fr = f.frame;
        fr->setLookField("L_ID");
        fr->RefreshList();
        // The id comes in null and is handed back through the reference. The frame uses the
        // returned value to find the new record after the reload.
        fr->OnAddNode = [&](QVariant &id) {
            if (!id.isNull())
                return false;
            // Index 2 counts from zero, so the new row becomes record 3 of seven.
            f.table.rows.insert(2, {77, "Z0077", "新债", 2, "1", QVariant()});
            id = 77;
            return true;
        };
        QVERIFY(fr->acAdd->Execute());
        QCOMPARE(f.refreshes, 2);
        QCOMPARE(f.currentId(), 77);
        QCOMPARE(f.ds()->RecNo(), 3);
        fr->OnAddNode = [](QVariant &) { return false; };
        // A false answer means nothing was added, so the reload count stays at 2.
        fr->acAdd->Execute();
        QCOMPARE(f.refreshes, 2);
        // Edit: the edited record is current after the reload, wherever it moved.
        fr->OnEditNode = [&](const QVariant &id) {
            // Takes the row out and appends it, so id 1 goes from record 1 to record 7. Keeping
            // the position instead of the id would leave the wrong record current.
            QVariantList r = f.table.rows.takeAt(f.table.indexOf(id.toInt()));
            f.table.rows.append(r);
            return true;
        };
        f.ds()->setRecNo(1);
        QVERIFY(fr->acEdit->Execute());
        QCOMPARE(f.refreshes, 3);
        QCOMPARE(f.currentId(), 1);
        QCOMPARE(f.ds()->RecNo(), 7);
        // Open never reloads.
        int opened = 0;
        // Setting the handler through its setter also reveals acOpen and its separator and keeps
        // NacOpen as the default entry.
        fr->setOnOpenNode([&](const QVariant &id) { opened = id.toInt(); return true; });
        QVERIFY(fr->acOpen->Visible());
        QVERIFY(fr->Nac_Sep1->Visible());
        QVERIFY(fr->NacOpen->Default());
        QVERIFY(fr->acOpen->Execute());
        QCOMPARE(opened, 1);
        QCOMPARE(f.refreshes, 3);
    }

    void nodeActionsWithMultiSelection()
    {
        TBaseListFrame *fr = f.frame;
        fr->setLookField("L_ID");
        fr->RefreshList();
        fr->SetMultiSelect(true);
        // Switching multi-selection on selects the current record, so the selection is emptied to
        // test the fallback first.
        fr->SelectedIDs()->Clear();
        f.ds()->setRecNo(4);
        QStringList calls;
        // Builds a handler that logs its name and id. It answers false, so no reload happens
        // between the calls of one run and record 4 stays current.
        auto record = [&](const char *name) {
            return [&calls, name](const QVariant &id) {
                calls << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(id.toInt());
                return false;
            };
        };
        fr->setOnOpenNode(record("open"));
        fr->OnEditNode = record("edit");
        fr->OnDelNode = record("del");
        fr->OnVerifyNode = record("verify");
        fr->OnUndoNode = record("undo");
        fr->OnUnVerifyNode = record("unverify");
        // Calls the execute routines directly, so the outcome does not depend on the actions being
        // enabled or visible. Verify, undo and unverify are hidden here because verification is
        // off.
        auto runAll = [&] {
            fr->acOpenExecute(fr->acOpen);
            fr->acEditExecute(fr->acEdit);
            fr->acDelExecute(fr->acDel);
            fr->acVerifyExecute(fr->acVerify);
            fr->acUndoExecute(fr->acUndo);
            fr->acUnVerifyExecute(fr->acUnVerify);
        };
        runAll();
        // With nothing selected, open and edit fall back to the current record, while delete and
        // the three verification actions do nothing.
        QCOMPARE(calls, (QStringList{"open 4", "edit 4"}));
        calls.clear();
        fr->SelectedIDs()->Add(2);
        fr->SelectedIDs()->Add(5);
        runAll();
        // With 2 and 5 selected, each action runs once, for the first selected id. Neither the
        // second id nor the current record 4 is passed on.
        QCOMPARE(calls, (QStringList{"open 2", "edit 2", "del 2", "verify 2", "undo 2", "unverify 2"}));
        // A true answer reloads and locates the first selected id.
        fr->OnVerifyNode = [](const QVariant &) { return true; };
        fr->acVerifyExecute(fr->acVerify);
        QCOMPARE(f.refreshes, 2);
        QCOMPARE(f.currentId(), 2);
        // Without a handler nothing happens.
        fr->OnDelNode = nullptr;
        fr->acDelExecute(fr->acDel);
        QCOMPARE(f.refreshes, 2);
    }

    void refreshThatThrowsRestoresTheCursorAndUpdates()
    {
        TBaseListFrame *fr = f.frame;
        fr->RefreshList();
        // Kept so that the checks after the failure look at the same data set whose controls the
        // reload disabled.
        TADODataSet *d = f.ds();
        // A failed check inside the lambda returns before the throw, so the exception check below
        // would fail too.
        fr->OnRefresh = [](TADODataSet *&ds) {
            QVERIFY(ds->ControlsDisabled());
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            throw std::runtime_error("server gone");
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, fr->RefreshList());
        QVERIFY(!d->ControlsDisabled());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void reloadHandsBackAnotherDataSet()
    {
        TBaseListFrame *fr = f.frame;
        fr->RefreshList();
        TADODataSet *first = f.ds();
        auto *second = new TADODataSet(f.form);
        // The handler receives the data set by reference and replaces it. The frame must then bind
        // the grid to the new one, find the old current record there, and enable the controls of
        // both.
        fr->OnRefresh = [&](TADODataSet *&ds) {
            second->setRecordset(f.table.make());
            ds = second;
        };
        f.ds()->setRecNo(3);
        fr->RefreshList();
        QCOMPARE(f.ds(), second);
        QCOMPARE(f.currentId(), 3);
        QVERIFY(!first->ControlsDisabled());
        QVERIFY(!second->ControlsDisabled());
        QCOMPARE(f.grid()->DataSet(), second);
    }

    void reloadKeepsSortAndLocatesIgnoringCase()
    {
        TBaseListFrame *fr = f.frame;
        fr->setSortEnabled(true);
        // Makes the code field the key, so the node id is a string and the case of its letters can
        // matter.
        fr->setLookField("ZQDM");
        fr->RefreshList();
        f.ds()->setSort("ZQDM DESC");
        // Passes the id in lower case. In descending order the codes run from Z0006 down to Z0001,
        // which puts Z0002 at record 5.
        fr->RefreshAndLocate(QStringLiteral("z0002"));
        QCOMPARE(f.ds()->Sort(), QString("ZQDM DESC"));
        QCOMPARE(f.ds()->FieldByName(u"ZQDM")->AsString(), QString("Z0002"));
        QCOMPARE(f.ds()->RecNo(), 5);
        // A plain refresh keeps the current record when it still exists.
        f.table.rows.removeAt(0);
        // The row Z0001 is gone, and since it was last in descending order, Z0002 is still record
        // 5, now the last of five.
        fr->RefreshList();
        QCOMPARE(f.ds()->FieldByName(u"ZQDM")->AsString(), QString("Z0002"));
        QCOMPARE(f.ds()->RecNo(), 5);
        QCOMPARE(f.ds()->RecordCount(), 5);
        // Sorting off: the new data comes in its own order.
        fr->setSortEnabled(false);
        fr->RefreshList();
        QCOMPARE(f.ds()->Sort(), QString());
    }

    void findEnabledBindsTheHandler()
    {
        TBaseListFrame *fr = f.frame;
        fr->RefreshList();
        fr->ActionList1->UpdateActions();
        QVERIFY(fr->acFind->Enabled());
        // Turning find off takes the execute handler away from acFind, which disables the action,
        // and a disabled action is not found by its shortcut either.
        fr->setFindEnabled(false);
        QVERIFY(!fr->FindEnabled());
        QVERIFY(!fr->acFind->OnExecute);
        fr->ActionList1->UpdateActions();
        QVERIFY(!fr->acFind->Enabled());
        QCOMPARE(fr->ActionList1->FindShortCut(QKeySequence(Qt::CTRL | Qt::Key_F)), nullptr);
        fr->setFindEnabled(true);
        QVERIFY(fr->FindEnabled());
        // No UpdateActions runs after find is turned back on, so the shortcut must work again
        // without waiting for the next update.
        QCOMPARE(fr->ActionList1->FindShortCut(QKeySequence(Qt::CTRL | Qt::Key_F)), fr->acFind);
    }

    void doubleClickRunsTheDefaultEntry()
    {
        TBaseListFrame *fr = f.frame;
        fr->RefreshList();
        QList<int> opened;
        fr->setOnOpenNode([&](const QVariant &id) { opened << id.toInt(); return false; });
        // Cell positions count from zero, so position 2 is the third record, id 3.
        QTest::mouseDClick(f.grid()->viewport(), Qt::LeftButton, {}, f.cellPoint(2, "ZQJC"));
        QCOMPARE(opened, (QList<int>{3}));
        // Title row and the empty area right of the last column do nothing.
        QHeaderView *h = f.grid()->horizontalHeader();
        QTest::mouseDClick(h->viewport(), Qt::LeftButton, {}, QPoint(20, h->height() / 2));
        const QRect last = f.grid()->visualRect(f.grid()->gridModel()->index(1, 2));
        // Aims 30 pixels right of the last of the three columns, level with a real row, so the row
        // matches but no cell is hit.
        QTest::mouseDClick(f.grid()->viewport(), Qt::LeftButton, {}, QPoint(last.right() + 30, last.center().y()));
        QCOMPARE(opened, (QList<int>{3}));
        // With NacEdit as the default entry, edit runs instead.
        QList<int> edited;
        fr->OnEditNode = [&](const QVariant &id) { edited << id.toInt(); return false; };
        // Making this entry the default takes that role from NacOpen, which is why the opened list
        // must not grow below.
        fr->NacEdit->setDefault(true);
        QTest::mouseDClick(f.grid()->viewport(), Qt::LeftButton, {}, f.cellPoint(4, "ZQDM"));
        QCOMPARE(edited, (QList<int>{5}));
        QCOMPARE(opened, (QList<int>{3}));
    }

    void ctrlCCopiesTheShownText()
    {
        // Turning verification on asks the server for the user list, so the reply has to be
        // scripted before that.
        f.scriptUsers();
        TBaseListFrame *fr = f.frame;
        fr->SetVerifyEnabled(true);
        fr->RefreshList();
        f.ds()->setRecNo(2);   // state 1
        f.grid()->setFocus();
        f.grid()->setSelectedIndex(f.columnIndex("state"));
        // Emptied first so that text left from earlier cannot pass for a successful copy.
        QApplication::clipboard()->clear();
        QTest::keyClick(f.grid(), Qt::Key_C, Qt::ControlModifier);
        // The field holds the state value 1, but the copied text is the one shown by the column's
        // lookup.
        QCOMPARE(QApplication::clipboard()->text(), QString("复核"));
        f.grid()->setSelectedIndex(f.columnIndex("VC_FHR"));
        f.ds()->setRecNo(1);
        QTest::keyClick(f.grid(), Qt::Key_C, Qt::ControlModifier);
        // A user column works the same way and copies the name instead of the stored user id.
        QCOMPARE(QApplication::clipboard()->text(), QString("李四"));
        f.grid()->setSelectedIndex(f.columnIndex("ZQJC"));
        QTest::keyClick(f.grid(), Qt::Key_C, Qt::ControlModifier);
        // A column without a lookup copies the field's own text.
        QCOMPARE(QApplication::clipboard()->text(), QString("国债一号"));
    }

    void closeClosesTheForm()
    {
        QVERIFY(f.form->isVisible());
        QVERIFY(f.frame->acClose->Execute());
        QVERIFY(!f.form->isVisible());
        // A frame alone has no form to close.
        TBaseListFrame alone;
        alone.show();
        alone.acClose->Execute();
        QVERIFY(alone.isVisible());
    }

    void frontFrameOwnsTheShortcuts()
    {
        auto *second = new TBaseListFrame(f.form, QStringLiteral("Second"));
        second->setGeometry(0, 0, 760, 380);
        second->show();
        QList<QString> added;
        f.frame->OnAddNode = [&](QVariant &) { added << "first"; return false; };
        second->OnAddNode = [&](QVariant &) { added << "second"; return false; };
        f.frame->SetZOrder(true);
        QCOMPARE(TActionList::FormActionLists(f.form).first(), f.frame->ActionList1);
        // Insert is the shortcut of acAdd in both frames, so the list of the frame in front
        // decides which handler runs.
        QVERIFY(TActionList::DispatchShortCut(f.form, QKeySequence(Qt::Key_Insert)));
        second->SetZOrder(true);
        QCOMPARE(TActionList::FormActionLists(f.form).first(), second->ActionList1);
        QVERIFY(TActionList::DispatchShortCut(f.form, QKeySequence(Qt::Key_Insert)));
        // raise() from elsewhere counts as well.
        f.frame->raise();
        QVERIFY(TActionList::DispatchShortCut(f.form, QKeySequence(Qt::Key_Insert)));
        QCOMPARE(added, (QList<QString>{"first", "second", "first"}));
        // F5 through the application's key hook reaches the front frame.
        int firstRefresh = f.refreshes;
        // This handler does not count, so if F5 reached the second frame the fixture's counter
        // would stay unchanged and the check would fail.
        second->OnRefresh = [&](TADODataSet *&ds) { ds = nullptr; };
        QTest::keyClick(f.form, Qt::Key_F5);
        QCOMPARE(f.refreshes, firstRefresh + 1);
    }

    void verificationColumns_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("frozen");
        // The frozen count is the number of leading service columns: state alone gives 1, and the
        // serial-number and check-box columns add 1 each, up to 3.
        QTest::newRow("plain") << false << false << QStringList{"state", "L_ID", "ZQDM", "ZQJC", "VC_LLR", "VC_FHR"} << 1;
        QTest::newRow("after _SerialNO") << false << true
                                         << QStringList{"_SerialNO", "state", "L_ID", "ZQDM", "ZQJC", "VC_LLR", "VC_FHR"} << 2;
        QTest::newRow("after _Select") << true << false
                                       << QStringList{"_Select", "state", "L_ID", "ZQDM", "ZQJC", "VC_LLR", "VC_FHR"} << 2;
        QTest::newRow("serial, select, state") << true << true
                                               << QStringList{"_SerialNO", "_Select", "state", "L_ID", "ZQDM", "ZQJC", "VC_LLR", "VC_FHR"}
                                               << 3;
    }
    void verificationColumns()
    {
        QFETCH(bool, multi);
        QFETCH(bool, serial);
        QFETCH(QStringList, order);
        QFETCH(int, frozen);
        f.scriptUsers();
        TBaseListFrame *fr = f.frame;
        fr->setbShowSerialNO(serial);
        fr->SetMultiSelect(multi);
        fr->SetVerifyEnabled(true);
        QCOMPARE(f.fieldOrder(), order);
        QCOMPARE(f.grid()->FrozenCols(), frozen);
        TColumnEh *state = fr->FindColumn("state", false);
        QCOMPARE(state->Width(), 30);
        QCOMPARE(state->Title()->Caption(), QString("状态"));
        QCOMPARE(state->Alignment(), Qt::AlignHCenter);
        QCOMPARE(state->LookupText("5"), QString("作废"));
        TColumnEh *llr = fr->FindColumn("VC_LLR", false);
        QCOMPARE(llr->Width(), 60);
        QCOMPARE(llr->Title()->Caption(), QString("修改人"));
        QCOMPARE(llr->LookupText("2"), QString("李四"));
        QCOMPARE(fr->FindColumn("VC_FHR", false)->Title()->Caption(), QString("复核人"));
        QCOMPARE(fr->FindColumn("VC_FHR", false)->LookupText("1"), QString("张三"));
        // Both user columns show names from the same dictionary, yet it is requested once.
        QCOMPARE(f.transport->operations(), QStringList{SuiteOps::Dictionary});
        QCOMPARE(f.transport->parameters(), QStringList{"<Param Name=\"用户列表\"/>"});
        QVERIFY(fr->acVerify->Visible());
        // Undo stays hidden because the default modes contain vmUnVerify and not vmUndo.
        QVERIFY(!fr->acUndo->Visible());
        QVERIFY(fr->acUnVerify->Visible());
        fr->SetVerifyEnabled(false);
        QVERIFY(!fr->FindColumn("state", false) && !fr->FindColumn("VC_LLR", false) && !fr->FindColumn("VC_FHR", false));
        // Three columns go away but the frozen count drops by one, since state was the one inside
        // the frozen part.
        QCOMPARE(f.grid()->FrozenCols(), frozen - 1);
        QVERIFY(!fr->acVerify->Visible() && !fr->acUndo->Visible() && !fr->acUnVerify->Visible());
    }

    void verifyModesRules()
    {
        TBaseListFrame *fr = f.frame;
        // Ignored while verification is off, also later.
        fr->SetVerifyModes(TVerifyModes{vmUndo});
        // The value is dropped, not kept for later: once verification is on, the default modes
        // still apply and unverify is the visible action.
        QCOMPARE(fr->VerifyModes().toByte(), quint8(2));
        f.scriptUsers();
        fr->SetVerifyEnabled(true);
        QVERIFY(fr->acUnVerify->Visible());
        QVERIFY(!fr->acUndo->Visible());
        fr->SetVerifyModes(TVerifyModes{vmUndo});
        QVERIFY(fr->acUndo->Visible());
        QVERIFY(!fr->acUnVerify->Visible());
        // Goes through the property system, as a form description would, and must have the same
        // effect on the actions as the setter.
        QVERIFY(fr->setProperty("VerifyModes", QVariant::fromValue(TVerifyModes{vmUndo, vmUnVerify})));
        QVERIFY(fr->acUndo->Visible() && fr->acUnVerify->Visible());
        // Empty turns verification off with its columns.
        fr->SetVerifyModes(TVerifyModes{});
        QVERIFY(!fr->VerifyEnabled());
        QVERIFY(!fr->FindColumn("state", false));
        QCOMPARE(f.grid()->FrozenCols(), 0);
        QVERIFY(!fr->acVerify->Visible() && !fr->acUndo->Visible());
        // Verification cannot come on with no modes.
        fr->SetVerifyEnabled(true);
        QVERIFY(!fr->VerifyEnabled());
        QVERIFY(!fr->FindColumn("state", false));
        // The single request comes from the first time verification was turned on. The refused
        // attempt must not ask for the users again.
        QCOMPARE(f.transport->calls().size(), 1);
    }

    void serialNumberColumn()
    {
        TBaseListFrame *fr = f.frame;
        fr->setSortEnabled(true);
        // Title sorting needs both the title buttons and the click handler. Showing serial numbers
        // removes both, and the checks below look at each.
        QVERIFY(f.grid()->TitleButtons());
        QVERIFY(f.grid()->OnTitleBtnClick);
        fr->setbShowSerialNO(true);
        TColumnEh *c = fr->FindColumn("_SerialNO", false);
        QVERIFY(c);
        QCOMPARE(c->Index(), 0);
        QCOMPARE(c->Title()->Caption(), QString("序号"));
        QCOMPARE(c->Width(), 30);
        // Equal minimum, maximum and current width keep the column from being resized.
        QCOMPARE(c->MinWidth(), 30);
        QCOMPARE(c->MaxWidth(), 30);
        QCOMPARE(c->Alignment(), Qt::AlignHCenter);
        QCOMPARE(f.grid()->FrozenCols(), 1);
        QVERIFY(!f.grid()->IndicatorVisible());
        QVERIFY(!f.grid()->TitleButtons());
        QVERIFY(!f.grid()->OnTitleBtnClick);
        // The property keeps its value while the sorting it stands for is out of action, so
        // reading it does not tell whether a title click sorts.
        QVERIFY(fr->SortEnabled());
        // A title click no longer sorts.
        fr->RefreshList();
        f.clickTitle("ZQDM");
        QCOMPARE(f.ds()->Sort(), QString());
        fr->setbShowSerialNO(false);
        QVERIFY(!fr->FindColumn("_SerialNO", false));
        QCOMPARE(f.grid()->FrozenCols(), 0);
        QVERIFY(!f.grid()->IndicatorVisible());
        // Never below zero.
        fr->setbShowSerialNO(true);
        // Sets the count to 0 while the serial-number column is still there. Removing the column
        // would then take it to -1, so it has to be held at 0.
        f.grid()->setFrozenCols(0);
        fr->setbShowSerialNO(false);
        QCOMPARE(f.grid()->FrozenCols(), 0);
    }
};

QTEST_MAIN(TestListFrame)
#include "tst_listframe.moc"
