#include "DataProtection.h"

#include "Exceptions.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned char FormatVersion = 1;
constexpr size_t KeySize = 32;
constexpr size_t NonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t TagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr char DerivationContext[] = "relvane stored password v1";

static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == KeySize);

// Key material that is wiped when it goes out of scope.
struct SecretKey {
    std::array<unsigned char, KeySize> Bytes{};
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey() { sodium_memzero(Bytes.data(), Bytes.size()); }
};

struct SecretBuffer {
    std::vector<unsigned char> Bytes;
    explicit SecretBuffer(size_t size) : Bytes(size) {}
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    ~SecretBuffer() { sodium_memzero(Bytes.data(), Bytes.size()); }
};

enum class KeyFileState { Usable, Missing, Unusable };

bool SodiumReady() {
    return sodium_init() >= 0;
}

QByteArray ReadSmallFile(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

KeyFileState ReadKeyFile(const QString& fileName, SecretKey& key) {
    const int descriptor =
        ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT ? KeyFileState::Missing : KeyFileState::Unusable;
    struct stat status {};
    KeyFileState state = KeyFileState::Unusable;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_uid == ::geteuid() && (status.st_mode & 077) == 0 &&
        status.st_size == static_cast<off_t>(KeySize) &&
        ::read(descriptor, key.Bytes.data(), KeySize) == static_cast<ssize_t>(KeySize))
        state = KeyFileState::Usable;
    ::close(descriptor);
    return state;
}

// Writes a fresh key with O_EXCL, so two programs starting at once cannot both make one; the
// loser reads the winner's.
bool CreateKeyFile(const QString& fileName, SecretKey& key) {
    if (!MakePrivateFolder(QFileInfo(fileName).path()))
        return false;
    const QByteArray path = QFile::encodeName(fileName);
    const int descriptor =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return errno == EEXIST && ReadKeyFile(fileName, key) == KeyFileState::Usable;
    randombytes_buf(key.Bytes.data(), KeySize);
    const bool written =
        ::write(descriptor, key.Bytes.data(), KeySize) == static_cast<ssize_t>(KeySize) &&
        ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (!written)
        ::unlink(path.constData());
    return written;
}

// The encryption key: the file's key and the machine's identity through a keyed hash.
void DeriveKey(const SecretKey& fileKey, const QByteArray& machineIdentity, SecretKey& derived) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, fileKey.Bytes.data(), KeySize, KeySize);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(DerivationContext),
                              sizeof DerivationContext);
    crypto_generichash_update(&state,
                              reinterpret_cast<const unsigned char*>(machineIdentity.constData()),
                              static_cast<unsigned long long>(machineIdentity.size()));
    crypto_generichash_final(&state, derived.Bytes.data(), KeySize);
    sodium_memzero(&state, sizeof state);
}

[[noreturn]] void ThrowProtectFailed(const QString& reason) {
    throw Exception(Format("Failed to protect the password: %s", reason.toUtf8().constData()));
}

} // namespace

QByteArray MachineIdentity() {
    QByteArray identity = ReadSmallFile("/etc/machine-id");
    if (identity.isEmpty())
        identity = ReadSmallFile("/var/lib/dbus/machine-id");
    return identity;
}

QString ProtectionKeyFileName(const SettingsLocation& location) {
    if (location.DataDir.isEmpty())
        return {};
    return QDir::cleanPath(location.DataDir) + QStringLiteral("/relvane/key");
}

QByteArray ProtectPassword(const QString& password, const SettingsLocation& location,
                           const QByteArray& machineIdentity) {
    if (!SodiumReady())
        ThrowProtectFailed(QStringLiteral("the cryptography library cannot start"));
    const QString keyFileName = ProtectionKeyFileName(location);
    if (keyFileName.isEmpty())
        ThrowProtectFailed(QStringLiteral("no folder for user data is known"));
    SecretKey fileKey;
    const KeyFileState state = ReadKeyFile(keyFileName, fileKey);
    if (state != KeyFileState::Usable) {
        if (state == KeyFileState::Unusable && ::unlink(QFile::encodeName(keyFileName)) != 0)
            ThrowProtectFailed(QStringLiteral("the key file '%1' is unusable").arg(keyFileName));
        if (!CreateKeyFile(keyFileName, fileKey))
            ThrowProtectFailed(QStringLiteral("cannot create the key file '%1'").arg(keyFileName));
    }
    SecretKey key;
    DeriveKey(fileKey, machineIdentity, key);

    SecretBuffer plain(static_cast<size_t>(password.size()) * 2);
    for (qsizetype index = 0; index < password.size(); ++index) {
        const char16_t unit = password[index].unicode();
        plain.Bytes[static_cast<size_t>(index) * 2] = static_cast<unsigned char>(unit & 0xFF);
        plain.Bytes[static_cast<size_t>(index) * 2 + 1] = static_cast<unsigned char>(unit >> 8);
    }
    QByteArray result(static_cast<qsizetype>(1 + NonceSize + plain.Bytes.size() + TagSize), '\0');
    auto* output = reinterpret_cast<unsigned char*>(result.data());
    output[0] = FormatVersion;
    randombytes_buf(output + 1, NonceSize);
    unsigned long long cipherSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(output + 1 + NonceSize, &cipherSize,
                                               plain.Bytes.data(), plain.Bytes.size(), output, 1,
                                               nullptr, output + 1, key.Bytes.data());
    return result;
}

QString UnprotectPassword(const QByteArray& protectedData, const SettingsLocation& location,
                          const QByteArray& machineIdentity) {
    const auto size = static_cast<size_t>(protectedData.size());
    if (size < 1 + NonceSize + TagSize || !SodiumReady())
        return {};
    const auto* input = reinterpret_cast<const unsigned char*>(protectedData.constData());
    if (input[0] != FormatVersion)
        return {};
    const QString keyFileName = ProtectionKeyFileName(location);
    SecretKey fileKey;
    if (keyFileName.isEmpty() || ReadKeyFile(keyFileName, fileKey) != KeyFileState::Usable)
        return {};
    SecretKey key;
    DeriveKey(fileKey, machineIdentity, key);

    const size_t cipherSize = size - 1 - NonceSize;
    SecretBuffer plain(cipherSize - TagSize);
    unsigned long long plainSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.Bytes.data(), &plainSize, nullptr,
                                                   input + 1 + NonceSize, cipherSize, input, 1,
                                                   input + 1, key.Bytes.data()) != 0 ||
        plainSize % 2 != 0)
        return {};
    QString password(static_cast<qsizetype>(plainSize / 2), Qt::Uninitialized);
    for (size_t index = 0; index < plainSize / 2; ++index)
        password[static_cast<qsizetype>(index)] = QChar(
            static_cast<char16_t>(plain.Bytes[index * 2] | (plain.Bytes[index * 2 + 1] << 8)));
    return password;
}
