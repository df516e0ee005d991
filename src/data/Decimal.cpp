/*
 * Does decimal arithmetic on scaled integers, widening to 128 bits for intermediate values and
 * narrowing back only after a range check or within a known bound. Operands of different scales
 * are first brought to the larger one. Where digits are dropped, the remainder of a single
 * division decides the rounding. The operators throw through checked() on overflow, while parse,
 * fromDouble, rescaled and multiplied return an empty optional. The scale arithmetic relies on
 * scales from 0 to kMaxDigits, which the constructor does not check.
 */
#include "Decimal.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {
// Any 18-digit number fits a signed 64-bit integer; some 19-digit numbers do not.
constexpr int kMaxDigits = 18;

__int128 pow10i(int n)
{
    __int128 r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

bool fits(__int128 v)
{
    return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max();
}

std::int64_t checked(__int128 v)
{
    if (!fits(v))
        throw std::overflow_error("decimal overflow");
    return std::int64_t(v);
}
} // namespace

std::optional<Decimal> Decimal::parse(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool neg = false;
    if (text[0] == u'+' || text[0] == u'-') {
        neg = text[0] == u'-';
        ++i;
    }
    __int128 units = 0;
    int digits = 0;     // significant digits kept
    int scale = 0;
    bool any = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'.') {
            if (point)
                return std::nullopt;
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        any = true;
        // Leading zeros do not use up the digit limit: "007.50" counts 3 digits and ends as units
        // 750, scale 2.
        if (units != 0 || c != u'0')
            ++digits;
        if (digits > kMaxDigits)
            return std::nullopt;
        units = units * 10 + (c.unicode() - u'0');
        // Leading fraction zeros are not significant but still need a power of ten.
        if (point && ++scale > kMaxDigits)
            return std::nullopt;
    }
    // Refuses a lone sign or point, while "5." and ".5" pass because one digit on either side is
    // enough.
    if (!any)
        return std::nullopt;
    if (neg)
        units = -units;
    return Decimal(std::int64_t(units), scale);
}

std::optional<Decimal> Decimal::fromDouble(double v, int scale)
{
    if (!std::isfinite(v) || scale < 0 || scale > kMaxDigits)
        return std::nullopt;
    // Fixed notation can need 309 digits before the point for the largest doubles and over 320
    // after it for the smallest.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (res.ec != std::errc())
        return std::nullopt;
    // The shortest fixed form may carry more fraction digits than fit; cut to scale+1 first.
    QString s = QString::fromLatin1(buf, int(res.ptr - buf));
    const int dot = s.indexOf(u'.');
    // One digit past the scale is enough to decide the rounding: 0.12567 at scale 2 is cut to
    // 0.125, which rescaled turns into 0.13. Cutting also keeps a long fraction from exceeding the
    // digit limit in parse.
    if (dot >= 0 && s.size() - dot - 1 > scale + 1)
        s.truncate(dot + 1 + scale + 1);
    auto d = parse(s);
    if (!d)
        return std::nullopt;
    return d->rescaled(scale);
}

std::optional<Decimal> Decimal::rescaled(int scale) const
{
    if (scale < 0 || scale > kMaxDigits)
        return std::nullopt;
    if (scale == m_scale)
        return *this;
    if (scale > m_scale) {
        const __int128 v = __int128(m_units) * pow10i(scale - m_scale);
        if (!fits(v))
            return std::nullopt;
        return Decimal(std::int64_t(v), scale);
    }
    const __int128 div = pow10i(m_scale - scale);
    __int128 q = m_units / div;
    const __int128 r = m_units % div;
    // The remainder has the sign of m_units, so its magnitude is compared and q moves away from
    // zero: -12.50 to scale 0 gives q -12, r -50, and 100 >= 100 makes it -13.
    if ((r < 0 ? -r : r) * 2 >= div)
        q += m_units < 0 ? -1 : 1;
    return Decimal(std::int64_t(q), scale);
}

