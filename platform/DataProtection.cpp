/*
 * Encrypts a password into one authenticated binary value and opens it again. ProtectPassword
 * obtains the key file's key, making or replacing it if needed, derives the encryption key from it
 * and the machine identity, and fills a buffer with version byte, nonce and ciphertext.
 * RecoverPassword walks the same layout with the same derivation but only reads the key file. A
 * refusal throws while protecting and comes back as a reason while recovering.
 */
#include "DataProtection.h"

#include "Exceptions.h"
#include "PrivateFiles.h"
#include "SodiumLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// First byte of a protected value. RecoverPassword refuses other numbers before it looks at the
// key file.
constexpr unsigned char FormatVersion = 1;
constexpr size_t KeySize = 32;
constexpr size_t NonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t TagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Goes into the key hash, so a change of even one character makes values protected earlier
// impossible to open.
constexpr char DerivationContext[] = "relvane stored password v1";

// DeriveKey yields KeySize bytes that go straight to the cipher, so the two lengths must agree.
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == KeySize);

// Key material that is wiped when it goes out of scope.
struct SecretKey {
    std::array<unsigned char, KeySize> Bytes{};
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey() { explicit_bzero(Bytes.data(), Bytes.size()); }
};

// The same wiping for a size known only at run time. Bytes must not grow after construction: a
// reallocation would free the old storage without wiping it.
struct SecretBuffer {
    std::vector<unsigned char> Bytes;
    explicit SecretBuffer(size_t size) : Bytes(size) {}
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    // An empty buffer has no storage: data() may be null, which explicit_bzero does not take.
    ~SecretBuffer() {
        if (!Bytes.empty())
            explicit_bzero(Bytes.data(), Bytes.size());
    }
};

// ObtainKey makes a key at once for Missing, but has to remove the file first for Unusable.
enum class KeyFileState { Usable, Missing, Unusable };

struct KeyFileCheck {
    KeyFileState State = KeyFileState::Unusable;
    // For the user: what is wrong with the key file.
    QString Problem;
};

