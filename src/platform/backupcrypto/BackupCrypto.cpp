#include "BackupCrypto.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>

#include "AtomicFile.h"
#include "ExitCleanup.h"
#include "ParallelFor.h"

namespace BackupCrypto {

namespace {

constexpr int kBlock = 16;
constexpr int kKeySize = 32;
constexpr size_t kChunk = 1 << 20;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// A cipher fetched from the default provider once for the program's run, or
// the built-in one should the fetch fail. Passing a built-in cipher to
// EVP_CipherInit_ex fetches it again on every call, under a lock of the
// provider store that all threads share; a backup opens a key and a file
// context for each of its thousands of files.
const EVP_CIPHER* fetchedCipher(const char* name, const EVP_CIPHER* builtIn)
{
    EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, name, nullptr);
    return fetched ? fetched : builtIn;
}

const EVP_CIPHER* cbcCipher()
{
    static const EVP_CIPHER* const cipher = fetchedCipher("AES-256-CBC", EVP_aes_256_cbc());
    return cipher;
}

const EVP_CIPHER* wrapCipher(qsizetype kekSize)
{
    static const EVP_CIPHER* const wrap128 = fetchedCipher("AES-128-WRAP", EVP_aes_128_wrap());
    static const EVP_CIPHER* const wrap192 = fetchedCipher("AES-192-WRAP", EVP_aes_192_wrap());
    static const EVP_CIPHER* const wrap256 = fetchedCipher("AES-256-WRAP", EVP_aes_256_wrap());
    switch (kekSize) {
    case 16:
        return wrap128;
    case 24:
        return wrap192;
    case 32:
        return wrap256;
    default:
        return nullptr;
    }
}

std::optional<QByteArray> runWrap(const QByteArray& kek, const QByteArray& input, bool wrap)
{
    const EVP_CIPHER* cipher = wrapCipher(kek.size());
    if (!cipher || input.size() < 16 || input.size() % 8 != 0 || input.size() > (1 << 16))
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    EVP_CIPHER_CTX_set_flags(context.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    const auto* key = reinterpret_cast<const unsigned char*>(kek.constData());
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key, nullptr, wrap ? 1 : 0) != 1)
        return std::nullopt;
    QByteArray output(input.size() + 16, Qt::Uninitialized);
    int length = 0;
    int last = 0;
    if (EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(output.data()), &length,
                         reinterpret_cast<const unsigned char*>(input.constData()),
                         static_cast<int>(input.size()))
            != 1
        || length <= 0)
        return std::nullopt;
    if (EVP_CipherFinal_ex(context.get(), reinterpret_cast<unsigned char*>(output.data()) + length,
                           &last)
        != 1)
        return std::nullopt;
    output.resize(length + last);
    return output;
}

const EVP_CIPHER* ecbCipher(qsizetype keySize)
{
    static const EVP_CIPHER* const ecb128 = fetchedCipher("AES-128-ECB", EVP_aes_128_ecb());
    static const EVP_CIPHER* const ecb192 = fetchedCipher("AES-192-ECB", EVP_aes_192_ecb());
    static const EVP_CIPHER* const ecb256 = fetchedCipher("AES-256-ECB", EVP_aes_256_ecb());
    switch (keySize) {
    case 16:
        return ecb128;
    case 24:
        return ecb192;
    case 32:
        return ecb256;
    default:
        return nullptr;
    }
}

