/*
 * Keeps named values in one registry-style text file. The constructor derives the file's path from
 * the root key and loads the file into FHive; reads are answered from that memory alone. Writes
 * run through SetValue, which changes a copy of the store, hands it to Save and adopts it only if
 * Save does not throw. A load that fails leaves an empty store with FDamaged set, and the next
 * Save moves the old file aside before it writes a new one. Bad names and kinds are reported by
 * exceptions, load problems as text for the caller.
 */
#include "RegistryIniFile.h"

#include "Conversion.h"
#include "Exceptions.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Section and root names ignore backslashes at either end, as the registry's key names do.
QString WithoutOuterBackslashes(const QString& name) {
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && name[begin] == u'\\')
        ++begin;
    while (end > begin && name[end - 1] == u'\\')
        --end;
    return name.mid(begin, end - begin);
}

// The vendor key names a folder, so it must be a single, ordinary file name.
bool IsSafeFolderName(const QString& name) {
    // The limit counts encoded bytes, not characters: 200 letters "é" pass IsValidKeyPath with its
    // 255 UTF-16 units a component, but take 400 bytes in UTF-8 and are refused here.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/') && QFile::encodeName(name).size() <= 255;
}

QString VendorComponent(const QString& rootPath) {
    // split() yields at least one component, so first() is valid. "Software\Vanterm\Sub" and
    // "Vanterm\Sub" both give "Vanterm"; "Software" alone gives an empty name, which
    // IsSafeFolderName then refuses.
    const QStringList components = rootPath.split(u'\\');
    if (components.first().compare(QLatin1String("Software"), Qt::CaseInsensitive) != 0)
        return components.first();
    return components.size() > 1 ? components[1] : QString();
}

// The format attribute has the compiler check each caller's literal format; the call inside
// cannot be checked, which is all that -Wformat-nonliteral would say here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
[[noreturn]] __attribute__((format(printf, 1, 0))) void ThrowFormatted(const char* format,
                                                                       const QString& name) {
    throw Exception(Format(format, name.toUtf8().constData()));
}
#pragma GCC diagnostic pop

// Reads little-endian bytes from the last to the first: 2C 01 00 00 becomes 0x12C, which is 300.
// Shorter data counts as having zero high bytes and empty data gives 0; the caller has to refuse
// more than four bytes, as the surplus would be shifted out.
int32_t IntegerFromData(const QByteArray& data) {
    uint32_t number = 0;
    for (qsizetype byte = data.size() - 1; byte >= 0; --byte)
        number = (number << 8) | static_cast<uint8_t>(data[byte]);
    return static_cast<int32_t>(number);
}

// The inverse of IntegerFromData, with the lowest byte first on any machine: -2 becomes FE FF FF
// FF.
QByteArray DataFromInteger(int32_t value) {
    const auto number = static_cast<uint32_t>(value);
    QByteArray data(4, '\0');
    for (int byte = 0; byte < 4; ++byte)
        data[byte] = static_cast<char>((number >> (8 * byte)) & 0xFF);
    return data;
}

} // namespace

TRegistryIniFile::TRegistryIniFile(const QString& rootKey, const SettingsLocation& location)
    : FRootKey(WithoutOuterBackslashes(rootKey)), FFileName(StoreFileName(rootKey, location)) {
    // An empty file name is how StoreFileName refuses a root key or an empty ConfigDir, so this
    // check must come before Load uses the name.
    if (FFileName.isEmpty())
        ThrowFormatted("Failed to create key %s", rootKey);
    Load();
}

QString TRegistryIniFile::StoreFileName(const QString& rootKey, const SettingsLocation& location) {
    const QString rootPath = WithoutOuterBackslashes(rootKey);
    // The whole root path is checked, not just the vendor part, because it becomes the start of
    // every key line written to the file.
    if (!IsValidKeyPath(rootPath) || location.ConfigDir.isEmpty())
        return {};
    const QString vendor = VendorComponent(rootPath);
    if (!IsSafeFolderName(vendor))
        return {};
    return QDir::cleanPath(location.ConfigDir) + QLatin1Char('/') + vendor +
           QStringLiteral("/settings.reg");
}

