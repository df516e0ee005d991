#include "PostingPlan.h"
#include "ServerTexts.h"
#include <algorithm>
#include <stdexcept>

namespace PostingPlan {

namespace {

const Decimal &zeroMoney()
{
    static const Decimal zero(0, 2);
    return zero;
}

// One line per amount that is not zero; a negative amount goes to the other side.
void addLine(QList<Line> &lines, const PostingChart::Account &account, const Decimal &amount, bool debit,
             const QString &memo)
{
    if (amount.isZero())
        return;
    const bool negative = amount < Decimal();
    const Decimal a = negative ? -amount : amount;
    const bool onDebit = debit != negative;
    lines.append({account.codeText(), account.nameText(), onDebit ? a : zeroMoney(), onDebit ? zeroMoney() : a, memo});
}

template<typename Result>
Result refused(Refusal why, const QString &text)
{
    Result r;
    r.refusal = why;
    r.refusalText = text;
    return r;
}

} // namespace

Refusal checkDate(const QDate &date, const QDate &businessDate, QString *text)
{
    if (date > businessDate) {
        if (text)
            *text = Texts::futurePosting(date, businessDate);
        return Refusal::FutureDate;
    }
    return Refusal::None;
}

Posting generate(const Generation &in)
{
    QString text;
    if (const Refusal r = checkDate(in.date, in.businessDate, &text); r != Refusal::None)
        return refused<Posting>(r, text);
    const Quote &q = in.quote;
    if (!q.priced)
        return refused<Posting>(Refusal::NoPrice, Texts::noPrice(q.code, in.date));
    if (q.date.daysTo(in.date) > in.maxPriceAgeDays)
        return refused<Posting>(Refusal::StalePrice, Texts::stalePrice(q.code, in.date, q.date, in.maxPriceAgeDays));
    const Holding &h = in.holding;
    // The holding says how it is valued; the price import keeps its quotations in step.
    const bool byValue = h.basis == ValuationBasis::MarketValue;
    // A zero (or negative) quotation is a missing one, not a valuation: posting it would write
    // the whole holding off as a loss.
    if ((byValue ? q.marketValue : q.price).compare(Decimal()) <= 0)
        return refused<Posting>(Refusal::ZeroPrice, Texts::zeroPrice(q.code, q.date));

    Posting p;
    try {
        p.amortised = h.cost + h.interestAdjustment - h.allowance;
        p.price = byValue ? q.marketValue : q.price;
        const auto fair = byValue ? q.marketValue.rescaled(2) : q.price.multiplied(h.quantity, 2);
        if (!fair)
            throw std::overflow_error("money");
        p.fair = *fair;
        p.gain = p.fair - p.amortised;
    } catch (const std::overflow_error &) {
        return refused<Posting>(Refusal::Overflow, Texts::overflow());
    }
    p.after = {h.quantity, p.fair, zeroMoney(), zeroMoney(), h.basis};
    const QString memo = QStringLiteral("资产重分类 %1 %2").arg(q.code, q.name);
    addLine(p.lines, PostingChart::FairValueCost, p.fair, true, memo);
    addLine(p.lines, PostingChart::LossAllowance, h.allowance, true, memo);
    addLine(p.lines, PostingChart::AmortisedCost, h.cost, false, memo);
    addLine(p.lines, PostingChart::InterestAdjustment, h.interestAdjustment, false, memo);
    addLine(p.lines, PostingChart::FairValueChange, p.gain, false, memo);
    return p;
}

Reversal reverse(const Undo &in)
{
    // Only a holding still as the posting left it is restored; anything else would lose a
    // later change.
    const Holding &h = in.holding;
    if (!(h.cost == in.fair) || !h.interestAdjustment.isZero() || !h.allowance.isZero())
        return refused<Reversal>(Refusal::HoldingChanged, Texts::holdingChanged(in.record));
    Reversal r;
    r.date = std::max(in.businessDate, in.posted);
    int number = 0;
    for (const PostedLine &l : in.lines)
        number = std::max(number, l.number);
    for (const PostedLine &l : in.lines)
        r.lines.append({++number, l.id,
                        {l.line.code, l.line.name, l.line.credit, l.line.debit, QStringLiteral("冲销 %1").arg(l.line.memo)}});
    return r;
}

}
