/*
 * Makes the key pair, signs the audit chain's head into one-line records, appends them to a file,
 * and later holds the database's log against that file. signAuditHead signs the text that
 * signedPart builds; checkpointLine and parseCheckpointLine turn a record into a line and back,
 * and the signature check builds the same text again from the parsed fields.
 * verifyAuditWithCheckpoints joins these steps and needs just the public key. File and key
 * functions report failure by false and a text, while signAuditHead throws DbError.
 */
#include "AuditCheckpoint.h"
#include "DatabaseSpec.h"
#include "ServerDb.h"
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The pattern in parseCheckpointLine spells this text out again: change both together, or new
// lines will not parse.
constexpr const char *kMagic = "qy-audit-checkpoint 1";

bool sodiumReady()
{
    // sodium_init gives 0 the first time and 1 when the library was already initialised, so both
    // count as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Returns false so that a caller can report and leave in one statement; a null error drops the
// text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Writes a new file only: O_EXCL, so an existing key is never overwritten, and fchmod, so the
// mode is the one asked for whatever the umask.
bool writeNewFile(const QString &path, const QByteArray &bytes, mode_t mode, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return fail(error, QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    bool ok = ::fchmod(fd, mode) == 0;
    qsizetype done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
    // repeated, and a result of 0 ends it as a failure.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    // A partial key file left behind would be taken for an existing key by the next
    // ensureAuditKey, which would then fail on it.
    if (!ok) {
        ::unlink(native.constData());
        return fail(error, QStringLiteral("cannot write %1").arg(path));
    }
    return true;
}

// The decoded length is what tells a key: 128 hex digits give the 64 bytes of a secret key, 64
// digits the 32 of a public one. On a wrong length, out still holds what was decoded, so a caller
// reading a secret must wipe it.
bool readHexKey(const QString &path, qsizetype size, QByteArray &out, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read the key %1").arg(path));
    QByteArray text = f.read(4096).trimmed();
    out = QByteArray::fromHex(text);
    // The hex text is as secret as the key it spells.
    sodium_memzero(text.data(), size_t(text.size()));
    if (out.size() != size)
        return fail(error, QStringLiteral("%1 holds no Ed25519 key").arg(path));
    return true;
}

// These exact bytes are signed, and rebuilt for the check, so a change of order, spacing or number
// format makes the signatures already on file fail.
QByteArray signedPart(const AuditCheckpoint &c)
{
    return QStringLiteral("%1 rows=%2 head=%3 time=%4").arg(QLatin1String(kMagic)).arg(c.rows).arg(c.head, c.time).toUtf8();
}

} // namespace

// Also empty when the database text does not parse, so the caller must handle an empty path.
QString defaultAuditKeyPath(const QString &database)
{
    DatabaseSpec spec;
    if (!DatabaseSpec::parse(database, spec, nullptr) || spec.kind != DatabaseSpec::Kind::SQLite)
        return QString();
    return spec.path + QStringLiteral(".audit-key");
}

// For SQLite the key path plays no part; otherwise an empty key path gives an empty result.
QString defaultCheckpointPath(const QString &database, const QString &keyPath)
{
    DatabaseSpec spec;
    if (DatabaseSpec::parse(database, spec, nullptr) && spec.kind == DatabaseSpec::Kind::SQLite)
        return spec.path + QStringLiteral(".audit-checkpoints");
    return keyPath.isEmpty() ? QString() : keyPath + QStringLiteral(".checkpoints");
}

QString publicKeyPathOf(const QString &keyPath)
{
    return keyPath + QStringLiteral(".pub");
}

// Zeroes the bytes before clear, which alone would release them unchanged. A QByteArray still
// sharing the data keeps its own copy, so do not copy a secret key around.
void wipeKey(QByteArray &key)
{
    if (!key.isEmpty())
        sodium_memzero(key.data(), size_t(key.size()));
    key.clear();
}

bool ensureAuditKey(const QString &keyPath, bool *created, QString *publicHex, QString *error)
{
    if (created)
        *created = false;
    if (!sodiumReady())
        return fail(error, QStringLiteral("libsodium cannot be initialised"));
    const QString pubPath = publicKeyPathOf(keyPath);
    // An existing key is kept, and a missing .pub is written again from it. That also completes an
    // earlier call that stored the secret key but failed on the public one.
    if (QFileInfo::exists(keyPath)) {
        QByteArray secret;
        if (!readAuditSecretKey(keyPath, secret, error))
            return false;
        // The public half is the secret key's second half.
        const QByteArray pk = secret.right(crypto_sign_PUBLICKEYBYTES);
        wipeKey(secret);
        if (publicHex)
            *publicHex = QString::fromLatin1(pk.toHex());
        if (!QFileInfo::exists(pubPath))
            return writeNewFile(pubPath, pk.toHex() + '\n', 0644, error);
        return true;
    }
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray sk(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pk.data()), reinterpret_cast<unsigned char *>(sk.data()));
    QByteArray skHex = sk.toHex() + '\n';
    wipeKey(sk);
    // The secret file goes first: if another process has just created it, O_EXCL fails here, and
    // its .pub is not removed below.
    const bool ok = writeNewFile(keyPath, skHex, 0600, error);
    wipeKey(skHex);
    if (!ok)
        return false;
    // A stale public key of an earlier pair would mislead an auditor.
    QFile::remove(pubPath);
    if (!writeNewFile(pubPath, pk.toHex() + '\n', 0644, error))
        return false;
    if (created)
        *created = true;
    if (publicHex)
        *publicHex = QString::fromLatin1(pk.toHex());
    return true;
}

