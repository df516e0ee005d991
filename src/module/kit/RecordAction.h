#pragma once
// The record actions the list asks its host about and the window's gate decides. Inside the
// module they travel as this enumeration; only the list's MultiSelectAction request carries
// them as words ("delete", "verify", "undo", "Copy", "cfl", "ht"), which the host's handler reads
// back with recordActionFromWord.
#include "qyarcls_export.h"
#include <QString>
#include <optional>

enum class RecordAction { Edit, Delete, Generate, RollBack, Undo, Verify, Copy };

// The word the list sends for the action (Edit, which the list never asks, is "edit").
QYARCLS_EXPORT QString recordActionWord(RecordAction action);
// The action a word names, case ignored; empty for any other word.
QYARCLS_EXPORT std::optional<RecordAction> recordActionFromWord(const QString &word);
