// The application server's operations with outside parameter text, on a temporary SQLite
// database holding the demo data. Input: one byte choosing the operation, one choosing the
// operator (maker, checker, viewer), the parameter text. A call never throws; a failure has
// a text; an answer's rowset reads back. After a call that changed the database, the database
// is put back, so every input starts from the same state.
#include "AppServerEngine.h"
#include "RowsetXml.h"
#include "ServerAdmin.h"
#include "ServerDb.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
struct Operation
{
    const char *name;
    bool changes;
};
const Operation kOps[] = {
    {"ARCLS_List", false}, {"ARCLS_Add", true}, {"ARCLS_create", true}, {"CreateData_ARCLS", true},
    {"ARCLS_HandworkValuate_CheckDiff", false}, {"ARCLS_HandworkValuate_Import_Check", false},
    {"ARCLS_HandworkValuate_Import_Check2", false}, {"ARCLS_HandworkValuate_Import", true},
    {"PXMNT_HandworkValuate_MarketValue", false},
};

struct World
{
    QTemporaryDir dir;
    QString pristine, work;
    std::unique_ptr<AppServerEngine> engine;
    int operators[3] = {};

    void open()
    {
        engine = std::make_unique<AppServerEngine>();
        QString error;
        if (!engine->open(work, &error)) {
            std::fprintf(stderr, "fuzz_server: %s\n", qPrintable(error));
            std::abort();
        }
    }
    void restore()
    {
        engine.reset();
        QFile::remove(work);
        if (!QFile::copy(pristine, work))
            std::abort();
        open();
    }
};

World *world = nullptr;

[[noreturn]] void fault(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz_server: %s\n%s\n", what, qPrintable(detail));
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    world = new World;
    world->pristine = world->dir.filePath(QStringLiteral("pristine.db"));
    world->work = world->dir.filePath(QStringLiteral("work.db"));
    {
        ServerDb db;
        QString error;
        if (!db.open(world->pristine, &error)) {
            std::fprintf(stderr, "fuzz_server: %s\n", qPrintable(error));
            std::abort();
        }
        createDemoData(db, QStringLiteral("fuzz-password"), QDate(2026, 12, 22));
    }
    world->restore();
    const char *logins[3] = {"maker", "checker", "viewer"};
    for (int i = 0; i < 3; ++i) {
        const LoginResult r = world->engine->login(QString::fromLatin1(logins[i]), QStringLiteral("fuzz-password"));
        if (!r.ok)
            fault("demo login failed", r.errorText);
        world->operators[i] = r.operatorId;
    }
    world->restore();   // log-in writes audit rows
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const Operation &op = kOps[data[0] % std::size(kOps)];
    const int operatorId = world->operators[data[1] % 3];
    const QString param = QString::fromUtf8(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const ServerReply r = world->engine->call(operatorId, QString::fromLatin1(op.name), param);
    if (r.result < 0 && r.errorText.isEmpty())
        fault("a failure without a text", param);
    if (r.result >= 0 && r.data) {
        RecordSet::Ptr back;
        QString error;
        if (readRowsetXml(r.rowsetXml(), back, &error) != 1)
            fault("the answer's rowset does not read back", error);
    }
    // A refused change leaves only its audit row; put the database back after a change
    // that went through, and now and then after refused ones.
    static int refusedChanges = 0;
    if (op.changes && (r.result >= 0 || ++refusedChanges % 500 == 0))
        world->restore();
    return 0;
}
