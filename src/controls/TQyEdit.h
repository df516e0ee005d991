#pragma once
// Single-line edits. TCustomEdit is the common base every edit kind derives from (the base
// dialog recognises edits by it); TEdit the plain edit; TQyEdit an edit with a kind
// (text, integer, float) that restricts what can be typed and an AllowEmpty setting;
// TqyEditButton an edit with a button at its right end.
#include "qylib_export.h"
#include "QyControlProps.h"
#include "TAction.h"
#include <QLineEdit>
#include <functional>

// Key-press handler: may change the character; a null character discards the key.
using TKeyPressEvent = std::function<void(QObject *sender, QChar &key)>;

class QYLIB_EXPORT TCustomEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText USER true)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(int MaxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(bool Enabled READ qyEnabled WRITE setQyEnabled)
    Q_PROPERTY(bool TabStop READ TabStop WRITE setTabStop)
    Q_PROPERTY(QColor Color READ Color WRITE setColor)
    Q_PROPERTY(QString Hint READ Hint WRITE setHint)
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    QY_CONTROL_ACCESSORS
public:
    explicit TCustomEdit(QWidget *parent = nullptr, const QString &name = QString());
    QString Text() const { return text(); }
    void SetText(const QString &t) { setText(t); }
    // Raised when the text changes (by the user or by code).
    TNotifyEvent OnChange;
    TKeyPressEvent OnKeyPress;

protected:
    void keyPressEvent(QKeyEvent *e) override;
};

class QYLIB_EXPORT TEdit : public TCustomEdit
{
    Q_OBJECT
public:
    explicit TEdit(QWidget *parent = nullptr, const QString &name = QString()) : TCustomEdit(parent, name) {}
};

enum TQyEditKind { ekText, ekInteger, ekFloat };

class QYLIB_EXPORT TQyEdit : public TEdit
{
    Q_OBJECT
    Q_PROPERTY(int EditKind READ editKindInt WRITE setEditKindInt)
    Q_PROPERTY(bool AllowEmpty READ AllowEmpty WRITE setAllowEmpty)
public:
    explicit TQyEdit(QWidget *parent = nullptr, const QString &name = QString());
    TQyEditKind EditKind() const { return m_kind; }
    void setEditKind(TQyEditKind k);
    bool AllowEmpty() const { return m_allowEmpty; }
    void setAllowEmpty(bool on) { m_allowEmpty = on; }
private:
    int editKindInt() const { return m_kind; }
    void setEditKindInt(int k) { setEditKind(TQyEditKind(k)); }
    TQyEditKind m_kind = ekText;
    bool m_allowEmpty = true;
};

class QYLIB_EXPORT TqyEditButton : public TEdit
{
    Q_OBJECT
    Q_PROPERTY(QString ButtonCaption READ ButtonCaption WRITE setButtonCaption)
public:
    explicit TqyEditButton(QWidget *parent = nullptr, const QString &name = QString());
    QString ButtonCaption() const;
    void setButtonCaption(const QString &c);
    QAction *Button() const { return m_button; }
    // Clicking the button (or Ctrl+Enter) runs it.
    TNotifyEvent OnButtonClick;
protected:
    void keyPressEvent(QKeyEvent *e) override;
private:
    QAction *m_button;
};
