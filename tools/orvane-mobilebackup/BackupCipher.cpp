/*
 * Encrypts and decrypts single backup files under a key derived from a password, and checks a
 * password against a backup's Manifest.plist description. create and derive run PBKDF2 and hand
 * the master key to the constructor, which splits it by HMAC into a verifier, an encryption key
 * and an authentication key; unlock adds the verifier comparison on top of derive. encryptFile,
 * decryptFile and authenticates share one stored layout: the magic, a nonce, the key-streamed
 * content, then an HMAC-SHA256 tag over the file identifier, the header and the encrypted content.
 * Content moves in 1 MiB chunks, with the byte offset carried so that the key stream continues
 * across chunk boundaries.
 */
#include "BackupCipher.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QtEndian>

#include "Sha1Digest.h"

namespace {

// New backups use this count. Reading accepts any count from kMinIterations to kMaxIterations,
// which bounds the PBKDF2 time and keeps the count within int.
constexpr int kIterations = 20000;
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 5000000;
constexpr int kSaltSize = 16;
constexpr int kKeySize = 32;
constexpr int kNonceSize = 16;
// The size of an HMAC-SHA256 result, which both the per-file tag and the verifier are.
constexpr int kTagSize = 32;
// Files are read 1 MiB at a time, so memory stays bounded whatever the file size.
constexpr qint64 kChunk = 1 << 20;
const QByteArray kMagic = QByteArrayLiteral("OVBE\x01");

QByteArray hmac(const QByteArray& key, const QByteArray& message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // Fills count / 4 words of 32 bits, so count is taken as a multiple of four, as both 16-byte
    // sizes used here are.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data()) + count / 4);
    return bytes;
}

// Every byte is compared whatever the first difference, so the time does not depend on where two
// tags differ; only a size mismatch returns at once.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

// XORs `data` with the key stream from byte `offset` on.
void applyKeyStream(const QByteArray& key, const QByteArray& nonce, quint64 offset,
                    QByteArray* data)
{
    QCryptographicHash hash(QCryptographicHash::Sha512);
    const QByteArray prefix = key + nonce;
    char counterBytes[8];
    qsizetype position = 0;
    // Each 64-byte block of key stream is the SHA-512 of key, nonce and the block number as 8
    // big-endian bytes. Example: offset 100 with 30 bytes gives block 1 from its byte 36, so 28
    // bytes use block 1 and the last 2 begin block 2.
    while (position < data->size()) {
        const quint64 absolute = offset + quint64(position);
        qToBigEndian<quint64>(absolute / 64, counterBytes);
        hash.reset();
        hash.addData(prefix);
        hash.addData(QByteArrayView(counterBytes, 8));
        const QByteArray block = hash.result();
        const qsizetype within = static_cast<qsizetype>(absolute % 64);
        const qsizetype length = std::min<qsizetype>(64 - within, data->size() - position);
        char* out = data->data() + position;
        for (qsizetype i = 0; i < length; ++i)
            out[i] = static_cast<char>(out[i] ^ block.at(within + i));
        position += length;
    }
}

} // namespace

// Each key is the HMAC-SHA256 of the master key over its own label, so the three 32-byte values
// differ from each other and from the master key.
BackupCipher::BackupCipher(const QByteArray& salt, int iterations, const QByteArray& masterKey)
    : m_salt(salt)
    , m_iterations(iterations)
    , m_verifier(hmac(masterKey, QByteArrayLiteral("orvane-backup-verifier")))
    , m_encryptionKey(hmac(masterKey, QByteArrayLiteral("orvane-backup-encryption")))
    , m_authenticationKey(hmac(masterKey, QByteArrayLiteral("orvane-backup-authentication")))
{
}

// A fresh salt with the default count; description() then records both for a later derive.
BackupCipher BackupCipher::create(const QString& password)
{
    const QByteArray salt = randomBytes(kSaltSize);
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, kIterations, kKeySize);
    return BackupCipher(salt, kIterations, key);
}

