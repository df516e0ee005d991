/*
 * Tests the shared memory block through which a host hands its colours to the module: its name,
 * its size, what is read from it and who removes it. The helpers play the host by publishing and
 * inspecting blocks directly through the system calls. What happens while the library loads cannot
 * be repeated in one process, so runChild starts this program again and the tests compare the line
 * that reportBlock prints. A block created by the module must vanish on detach, and one published
 * beforehand must stay.
 */
#include "HostSettingsBlock.h"
#include "qyvaLib.h"
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace {
// runChild passes this as the first argument, and main looks for it before any Qt application
// exists.
const char *const ReportFlag = "--report-settings-block";

// While not 0, fstat fails with this error (the program's own fstat stands in for the C
// library's, also for the module's calls).
std::atomic<int> fstatError{0};
}

// Takes the place of the C library's fstat so that a test can make the size query fail on demand.
// It must be exported, or the library's calls would not reach it.
extern "C" Q_DECL_EXPORT int fstat(int fd, struct stat *buf) noexcept
{
    using Fstat = int (*)(int, struct stat *);
    // RTLD_NEXT finds the next definition after this one; calling fstat by name here would
    // recurse.
    static const auto real = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, "fstat"));
    if (const int err = fstatError.load()) {
        errno = err;
        return -1;
    }
    return real(fd, buf);
}

namespace {

// The child's side: the library was loaded at program start; say what it attached to.
int reportBlock()
{
    // Two tests compare this line in full, so its format and their expected strings must change
    // together. Colours are printed in decimal.
    std::printf("mapped=%d name=%s row=%u even=%u selected=%u font=%u\n", HostSettingsMapped() ? 1 : 0,
                HostSettingsName().toLocal8Bit().constData(), HostRowColor(), HostEvenRowColor(),
                HostSelectedRowColor(), HostUnverifiedFontColor());
    std::fflush(stdout);
    return 0;
}

QByteArray shmName(qint64 handle)
{
    return HostSettingsLayout::blockName(handle).toLocal8Bit();
}

// Size of the named block, -1 when it does not exist.
qint64 blockSize(qint64 handle)
{
    const int fd = shm_open(shmName(handle).constData(), O_RDONLY, 0);
    if (fd < 0)
        return -1;
    // Zeroed first, so a forced fstat error would give size 0. Callers therefore clear fstatError
    // before asking.
    struct stat st{};
    fstat(fd, &st);
    ::close(fd);
    return st.st_size;
}

// Returns an empty array when the block is missing or shorter than the full size, so a comparison
// with 352 expected bytes fails in both cases.
QByteArray blockBytes(qint64 handle)
{
    const int fd = shm_open(shmName(handle).constData(), O_RDONLY, 0);
    if (fd < 0)
        return {};
    QByteArray out(int(HostSettingsLayout::Size), '\0');
    const ssize_t n = pread(fd, out.data(), size_t(out.size()), 0);
    ::close(fd);
    return n == out.size() ? out : QByteArray();
}

// Publishes a block as the host does: the whole 352 bytes, colours at their offsets.
bool publish(qint64 handle, const QByteArray &bytes)
{
    // O_EXCL makes this fail when the name already exists, so tests with a fixed handle unlink
    // leftovers first.
    const int fd = shm_open(shmName(handle).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    // A new object has length 0 and gets its size here; the tests for small blocks pass fewer
    // bytes on purpose.
    const bool ok = ftruncate(fd, off_t(bytes.size())) == 0
                    && pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
    ::close(fd);
    return ok;
}

// Copies the value in the machine's own byte order, with no alignment needed. The offset plus 4
// must lie within the array.
void putColor(QByteArray &bytes, int offset, quint32 v)
{
    std::memcpy(bytes.data() + offset, &v, 4);
}

// If the pipes cannot be made, status stays -1, which WIFEXITED does not take for a normal exit,
// so the test fails.
struct ChildRun
{
    pid_t pid = -1;
    QByteArray output;
    int status = -1;
};

// Starts this program again as a child that reports its block. Between fork and exec the child
// waits until prepare(pid) has run, so the parent can publish a block named for the child's
// process id before the child loads the library; exec keeps the process id. withErrors: the
// child's standard error is read too.
template<typename Prepare>
ChildRun runChild(Prepare prepare, bool withErrors = false)
{
    ChildRun run;
    // "go" holds the child back until the parent is ready; "out" brings its output to the parent.
    int go[2], out[2];
    if (pipe(go) != 0 || pipe(out) != 0)
        return run;
    // Built before the fork, so the child needs no allocation between fork and exec.
    const QByteArray exe = QCoreApplication::applicationFilePath().toLocal8Bit();
    char *argv[] = {const_cast<char *>(exe.constData()), const_cast<char *>(ReportFlag), nullptr};
    run.pid = fork();
    if (run.pid == 0) {
        ::close(go[1]);
        ::close(out[0]);
        char c;
        // If the parent closes the pipe without writing, read returns 0 and the child leaves with
        // 3. A failed exec gives 4, so the two can be told apart.
        if (read(go[0], &c, 1) != 1)
            _exit(3);
        dup2(out[1], STDOUT_FILENO);
        if (withErrors)
            dup2(out[1], STDERR_FILENO);
        execv(argv[0], argv);
        _exit(4);
    }
    ::close(go[0]);
    ::close(out[1]);
    prepare(run.pid);
    const char c = 'g';
    if (write(go[1], &c, 1) != 1)
        kill(run.pid, SIGKILL);
    ::close(go[1]);
    char buf[512];
    ssize_t n;
    // The loop ends when the last write end is closed, which is why the parent closed its own copy
    // above. Reading comes before waitpid, since a child blocked on a full pipe would not exit.
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        run.output.append(buf, int(n));
    ::close(out[0]);
    waitpid(run.pid, &run.status, 0);
    return run;
}
}

class TestSettingsBlock : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    // Qt Test runs the slots in declaration order, so this one comes first and sees the block as
    // loading left it.
    void attachedAtLoadWithoutHostBlock();
    void publishedBlockSeenAtLoadAndLeft();
    void noBlockCreatedAtLoadAndRemoved();
    void attachOnceAndHandleOverride();
    void tooSmallBlockRaises();
    void failedSizeQueryKeepsErrorAndCleansUp_data();
    void failedSizeQueryKeepsErrorAndCleansUp();
    void failedAttachAtLoadIsLogged();
    void colorsAsQColor_data();
    void colorsAsQColor();
};

