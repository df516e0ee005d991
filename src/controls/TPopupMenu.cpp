/*
 * Keeps a tree of menu entries in step with Qt menus. Entries hold their own state and a QAction,
 * which refresh() recomputes from that state and the bound action after a change; attaching an
 * entry puts its QAction into the parent's QMenu. A popup menu owns a root entry without a
 * QAction, whose children are the top-level entries. Showing the menu runs OnPopup and then
 * updates the bound actions, while IsShortCut searches the same tree and clicks the entry it
 * finds.
 */
#include "TPopupMenu.h"

#include <QFont>
#include <QVariant>

namespace {
QString plainCaption(QString c)
{
    c.remove(QLatin1Char('&'));
    return c;
}
} // namespace

// ---------------------------------------------------------------- TMenuItem

TMenuItem::TMenuItem(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
    m_qaction = new QAction(this);
    m_qaction->setShortcutContext(Qt::WidgetShortcut);
    connect(m_qaction, &QAction::triggered, this, [this] {
        // The check mark is the entry's own state, not toggled by Qt.
        if (m_qaction->isCheckable())
            m_qaction->setChecked(m_checked);
        // Runs after the check mark is put back, so a handler that calls setChecked has the last
        // word.
        Click();
    });
    refresh();
}

TMenuItem::TMenuItem(TPopupMenu *menu, RootTag) : QObject(menu), m_sub(menu), m_rootMenu(menu)
{
}

TMenuItem::~TMenuItem()
{
    // Both directions of the tree link are cut here. Children owned by this object are destroyed
    // later by QObject, when m_items no longer exists, so they must not find a parent to remove
    // themselves from.
    if (m_parentItem)
        m_parentItem->m_items.removeAll(this);
    for (TMenuItem *c : std::as_const(m_items))
        c->m_parentItem = nullptr;
    // The root's m_sub is the popup menu that owns the root, so only a submenu made by subMenu()
    // is deleted.
    if (m_sub && !m_rootMenu)
        delete m_sub;
}

QString TMenuItem::Caption() const
{
    if (!m_ownCaption && m_action)
        return m_action->Caption();
    return m_caption;
}

void TMenuItem::setCaption(const QString &c)
{
    m_caption = c;
    // Setting the very caption the action has leaves the entry following the action, so later
    // changes of the action's caption still show.
    m_ownCaption = !(m_action && c == m_action->Caption());
    refresh();
}

QKeySequence TMenuItem::ShortCut() const
{
    if (!m_ownShortCut && m_action)
        return m_action->ShortCut();
    return m_shortCut;
}

void TMenuItem::setShortCut(const QKeySequence &k)
{
    m_shortCut = k;
    // Unlike a caption, a shortcut set here counts as the entry's own even when it is empty or
    // equals the action's; an empty one thus hides the action's shortcut.
    m_ownShortCut = true;
    refresh();
}

void TMenuItem::setVisible(bool v)
{
    m_visible = v;
    refresh();
}

bool TMenuItem::IsShown() const
{
    return m_visible && (!m_action || m_action->isVisible());
}

bool TMenuItem::Enabled() const
{
    return m_enabled && (!m_action || m_action->isEnabled());
}

void TMenuItem::setEnabled(bool e)
{
    m_enabled = e;
    refresh();
}

void TMenuItem::setChecked(bool c)
{
    m_checked = c;
    refresh();
}

void TMenuItem::setDefault(bool d)
{
    if (d && m_parentItem) {
        // One default entry per menu.
        for (TMenuItem *s : std::as_const(m_parentItem->m_items))
            if (s != this && s->m_default) {
                s->m_default = false;
                s->refresh();
            }
    }
    m_default = d;
    refresh();
}

