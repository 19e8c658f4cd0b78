#include "BridgeConfig.h"

constexpr int MaximumCardNameLength = 32;

bool IsValidCardName(const QString& name) {
    if (name.isEmpty() || name.size() > MaximumCardNameLength)
        return false;
    for (QChar character : name) {
        const char16_t code = character.unicode();
        const bool allowed = (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9') ||
                             code == '_' || code == '-';
        if (!allowed)
            return false;
    }
    return true;
}

bool IsValidTopicPrefix(const QString& prefix) {
    if (prefix.isEmpty() || prefix.startsWith(QLatin1Char('/')) ||
        prefix.endsWith(QLatin1Char('/')))
        return false;
    for (QChar character : prefix) {
        if (character == QLatin1Char('+') || character == QLatin1Char('#') || character.isNull())
            return false;
    }
    return true;
}
