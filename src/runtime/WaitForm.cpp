#include "WaitForm.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <utility>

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

// A text that replaced the opening one (the outcome) stays this long before the window goes.
constexpr int ReadableMs = 1000;

// The window after CloseWaitForm while its last text is still being read.
QPointer<QWidget> &lingerSlot()
{
    static QPointer<QWidget> w;
    return w;
}

struct TextState
{
    QElapsedTimer shown;   // since the current text went up
    bool replaced = false; // the current text is not the one the window opened with
};

TextState &textState()
{
    static TextState t;
    return t;
}

// A stay-on-top wait window would cover the question or message a long action asks on its
// way (its buttons among them): it steps aside while a modal window is up, and comes back after.
class ModalWatcher : public QObject
{
public:
    explicit ModalWatcher(QWidget *waitWindow) : QObject(waitWindow), m_wait(waitWindow)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Show && e->type() != QEvent::Hide)
            return false;
        auto *win = qobject_cast<QWidget *>(o);
        if (!win || !win->isWindow() || win == m_wait || !win->isModal())
            return false;
        if (e->type() == QEvent::Show && !m_modals.contains(win)) {
            m_modals.append(win);
            if (m_wait->isVisible()) {
                m_hidden = true;
                m_wait->hide();
            }
        } else if (e->type() == QEvent::Hide && m_modals.removeAll(win) && m_modals.isEmpty() && m_hidden) {
            m_hidden = false;
            m_wait->show();
        }
        return false;
    }

private:
    QWidget *m_wait;
    QList<QPointer<QWidget>> m_modals;
    bool m_hidden = false;
};

void showWindow(const QString &text)
{
    // Without a widget application there is nothing to show on.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QPointer<QWidget> &w = windowSlot();
    TextState &state = textState();
    state.replaced = bool(w);
    if (!w && lingerSlot()) {
        // Still up with the last outcome: take it back for the new work.
        w = lingerSlot();
        lingerSlot() = nullptr;
        if (auto *linger = w->findChild<QTimer *>(QStringLiteral("qyWaitLinger")))
            linger->stop();
        w->findChild<QProgressBar *>(QStringLiteral("pbWaitProgress"))->hide();
    }
    if (!w) {
        w = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
        w->setObjectName(QStringLiteral("qyWaitForm"));
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->setStyleSheet(QStringLiteral("#qyWaitForm { border: 1px solid palette(dark); }"));
        new ModalWatcher(w);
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
    state.shown.start();
    w->adjustSize();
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
    if (!w)
        return;
    QWidget *window = w;
    w = nullptr;
    const TextState &state = textState();
    const qint64 remaining = state.replaced && state.shown.isValid() ? ReadableMs - state.shown.elapsed() : 0;
    if (remaining <= 0) {
        window->close();
        return;
    }
    // Closed just after its outcome went up: the window stays for the rest of that time while
    // the caller goes on.
    lingerSlot() = window;
    auto *linger = window->findChild<QTimer *>(QStringLiteral("qyWaitLinger"));
    if (!linger) {
        linger = new QTimer(window);
        linger->setObjectName(QStringLiteral("qyWaitLinger"));
        linger->setSingleShot(true);
        QObject::connect(linger, &QTimer::timeout, window, [window] {
            if (lingerSlot() == window)
                lingerSlot() = nullptr;
            window->close();
        });
        // No timer runs once the event loop has ended.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, linger, [window] {
            if (lingerSlot() == window) {
                lingerSlot() = nullptr;
                window->close();
            }
        });
    }
    linger->start(int(remaining));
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
    return std::exchange(hooksSlot(), std::move(hooks));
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
