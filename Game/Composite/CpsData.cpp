// CpsData: the composite data file and the lookups over it.
//
// The file is read strictly in order: one byte N, then N selection tables of 11
// professions x 20 types of u16-counted id lists, then records until fewer than four
// bytes remain. Every read is bounded by the bytes left, so a cut or lying count ends
// the parse instead of reading past the data; the tables then keep what was read
// before the fault, and the file is deleted from the archive so the downloader fetches
// it again. Ids in the lists are kept as the file gives them (their positions choose
// faces and hair) and checked only when a record is asked for.
#include "Game/Composite/CpsLocal.h"

#include "Base/Rtl/ByteReader.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Game/Const/Programmer/ConstChar.h"

#include <cstring>
#include <vector>

namespace {

struct SelectionTable {
    uint16_t count[CPS_PROFESSIONS][CPS_TYPES];
    uint16_t offset[CPS_PROFESSIONS][CPS_TYPES];
};

std::vector<SelectionTable> s_tables;
std::vector<uint16_t> s_pool;
std::vector<CpsDataRecord> s_items;

// Which file slots hold textures (bit 0).
const uint8_t s_fileFlags[CPS_FILE_SLOTS] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};

constexpr unsigned FILE_ID_MAX_PATH = 4;
constexpr uint32_t FILE_ID_RESERVED_BIT = 0x80000000u;

const CpsDataRecord s_emptyRecord = {};

bool Parse(CByteReader* r) {
    uint8_t tables = 0;
    if (!r->U8(&tables))
        return false;
    s_tables.assign(tables, SelectionTable{});
    for (unsigned i = 0; i < tables; ++i) {
        for (unsigned p = 0; p < CPS_PROFESSIONS; ++p) {
            for (unsigned t = 0; t < CPS_TYPES; ++t) {
                uint16_t count = 0;
                if (!r->U16(&count) || r->Left() < 2 * (size_t)count)
                    return false;
                // The pool's positions are u16; a pool that outgrows them is not a file
                // this client can index.
                if (s_pool.size() + count > 0xFFFF)
                    return false;
                s_tables[i].offset[p][t] = (uint16_t)s_pool.size();
                for (unsigned k = 0; k < count; ++k) {
                    uint16_t id = 0;
                    r->U16(&id);
                    s_pool.push_back(id);
                }
                s_tables[i].count[p][t] = count;
            }
        }
    }
    while (r->Left() >= 4) {
        uint32_t word0 = 0;
        r->U32(&word0);
        s_items.push_back(CpsDataRecord{word0, {}});
        const uint32_t bits = word0 & CPS_WORD0_FILE_BITS;
        for (unsigned slot = 0; slot < CPS_FILE_SLOTS; ++slot) {
            if (!(bits & (1u << slot)))
                continue;
            uint32_t fileId = 0;
            if (!r->U32(&fileId))
                return false;
            s_items.back().file[slot] = fileId;
        }
    }
    return true;
}

} // namespace

bool CpsCheck(bool ok, const char* text) {
    if (!ok)
        LogMsgAnsi(LOG_ERROR, "Composite: check failed: %s", text);
    return ok;
}

void CpsDataLoad(uint32_t fileId) {
    s_tables.clear();
    s_pool.clear();
    s_items.clear();
    uint32_t error = 0;
    HFile file = ArchiveHasDefault() ? FileOpenId(fileId, FILE_OPEN_READ, &error) : nullptr;
    if (!file) {
        LogMsgAnsi(LOG_ERROR, "Composite: Failed to open composite data file (file %u, error %u)", fileId, error);
        return;
    }
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    if (!data) {
        LogMsgAnsi(LOG_ERROR, "Composite: check failed: data (file %u)", fileId);
        HandleClose(file);
        return;
    }
    CByteReader reader(data, bytes);
    const bool parsed = Parse(&reader);
    FileUnlock(file, data);
    HandleClose(file);
    if (!parsed) {
        FileArchiveDelete(nullptr, fileId);
        LogMsgAnsi(LOG_ERROR, "Composite: Failed to parse composite data file (corrupt) (file %u, %u records kept)",
                   fileId, (unsigned)s_items.size());
    }
}