void TRegistryIniFile::Load() {
    const QByteArray path = QFile::encodeName(FFileName);
    // lstat describes the link itself where stat would follow it, and the link test below depends
    // on that.
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        // A store that was never saved is the normal first start: it stays empty without being
        // damaged, so Save has nothing to move aside.
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        return MarkDamaged(0, qt_error_string(errno));
    }
    // Written through a link, the settings would land wherever it points: in another user's
    // files when run under sudo with that user's HOME.
    if (S_ISLNK(status.st_mode))
        return MarkDamaged(0, QStringLiteral("it is a symbolic link"));
    if (!S_ISREG(status.st_mode))
        return MarkDamaged(0, QStringLiteral("it is not a regular file"));
    if (status.st_size > MaximumFileSize)
        return MarkDamaged(0, QStringLiteral("it is larger than 1 MiB"));
    // The path can change between lstat and here. O_NOFOLLOW refuses a link that has since taken
    // the file's place, and O_NONBLOCK keeps the open from hanging on a pipe.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    QFile file;
    if (descriptor < 0 ||
        !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // The error number is saved first, since close() may overwrite it. The descriptor needs
        // closing by hand because QFile only takes it over when its open succeeds.
        const int error = errno;
        if (descriptor >= 0)
            ::close(descriptor);
        return MarkDamaged(0, qt_error_string(error));
    }
    // The file may have grown since lstat. Asking for one byte more than the limit shows that
    // without reading the rest: 1048577 bytes returned means too large.
    const QByteArray text = file.read(MaximumFileSize + 1);
    if (text.size() > MaximumFileSize)
        return MarkDamaged(0, QStringLiteral("it is larger than 1 MiB"));
    TRegistryTextProblem problem;
    if (!ParseRegistryText(text, FHive, problem))
        return MarkDamaged(problem.Line, problem.Reason);
    // What loads must save again. The written form can be longer than the text read (short
    // dwords are written with eight digits, control characters in hex), and a store that could
    // never be saved would make every write fail.
    if (FormatRegistryText(FHive).size() > MaximumFileSize)
        MarkDamaged(0, QStringLiteral("written back it would be larger than 1 MiB"));
}

void TRegistryIniFile::MarkDamaged(int line, const QString& reason) {
    FDamaged = true;
    // The hive may already be filled, as when the text parsed but would be too large to write
    // back, so it is emptied here for each kind of failure.
    FHive = TRegistryHive();
    const QString where = line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(reason) : reason;
    FDamageReason = where;
    const QString backup = FreeBackupName(FFileName);
    const QString keeping =
        backup.isEmpty()
            ? QStringLiteral("the file cannot be kept beside it (%1), so settings cannot be saved "
                             "until one of those names is free")
                  .arg(AllBackupNamesTaken(FFileName))
            : QStringLiteral("the file will be kept beside it as '%1' when settings are next "
                             "saved")
                  .arg(QFileInfo(backup).fileName());
    // The texts go in through a single arg() call because chained calls would also replace a "%2"
    // that happens to occur in the file name.
    FLoadProblem =
        QStringLiteral("The settings file '%1' cannot be read (%2). Default settings are used; %3.")
            .arg(QDir::toNativeSeparators(FFileName), where, keeping);
}

QString TRegistryIniFile::KeyPath(const QString& section) const {
    // With the root "Software\Vanterm", the sections "VM201" and "\VM201\" both give
    // "Software\Vanterm\VM201", and an empty section means the root key itself. Only outer
    // backslashes are dropped; doubled inner ones remain and make SetValue refuse the path.
    const QString relative = WithoutOuterBackslashes(section);
    return relative.isEmpty() ? FRootKey : FRootKey + u'\\' + relative;
}

// The pointer leads into FHive and must not be used after a write, which replaces the whole hive.
const TRegistryValue* TRegistryIniFile::Find(const QString& section, const QString& ident) const {
    return FHive.FindValue(KeyPath(section), ident);
}

bool TRegistryIniFile::ValueExists(const QString& section, const QString& ident) const {
    return Find(section, ident) != nullptr;
}

TRegDataType TRegistryIniFile::GetDataType(const QString& section, const QString& ident) const {
    const TRegistryValue* value = Find(section, ident);
    if (value == nullptr)
        return TRegDataType::rdUnknown;
    switch (value->Kind) {
    case RegistryKind::String:
        return TRegDataType::rdString;
    case RegistryKind::ExpandString:
        return TRegDataType::rdExpandString;
    case RegistryKind::Integer:
        return TRegDataType::rdInteger;
    case RegistryKind::Binary:
        return TRegDataType::rdBinary;
    default:
        return TRegDataType::rdUnknown;
    }
}

QString TRegistryIniFile::ReadString(const QString& section, const QString& ident,
                                     const QString& defaultValue) {
    const TRegistryValue* value = Find(section, ident);
    if (value == nullptr)
        return defaultValue;
    // A value of the wrong kind throws instead of yielding the default, so a caller can tell it
    // from a missing one.
    if (value->Kind != RegistryKind::String && value->Kind != RegistryKind::ExpandString)
        ThrowFormatted("Invalid data type for '%s'", ident);
    return TextFromStringValueData(value->Data);
}

