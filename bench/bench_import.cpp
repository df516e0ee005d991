// The market-price import of a 10,000-line workbook (written by xlwt) against the in-process
// server on a temporary SQLite database: reading, the two checks per line (market value and
// security), the existence checks and the upload, with the books taken from a real account-book
// selector for every line. The floor is the same run without the import's own work: reading the
// workbook alone, then the same server calls with their parameters made beforehand. Every
// iteration starts from a fresh copy of the database, so each upload stores the same prices.
#include "AppServerEngine.h"
#include "BussinessMethod.h"
#include "EmbeddedTransport.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include "ServerSettings.h"
#include "TqyComboBook.h"
#include "qyARCLS_Service.h"
#include "qyMsgBox.h"
#include "TPriceImport.h"
#include "qyPubUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

// Rows written to the workbook and also the count that reading and storing are checked against, so
// a lost line stops the run.
constexpr int Lines = 10000;
// Workbook row i uses code i / 2 and book 1 + i % 2: rows 0 and 1 are both P000000, for books 1
// and 2, and rows 9998 and 9999 both P004999.
constexpr int Securities = Lines / 2;   // each in both books
const QString Password = QStringLiteral("bench-pw");
const QString Query = QStringLiteral("select * from [$A1:IU65535]");

// Prepared once and shared by both benchmarks. After the constructor, master is only copied from;
// the runs log in to and write to work, which connect() replaces each time.
struct Fixture
{
    QTemporaryDir dir;
    QString master, work, workbook;

