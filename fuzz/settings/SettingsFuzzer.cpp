// Feeds arbitrary bytes to the settings file reader. Whatever it accepts must write back to a
// text that reads to the same content and writes the same again; nothing may crash.
#include "RegistryText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TRegistryHive hive;
    TRegistryTextProblem problem;
    if (!ParseRegistryText(text, hive, problem)) {
        if (!hive.IsEmpty() || problem.Reason.isEmpty() || problem.Line < 0)
            std::abort();
        return 0;
    }
    const QByteArray written = FormatRegistryText(hive);
    TRegistryHive reread;
    if (!ParseRegistryText(written, reread, problem) || !(reread == hive))
        std::abort();
    if (FormatRegistryText(reread) != written)
        std::abort();
    return 0;
}
