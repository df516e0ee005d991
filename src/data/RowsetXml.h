#pragma once
// The rowset persistence format: <xml> root declaring the s, dt, rs and z prefixes, an
// s:Schema with one s:AttributeType (and s:datatype) per field, and rs:data with one z:row
// per record; a null value is an absent attribute.
#include "qydata_export.h"
#include "RecordSet.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Whole text of the record set's live rows in row-id order; the UTF-8 form is what goes over
// a wire (the other is the same text decoded).
QYDATA_EXPORT QByteArray writeRowsetXmlUtf8(const RecordSet &rs);
QYDATA_EXPORT QString writeRowsetXml(const RecordSet &rs);

// Parses a rowset text. Returns 1 and sets out on success; returns 0 (empty text) or -1
// (malformed: not XML, truncated, wrong schema, unknown type, a value that does not parse
// for its type) with out reset and error describing the fault. Never throws.
QYDATA_EXPORT int readRowsetXml(const QString &text, RecordSet::Ptr &out, QString *error = nullptr);
// The same from UTF-8 bytes, read as they are (no UTF-16 copy of the whole text).
QYDATA_EXPORT int readRowsetXml(QByteArrayView utf8, RecordSet::Ptr &out, QString *error = nullptr);
