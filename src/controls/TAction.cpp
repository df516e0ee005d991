/*
 * Links actions and action lists to the keyboard and to idle time. The first list created with an
 * application running installs a key filter on it, and a connection to the event dispatcher drives
 * ProcessIdle. A key press is offered to the popup menus from the focused widget up to its window,
 * then to the form's lists in their kept order, until one executes an action. Idle time runs the
 * OnUpdate handlers, so enabled states follow the program. Lists register themselves in
 * allLists(), and Form() ties each to a window through its parents.
 */
#include "TAction.h"
#include "TPopupMenu.h"

#include <QAbstractEventDispatcher>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

// Every live action list, in creation order.
QList<QPointer<TActionList>> &allLists()
{
    static QList<QPointer<TActionList>> lists;
    return lists;
}

// The shortcut order a form keeps of its action lists.
class FormListOrder : public QObject
{
public:
    // Being a child of the form, it is deleted with it; the object name is what orderOf searches
    // for.
    explicit FormListOrder(QWidget *form) : QObject(form) { setObjectName(QStringLiteral("qy_actionListOrder")); }
    QList<QPointer<TActionList>> order;
};

FormListOrder *orderOf(QWidget *form, bool create)
{
    for (QObject *c : form->children())
        if (c->objectName() == QLatin1String("qy_actionListOrder"))
            return static_cast<FormListOrder *>(c);
    return create ? new FormListOrder(form) : nullptr;
}

bool isTextEditor(QObject *o)
{
    if (qobject_cast<QLineEdit *>(o) || qobject_cast<QTextEdit *>(o) || qobject_cast<QPlainTextEdit *>(o)
        || qobject_cast<QAbstractSpinBox *>(o))
        return true;
    // A combo box without an edit field takes no typed text, so plain keys may act as shortcuts
    // there.
    if (auto *cb = qobject_cast<QComboBox *>(o))
        return cb->isEditable();
    return false;
}

// Application-wide key hook: popup-menu shortcuts of the focus chain first, then the
// form's action lists.
class ShortCutHook : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto *ke = static_cast<QKeyEvent *>(event);
        const int key = ke->key();
        // A modifier pressed alone is not a shortcut yet; the filter waits for the key that
        // follows.
        if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Control
            || key == Qt::Key_Alt || key == Qt::Key_Meta)
            return false;
        // Without the keypad flag, Ctrl and plus on the keypad equals the same keys on the main
        // block.
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
        const bool commandKey = (mods & (Qt::ControlModifier | Qt::AltModifier))
                                || (key >= Qt::Key_F1 && key <= Qt::Key_F35);
        // Plain and shifted keys in an editor are typing and pass through; Ctrl, Alt and function
        // keys are still looked up.
        if (!commandKey && isTextEditor(watched))
            return false;
        auto *w = static_cast<QWidget *>(watched);
        const QKeySequence seq = keySequenceOf(key, mods);
        // Stops after the window itself, so menus of an owner window are not asked.
        for (QWidget *p = w; p; p = p->isWindow() ? nullptr : p->parentWidget()) {
            if (TPopupMenu *m = TPopupMenu::PopupMenuOf(p))
                if (m->IsShortCut(seq))
                    return true;
        }
        // Returning true swallows the key press, so the focused widget does not see a key that ran
        // an action.
        return TActionList::DispatchShortCut(w->window(), seq);
    }
};

bool g_hooked = false;
bool g_idleHooked = false;
bool g_inIdle = false;

void installHooks()
{
    if (!QCoreApplication::instance())
        return;
    if (!g_hooked) {
        g_hooked = true;
        qApp->installEventFilter(new ShortCutHook(qApp));
    }
    // Has its own flag because the dispatcher can still be missing when the key filter is
    // installed; the next list created tries again.
    if (!g_idleHooked) {
        if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance()) {
            g_idleHooked = true;
            QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, qApp, [] { TActionList::ProcessIdle(); });
        }
    }
}

} // namespace

