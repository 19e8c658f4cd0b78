// One of many programs protecting passwords at the same moment, for the test that runs them
// together. Arguments: a folder and a name. For each line "<number>" on standard input it
// protects "<name>-<number>" with the data folder "<folder>/<number>" and prints the protected
// form in hex (or "error: <message>") as one line. The test sends each number to all programs
// at once, so they all make the first key of that folder together.
#include "DataProtection.h"
#include "Exceptions.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: protect_password_child FOLDER NAME\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    char line[32];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const int number = std::atoi(line);
        const SettingsLocation location{QString(), folder + QStringLiteral("/%1").arg(number)};
        try {
            const QByteArray data =
                ProtectPassword(QStringLiteral("%1-%2").arg(name).arg(number), location);
            std::printf("%s\n", data.toHex().constData());
        } catch (const Exception& error) {
            std::printf("error: %s\n", error.what());
        }
        std::fflush(stdout);
    }
    return 0;
}