// The key unwrap of RFC 3394 with the standard initial value, block by block
// through a block cipher context that each thread keeps for the last key
// encryption key it used. The wrap cipher sets up its key for every call and
// then works through a table-driven AES a block at a time; every file of a
// backup has a key wrapped by one of a few class keys, so that was a good
// part of decrypting a backup of many small files.
std::optional<QByteArray> unwrapRfc3394(const QByteArray& kek, const QByteArray& wrapped)
{
    const EVP_CIPHER* cipher = ecbCipher(kek.size());
    if (!cipher || wrapped.size() < 24 || wrapped.size() % 8 != 0 || wrapped.size() > (1 << 16))
        return std::nullopt;
    struct Keyed {
        QByteArray kek;
        CipherContext context;
    };
    thread_local Keyed keyed;
    if (!keyed.context || keyed.kek != kek) {
        keyed.kek.clear();
        keyed.context.reset(EVP_CIPHER_CTX_new());
        if (!keyed.context
            || EVP_DecryptInit_ex(keyed.context.get(), cipher, nullptr,
                                  reinterpret_cast<const unsigned char*>(kek.constData()), nullptr)
                != 1) {
            keyed.context.reset();
            return std::nullopt;
        }
        EVP_CIPHER_CTX_set_padding(keyed.context.get(), 0);
        keyed.kek = kek;
    }
    const auto n = static_cast<uint64_t>(wrapped.size() / 8 - 1);
    QByteArray plain(wrapped.size() - 8, Qt::Uninitialized);
    auto* r = reinterpret_cast<unsigned char*>(plain.data());
    unsigned char a[8];
    std::memcpy(a, wrapped.constData(), 8);
    std::memcpy(r, wrapped.constData() + 8, static_cast<size_t>(plain.size()));
    unsigned char block[16];
    unsigned char out[16];
    for (int j = 5; j >= 0; --j) {
        for (uint64_t i = n; i >= 1; --i) {
            const uint64_t t = n * static_cast<uint64_t>(j) + i;
            std::memcpy(block, a, 8);
            for (int b = 0; b < 8; ++b)
                block[7 - b] ^= static_cast<unsigned char>(t >> (8 * b));
            std::memcpy(block + 8, r + 8 * (i - 1), 8);
            int length = 0;
            if (EVP_DecryptUpdate(keyed.context.get(), out, &length, block, 16) != 1
                || length != 16) {
                keyed.context.reset();
                return std::nullopt;
            }
            std::memcpy(a, out, 8);
            std::memcpy(r + 8 * (i - 1), out + 8, 8);
        }
    }
    static const unsigned char kInitialValue[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(out, sizeof out);
    if (CRYPTO_memcmp(a, kInitialValue, 8) != 0) {
        OPENSSL_cleanse(plain.data(), static_cast<size_t>(plain.size()));
        return std::nullopt;
    }
    return plain;
}

std::optional<QByteArray> runCbc(const QByteArray& key, const QByteArray& data, bool encrypt)
{
    if (key.size() != kKeySize || data.size() % kBlock != 0)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    const unsigned char iv[kBlock] = {};
    if (!context
        || EVP_CipherInit_ex(context.get(), cbcCipher(), nullptr,
                             reinterpret_cast<const unsigned char*>(key.constData()), iv,
                             encrypt ? 1 : 0)
            != 1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    QByteArray output(data.size() + kBlock, Qt::Uninitialized);
    int length = 0;
    int last = 0;
    if (EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(output.data()), &length,
                         reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<int>(data.size()))
            != 1
        || EVP_CipherFinal_ex(context.get(),
                              reinterpret_cast<unsigned char*>(output.data()) + length, &last)
            != 1)
        return std::nullopt;
    output.resize(length + last);
    return output;
}

// A file descriptor that is closed when it goes.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value)
        : fd(value)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Whether a file can be named through its descriptor's /proc entry, which
// is how a file made with O_TMPFILE gets a name without privileges.
bool descriptorsCanBeNamed()
{
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Whether a file created 0600 keeps both its owner's bits under the umask,
// so that no fchmod is needed to make it 0600. Read once: the umask is the
// program's, set (if at all) before any file is decrypted.
bool createdPrivateAsAsked()
{
    static const bool asAsked =
        descriptorsCanBeNamed() && (AtomicFile::newFileMode() & 0600u) == 0600u;
    return asAsked;
}

// Where a decrypted file is written until it is whole: a file without a name
// (O_TMPFILE) in the target's folder, of which a failure, or a kill, leaves
// nothing, named only once complete; where the file system has no such files,
// a temporary name beside the target. Either way whatever was at the target
// stays as it was until the whole new file replaces it. Without a file at
// the target, naming the unnamed file is one link, not a create and a
// rename: with thousands of small files of a backup that was a good part of
// decrypting them.
class OutputFile {
public:
    explicit OutputFile(QByteArray target)
        : m_target(std::move(target))
    {
        const qsizetype slash = m_target.lastIndexOf('/');
        m_folder = slash > 0 ? m_target.left(slash)
            : slash == 0     ? QByteArray("/")
                             : QByteArray(".");
        if (descriptorsCanBeNamed())
            m_fd = ::open(m_folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            // A short name of its own, not the target's with a suffix: a
            // target name near the file system's length limit still fits.
            ExitCleanup::noteTemporariesIn(QFile::decodeName(m_folder));
            m_named = m_folder + '/' + ExitCleanup::temporaryPrefix() + "XXXXXX.part";
            m_fd = ::mkostemps(m_named.data(), 5, O_CLOEXEC);
            if (m_fd < 0) {
                const int saved = errno;
                m_named.clear();
                errno = saved;
                return;
            }
        }
        if (!createdPrivateAsAsked())
            ::fchmod(m_fd, 0600);
    }

    ~OutputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_named.isEmpty())
            ::unlink(m_named.constData());
    }

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }

    // Gives the complete file the target's name, replacing what is there.
    // False, with errno set and nothing left behind, when it could not.
    bool commit()
    {
        if (m_fd < 0)
            return false;
        if (m_named.isEmpty()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, m_target.constData(),
                         AT_SYMLINK_FOLLOW)
                == 0) {
                // A write error some file systems report only at the close
                // fails the file, which then must not keep the name.
                if (closeDescriptor())
                    return true;
                const int saved = errno;
                ::unlink(m_target.constData());
                errno = saved;
                return false;
            }
            // Something is at the target: a link never replaces it, a rename does.
            if (errno != EEXIST || !linkTemporaryName())
                return false;
        }
        if (!closeDescriptor())
            return false; // the destructor removes the temporary name
        if (::rename(m_named.constData(), m_target.constData()) != 0)
            return false;
        m_named.clear();
        return true;
    }

