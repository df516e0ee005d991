#pragma once
// The window of a preview too long for one call: the wait text, a progress bar counting the
// records asked for, and "取消". The preview asks one call per turn of the event loop, so the
// program keeps painting, its timers run and the button is answered between calls; the
// window is application-modal meanwhile, so nothing else starts work on the same records.
// Cancelling (the button, Esc, the window's close) asks nothing more; the call under way, if
// any, finishes first.
//
// Not done on a worker thread: the installed transports belong to the GUI thread (the
// in-process engine's database connection, the network transport's password prompt, the
// host's observer of every call).
#include <QDialog>

class PostingPreview;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class PreviewProgress : public QDialog
{
    Q_OBJECT
public:
    enum class Outcome { Done, Failed, Cancelled };

    explicit PreviewProgress(QWidget *parent = nullptr);

    // Runs preview (started already) to its end, this window up until then.
    Outcome run(PostingPreview &preview);

    QProgressBar *bar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancel; }

public slots:
    void reject() override;

private:
    void step();
    void finish(Outcome outcome);

    QLabel *m_text;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    QTimer *m_next;
    PostingPreview *m_preview = nullptr;
    Outcome m_outcome = Outcome::Done;
    bool m_running = false;
};
