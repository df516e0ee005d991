/*
 * Drives actions, action lists, tool buttons, popup menus and their shortcuts with synthetic keys,
 * clicks and idle passes, and checks the outcome by counting handler runs. The test framework
 * calls init before a test function and cleanup after it, so a test starts from an empty, hidden
 * form. Panels put on that form carry action lists with the same two keys, which is what makes the
 * order of the lists visible in the counts. Handlers mostly capture locals by reference, so they
 * are good only for the length of the test that sets them.
 */
#include "TAction.h"
#include "TImageList.h"
#include "TPopupMenu.h"
#include "TToolBar.h"
#include "TextRecorder.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

// A frame-like panel with its own action list and shortcuts.
struct Panel
{
    // The widget is a child of the form, and the panel just borrows the pointer. A panel is a
    // local of its test, so it goes out of scope first and cleanup deletes the form after that.
    QWidget *widget;
    TActionList *list;
    TAction *acAdd;
    TAction *acDel;
    // Runs of the two handlers set in the constructor. Tests compare these between panels to see
    // whose action took a key.
    int adds = 0;
    int dels = 0;
    // The form must already have a layout: the widget is placed through form->layout(), which
    // would be null otherwise.
    Panel(QWidget *form, const QString &name)
    {
        widget = new QWidget(form);
        widget->setObjectName(name);
        form->layout()->addWidget(widget);
        list = new TActionList(widget);
        // Insert and Delete are the same for all panels on purpose: with two panels on one form, a
        // key press has two candidates and the list order has to decide.
        acAdd = new TAction(list, QStringLiteral("acAdd"), QStringLiteral("新建"), QKeySequence(Qt::Key_Insert), 15);
        acDel = new TAction(list, QStringLiteral("acDel"), QStringLiteral("删除"), QKeySequence(Qt::Key_Delete), 0);
        // The handlers keep this, so a panel has to stay at its address while its actions can
        // fire. Copying one would leave the actions counting into the first object.
        acAdd->OnExecute = [this](QObject *) { ++adds; };
        acDel->OnExecute = [this](QObject *) { ++dels; };
    }
};

class TestActions : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hintDefaultsToCaption();
    void executeRunsUpdateFirst();
    void idleUpdatesVisibleFormsOnly();
    void updateHandlerMayDeleteAnotherAction();
    void shortcutGoesToFirstListWithEnabledAction();
    void bringToFrontTakesSharedShortcuts();
    void editorsKeepTypingKeys();
    void toolButtonFollowsAndRebinds();
    void menuEntriesBoundAndOwn();
    void menuLineEntriesAreSeparators();
    void menuClickRunsActionOrHandler();
    void menuDefaultFindAndRuntimeEntries();
    void menuShortcutOfFocusedControl();

private:
    QWidget *form = nullptr;
};

// The form has no parent and is not shown here. Tests that depend on visibility or on real window
// events call show themselves.
void TestActions::init()
{
    form = new QWidget;
    // Panel and several tests add widgets through form->layout(), so the layout has to exist
    // before they run.
    new QVBoxLayout(form);
    form->resize(400, 300);
}

// Runs after a failed test too. Deleting the form takes its child widgets along, so tests need no
// teardown for what they parent to it.
void TestActions::cleanup()
{
    delete form;
    form = nullptr;
}

