/*
 * Hashes, checks and generates passwords with libsodium, making sure before each of these that the
 * library is initialised.
 */
#include "PasswordHash.h"
#include <sodium.h>
#include <stdexcept>

namespace {
void ensureSodium()
{
    // sodium_init gives 1 when the library was initialised before, so only a negative result is a
    // failure. The static keeps the first outcome for the whole process.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium cannot be initialised");
}
}

QString hashPassword(const QString &password)
{
    ensureSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("password hashing failed (out of memory)");
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &hash, const QString &password)
{
    ensureSodium();
    const QByteArray h = hash.toLatin1();
    const QByteArray pw = password.toUtf8();
    // STRBYTES counts the closing zero, so a stored hash has at most STRBYTES - 1 characters.
    if (h.isEmpty() || h.size() >= int(crypto_pwhash_STRBYTES))
        return false;
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), static_cast<unsigned long long>(pw.size())) == 0;
}

void verifyUnknown(const QString &password)
{
    static const QString dummy = hashPassword(generatePassword(16));
    verifyPassword(dummy, password);
}

QString generatePassword(int length)
{
    ensureSodium();
    static const char alphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // Less the closing zero this is 55, so the index drawn runs from 0 to 54.
    const uint32_t n = sizeof(alphabet) - 1;
    QString out;
    for (int i = 0; i < length; ++i)
        out.append(QLatin1Char(alphabet[randombytes_uniform(n)]));
    return out;
}
