#pragma once
// How a holding is valued at fair value, and how a price line says it is ("Hqjsfs").
#include <QString>
#include <optional>

enum class ValuationBasis : int {
    Prices = 0,        // closing price times quantity
    MarketValue = 1,   // the market value "SZ" of the whole holding
};

// "0" or "1"; nullopt for anything else.
inline std::optional<ValuationBasis> valuationBasisFromText(const QString &text)
{
    if (text == QLatin1String("0"))
        return ValuationBasis::Prices;
    if (text == QLatin1String("1"))
        return ValuationBasis::MarketValue;
    return std::nullopt;
}
