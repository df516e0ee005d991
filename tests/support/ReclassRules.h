#pragma once
// The rules of the record actions as one table of cases: what the record action gate lets the
// operator try, and what the server then does. The server's tests run every case against the
// engine; the gate's tests run the same cases against the gate. Where the two answers
// differ, `reason` says what the server protects that the list cannot see.
#include "RightBits.h"

namespace ReclassRules {

// Who changed the record, as seen from the operator who acts.
enum class Maker {
    Other,     // someone else created and changed it
    Last,      // he changed it last ("VC_LLR" is his id)
    Earlier,   // he created or changed it since it was last verified; someone else changed it last
};

// The operator may not see the record's book at all.
inline constexpr int NoBook = -1;
inline constexpr int All = 15;

struct Case
{
    const char *name;
    const char *act;      // the gate's action word: edit, delete, cfl, ht, undo, verify, copy
    int rights;           // the operator's rights bits on the record's book (NoBook: none)
    int status;           // "L_CFLZT": 1 not done, 2 done
    int state;            // "state" as the server stores it: 0 not verified (created or changed
                          // since its last verification), 1 verified, 4 waiting for its deletion
    Maker maker;
    bool verification;    // verification on
    bool client;          // the gate allows the action
    bool server;          // the server carries it out
    const char *reason;   // why the server decides otherwise; empty when both agree
};

inline constexpr const char *kCancelUnverified =
    "only a verified record has a verification to cancel: setting a record waiting for its deletion "
    "to not verified would withdraw the deletion without anybody's review";
inline constexpr const char *kEarlierMaker =
    "the server keeps everyone who created or changed the record since its last verification; the list "
    "shows only the last of them";
inline constexpr const char *kCopyNeedsAdd =
    "a copy is a new record: the server asks for the add right on the book it is added to";

inline constexpr Case cases[] = {
    // edit: right 1, not done; with verification on not verified.
    {"edit, verification off", "edit", 1, 1, 1, Maker::Other, false, true, true, ""},
    {"edit unverified", "edit", 1, 1, 0, Maker::Other, true, true, true, ""},
    {"edit one's own new record", "edit", 1, 1, 0, Maker::Last, true, true, true, ""},
    {"edit pending deletion", "edit", 1, 1, 4, Maker::Other, true, true, true, ""},
    {"edit verified", "edit", All, 1, 1, Maker::Other, true, false, false, ""},
    {"edit done", "edit", All, 2, 1, Maker::Other, true, false, false, ""},
    {"edit done, verification off", "edit", All, 2, 1, Maker::Other, false, false, false, ""},
    {"edit without right 1", "edit", 2 | 4 | 8, 1, 0, Maker::Other, true, false, false, ""},
    {"edit in a book without rights", "edit", NoBook, 1, 0, Maker::Other, true, false, false, ""},
    // delete: right 2, not done; with verification on not verified.
    {"delete, verification off", "delete", 2, 1, 1, Maker::Other, false, true, true, ""},
    {"delete another's unverified record", "delete", 2, 1, 0, Maker::Other, true, true, true, ""},
    {"delete pending deletion again", "delete", 2, 1, 4, Maker::Last, true, true, true, ""},
    {"delete verified", "delete", All, 1, 1, Maker::Other, true, false, false, ""},
    {"delete done", "delete", All, 2, 1, Maker::Other, true, false, false, ""},
    {"delete without right 2", "delete", 1 | 4 | 8, 1, 0, Maker::Other, true, false, false, ""},
    // generate: right 1, not done; with verification on verified.
    {"generate verified", "cfl", 1, 1, 1, Maker::Other, true, true, true, ""},
    {"generate, verification off", "cfl", 1, 1, 0, Maker::Other, false, true, true, ""},
    {"generate unverified", "cfl", All, 1, 0, Maker::Other, true, false, false, ""},
    {"generate a pending deletion", "cfl", All, 1, 4, Maker::Other, true, false, false, ""},
    {"generate done", "cfl", All, 2, 1, Maker::Other, true, false, false, ""},
    {"generate without right 1", "cfl", 2 | 4 | 8, 1, 1, Maker::Other, true, false, false, ""},
    // roll back: right 1, done; with verification on verified.
    {"roll back done", "ht", 1, 2, 1, Maker::Other, true, true, true, ""},
    {"roll back, verification off", "ht", 1, 2, 1, Maker::Other, false, true, true, ""},
    {"roll back not done", "ht", All, 1, 1, Maker::Other, true, false, false, ""},
    {"roll back done but not verified", "ht", All, 2, 0, Maker::Other, true, false, false, ""},
    {"roll back without right 1", "ht", 2 | 4 | 8, 2, 1, Maker::Other, true, false, false, ""},
    // cancel verification: right 8, not done, state not 0, verification on.
    {"cancel verification", "undo", 8, 1, 1, Maker::Other, true, true, true, ""},
    {"cancel verification of one's own record", "undo", 8, 1, 1, Maker::Last, true, true, true, ""},
    {"cancel verification of another's new record", "undo", 8, 1, 0, Maker::Other, true, false, false, ""},
    {"cancel verification of one's own change", "undo", 8, 1, 0, Maker::Last, true, false, false, ""},
    {"cancel verification of a deleted record", "undo", 8, 1, 4, Maker::Other, true, true, false, kCancelUnverified},
    {"cancel verification of an unverified record", "undo", All, 1, 0, Maker::Other, true, false, false, ""},
    {"cancel verification of a done record", "undo", All, 2, 1, Maker::Other, true, false, false, ""},
    {"cancel verification without right 8", "undo", 1 | 2 | 4, 1, 1, Maker::Other, true, false, false, ""},
    {"cancel verification, verification off", "undo", All, 1, 1, Maker::Other, false, false, false, ""},
    // verify: right 4, not done, someone else changed it; one record: not verified.
    {"verify unverified", "verify", 4, 1, 0, Maker::Other, true, true, true, ""},
    {"verify a deletion", "verify", 4, 1, 4, Maker::Other, true, true, true, ""},
    {"verify one's own deletion", "verify", All, 1, 4, Maker::Last, true, false, false, ""},
    {"verify own change", "verify", All, 1, 0, Maker::Last, true, false, false, ""},
    {"verify own addition saved by another", "verify", All, 1, 0, Maker::Earlier, true, true, false, kEarlierMaker},
    {"verify verified", "verify", All, 1, 1, Maker::Other, true, false, false, ""},
    {"verify done", "verify", All, 2, 0, Maker::Other, true, false, false, ""},
    {"verify without right 4", "verify", 1 | 2 | 8, 1, 0, Maker::Other, true, false, false, ""},
    {"verify, verification off", "verify", All, 1, 0, Maker::Other, false, false, false, ""},
    // copy: no right on the gate; with verification on status 1 to 3.
    {"copy, verification off, no rights", "copy", 0, 1, 1, Maker::Other, false, true, false, kCopyNeedsAdd},
    {"copy with the add right", "copy", 1, 1, 0, Maker::Other, true, true, true, ""},
    {"copy of a done record", "copy", 1, 2, 1, Maker::Other, true, true, true, ""},
};

// A case where the two answers differ says why; one where they agree needs no reason.
constexpr bool everyDifferenceHasItsReason()
{
    for (const Case &c : cases)
        if ((c.client != c.server) != (c.reason[0] != '\0'))
            return false;
    return true;
}
static_assert(everyDifferenceHasItsReason(), "a case whose client and server answers differ gives its reason, no other does");

// What the server stores when a maker's operation leaves a record waiting for a checker, with
// verification on, and whether the gate then lets a checker verify several such records at
// once. The server's tests make each through the engine and read the state back; the gate's
// tests tick two records in that state.
struct Made
{
    const char *name;
    const char *operation;   // add, copy, edit, create (initial records from the holdings), delete
    int state;               // the state stored
    bool batchVerify;        // the gate takes several of them for "verify"
};

inline constexpr Made made[] = {
    {"added", "add", 0, true},
    {"copied", "copy", 0, true},
    {"changed after a cancelled verification", "edit", 0, true},
    {"generated from the holdings", "create", 0, true},
    // A deletion is confirmed record by record: the gate's batch takes only state 0.
    {"marked for deletion", "delete", 4, false},
};

} // namespace ReclassRules
