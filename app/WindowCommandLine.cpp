#include "WindowCommandLine.h"

namespace {

// Lower-cases A to Z only, whatever the locale.
QString LowerAscii(QString text) {
    for (QChar& character : text)
        if (character >= QLatin1Char('A') && character <= QLatin1Char('Z'))
            character = QChar(character.unicode() + ('a' - 'A'));
    return text;
}

QString WithoutQuotes(QString text) {
    return text.remove(QLatin1Char('"'));
}

} // namespace

TCommandLineOptions ParseCommandLineOptions(const QStringList& arguments) {
    TCommandLineOptions options;
    const int count = static_cast<int>(arguments.size());
    if (count < 2)
        return options;
    // Arguments are numbered from 1; asking past the last gives the empty text.
    const auto argument = [&](int number) {
        return number >= 1 && number <= count ? arguments[number - 1] : QString();
    };
    // The three tests run one after the other on the argument as it then stands, so a value
    // taken by one option is itself tested against the options after it ("-c -p 1" sets the
    // host to "-p" and the port to "1").
    int i = 1;
    while (i <= count) {
        if (argument(i) == QLatin1String("-c") || argument(i) == QLatin1String("-C")) {
            ++i;
            options.Host = WithoutQuotes(LowerAscii(argument(i)));
        }
        if (argument(i) == QLatin1String("-p") || argument(i) == QLatin1String("-P")) {
            ++i;
            options.Port = WithoutQuotes(LowerAscii(argument(i)));
        }
        if (argument(i) == QLatin1String("-s") || argument(i) == QLatin1String("-S")) {
            ++i;
            const QString value = LowerAscii(argument(i));
            if (value == QLatin1String("one"))
                options.OneRelay = true;
            else if (value == QLatin1String("all"))
                options.OneRelay = false;
        }
        ++i;
    }
    return options;
}
