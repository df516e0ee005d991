#pragma once
// The grid of the posting preview and the reclassification report: read-only columns over a
// data set, amounts right-aligned with a fixed number of decimals and negative ones in red,
// a book's totals row (L_KIND 3) in bold, and a record refused (VC_REFUSAL not empty) in red.
#include "TDBGridEh.h"
#include <initializer_list>

class ReclassGrid : public TDBGridEh
{
    Q_OBJECT
public:
    static constexpr int TotalsKind = 3;

    struct Column
    {
        const char *field;
        const char *title;   // UTF-8
        int width;
        int decimals;        // -1: shown as the field gives it
    };

    ReclassGrid(QWidget *parent, const QString &name, std::initializer_list<Column> columns);
    static const QColor &negativeColour();
};