std::optional<BackupCipher> BackupCipher::derive(const QVariantMap& description,
                                                 const QString& password, QString* error)
{
    const QByteArray salt = description.value(QStringLiteral("Salt")).toByteArray();
    const QByteArray verifier = description.value(QStringLiteral("Verifier")).toByteArray();
    const qint64 iterations = description.value(QStringLiteral("Iterations")).toLongLong();
    // The verifier must be 32 bytes because it is compared with an HMAC-SHA256 result. A salt of
    // another size or an iteration count out of range counts as damage, never as a wrong password.
    if (salt.size() != kSaltSize || verifier.size() != kTagSize || iterations < kMinIterations
        || iterations > kMaxIterations) {
        *error =
            QStringLiteral("The backup's encryption description in Manifest.plist is damaged.");
        return std::nullopt;
    }
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                           static_cast<int>(iterations), kKeySize);
    return BackupCipher(salt, static_cast<int>(iterations), key);
}

QByteArray BackupCipher::magic() { return kMagic; }

// Only the tag is computed, and nothing is decrypted. It covers the identifier, the header and the
// content in the same order as in decryptFile.
bool BackupCipher::authenticates(const QString& source, const QString& fileID) const
{
    QFile in(source);
    const qint64 headerSize = kMagic.size() + kNonceSize;
    // A file shorter than header plus tag cannot hold a tag, so it fails without being read.
    if (!in.open(QIODevice::ReadOnly) || in.size() < headerSize + kTagSize)
        return false;
    const QByteArray header = in.read(headerSize);
    if (!header.startsWith(kMagic))
        return false;
    QMessageAuthenticationCode tag(QCryptographicHash::Sha256, m_authenticationKey);
    tag.addData(fileID.toLatin1());
    tag.addData(header);
    // The content is everything between the header and the trailing tag. A short read ends the
    // check as failed.
    qint64 left = in.size() - headerSize - kTagSize;
    while (left > 0) {
        const QByteArray chunk = in.read(std::min(left, kChunk));
        if (chunk.isEmpty())
            return false;
        left -= chunk.size();
        tag.addData(chunk);
    }
    return constantTimeEquals(tag.result(), in.read(kTagSize));
}

std::optional<BackupCipher> BackupCipher::unlock(const QVariantMap& description,
                                                 const QString& password, QString* error,
                                                 bool* wrongPassword)
{
    std::optional<BackupCipher> derived = derive(description, password, error);
    // A damaged description returns here with wrongPassword untouched, so the caller does not take
    // it for a wrong password.
    if (!derived)
        return std::nullopt;
    const BackupCipher& cipher = *derived;
    const QByteArray verifier = description.value(QStringLiteral("Verifier")).toByteArray();
    if (!constantTimeEquals(cipher.m_verifier, verifier)) {
        if (wrongPassword)
            *wrongPassword = true;
        *error = QStringLiteral("The backup password is not correct.");
        return std::nullopt;
    }
    return cipher;
}

QVariantMap BackupCipher::description() const
{
    // Iterations is stored as qint64 to match the toLongLong read in derive.
    return {
        {QStringLiteral("Scheme"), QStringLiteral("PBKDF2-SHA256/SHA512-CTR/HMAC-SHA256")},
        {QStringLiteral("Salt"), m_salt},
        {QStringLiteral("Iterations"), qint64(m_iterations)},
        {QStringLiteral("Verifier"), m_verifier},
    };
}

