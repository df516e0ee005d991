/*
 * Translates between record actions and their words by scanning one table in both directions, so a
 * new action needs just one new row.
 */
#include "RecordAction.h"

namespace {
struct Word
{
    RecordAction action;
    const char *word;
};
constexpr Word Words[] = {
    {RecordAction::Edit, "edit"},    {RecordAction::Delete, "delete"}, {RecordAction::Generate, "cfl"},
    {RecordAction::RollBack, "ht"},  {RecordAction::Undo, "undo"},     {RecordAction::Verify, "verify"},
    {RecordAction::Copy, "Copy"},
};
}

QString recordActionWord(RecordAction action)
{
    for (const Word &w : Words)
        if (w.action == action)
            return QString::fromLatin1(w.word);
    // An action without a row yields a null string.
    return QString();
}

std::optional<RecordAction> recordActionFromWord(const QString &word)
{
    // Lowered as a whole, as the gate reads its word; no case folding beyond that.
    const QString lower = word.toLower();
    for (const Word &w : Words)
        if (lower == QString::fromLatin1(w.word).toLower())
            return w.action;
    return std::nullopt;
}
