#pragma once
// Who may read a record's history ("ARCLS_History"): whoever may see every book the record has
// been in, whatever his right bits there; a record out of sight, gone without trace, or never
// made is refused alike, so the answer tells nothing of it. The readers are the server tests'
// operators by log-in.
namespace HistoryRights {

enum class Where {
    Book,            // in book 12 (the readers' shared book) from the start
    MovedToHidden,   // made in book 12, then moved to book 30, which only maker2 sees
    Deleted,         // made in book 12 and deleted (verification off: the row is gone)
    Missing,         // no such record
};

struct Case
{
    const char *name;
    const char *reader;   // log-in
    Where where;
    bool readable;
};

inline constexpr Case cases[] = {
    {"the maker of the book", "maker", Where::Book, true},
    {"a checker of the book", "checker", Where::Book, true},
    {"a viewer without any right bit", "viewer", Where::Book, true},
    {"an operator without the book", "outsider", Where::Book, false},
    {"moved to a book the reader may not see", "maker", Where::MovedToHidden, false},
    {"moved, read by one who sees both books", "maker2", Where::MovedToHidden, true},
    {"deleted, read by its book's maker", "maker", Where::Deleted, true},
    {"deleted, an operator without the book", "outsider", Where::Deleted, false},
    {"no such record", "maker2", Where::Missing, false},
};

} // namespace HistoryRights
