#pragma once
// Operator passwords are kept only as salted argon2id hashes (libsodium's crypto_pwhash_str).
#include "qyappserver_export.h"
#include <QString>

// Throws std::runtime_error when libsodium cannot work (out of memory).
QYAPPSERVER_EXPORT QString hashPassword(const QString &password);
QYAPPSERVER_EXPORT bool verifyPassword(const QString &hash, const QString &password);
// The work of verifyPassword for a log-in name that is no operator's, against a hash of a
// random password made once per process: both failures take the same time.
QYAPPSERVER_EXPORT void verifyUnknown(const QString &password);
// Random password of `length` characters from an alphabet without look-alike letters.
QYAPPSERVER_EXPORT QString generatePassword(int length = 12);