void TestActions::hintDefaultsToCaption()
{
    TActionList list(form);
    // Declared after the list, so it is destroyed before the list it was registered with.
    TAction a(&list, QStringLiteral("acRefresh"), QStringLiteral("刷新"), QKeySequence(Qt::Key_F5), 20);
    QCOMPARE(a.Hint(), QStringLiteral("刷新"));
    // The hint has to be readable by property name through the meta-object system as well as by
    // the C++ getter.
    QCOMPARE(a.property("Hint").toString(), QStringLiteral("刷新"));
    // A hint may have two parts split by a bar. Hint() gives back both, while the tool tip takes
    // just the part before the bar: "打印|打印预览" shows "打印".
    a.setHint(QStringLiteral("打印|打印预览"));
    QCOMPARE(a.Hint(), QStringLiteral("打印|打印预览"));
    QCOMPARE(a.toolTip(), QStringLiteral("打印"));
    QCOMPARE(a.ImageIndex(), 20);
    QCOMPARE(a.ShortCut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(list.FindAction(QStringLiteral("acRefresh")), &a);
    QCOMPARE(list.ActionCount(), 1);
}

void TestActions::executeRunsUpdateFirst()
{
    TActionList list(form);
    TAction a(&list, QStringLiteral("acEdit"), QStringLiteral("编辑"));
    QVERIFY(!a.Execute());   // no handler: nothing happens
    int runs = 0;
    bool allow = false;
    a.OnExecute = [&](QObject *sender) {
        QCOMPARE(sender, &a);
        ++runs;
    };
    // The update handler decides the enabled state at the moment of the call. With allow false,
    // Execute disables the action, returns false and leaves runs at 0.
    a.OnUpdate = [&](QObject *) { a.setEnabled(allow); };
    QVERIFY(!a.Execute());
    QCOMPARE(runs, 0);
    allow = true;
    // The action is still disabled from the previous attempt. Execute succeeds because the update
    // runs before the enabled state is looked at, so a stale disabled state can't block it.
    QVERIFY(a.Execute());
    QCOMPARE(runs, 1);
    a.trigger();   // a triggered QAction executes too
    QCOMPARE(runs, 2);
    // Handlers are replaceable and may be cleared.
    a.OnExecute = nullptr;
    // The action is enabled here, so the false result comes from the missing handler alone.
    QVERIFY(!a.Execute());
}

void TestActions::idleUpdatesVisibleFormsOnly()
{
    Panel p(form, QStringLiteral("frame1"));
    int updates = 0;
    p.acAdd->OnUpdate = [&](QObject *) { ++updates; };
    // Called directly, so the visibility rule is tested without depending on when an event loop
    // happens to go idle.
    TActionList::ProcessIdle();
    QCOMPARE(updates, 0);   // form hidden
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    TActionList::ProcessIdle();
    QCOMPARE(updates, 1);
    // Replaces the counting handler. An update handler may change its own action while the pass is
    // running over it.
    p.acAdd->OnUpdate = [&](QObject *) { p.acAdd->setEnabled(false); };
    TActionList::ProcessIdle();
    QVERIFY(!p.acAdd->isEnabled());
    // The event loop runs the same processing when it goes idle.
    int idle = 0;
    p.acAdd->OnUpdate = [&](QObject *) { ++idle; };
    QEventLoop loop;
    // The quit timer is started from inside the running loop. That leaves about 20 ms in which the
    // loop has nothing to do, and this idle stretch is what has to trigger the updates.
    QTimer::singleShot(0, &loop, [&] { QTimer::singleShot(20, &loop, &QEventLoop::quit); });
    loop.exec();
    QVERIFY(idle > 0);
}

void TestActions::updateHandlerMayDeleteAnotherAction()
{
    TActionList list(form);
    // Allocated on the heap because one of them is deleted by another's handler in the middle of
    // the pass.
    auto *first = new TAction(&list, QStringLiteral("acFirst"), QStringLiteral("一"));
    auto *second = new TAction(&list, QStringLiteral("acSecond"), QStringLiteral("二"));
    auto *third = new TAction(&list, QStringLiteral("acThird"), QStringLiteral("三"));
    int secondRuns = 0, thirdRuns = 0;
    second->OnUpdate = [&](QObject *) { ++secondRuns; };
    third->OnUpdate = [&](QObject *) { ++thirdRuns; };
    // Deletes the next action in line while the list is walking its actions. The walk must skip
    // the dead one and still reach the third.
    first->OnUpdate = [&](QObject *) { delete second; };
    list.UpdateActions();
    QCOMPARE(secondRuns, 0);
    QCOMPARE(thirdRuns, 1);
    // A deleted action takes itself out of its list: three were made, two are left.
    QCOMPARE(list.ActionCount(), 2);
}

void TestActions::shortcutGoesToFirstListWithEnabledAction()
{
    Panel a(form, QStringLiteral("frameA"));
    Panel b(form, QStringLiteral("frameB"));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // Without BringToFront the lists of a form come in the order they were created.
    QCOMPARE(TActionList::FormActionLists(form), (QList<TActionList *>{a.list, b.list}));
    // The key goes to the widget of the second panel, yet the first list answers. The order of the
    // lists counts, not which panel the key was sent to.
    QTest::keyClick(b.widget, Qt::Key_Insert);
    QCOMPARE(a.adds, 1);
    QCOMPARE(b.adds, 0);
    // A disabled action passes the key on to the next list.
    a.acDel->OnUpdate = [&](QObject *) { a.acDel->setEnabled(false); };
    // The action is still enabled when the key is pressed. Its update handler turns it off during
    // the lookup, and only then does the key move on to the second panel.
    QTest::keyClick(form, Qt::Key_Delete);
    QCOMPARE(a.dels, 0);
    QCOMPARE(b.dels, 1);
    // Keys nobody has pass through.
    QTest::keyClick(form, Qt::Key_F9);
    // The sum is still one add in the first panel plus one delete in the second, so F9 started
    // nothing.
    QCOMPARE(a.adds + b.adds + a.dels + b.dels, 2);
}

void TestActions::bringToFrontTakesSharedShortcuts()
{
    Panel a(form, QStringLiteral("frameA"));
    Panel b(form, QStringLiteral("frameB"));
    form->show();
    // Moves the second list ahead of the first, so the Insert both share now belongs to it.
    b.list->BringToFront();
    QCOMPARE(TActionList::FormActionLists(form).first(), b.list);
    QTest::keyClick(form, Qt::Key_Insert);
    QCOMPARE(b.adds, 1);
    QCOMPARE(a.adds, 0);
    // The order can be changed back and forth: the same key returns to the first panel, whose
    // count goes from 0 to 1.
    a.list->BringToFront();
    QTest::keyClick(form, Qt::Key_Insert);
    QCOMPARE(a.adds, 1);
    // A list on another form never sees this form's keys.
    QWidget other;
    // A second top-level form needs its own layout for the panel, just as init gives one to the
    // main form.
    new QVBoxLayout(&other);
    Panel c(&other, QStringLiteral("frameC"));
    QCOMPARE(TActionList::FormActionLists(&other), QList<TActionList *>{c.list});
    QTest::keyClick(form, Qt::Key_Insert);
    QCOMPARE(c.adds, 0);
}

void TestActions::editorsKeepTypingKeys()
{
    Panel a(form, QStringLiteral("frameA"));
    auto *edit = new QLineEdit(form);
    form->layout()->addWidget(edit);
    auto *find = new TAction(a.list, QStringLiteral("acFind"), QStringLiteral("查找"), QKeySequence(Qt::CTRL | Qt::Key_F));
    int finds = 0;
    find->OnExecute = [&](QObject *) { ++finds; };
    form->show();
    edit->setText(QStringLiteral("abc"));
    // setText leaves the cursor at the end, where Delete has nothing to remove. From position 0 it
    // turns "abc" into "bc", which proves the editor got the key.
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(edit->text(), QStringLiteral("bc"));
    // acDel is enabled and has Delete as its shortcut, so it would have run if the editor had not
    // kept the key.
    QCOMPARE(a.dels, 0);
    QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);   // command keys still reach the actions
    QCOMPARE(finds, 1);
}

