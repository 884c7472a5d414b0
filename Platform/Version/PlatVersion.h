// PlatVersion: the version-information calls of Windows over canned records.
//
// Windows keeps a version resource in every driver file; here no file is read.
// Records are registered by file name (our stand-ins register one for each module
// they present, tests their own), and a path finds the record of its file name when
// it lies below a "\drivers\" folder (compared without case), as the drivers of the
// system folder do. The block GetFileVersionInfoA hands out is our own layout and is
// read only through VerQueryValueA, which answers "\" (the fixed file information),
// "\VarFileInfo\Translation" (language and code-page pairs) and
// "\StringFileInfo\<language><code page>\<name>" for the names CompanyName and
// FileDescription of a listed translation.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct PlatFixedFileInfo {
    uint32_t signature; // 0xFEEF04BD
    uint32_t strucVersion;
    uint32_t fileVersionMS;
    uint32_t fileVersionLS;
    uint32_t productVersionMS;
    uint32_t productVersionLS;
    uint32_t fileFlagsMask;
    uint32_t fileFlags;
    uint32_t fileOS;
    uint32_t fileType;
    uint32_t fileSubtype;
    uint32_t fileDateMS;
    uint32_t fileDateLS;
};
static_assert(sizeof(PlatFixedFileInfo) == 52, "the fixed file information is 52 bytes");

struct PlatVersionRecord {
    std::string description;
    uint32_t fileVersionMS = 0;
    uint32_t fileVersionLS = 0;
    // Each: language in the low 16 bits, code page in the high 16 (0x04B00409 is
    // English (US), Unicode).
    std::vector<uint32_t> translations;
    std::string companyName;
};

// Registers (or replaces) the record of a file name.
void PlatVersionRegister(const std::string& fileName, const PlatVersionRecord& record);
// True (and the record) when the file name has one.
bool PlatVersionFind(const std::string& fileName, PlatVersionRecord* record);
void PlatVersionReset();

// The block's size for a path; 0 when the file has no version information.
uint32_t GetFileVersionInfoSizeA(const char* path, uint32_t* handle);
// Fills data with the block; false when there is none or it does not fit.
bool GetFileVersionInfoA(const char* path, uint32_t handle, uint32_t bytes, void* data);
// A value inside a block: *buffer points into the block, *bytes is its size (in
// characters with the terminator for texts). False when absent.
bool VerQueryValueA(const void* block, const char* subBlock, void** buffer, uint32_t* bytes);
