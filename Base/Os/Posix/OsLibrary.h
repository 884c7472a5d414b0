// OsLibrary: outside libraries loaded at run time (dlopen, dlsym, dlclose).
//
// A library is opened by its full path whatever its extension (the program's names
// end in ".dll" and hold ELF files here). Every failed call sets the thread's last
// error (OsGetLastError): the errno of a failed open mapped to its Windows code when
// the system gave one, else 0; the loader's own text goes to the log.
#pragma once

struct OsLibrary;
typedef OsLibrary* HOsLibrary; // null: not loaded

HOsLibrary OsLoadLibrary(const char16_t* path);
// The address of a symbol, null when the library lacks it.
void* OsGetProcAddress(HOsLibrary library, const char* name);
bool OsFreeLibrary(HOsLibrary library);
