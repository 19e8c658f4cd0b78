/*
 * Holds a fixed table of ways to damage a key file and turns a table entry's label into a test
 * name. An entry acts on a key file that already exists, so a test writes the good key first, then
 * spoils it.
 */
#include "SpoiledKeys.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// Truncating an existing file keeps its permission bits, so the size spoilers change only the
// content.
void Write(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

void SetMode(const QString& fileName, mode_t mode) {
    ::chmod(QFile::encodeName(fileName).constData(), mode);
}

} // namespace

const std::vector<KeySpoiler>& KeySpoilers() {
    static const std::vector<KeySpoiler> spoilers = {
        {"missing",
         [](const QString& file, const QByteArray&, const QString&) { QFile::remove(file); }},
        {"one byte short", [](const QString& file, const QByteArray& key,
                              const QString&) { Write(file, key.left(key.size() - 1)); }},
        {"five bytes",
         [](const QString& file, const QByteArray&, const QString&) { Write(file, "short"); }},
        {"one byte long", [](const QString& file, const QByteArray& key,
                             const QString&) { Write(file, key + 'x'); }},
        {"readable by the group",
         [](const QString& file, const QByteArray&, const QString&) { SetMode(file, 0640); }},
        {"readable by others",
         [](const QString& file, const QByteArray&, const QString&) { SetMode(file, 0604); }},
        {"a symbolic link",
         [](const QString& file, const QByteArray& key, const QString& scratch) {
             // The target gets the right key and mode 0600, which leaves the link itself as the
             // only thing wrong. The key file has to go first because QFile::link does not replace
             // an existing file.
             const QString target = scratch + QStringLiteral("/elsewhere");
             Write(target, key);
             SetMode(target, 0600);
             QFile::remove(file);
             QFile::link(target, file);
         }},
    };
    return spoilers;
}

// GoogleTest accepts only letters, digits and underscores in such names, so "one byte short"
// becomes "OneByteShort".
std::string KeySpoilerName(const KeySpoiler& spoiler) {
    std::string name;
    bool upper = true;
    for (const char* character = spoiler.Name; *character != '\0'; ++character) {
        if (*character == ' ') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(*character)) : *character;
        upper = false;
    }
    return name;
}