// Restores the state the next test expects: a mapped block named by the process id. The handle is
// reset first because attaching takes the name from it.
void TestSettingsBlock::cleanup()
{
    setApplicationHandle(0);
    if (!HostSettingsMapped())
        AttachHostSettings();
}

void TestSettingsBlock::attachedAtLoadWithoutHostBlock()
{
    const qint64 pid = getpid();
    QVERIFY(HostSettingsMapped());
    QCOMPARE(HostSettingsName(), QStringLiteral("/GlobalMemoryVariantOf%1").arg(pid));
    QCOMPARE(blockSize(pid), qint64(352));
    // A block the module creates itself is full size and zero, so its colours read as 0.
    QCOMPARE(blockBytes(pid), QByteArray(352, '\0'));
    QCOMPARE(HostRowColor(), 0u);
    QCOMPARE(HostUnverifiedFontColor(), 0u);
    DetachHostSettings();
    QVERIFY(!HostSettingsMapped());
    QCOMPARE(HostRowColor(), 0u);
    QCOMPARE(blockSize(pid), qint64(-1));   // created by the module, so removed with it
}

void TestSettingsBlock::publishedBlockSeenAtLoadAndLeft()
{
    QByteArray bytes(352, '\0');
    // A varied pattern shows up a stray write anywhere in the block, which a zero fill could hide.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + 1);   // the host's other bytes, which must stay as they are
    // The offsets are those of the row, even row, selected row and unverified font colours, in
    // this order.
    putColor(bytes, 256, 0x00FFFFFF);
    putColor(bytes, 260, 0x00F0E0D0);
    putColor(bytes, 268, 0x00FF8000);
    putColor(bytes, 308, 0x000000FF);
    qint64 child = -1;
    bool published = false;
    const ChildRun run = runChild([&](pid_t pid) { child = pid; published = publish(pid, bytes); });
    QVERIFY(published);
    QVERIFY(WIFEXITED(run.status));
    QCOMPARE(WEXITSTATUS(run.status), 0);
    QCOMPARE(QString::fromLocal8Bit(run.output).trimmed(),
             QStringLiteral("mapped=1 name=/GlobalMemoryVariantOf%1 row=%2 even=%3 selected=%4 font=%5")
                 .arg(child).arg(0x00FFFFFF).arg(0x00F0E0D0).arg(0x00FF8000).arg(0x000000FF));
    // The host's block outlives the module, untouched.
    QCOMPARE(blockBytes(child), bytes);
    QCOMPARE(shm_unlink(shmName(child).constData()), 0);
}

void TestSettingsBlock::noBlockCreatedAtLoadAndRemoved()
{
    qint64 child = -1;
    const ChildRun run = runChild([&](pid_t pid) { child = pid; });
    QVERIFY(WIFEXITED(run.status));
    QCOMPARE(WEXITSTATUS(run.status), 0);
    QCOMPARE(QString::fromLocal8Bit(run.output).trimmed(),
             QStringLiteral("mapped=1 name=/GlobalMemoryVariantOf%1 row=0 even=0 selected=0 font=0").arg(child));
    QVERIFY(child != getpid());   // two processes, two blocks
    // The child created its block and has exited, so the name must be gone.
    QCOMPARE(blockSize(child), qint64(-1));
}

