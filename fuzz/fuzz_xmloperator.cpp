// An XML operator over arbitrary text: load it; read attributes named in the text; set
// attributes on paths taken from the text; save. The saved text must load again and save to
// the same text (the same document), be refused by nothing, and give back every value set.
#include "TXMLOperator.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {
[[noreturn]] void fault(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz_xmloperator: %s\n%s\n", what, qPrintable(detail));
    std::abort();
}

// A strict reader of our own platform: the saved text must be XML, not only what pugixml takes.
bool strictlyWellFormed(const QString &text)
{
    QXmlStreamReader r(text);
    while (!r.atEnd())
        r.readNext();
    return !r.hasError();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The last line of the input, when there is one, drives the edits: "path|name|value".
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString edit;
    if (const qsizetype nl = text.lastIndexOf(u'\n'); nl >= 0) {
        edit = text.mid(nl + 1);
        text.truncate(nl);
    }
    TXMLOperator op(text);
    if (!op.Loaded()) {
        if (op.LoadError().isEmpty() || !op.XML().isEmpty())
            fault("not loaded, but no error or a text", text);
        return 0;
    }
    const QString saved = op.XML();
    TXMLOperator again(saved);
    if (!again.Loaded())
        fault("the saved text does not load", saved);
    if (again.XML() != saved)
        fault("save, load, save changes the document", saved + QStringLiteral("\n---\n") + again.XML());
    if (!strictlyWellFormed(saved) && strictlyWellFormed(text))
        fault("a well-formed text saved as one that is not", text + QStringLiteral("\n---\n") + saved);

    // Attributes named in the text read the same from the loaded and the reloaded document.
    static const QRegularExpression names(QStringLiteral("([A-Za-z_][A-Za-z0-9_.-]*)="));
    int reads = 0;
    for (auto it = names.globalMatch(text); it.hasNext() && reads < 20; ++reads) {
        const QString n = it.next().captured(1);
        if (op.GetElementAttr(QString(), n) != again.GetElementAttr(QString(), n)
            || op.HasElementAttr(QString(), n) != again.HasElementAttr(QString(), n))
            fault("an attribute reads differently after a reload", n);
    }

    const QStringList parts = edit.split(u'|');
    if (parts.size() < 3)
        return 0;
    const QString path = parts[0], name = parts[1], value = parts.mid(2).join(u'|');
    bool set = false;
    try {
        set = op.SetElementAttr(path, name, value);
    } catch (const std::invalid_argument &) {
        return 0;   // not an XML name
    }
    const QString edited = op.XML();
    TXMLOperator reloaded(edited);
    if (!reloaded.Loaded() || reloaded.XML() != edited)
        fault("the edited document does not reload as itself", edited);
    if (set) {
        const QString expected = xmlValueText(value);
        if (op.GetElementAttr(path, name) != expected)
            fault("a value set does not read back", path + u'|' + name);
        if (reloaded.GetElementAttr(path, name) != expected)
            fault("a value set does not survive a reload", path + u'|' + name + QStringLiteral("\n") + edited);
    }
    return 0;
}