QString Decimal::toString() const
{
    const bool neg = m_units < 0;
    // Magnitude as unsigned so INT64_MIN prints.
    unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(m_units) : static_cast<unsigned long long>(m_units);
    QString digits = QString::number(mag);
    if (m_scale > 0) {
        // Pads so that a digit stands before the point: units 5 at scale 2 becomes "005", then
        // "0.05".
        if (digits.size() <= m_scale)
            digits.prepend(QString(m_scale - digits.size() + 1, u'0'));
        digits.insert(digits.size() - m_scale, u'.');
    }
    if (neg)
        digits.prepend(u'-');
    return digits;
}

QString Decimal::toShortString() const
{
    QString s = toString();
    // At scale 0 the trailing zeros belong to the whole number, so 100 must stay 100.
    if (m_scale > 0) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    if (s == u"-0")
        s = QStringLiteral("0");
    return s;
}

double Decimal::toDouble() const
{
    // Via text, so the nearest double is chosen (division would round twice).
    const QByteArray s = toString().toLatin1();
    double v = 0;
    // from_chars ignores the locale, so the point written by toString is always understood.
    std::from_chars(s.constData(), s.constData() + s.size(), v);
    return v;
}

Decimal Decimal::operator+(const Decimal &o) const
{
    const int sc = std::max(m_scale, o.m_scale);
    const __int128 a = __int128(m_units) * pow10i(sc - m_scale);
    const __int128 b = __int128(o.m_units) * pow10i(sc - o.m_scale);
    return Decimal(checked(a + b), sc);
}

Decimal Decimal::operator-(const Decimal &o) const
{
    return *this + (-o);
}

Decimal Decimal::operator-() const
{
    // Widened before negating, because the negative of INT64_MIN does not fit 64 bits; checked
    // then throws. Subtraction negates its right operand here, so it throws for that operand too.
    return Decimal(checked(-__int128(m_units)), m_scale);
}

Decimal Decimal::operator*(const Decimal &o) const
{
    int sc = m_scale + o.m_scale;
    const __int128 v = __int128(m_units) * __int128(o.m_units);
    // Drop the fraction digits that do not fit, rounding once from the exact product
    // (half away from zero): rounding digit by digit would round twice.
    int drop = 0;
    // Two factors of scale 10 give scale 20, so at least 2 digits go. More go while the value is
    // too large and fraction digits remain; whole digits are never dropped, so a product still too
    // large makes checked throw.
    while (sc - drop > kMaxDigits || (!fits(v / pow10i(drop)) && sc - drop > 0))
        ++drop;
    __int128 q = v;
    if (drop > 0) {
        const __int128 div = pow10i(drop);
        q = v / div;
        const __int128 r = v % div;
        if ((r < 0 ? -r : r) * 2 >= div)
            q += v < 0 ? -1 : 1;
    }
    return Decimal(checked(q), sc - drop);
}

std::optional<Decimal> Decimal::multiplied(const Decimal &o, int scale) const
{
    if (scale < 0 || scale > kMaxDigits)
        return std::nullopt;
    const int sc = m_scale + o.m_scale;
    const __int128 v = __int128(m_units) * __int128(o.m_units);   // |v| < 2^126: exact
    __int128 q = v;
    if (scale < sc) {
        const __int128 div = pow10i(sc - scale);
        q = v / div;
        const __int128 r = v % div;
        if ((r < 0 ? -r : r) * 2 >= div)
            q += v < 0 ? -1 : 1;
    } else if (scale > sc) {
        const __int128 mul = pow10i(scale - sc);
        // Tested by division before multiplying, since q * mul could overflow even 128 bits. Going
        // from scale 0 to 2, mul is 100 and the largest magnitude allowed is 92233720368547758.
        if ((q < 0 ? -q : q) > __int128(std::numeric_limits<std::int64_t>::max()) / mul)
            return std::nullopt;
        q *= mul;
    }
    if (!fits(q))
        return std::nullopt;
    return Decimal(std::int64_t(q), scale);
}

int Decimal::compare(const Decimal &o) const
{
    // At a common scale the units compare directly: 1.5 and 1.50 both become 150, so they are
    // equal. The products are not narrowed to 64 bits, so comparing does not throw.
    const int sc = std::max(m_scale, o.m_scale);
    const __int128 a = __int128(m_units) * pow10i(sc - m_scale);
    const __int128 b = __int128(o.m_units) * pow10i(sc - o.m_scale);
    return a < b ? -1 : (a > b ? 1 : 0);
}