bool readAuditSecretKey(const QString &keyPath, QByteArray &secret, QString *error)
{
    struct stat st{};
    if (::stat(QFile::encodeName(keyPath).constData(), &st) != 0)
        return fail(error, QStringLiteral("no audit key at %1").arg(keyPath));
    // Any permission bit for group or others refuses the key: 0640 leaves 040 under the mask and
    // fails, while 0600 and 0400 leave 0.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return fail(error, QStringLiteral("the audit key %1 may be read by others (mode %2); it must be 0600")
                               .arg(keyPath).arg(st.st_mode & 0777, 4, 8, QLatin1Char('0')));
    if (!readHexKey(keyPath, crypto_sign_SECRETKEYBYTES, secret, error)) {
        wipeKey(secret);
        return false;
    }
    return true;
}

bool readAuditPublicKey(const QString &path, QByteArray &publicKey, QString *error)
{
    return readHexKey(path, crypto_sign_PUBLICKEYBYTES, publicKey, error);
}

AuditCheckpoint signAuditHead(ServerDb &db, const QByteArray &secret)
{
    // libsodium takes the key as a bare pointer and reads 64 bytes from it, so the size must be
    // checked here.
    if (!sodiumReady() || secret.size() != crypto_sign_SECRETKEYBYTES)
        throw DbError("no audit key to sign with");
    AuditCheckpoint c;
    {
        // The transaction ends with this block, before the signing, so it is held just for the one
        // read.
        ServerDb::Transaction tx(db, ServerDb::Mode::Read);
        ServerDb::Cursor head = db.query(QStringLiteral("SELECT l_count, vc_hash FROM t_audit_head WHERE l_id = 1"));
        if (!head.next())
            throw DbError("the audit log has no head row");
        c.rows = head.integer(0);
        c.head = head.text(1);
    }
    c.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QByteArray message = signedPart(c);
    c.signature.resize(crypto_sign_BYTES);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(c.signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
                         reinterpret_cast<const unsigned char *>(secret.constData()));
    return c;
}

QString checkpointLine(const AuditCheckpoint &c)
{
    return QString::fromUtf8(signedPart(c)) + QStringLiteral(" sig=") + QString::fromLatin1(c.signature.toHex());
}