const uint16_t* CpsDataGetIds(unsigned type, unsigned table, unsigned profession, unsigned* count) {
    ASSERT(count);
    if (!count)
        return nullptr;
    *count = 0;
    if (!CpsCheck(profession < CPS_PROFESSIONS, "profession < arrsize(s_type[0].count)") ||
        !CpsCheck(type < CPS_TYPES, "type < arrsize(s_type[0].count[0])"))
        return nullptr;
    if (table >= s_tables.size())
        return nullptr;
    const SelectionTable* t = &s_tables[table];
    if (!t->count[profession][type]) {
        // A race without its own list uses the one of the profession's chapter.
        const uint32_t chapter = ConstCharGetProfChapter(profession);
        const size_t fallback = chapter && chapter - 1 < s_tables.size() ? chapter - 1 : 0;
        if (fallback >= s_tables.size())
            return nullptr;
        t = &s_tables[fallback];
        if (!t->count[profession][type])
            return nullptr;
    }
    *count = t->count[profession][type];
    return s_pool.data() + t->offset[profession][type];
}

const CpsDataRecord* CpsDataGetRecord(uint32_t id) {
    if (!CpsCheck(id != 0, "id != 0"))
        return &s_emptyRecord;
    if (id >= s_items.size()) {
        LogMsgAnsi(LOG_ERROR, "Composite: check failed: id < s_items.Count() (id %u, %u records)", id,
                   (unsigned)s_items.size());
        return &s_emptyRecord;
    }
    return &s_items[id];
}

const CpsDataRecord* CpsDataGetRecords(unsigned* count) {
    ASSERT(count);
    if (count)
        *count = (unsigned)s_items.size();
    return s_items.data();
}

bool CpsDataIsTextureSlot(unsigned slot) {
    ASSERT(slot < CPS_FILE_SLOTS);
    return slot < CPS_FILE_SLOTS && (s_fileFlags[slot] & 1);
}

void CpsDataFileIdToPath(uint32_t fileId, char16_t* path, unsigned pathLength) {
    ASSERT(path && pathLength >= FILE_ID_MAX_PATH);
    if (!path || pathLength < FILE_ID_MAX_PATH) {
        if (path && pathLength)
            path[0] = 0;
        return;
    }
    path[0] = 0;
    if (!CpsCheck(fileId != 0, "fileId") || !CpsCheck(!(fileId & FILE_ID_RESERVED_BIT), "!(fileId & FILE_ID_RESERVED_BIT)"))
        return;
    FileIdToPath(path, fileId);
}

static bool Known(uint32_t id) {
    return id && id < s_items.size();
}

uint32_t CpsGetType(uint32_t id) {
    return Known(id) ? s_items[id].word0 >> CPS_WORD0_TYPE_SHIFT : CPS_TYPES;
}

bool CpsIsItemComposite(uint32_t id) {
    return Known(id) && CpsGetType(id) >= CPS_TYPE_FIRST_ITEM;
}

bool CpsMatchesTypeProfession(uint32_t id, unsigned profession, unsigned type) {
    if (!Known(id))
        return false;
    const uint32_t word0 = s_items[id].word0;
    return word0 >> CPS_WORD0_TYPE_SHIFT == type && (word0 >> CPS_WORD0_PROFESSION_SHIFT & 0xF) == profession;
}

void CpsGetManifest(unsigned idCount, const uint32_t* ids, TArray<uint32_t>* files) {
    ASSERT(!idCount || ids);
    ASSERT(files);
    if ((idCount && !ids) || !files)
        return;
    for (unsigned i = 0; i < idCount; ++i) {
        if (!CpsIsItemComposite(ids[i]))
            LogMsgAnsi(LOG_PERF, "Composite: Non-item composite %u requested for manifest", ids[i]);
        const CpsDataRecord* record = CpsDataGetRecord(ids[i]);
        if (record->word0 & CPS_WORD0_DEVELOPMENT)
            continue;
        for (uint32_t fileId : record->file)
            if (fileId)
                ArrayAdd(files, fileId);
    }
}

void CpsCollectAllFiles(TArray<uint32_t>* files) {
    ASSERT(files);
    if (!files)
        return;
    for (size_t id = 1; id < s_items.size(); ++id) {
        const CpsDataRecord& record = s_items[id];
        if (record.word0 & CPS_WORD0_DEVELOPMENT)
            continue;
        for (unsigned slot = 0; slot < CPS_FILE_SLOTS; ++slot)
            if (record.file[slot])
                ArrayAdd(files, record.file[slot] + (CpsDataIsTextureSlot(slot) ? 1u : 0u));
    }
}
