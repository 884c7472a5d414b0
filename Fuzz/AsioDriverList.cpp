// Fuzz target for the ASIO driver list read from the registry: the input, as
// UTF-16 units split at each 0 unit, gives two entries of five fields (the
// list's sub-key, its "clsid" text, its "description", the classes root's
// sub-key and its library path); the first byte chooses which values are
// stored as text and which as other types. The table is read from that
// registry and destroyed. No input may crash or leak; every name the table
// keeps or hands out is terminated within its buffer, and the class-id
// parser reads nothing past the text's end.
#include "External/Src/Tonal/posix/src/asio/asiolist.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_string.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzScratch.h"
#include "Platform/Registry/PlatRegistry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

using namespace Tonal;

namespace {

FuzzScratch s_scratch; // the machine root, with the registry in it

// The folder goes whole: the registry leaves files in it.
void removeRoot() {
    if (!s_scratch.folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(s_scratch.folder, ec);
    }
}

void setValue(PlatHKey key, const char16_t* name, const std::u16string& text, bool asText) {
    PlatRegSetValue(key, name, asText ? PLAT_REG_SZ : PLAT_REG_BINARY, text.data(),
                    (uint32_t)(text.size() * sizeof(char16_t)));
}

void writeEntry(const std::u16string* f, unsigned types) {
    PlatHKey entry = nullptr;
    if (PlatRegCreateKey(PLAT_HKEY_LOCAL_MACHINE, (u"software\\asio\\" + f[0]).c_str(), PLAT_KEY_ALL_ACCESS, &entry,
                         nullptr) == PLAT_REG_SUCCESS) {
        setValue(entry, u"clsid", f[1], types & 1);
        if (!f[2].empty())
            setValue(entry, u"description", f[2], types & 2);
        PlatRegCloseKey(entry);
    }
    PlatHKey server = nullptr;
    if (PlatRegCreateKey(PLAT_HKEY_LOCAL_MACHINE, (u"software\\classes\\clsid\\" + f[3] + u"\\InprocServer32").c_str(),
                         PLAT_KEY_ALL_ACCESS, &server, nullptr) == PLAT_REG_SUCCESS) {
        setValue(server, nullptr, f[4], types & 4);
        PlatRegCloseKey(server);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    s_scratch.Make("AsioDriverList");
    setenv("QV_ROOT", s_scratch.folder.c_str(), 1);
    atexit(removeRoot);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192)
        return 0;
    const unsigned types = data[0];
    std::u16string fields[10];
    int field = 0;
    for (size_t i = 1; i + 1 < size && field < 10; i += 2) {
        const char16_t unit = (char16_t)(data[i] | data[i + 1] << 8);
        if (!unit)
            ++field;
        else
            fields[field].push_back(unit);
    }
    // Each input starts from an empty registry.
    std::error_code ec;
    std::filesystem::remove_all(s_scratch.folder + "/Registry", ec);
    writeEntry(fields, types);
    writeEntry(fields + 5, types >> 3);
    // A library path naming the fuzzer's own folder exists: such entries are listed.
    PlatGuid clsid;
    asioParseClsid(fields[1].c_str(), &clsid);

    AsioDriverTable* table = new (TONAL_Memory_Calloc(sizeof(AsioDriverTable))) AsioDriverTable;
    FuzzCheck(table->count() >= 0 && table->count() <= 2);
    int number = 0;
    for (const AsioDriverNode* n = table->m_first; n; n = n->next, ++number) {
        FuzzCheck(n->number == number);
        FuzzCheck(memchr(n->name, 0, sizeof(n->name)) != nullptr);
        for (int room : {1, 2, 4, 32, 200}) {
            char name[200];
            memset(name, 0x7F, sizeof(name));
            FuzzCheck(table->name(number, name, room) == 0);
            FuzzCheck(memchr(name, 0, (size_t)room) != nullptr);
        }
        table->load(n->name);
    }
    FuzzCheck(number == table->count());
    table->~AsioDriverTable();
    TONAL_Memory_Free(table);
    return 0;
}