// Trimming keeps a final newline out of the identity, which is hashed byte for byte. A file that
// cannot be opened gives an empty array, the same as a blank one.
QByteArray ReadSmallFile(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

// The problem is a clause without a full stop, because ObtainKey continues it with "and cannot be
// replaced".
KeyFileCheck KeyProblem(KeyFileState state, const QString& fileName, const QString& what) {
    return {state, QStringLiteral("the key file '%1' %2").arg(fileName, what)};
}

// Never follows a link and never blocks (a FIFO in the key's place opens at once and is refused).
KeyFileCheck ReadKeyFile(const QString& fileName, SecretKey& key) {
    const int descriptor = ::open(QFile::encodeName(fileName).constData(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // Copied at once, since building the message strings may change errno.
        const int error = errno;
        if (error == ENOENT)
            return KeyProblem(KeyFileState::Missing, fileName, QStringLiteral("is missing"));
        if (error == ELOOP)
            return KeyProblem(KeyFileState::Unusable, fileName,
                              QStringLiteral("is a symbolic link"));
        return KeyProblem(KeyFileState::Unusable, fileName,
                          QStringLiteral("cannot be opened (%1)").arg(qt_error_string(error)));
    }
    // All checks look at the open descriptor, not the name, so they describe the very file that is
    // read even if the name is given to another one meanwhile. The permission test keeps only the
    // group and other bits: mode 0640 leaves 040 and is refused, 0600 and 0400 leave nothing and
    // pass. The key is read last, after everything else has held.
    struct stat status {};
    KeyFileCheck check;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        check =
            KeyProblem(KeyFileState::Unusable, fileName, QStringLiteral("is not a regular file"));
    else if (status.st_uid != ::geteuid())
        check =
            KeyProblem(KeyFileState::Unusable, fileName, QStringLiteral("belongs to another user"));
    else if ((status.st_mode & 077) != 0)
        check = KeyProblem(
            KeyFileState::Unusable, fileName,
            QStringLiteral("can be read or written by other users (mode %1), so it is no longer "
                           "trusted")
                .arg(QString::asprintf("%04o", static_cast<unsigned>(status.st_mode & 07777))));
    else if (status.st_size != static_cast<off_t>(KeySize))
        check = KeyProblem(KeyFileState::Unusable, fileName,
                           QStringLiteral("is %1 bytes long instead of %2")
                               .arg(static_cast<qint64>(status.st_size))
                               .arg(KeySize));
    else if (::read(descriptor, key.Bytes.data(), KeySize) != static_cast<ssize_t>(KeySize))
        check = KeyProblem(KeyFileState::Unusable, fileName, QStringLiteral("cannot be read"));
    else
        check = {KeyFileState::Usable, QString()};
    ::close(descriptor);
    return check;
}

[[noreturn]] void ThrowProtectFailed(const QString& reason) {
    throw Exception(Format("Failed to protect the password: %s", reason.toUtf8().constData()));
}

// Holds an exclusive lock on the key's folder while it lives, so programs that make or replace
// the key take turns. Without lock support the key is still only ever linked into place whole.
class FolderLock {
public:
    explicit FolderLock(const QString& folder)
        : FDescriptor(
              ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        // Waits for the lock, trying again when a signal interrupts. Any other error ends the loop
        // without a lock, and the object is still constructed.
        if (FDescriptor >= 0)
            while (::flock(FDescriptor, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    // Closing the descriptor also gives up the flock held through it.
    ~FolderLock() {
        if (FDescriptor >= 0)
            ::close(FDescriptor);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int FDescriptor;
};

// A fresh key is written to a file of its own and then linked to the key's name, which never
// replaces: the key file is never seen half written, and when another program got there first
// (false) its key is the one to use.
bool LinkNewKey(const SodiumLibrary& sodium, const QString& fileName, SecretKey& key) {
    // The caller's key is overwritten even when the result is false. ObtainKey then reads the
    // winner's key over it in its next round.
    sodium.RandomBytes(key.Bytes.data(), KeySize);
    QString reason;
    const QString temporary =
        WriteTemporaryFileBeside(fileName,
                                 QByteArrayView(reinterpret_cast<const char*>(key.Bytes.data()),
                                                static_cast<qsizetype>(KeySize)),
                                 &reason);
    if (temporary.isEmpty())
        ThrowProtectFailed(
            QStringLiteral("cannot write the key file '%1' (%2)").arg(fileName, reason));
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    const QByteArray keyPath = QFile::encodeName(fileName);
    int linked = ::link(temporaryPath.constData(), keyPath.constData());
    // A file system without hard links: the no-replace rename does the same.
    if (linked != 0 && errno != EEXIST)
        linked = ::renameat2(AT_FDCWD, temporaryPath.constData(), AT_FDCWD, keyPath.constData(),
                             RENAME_NOREPLACE);
    // Keeps the error of the last attempt before unlink can change errno. The unlink drops the
    // spare name after a hard link or a failure; after a successful rename there is nothing left
    // under that name and its result does not matter.
    const int error = errno;
    ::unlink(temporaryPath.constData());
    if (linked == 0) {
        SyncFolder(QFileInfo(fileName).path());
        return true;
    }
    if (error == EEXIST)
        return false;
    ThrowProtectFailed(QStringLiteral("cannot create the key file '%1' (%2)")
                           .arg(fileName, qt_error_string(error)));
}

// The key in the file, made first when there is none. An unusable key file is replaced: it can
// only be a finished file (keys appear whole), and under the folder lock no other program is
// replacing it at the same time, so what is removed is never a key someone has just used.
void ObtainKey(const SodiumLibrary& sodium, const QString& fileName, SecretKey& key) {
    // Also closes a key folder of ours that others could look into.
    const QString folder = QFileInfo(fileName).path();
    if (!MakePrivateFolder(folder))
        ThrowProtectFailed(QStringLiteral("cannot create the folder '%1'").arg(folder));
    // The usual case takes no lock: a key gets its name only when complete, so a usable read is a
    // whole key.
    if (ReadKeyFile(fileName, key).State == KeyFileState::Usable)
        return;
    const FolderLock lock(folder);
    // The file is checked again under the lock, as another program may have made a key since the
    // first look. When LinkNewKey finds the name taken, the next round reads that file; after
    // three rounds without a usable key the call gives up.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const KeyFileCheck check = ReadKeyFile(fileName, key);
        if (check.State == KeyFileState::Usable)
            return;
        // ENOENT is no failure here: the file that had to go is already gone.
        if (check.State == KeyFileState::Unusable &&
            ::unlink(QFile::encodeName(fileName).constData()) != 0 && errno != ENOENT)
            ThrowProtectFailed(QStringLiteral("%1 and cannot be replaced (%2)")
                                   .arg(check.Problem, qt_error_string(errno)));
        if (LinkNewKey(sodium, fileName, key))
            return;
    }
    ThrowProtectFailed(QStringLiteral("the key file '%1' keeps changing").arg(fileName));
}

// The encryption key: the file's key and the machine's identity through a keyed hash.
void DeriveKey(const SodiumLibrary& sodium, const SecretKey& fileKey,
               const QByteArray& machineIdentity, SecretKey& derived) {
    // The file's key is the hash key, and the context and the identity are hashed in that order.
    // Both directions depend on this order and these lengths; the context counts with its
    // terminating zero.
    crypto_generichash_state state;
    sodium.HashInit(&state, fileKey.Bytes.data(), KeySize, KeySize);
    sodium.HashUpdate(&state, reinterpret_cast<const unsigned char*>(DerivationContext),
                      sizeof DerivationContext);
    sodium.HashUpdate(&state, reinterpret_cast<const unsigned char*>(machineIdentity.constData()),
                      static_cast<unsigned long long>(machineIdentity.size()));
    sodium.HashFinal(&state, derived.Bytes.data(), KeySize);
    // The state was set up from the file's key, so it is wiped like the keys themselves.
    explicit_bzero(&state, sizeof state);
}

} // namespace

QByteArray MachineIdentity() {
    // A file with nothing but white space is empty after trimming, so the second path is tried for
    // it too.
    QByteArray identity = ReadSmallFile("/etc/machine-id");
    if (identity.isEmpty())
        identity = ReadSmallFile("/var/lib/dbus/machine-id");
    return identity;
}

QString ProtectionKeyFileName(const SettingsLocation& location) {
    if (location.DataDir.isEmpty())
        return {};
    // cleanPath drops doubled and trailing slashes: "/home/u//data/" gives
    // "/home/u/data/relvane/key".
    return QDir::cleanPath(location.DataDir) + QStringLiteral("/relvane/key");
}

QByteArray ProtectPassword(const QString& password, const SettingsLocation& location,
                           const QByteArray& machineIdentity) {
    const SodiumLibrary* sodium = Sodium();
    if (sodium == nullptr)
        ThrowProtectFailed(QStringLiteral("the cryptography library cannot start"));
    const QString keyFileName = ProtectionKeyFileName(location);
    if (keyFileName.isEmpty())
        ThrowProtectFailed(QStringLiteral("no folder for user data is known"));
    // Both keys and the plain text below sit in types that wipe themselves, so a throw on the way
    // clears them as well as a normal return.
    SecretKey fileKey;
    ObtainKey(*sodium, keyFileName, fileKey);
    SecretKey key;
    DeriveKey(*sodium, fileKey, machineIdentity, key);

    SecretBuffer plain(static_cast<size_t>(password.size()) * 2);
    // Low byte first whatever the processor's own order: the euro sign, U+20AC, becomes AC 20. A
    // surrogate pair passes through as two units.
    for (qsizetype index = 0; index < password.size(); ++index) {
        const char16_t unit = password[index].unicode();
        plain.Bytes[static_cast<size_t>(index) * 2] = static_cast<unsigned char>(unit & 0xFF);
        plain.Bytes[static_cast<size_t>(index) * 2 + 1] = static_cast<unsigned char>(unit >> 8);
    }
    // Five characters take 1 + 24 + 10 + 16 = 51 bytes. An empty password still takes 41, so it is
    // stored as a real value that can be authenticated.
    QByteArray result(static_cast<qsizetype>(1 + NonceSize + plain.Bytes.size() + TagSize), '\0');
    auto* output = reinterpret_cast<unsigned char*>(result.data());
    output[0] = FormatVersion;
    // A new nonce for each call: one must not repeat under the same key, and protecting the same
    // password twice gives different bytes.
    sodium->RandomBytes(output + 1, NonceSize);
    unsigned long long cipherSize = 0;
    // The version byte goes in as additional data, which leaves it readable but covered by the
    // tag. The tag follows the ciphertext, so the buffer is filled exactly.
    sodium->Encrypt(output + 1 + NonceSize, &cipherSize, plain.Bytes.data(), plain.Bytes.size(),
                    output, 1, nullptr, output + 1, key.Bytes.data());
    return result;
}

RecoveredPassword RecoverPassword(const QByteArray& protectedData, const SettingsLocation& location,
                                  const QByteArray& machineIdentity) {
    const auto notRecovered = [](const QString& problem) {
        return RecoveredPassword{QString(), problem};
    };
    const QString damaged = QStringLiteral("the stored value is damaged");
    const auto size = static_cast<size_t>(protectedData.size());
    // The least is 41 bytes, the size of an empty password. Shorter data would also make the
    // unsigned subtractions below wrap around.
    if (size < 1 + NonceSize + TagSize)
        return notRecovered(damaged);
    const SodiumLibrary* sodium = Sodium();
    if (sodium == nullptr)
        return notRecovered(QStringLiteral("the cryptography library cannot start"));
    const auto* input = reinterpret_cast<const unsigned char*>(protectedData.constData());
    if (input[0] != FormatVersion)
        return notRecovered(damaged);
    const QString keyFileName = ProtectionKeyFileName(location);
    if (keyFileName.isEmpty())
        return notRecovered(QStringLiteral("no folder for user data is known"));
    SecretKey fileKey;
    // Not ObtainKey: a key made now could not open a value protected with an earlier one.
    const KeyFileCheck check = ReadKeyFile(keyFileName, fileKey);
    if (check.State != KeyFileState::Usable)
        return notRecovered(check.Problem);
    SecretKey key;
    DeriveKey(*sodium, fileKey, machineIdentity, key);

    // For 51 bytes this gives 26 of ciphertext with tag, and so 10 of plain text.
    const size_t cipherSize = size - 1 - NonceSize;
    SecretBuffer plain(cipherSize - TagSize);
    unsigned long long plainSize = 0;
    // A failed tag looks the same for a wrong key, another machine or altered bytes, which is why
    // the message names them all. An odd length cannot come from ProtectPassword, which writes two
    // bytes per unit.
    if (sodium->Decrypt(plain.Bytes.data(), &plainSize, nullptr, input + 1 + NonceSize, cipherSize,
                        input, 1, input + 1, key.Bytes.data()) != 0 ||
        plainSize % 2 != 0)
        return notRecovered(QStringLiteral("it was protected for another user, on another "
                                           "machine or with another key, or it is damaged"));
    // Uninitialized is enough because the loop sets each character, joining AC 20 back into
    // U+20AC.
    QString password(static_cast<qsizetype>(plainSize / 2), Qt::Uninitialized);
    for (size_t index = 0; index < plainSize / 2; ++index)
        password[static_cast<qsizetype>(index)] = QChar(
            static_cast<char16_t>(plain.Bytes[index * 2] | (plain.Bytes[index * 2 + 1] << 8)));
    return {password, QString()};
}

QString UnprotectPassword(const QByteArray& protectedData, const SettingsLocation& location,
                          const QByteArray& machineIdentity) {
    // Drops the reason, so a stored empty password and a failure look alike; callers that must
    // tell them apart need RecoverPassword.
    return RecoverPassword(protectedData, location, machineIdentity).Password;
}
