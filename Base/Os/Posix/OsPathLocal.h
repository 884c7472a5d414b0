// OsPathLocal: what the path and narrow-call files of the platform layer share.
#pragma once

// The lexical full path of path against base, a full path standing for the current
// directory: drive and rooted forms, "." and ".." removed, '\' separators, a
// trailing separator kept. Returns the length, or 0 (out empty) when path is empty
// or the result does not fit in outChars.
unsigned OsFullPathIn(const char16_t* base, const char16_t* path, char16_t* out, unsigned outChars);
