#pragma once
// Properties every value control publishes under the names the forms look up by name
// (Enabled, TabStop, Color, Hint, Left, Top, Width, Height). Each class lists the Q_PROPERTY
// lines itself (moc reads no macros) and gets the accessors from QY_CONTROL_ACCESSORS.
#include "qylib_export.h"
#include <QColor>
#include <QWidget>

// TabStop off keeps the control reachable by mouse only.
QYLIB_EXPORT void qySetTabStop(QWidget *w, bool on);
QYLIB_EXPORT bool qyTabStop(const QWidget *w);
// The control's face colour (the edit field's background); invalid = the style's own.
QYLIB_EXPORT void qySetColor(QWidget *w, const QColor &c);
QYLIB_EXPORT QColor qyColor(const QWidget *w);

#define QY_CONTROL_ACCESSORS                                                       \
public:                                                                            \
    bool qyEnabled() const { return isEnabled(); }                                 \
    void setQyEnabled(bool e) { setEnabled(e); }                                   \
    bool TabStop() const { return qyTabStop(this); }                               \
    void setTabStop(bool on) { qySetTabStop(this, on); }                           \
    QColor Color() const { return qyColor(this); }                                 \
    void setColor(const QColor &c) { qySetColor(this, c); }                        \
    QString Hint() const { return toolTip(); }                                     \
    void setHint(const QString &h) { setToolTip(h); }                              \
    int Left() const { return x(); }                                               \
    void setLeft(int v) { move(v, y()); }                                          \
    int Top() const { return y(); }                                                \
    void setTop(int v) { move(x(), v); }                                           \
    int Width() const { return width(); }                                          \
    void setWidth(int v) { resize(v, height()); }                                  \
    int Height() const { return height(); }                                        \
    void setHeight(int v) { resize(width(), v); }

#define QY_CONTROL_PROPERTIES_DOC /* Enabled TabStop Color Hint Left Top Width Height */
