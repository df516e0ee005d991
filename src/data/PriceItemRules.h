#pragma once
// The values of a market-price item as the server takes them, for the server that stores them
// and for the price import that checks its lines before it sends them: one reading of each
// value, so a line the import passes is never refused for one, and one form of the text that
// names a refused item.
//
// Not covered here: the security code and the book, which the import checks against what the
// server lists (the operator's books, the securities it knows), and the valuation basis, which
// the import itself sets.
#include "Decimal.h"
#include "qydata_export.h"
#include <QDate>
#include <QString>
#include <QStringView>
#include <functional>

namespace PriceItemRules {

enum class Fault {
    None,
    NotANumber,
    Negative,
    NotADate,
    TooLong,
};

// A price or a market value ("SPJ", "PJJ", "JSJ", "SZ"): Decimal::parse, that is
// [+-]digits[.digits] with blanks around it, at most 18 significant and 18 fraction digits,
// and not below 0. No group separator, decimal comma, exponent, unit or full-width digit.
// emptyIsZero: an empty text is 0 (the settlement price and the market value), otherwise it is
// not a number. out is set when the fault is None.
QYDATA_EXPORT Fault amount(QStringView text, bool emptyIsZero, Decimal *out = nullptr);

// The quotation date ("HQRQ"): parseDateText (qyDate.h); out is set when the fault is None.
QYDATA_EXPORT Fault date(QStringView text, QDate *out = nullptr);

// A market or security type name ("SCMC", "ZQLBMC"): what the price table holds, counted in
// characters (a character outside the basic plane counts once).
inline constexpr int MaxNameLength = 64;
QYDATA_EXPORT Fault name(QStringView text);

// "第n条行情数据错误：" + why: the refusal of the n-th item of a call, n from 1.
QYDATA_EXPORT QString itemRefusal(int n, const QString &why);
// A refusal of that form with its item number replaced by lineOf(n) (the item's line in its
// file); other texts, and numbers lineOf maps to 0 or less, stay as they are.
QYDATA_EXPORT QString renumberItemRefusal(const QString &text, const std::function<int(int)> &lineOf);

} // namespace PriceItemRules
