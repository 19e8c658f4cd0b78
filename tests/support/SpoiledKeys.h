#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <ostream>
#include <vector>

// The ways a password key file stops being usable, each applied to a good key file: it goes
// missing, has the wrong size, can be read by others or is a link. Whatever it protected must
// then open as the empty password, and nothing else may be lost.
struct KeySpoiler {
    const char* Name;
    // Spoils the key file that holds key; scratch is a folder for anything it may point to.
    std::function<void(const QString& keyFile, const QByteArray& key, const QString& scratch)>
        Spoil;
};

const std::vector<KeySpoiler>& KeySpoilers();

inline void PrintTo(const KeySpoiler& spoiler, std::ostream* out) {
    *out << spoiler.Name;
}

// A test name for each spoiler: its name without blanks.
std::string KeySpoilerName(const KeySpoiler& spoiler);
