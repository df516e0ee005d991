#pragma once
// The XML parameter of a service operation: the root element's attributes and, for the price
// operations, the attributes of its child elements. Every getter validates and throws
// ServiceError with the text the operator is shown; nothing here ever builds SQL.
#include "qyDate.h"    // parseDateText
#include "qyUtils.h"   // parseInteger
#include "qyappserver_export.h"
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <stdexcept>

// A refusal or a bad request: the operation fails with this text and changes nothing.
class ServiceError : public std::runtime_error
{
public:
    explicit ServiceError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &text() const { return m_text; }
private:
    QString m_text;
};

class ParamElement
{
public:
    QString name;
    QList<QPair<QString, QString>> attributes;

    bool has(const QString &attr) const;
    // Attribute names are matched without regard to case, like the record-set field lookup.
    QString value(const QString &attr, const QString &fallback = QString()) const;
    QString required(const QString &attr) const;            // present (may be empty)
    int integer(const QString &attr) const;                  // present and a whole number
    int integerOr(const QString &attr, int fallback) const;  // absent or empty: fallback
    int flag(const QString &attr, int fallback) const;       // 0 or 1
    QDate date(const QString &attr) const;                   // present and a valid date
};

// What a parameter text holds, found by one linear pass before it is parsed, so a text over
// the limits is refused without reading it (an element with very many attributes costs the
// XML reader time that grows with their square).
struct ParamShape
{
    qint64 attributes = 0;          // in all
    qint64 maxElementAttributes = 0;
};
QYAPPSERVER_EXPORT ParamShape scanParamShape(QStringView xml);

class QYAPPSERVER_EXPORT ServiceParams
{
public:
    // Throws ServiceError for text that is not one well-formed element.
    static ServiceParams parse(const QString &xml);
    ParamElement root;
    QList<ParamElement> children;
};

// A comma-joined list of ids; throws ServiceError naming attr when an element is not a number.
QList<int> parseIdList(const QString &text, const QString &attr, bool allowEmpty);
