// Reads arbitrary text as a stored placement, the way TFormPlace::Read does. It either gives
// ten fields or a conversion error; fields that were read write back to a text that reads to
// the same fields; NextInt never leaves more than 255 characters behind a token.
#include "Exceptions.h"
#include "PlacementText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString stored =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    QString text = stored + u' ';
    for (int field = 0; field < 10; ++field) {
        const qsizetype before = text.size();
        const bool hasSpace = text.contains(u' ');
        try {
            NextInt(text, 0);
        } catch (const EConvertError&) {
        }
        if (hasSpace ? text.size() > 255 || text.size() >= before : text.size() != before)
            std::abort();
    }

    TWindowPlacement placement;
    try {
        placement = PlacementFromText(stored);
    } catch (const EConvertError&) {
        return 0;
    }
    const QString written = PlacementToText(placement);
    if (written.size() > 120 || !written.endsWith(u' ') || written.startsWith(u' '))
        std::abort();
    if (!(PlacementFromText(written) == placement))
        std::abort();
    return 0;
}