    // Builds the master database, then has a Python script write the workbook; a failure to open
    // the database or write the workbook throws. The database has its own block so that its
    // connection is closed before anything copies the file.
    Fixture()
    {
        master = dir.filePath(QStringLiteral("master.db"));
        work = dir.filePath(QStringLiteral("work.db"));
        workbook = dir.filePath(QStringLiteral("prices.xls"));
        {
            ServerDb db;
            QString error;
            if (!db.open(master, &error))
                throw std::runtime_error(error.toStdString());
            createDemoData(db, Password, QDate(2024, 6, 28));
            // The same day as the date in every workbook row and in the floor's parameters.
            ServerAdmin(db).setSetting(Setting::BusinessDate, QStringLiteral("2024-06-28"));
            // One transaction for the 5,000 inserts; otherwise SQLite would commit each row
            // separately.
            db.begin();
            for (int i = 0; i < Securities; ++i)
                db.exec(QStringLiteral("INSERT INTO t_security (l_zqnm, vc_zqdm, vc_isin, vc_zqmc, vc_zclb, l_sclb,"
                                       " vc_scbm) VALUES (?, ?, NULL, ?, '2', 1, NULL)"),
                        {800000 + i, QStringLiteral("P%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("行情债%1").arg(i)});
            db.commit();
            // Moves what is still in the write-ahead log into the main file. connect() copies only
            // master.db, so rows left in the -wal file would be missing from the copy.
            db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        // A single arg() replaces only the lowest-numbered marker, %1, with the line count, so the
        // '%06d' meant for Python stays as it is.
        const QString script = QStringLiteral(R"(
import sys, xlwt
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('行情')
for c, h in enumerate(['日期', '证券代码', '收盘价', '均价', '市场', '证券类别', '账套', '市值', '结算价']):
    ws.write(0, c, h)
for i in range(%1):
    ws.write(i + 1, 0, '2024-06-28')
    ws.write(i + 1, 1, 'P%06d' % (i // 2))
    ws.write(i + 1, 2, 100 + i / 1000.0)
    ws.write(i + 1, 3, 100 + i / 997.0)
    ws.write(i + 1, 4, '上海')
    ws.write(i + 1, 5, '债券')
    ws.write(i + 1, 6, 1 + i % 2)
wb.save(sys.argv[1])
)").arg(Lines);
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, workbook});
        // waitForFinished also returns false when the interpreter cannot be started, so a missing
        // Python ends here as well as a missing xlwt, which gives a non-zero exit code.
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            throw std::runtime_error("xlwt could not write the benchmark workbook: " + p.readAllStandardError().toStdString());
    }

    // A fresh copy of the database, logged in as the maker.
    void connect()
    {
        // The transport of the previous iteration works on the files removed below, so it is given
        // up first.
        setServiceTransport(nullptr);
        // QFile::copy does not overwrite, so work.db must be gone. The -wal and -shm files go with
        // it because SQLite could otherwise apply an old log to the new copy. On the first run
        // there is nothing to remove, which does no harm.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(work + QLatin1String(suffix));
        if (!QFile::copy(master, work))
            throw std::runtime_error("cannot copy the database");
        QString error;
        auto t = EmbeddedTransport::connect(work, QStringLiteral("maker"), Password, &error);
        if (!t)
            throw std::runtime_error(error.toStdString());
        setServiceTransport(std::move(t));
    }

    // Counts the uploaded prices over a connection of its own. A failure gives -1, which never
    // equals Lines, so the callers treat it as prices not stored.
    int storedPrices()
    {
        ServerDb db;
        QString error;
        if (!db.open(work, &error))
            return -1;
        QSqlQuery q = db.exec(QStringLiteral("SELECT COUNT(*) FROM t_price WHERE vc_zqdm LIKE 'P%'"));
        return q.next() ? q.value(0).toInt() : -1;
    }
};

std::unique_ptr<Fixture> fixture;

// Built on first use, before the caller's timing loop starts, so the preparation is not in any
// measured time.
Fixture &fx()
{
    if (!fixture)
        fixture = std::make_unique<Fixture>();
    return *fixture;
}

// Sends one request and drops the returned data. Only a negative result from the final import ends
// the run; from the check operations it is ignored.
void call(const QString &op, const QString &param)
{
    QVariant data;
    QString error;
    if (BussinessMethod(op, param, data, error) < 0 && op == QLatin1String("ARCLS_HandworkValuate_Import"))
        throw std::runtime_error(error.toStdString());
}

// Times the whole import and splits it with a second clock: read_ms runs until progress first
// reports one line done, checks_ms until readFile returns, and upload_ms covers checkExisting and
// upload together.
void BM_ImportProduct(benchmark::State &state)
{
    Fixture &f = fx();
    double readMs = 0, checkMs = 0, uploadMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.connect();
        TqyComboBook selector(nullptr, QStringLiteral("cbbZtbh"));
        selector.setBookType(QStringLiteral("基金账套+管理账套+账套组+[公共]"));
        selector.setMultiSelect(true);
        selector.SetEntryID(0);
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        qint64 firstLine = -1;
        TPriceImport::Settings s;
        s.fundId = QStringLiteral("1,2");
        // Inside the timed part, unlike the building of the selector, so the first call for the
        // books counts towards read_ms.
        s.books = TPriceImport::selectorBooks(&selector, s.fundId);
        s.needCheck = true;
        // Captures clock and firstLine by reference; both are declared before the import object
        // and so outlive it.
        s.progress = [&](int done, int) {
            if (done == 1)
                firstLine = clock.nsecsElapsed();
        };
        TPriceImport import(s);
        if (import.readFile(f.workbook) != TPriceImport::ReadStatus::Read || import.itemCount() != Lines)
            throw std::runtime_error("the workbook did not read as expected");
        const qint64 read = clock.nsecsElapsed();
        // The copy is fresh, so any price found here means the iteration did not start from the
        // master's state.
        if (import.checkExisting() != 0)
            throw std::runtime_error("unexpected stored prices");
        if (import.upload(2) != TPriceImport::UploadStatus::Uploaded)
            throw std::runtime_error("upload failed");
        const qint64 all = clock.nsecsElapsed();
        readMs += firstLine / 1e6;
        checkMs += (read - firstLine) / 1e6;
        uploadMs += (all - read) / 1e6;

        state.PauseTiming();
        if (f.storedPrices() != Lines)
            throw std::runtime_error("the prices were not stored");
        state.ResumeTiming();
    }
    // The sums cover all iterations; dividing gives the mean per import.
    const double n = double(state.iterations());
    state.counters["read_ms"] = readMs / n;
    state.counters["checks_ms"] = checkMs / n;
    state.counters["upload_ms"] = uploadMs / n;
}

// Reads the workbook, then makes 2 x 10,000 calls for the lines and 3 for the whole set, 20,003 in
// all, with every parameter string built while timing is paused.
void BM_ImportFloor(benchmark::State &state)
{
    Fixture &f = fx();
    double readMs = 0, callMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.connect();
        // The parameters the import sends, made beforehand.
        QStringList marketValue, checkDiff;
        QString items;
        for (int i = 0; i < Lines; ++i) {
            const QString code = QStringLiteral("P%1").arg(i / 2, 6, 10, QLatin1Char('0'));
            const QString book = QString::number(1 + i % 2);
            // 17 significant digits are enough for a double to survive the trip through text
            // unchanged.
            const QString spj = QString::number(100 + i / 1000.0, 'g', 17);
            marketValue << QStringLiteral("<Param ZTBH=\"%1\" ZQDM=\"%2\"/>").arg(book, code);
            const QString item = ArclsService::FormatPriceItem({QStringLiteral("2024-06-28"), code, spj, spj, QStringLiteral("0"),
                                                                QStringLiteral("上海"), QStringLiteral("债券"), book,
                                                                QStringLiteral("0"), QStringLiteral("0")});
            // The same item is used twice: alone in this line's request, and appended to the one
            // long list that the three whole-set requests carry.
            checkDiff << QStringLiteral("<Param>") + item + QStringLiteral("</Param>");
            items += item;
        }
        const QString check = QStringLiteral("<Param NeedCheck=\"1\" >") + items + QStringLiteral("</Param>");
        const QString upload = QStringLiteral("<Param NeedCheck=\"1\" iFlag=\"2\" >") + items + QStringLiteral("</Param>");
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        RecordSet::Ptr rs;
        QString error;
        if (ReadExcelRecordSet(Query, f.workbook, false, rs, error) == 0 || !rs || rs->liveCount() != Lines)
            throw std::runtime_error("the workbook did not read");
        const qint64 read = clock.nsecsElapsed();
        for (int i = 0; i < Lines; ++i) {
            call(QStringLiteral("PXMNT_HandworkValuate_MarketValue"), marketValue[i]);
            call(QStringLiteral("ARCLS_HandworkValuate_CheckDiff"), checkDiff[i]);
        }
        call(QStringLiteral("ARCLS_HandworkValuate_Import_Check"), check);
        call(QStringLiteral("ARCLS_HandworkValuate_Import_Check2"), check);
        call(QStringLiteral("ARCLS_HandworkValuate_Import"), upload);
        readMs += read / 1e6;
        callMs += (clock.nsecsElapsed() - read) / 1e6;

        state.PauseTiming();
        if (f.storedPrices() != Lines)
            throw std::runtime_error("the prices were not stored");
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["read_ms"] = readMs / n;
    state.counters["calls_ms"] = callMs / n;
}

// A fixed count keeps the library from choosing its own, since each iteration also costs an
// untimed database copy, login and recount.
BENCHMARK(BM_ImportFloor)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportProduct)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Answers every message box with 1, so that no dialog waits for a user during a run.
    setMsgBoxHandler([](const QString &, const QString &, MsgBoxFlags) { return 1; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture.reset();
    setServiceTransport(nullptr);
    return 0;
}
