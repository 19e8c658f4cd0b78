#pragma once

#include "Exceptions.h"

#include <QString>

#include <cstdint>

// A write that did not reach the disk. The message is the store's own ("Failed to set data for
// 'Host'"); Reason() tells the user why: the file or folder and what went wrong with it.
class EStoreWriteError : public Exception {
public:
    EStoreWriteError(const std::string& message, QString reason)
        : Exception(message), FReason(std::move(reason)) {}
    const QString& Reason() const { return FReason; }

private:
    QString FReason;
};

// An ini-style view of a settings store: values named by a section and an identifier. The two
// stores (TRegistryIniFile, TIniFile) derive from it, so a user can hold either. Every write is
// on disk when it returns; a failing write throws Exception "Failed to set data for '<name>'".
class TCustomIniFile {
public:
    TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;
    virtual ~TCustomIniFile() = default;

    // A missing value yields the default; a present but empty one the empty string.
    virtual QString ReadString(const QString& section, const QString& ident,
                               const QString& defaultValue) = 0;
    virtual void WriteString(const QString& section, const QString& ident,
                             const QString& value) = 0;

    // Here the stored text converted as an integer; text that is no integer yields the default.
    virtual int32_t ReadInteger(const QString& section, const QString& ident, int32_t defaultValue);
    // Here the decimal text.
    virtual void WriteInteger(const QString& section, const QString& ident, int32_t value);

    // ReadInteger with 1 or 0 as the default, true when the result is not zero.
    virtual bool ReadBool(const QString& section, const QString& ident, bool defaultValue);
    // The text "1" or "0", whatever the value held before.
    virtual void WriteBool(const QString& section, const QString& ident, bool value);

    // Empty when the store's file could be read (or did not exist yet). Otherwise a message for
    // the user naming the file, the line and what is wrong with it: the store then starts empty,
    // and the damaged file is kept beside as "<file>.bak" (or ".bak.2", ...) before the first
    // write, never overwritten.
    virtual QString LoadProblem() const { return {}; }
};