void TMenuItem::setAction(TAction *a)
{
    if (a == m_action)
        return;
    if (m_action) {
        if (!m_ownCaption) {
            m_caption = m_action->Caption();
            m_ownCaption = true;
        }
        if (!m_ownShortCut) {
            m_shortCut = m_action->ShortCut();
            m_ownShortCut = true;
        }
        disconnect(m_actionConn);
    }
    m_action = a;
    if (a) {
        // A caption or shortcut the entry already holds wins over the new action's, unless it is
        // empty or the same.
        m_ownCaption = !m_caption.isEmpty() && m_caption != a->Caption();
        m_ownShortCut = !m_shortCut.isEmpty() && m_shortCut != a->ShortCut();
        m_actionConn = connect(a, &TAction::actionChanged, this, &TMenuItem::refresh);
        // QPointer is already null when destroyed is emitted, so this refresh shows the entry's
        // own values.
        connect(a, &QObject::destroyed, this, &TMenuItem::refresh);
    }
    refresh();
}

int TMenuItem::MenuIndex() const
{
    return m_parentItem ? m_parentItem->m_items.indexOf(const_cast<TMenuItem *>(this)) : -1;
}

QMenu *TMenuItem::subMenu(bool create)
{
    if (!m_sub && create && m_qaction) {
        m_sub = new QMenu;
        m_qaction->setMenu(m_sub);
    }
    return m_sub;
}

void TMenuItem::attachChild(int index, TMenuItem *item)
{
    // Detaching comes first, so index counts positions without the item: Insert(2, A) on [A, B, C]
    // works on [B, C] and gives [B, C, A].
    if (item->m_parentItem)
        item->m_parentItem->Remove(item);
    if (index < 0 || index > m_items.size())
        index = int(m_items.size());
    QMenu *menu = subMenu(true);
    // Must be read before the insert, after which this position holds the new item itself. Null
    // makes Qt append.
    QAction *before = index < m_items.size() ? m_items.at(index)->m_qaction : nullptr;
    m_items.insert(index, item);
    item->m_parentItem = this;
    if (menu && item->m_qaction)
        menu->insertAction(before, item->m_qaction);
    // A default set before the entry had a parent could not clear its siblings' flags; setting it
    // again does.
    if (item->m_default)
        item->setDefault(true);
}

void TMenuItem::Add(TMenuItem *item)
{
    attachChild(int(m_items.size()), item);
}

void TMenuItem::Insert(int index, TMenuItem *item)
{
    attachChild(index, item);
}

void TMenuItem::Remove(TMenuItem *item)
{
    if (!m_items.removeOne(item))
        return;
    if (m_sub && item->m_qaction)
        m_sub->removeAction(item->m_qaction);
    item->m_parentItem = nullptr;
}

void TMenuItem::Delete(int index)
{
    TMenuItem *item = m_items.value(index);
    if (!item)
        return;
    Remove(item);
    delete item;
}

void TMenuItem::Clear()
{
    while (!m_items.isEmpty())
        Delete(int(m_items.size()) - 1);
}

