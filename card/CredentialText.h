#pragma once

#include "Credentials.h"

#include <QString>

// A Qt text as the nine bytes of a sign-in field (see ToCredentialField).
CredentialField ToCredentialField(const QString& text);