void TestActions::toolButtonFollowsAndRebinds()
{
    TImageList images(form, 36, 34);
    QPixmap pm(36, 34);
    pm.fill(Qt::red);
    // Fills indexes 0 to 19, enough for image 15 used by the button and acAdd and for image 3 set
    // later.
    for (int i = 0; i < 20; ++i)
        images.Add(pm);
    auto *bar = new TToolBar(form, QStringLiteral("ToolBar1"));
    form->layout()->addWidget(bar);
    bar->setImages(&images);
    TToolButton *btnAdd = bar->AddButton(QStringLiteral("btnAdd"), QStringLiteral("新建"), 15);
    TToolButton *sep = bar->AddSeparator(QStringLiteral("btnVerifyGroup"));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // The button's size in the bar, checked before an action is bound so that nothing but the
    // toolbar and its images can influence it.
    QCOMPARE(btnAdd->size(), QSize(72, 54));
    QVERIFY(!btnAdd->icon().isNull());

    Panel a(form, QStringLiteral("frameA"));
    Panel b(form, QStringLiteral("frameB"));
    btnAdd->setAction(a.acAdd);
    QTest::mouseClick(btnAdd, Qt::LeftButton);
    QCOMPARE(a.adds, 1);
    // The button follows later changes of its action, not just the values it had when it was
    // bound.
    a.acAdd->setCaption(QStringLiteral("增加"));
    QCOMPARE(btnAdd->text(), QStringLiteral("增加"));
    a.acAdd->setEnabled(false);
    QVERIFY(!btnAdd->isEnabled());
    // A click on the disabled button must not reach the action, so the count stays at 1 from the
    // first click.
    QTest::mouseClick(btnAdd, Qt::LeftButton);
    QCOMPARE(a.adds, 1);
    // Re-bound: the button now shows and runs the other frame's action.
    btnAdd->setAction(b.acAdd);
    // The button was disabled through the first action. Binding another one must take over that
    // action's enabled state and caption instead of keeping the old ones.
    QVERIFY(btnAdd->isEnabled());
    QCOMPARE(btnAdd->text(), QStringLiteral("新建"));
    QTest::mouseClick(btnAdd, Qt::LeftButton);
    QCOMPARE(b.adds, 1);
    // The former action is changed to show that the button no longer listens to it.
    a.acAdd->setCaption(QStringLiteral("旧的"));
    QCOMPARE(btnAdd->text(), QStringLiteral("新建"));
    b.acAdd->setVisible(false);
    QVERIFY(!btnAdd->isVisible());
    b.acAdd->setImageIndex(3);
    QCOMPARE(btnAdd->ImageIndex(), 3);
    // A separator has no action to follow here, so it is hidden through its own setting. It can
    // still be found by name afterwards.
    sep->setVisibleSetting(false);
    QVERIFY(!sep->isVisible());
    QCOMPARE(bar->FindButton(QStringLiteral("btnVerifyGroup")), sep);
}

