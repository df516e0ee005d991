#pragma once
// Edits and reads an XML document held in memory (pugixml). Element paths: empty = the root
// element; otherwise element names separated by '/', below the root ("Item", "Items/Item"),
// or from the document when the path starts with '/' ("/Params/Item"). The document's text is
// written without declaration or formatting: <Params A="1" B="x"/>.
//
// Values are written as attribute text: numbers in decimal (floating values in their
// shortest exact form), Booleans as 1 or 0, dates yyyy-MM-dd, date-times
// yyyy-MM-dd hh:mm:ss; characters XML cannot carry (controls other than tab, line feed and
// carriage return) are dropped, from loaded text too; a carriage return in element text is
// read as the line feed a reader would take it for.
#include "qyvalib_export.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>

class QYVALIB_EXPORT TXMLOperator
{
public:
    // A text that is not well-formed gives an operator with no document (Loaded() false):
    // nothing is set, attributes read empty and XML() is empty.
    explicit TXMLOperator(const QString &xml);
    ~TXMLOperator();
    TXMLOperator(const TXMLOperator &) = delete;
    TXMLOperator &operator=(const TXMLOperator &) = delete;

    bool Loaded() const;
    QString LoadError() const { return m_error; }

    // Sets the attributes in order on the element at path, creating missing elements along
    // it; an attribute set again keeps its place and takes the last value. False without a
    // document. Throws std::invalid_argument when the lists differ in length or a name is
    // not an XML name.
    bool SetElement(const QString &path, const QStringList &names, const QVariantList &values);
    bool SetElementAttr(const QString &path, const QString &name, const QVariant &value)
    {
        return SetElement(path, QStringList{name}, QVariantList{value});
    }
    // Empty when the element or the attribute is absent.
    QString GetElementAttr(const QString &path, const QString &attr) const;
    bool HasElementAttr(const QString &path, const QString &attr) const;

    QString XML() const;

private:
    struct Doc;
    std::unique_ptr<Doc> m_doc;
    QString m_error;
};

// A value as attribute text before escaping (the rules above).
QYVALIB_EXPORT QString xmlValueText(const QVariant &value);
// Text as the inside of a double-quoted attribute: &, <, >, " and tab, line feed, carriage
// return as references; other control characters dropped.
QYVALIB_EXPORT QString xmlEscapeAttribute(const QString &text);

// Fills a parameter template: each %s takes the next argument as escaped attribute text, each
// %d the next argument as a decimal integer; %% is a percent sign. Throws
// std::invalid_argument for another '%' form, a %d argument that is not a whole number, or
// too few or too many arguments.
QYVALIB_EXPORT QString FormatXmlTemplate(const QString &tmpl, const QVariantList &args);
