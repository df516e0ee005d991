/*
 * Shows a small borderless window with a text and an optional progress bar while the caller keeps
 * the GUI thread busy, so it paints itself instead of waiting for the event loop. Each public call
 * goes to the installed hooks when they have a show function, otherwise to the built-in window.
 * That window exists once per process: showing creates or reuses it, progress only updates an open
 * one, and closing removes it. Calls are not counted, so one close ends it however often it was
 * shown.
 */
#include "WaitForm.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {
WaitFormHooks &hooksSlot()
{
    static WaitFormHooks h;
    return h;
}

QPointer<QWidget> &windowSlot()
{
    // Turns null by itself when the widget is destroyed, so a stale window is never reused.
    static QPointer<QWidget> w;
    return w;
}

void showWindow(const QString &text)
{
    // Without a widget application there is nothing to show on.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QPointer<QWidget> &w = windowSlot();
    if (!w) {
        w = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
        w->setObjectName(QStringLiteral("qyWaitForm"));
        w->setAttribute(Qt::WA_DeleteOnClose);
        // The user's window stays active, and a later call can still centre on it.
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->setStyleSheet(QStringLiteral("#qyWaitForm { border: 1px solid palette(dark); }"));
        auto *layout = new QVBoxLayout(w);
        layout->setContentsMargins(24, 16, 24, 16);
        auto *label = new QLabel(w);
        label->setObjectName(QStringLiteral("lblWaitText"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        auto *bar = new QProgressBar(w);
        bar->setObjectName(QStringLiteral("pbWaitProgress"));
        bar->setTextVisible(true);
        bar->setFormat(QStringLiteral("%v / %m"));
        bar->setMinimumWidth(240);
        bar->hide();
        layout->addWidget(bar);
    }
    auto *label = w->findChild<QLabel *>(QStringLiteral("lblWaitText"));
    label->setText(text);
    w->adjustSize();
    // adjustSize fits the text; the minimum of 280 by 64 keeps short texts from giving a tiny
    // window.
    w->resize(qMax(w->width(), 280), qMax(w->height(), 64));
    QWidget *anchor = QApplication::activeWindow();
    const QRect area = anchor && anchor != w ? anchor->frameGeometry()
                       : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect());
    if (area.isValid())
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    w->show();
    w->raise();
    // The caller blocks next in a server call: paint the text now.
    w->repaint();
    // Lets the window system's events through but holds back clicks and keys, so the user cannot
    // start another action inside the caller's work.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QElapsedTimer &paintClock()
{
    static QElapsedTimer t;
    return t;
}

void showProgress(int done, int total)
{
    QWidget *w = windowSlot().data();
    if (!w)
        return;
    auto *bar = w->findChild<QProgressBar *>(QStringLiteral("pbWaitProgress"));
    // No known total: the bar is hidden and the text stays.
    if (total <= 0) {
        if (!bar->isHidden()) {
            bar->hide();
            w->adjustSize();
        }
        return;
    }
    // A bar that just appeared or got a new total is drawn at once, whatever the clock says.
    const bool first = bar->isHidden() || bar->maximum() != total;
    bar->setRange(0, total);
    // Kept within the range: 12 of 10 shows as 10 / 10.
    bar->setValue(qBound(0, done, total));
    if (first) {
        bar->show();
        w->adjustSize();
    }
    // Painting on every step would cost more than the work it shows; a few times a second
    // keeps the window alive, and the first and last steps are always drawn.
    QElapsedTimer &clock = paintClock();
    // The bar already has its new value; only the forced repaint and the event pass are skipped.
    // With steps of 10 ms about every fourth one gets them.
    if (!first && done < total && clock.isValid() && clock.elapsed() < 40)
        return;
    clock.start();
    w->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void closeWindow()
{
    QPointer<QWidget> &w = windowSlot();
    if (w) {
        w->close();
        // The closed widget is deleted later, from the event loop. Clearing the pointer now makes
        // the next show build a new window instead of reusing the closing one.
        w = nullptr;
    }
}
}

void ShowWaitForm(const QString &text)
{
    const WaitFormHooks &h = hooksSlot();
    if (h.show)
        h.show(text);
    else
        showWindow(text);
}

void CloseWaitForm()
{
    const WaitFormHooks &h = hooksSlot();
    // The show hook decides for closing too: with it set and no close hook, nothing happens.
    if (h.show) {
        if (h.close)
            h.close();
    } else {
        closeWindow();
    }
}

void SetWaitFormProgress(int done, int total)
{
    const WaitFormHooks &h = hooksSlot();
    if (h.show) {
        if (h.progress)
            h.progress(done, total);
    } else {
        showProgress(done, total);
    }
}

WaitFormHooks setWaitFormHooks(WaitFormHooks hooks)
{
    // The old hooks go back to the caller, who can restore them. Swap them while no wait window is
    // open, because closing uses whichever hooks are set at that moment.
    WaitFormHooks old = std::move(hooksSlot());
    hooksSlot() = std::move(hooks);
    return old;
}

QWidget *waitFormWindow()
{
    return windowSlot().data();
}

WaitCursorGuard::WaitCursorGuard()
    : m_on(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
{
    // Override cursors form a stack, so guards may nest; m_on makes the destructor pop only what
    // was pushed here.
    if (m_on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursorGuard::~WaitCursorGuard()
{
    if (m_on)
        QGuiApplication::restoreOverrideCursor();
}

WaitFormGuard::WaitFormGuard(const QString &text)
{
    ShowWaitForm(text);
}

WaitFormGuard::~WaitFormGuard()
{
    // With nested guards on the built-in window, the inner one closes it for the outer one too;
    // the outer guard's next setText opens it again.
    CloseWaitForm();
}

void WaitFormGuard::setText(const QString &text)
{
    ShowWaitForm(text);
}

void WaitFormGuard::setProgress(int done, int total)
{
    SetWaitFormProgress(done, total);
}