void TestActions::menuEntriesBoundAndOwn()
{
    Panel a(form, QStringLiteral("frameA"));
    TPopupMenu menu(form, QStringLiteral("PopupMenu1"));
    auto *nacDel = new TMenuItem(&menu, QStringLiteral("NacDel"));
    nacDel->setAction(a.acDel);
    auto *nacUndo = new TMenuItem(&menu, QStringLiteral("NacUndo"));
    auto *acUndo = new TAction(a.list, QStringLiteral("acUndo"), QStringLiteral("撤销"));
    nacUndo->setAction(acUndo);
    // Set after the action is bound. From then on the entry has a caption of its own, and the
    // action's caption no longer reaches it.
    nacUndo->setCaption(QStringLiteral("撤回"));
    auto *nacEdit = new TMenuItem(&menu, QStringLiteral("NacEdit"));
    auto *acEdit = new TAction(a.list, QStringLiteral("acEdit"), QStringLiteral("编辑"));
    nacEdit->setAction(acEdit);
    // acEdit has no shortcut, so F2 belongs to the menu entry alone.
    nacEdit->setShortCut(QKeySequence(Qt::Key_F2));
    auto *sep = new TMenuItem(&menu, QStringLiteral("Nac_Sep1"));
    // A caption of a single dash turns the entry into a separator line.
    sep->setCaption(QStringLiteral("-"));
    menu.Items()->Add(nacDel);
    menu.Items()->Add(sep);
    menu.Items()->Add(nacUndo);
    menu.Items()->Add(nacEdit);

    QCOMPARE(nacDel->Caption(), QStringLiteral("删除"));
    QCOMPARE(nacDel->ShortCut(), QKeySequence(Qt::Key_Delete));
    QCOMPARE(nacUndo->Caption(), QStringLiteral("撤回"));
    // The caption of the bound action changes, and the next check shows that the entry's own text
    // is not overwritten.
    acUndo->setCaption(QStringLiteral("取消复核"));
    QCOMPARE(nacUndo->Caption(), QStringLiteral("撤回"));    // own caption stays
    QCOMPARE(nacEdit->ShortCut(), QKeySequence(Qt::Key_F2));
    QVERIFY(sep->IsLine());
    QVERIFY(sep->menuAction()->isSeparator());
    // The separator counts as an action of the menu: four entries give four actions, and the undo
    // entry is at position 2 after the line at 1.
    QCOMPARE(menu.actions().size(), 4);
    QCOMPARE(menu.actions().at(2)->text(), QStringLiteral("撤回"));
    a.acDel->setVisible(false);
    QVERIFY(!nacDel->menuAction()->isVisible());
    a.acDel->setVisible(true);
    // Detaching keeps what the entry showed.
    nacDel->setAction(nullptr);
    // After detaching, the entry holds the last caption as its own, so renaming the action has no
    // effect on it.
    QCOMPARE(nacDel->Caption(), QStringLiteral("删除"));
    a.acDel->setCaption(QStringLiteral("移除"));
    QCOMPARE(nacDel->Caption(), QStringLiteral("删除"));
}