private:
    bool closeDescriptor()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

    // Links the unnamed file under a new name beside the target.
    bool linkTemporaryName()
    {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        ExitCleanup::noteTemporariesIn(QFile::decodeName(m_folder));
        for (int attempt = 0; attempt < 100; ++attempt) {
            QByteArray name = m_folder + '/' + ExitCleanup::temporaryPrefix()
                + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".part";
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW)
                == 0) {
                m_named = std::move(name);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    QByteArray m_target;
    QByteArray m_folder;
    QByteArray m_named; // the file's temporary name, while it has one
    int m_fd = -1;
};

bool writeAll(int fd, const unsigned char* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Reads up to `count` bytes, fewer only at the end of the file; -1 on an error.
ssize_t readFully(int fd, unsigned char* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, bytes + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool isPadding(const unsigned char* bytes, int count)
{
    if (count < 1 || count > kBlock)
        return false;
    for (int i = 0; i < count; ++i) {
        if (bytes[i] != count)
            return false;
    }
    return true;
}

} // namespace

QByteArray pbkdf2(Digest digest, const QByteArray& password, const QByteArray& salt, int rounds,
                  int length)
{
    if (rounds < 1 || length < 1)
        return {};
    QByteArray key(length, Qt::Uninitialized);
    const EVP_MD* md = digest == Digest::Sha1 ? EVP_sha1() : EVP_sha256();
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), rounds, md, length,
                          reinterpret_cast<unsigned char*>(key.data()))
        != 1)
        return {};
    return key;
}

