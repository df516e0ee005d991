#pragma once
// Service calls: one named operation, one XML parameter text; the answer is an integer result
// (below 0 = failure) with an error text, and data that is a rowset XML text (QString), a
// record set (RecordSet::Ptr) or null. Calls go to the installed transport
// (ServiceTransport.h); without one a call fails with an error text. Never throws.
//
// The 8-bit overload takes and gives GBK bytes; its operation and parameter are decoded as
// GB18030 (a superset) and a text that does not decode is refused. Its data is the same
// QVariant as the wide overload's.
#include "qyvalib_export.h"
#include "RecordSet.h"
#include <QByteArray>
#include <QString>
#include <QVariant>

QYVALIB_EXPORT int BussinessMethod(const QByteArray &op, const QByteArray &param, QVariant &data,
                                   QByteArray &errorText);
QYVALIB_EXPORT int BussinessMethod(const QString &op, const QString &param, QVariant &data,
                                   QString &errorText);

// GBK text of the 8-bit interfaces; characters GBK lacks become '?'.
QYVALIB_EXPORT QByteArray toGbk(const QString &text);
// Decodes GBK (as GB18030); ok is false when the bytes are not valid.
QYVALIB_EXPORT QString fromGbk(const QByteArray &bytes, bool *ok = nullptr);

// Parses rowset XML (RowsetXml.h). Returns 1 and a record set; 0 for an empty text, -1 for a
// malformed one, both with out null and, when asked, the reason in error.
QYVALIB_EXPORT int XmlToRecordSet(const QString &xml, RecordSet::Ptr &out, QString *error = nullptr);
// Whether a service answer's data is a record set itself (the "interface" form).
QYVALIB_EXPORT bool isRecordSetData(const QVariant &data);
// A service answer's data as a record set: the record set itself, or its XML text parsed.
// Results as XmlToRecordSet; a null record set in the data counts as empty (0).
QYVALIB_EXPORT int DataToRecordSet(const QVariant &data, RecordSet::Ptr &out, QString *error = nullptr);
