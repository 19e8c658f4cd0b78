#include "WindowTitle.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString Separator = QStringLiteral(" - ");
const QChar Ellipsis(0x2026);
// Fewer letters than this say nothing of the name: it goes instead.
constexpr qsizetype ShortestName = 4;

QString Joined(std::initializer_list<QString> parts) {
    QStringList shown;
    for (const QString& part : parts)
        if (!part.isEmpty())
            shown << part;
    return shown.join(Separator);
}

// The longest start of name, with an ellipsis, for which titleWith(shortened) fits; "" when
// not even the shortest does.
QString Shortened(const QString& name, const std::function<QString(const QString&)>& titleWith,
                  int budget, const std::function<int(const QString&)>& measure) {
    for (qsizetype length = name.size() - 1; length >= ShortestName; --length) {
        const QString shortened = name.left(length).trimmed() + Ellipsis;
        if (measure(titleWith(shortened)) <= budget)
            return shortened;
    }
    return {};
}

} // namespace

QString WindowTitle(const TWindowTitleParts& parts, std::optional<int> widthBudget,
                    const std::function<int(const QString&)>& measure) {
    const QString full = Joined({parts.Program, parts.CardName, parts.Status});
    if (!widthBudget || !measure || parts.CardName.isEmpty() || measure(full) <= *widthBudget)
        return full;
    const QString status = parts.ShortStatus.isEmpty() ? parts.Status : parts.ShortStatus;
    for (const QString& shown : {parts.Status, status}) {
        const QString title = Joined({parts.CardName, shown});
        if (measure(title) <= *widthBudget)
            return title;
    }
    const auto withName = [&](const QString& name) { return Joined({name, status}); };
    const QString shortened = Shortened(parts.CardName, withName, *widthBudget, measure);
    if (!shortened.isEmpty())
        return withName(shortened);
    // No room for the name at all: the program's name and the status, as with no card named.
    return Joined({parts.Program, parts.Status});
}
