// A column specification string on a grid of three columns (offscreen). The first byte picks
// the column; the rest is the string. The grid keeps its columns, their indexes stay a
// permutation, widths stay within their limits, and the grid still paints.
#include "ColumnSpec.h"
#include "TColumnEh.h"
#include "TDBGridEh.h"

#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
[[noreturn]] void fault(const char *what, const QString &spec)
{
    std::fprintf(stderr, "fuzz_columnspec: %s\n%s\n", what, qPrintable(spec));
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString spec = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    auto grid = std::make_unique<TDBGridEh>();
    TColumnEh *cols[3] = {FindColumn(grid.get(), QStringLiteral("L_ID"), true),
                          FindColumn(grid.get(), QStringLiteral("VC_NAME"), true),
                          FindColumn(grid.get(), QStringLiteral("N_JE"), true)};
    cols[2]->setMaxWidth(300);
    TColumnEh *target = cols[data[0] % 3];
    ApplyColumnSpec(target, spec);
    if (grid->ColumnCount() != 3)
        fault("the column count changed", spec);
    bool seen[3] = {};
    for (TColumnEh *c : cols) {
        const int i = c->Index();
        if (i < 0 || i > 2 || seen[i])
            fault("column indexes are no longer a permutation", spec);
        seen[i] = true;
        if (c->Width() < 0 || (c->MaxWidth() > 0 && c->Width() > c->MaxWidth()))
            fault("a width outside its limits", spec);
    }
    if (FindColumn(grid.get(), QStringLiteral("vc_name"), false) != cols[1])
        fault("a column is no longer found by its field name", spec);
    grid->resize(400, 120);
    grid->grab();
    return 0;
}