void TestActions::menuLineEntriesAreSeparators()
{
    TPopupMenu menu(form, QStringLiteral("pmGrid"));
    const QStringList captions{QStringLiteral("查看"), QStringLiteral("-"), QStringLiteral("隐藏列"),
                               QStringLiteral("-"), QStringLiteral("导出")};
    for (const QString &c : captions) {
        auto *item = new TMenuItem(&menu);
        item->setCaption(c);
        menu.Items()->Add(item);
    }
    // The same entries as Qt builds them, for the line's look.
    QMenu plain(form);
    plain.addAction(captions.at(0));
    plain.addSeparator();
    plain.addAction(captions.at(2));
    plain.addSeparator();
    plain.addAction(captions.at(4));

    menu.popup(QPoint(10, 10));
    plain.popup(QPoint(300, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    // The dashes sit at positions 1 and 3 of the captions, and the plain menu has its separators
    // at the same positions, so the heights can be compared pairwise.
    for (int i : {1, 3}) {
        QVERIFY(menu.actions().at(i)->isSeparator());
        QCOMPARE(menu.actionGeometry(menu.actions().at(i)).height(), plain.actionGeometry(plain.actions().at(i)).height());
    }
    QCOMPARE(menu.sizeHint(), plain.sizeHint());
    // Renders the menu and collects the texts drawn. This catches a dash painted as text even when
    // the action claims to be a separator.
    const QStringList painted = [&] {
        QStringList out;
        for (const TextRecorder::Text &t : TextRecorder::render(&menu))
            out << t.text;
        return out;
    }();
    QVERIFY2(!painted.contains(QStringLiteral("-")), qPrintable(painted.join(u'|')));
    QVERIFY(painted.contains(QStringLiteral("隐藏列")));

    // A line turned into an entry shows its caption, and back.
    TMenuItem *line = menu.Items()->Items(1);
    QVERIFY(line->IsLine());
    line->setCaption(QStringLiteral("刷新"));
    QVERIFY(!menu.actions().at(1)->isSeparator());
    QCOMPARE(menu.actions().at(1)->text(), QStringLiteral("刷新"));
    line->setCaption(QStringLiteral("-"));
    QVERIFY(menu.actions().at(1)->isSeparator());
    QCOMPARE(line->Caption(), QStringLiteral("-"));
    // Both popups are still open and are closed before they go out of scope.
    menu.hide();
    plain.hide();
}

void TestActions::menuClickRunsActionOrHandler()
{
    Panel a(form, QStringLiteral("frameA"));
    TPopupMenu menu(form);
    auto *viaAction = new TMenuItem(&menu);
    viaAction->setAction(a.acAdd);
    auto *own = new TMenuItem(&menu);
    own->setCaption(QStringLiteral("复制"));
    int ownClicks = 0;
    own->OnClick = [&](QObject *s) {
        QCOMPARE(s, own);
        ++ownClicks;
    };
    menu.Items()->Add(viaAction);
    menu.Items()->Add(own);
    int popups = 0;
    int updates = 0;
    menu.OnPopup = [&](QObject *) { ++popups; };
    a.acAdd->OnUpdate = [&](QObject *) { ++updates; };
    form->show();
    // The own Popup method is used rather than QMenu's popup, so that OnPopup and the updates of
    // bound actions take place.
    menu.Popup(form, form->mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(menu.isVisible());
    QCOMPARE(popups, 1);
    QVERIFY(updates >= 1);   // bound actions update before the menu shows
    // Clicks the middle of the entry as it is laid out, so the geometry has to be valid, which is
    // why the menu must be visible first. The click closes the menu, and it is popped up again for
    // the second entry.
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(viaAction->menuAction()).center());
    QCOMPARE(a.adds, 1);
    menu.Popup(form, form->mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(menu.isVisible());
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(own->menuAction()).center());
    QCOMPARE(ownClicks, 1);
    // The second click ran the entry's own handler and left the action of the first entry alone.
    QCOMPARE(a.adds, 1);
}

void TestActions::menuDefaultFindAndRuntimeEntries()
{
    TPopupMenu menu(form);
    auto *open = new TMenuItem(&menu, QStringLiteral("NacOpen"));
    open->setCaption(QStringLiteral("查看"));
    auto *edit = new TMenuItem(&menu, QStringLiteral("NacEdit"));
    edit->setCaption(QStringLiteral("&Edit"));
    menu.Items()->Add(open);
    menu.Items()->Add(edit);
    open->setDefault(true);
    QCOMPARE(menu.DefaultItem(), open);
    QVERIFY(open->menuAction()->font().bold());
    edit->setDefault(true);
    // A menu has one default entry: making the second one the default clears the mark on the
    // first.
    QCOMPARE(menu.DefaultItem(), edit);
    QVERIFY(!open->Default());
    // Find compares captions without the ampersand and without regard to case, so "edit" matches
    // "&Edit".
    QCOMPARE(menu.Items()->Find(QStringLiteral("edit")), edit);
    // Nothing has this caption yet, so the result is null. The same search succeeds once the entry
    // is added below.
    QCOMPARE(menu.Items()->Find(QStringLiteral("显示")), nullptr);
    // A submenu made at run time with tagged, checked entries.
    auto *show = new TMenuItem(&menu);
    show->setCaption(QStringLiteral("显示"));
    menu.Items()->Add(show);
    for (int i = 0; i < 3; ++i) {
        auto *e = new TMenuItem(&menu);
        e->setCaption(QStringLiteral("列%1").arg(i));
        e->setTag(i);
        // Checks entries 0 and 2 and leaves 1 unchecked, so both states can be told apart later.
        e->setChecked(i != 1);
        show->Add(e);
    }
    QCOMPARE(menu.Items()->Find(QStringLiteral("显示")), show);
    // Adding children to an entry is enough to give its action a submenu.
    QVERIFY(show->menuAction()->menu());
    QCOMPARE(show->Count(), 3);
    TMenuItem *second = show->Find(QStringLiteral("列1"));
    QCOMPARE(second->Tag(), 1);
    QVERIFY(!second->Checked());
    QVERIFY(show->Items(0)->menuAction()->isChecked());
    // The search goes up through the submenu to the popup menu at the top, not to the entry that
    // directly holds this one.
    QCOMPARE(second->GetParentMenu(), &menu);
    // Clicking a checked entry leaves the check mark to code.
    int clicks = 0;
    show->Items(0)->OnClick = [&](QObject *) { ++clicks; };
    // Triggering a checkable QAction flips its check mark by default. Both the entry and its
    // action must still be checked afterwards.
    show->Items(0)->menuAction()->trigger();
    QCOMPARE(clicks, 1);
    QVERIFY(show->Items(0)->Checked());
    QVERIFY(show->Items(0)->menuAction()->isChecked());
    show->Delete(2);
    QCOMPARE(show->Count(), 2);
    // This search goes by object name, not by caption: the entry named NacEdit shows "&Edit".
    QCOMPARE(menu.FindItemByName(QStringLiteral("NacEdit")), edit);
}

void TestActions::menuShortcutOfFocusedControl()
{
    Panel a(form, QStringLiteral("frameA"));
    auto *grid = new QWidget(form);
    grid->setFocusPolicy(Qt::StrongFocus);
    form->layout()->addWidget(grid);
    TPopupMenu menu(form);
    auto *acEdit = new TAction(a.list, QStringLiteral("acEdit"), QStringLiteral("编辑"));
    int edits = 0;
    acEdit->OnExecute = [&](QObject *) { ++edits; };
    auto *nacEdit = new TMenuItem(&menu);
    nacEdit->setAction(acEdit);
    // The key is set on the menu entry, not on the action. If the action had it, the form's action
    // list would answer F2 everywhere and the last check would fail.
    nacEdit->setShortCut(QKeySequence(Qt::Key_F2));
    menu.Items()->Add(nacEdit);
    // Ties the menu to the grid, so its shortcuts apply to keys sent there without the menu being
    // opened.
    TPopupMenu::Attach(grid, &menu);
    form->show();
    QTest::keyClick(grid, Qt::Key_F2);
    QCOMPARE(edits, 1);
    QTest::keyClick(form, Qt::Key_F2);   // outside the grid the menu has no say
    QCOMPARE(edits, 1);
}

// Supplies main with an application object, which widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestActions)
#include "tst_actions.moc"
