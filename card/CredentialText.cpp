/*
 * Views a QString's UTF-16 units as char16_t and lets the string_view overload build the field.
 */
#include "CredentialText.h"

CredentialField ToCredentialField(const QString& text) {
    return ToCredentialField(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                 static_cast<size_t>(text.size())));
}
