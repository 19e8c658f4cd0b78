/*
 * Translates between registry editor text and a hive of keys and values in memory, and holds the
 * hive's lookup and the rules for names. Reading splits the bytes into lines, decodes them, and
 * lets each key line set the key that the following value lines go into; the first error empties
 * the hive and reports a line and a reason. Writing walks the hive and picks for each value a form
 * that reads back to the same kind and bytes. The name checks serve the reader and callers that
 * add values, so that what is written can be read again.
 */
#include "RegistryText.h"

#include <QStringDecoder>

namespace {

// Optional in front of a path when reading, and not part of the stored path, so files with and
// without it lead to the same keys.
const QString HiveName = QStringLiteral("HKEY_CURRENT_USER\\");
// Both limits count UTF-16 units, as QString::size() does, not bytes or visible characters.
constexpr int MaximumKeyComponent = 255;
constexpr int MaximumValueName = 16383;

// Tab and line breaks count as controls too. A line break inside a name would split its line in
// the file, and the escapes of quoted text have no form for it.
bool IsControl(char16_t character) {
    return character < 0x20 || character == 0x7F;
}

// Unpaired surrogates cannot travel through UTF-8, so names and quoted texts must not have any.
bool IsWellFormed(const QString& text) {
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text[index];
        if (character.isHighSurrogate()) {
            if (index + 1 >= text.size() || !text[index + 1].isLowSurrogate())
                return false;
            // Skips the low half of a complete pair, so a low surrogate that the loop meets by
            // itself has no partner.
            ++index;
        } else if (character.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

bool HasControl(const QString& text) {
    for (const QChar character : text)
        if (IsControl(character.unicode()))
            return true;
    return false;
}

int HexDigit(QChar character) {
    const char16_t code = character.unicode();
    if (code >= '0' && code <= '9')
        return code - '0';
    if (code >= 'a' && code <= 'f')
        return code - 'a' + 10;
    if (code >= 'A' && code <= 'F')
        return code - 'A' + 10;
    return -1;
}

// Eight digits are exactly 32 bits, so the number cannot overflow; leading zeros count towards the
// eight. "12c" runs through 1 and 18 to 300. After a failure the number may hold a partial result
// and must not be used.
bool ParseHexNumber(QStringView text, uint32_t& number) {
    if (text.isEmpty() || text.size() > 8)
        return false;
    number = 0;
    for (const QChar character : text) {
        const int digit = HexDigit(character);
        if (digit < 0)
            return false;
        number = number * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

// "41,00,42" as bytes; the empty list is empty data.
bool ParseHexList(QStringView text, QByteArray& bytes) {
    bytes.clear();
    if (text.trimmed().isEmpty())
        return true;
    // An empty item fails the size test, so "41,,42" and a list that ends in a comma are refused.
    // Spaces around an item are allowed, but not between its two digits.
    for (QStringView item : text.split(u',')) {
        item = item.trimmed();
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0)
            return false;
        bytes.append(static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
    }
    return true;
}

// A quoted text starting at text[position] == '"', with "\\" and "\"" as the only escapes.
// Leaves position after the closing quote.
bool ParseQuoted(QStringView text, qsizetype& position, QString& result, QString& reason) {
    result.clear();
    // Steps over the opening quote, which the caller has already checked. For "C:\\x"=1 the result
    // is C:\x and position ends at 7, on the equals sign.
    ++position;
    while (position < text.size()) {
        const QChar character = text[position++];
        if (character == u'"')
            return true;
        if (character == u'\\') {
            // A backslash at the very end of the text is refused here too, before text[position]
            // could be read out of range.
            if (position >= text.size() || (text[position] != u'\\' && text[position] != u'"')) {
                reason = QStringLiteral("unknown escape in quoted text");
                return false;
            }
            result.append(text[position++]);
        } else {
            result.append(character);
        }
    }
    reason = QStringLiteral("quoted text without its closing quote");
    return false;
}

// The inverse of ParseQuoted. Control characters pass through unescaped, so callers must keep them
// out: IsValidValueName does that for names and IsPlainStringData for texts.
QString Quote(const QString& text) {
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(u'"');
    for (const QChar character : text) {
        if (character == u'\\' || character == u'"')
            quoted.append(u'\\');
        quoted.append(character);
    }
    quoted.append(u'"');
    return quoted;
}

// Two digits a byte, as ParseHexList demands; empty data gives an empty list, which reads back as
// empty data.
QString HexList(const QByteArray& bytes) {
    QString list;
    list.reserve(bytes.size() * 3);
    for (qsizetype index = 0; index < bytes.size(); ++index) {
        if (index > 0)
            list.append(u',');
        list.append(QString::asprintf("%02x", static_cast<uint8_t>(bytes[index])));
    }
    return list;
}

// String data that quoted text reproduces byte for byte.
bool IsPlainStringData(const QByteArray& data, QString& text) {
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    // Encoding the text again shows whether anything was lost. The bytes 41 00 lack a terminator:
    // they decode to "A", which encodes as 41 00 00 00, so the data differs and has to be written
    // as hex. The text is set even when the answer is no.
    text = TextFromStringValueData(data);
    return StringValueData(text) == data && !HasControl(text) && IsWellFormed(text);
}

// Reads one text into the hive it was given. The line parsers do not know line numbers: they leave
// a text in FReason and return false, and Read adds the number through Fail.
class TRegistryTextReader {
public:
    TRegistryTextReader(TRegistryHive& hive, TRegistryTextProblem& problem)
        : FHive(hive), FProblem(problem) {}

    bool Read(const QByteArray& bytes) {
        QList<QString> lines;
        // The complete text is decoded before any line is interpreted, so a bad byte near the end
        // is reported ahead of a syntax error near the start.
        if (!DecodeLines(bytes, lines))
            return false;
        bool headerSeen = false;
        QString keyPath;
        for (qsizetype index = 0; index < lines.size(); ++index) {
            // Taken before continued lines move index on, so an error in a value spread over
            // several lines names the line where it starts.
            const int lineNumber = static_cast<int>(index) + 1;
            QString line = TrimmedEnd(lines[index]);
            if (line.trimmed().isEmpty())
                continue;
            // This comes before the test for comments, so the first line that is not blank must be
            // the header, and a comment above it is an error.
            if (!headerSeen) {
                if (line != QLatin1String("REGEDIT4") &&
                    line != QLatin1String("Windows Registry Editor Version 5.00"))
                    return Fail(lineNumber, QStringLiteral("the REGEDIT4 header is missing"));
                headerSeen = true;
                continue;
            }
            if (line.startsWith(u';'))
                continue;
            if (line.startsWith(u'[')) {
                QString path;
                if (!ParseKeyLine(line, path))
                    return Fail(lineNumber, FReason);
                // The key is kept even if no value follows. For a key that occurs twice in
                // different case, AddKey returns the first spelling, and later values join the
                // existing key.
                keyPath = FHive.AddKey(path).Path;
                continue;
            }
            // Long hex data continues on the next line after a final backslash; no other valid
            // line can end in one.
            while (line.endsWith(u'\\')) {
                // "hex:41,\" followed by "  42" becomes "hex:41,42". The loop repeats as long as
                // the joined line still ends in a backslash.
                line.chop(1);
                if (++index >= lines.size())
                    return Fail(lineNumber,
                                QStringLiteral("continued line at the end of the file"));
                line += TrimmedEnd(lines[index]).trimmed();
            }
            // A valid key path is never empty, so an empty one means that no key line has been
            // read yet.
            if (keyPath.isEmpty())
                return Fail(lineNumber, QStringLiteral("a value before the first key"));
            TRegistryValue value;
            if (!ParseValueLine(line, value))
                return Fail(lineNumber, FReason);
            FHive.SetValue(keyPath, value.Name, value.Kind, value.Data);
        }
        if (!headerSeen)
            return Fail(0, QStringLiteral("the file is empty"));
        return true;
    }

private:
    bool DecodeLines(const QByteArray& bytes, QList<QString>& lines) {
        QByteArrayView rest(bytes);
        if (rest.startsWith("\xEF\xBB\xBF"))
            rest = rest.sliced(3);
        int lineNumber = 0;
        // The second condition gives empty input one empty line, so Read goes on to report the
        // missing content itself.
        while (!rest.isEmpty() || lineNumber == 0) {
            ++lineNumber;
            // Splitting before decoding is possible because the byte of a line feed never occurs
            // inside a longer UTF-8 sequence, and it gives each decoding error its line number.
            qsizetype end = rest.indexOf('\n');
            QByteArrayView raw = end < 0 ? rest : rest.first(end);
            rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
            if (raw.endsWith('\r'))
                raw.chop(1);
            // Stateless makes a sequence cut off at the end of the line an error instead of
            // keeping it for more input. The conversion happens when the result is assigned to
            // line, so hasError() must be asked after that.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString line = decoder.decode(raw);
            if (decoder.hasError())
                return Fail(lineNumber, QStringLiteral("the text is not UTF-8"));
            lines.append(std::move(line));
        }
        return true;
    }

    // Leading blanks stay, so an indented key or value line is refused as neither of the two.
    static QString TrimmedEnd(const QString& line) {
        qsizetype end = line.size();
        while (end > 0 && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
            --end;
        return line.left(end);
    }

    bool ParseKeyLine(const QString& line, QString& path) {
        if (!line.endsWith(u']') || line.size() < 2)
            return Reason(QStringLiteral("a key line without its closing bracket"));
        // Only the last bracket closes the line, so "[a]b]" names the key "a]b", just as
        // FormatRegistryText would write it.
        path = line.mid(1, line.size() - 2);
        if (path.startsWith(u'-'))
            return Reason(QStringLiteral("deleting keys is not supported"));
        if (path.startsWith(HiveName, Qt::CaseInsensitive))
            path = path.mid(HiveName.size());
        // Tested again because the minus sign may stand behind the hive name. IsValidKeyPath would
        // refuse such a path as well, but with a less exact reason.
        if (path.startsWith(u'-'))
            return Reason(QStringLiteral("deleting keys is not supported"));
        if (!IsValidKeyPath(path))
            return Reason(QStringLiteral("an invalid key path"));
        return true;
    }

    // Position marks the next character to look at: after "@" or the quoted name it moves over
    // blanks to the equals sign, and the rest of the line is the data. "@" leaves the name empty,
    // which stands for the key's default value; a name written as "" means the same value.
    bool ParseValueLine(QStringView line, TRegistryValue& value) {
        qsizetype position = 0;
        if (line.startsWith(u'@')) {
            position = 1;
        } else if (line.startsWith(u'"')) {
            if (!ParseQuoted(line, position, value.Name, FReason))
                return false;
        } else {
            return Reason(QStringLiteral("a line that is neither a key nor a value"));
        }
        if (!IsValidValueName(value.Name))
            return Reason(QStringLiteral("an invalid value name"));
        while (position < line.size() && (line[position] == u' ' || line[position] == u'\t'))
            ++position;
        if (position >= line.size() || line[position] != u'=')
            return Reason(QStringLiteral("a value without \"=\""));
        QStringView data = line.mid(position + 1).trimmed();
        if (data.startsWith(u'"')) {
            qsizetype end = 0;
            QString text;
            if (!ParseQuoted(data, end, text, FReason))
                return false;
            // Data is already trimmed, so whatever follows the closing quote is real text, a
            // comment for example, and is refused.
            if (end != data.size())
                return Reason(QStringLiteral("text after the closing quote"));
            value.Kind = RegistryKind::String;
            value.Data = StringValueData(text);
            return true;
        }
        if (data.startsWith(u"dword:", Qt::CaseInsensitive)) {
            uint32_t number = 0;
            if (!ParseHexNumber(data.mid(6), number))
                return Reason(QStringLiteral("a dword that is not 1 to 8 hex digits"));
            value.Kind = RegistryKind::Integer;
            value.Data.resize(4);
            // Stored lowest byte first, as DataFromInteger does it: "dword:12c" gives 2C 01 00 00.
            // SetValue in the settings store compares bytes, so both must agree.
            for (int byte = 0; byte < 4; ++byte)
                value.Data[byte] = static_cast<char>((number >> (8 * byte)) & 0xFF);
            return true;
        }
        if (data.startsWith(u"hex:", Qt::CaseInsensitive)) {
            value.Kind = RegistryKind::Binary;
            if (!ParseHexList(data.mid(4), value.Data))
                return Reason(QStringLiteral("hex data that is not a list of byte pairs"));
            return true;
        }
        if (data.startsWith(u"hex(", Qt::CaseInsensitive)) {
            // The kind between the brackets is hexadecimal: in "hex(7):" the bracket is found at 5
            // and one digit is read from position 4. A kind without a name here is accepted and
            // kept, so it survives the next save.
            const qsizetype close = data.indexOf(u"):");
            if (close < 0 || !ParseHexNumber(data.mid(4, close - 4), value.Kind))
                return Reason(QStringLiteral("an invalid hex(kind) prefix"));
            if (!ParseHexList(data.mid(close + 2), value.Data))
                return Reason(QStringLiteral("hex data that is not a list of byte pairs"));
            return true;
        }
        if (data == u"-")
            return Reason(QStringLiteral("deleting values is not supported"));
        return Reason(QStringLiteral("value data of unknown form"));
    }

    bool Reason(const QString& reason) {
        FReason = reason;
        return false;
    }

    // Emptying the hive keeps callers from using the part that was read before the error.
    bool Fail(int line, const QString& reason) {
        FProblem.Line = line;
        FProblem.Reason = reason;
        FHive = TRegistryHive();
        return false;
    }

    TRegistryHive& FHive;
    TRegistryTextProblem& FProblem;
    // Meaningful only right after a line parser has returned false.
    QString FReason;
};

} // namespace

// Paths are looked up in case-folded form, while the key keeps its own spelling. The pointer is
// good only until another key is added, which may move the keys in memory.
const TRegistryKey* TRegistryHive::FindKey(const QString& path) const {
    const auto found = FKeyIndex.constFind(path.toCaseFolded());
    return found == FKeyIndex.cend() ? nullptr : &FKeys[*found];
}

const TRegistryValue* TRegistryHive::FindValue(const QString& keyPath, const QString& name) const {
    const auto key = FKeyIndex.constFind(keyPath.toCaseFolded());
    if (key == FKeyIndex.cend())
        return nullptr;
    // FValueIndex runs parallel to FKeys: the entry at a key's position maps that key's folded
    // value names to positions in its Values.
    const auto value = FValueIndex[*key].constFind(name.toCaseFolded());
    return value == FValueIndex[*key].cend() ? nullptr : &FKeys[*key].Values[*value];
}

// Finds the key or appends it, and is where the three containers grow together. The indexes hold
// positions, not pointers, so they stay right in a copied hive; removing or reordering keys would
// mean rebuilding them.
qsizetype TRegistryHive::KeyIndex(const QString& path) {
    const QString folded = path.toCaseFolded();
    const auto found = FKeyIndex.constFind(folded);
    if (found != FKeyIndex.cend())
        return *found;
    FKeys.append(TRegistryKey{path, {}});
    FValueIndex.append(QHash<QString, qsizetype>());
    FKeyIndex.insert(folded, FKeys.size() - 1);
    return FKeys.size() - 1;
}

const TRegistryKey& TRegistryHive::AddKey(const QString& path) {
    return FKeys[KeyIndex(path)];
}

void TRegistryHive::SetValue(const QString& keyPath, const QString& name, uint32_t kind,
                             const QByteArray& data) {
    const qsizetype key = KeyIndex(keyPath);
    const QString folded = name.toCaseFolded();
    const auto found = FValueIndex[key].constFind(folded);
    if (found != FValueIndex[key].cend()) {
        // An existing value is replaced in place: it keeps its position and the spelling of its
        // first name, so setting "Port" and then "PORT" leaves one value named "Port".
        TRegistryValue& value = FKeys[key].Values[*found];
        value.Kind = kind;
        value.Data = data;
        return;
    }
    FKeys[key].Values.append(TRegistryValue{name, kind, data});
    FValueIndex[key].insert(folded, FKeys[key].Values.size() - 1);
}

bool IsValidKeyPath(const QString& path) {
    if (path.isEmpty() || HasControl(path) || !IsWellFormed(path))
        return false;
    // Written as "[path]", such a path would read back as another key or as a deletion.
    if (path.startsWith(u'-') || path.startsWith(HiveName, Qt::CaseInsensitive))
        return false;
    // A leading, trailing or doubled backslash produces an empty component and makes the path
    // invalid; callers that tolerate outer backslashes must strip them first.
    for (QStringView component : QStringView(path).split(u'\\'))
        if (component.isEmpty() || component.size() > MaximumKeyComponent)
            return false;
    return true;
}

// An empty name is valid, being the default value that the text shows as "@".
bool IsValidValueName(const QString& name) {
    return name.size() <= MaximumValueName && !HasControl(name) && IsWellFormed(name);
}

// Encodes UTF-16 with the low byte first and a two-byte terminator: "A" becomes 41 00 00 00, and
// an empty text still takes two bytes.
QByteArray StringValueData(const QString& text) {
    QByteArray data;
    data.reserve((text.size() + 1) * 2);
    for (const QChar character : text) {
        data.append(static_cast<char>(character.unicode() & 0xFF));
        data.append(static_cast<char>(character.unicode() >> 8));
    }
    data.append(2, '\0');
    return data;
}

QString TextFromStringValueData(const QByteArray& data) {
    QString text;
    text.reserve(data.size() / 2);
    // Stops at the first zero unit or at the end of the data, so a missing terminator does no harm
    // and an odd last byte is ignored. The casts to uint8_t matter where char is signed: E9 would
    // otherwise spread its sign into the high byte.
    for (qsizetype index = 0; index + 1 < data.size(); index += 2) {
        const auto code = static_cast<char16_t>(static_cast<uint8_t>(data[index]) |
                                                (static_cast<uint8_t>(data[index + 1]) << 8));
        if (code == 0)
            break;
        text.append(QChar(code));
    }
    return text;
}

bool ParseRegistryText(const QByteArray& text, TRegistryHive& hive, TRegistryTextProblem& problem) {
    // Both results are reset first, so nothing from an earlier use mixes with the new text.
    hive = TRegistryHive();
    problem = TRegistryTextProblem();
    return TRegistryTextReader(hive, problem).Read(text);
}

QByteArray FormatRegistryText(const TRegistryHive& hive) {
    QString text = QStringLiteral("REGEDIT4\n");
    for (const TRegistryKey& key : hive.Keys()) {
        text += QStringLiteral("\n[") + key.Path + QStringLiteral("]\n");
        for (const TRegistryValue& value : key.Values) {
            text += value.Name.isEmpty() ? QStringLiteral("@") : Quote(value.Name);
            text += u'=';
            QString plain;
            // Text that quotes cannot reproduce, such as one with a tab, fails this test and ends
            // up in the hex(kind) form below with its exact bytes.
            if (value.Kind == RegistryKind::String && IsPlainStringData(value.Data, plain)) {
                text += Quote(plain);
            } else if (value.Kind == RegistryKind::Integer && value.Data.size() == 4) {
                uint32_t number = 0;
                for (int byte = 3; byte >= 0; --byte)
                    number = (number << 8) | static_cast<uint8_t>(value.Data[byte]);
                // Always eight digits, so "dword:12c" comes back as "dword:0000012c" and the text
                // can grow between reading and writing.
                text += QString::asprintf("dword:%08x", number);
            } else if (value.Kind == RegistryKind::Binary) {
                text += QStringLiteral("hex:") + HexList(value.Data);
            } else {
                // The general form for what the others cannot carry: expandable strings, kinds
                // without a name here, and integers that do not have exactly four bytes.
                text += QString::asprintf("hex(%x):", value.Kind) + HexList(value.Data);
            }
            text += u'\n';
        }
    }
    // The conversion loses nothing as long as names were checked before they entered the hive;
    // quoted texts with unpaired surrogates were already turned into hex.
    return text.toUtf8();
}
