// Profile: named sections of named keys with string values, read from and written to
// UTF-16 INI-style text files (window layouts, sound settings, the chat filter, the
// local preferences).
//
// Files are queued by ProfileAddFile and parsed, in the order added, at the next
// operation other than ProfileAddFile, so later files override earlier ones. Section
// and key names compare without ASCII case; keys that come before any section header
// belong to the section with the empty name. Repeated sections and keys merge: a
// repeated key line overwrites its values from index 0 on and keeps later ones.
//
// Guarantees: profile files come from outside, so the parser reads only the text the
// file layer delivered, whatever its lines hold; a file that is not UTF-16 text with
// a byte-order mark adds nothing ("Profile: Invalid unicode file"). Values are saved
// unquoted, so a value holding a comma reads back as two values.
//
// Text format: ';' after the byte-order mark or whitespace starts a comment to the
// end of the line; "[name]" starts a section; "key=v1,v2,..." sets values (leading
// and trailing whitespace of each value dropped, '"' toggles quoting, an empty value
// kept only when a ',' ends it); a key line without '=' makes a key with no values.
//
// Strings returned (values, enumerated names) belong to the profile and stay valid
// until it changes or is destroyed. Handles are closed with HandleClose; a profile
// lives until its handle and every enumerator on it are closed.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_TYPE(HProfile);         // type name "HProfile"
HANDLE_TYPE(HProfSectionEnum); // type name "HProfSectionEnum"
HANDLE_TYPE(HProfKeyEnum);     // type name "HProfKeyEnum"

HProfile ProfileCreate();
// Opens the path (a disk path or an archive file id path) for reading and queues it;
// false when it does not open.
bool ProfileAddFile(HProfile profile, const char16_t* path);
// Parses UTF-16 text that starts with the byte-order mark U+FEFF, as the file layer's
// text lock delivers it: bytes of it, never read beyond (the text also ends at a 0
// character). Queued files are parsed first.
void ProfileAddText(HProfile profile, const char16_t* text, uint32_t bytes);

// Value number index of the key; def when the section, key or value is missing or
// the value is empty; null when profile, section or key is null.
const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key, const char16_t* def,
                                 unsigned index);
// The value as a number (base 0 integers: decimal, "0x" hexadecimal, leading "0"
// octal); def when the value is missing or not a number (logged); trailing text
// after a number is logged and ignored.
int32_t ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key, int32_t def, unsigned index);
uint32_t ProfileGetUnsigned(HProfile profile, const char16_t* section, const char16_t* key, uint32_t def,
                            unsigned index);
float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key, float def, unsigned index);

// Stores a copy of value at index (section, key and lower null slots made as needed).
void ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key, const char16_t* value,
                      unsigned index);
void ProfileSetUnsigned(HProfile profile, const char16_t* section, const char16_t* key, uint32_t value, unsigned index);

// Writes the profile to path (UTF-16 little-endian with its mark, CR LF lines, a
// blank line after each section). True when the file opened: the file layer writes
// in the background and reports no write error to its caller. False for a null
// profile or path or a file that does not open.
bool ProfileSave(HProfile profile, const char16_t* path);

// Section names in the order first seen; null at the end.
HProfSectionEnum ProfileSectionEnumCreate(HProfile profile);
const char16_t* ProfileSectionEnumNext(HProfSectionEnum enumerator);
// Key names of a section in the order first seen; at the end at once when the
// section is missing; null when profile or section is null.
HProfKeyEnum ProfileKeyEnumCreate(HProfile profile, const char16_t* section);
const char16_t* ProfileKeyEnumNext(HProfKeyEnum enumerator);
