#pragma once
// Declaring grid columns by field name and shaping them with a specification string
// "KEY=VALUE;KEY=VALUE" (or separated by "," when the string has no ";"). Keys, in any letter
// case: WIDTH (integer), TITLE, ALIGNMENT/ALIGN (a text containing LEFT, RIGHT or CENTER,
// tested in that order), WORDWRAP, CHECKBOX/CHECKBOXS, AUTOWIDTH (Booleans: true/false in
// any case or a number, 0 false), INDEX (applied only within 0..column count-1). The whole
// string is upper-cased (Latin letters only) before it is read; items also end at blanks
// unless the whole item is in double quotes; an item splits at its first "="; the value is
// trimmed; items with an empty value, without "=", with an unknown key or an unparsable
// value change nothing.
#include "qyarcls_export.h"
#include <QString>
#include <QStringList>
#include <optional>

class TDBGridEh;
class TColumnEh;

// First column whose field name equals fieldName ignoring case; with autoCreate a new column
// with that field name and a centred title is appended when none matches; else null.
QYARCLS_EXPORT TColumnEh *FindColumn(TDBGridEh *grid, const QString &fieldName, bool autoCreate);

QYARCLS_EXPORT void ApplyColumnSpec(TColumnEh *column, const QString &spec);

// The delimited-text splitting that column specification strings use (exposed for tests).
QYARCLS_EXPORT QStringList splitDelimitedText(const QString &text, QChar delimiter);
// Text to Boolean: true/false in any letter case, or a number (0 false); nullopt otherwise.
QYARCLS_EXPORT std::optional<bool> textToBool(const QString &text);