int32_t TRegistryIniFile::ReadInteger(const QString& section, const QString& ident,
                                      int32_t defaultValue) {
    const TRegistryValue* value = Find(section, ident);
    if (value == nullptr)
        return defaultValue;
    // Strings must be handled before the size check, as even "12" takes six bytes with its
    // terminator. Expandable strings are not converted: they fall through to the exceptions below.
    if (value->Kind == RegistryKind::String) {
        int32_t number = 0;
        const QString text = TextFromStringValueData(value->Data);
        return TryStrToInt(text.toStdString(), number) ? number : defaultValue;
    }
    // The registry hands out at most the four bytes asked for; more is a failure of its own.
    if (value->Data.size() > 4)
        ThrowFormatted("Failed to get data for '%s'", ident);
    // The size is checked before the kind, so the message depends on both: eight bytes of binary
    // data fail as "Failed to get data", three bytes as "Invalid data type".
    if (value->Kind != RegistryKind::Integer)
        ThrowFormatted("Invalid data type for '%s'", ident);
    return IntegerFromData(value->Data);
}

QByteArray TRegistryIniFile::ReadBinaryData(const QString& section, const QString& ident) {
    const TRegistryValue* value = Find(section, ident);
    // A missing value and a stored value without bytes look the same to the caller; ValueExists
    // tells them apart.
    if (value == nullptr)
        return {};
    if (value->Kind != RegistryKind::Binary)
        ThrowFormatted("Invalid data type for '%s'", ident);
    return value->Data;
}

void TRegistryIniFile::WriteString(const QString& section, const QString& ident,
                                   const QString& value) {
    SetValue(section, ident, RegistryKind::String, StringValueData(value));
}

void TRegistryIniFile::WriteExpandString(const QString& section, const QString& ident,
                                         const QString& value) {
    SetValue(section, ident, RegistryKind::ExpandString, StringValueData(value));
}

void TRegistryIniFile::WriteInteger(const QString& section, const QString& ident, int32_t value) {
    // Only a plain string keeps its kind. A value of another kind, expandable strings included, is
    // replaced by an integer.
    const TRegistryValue* existing = Find(section, ident);
    if (existing != nullptr && existing->Kind == RegistryKind::String)
        WriteString(section, ident, QString::number(value));
    else
        SetValue(section, ident, RegistryKind::Integer, DataFromInteger(value));
}

void TRegistryIniFile::WriteBinaryData(const QString& section, const QString& ident,
                                       const QByteArray& data) {
    SetValue(section, ident, RegistryKind::Binary, data);
}

void TRegistryIniFile::SetValue(const QString& section, const QString& ident, uint32_t kind,
                                const QByteArray& data) {
    const QString path = KeyPath(section);
    // Names are checked before anything is copied or saved, because the text format cannot carry
    // every name and one bad line would make the whole file unreadable at the next load.
    if (!IsValidKeyPath(path))
        ThrowFormatted("Failed to create key %s", section);
    if (!IsValidValueName(ident))
        ThrowFormatted("Failed to set data for '%s'", ident);
    const TRegistryValue* existing = FHive.FindValue(path, ident);
    // An unchanged value costs no disk write. After a damaged load the store is empty, so the
    // first write gets past this test and reaches Save.
    if (existing != nullptr && existing->Kind == kind && existing->Data == data)
        return;
    // The store in memory only changes once the file has it.
    TRegistryHive changed = FHive;
    changed.SetValue(path, ident, kind, data);
    Save(changed, ident);
    // Reached only when Save returned. If it threw, FHive still holds the old values and the same
    // write can be tried again.
    FHive = std::move(changed);
}

// Writes the given hive, not FHive, which still has the old state at this point. The order
// matters: the folder must exist before the file is written, and a damaged file must be out of the
// way first.
void TRegistryIniFile::Save(const TRegistryHive& hive, const QString& ident) {
    // This helper throws every time, so the code after a call to it runs only when the step before
    // it succeeded.
    const auto fail = [&ident](const QString& reason) {
        throw EStoreWriteError(Format("Failed to set data for '%s'", ident.toUtf8().constData()),
                               reason);
    };
    const QString folder = QFileInfo(FFileName).path();
    if (!MakePrivateFolder(folder))
        fail(QStringLiteral("the folder '%1' cannot be created").arg(folder));
    if (FDamaged) {
        // The user's damaged file is moved aside, never written over.
        struct stat status {};
        // lstat also finds a link whose target is gone, which has to be moved like any other
        // damaged file. If nothing is there any more, there is nothing to keep.
        if (::lstat(QFile::encodeName(FFileName).constData(), &status) == 0) {
            QString reason;
            if (MoveToBackup(FFileName, &reason).isEmpty())
                fail(QStringLiteral("the unreadable file '%1' cannot be kept aside: %2")
                         .arg(FFileName, reason));
        }
        // Cleared as soon as the old file is out of the way; otherwise the next save would move
        // the good file written below aside as well.
        FDamaged = false;
    }
    // Never write a file that the next start would refuse to read.
    const QByteArray text = FormatRegistryText(hive);
    if (text.size() > MaximumFileSize)
        fail(QStringLiteral("the file '%1' would grow beyond 1 MiB").arg(FFileName));
    QString reason;
    if (!SavePrivateFile(FFileName, text, &reason))
        fail(QStringLiteral("'%1': %2").arg(FFileName, reason));
}
