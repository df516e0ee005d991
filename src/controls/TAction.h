#pragma once
// Actions and action lists.
//
// TAction is a QAction with a caption, a hint (the caption when none is set; the text before
// "|" is the short hint shown as tool tip), a shortcut, an index into the host's tool-bar image
// list, and two replaceable callbacks: OnExecute (what the action does) and OnUpdate (sets
// Enabled/Visible/... when the application goes idle). Either may be empty; an action without
// OnExecute does nothing when executed.
//
// TActionList owns actions. The update handlers of every list on a visible form run from
// TActionList::ProcessIdle(), which is called when the event loop is about to block.
// Shortcuts: each form keeps an ordered list of the action lists on it; a key goes to the
// first list holding an action with that shortcut that is enabled after its update handler
// ran. BringToFront() moves a list to the head of its form's order. Keys typed into a text
// editor without Ctrl/Alt stay with the editor.
#include "qylib_export.h"
#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <functional>

class TActionList;
class QWidget;

using TNotifyEvent = std::function<void(QObject *sender)>;

class QYLIB_EXPORT TAction : public QAction
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE setHint)
    Q_PROPERTY(QKeySequence ShortCut READ ShortCut WRITE setShortCut)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE setImageIndex)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(bool Checked READ Checked WRITE setChecked)
    Q_PROPERTY(int Tag READ Tag WRITE setTag)
public:
    // The action joins `list` when given (the list owns it), else belongs to `owner`.
    explicit TAction(QObject *owner = nullptr, const QString &name = QString());
    TAction(TActionList *list, const QString &name, const QString &caption,
            const QKeySequence &shortCut = QKeySequence(), int imageIndex = -1);
    ~TAction() override;

    QString Caption() const { return text(); }
    void setCaption(const QString &c);
    // Full hint; the caption while no hint of its own is set.
    QString Hint() const { return m_hint.isEmpty() ? text() : m_hint; }
    bool HasOwnHint() const { return !m_hint.isEmpty(); }
    void setHint(const QString &h);
    QKeySequence ShortCut() const { return m_shortCut; }
    void setShortCut(const QKeySequence &k);
    int ImageIndex() const { return m_imageIndex; }
    void setImageIndex(int i);
    bool Visible() const { return isVisible(); }
    bool Enabled() const { return isEnabled(); }
    bool Checked() const { return isChecked(); }
    int Tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }

    TActionList *ActionList() const { return m_list; }
    void setActionList(TActionList *list);

    // Runs OnUpdate (when set), then OnExecute when the action is enabled. Returns whether
    // OnExecute ran.
    bool Execute();
    // Runs OnUpdate; returns whether there was one.
    bool Update();

    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;

signals:
    // Any property a bound control shows changed (caption, image, enabled, visible, ...).
    void actionChanged();

private:
    friend class TActionList;
    void emitChanged();
    TActionList *m_list = nullptr;
    QString m_hint;
    QKeySequence m_shortCut;
    int m_imageIndex = -1;
    int m_tag = 0;
};

class QYLIB_EXPORT TActionList : public QObject
{
    Q_OBJECT
public:
    explicit TActionList(QObject *owner = nullptr);
    ~TActionList() override;

    int ActionCount() const { return int(m_actions.size()); }
    TAction *Actions(int i) const { return m_actions.value(i); }
    QList<TAction *> actions() const;
    TAction *FindAction(const QString &name) const;

    // Runs every action's update handler.
    void UpdateActions();
    // The first action with this shortcut that is enabled after its update; null if none.
    TAction *FindShortCut(const QKeySequence &key) const;
    // Executes the action FindShortCut answers; whether one ran.
    bool IsShortCut(const QKeySequence &key);

    // The form (top-level widget) this list belongs to: the window of its nearest widget
    // ancestor; null when it has none.
    QWidget *Form() const;
    // Moves this list to the head of its form's order.
    void BringToFront();

    // The action lists of a form, in shortcut order (lists that joined the form without
    // being ordered come last, in creation order).
    static QList<TActionList *> FormActionLists(QWidget *form);
    // Gives the key to the first list of the form that takes it.
    static bool DispatchShortCut(QWidget *form, const QKeySequence &key);
    // Idle processing: the update handlers of the lists on visible forms. Called when the
    // event loop is about to block; callable directly.
    static void ProcessIdle();

private:
    friend class TAction;
    void addAction(TAction *a);
    void removeAction(TAction *a);
    QList<TAction *> m_actions;
};

// Combines a key event's key and modifiers into a one-key sequence.
QYLIB_EXPORT QKeySequence keySequenceOf(int key, Qt::KeyboardModifiers modifiers);
