#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class TRegistryIniFile;

// Number-like values of the settings store, checked: a value is damaged when it is text that is
// no number, or a number outside what it may hold. The store's own rules stay: a value of a
// kind that cannot hold a number throws as the store's reads do.

// The value, or none when none is stored or it is damaged; then problem says why.
std::optional<int32_t> ReadCheckedInteger(TRegistryIniFile& store, const QString& section,
                                          const QString& ident, int32_t lowest, int32_t highest,
                                          QString& problem);
// A switch: 1 is on, 0 off, anything else damaged.
std::optional<bool> ReadCheckedBool(TRegistryIniFile& store, const QString& section,
                                    const QString& ident, QString& problem);
