/*
 * Checks the backup decryption pieces against known answers and damaged input: key wrapping and
 * PBKDF2 in BackupCrypto, parsing and unlocking of BackupKeyBag, the shared derivation cache
 * BackupKeyCache, and whole-file decryption, alone and in parallel. The helper keyBagFor builds a
 * bag with EncryptedBackupWriter's record builders. It derives the password key in two PBKDF2
 * stages and wraps one class key under it, so parse and then unlock must walk the same two stages
 * back. The file tests write ciphertext from encryptBlocks over addPadding into a temporary folder
 * and call decryptFile. They then check the result code, the plain file's bytes and mode, and that
 * nothing else appears in the folder.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BackupCrypto.h"
#include "BackupKeyBag.h"
#include "BackupKeyCache.h"
#include "EncryptedBackupWriter.h"

namespace {

// Turns a hex literal into raw bytes; every fixed key, salt and expected answer below is written
// this way.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

using Bag = EncryptedBackupWriter;

// A key bag with one class key wrapped under the key of `password` (1 and
// `iterations` rounds).
QByteArray keyBagFor(const QString& password, const QByteArray& classKey,
                     uint32_t protectionClass = 3, int iterations = 1)
{
    // Fixed salts keep the derived key the same on every run, so a bag built twice from the same
    // arguments holds the same wrapped key.
    const QByteArray salt = hex("0102030405060708090a0b0c0d0e0f1011121314");
    const QByteArray passwordSalt = hex("a13ad976789e4bffc326850b4bdfad11c4295486");
    // The password key takes two stages: one SHA-256 round over the UTF-8 password with
    // passwordSalt, then `iterations` SHA-1 rounds over that result with salt, each stage giving
    // 32 bytes. The records below carry both salts and round counts, so parse and unlock can
    // repeat the same stages.
    const QByteArray key = BackupCrypto::pbkdf2(
        BackupCrypto::Digest::Sha1,
        BackupCrypto::pbkdf2(BackupCrypto::Digest::Sha256, password.toUtf8(), passwordSalt, 1, 32),
        salt, iterations, 32);
    // Records follow in order: header records first, then the class key's own UUID, CLAS, WRAP,
    // KTYP and WPKY. The damaged-bag test relies on this order when it cuts the bag at the second
    // UUID.
    return Bag::keyBagInteger("VERS", 5) + Bag::keyBagInteger("TYPE", 1)
        + Bag::keyBagRecord("UUID", QByteArray(16, 'u'))
        + Bag::keyBagRecord("HMCK", QByteArray(40, 'h')) + Bag::keyBagInteger("WRAP", 0)
        + Bag::keyBagRecord("SALT", salt) + Bag::keyBagInteger("ITER", iterations)
        + Bag::keyBagInteger("DPWT", 1) + Bag::keyBagInteger("DPIC", 1)
        + Bag::keyBagRecord("DPSL", passwordSalt) + Bag::keyBagRecord("UUID", QByteArray(16, 'c'))
        + Bag::keyBagInteger("CLAS", protectionClass) + Bag::keyBagInteger("WRAP", 2)
        + Bag::keyBagInteger("KTYP", 0)
        + Bag::keyBagRecord("WPKY", *BackupCrypto::wrapKey(key, classKey));
}

} // namespace

// The known answers of RFC 3394 (4.6) and RFC 6070-style PBKDF2 vectors: the
// primitives are the standard ones, so real backups open.
TEST(BackupCrypto, PrimitivesGiveTheStandardAnswers)
{
    const QByteArray kek = hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    const QByteArray key = hex("00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F");
    const QByteArray wrapped =
        hex("28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21");
    // Wrapping and unwrapping are each checked against the same fixed triple, so neither direction
    // is only tested through the other.
    EXPECT_EQ(BackupCrypto::wrapKey(kek, key), std::optional<QByteArray>(wrapped));
    EXPECT_EQ(BackupCrypto::unwrapKey(kek, wrapped), std::optional<QByteArray>(key));
    // Changing one bit of the wrapped text must make unwrap fail outright rather than return a
    // wrong key.
    QByteArray flipped = wrapped;
    flipped[5] = static_cast<char>(flipped[5] ^ 1);
    EXPECT_EQ(BackupCrypto::unwrapKey(kek, flipped), std::nullopt);
    // Sixteen bytes is well short of the 40-byte wrapped text; a cut input is refused, not padded
    // out.
    EXPECT_EQ(BackupCrypto::unwrapKey(kek, wrapped.left(16)), std::nullopt);

    // Two rounds show that the loop runs more than once; output lengths of 20 and 32 match each
    // digest's size, so exactly one block is produced.
    EXPECT_EQ(BackupCrypto::pbkdf2(BackupCrypto::Digest::Sha1, "password", "salt", 2, 20),
              hex("ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"));
    EXPECT_EQ(BackupCrypto::pbkdf2(BackupCrypto::Digest::Sha256, "password", "salt", 2, 32),
              hex("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"));
}

// The other known answers of RFC 3394 (4.1 to 4.5: every key encryption key
// size, keys of 128 to 256 bits), taken one after the other on one thread and
// again in turn, so that a key kept from the last unwrap never answers for
// another; a changed byte anywhere, a cut or a lengthened text is refused.
TEST(BackupCrypto, KeyUnwrapGivesTheStandardAnswersForEveryKeySize)
{
    struct Case {
        const char* kek;
        const char* key;
        const char* wrapped;
    };
    // Each wrapped text is 8 bytes longer than the key it holds: 24 bytes for a 16-byte key, 32
    // bytes for a 24-byte key.
    const std::vector<Case> cases = {
        {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
         "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"},
        {"000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF",
         "96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D"},
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF", "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7"},
        {"000102030405060708090A0B0C0D0E0F1011121314151617",
         "00112233445566778899AABBCCDDEEFF0001020304050607",
         "031D33264E15D33268F24EC260743EDCE1C6C7DDEE725A936BA814915C6762D2"},
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF0001020304050607",
         "A8F9BC1612C68B3FF6E6F4FBE30E71E4769C8B80A32CB8958CD5D17D6B254DA1"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.wrapped);
            const QByteArray kek = hex(c.kek);
            const QByteArray wrapped = hex(c.wrapped);
            EXPECT_EQ(BackupCrypto::unwrapKey(kek, wrapped), std::optional<QByteArray>(hex(c.key)));
            EXPECT_EQ(BackupCrypto::wrapKey(kek, hex(c.key)), std::optional<QByteArray>(wrapped));
            // Flips the top bit of every seventh byte: offsets 0, 7, 14 and 21 for a 24-byte text,
            // and also 28 for a 32-byte one, so both the first eight bytes and the later ones are
            // touched.
            for (qsizetype at = 0; at < wrapped.size(); at += 7) {
                QByteArray changed = wrapped;
                changed[at] = static_cast<char>(changed[at] ^ 0x80);
                EXPECT_EQ(BackupCrypto::unwrapKey(kek, changed), std::nullopt) << at;
            }
            // Dropping one 8-byte block, for example 24 bytes to 16, or appending eight zero bytes
            // keeps the length a multiple of eight, so these are not caught by a multiple-of-eight
            // check alone.
            EXPECT_EQ(BackupCrypto::unwrapKey(kek, wrapped.chopped(8)), std::nullopt);
            EXPECT_EQ(BackupCrypto::unwrapKey(kek, wrapped + QByteArray(8, '\0')), std::nullopt);
            // A 10-byte wrapping key matches no AES key size, so unwrap must give nothing.
            EXPECT_EQ(BackupCrypto::unwrapKey(kek.left(10), wrapped), std::nullopt);
        }
    }
}

// Each password is tried against a bag built for it, including non-ASCII text and the empty
// string, since keyBagFor encodes the password as UTF-8 before deriving.
TEST(BackupKeyBag, UnlocksOnlyWithItsPassword)
{
    const QByteArray classKey(32, 'k');
    for (const QString& password :
         {QStringLiteral("secret"), QStringLiteral("pässwörd ключ 密码"), QString()}) {
        SCOPED_TRACE(password.toStdString());
        QString error;
        std::optional<BackupKeyBag> bag =
            BackupKeyBag::parse(keyBagFor(password, classKey), &error);
        ASSERT_TRUE(bag) << error.toStdString();
        EXPECT_EQ(bag->classKeys().size(), 1u);
        EXPECT_EQ(bag->iterations(), 1);
        // The wrong guess goes to a copy, so the bag later unlocked with the right password has
        // never seen a failed attempt.
        std::optional<BackupKeyBag> wrong = bag;
        EXPECT_EQ(wrong->unlock(password + QStringLiteral("x"), &error),
                  BackupKeyBag::UnlockResult::WrongPassword);
        EXPECT_FALSE(wrong->isUnlocked());
        ASSERT_EQ(bag->unlock(password, &error), BackupKeyBag::UnlockResult::Unlocked)
            << error.toStdString();
        // After unlock, the class key holds the plain key that keyBagFor wrapped.
        EXPECT_EQ(bag->classKeys().front().key, classKey);

        const QByteArray fileKey(32, 'f');
        // A stored file key is four bytes naming its protection class, here 3, followed by the
        // file key wrapped under that class's key.
        QByteArray stored("\x03\x00\x00\x00", 4);
        stored += *BackupCrypto::wrapKey(classKey, fileKey);
        EXPECT_EQ(bag->unwrapStoredKey(stored, &error), std::optional<QByteArray>(fileKey));
        // Setting the first byte to 4 asks for class 4, which the bag lacks, so unwrap gives
        // nothing and the error names the class.
        stored[0] = 4;
        EXPECT_EQ(bag->unwrapStoredKey(stored, &error), std::nullopt);
        EXPECT_TRUE(error.contains(QStringLiteral("no key of protection class 4")))
            << error.toStdString();
    }
}

// A backup's password key is derived once, however many ask for it at once; a
// wrong password's key is handed back but never remembered.
TEST(BackupKeyCache, DerivesEachBagAndPasswordOnceWhoeverAsks)
{
    const QByteArray classKey(32, 'k');
    const QByteArray bytes = keyBagFor(QStringLiteral("secret"), classKey);
    BackupKeyCache keys;
    // Eight threads each parse their own bag from the same bytes and unlock it through one shared
    // cache; each writes only its own slot of opened, so the results need no lock.
    std::vector<std::thread> threads;
    std::vector<QByteArray> opened(8);
    for (size_t i = 0; i < opened.size(); ++i) {
        threads.emplace_back([&, i] {
            QString error;
            std::optional<BackupKeyBag> bag = BackupKeyBag::parse(bytes, &error);
            if (bag
                && keys.unlock(*bag, QStringLiteral("secret"), &error)
                    == BackupKeyBag::UnlockResult::Unlocked)
                opened[i] = bag->classKeys().front().key;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const QByteArray& key : opened)
        EXPECT_EQ(key, classKey);
    // However the threads interleave, this bag and password are derived once.
    EXPECT_EQ(keys.derivationCount(), 1);

    QString error;
    // Each wrong try derives again, bringing the count to 2 and then 3, because a key that failed
    // to unlock is not kept.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        std::optional<BackupKeyBag> bag = BackupKeyBag::parse(bytes, &error);
        QByteArray wrongKey;
        EXPECT_EQ(keys.unlock(*bag, QStringLiteral("Secret"), &error, &wrongKey),
                  BackupKeyBag::UnlockResult::WrongPassword);
        // The failed key is still handed back at its full 32 bytes, and unlockWithPasswordKey with
        // it gives the same WrongPassword, so it is the real derivation of the wrong password.
        EXPECT_EQ(wrongKey.size(), 32);
        EXPECT_EQ(keys.derivationCount(), 1 + attempt);
        EXPECT_EQ(bag->unlockWithPasswordKey(wrongKey, &error),
                  BackupKeyBag::UnlockResult::WrongPassword);
    }

    // The remembered key is the one a fresh derivation gives.
    std::optional<BackupKeyBag> bag = BackupKeyBag::parse(bytes, &error);
    QByteArray rightKey;
    // The right password is now answered from the cache with no new derivation, as the count of 3
    // below shows.
    EXPECT_EQ(keys.unlock(*bag, QStringLiteral("secret"), &error, &rightKey),
              BackupKeyBag::UnlockResult::Unlocked);
    // derivePasswordKey runs on the bag directly, outside the cache, so it adds nothing to
    // derivationCount while giving an independent key to compare.
    EXPECT_EQ(std::optional<QByteArray>(rightKey),
              bag->derivePasswordKey(QStringLiteral("secret")));
    EXPECT_EQ(keys.derivationCount(), 3);

    // Other round counts, or a forgotten key, are derived anew.
    std::optional<BackupKeyBag> other =
        BackupKeyBag::parse(keyBagFor(QStringLiteral("secret"), classKey, 3, 2), &error);
    // A bag with two rounds instead of one needs its own key even for the same password, so the
    // count rises to 4; after clear the first bag derives again, making 5.
    EXPECT_EQ(keys.unlock(*other, QStringLiteral("secret"), &error),
              BackupKeyBag::UnlockResult::Unlocked);
    EXPECT_EQ(keys.derivationCount(), 4);
    keys.clear();
    EXPECT_EQ(keys.unlock(*bag, QStringLiteral("secret"), &error),
              BackupKeyBag::UnlockResult::Unlocked);
    EXPECT_EQ(keys.derivationCount(), 5);
}

TEST(BackupKeyBag, DamagedBagsAreRefusedWithAReason)
{
    const QByteArray good = keyBagFor(QStringLiteral("secret"), QByteArray(32, 'k'));
    QByteArray longRecord = good;
    longRecord[4 + 3] = static_cast<char>(0x7f); // VERS claims 127 bytes... of 4
    // With byte 4 also raised, the claimed length runs past the end of the whole bag, so parse
    // must report a record longer than what is left.
    longRecord[4] = static_cast<char>(0x10);
    // Searching from offset 30 passes over the bag's first UUID, so the cut lands at the class
    // key's UUID and leaves only header records.
    const QByteArray headerOnly = good.left(good.indexOf("UUID", 30));
    // ITER is the largest 32-bit value, with just enough other records around it to reach the
    // round check; the bag must be refused with ITER named rather than start a derivation of that
    // many rounds.
    const QByteArray hugeRounds = Bag::keyBagRecord("SALT", "s")
        + Bag::keyBagInteger("ITER", 0xFFFFFFFF) + Bag::keyBagRecord("UUID", "u")
        + Bag::keyBagRecord("UUID", "c") + Bag::keyBagInteger("WRAP", 2);
    // The class key carries WRAP 1 instead of the 2 that keyBagFor uses, so no class key can be
    // opened with the password and parse reports no class key.
    const QByteArray noPasswordKeys = headerOnly + Bag::keyBagRecord("UUID", QByteArray(16, 'c'))
        + Bag::keyBagInteger("CLAS", 3) + Bag::keyBagInteger("WRAP", 1)
        + Bag::keyBagRecord("WPKY", QByteArray(40, 'w'));
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    // Each case gives a phrase the error must contain, so each kind of damage is reported for its
    // own reason, not just refused. An empty bag fails for lacking a salt, and two stray bytes
    // after the last record are too few for a header, giving 'cut off'.
    for (const Case& c : {Case{"empty", QByteArray(), "salt"},
                          Case{"truncated record", good.left(good.size() - 3), "longer"},
                          Case{"record header cut", good + QByteArray("WP"), "cut off"},
                          Case{"length past the end", longRecord, "longer"},
                          Case{"no class key", headerOnly, "no class key"},
                          Case{"rounds beyond reason", hugeRounds, "ITER"},
                          Case{"no key under the password", noPasswordKeys, "no class key"}}) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(BackupKeyBag::parse(c.bytes, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

// A file is cut to its size only after the padding behind it checked out.
TEST(BackupCrypto, FileDecryptionChecksSizeAndPadding)
{
    QTemporaryDir dir;
    const QByteArray key(32, 'K');
    // 3 * 1024 * 1024 + 5 is 3,145,733 bytes, a large file whose length sits just past a round
    // boundary.
    const QByteArray content =
        EncryptedBackupWriter::generatedContent("D", "p", 3 * 1024 * 1024 + 5);
    const QString source = dir.filePath(QStringLiteral("stored"));
    const QString target = dir.filePath(QStringLiteral("plain"));
    struct Case {
        const char* name;
        QByteArray stored;
        std::optional<int64_t> size;
        BackupCrypto::FileResult want;
        QByteArray plain;
    };
    // padded is the normal stored form; unpaddedAligned is 64 content bytes encrypted with no
    // padding, used to see what decryption does when padding is absent.
    const QByteArray padded = *BackupCrypto::encryptBlocks(key, BackupCrypto::addPadding(content));
    const QByteArray aligned = content.left(64);
    const QByteArray unpaddedAligned = *BackupCrypto::encryptBlocks(key, aligned);
    using R = BackupCrypto::FileResult;
    // An empty file still stores its padding, while an empty stored file with size 0 is also
    // accepted. Text made under a wrong key is refused as Damaged rather than returned as wrong
    // bytes.
    for (const Case& c : {
             // With the size known, the plain file is cut to exactly that size; with no size,
             // valid padding is stripped, and text with no valid padding is kept whole. A size
             // past the stored bytes, one leaving more than padding behind, or one that would
             // count content as padding (size - 2) is Damaged, as is any size given for unpadded
             // text.
             Case{"large file", padded, int64_t(content.size()), R::Ok, content},
             Case{"size unknown: padding removed", padded, std::nullopt, R::Ok, content},
             Case{"size unknown, no padding: kept", unpaddedAligned, std::nullopt, R::Ok, aligned},
             Case{"empty file",
                  *BackupCrypto::encryptBlocks(key, BackupCrypto::addPadding({})),
                  int64_t(0),
                  R::Ok,
                  {}},
             Case{"nothing stored for nothing", {}, int64_t(0), R::Ok, {}},
             Case{"size past the stored bytes",
                  padded,
                  int64_t(content.size() + 20),
                  R::Damaged,
                  {}},
             Case{"size far short", padded, int64_t(content.size() - 40), R::Damaged, {}},
             Case{"size that leaves content as padding",
                  padded,
                  int64_t(content.size() - 2),
                  R::Damaged,
                  {}},
             Case{"no padding at all", unpaddedAligned, int64_t(aligned.size()), R::Damaged, {}},
             Case{"not whole blocks",
                  padded.left(padded.size() - 1),
                  int64_t(content.size()),
                  R::Damaged,
                  {}},
             Case{"wrong key",
                  *BackupCrypto::encryptBlocks(QByteArray(32, 'x'),
                                               BackupCrypto::addPadding(aligned)),
                  int64_t(aligned.size()),
                  R::Damaged,
                  {}},
         }) {
        SCOPED_TRACE(c.name);
        // The target is removed before each case, so a failing case cannot pass by finding the
        // previous case's output.
        QFile::remove(target);
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.stored);
        file.close();
        QString error;
        EXPECT_EQ(BackupCrypto::decryptFile(key, source, target, c.size, &error), c.want)
            << error.toStdString();
        if (c.want == R::Ok) {
            QFile out(target);
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            EXPECT_TRUE(out.readAll() == c.plain);
            // Decrypted files must be readable and writable by their owner only.
            struct stat info {};
            ASSERT_EQ(stat(QFile::encodeName(target).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        } else {
            // On failure the error is filled in and the folder still holds just the stored file:
            // no partial or temporary plain file is left behind.
            EXPECT_FALSE(error.isEmpty());
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
                      QStringList{QStringLiteral("stored")});
        }
    }
    QString error;
    // A missing source gives Failed, which is kept apart from Damaged, the result for stored bytes
    // that do not decrypt to a valid file.
    EXPECT_EQ(
        BackupCrypto::decryptFile(key, dir.filePath(QStringLiteral("missing")), target, 0, &error),
        R::Failed);
}

// Files decrypted side by side come out as they do one by one, and a damaged
// or missing file among them is reported as itself without stopping the rest.
TEST(BackupCrypto, FilesDecryptedSideBySideFailOnTheirOwn)
{
    QTemporaryDir dir;
    const QByteArray key(32, 'K');
    using R = BackupCrypto::FileResult;
    struct File {
        QByteArray content;
        R want;
    };
    std::vector<File> files;
    // Forty files of i * 997 bytes, so file 0 is empty. Files 5, 18 and 31 (i % 13 == 5) are
    // Damaged and files 8 and 25 (i % 17 == 8) are Failed; the two sets never overlap.
    for (int i = 0; i < 40; ++i)
        files.push_back({EncryptedBackupWriter::generatedContent("D", QString::number(i), i * 997),
                         i % 13 == 5 ? R::Damaged : (i % 17 == 8 ? R::Failed : R::Ok)});
    auto stored = [&](size_t i) { return dir.filePath(QStringLiteral("stored%1").arg(i)); };
    auto plain = [&](size_t i) { return dir.filePath(QStringLiteral("plain%1").arg(i)); };
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].want == R::Failed)
            continue; // nothing stored
        QByteArray bytes =
            *BackupCrypto::encryptBlocks(key, BackupCrypto::addPadding(files[i].content));
        // Dropping one byte leaves the stored text short of a whole number of blocks, like the
        // 'not whole blocks' case earlier.
        if (files[i].want == R::Damaged)
            bytes.chop(1);
        QFile file(stored(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // 0 and 1 are the smallest thread counts, 3 is fewer threads than files, and 64 is more
    // threads than there are files; every count must give the same outcomes.
    for (int threads : {0, 1, 3, 64}) {
        SCOPED_TRACE(threads);
        // Plain outputs left by the previous thread count are removed, so each count's results are
        // checked on their own.
        for (size_t i = 0; i < files.size(); ++i)
            QFile::remove(plain(i));
        const std::vector<BackupCrypto::FileOutcome> outcomes =
            BackupCrypto::decryptEach(files.size(), threads, [&](size_t i, QString* error) {
                return BackupCrypto::decryptFile(key, stored(i), plain(i),
                                                 int64_t(files[i].content.size()), error);
            });
        // Outcomes are indexed like the inputs, whatever order the workers finish in.
        ASSERT_EQ(outcomes.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(outcomes[i].result, files[i].want);
            EXPECT_EQ(outcomes[i].error.isEmpty(), files[i].want == R::Ok);
            if (files[i].want != R::Ok) {
                // Each failure's message names its own stored file, so reports from files
                // decrypted side by side are not mixed up.
                EXPECT_TRUE(outcomes[i].error.contains(stored(i)))
                    << outcomes[i].error.toStdString();
                EXPECT_FALSE(QFile::exists(plain(i)));
                continue;
            }
            QFile out(plain(i));
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            EXPECT_TRUE(out.readAll() == files[i].content);
        }
    }
    // An empty job list gives an empty result even when four threads are allowed.
    EXPECT_TRUE(
        BackupCrypto::decryptEach(0, 4, [](size_t, QString*) { return R::Failed; }).empty());
}

// Whatever is at the target (nothing, a file, a link, a folder) is replaced
// only by a whole decrypted file: a damaged one leaves it exactly as it was, a
// link is replaced and never written through, and no other name is left in
// the folder either way.
TEST(BackupCrypto, DecryptedFileReplacesTheTargetOnlyWhenWhole)
{
    const QByteArray key(32, 'K');
    const QByteArray content = EncryptedBackupWriter::generatedContent("D", "t", 70001);
    const QByteArray good = *BackupCrypto::encryptBlocks(key, BackupCrypto::addPadding(content));
    // Only the tail is overwritten and the length is unchanged, so the stored size alone cannot
    // tell this text from the good one.
    const QByteArray damaged = good.left(good.size() - 16) + QByteArray(16, 'x');
    enum class There { Nothing, File, Link, Folder };
    using R = BackupCrypto::FileResult;
    struct Case {
        const char* name;
        There there;
        QByteArray stored;
        R want;
    };
    for (const Case& c : {
             Case{"new file", There::Nothing, good, R::Ok},
             Case{"over a file", There::File, good, R::Ok},
             Case{"over a link", There::Link, good, R::Ok},
             Case{"damaged, nothing there", There::Nothing, damaged, R::Damaged},
             Case{"damaged, over a file", There::File, damaged, R::Damaged},
             Case{"damaged, over a link", There::Link, damaged, R::Damaged},
             Case{"over a folder", There::Folder, good, R::Failed},
         }) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so the listing below sees only what this case made.
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("stored"));
        const QString target = dir.filePath(QStringLiteral("plain"));
        const QString linked = dir.filePath(QStringLiteral("elsewhere"));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.stored);
        file.close();
        // before lists the names expected after the call; a successful decrypt adds plain if it
        // was not already there.
        QStringList before{QStringLiteral("stored")};
        auto writeFile = [](const QString& path, const QByteArray& bytes) {
            QFile out(path);
            return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        };
        switch (c.there) {
        case There::Nothing:
            break;
        case There::File:
            ASSERT_TRUE(writeFile(target, "what was there"));
            before << QStringLiteral("plain");
            break;
        case There::Link:
            ASSERT_TRUE(writeFile(linked, "what the link leads to"));
            // target becomes a symbolic link to a file beside it, and that file must keep its text
            // afterwards.
            ASSERT_TRUE(QFile::link(linked, target));
            before << QStringLiteral("plain") << QStringLiteral("elsewhere");
            break;
        case There::Folder:
            // A folder at the target cannot be replaced, so this case expects Failed, not Damaged,
            // even with a good stored file.
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("plain")));
            before << QStringLiteral("plain");
            break;
        }
        QString error;
        EXPECT_EQ(BackupCrypto::decryptFile(key, source, target, int64_t(content.size()), &error),
                  c.want)
            << error.toStdString();
        EXPECT_EQ(error.isEmpty(), c.want == R::Ok) << error.toStdString();
        if (c.want == R::Ok && !before.contains(QStringLiteral("plain")))
            before << QStringLiteral("plain");
        before.sort();
        // The listing includes hidden and system entries, so any leftover temporary name would
        // make it differ.
        EXPECT_EQ(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                           QDir::Name),
            before);
        // In every link case, good or damaged, the linked-to file keeps its text, so decryption
        // never writes through the link.
        if (c.there == There::Link) {
            QFile away(linked);
            ASSERT_TRUE(away.open(QIODevice::ReadOnly));
            EXPECT_EQ(away.readAll(), QByteArray("what the link leads to"));
        }
        struct stat info {};
        if (c.want == R::Ok) {
            // lstat does not follow links, so a link left at the target would fail S_ISREG;
            // success means a regular 0600 file has taken its place.
            ASSERT_EQ(lstat(QFile::encodeName(target).constData(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            QFile out(target);
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            EXPECT_TRUE(out.readAll() == content);
        } else if (c.there == There::File) {
            QFile out(target);
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            EXPECT_EQ(out.readAll(), QByteArray("what was there"));
        } else if (c.there == There::Link) {
            ASSERT_EQ(lstat(QFile::encodeName(target).constData(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode));
        }
    }
}
