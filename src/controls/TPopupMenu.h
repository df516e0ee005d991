#pragma once
// Popup menus whose entries are bound to actions or carry their own caption, shortcut and
// click handler. An entry bound to an action shows the action's caption, shortcut, enabled
// and visible state unless it has a caption or shortcut of its own; clicking it runs its own
// OnClick when set, else executes the action. One entry of a menu can be the default entry
// (drawn bold). Entries form a tree: an entry with children is a submenu.
#include "qylib_export.h"
#include "TAction.h"
#include <QMenu>
#include <QPointer>

class TPopupMenu;

class QYLIB_EXPORT TMenuItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QKeySequence ShortCut READ ShortCut WRITE setShortCut)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(bool Checked READ Checked WRITE setChecked)
    Q_PROPERTY(bool Default READ Default WRITE setDefault)
    Q_PROPERTY(int Tag READ Tag WRITE setTag)
public:
    explicit TMenuItem(QObject *owner = nullptr, const QString &name = QString());
    ~TMenuItem() override;

    // Caption "-" makes a separator.
    QString Caption() const;
    void setCaption(const QString &c);
    bool IsLine() const { return Caption() == QLatin1String("-"); }
    QKeySequence ShortCut() const;
    void setShortCut(const QKeySequence &k);
    // Own visibility; an entry bound to an action is shown only while the action is visible.
    bool Visible() const { return m_visible; }
    void setVisible(bool v);
    bool IsShown() const;
    bool Enabled() const;
    void setEnabled(bool e);
    bool Checked() const { return m_checked; }
    void setChecked(bool c);
    bool Default() const { return m_default; }
    void setDefault(bool d);
    int Tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }

    TAction *Action() const { return m_action; }
    // Detaching keeps the caption and shortcut the entry showed.
    void setAction(TAction *a);

    // Children.
    int Count() const { return int(m_items.size()); }
    TMenuItem *Items(int i) const { return m_items.value(i); }
    TMenuItem *Parent() const { return m_parentItem; }
    int MenuIndex() const;
    int IndexOf(const TMenuItem *item) const { return m_items.indexOf(const_cast<TMenuItem *>(item)); }
    void Add(TMenuItem *item);
    void Insert(int index, TMenuItem *item);
    void Remove(TMenuItem *item);     // detaches; the item stays alive
    void Delete(int index);           // removes and destroys
    void Clear();
    // Child whose caption matches, ignoring "&" and letter case; null when none.
    TMenuItem *Find(const QString &caption) const;
    TPopupMenu *GetParentMenu() const;

    // Own OnClick when set, else the action's Execute.
    void Click();
    TNotifyEvent OnClick;

    // The QAction that stands for this entry in the Qt menu.
    QAction *menuAction() const { return m_qaction; }
    // Runs the update handlers of the bound actions of this entry and its children.
    void InitiateActions();

private:
    friend class TPopupMenu;
    struct RootTag {};
    TMenuItem(TPopupMenu *menu, RootTag);   // the root of a popup menu
    QMenu *subMenu(bool create);
    void attachChild(int index, TMenuItem *item);
    void refresh();

    QPointer<TAction> m_action;
    QMetaObject::Connection m_actionConn;
    QString m_caption;
    bool m_ownCaption = false;
    QKeySequence m_shortCut;
    bool m_ownShortCut = false;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_checked = false;
    bool m_default = false;
    int m_tag = 0;
    QAction *m_qaction = nullptr;     // null for the root
    QMenu *m_sub = nullptr;           // the popup menu itself for the root
    TMenuItem *m_parentItem = nullptr;
    TPopupMenu *m_rootMenu = nullptr; // set for the root only
    QList<TMenuItem *> m_items;
};

class QYLIB_EXPORT TPopupMenu : public QMenu
{
    Q_OBJECT
    Q_PROPERTY(bool AutoHotkeys READ AutoHotkeys WRITE setAutoHotkeys)
public:
    explicit TPopupMenu(QWidget *owner = nullptr, const QString &name = QString());
    ~TPopupMenu() override;

    TMenuItem *Items() const { return m_root; }
    TMenuItem *DefaultItem() const;
    // Searches the whole tree by component name.
    TMenuItem *FindItemByName(const QString &name) const;

    // Raised each time the menu is about to show, before the bound actions update.
    TNotifyEvent OnPopup;
    // The control the menu was last opened on.
    QWidget *PopupComponent() const { return m_component; }
    void setPopupComponent(QWidget *w) { m_component = w; }
    // Opens the menu (does not wait) for `component` at a global position.
    void Popup(QWidget *component, const QPoint &globalPos);

    // Clicks the first shown, enabled entry with this shortcut; whether one ran.
    bool IsShortCut(const QKeySequence &key);

    bool AutoHotkeys() const { return m_autoHotkeys; }
    void setAutoHotkeys(bool on) { m_autoHotkeys = on; }

    // The popup menu of a control (set with Attach), as the shortcut dispatch looks it up.
    static void Attach(QWidget *control, TPopupMenu *menu);
    static TPopupMenu *PopupMenuOf(const QWidget *control);

private:
    void aboutToShowMenu();
    TMenuItem *m_root;
    QPointer<QWidget> m_component;
    bool m_autoHotkeys = true;
};
