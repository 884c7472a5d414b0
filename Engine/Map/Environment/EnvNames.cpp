// EnvNames: the process-wide table of the names environment settings hold. Each
// distinct name (case ignored) has one counted record holding its copy; every name
// pointer inside an EnvParams points at such a copy and owns one reference, so a
// record lives exactly as long as some setting names it.
#include "Engine/Map/Environment/EnvLocal.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cstddef>

namespace {

class EnvName;

// The table's element, inside its counted record.
struct EnvNameEntry {
    THashLink link;
    EnvName* record;
    char16_t* name;
    const char16_t* GetName() const { return name; }
};

THash<EnvNameEntry>& Table() {
    static THash<EnvNameEntry> s_table(HASH_OFFSET(EnvNameEntry, link));
    return s_table;
}

class EnvName : public CHandleObject {
public:
    explicit EnvName(const char16_t* text) : m_entry{{}, this, StrDup(text)} { HashLinkInit(&m_entry.link); }
    ~EnvName() override {
        Table().Remove(&m_entry);
        MemFree(m_entry.name);
    }

    EnvNameEntry m_entry;
};

EnvNameEntry* Find(const char16_t* name) {
    return HashFindString(&Table(), name);
}

const char16_t** NameSlots(EnvParams* params, unsigned index) {
    const char16_t** slots[] = {&params->waterTexture0, &params->waterTexture1,  &params->cloudTexture,
                                &params->auxTexture,    &params->sunDiscTexture, &params->skyTexture0,
                                &params->skyTexture1,   &params->skyTexture2};
    return slots[index];
}
constexpr unsigned kNames = 8;

} // namespace

const char16_t* EnvNameAddRef(const char16_t* name) {
    if (!name)
        return nullptr;
    EnvNameEntry* entry = Find(name);
    if (!entry) {
        EnvName* record = new EnvName(name);
        entry = &record->m_entry;
        Table().Add(entry, StrHashI(name));
    }
    HandleObjectAddRef(entry->record);
    return entry->name;
}

void EnvNameRelease(const char16_t* name) {
    if (!name)
        return;
    EnvNameEntry* entry = Find(name);
    ASSERTMSG(entry, "obj");
    if (entry)
        HandleObjectRelease(entry->record);
}

void EnvParamsAddRefNames(EnvParams* params) {
    for (unsigned i = 0; i < kNames; ++i) {
        const char16_t** slot = NameSlots(params, i);
        *slot = EnvNameAddRef(*slot);
    }
}

void EnvParamsReleaseNames(EnvParams* params) {
    for (unsigned i = 0; i < kNames; ++i) {
        const char16_t** slot = NameSlots(params, i);
        EnvNameRelease(*slot);
        *slot = nullptr;
    }
}

unsigned EnvNameTableCount() {
    unsigned count = 0;
    for (EnvNameEntry* n = Table().Head(); n; n = Table().Next(n))
        ++count;
    return count;
}

unsigned EnvNameRefCount(const char16_t* name) {
    EnvNameEntry* entry = name ? Find(name) : nullptr;
    return entry ? (unsigned)entry->record->m_refCount.load() : 0;
}