bool parseCheckpointLine(const QString &line, AuditCheckpoint &c)
{
    // At most 18 digits keep rows within qint64. Leading zeros are refused because 007 would be
    // rebuilt as 7 and no longer be the signed text. The empty alternative for head is the
    // checkpoint of an empty log.
    static const QRegularExpression re(QStringLiteral(
        "^qy-audit-checkpoint 1 rows=(0|[1-9][0-9]{0,17}) head=([0-9a-f]{64}|) time=(\\S+) sig=([0-9a-f]{128})$"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return false;
    c.rows = m.captured(1).toLongLong();
    c.head = m.captured(2);
    c.time = m.captured(3);
    c.signature = QByteArray::fromHex(m.captured(4).toLatin1());
    return true;
}

bool checkpointSignatureValid(const AuditCheckpoint &c, const QByteArray &publicKey)
{
    // The verify call gets no lengths for signature and key, so wrong sizes must be turned away
    // before it.
    if (!sodiumReady() || publicKey.size() != crypto_sign_PUBLICKEYBYTES || c.signature.size() != crypto_sign_BYTES)
        return false;
    const QByteArray message = signedPart(c);
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(c.signature.constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

bool appendCheckpoint(const QString &path, const AuditCheckpoint &c, QString *error)
{
    const QByteArray line = checkpointLine(c).toUtf8() + '\n';
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(error, QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    // One write of a whole line under O_APPEND, so two writers never interleave within a line.
    const bool ok = ::write(fd, line.constData(), size_t(line.size())) == line.size() && ::fsync(fd) == 0;
    // A short write counts as failure too, and close runs whether or not the write succeeded.
    if (::close(fd) != 0 || !ok)
        return fail(error, QStringLiteral("cannot write %1").arg(path));
    return true;
}

// Works in three steps: read and authenticate each line, walk the chain once while noting its hash
// at the signed places, then compare. One bad line or signature fails the whole check before the
// log is read.
AuditCheck verifyAuditWithCheckpoints(ServerDb &db, const QString &checkpointPath, const QByteArray &publicKey)
{
    struct Mark
    {
        int line;
        AuditCheckpoint c;
        // Stays empty for a checkpoint of 0 rows, which then equals that checkpoint's empty head.
        QString seen;   // the chain's hash at c.rows, once read
    };
    QList<Mark> marks;
    QFile f(checkpointPath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {false, 0, 0, QStringLiteral("cannot read the checkpoints %1").arg(checkpointPath)};
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    for (int lineNo = 1; !in.atEnd(); ++lineNo) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        Mark m{lineNo, {}, {}};
        if (!parseCheckpointLine(line, m.c))
            return {false, 0, 0, QStringLiteral("line %1 of %2 is not a checkpoint").arg(lineNo).arg(checkpointPath)};
        if (!checkpointSignatureValid(m.c, publicKey))
            return {false, 0, 0, QStringLiteral("the checkpoint on line %1 (%2 rows, %3) does not verify with the public key:"
                                                " it was forged or altered, or signed with another key")
                                     .arg(lineNo).arg(m.c.rows).arg(m.c.time)};
        marks.append(m);
    }
    if (marks.isEmpty())
        return {false, 0, 0, QStringLiteral("%1 holds no checkpoint").arg(checkpointPath)};

    // A list for each place, since several checkpoints may sign the same number of rows. Places
    // count from 1, so the place of a row is also the number of rows up to it.
    QHash<qint64, QList<int>> wanted;   // place in the log -> marks signed there
    for (int i = 0; i < marks.size(); ++i)
        if (marks[i].c.rows > 0)
            wanted[marks[i].c.rows].append(i);
    AuditCheck c = verifyAuditChain(db, [&](qint64 place, const QString &hash) {
        const auto it = wanted.constFind(place);
        if (it != wanted.constEnd())
            for (int i : *it)
                marks[i].seen = hash;
    });
    if (!c.ok)
        return c;
    // The longest checkpoint the log still matches bounds where a rewrite began.
    qint64 matched = 0;
    // Found before the comparison because both messages quote it. With 120 rows and checkpoints at
    // 50, 100 and 150, the first two matching, matched becomes 100 and the third is then reported
    // as removed rows.
    for (const Mark &m : marks)
        if (m.c.rows <= c.rows && m.seen == m.c.head)
            matched = qMax(matched, m.c.rows);
    for (const Mark &m : marks) {
        // Must come before the hash comparison: a place past the end was never visited, so its
        // empty hash would be reported as a rewrite.
        if (m.c.rows > c.rows)
            return {false, c.rows, 0, QStringLiteral("the log ends after %1 rows, but the checkpoint on line %2 signed %3 rows at %4:"
                                                     " rows were removed (the log matches its checkpoints up to row %5)")
                                          .arg(c.rows).arg(m.line).arg(m.c.rows).arg(m.c.time).arg(matched)};
        if (m.seen != m.c.head)
            return {false, c.rows, 0, QStringLiteral("the log's first %1 rows are not those the checkpoint on line %2 signed at %3:"
                                                     " the log was rewritten at or before row %1 (it matches its checkpoints up to row %4)")
                                          .arg(m.c.rows).arg(m.line).arg(m.c.time).arg(matched)};
    }
    return c;
}