std::optional<QByteArray> unwrapKey(const QByteArray& kek, const QByteArray& wrapped)
{
    return unwrapRfc3394(kek, wrapped);
}

std::optional<QByteArray> wrapKey(const QByteArray& kek, const QByteArray& key)
{
    return runWrap(kek, key, true);
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        return {};
    return bytes;
}

std::optional<QByteArray> decryptBlocks(const QByteArray& key, const QByteArray& data)
{
    return runCbc(key, data, false);
}

std::optional<QByteArray> encryptBlocks(const QByteArray& key, const QByteArray& data)
{
    return runCbc(key, data, true);
}

QByteArray addPadding(const QByteArray& data)
{
    const int pad = kBlock - static_cast<int>(data.size() % kBlock);
    return data + QByteArray(pad, static_cast<char>(pad));
}

std::optional<qsizetype> unpaddedLength(const QByteArray& data)
{
    if (data.isEmpty() || data.size() % kBlock != 0)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const int pad = bytes[data.size() - 1];
    if (!isPadding(bytes + data.size() - std::min<qsizetype>(pad, data.size()), pad))
        return std::nullopt;
    return data.size() - pad;
}

FileResult decryptFile(const QByteArray& key, const QString& source, const QString& target,
                       std::optional<int64_t> size, QString* error)
{
    if (key.size() != kKeySize) {
        *error = QStringLiteral("The key of %1 is not an AES-256 key.").arg(source);
        return FileResult::Damaged;
    }
    Descriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (in.fd < 0 || fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("Cannot read %1: %2")
                     .arg(source, QString::fromLocal8Bit(strerror(errno)));
        return FileResult::Failed;
    }
    const int64_t stored = info.st_size;
    if (stored % kBlock != 0) {
        *error = QStringLiteral("%1 is damaged: its length (%2 bytes) is not a whole number of "
                                "cipher blocks.")
                     .arg(source)
                     .arg(stored);
        return FileResult::Damaged;
    }
    if (size && !(*size == 0 && stored == 0)
        && (*size < 0 || stored - *size < 1 || stored - *size > kBlock)) {
        *error = QStringLiteral("%1 is damaged: %2 bytes are stored for a file of %3 bytes.")
                     .arg(source)
                     .arg(stored)
                     .arg(*size);
        return FileResult::Damaged;
    }

    OutputFile out(QFile::encodeName(target));
    if (!out.isOpen()) {
        *error = QStringLiteral("Cannot write %1: %2")
                     .arg(target, QString::fromLocal8Bit(strerror(errno)));
        return FileResult::Failed;
    }
    auto fail = [&](FileResult result, const QString& reason) {
        *error = reason;
        return result; // `out` leaves nothing behind as it goes
    };

    // One context per thread, set to each file's key in turn.
    thread_local const CipherContext fileContext(EVP_CIPHER_CTX_new());
    EVP_CIPHER_CTX* const context = fileContext.get();
    const unsigned char iv[kBlock] = {};
    if (!context
        || EVP_DecryptInit_ex(context, cbcCipher(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()), iv)
            != 1)
        return fail(FileResult::Failed, QStringLiteral("OpenSSL cannot decrypt %1.").arg(source));
    EVP_CIPHER_CTX_set_padding(context, 0);

    // Plain bytes are written as they come, except the ones that may be
    // padding: the last block (no size given) or everything past the size.
    // One pair of buffers per thread, not zero-filled: a backup decrypts
    // thousands of small files, and filling two fresh megabytes for each cost
    // more than decrypting it.
    thread_local const std::unique_ptr<unsigned char[]> cipherBuffer(new unsigned char[kChunk]);
    thread_local const std::unique_ptr<unsigned char[]> plainBuffer(
        new unsigned char[kChunk + kBlock]);
    unsigned char* const cipherText = cipherBuffer.get();
    unsigned char* const plain = plainBuffer.get();
    int64_t readSoFar = 0;
    unsigned char tail[kBlock];
    int tailLength = 0;
    const int64_t keep = size ? *size : std::max<int64_t>(0, stored - kBlock);
    while (readSoFar < stored) {
        // Exactly what is left: a read past the end would cost a call per file.
        const auto wanted = static_cast<size_t>(std::min<int64_t>(kChunk, stored - readSoFar));
        const ssize_t got = readFully(in.fd, cipherText, wanted);
        if (got < 0)
            return fail(FileResult::Failed,
                        QStringLiteral("Cannot read %1: %2")
                            .arg(source, QString::fromLocal8Bit(strerror(errno))));
        if (got == 0 || got % kBlock != 0)
            return fail(FileResult::Damaged,
                        QStringLiteral("%1 changed while it was read.").arg(source));
        readSoFar += got;
        int length = 0;
        if (EVP_DecryptUpdate(context, plain, &length, cipherText, static_cast<int>(got)) != 1)
            return fail(FileResult::Failed,
                        QStringLiteral("OpenSSL cannot decrypt %1.").arg(source));
        const int64_t chunkStart = readSoFar - got;
        const int64_t toWrite = std::clamp<int64_t>(keep - chunkStart, 0, length);
        if (toWrite > 0 && !writeAll(out.descriptor(), plain, static_cast<size_t>(toWrite)))
            return fail(FileResult::Failed,
                        QStringLiteral("Cannot write %1: %2")
                            .arg(target, QString::fromLocal8Bit(strerror(errno))));
        // What lies past `keep` is at most one block plus (without a size)
        // nothing else, since `keep` is then the start of the last block.
        for (int64_t i = toWrite; i < length && tailLength < kBlock; ++i)
            tail[tailLength++] = plain[i];
    }
    if (readSoFar != stored)
        return fail(FileResult::Damaged,
                    QStringLiteral("%1 changed while it was read.").arg(source));
    if (size) {
        if (*size > 0 || stored > 0) {
            if (!isPadding(tail, tailLength))
                return fail(FileResult::Damaged,
                            QStringLiteral("%1 is damaged: the padding after its %2 bytes is wrong "
                                           "(a wrong key or a wrong size).")
                                .arg(source)
                                .arg(*size));
        }
    } else if (tailLength > 0
               && !isPadding(tail + tailLength - std::min<int>(tail[tailLength - 1], tailLength),
                             tail[tailLength - 1])) {
        // Not padded: the last block is content.
        if (!writeAll(out.descriptor(), tail, static_cast<size_t>(tailLength)))
            return fail(FileResult::Failed,
                        QStringLiteral("Cannot write %1: %2")
                            .arg(target, QString::fromLocal8Bit(strerror(errno))));
    } else if (tailLength > 0) {
        const int pad = tail[tailLength - 1];
        if (!writeAll(out.descriptor(), tail, static_cast<size_t>(tailLength - pad)))
            return fail(FileResult::Failed,
                        QStringLiteral("Cannot write %1: %2")
                            .arg(target, QString::fromLocal8Bit(strerror(errno))));
    }
    if (!out.commit())
        return fail(FileResult::Failed,
                    QStringLiteral("Cannot write %1: %2")
                        .arg(target, QString::fromLocal8Bit(strerror(errno))));
    return FileResult::Ok;
}

std::vector<FileOutcome> decryptEach(size_t count, int threads,
                                     const std::function<FileResult(size_t, QString*)>& decryptOne)
{
    std::vector<FileOutcome> outcomes(count);
    parallelFor(count, threads, [&](size_t i) {
        FileOutcome& outcome = outcomes[i];
        outcome.result = decryptOne(i, &outcome.error);
        if (outcome.result == FileResult::Ok)
            outcome.error.clear();
        return true; // every file is tried, whatever befell the others
    });
    return outcomes;
}

} // namespace BackupCrypto
