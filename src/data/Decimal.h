#pragma once
// Exact decimal number: a 64-bit integer count of units of 10^-scale.
// Used for BCD fields and for money on the server; never goes through double.
#include "qydata_export.h"
#include <QMetaType>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

class QYDATA_EXPORT Decimal
{
public:
    Decimal() = default;
    Decimal(std::int64_t units, int scale) : m_units(units), m_scale(scale) {}
    static Decimal fromInt(std::int64_t v) { return Decimal(v, 0); }

    // Accepts [+-]digits[.digits] with optional surrounding blanks; nullopt when malformed
    // or when the value does not fit 18 significant digits or 18 fraction digits.
    static std::optional<Decimal> parse(QStringView text);
    static std::optional<Decimal> parse(const char *text) { return parse(QString::fromUtf8(text)); }
    // Nearest decimal of the given scale (half away from zero); nullopt for NaN/inf/overflow.
    static std::optional<Decimal> fromDouble(double v, int scale);

    std::int64_t units() const { return m_units; }
    int scale() const { return m_scale; }
    bool isZero() const { return m_units == 0; }

    // Same value at another scale; rounding half away from zero when the scale shrinks.
    // nullopt on overflow.
    std::optional<Decimal> rescaled(int scale) const;

    // Plain text, no exponent, exactly `scale` fraction digits ("-12.50" for units -1250, scale 2).
    QString toString() const;
    // Shortest text: trailing fraction zeros and a trailing point removed ("-12.5").
    QString toShortString() const;
    double toDouble() const;

    // Exact arithmetic; results take the larger scale (multiplication: the sum of scales).
    // They throw std::overflow_error when the result does not fit.
    Decimal operator+(const Decimal &o) const;
    Decimal operator-(const Decimal &o) const;
    Decimal operator-() const;
    Decimal operator*(const Decimal &o) const;

    // The product rounded once, half away from zero, to the given scale (money: 2), so no
    // intermediate rounding can move the last digit. nullopt when it does not fit.
    std::optional<Decimal> multiplied(const Decimal &o, int scale) const;

    int compare(const Decimal &o) const;   // -1, 0, 1 by value (scale ignored)
    bool operator==(const Decimal &o) const { return compare(o) == 0; }
    bool operator<(const Decimal &o) const { return compare(o) < 0; }

private:
    std::int64_t m_units = 0;
    int m_scale = 0;
};

Q_DECLARE_METATYPE(Decimal)
