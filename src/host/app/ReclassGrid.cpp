/*
 * Builds a read-only grid from a table of column specifications and leaves number format, red and
 * bold to a callback run per cell.
 */
#include "ReclassGrid.h"
#include "Decimal.h"
#include "TColumnEh.h"

const QColor &ReclassGrid::negativeColour()
{
    static const QColor red(0xc0, 0, 0);
    return red;
}

ReclassGrid::ReclassGrid(QWidget *parent, const QString &name, std::initializer_list<Column> columns)
    : TDBGridEh(parent, name)
{
    setReadOnly(true);
    setTitlesVisible(true);
    BeginColumnsUpdate();
    for (const Column &spec : columns) {
        TColumnEh *c = AddColumn(QString::fromLatin1(spec.field));
        c->Title()->setCaption(QString::fromUtf8(spec.title));
        c->setWidth(spec.width);
        // Copied for the callback, which outlives the initializer list that spec refers to.
        const int decimals = spec.decimals;
        if (decimals >= 0) {
            c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            c->Title()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        c->OnGetCellParams = [this, decimals](TColumnEh *column, TColCellParamsEh &p) {
            const TADODataSet *d = DataSet();
            // The grid may ask for a row the data set does not have, and such a cell keeps its
            // defaults.
            if (!d || p.Row < 0 || p.Row >= d->RecordCount())
                return;
            if (decimals >= 0) {
                const QVariant v = column->Value(p.Row);
                if (!v.isNull()) {
                    const Decimal amount = v.value<Decimal>();
                    // rescaled can come back empty; the text is then made from the double with the
                    // same number of decimals.
                    const std::optional<Decimal> shown = amount.rescaled(decimals);
                    p.Text = shown ? shown->toString() : QString::number(amount.toDouble(), 'f', decimals);
                    if (amount < Decimal(0, 0))
                        p.FontColor = negativeColour();
                }
            }
            const TField *kind = d->FindField(u"L_KIND");
            const TField *refusal = d->FindField(u"VC_REFUSAL");
            const RecordSet::Ptr rs = d->Recordset();
            // Totals are tested first, so a totals row is bold and not coloured as a refusal; a
            // negative amount in it is still red from the block above.
            if (kind && d->valueAt(p.Row, rs->fieldIndex(u"L_KIND")).toInt() == TotalsKind)
                p.Bold = true;
            else if (refusal && !d->valueAt(p.Row, rs->fieldIndex(u"VC_REFUSAL")).toString().isEmpty())
                p.FontColor = negativeColour();
        };
    }
    EndColumnsUpdate();
}