QKeySequence keySequenceOf(int key, Qt::KeyboardModifiers modifiers)
{
    // Keeps the four modifiers a shortcut can have, so that other flags cannot spoil the
    // comparison.
    modifiers &= (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Enter on the keypad and Return are the same key to a user.
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

// ---------------------------------------------------------------- TAction

TAction::TAction(QObject *owner, const QString &name) : QAction(owner)
{
    setObjectName(name);
    // A menu or button click arrives as triggered and so takes the same path as a shortcut.
    connect(this, &QAction::triggered, this, [this] { Execute(); });
    connect(this, &QAction::changed, this, &TAction::actionChanged);
    if (auto *list = qobject_cast<TActionList *>(owner))
        setActionList(list);
}

TAction::TAction(TActionList *list, const QString &name, const QString &caption,
                 const QKeySequence &shortCut, int imageIndex)
    : TAction(static_cast<QObject *>(list), name)
{
    setCaption(caption);
    setShortCut(shortCut);
    setImageIndex(imageIndex);
}

TAction::~TAction()
{
    if (m_list)
        m_list->removeAction(this);
}

void TAction::setCaption(const QString &c)
{
    if (c == text())
        return;
    setText(c);
    // The tool tip follows the caption only until a hint is set.
    if (m_hint.isEmpty())
        setToolTip(c);
}

void TAction::setHint(const QString &h)
{
    m_hint = h;
    const QString full = Hint();
    const qsizetype bar = full.indexOf(QLatin1Char('|'));
    // A hint of "Save|Save the record" shows "Save" as tool tip and "Save the record" in the
    // status bar; without a bar both get the whole text.
    setToolTip(bar < 0 ? full : full.left(bar));
    setStatusTip(bar < 0 ? full : full.mid(bar + 1));
}

void TAction::setShortCut(const QKeySequence &k)
{
    m_shortCut = k;
    // Shown in menus; dispatched by the action lists, so Qt must not fire it on its own.
    setShortcutContext(Qt::WidgetShortcut);
    setShortcut(k);
}

void TAction::setImageIndex(int i)
{
    if (i == m_imageIndex)
        return;
    m_imageIndex = i;
    emitChanged();
}

void TAction::emitChanged()
{
    emit actionChanged();
}

void TAction::setActionList(TActionList *list)
{
    if (list == m_list)
        return;
    // Leaves the old list before joining the new one, so the action is never in two lists.
    if (m_list)
        m_list->removeAction(this);
    m_list = list;
    if (m_list) {
        m_list->addAction(this);
        // The list becomes the parent and therefore deletes the action with itself.
        if (parent() != m_list)
            setParent(m_list);
    }
}

bool TAction::Update()
{
    if (!OnUpdate)
        return false;
    // Copy: a handler may replace itself.
    const TNotifyEvent h = OnUpdate;
    h(this);
    return true;
}

bool TAction::Execute()
{
    // Refreshes the enabled state first, because the last idle pass may be out of date. The result
    // is true only if OnExecute ran.
    Update();
    if (!isEnabled() || !OnExecute)
        return false;
    const TNotifyEvent h = OnExecute;
    h(this);
    return true;
}

// ---------------------------------------------------------------- TActionList

TActionList::TActionList(QObject *owner) : QObject(owner)
{
    allLists().append(this);
    installHooks();
}

TActionList::~TActionList()
{
    // QObject deletes the child actions after this destructor body; with the link cut, their
    // destructors do not call back into a list that is already gone.
    for (TAction *a : std::as_const(m_actions))
        a->m_list = nullptr;
    allLists().removeAll(this);
    allLists().removeAll(nullptr);
}

QList<TAction *> TActionList::actions() const
{
    return m_actions;
}

void TActionList::addAction(TAction *a)
{
    if (!m_actions.contains(a))
        m_actions.append(a);
}

void TActionList::removeAction(TAction *a)
{
    m_actions.removeAll(a);
}

TAction *TActionList::FindAction(const QString &name) const
{
    for (TAction *a : m_actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void TActionList::UpdateActions()
{
    // Guarded before any handler runs: a handler may delete other actions of the list.
    QList<QPointer<TAction>> copy;
    copy.reserve(m_actions.size());
    for (TAction *a : std::as_const(m_actions))
        copy.append(a);
    // An action deleted by an earlier handler has become null in the copy and is skipped.
    for (const QPointer<TAction> &a : std::as_const(copy))
        if (a)
            a->Update();
}

TAction *TActionList::FindShortCut(const QKeySequence &key) const
{
    if (key.isEmpty())
        return nullptr;
    // A disabled match does not end the search: if two actions share a key, the first one enabled
    // after its update gets it.
    for (TAction *a : m_actions) {
        if (a->ShortCut().isEmpty() || a->ShortCut() != key)
            continue;
        a->Update();
        if (a->isEnabled())
            return a;
    }
    return nullptr;
}

bool TActionList::IsShortCut(const QKeySequence &key)
{
    // FindShortCut has already updated the action and Execute does so again, so OnUpdate handlers
    // must bear repeated calls.
    TAction *a = FindShortCut(key);
    return a && a->Execute();
}

QWidget *TActionList::Form() const
{
    // The nearest widget among the parents decides; a list without one belongs to no form and gets
    // no shortcuts.
    for (QObject *p = parent(); p; p = p->parent())
        if (p->isWidgetType())
            return static_cast<QWidget *>(p)->window();
    return nullptr;
}

QList<TActionList *> TActionList::FormActionLists(QWidget *form)
{
    QList<TActionList *> result;
    if (!form)
        return result;
    FormListOrder *ord = orderOf(form, true);
    QList<QPointer<TActionList>> kept;
    // Lists already ordered keep their places, while deleted ones and those moved to another form
    // drop out. Newcomers follow in creation order: with B, A kept and C new, the result is B, A,
    // C.
    for (const QPointer<TActionList> &l : std::as_const(ord->order))
        if (l && l->Form() == form) {
            kept.append(l);
            result.append(l);
        }
    for (const QPointer<TActionList> &l : std::as_const(allLists()))
        if (l && !result.contains(l.data()) && l->Form() == form) {
            kept.append(l);
            result.append(l);
        }
    ord->order = kept;
    return result;
}

void TActionList::BringToFront()
{
    QWidget *form = Form();
    if (!form)
        return;
    // Registers all lists of the form first, so the others keep their order behind this one: B, A,
    // C becomes C, B, A.
    FormActionLists(form);
    FormListOrder *ord = orderOf(form, true);
    ord->order.removeAll(this);
    ord->order.prepend(this);
}

bool TActionList::DispatchShortCut(QWidget *form, const QKeySequence &key)
{
    const QList<TActionList *> lists = FormActionLists(form);
    for (TActionList *l : lists) {
        QPointer<TActionList> guard(l);
        if (guard && l->IsShortCut(key))
            return true;
    }
    return false;
}

void TActionList::ProcessIdle()
{
    // A handler that opens a dialog runs a nested event loop, which goes idle as well; without
    // this test the handlers would be entered again.
    if (g_inIdle)
        return;
    struct Guard { Guard() { g_inIdle = true; } ~Guard() { g_inIdle = false; } } guard;
    // Works on a copy, since handlers may create or delete lists; deleted ones show up as null.
    const QList<QPointer<TActionList>> lists = allLists();
    for (const QPointer<TActionList> &l : lists) {
        if (!l)
            continue;
        QWidget *form = l->Form();
        // Lists on hidden forms are skipped, but a list without a form is still updated.
        if (form && !form->isVisible())
            continue;
        l->UpdateActions();
    }
}
