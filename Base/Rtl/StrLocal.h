// StrLocal: what the string module's own files share.
#pragma once

#include <locale.h>

// The C locale, in which every number is formatted and scanned.
locale_t StrCLocale();
