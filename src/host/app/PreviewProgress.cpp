/*
 * Drives a started PostingPreview call by call from a zero-interval timer, while a nested event
 * loop keeps the window responding. run arms the timer and blocks in the loop; step makes one
 * call, then arms the timer again or ends the run through finish. Cancelling goes through finish
 * too, whose done() emits the signal that quits the loop. m_preview and m_running tie these
 * methods together and are set only for the duration of run.
 */
#include "PreviewProgress.h"
#include "PostingPreview.h"
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Busy, not waiting: the arrow with the hourglass, so "取消" still looks clickable.
class BusyCursorGuard
{
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore; the destructor
    // gives it on every way out of the scope.
    BusyCursorGuard() { QGuiApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursorGuard() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would restore a second time and pop a cursor set by someone else.
    BusyCursorGuard(const BusyCursorGuard &) = delete;
    BusyCursorGuard &operator=(const BusyCursorGuard &) = delete;
};

} // namespace

PreviewProgress::PreviewProgress(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmPreviewProgress"));
    setWindowTitle(QStringLiteral("重分类预览"));
    setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    m_text = new QLabel(QStringLiteral("正在计算重分类预览，请稍候..."), this);
    m_text->setObjectName(QStringLiteral("lblWaitText"));
    m_text->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_text);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("pbProgress"));
    m_bar->setTextVisible(true);
    // Shows value and maximum, such as "500 / 1200".
    m_bar->setFormat(QStringLiteral("%v / %m"));
    m_bar->setMinimumWidth(280);
    layout->addWidget(m_bar);
    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &PreviewProgress::reject);
    m_next = new QTimer(this);
    // One shot with no delay: it fires when the event loop next comes round, and step arms it
    // again only if records remain.
    m_next->setSingleShot(true);
    m_next->setInterval(0);
    connect(m_next, &QTimer::timeout, this, &PreviewProgress::step);
}

PreviewProgress::Outcome PreviewProgress::run(PostingPreview &preview)
{
    m_preview = &preview;
    m_outcome = Outcome::Done;
    m_running = true;
    m_bar->setRange(0, preview.total());
    m_bar->setValue(preview.done());
    const BusyCursorGuard busy;
    QEventLoop loop;
    // Connected before the timer starts, so the end cannot be missed. The loop is local, so the
    // connection goes with it and repeated runs do not pile up.
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    raise();
    m_next->start();
    loop.exec();
    // If a cancel arrives while next is still running, step may arm the timer again after finish
    // stopped it; this clears that tick.
    m_next->stop();
    m_running = false;
    m_preview = nullptr;
    hide();
    return m_outcome;
}

void PreviewProgress::step()
{
    if (!m_running || !m_preview)
        return;
    bool answered = false;
    try {
        answered = m_preview->next();
    } catch (...) {
        // The program's handler shows it; the window must not wait for a call that never comes.
        finish(Outcome::Failed);
        throw;
    }
    if (!answered) {
        finish(Outcome::Failed);
        return;
    }
    // With 1200 ids the bar goes to 500, 1000 and 1200, and atEnd is true after the third call.
    m_bar->setValue(m_preview->done());
    if (m_preview->atEnd())
        finish(Outcome::Done);
    else
        m_next->start();
}

void PreviewProgress::finish(Outcome outcome)
{
    // The first outcome wins; a later call changes nothing.
    if (!m_running)
        return;
    m_outcome = outcome;
    m_running = false;
    m_next->stop();
    // A failure also closes as Accepted, so callers must go by run's Outcome and not by the dialog
    // result.
    done(outcome == Outcome::Cancelled ? QDialog::Rejected : QDialog::Accepted);
}

// QDialog sends Esc and the window's close here as well, so they all take the button's path;
// outside a run it closes plainly.
void PreviewProgress::reject()
{
    if (m_running)
        finish(Outcome::Cancelled);
    else
        QDialog::reject();
}