void TestSettingsBlock::attachOnceAndHandleOverride()
{
    // The three tests with their own handle use separate ranges, here 990000 to 998999, so their
    // blocks do not collide.
    const qint64 handle = 990000 + getpid() % 9000;
    shm_unlink(shmName(handle).constData());
    setApplicationHandle(handle);
    AttachHostSettings();   // already attached: nothing happens
    // A new handle has no effect on a block that is already attached; it counts at the next attach
    // after a detach.
    QCOMPARE(HostSettingsName(), HostSettingsLayout::blockName(getpid()));
    DetachHostSettings();
    QByteArray bytes(352, '\0');
    putColor(bytes, 268, 0x00123456);
    QVERIFY(publish(handle, bytes));
    AttachHostSettings();
    QCOMPARE(HostSettingsName(), QStringLiteral("/GlobalMemoryVariantOf%1").arg(handle));
    QCOMPARE(HostSelectedRowColor(), 0x00123456u);
    DetachHostSettings();
    QCOMPARE(blockSize(handle), qint64(352));   // published, so left in place
    shm_unlink(shmName(handle).constData());
}

// A block of 100 bytes cannot hold the 352 that are expected, so attaching throws, leaves nothing
// mapped and does not remove the host's block.
void TestSettingsBlock::tooSmallBlockRaises()
{
    const qint64 handle = 980000 + getpid() % 9000;
    shm_unlink(shmName(handle).constData());
    QVERIFY(publish(handle, QByteArray(100, 'x')));
    DetachHostSettings();
    setApplicationHandle(handle);
    QVERIFY_THROWS_EXCEPTION(std::system_error, AttachHostSettings());
    QVERIFY(!HostSettingsMapped());
    QCOMPARE(blockSize(handle), qint64(100));   // not ours to remove
    shm_unlink(shmName(handle).constData());
}

// Two different error codes show that the real one is reported, whether the block was created here
// or found.
void TestSettingsBlock::failedSizeQueryKeepsErrorAndCleansUp_data()
{
    QTest::addColumn<bool>("published");
    QTest::addColumn<int>("error");
    QTest::newRow("created here: removed") << false << EIO;
    QTest::newRow("published by the host: left") << true << EOVERFLOW;
}

void TestSettingsBlock::failedSizeQueryKeepsErrorAndCleansUp()
{
    QFETCH(bool, published);
    QFETCH(int, error);
    const qint64 handle = 970000 + getpid() % 9000;
    shm_unlink(shmName(handle).constData());
    if (published)
        QVERIFY(publish(handle, QByteArray(352, '\0')));
    int code = 0;
    // Set just around the constructor and with no check in between, because a failing check would
    // return and leave fstat broken for later tests.
    fstatError = error;
    try {
        HostSettingsBlock block(handle);
    } catch (const std::system_error &e) {
        code = e.code().value();
    }
    fstatError = 0;
    // Clean-up calls after the failure may change errno, so the code must have been saved before
    // them.
    QCOMPARE(code, error);
    QCOMPARE(blockSize(handle), published ? qint64(352) : qint64(-1));
    shm_unlink(shmName(handle).constData());
}

// A failed attach while loading must not end the program: the child still exits normally with
// mapped=0, and the log on standard error names the block and the qy.arcls category.
void TestSettingsBlock::failedAttachAtLoadIsLogged()
{
    qint64 child = -1;
    bool published = false;
    const ChildRun run = runChild([&](pid_t pid) { child = pid; published = publish(pid, QByteArray(100, 'x')); },
                                  true);
    QVERIFY(published);
    QVERIFY(WIFEXITED(run.status));
    const QString out = QString::fromLocal8Bit(run.output);
    QVERIFY2(out.contains(QStringLiteral("/GlobalMemoryVariantOf%1").arg(child)) && out.contains(QStringLiteral("mapped=0")),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("qy.arcls")), qPrintable(out));
    shm_unlink(shmName(child).constData());
}

// Red sits in the low byte: 0x00F0E0D0 is red D0, green E0, blue F0. With FF in the top byte the
// low byte selects a palette colour instead, 05 giving Base and 0D Highlight.
void TestSettingsBlock::colorsAsQColor_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QColor>("color");
    QTest::newRow("red in the low byte") << quint32(0x000000FF) << QColor(255, 0, 0);
    QTest::newRow("blue") << quint32(0x00FF0000) << QColor(0, 0, 255);
    QTest::newRow("mixed") << quint32(0x00F0E0D0) << QColor(0xD0, 0xE0, 0xF0);
    QTest::newRow("black") << quint32(0) << QColor(0, 0, 0);
    QTest::newRow("window system colour") << quint32(0xFF000005) << QGuiApplication::palette().color(QPalette::Base);
    QTest::newRow("highlight system colour") << quint32(0xFF00000D) << QGuiApplication::palette().color(QPalette::Highlight);
}

void TestSettingsBlock::colorsAsQColor()
{
    QFETCH(quint32, value);
    QFETCH(QColor, color);
    QCOMPARE(hostColorToQColor(value), color);
}

// The reporting child returns before a GUI application is made. Otherwise the platform must be
// chosen before QGuiApplication is constructed, and a value already set is kept.
int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], ReportFlag) == 0)
        return reportBlock();
    // The palette test needs a GUI application; run it without a display too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestSettingsBlock t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_settingsblock.moc"
