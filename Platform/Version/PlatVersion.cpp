// PlatVersion: version information over canned records (see PlatVersion.h).
//
// The block: a 16-byte head {"PVER", total bytes, translation count, text bytes},
// the 52-byte fixed information, the translations (4 bytes each), then the company
// name and the description, each ending in a zero.
#include "Platform/Version/PlatVersion.h"

#include <map>
#include <mutex>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

// Answers version queries from records held in memory instead of reading files. Records are
// registered under a bare file name; a query passes a path, whose last part selects the record.
// Callers ask for the size, have the block copied into their own buffer, then look up parts of it.
// The lookup works on the block alone, so later changes to the records do not affect it.
constexpr uint32_t kMagic = 0x52455650; // "PVER"
constexpr uint32_t kHeadBytes = 16;

// Guards s_records. It is not recursive, so code holding it must not call recordOf, which takes it
// too.
std::mutex s_lock;
std::map<std::string, PlatVersionRecord> s_records; // by lower-case file name

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return text;
}

// The record of a path below "\drivers\"; false when there is none.
bool recordOf(const char* path, PlatVersionRecord* record) {
    if (!path)
        return false;
    const std::string p = lower(path);
    // The last such folder counts and the file must lie directly in it: "C:\Drivers\A.sys" gives
    // "a.sys", while "C:\drivers\sub\a.sys" is refused below. The 9 is the length of "\drivers\".
    const size_t at = p.rfind("\\drivers\\");
    if (at == std::string::npos)
        return false;
    const std::string name = p.substr(at + 9);
    if (name.empty() || name.find('\\') != std::string::npos)
        return false;
    std::lock_guard<std::mutex> guard(s_lock);
    auto it = s_records.find(name);
    if (it == s_records.end())
        return false;
    *record = it->second;
    return true;
}

// Builds the block in one allocation, sized beforehand. One translation, company "A" and an empty
// description give 16 + 52 + 4 + 3 = 75 bytes, the 3 being "A" and two terminators.
std::vector<unsigned char> blockOf(const PlatVersionRecord& r) {
    PlatFixedFileInfo fixed = {};
    fixed.signature = 0xFEEF04BD;
    fixed.strucVersion = 0x10000;
    fixed.fileVersionMS = fixed.productVersionMS = r.fileVersionMS;
    fixed.fileVersionLS = fixed.productVersionLS = r.fileVersionLS;
    fixed.fileOS = 0x40004;
    fixed.fileType = 3; // a driver
    const uint32_t count = (uint32_t)r.translations.size();
    const uint32_t textBytes = (uint32_t)(r.companyName.size() + 1 + r.description.size() + 1);
    const uint32_t total = kHeadBytes + (uint32_t)sizeof(fixed) + 4 * count + textBytes;
    std::vector<unsigned char> block(total, 0);
    const uint32_t head[4] = {kMagic, total, count, textBytes};
    memcpy(block.data(), head, sizeof(head));
    memcpy(block.data() + kHeadBytes, &fixed, sizeof(fixed));
    unsigned char* p = block.data() + kHeadBytes + sizeof(fixed);
    for (uint32_t t : r.translations) {
        memcpy(p, &t, 4);
        p += 4;
    }
    memcpy(p, r.companyName.c_str(), r.companyName.size() + 1);
    p += r.companyName.size() + 1;
    memcpy(p, r.description.c_str(), r.description.size() + 1);
    return block;
}

} // namespace

void PlatVersionRegister(const std::string& fileName, const PlatVersionRecord& record) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_records[lower(fileName)] = record;
}

// Takes the bare name, not a path; a null record only asks whether the name is registered.
bool PlatVersionFind(const std::string& fileName, PlatVersionRecord* record) {
    std::lock_guard<std::mutex> guard(s_lock);
    auto it = s_records.find(lower(fileName));
    if (it == s_records.end())
        return false;
    if (record)
        *record = it->second;
    return true;
}

void PlatVersionReset() {
    std::lock_guard<std::mutex> guard(s_lock);
    s_records.clear();
}

uint32_t GetFileVersionInfoSizeA(const char* path, uint32_t* handle) {
    if (handle)
        *handle = 0;
    PlatVersionRecord record;
    // Building the block just to measure it keeps this size in step with what GetFileVersionInfoA
    // copies; 0 means no record.
    return recordOf(path, &record) ? (uint32_t)blockOf(record).size() : 0;
}

bool GetFileVersionInfoA(const char* path, uint32_t, uint32_t bytes, void* data) {
    PlatVersionRecord record;
    if (!data || !recordOf(path, &record))
        return false;
    const std::vector<unsigned char> block = blockOf(record);
    // The record is looked up afresh, so it may have grown since the size was asked; a short
    // buffer is left untouched.
    if (bytes < block.size())
        return false;
    memcpy(data, block.data(), block.size());
    return true;
}

// Results point into the caller's block, so they last only as long as it does. Text lengths
// include the terminator.
bool VerQueryValueA(const void* block, const char* subBlock, void** buffer, uint32_t* bytes) {
    if (!block || !subBlock || !buffer || !bytes)
        return false;
    uint32_t head[4];
    memcpy(head, block, sizeof(head));
    if (head[0] != kMagic || head[1] < kHeadBytes + sizeof(PlatFixedFileInfo) + 4 * head[2] + head[3])
        return false;
    unsigned char* base = (unsigned char*)block;
    unsigned char* translations = base + kHeadBytes + sizeof(PlatFixedFileInfo);
    char* company = (char*)(translations + 4 * head[2]);
    char* description = company + strlen(company) + 1;
    if (strcmp(subBlock, "\\") == 0) {
        *buffer = base + kHeadBytes;
        *bytes = sizeof(PlatFixedFileInfo);
        return true;
    }
    if (strcasecmp(subBlock, "\\VarFileInfo\\Translation") == 0) {
        *buffer = translations;
        *bytes = 4 * head[2];
        // Without translations the outputs are still set, with a length of 0, but the call reports
        // failure.
        return head[2] != 0;
    }
    for (uint32_t i = 0; i < head[2]; ++i) {
        uint32_t t;
        memcpy(&t, translations + 4 * i, 4);
        char prefix[40];
        // The low half comes first: 0x04B00409 gives "040904b0". All pairs lead to the same two
        // texts, but a pair not in the block finds nothing.
        snprintf(prefix, sizeof(prefix), "\\StringFileInfo\\%04x%04x\\", t & 0xFFFF, t >> 16);
        const size_t n = strlen(prefix);
        if (strncasecmp(subBlock, prefix, n) != 0)
            continue;
        char* text = strcasecmp(subBlock + n, "CompanyName") == 0       ? company
                     : strcasecmp(subBlock + n, "FileDescription") == 0 ? description
                                                                        : nullptr;
        // The first matching pair decides; an unknown name ends the search.
        if (!text)
            return false;
        *buffer = text;
        *bytes = (uint32_t)strlen(text) + 1;
        return true;
    }
    return false;
}