TMenuItem *TMenuItem::Find(const QString &caption) const
{
    const QString want = plainCaption(caption);
    for (TMenuItem *c : m_items)
        if (plainCaption(c->Caption()).compare(want, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

TPopupMenu *TMenuItem::GetParentMenu() const
{
    const TMenuItem *i = this;
    while (i->m_parentItem)
        i = i->m_parentItem;
    return i->m_rootMenu;
}

void TMenuItem::Click()
{
    if (OnClick) {
        // Calling a copy lets the handler assign a new OnClick while it runs.
        const TNotifyEvent h = OnClick;
        h(this);
    } else if (m_action) {
        m_action->Execute();
    }
}

void TMenuItem::InitiateActions()
{
    for (TMenuItem *c : std::as_const(m_items)) {
        if (c->m_action)
            c->m_action->Update();
        c->InitiateActions();
    }
}

void TMenuItem::refresh()
{
    if (!m_qaction)
        return;
    const QString cap = Caption();
    const bool line = cap == QLatin1String("-");
    m_qaction->setSeparator(line);
    // A separator with a text is a titled section to the style, drawn with the text.
    m_qaction->setText(line ? QString() : cap);
    m_qaction->setShortcut(ShortCut());
    m_qaction->setVisible(IsShown());
    m_qaction->setEnabled(Enabled());
    // Checkable only while checked, so Qt toggles just checked entries on a click, and the
    // triggered handler undoes that.
    m_qaction->setCheckable(m_checked);
    m_qaction->setChecked(m_checked);
    QFont f = m_qaction->font();
    if (f.bold() != m_default) {
        f.setBold(m_default);
        m_qaction->setFont(f);
    }
}

// ---------------------------------------------------------------- TPopupMenu

TPopupMenu::TPopupMenu(QWidget *owner, const QString &name) : QMenu(owner)
{
    setObjectName(name);
    m_root = new TMenuItem(this, TMenuItem::RootTag{});
    connect(this, &QMenu::aboutToShow, this, &TPopupMenu::aboutToShowMenu);
}

TPopupMenu::~TPopupMenu()
{
    // Deleted by hand so the entries lose their parent link before QObject destroys those the menu
    // owns.
    delete m_root;
    m_root = nullptr;
}

namespace {
TMenuItem *findDefault(const TMenuItem *parent)
{
    // Looks at direct children only; a default entry inside a submenu is not found.
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem *c = parent->Items(i);
        if (c->Default())
            return c;
    }
    return nullptr;
}

TMenuItem *findByName(const TMenuItem *parent, const QString &name)
{
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem *c = parent->Items(i);
        if (c->objectName() == name)
            return c;
        if (TMenuItem *d = findByName(c, name))
            return d;
    }
    return nullptr;
}

TMenuItem *findShortCut(const TMenuItem *parent, const QKeySequence &key)
{
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem *c = parent->Items(i);
        // An entry with children is searched but never matched by its own shortcut.
        if (c->Count() > 0) {
            if (TMenuItem *d = findShortCut(c, key))
                return d;
            continue;
        }
        if (c->IsLine() || c->ShortCut().isEmpty() || c->ShortCut() != key)
            continue;
        // The menu may not have been opened lately, so the action is updated before its visible
        // and enabled state is tested. An entry that fails the test is passed over, and a later
        // one with the same key can still match.
        if (c->Action())
            c->Action()->Update();
        if (c->IsShown() && c->Enabled())
            return c;
    }
    return nullptr;
}
} // namespace

TMenuItem *TPopupMenu::DefaultItem() const
{
    return findDefault(m_root);
}

TMenuItem *TPopupMenu::FindItemByName(const QString &name) const
{
    return findByName(m_root, name);
}

void TPopupMenu::aboutToShowMenu()
{
    if (OnPopup) {
        const TNotifyEvent h = OnPopup;
        h(this);
    }
    // Comes after OnPopup, so entries the handler adds or binds are updated too.
    m_root->InitiateActions();
}

void TPopupMenu::Popup(QWidget *component, const QPoint &globalPos)
{
    // Set before popup(), which emits aboutToShow, so OnPopup already sees the new component.
    m_component = component;
    popup(globalPos);
}

bool TPopupMenu::IsShortCut(const QKeySequence &key)
{
    TMenuItem *item = findShortCut(m_root, key);
    if (!item)
        return false;
    item->Click();
    return true;
}

void TPopupMenu::Attach(QWidget *control, TPopupMenu *menu)
{
    if (control)
        control->setProperty("qyPopupMenu", QVariant::fromValue<QObject *>(menu));
}

TPopupMenu *TPopupMenu::PopupMenuOf(const QWidget *control)
{
    if (!control)
        return nullptr;
    // After Attach with a null menu the property is valid but holds null, and the cast below
    // returns null.
    const QVariant v = control->property("qyPopupMenu");
    if (!v.isValid())
        return nullptr;
    return qobject_cast<TPopupMenu *>(v.value<QObject *>());
}
