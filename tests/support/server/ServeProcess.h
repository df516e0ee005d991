#pragma once
// `qyappserver serve` as a child process for the network tests: started on a free loopback
// port (read from its "listening on HOST:PORT" line), stopped with SIGTERM or killed. Its
// stderr (the call log) goes to a file, so a test busy in its calls never leaves the server
// blocked on a full pipe. Every wait is bounded.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

class ServeProcess
{
public:
    ServeProcess() = default;
    ServeProcess(const ServeProcess &) = delete;
    ServeProcess &operator=(const ServeProcess &) = delete;
    ~ServeProcess() { kill(); }

    static QString program() { return QCoreApplication::applicationDirPath() + QStringLiteral("/qyappserver"); }

    // Starts the server and waits for its listening line; false (with the reason in
    // output()) when it ends or stays silent.
    bool start(const QString &database, const QStringList &extra = {}, const QString &listen = QStringLiteral("127.0.0.1:0"))
    {
        kill();
        m_port = 0;
        m_p = std::make_unique<QProcess>();
        m_log = m_dir.filePath(QStringLiteral("server-%1.log").arg(++m_serial));
        m_p->setStandardErrorFile(m_log);
        // A test that is itself killed (a time-out) takes its server with it.
        const rlim_t openFiles = rlim_t(m_openFiles);
        m_p->setChildProcessModifier([openFiles] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (openFiles > 0) {
                const rlimit r{openFiles, openFiles};
                ::setrlimit(RLIMIT_NOFILE, &r);
            }
        });
        QStringList args{QStringLiteral("serve"), QStringLiteral("--database"), database, QStringLiteral("--listen"), listen};
        m_p->start(program(), args + extra);
        if (!m_p->waitForStarted(10000))
            return false;
        QByteArray out;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && m_p->state() == QProcess::Running) {
            m_p->waitForReadyRead(200);
            out += m_p->readAllStandardOutput();
            const int nl = out.indexOf('\n');
            if (nl >= 0) {
                const QString line = QString::fromUtf8(out.left(nl));
                const int colon = line.lastIndexOf(QLatin1Char(':'));
                if (line.startsWith(QLatin1String("listening on ")) && colon > 0)
                    m_port = line.mid(colon + 1).toInt();
                m_line = line;
                return m_port > 0;
            }
        }
        return false;
    }

    // The soft and hard open-files limit of the servers started after this (0: as inherited).
    void setOpenFilesLimit(int n) { m_openFiles = n; }

    int port() const { return m_port; }
    qint64 pid() const { return m_p ? m_p->processId() : 0; }
    // A figure of /proc/PID/status in KiB ("VmRSS", "VmHWM"), -1 when the server has gone.
    qint64 statusKb(const char *key) const { return statusKb(pid(), key); }
    static qint64 statusKb(qint64 pid, const char *key)
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(pid));
        if (!pid || !f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray prefix = QByteArray(key) + ':';
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }
    qint64 processId() const { return m_p ? m_p->processId() : 0; }
    QString target() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString listeningLine() const { return m_line; }

    // SIGTERM, then the exit code (-1 when it had to be killed after `waitMs`).
    int stop(int waitMs = 60000)
    {
        if (!m_p || m_p->state() == QProcess::NotRunning)
            return m_p ? m_p->exitCode() : -1;
        ::kill(pid_t(m_p->processId()), SIGTERM);
        const bool ended = m_p->waitForFinished(waitMs);
        if (!ended) {
            kill();
            return -1;
        }
        return m_p->exitStatus() == QProcess::NormalExit ? m_p->exitCode() : -1;
    }

    void signal(int sig)
    {
        if (m_p && m_p->state() != QProcess::NotRunning)
            ::kill(pid_t(m_p->processId()), sig);
    }

    // SIGSTOP or SIGCONT, and back only once every thread of the server has stopped or runs
    // again: a signal takes effect on each thread when the kernel next schedules it.
    bool signalAndWait(int sig, int waitMs = 10000)
    {
        signal(sig);
        const bool stop = sig == SIGSTOP;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < waitMs) {
            if (allThreadsStopped() == stop)
                return true;
            QThread::msleep(2);
        }
        return false;
    }

    bool allThreadsStopped() const
    {
        if (!m_p || m_p->state() == QProcess::NotRunning)
            return false;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(m_p->processId()));
        const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (ids.isEmpty())
            return false;
        for (const QString &id : ids) {
            QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
            if (!stat.open(QIODevice::ReadOnly))
                continue;   // a thread that has just ended
            // "pid (name) S ...": the state follows the name's closing parenthesis.
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (close < 0 || close + 2 >= line.size())
                return false;
            const char state = line.at(close + 2);
            if (state != 'T' && state != 't')
                return false;
        }
        return true;
    }

    bool waitForEnd(int waitMs)
    {
        if (!m_p)
            return true;
        return m_p->state() == QProcess::NotRunning || m_p->waitForFinished(waitMs);
    }
    int exitCode() const { return m_p && m_p->exitStatus() == QProcess::NormalExit ? m_p->exitCode() : -1; }

    // SIGKILL: no chance to finish anything.
    void kill()
    {
        if (!m_p)
            return;
        if (m_p->state() != QProcess::NotRunning) {
            m_p->kill();
            m_p->waitForFinished(10000);
        }
        m_p.reset();
    }

    // What the server wrote on stderr so far.
    QString output() const
    {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    std::unique_ptr<QProcess> m_p;
    QTemporaryDir m_dir;
    QString m_log;
    int m_serial = 0;
    QString m_line;
    int m_port = 0;
    int m_openFiles = 0;
};