bool BackupCipher::encryptFile(const QString& source, const QString& target, const QString& fileID,
                               QByteArray* plainSha1, QString* error) const
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(source, in.errorString());
        return false;
    }
    // Written unflushed into the staging folder, which is flushed once, whole.
    QFile out(target);
    // NewOnly makes an existing target an error instead of overwriting it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QStringLiteral("Cannot write %1: %2").arg(target, out.errorString());
        return false;
    }
    const QByteArray nonce = randomBytes(kNonceSize);
    QMessageAuthenticationCode tag(QCryptographicHash::Sha256, m_authenticationKey);
    // The SHA-1 is of the plain content, so each chunk is added before applyKeyStream changes it.
    Sha1Digest sha1;
    const QByteArray header = kMagic + nonce;
    tag.addData(fileID.toLatin1());
    tag.addData(header);
    bool ok = out.write(header) == header.size();
    quint64 offset = 0;
    // offset counts the content bytes already streamed, so each chunk continues the key stream
    // where the previous one stopped.
    while (ok && !in.atEnd()) {
        QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty() && in.error() != QFile::NoError)
            ok = false;
        sha1.addData(chunk);
        applyKeyStream(m_encryptionKey, nonce, offset, &chunk);
        offset += quint64(chunk.size());
        // The tag covers the encrypted bytes, as decryptFile and authenticates recompute it.
        tag.addData(chunk);
        ok = ok && out.write(chunk) == chunk.size();
    }
    ok = ok && out.write(tag.result()) == kTagSize && out.flush();
    out.close();
    ok = ok && out.error() == QFileDevice::NoError;
    *plainSha1 = sha1.result();
    // On any failure the partial target is removed, so no file cut short stays in the staging
    // folder.
    if (!ok || plainSha1->isEmpty()) {
        out.remove();
        *error = QStringLiteral("Cannot encrypt %1 into %2.").arg(source, target);
        return false;
    }
    return true;
}

bool BackupCipher::decryptFile(const QString& source, const QString& target, const QString& fileID,
                               QString* error) const
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(source, in.errorString());
        return false;
    }
    const qint64 headerSize = kMagic.size() + kNonceSize;
    if (in.size() < headerSize + kTagSize) {
        *error =
            QStringLiteral("The backup file %1 is too short to be an encrypted file.").arg(source);
        return false;
    }
    const QByteArray header = in.read(headerSize);
    if (!header.startsWith(kMagic)) {
        *error = QStringLiteral("The backup file %1 is not an encrypted file of this backup.")
                     .arg(source);
        return false;
    }
    const QByteArray nonce = header.mid(kMagic.size());
    // QSaveFile writes into a temporary file, and target appears only on commit.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Cannot write %1: %2").arg(target, out.errorString());
        return false;
    }
    QMessageAuthenticationCode tag(QCryptographicHash::Sha256, m_authenticationKey);
    tag.addData(fileID.toLatin1());
    tag.addData(header);
    qint64 left = in.size() - headerSize - kTagSize;
    quint64 offset = 0;
    bool ok = true;
    while (ok && left > 0) {
        QByteArray chunk = in.read(std::min(left, kChunk));
        if (chunk.isEmpty()) {
            ok = false;
            break;
        }
        left -= chunk.size();
        // The tag is fed the encrypted bytes before decryption, in the same order as encryptFile.
        tag.addData(chunk);
        applyKeyStream(m_encryptionKey, nonce, offset, &chunk);
        offset += quint64(chunk.size());
        ok = out.write(chunk) == chunk.size();
    }
    // The stored tag is compared only after every chunk has gone to the temporary file, and
    // cancelWriting discards that file on a mismatch.
    const QByteArray storedTag = in.read(kTagSize);
    if (!ok || !constantTimeEquals(tag.result(), storedTag)) {
        out.cancelWriting();
        *error = ok
            ? QStringLiteral("The backup file %1 is damaged or does not belong to this backup.")
                  .arg(source)
            : QStringLiteral("Cannot decrypt %1 into %2.").arg(source, target);
        return false;
    }
    // QSaveFile's commit loses the error of its last buffered write: on a
    // disk that filled up, it would name a copy cut short.
    if (!out.flush() || !out.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(target, out.errorString());
        return false;
    }
    return true;
}
