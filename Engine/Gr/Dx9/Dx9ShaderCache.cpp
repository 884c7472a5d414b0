// Dx9ShaderCache: the context's shader cache. It keeps the compiled shader records of
// material data, interned by content under small reference-counted ids (released ids
// are handed out again first); the device pixel shaders made from them on first
// use; and the vertex shaders, one variant per key: generated ones by generator key,
// material ones joined to their record (one per haze mode when the program names the
// haze term by the core's macro, which each variant expands for its mode). Each
// shader comes with its binding list, the constants it reads sorted by id (built-in
// names 0 to 53, material constants 54 and up).
//
// Guarantees: a generated key whose program the device refuses, or that the
// generator cannot fit in the registers, is lowered step by step (point lights,
// directional lights, then no haze) and logged at each failure; a key that fails at
// the lowest step keeps no shader and is never generated again. Records come from
// material files: one whose parts lie outside it is refused with a log line, and a
// token stream without its end token is never handed to the device. Destroying the
// cache releases every device shader it made.
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Platform/D3d9/PlatD3d9.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct DxVariantKey {
    uint32_t flags, vertexFormat, vertexShaderId, texGenCount;
    uint32_t texGen[SHADER_GEN_MAX_TEXGEN];
    bool operator==(const DxVariantKey&) const = default;
};

struct DxVariant {
    THashLink link;
    TLink entryLink; // in its record's variants (material vertex shaders)
    DxVariantKey key;
    std::vector<Dx9Binding>* bindings;
    IDirect3DVertexShader9* shader;
};

struct DxRecordEntry {
    THashLink link;
    uint32_t refs;
    uint32_t id;
    uint32_t isPixelShader;
    uint32_t built; // pixel: the device shader was asked for
    uint32_t hasMacros; // vertex: one variant per haze mode
    IDirect3DPixelShader9* pixelShader;
    TListBase variants;
    // The record's parts, copied out of it.
    std::vector<uint32_t>* tokens;
    std::vector<uint32_t>* constants;
    std::vector<std::string>* names;
    std::vector<Dx9Binding>* bindings; // null until first needed
};

uint32_t ReadU32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The position an offset word at `at` points to, when `length` bytes from there lie
// inside the record.
bool Target(const uint8_t* record, uint64_t total, uint64_t at, uint64_t length, uint64_t* target) {
    const int64_t position = (int64_t)at + (int32_t)ReadU32(record + at);
    if (position < 0 || (uint64_t)position > total || length > total - (uint64_t)position)
        return false;
    *target = (uint64_t)position;
    return true;
}

struct Parsed {
    std::vector<uint32_t> tokens, constants;
    std::vector<std::string> names;
};

bool ParseRecord(const uint8_t* record, uint32_t bytes, Parsed* out) {
    if (bytes < DX_SHADER_RECORD_HEADER)
        return false;
    const uint64_t total = 8 + (uint64_t)ReadU32(record + 4);
    if (total < DX_SHADER_RECORD_HEADER || total > bytes)
        return false;
    const uint32_t tokenCount = ReadU32(record + 8), constantCount = ReadU32(record + 16);
    uint64_t at;
    if (!tokenCount || !Target(record, total, 12, 4 * (uint64_t)tokenCount, &at))
        return false;
    out->tokens.resize(tokenCount);
    for (uint32_t i = 0; i < tokenCount; ++i)
        out->tokens[i] = ReadU32(record + at + 4 * i);
    if (!constantCount)
        return true;
    uint64_t words, table;
    if (!Target(record, total, 20, 4 * (uint64_t)constantCount, &words) ||
        !Target(record, total, 24, 4 * (uint64_t)constantCount, &table))
        return false;
    for (uint32_t i = 0; i < constantCount; ++i) {
        const uint32_t word = ReadU32(record + words + 4 * i);
        uint64_t name;
        if (word < 0x10000 || !Target(record, total, table + 4 * i, 1, &name))
            return false;
        const void* zero = memchr(record + name, 0, (size_t)(total - name));
        if (!zero)
            return false;
        out->constants.push_back(word);
        out->names.emplace_back((const char*)record + name, (const char*)zero);
    }
    return true;
}

uint32_t Mix(uint32_t hash, const void* bytes, size_t length) {
    return hash * 0x9E3779B1u ^ HashKeyBytes(bytes, (unsigned)length);
}

uint32_t RecordHash(const Parsed& p) {
    uint32_t hash = Mix(0, p.tokens.data(), 4 * p.tokens.size());
    hash = Mix(hash, p.constants.data(), 4 * p.constants.size());
    for (const std::string& name : p.names)
        hash = Mix(hash, name.c_str(), name.size() + 1);
    return hash;
}

bool SameRecord(const DxRecordEntry* entry, const Parsed& p) {
    return *entry->tokens == p.tokens && *entry->constants == p.constants && *entry->names == p.names;
}

// Whether the device may be handed the stream: it must reach its end token within
// its tokens, read as the device reads it (comments skipped whole, a def's values
// never taken for an end token).
bool StreamEnds(const std::vector<uint32_t>& tokens) {
    const size_t count = tokens.size();
    for (size_t i = 1; i < count;) {
        const uint32_t token = tokens[i];
        if (token == D3DSIO_END)
            return true;
        if ((token & 0xFFFF) == D3DSIO_COMMENT && !(token & 0x80000000))
            i += 1 + ((token >> 16) & 0x7FFF);
        else if (token == 81) // def: its register and four values follow
            i += 6;
        else
            ++i;
    }
    return false;
}

void SortBindings(std::vector<Dx9Binding>* bindings) {
    std::stable_sort(bindings->begin(), bindings->end(),
                     [](const Dx9Binding& a, const Dx9Binding& b) { return a.id < b.id; });
}

// Programs written by hand name a built-in matrix a register at a time ("grWorldViewProjT0"
// is its first register, the first column of the matrix as the draw path sends it) and
// use two built-ins by shorter names. A matrix built-in and its row, or the built-in a
// short name stands for (row kWholeConstant); SHADER_CONST_COUNT when the name is neither.
constexpr uint32_t kWholeConstant = 0xFFFFFFFF;

uint32_t AliasedConstant(const std::string& name, uint32_t* row) {
    static const struct {
        const char* alias;
        uint32_t id;
    } kShort[] = {{"grFogColor", SHADER_CONST_HAZE_COLOR}, {"grCamera", SHADER_CONST_CAMERA_POSITION}};
    *row = kWholeConstant;
    for (const auto& s : kShort)
        if (name == s.alias)
            return s.id;
    const size_t t = name.rfind('T');
    if (t == std::string::npos || t + 2 != name.size() || name[t + 1] < '0' || name[t + 1] > '3')
        return SHADER_CONST_COUNT;
    const uint32_t id = LookupConstantName(name.substr(0, t).c_str());
    const bool matrix = id <= SHADER_CONST_WORLD_VIEW_PROJ ||
                        (id >= SHADER_CONST_TEX_TRANS0 && id < SHADER_CONST_TEX_TRANS0 + 8);
    if (!matrix)
        return SHADER_CONST_COUNT;
    *row = (uint32_t)(name[t + 1] - '0');
    return id;
}

// The rows of one matrix a record names, joined into one binding of the matrix: they
// must start at row 0 and follow each other in consecutive registers, as the draw path
// sends a matrix's registers from its first. Rows that do not are left unbound (logged).
void JoinRows(std::vector<Dx9Binding>* bindings, uint32_t id, const std::vector<std::pair<uint32_t, uint32_t>>& rows) {
    uint32_t first = 0xFFFFFFFF, count = 0;
    for (uint32_t r = 0; r < 4; ++r) {
        auto at = std::find_if(rows.begin(), rows.end(), [r](const auto& x) { return x.first == r; });
        if (at == rows.end())
            break;
        if (!r)
            first = at->second;
        else if (at->second != first + r)
            break;
        ++count;
    }
    if (count != rows.size() || !count) {
        LogMsgAnsi(LOG_ERROR, "shader constant rows of %s are not consecutive from row 0", g_shaderConstNames[id]);
        return;
    }
    bindings->push_back({id, first | count << 16});
}

// Constant ids of a record's names: built-in names by the table (and their aliases),
// the others after them by the core's named-constant registry.
std::vector<Dx9Binding>* RecordBindings(DxRecordEntry* entry) {
    if (entry->bindings)
        return entry->bindings;
    entry->bindings = new std::vector<Dx9Binding>;
    auto getId = DxCallback<DdiMatConstGetIdProc>(DDI_CB_MATCONST_GET_ID);
    std::vector<std::pair<uint32_t, uint32_t>> rows[SHADER_CONST_COUNT]; // {row, register} by matrix
    for (size_t i = 0; i < entry->names->size(); ++i) {
        const uint32_t word = (*entry->constants)[i];
        uint32_t id = LookupConstantName((*entry->names)[i].c_str());
        if (id == SHADER_CONST_COUNT) {
            uint32_t row = 0;
            id = AliasedConstant((*entry->names)[i], &row);
            if (id != SHADER_CONST_COUNT && row != kWholeConstant) {
                rows[id].push_back({row, word & 0xFFFF});
                continue;
            }
        }
        if (id == SHADER_CONST_COUNT) {
            if (!getId)
                continue;
            id = SHADER_CONST_COUNT + getId((*entry->names)[i].c_str(), word >> 16);
        }
        entry->bindings->push_back({id, word});
    }
    for (uint32_t id = 0; id < SHADER_CONST_COUNT; ++id)
        if (!rows[id].empty())
            JoinRows(entry->bindings, id, rows[id]);
    SortBindings(entry->bindings);
    return entry->bindings;
}

Dx9BindingList ListOf(const std::vector<Dx9Binding>* bindings) {
    return bindings ? Dx9BindingList{bindings->data(), (uint32_t)bindings->size()} : Dx9BindingList{nullptr, 0};
}

} // namespace

struct Dx9ShaderCache {
    TArray<uint32_t> tokens{64}; // the generator writes here
    IDirect3DDevice9* device;
    THash<DxVariant> variants{HASH_OFFSET(DxVariant, link)};
    std::vector<DxRecordEntry*> shaderData; // by id; null = free
    std::vector<uint32_t> freeIds;
    THash<DxRecordEntry> pixelTable{HASH_OFFSET(DxRecordEntry, link)};
    THash<DxRecordEntry> vertexTable{HASH_OFFSET(DxRecordEntry, link)};
};

namespace {

void DestroyVariant(Dx9ShaderCache* cache, DxVariant* variant) {
    cache->variants.Remove(variant);
    variant->entryLink.Unlink();
    if (variant->shader)
        variant->shader->Release();
    delete variant->bindings;
    delete variant;
}

void DestroyEntry(Dx9ShaderCache* cache, DxRecordEntry* entry) {
    while (auto* variant = (DxVariant*)entry->variants.Head())
        DestroyVariant(cache, variant);
    (entry->isPixelShader ? cache->pixelTable : cache->vertexTable).Remove(entry);
    if (entry->pixelShader)
        entry->pixelShader->Release();
    delete entry->tokens;
    delete entry->constants;
    delete entry->names;
    delete entry->bindings;
    delete entry;
}

IDirect3DVertexShader9* CreateVertexShader(Dx9ShaderCache* cache, const uint32_t* tokens, HRESULT* result) {
    IDirect3DVertexShader9* shader = nullptr;
    *result = cache->device ? cache->device->CreateVertexShader(tokens, &shader) : D3DERR_INVALIDCALL;
    if (FAILED(*result))
        shader = nullptr;
    return shader;
}

// A generated variant: the key's program, lowered until the device takes one.
void Generate(Dx9ShaderCache* cache, DxVariant* variant, const uint32_t* texGen, uint32_t maxSkinMatrices) {
    uint32_t flags = variant->key.flags;
    for (;;) {
        TArray<uint32_t> constants;
        ArraySetCount(&cache->tokens, 0);
        const Dx9ShaderGenResult generated =
            Dx9ShaderGen::Generate(&cache->tokens, &constants, flags, variant->key.vertexFormat,
                                   variant->key.texGenCount, texGen, maxSkinMatrices);
        if (generated == DX9_SHADER_GEN_OK) {
            HRESULT result;
            variant->shader = CreateVertexShader(cache, cache->tokens.Data(), &result);
            if (variant->shader) {
                for (unsigned i = 0; i + 1 < constants.Count(); i += 2)
                    variant->bindings->push_back({constants[i], constants[i + 1]});
                SortBindings(variant->bindings);
                return;
            }
        }
        LogMsgAnsi(LOG_ERROR, "Failed to create vertex shader, reducing complexity.\n");
        if (flags & SHADER_GEN_POINT_LIGHT_MASK)
            flags -= 1u << SHADER_GEN_POINT_LIGHT_SHIFT;
        else if (flags & SHADER_GEN_DIR_LIGHT_MASK)
            flags -= 1;
        else if ((flags & SHADER_GEN_HAZE_MASK) == SHADER_HAZE_NONE << SHADER_GEN_HAZE_SHIFT)
            return;
        else
            flags = (flags & ~0x7Fu) | SHADER_HAZE_NONE << SHADER_GEN_HAZE_SHIFT;
    }
}

} // namespace

Dx9ShaderCache* Dx9ShaderCacheCreate(IDirect3DDevice9* device) {
    Dx9ShaderCache* cache = new Dx9ShaderCache;
    cache->device = device;
    return cache;
}

void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache) {
    if (!cache)
        return;
    for (DxRecordEntry* entry : cache->shaderData)
        if (entry)
            DestroyEntry(cache, entry);
    while (DxVariant* variant = cache->variants.Head())
        DestroyVariant(cache, variant);
    HashDestroy(&cache->variants);
    HashDestroy(&cache->pixelTable);
    HashDestroy(&cache->vertexTable);
    delete cache;
}

uint32_t Dx9ShaderCacheAdd(Dx9ShaderCache* cache, const uint8_t* record, uint32_t bytes) {
    ASSERTMSG(cache && record, "shader && shader->tokenCount");
    if (!cache || !record)
        return DX_SHADER_NO_ID;
    Parsed parsed;
    if (!ParseRecord(record, bytes, &parsed)) {
        LogMsgAnsi(LOG_ERROR, "Invalid shader record.");
        return DX_SHADER_NO_ID;
    }
    const uint32_t isPixel = parsed.tokens[0] >= 0xFFFF0000;
    THash<DxRecordEntry>& table = isPixel ? cache->pixelTable : cache->vertexTable;
    const uint32_t hash = RecordHash(parsed);
    DxRecordEntry* entry = table.Find<const Parsed*>(
        {&parsed, hash}, [](const DxRecordEntry* e, const Parsed* const& p) { return SameRecord(e, *p); });
    if (entry) {
        ++entry->refs;
        return entry->id;
    }
    entry = new DxRecordEntry{};
    HashLinkInit(&entry->link);
    entry->variants.SetLinkOffset(LIST_OFFSET(DxVariant, entryLink));
    entry->isPixelShader = isPixel;
    entry->hasMacros = !isPixel && Dx9ShaderHasMacros(parsed.tokens.data(), parsed.tokens.size());
    entry->tokens = new std::vector<uint32_t>(std::move(parsed.tokens));
    entry->constants = new std::vector<uint32_t>(std::move(parsed.constants));
    entry->names = new std::vector<std::string>(std::move(parsed.names));
    if (!cache->freeIds.empty()) {
        entry->id = cache->freeIds.back();
        cache->freeIds.pop_back();
    } else {
        entry->id = (uint32_t)cache->shaderData.size();
        cache->shaderData.push_back(nullptr);
    }
    cache->shaderData[entry->id] = entry;
    table.Add(entry, hash);
    entry->refs = 1;
    return entry->id;
}

bool Dx9ShaderCacheIsPixelShader(const Dx9ShaderCache* cache, uint32_t id) {
    return cache && id < cache->shaderData.size() && cache->shaderData[id] && cache->shaderData[id]->isPixelShader;
}

void Dx9ShaderCacheRelease(Dx9ShaderCache* cache, uint32_t id) {
    if (!cache || id == DX_SHADER_NO_ID)
        return;
    const bool known = id < cache->shaderData.size() && cache->shaderData[id];
    ASSERTMSG(known, "id < m_shaderData.Count()");
    if (!known)
        return;
    DxRecordEntry* entry = cache->shaderData[id];
    if (--entry->refs)
        return;
    cache->shaderData[id] = nullptr;
    cache->freeIds.push_back(id);
    DestroyEntry(cache, entry);
}

IDirect3DPixelShader9* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, uint32_t id, Dx9BindingList* bindings) {
    *bindings = {nullptr, 0};
    if (!cache || id == DX_SHADER_NO_ID)
        return nullptr;
    ASSERTMSG(id < cache->shaderData.size(), "pixelShaderId < m_shaderData.Count()");
    DxRecordEntry* entry = id < cache->shaderData.size() ? cache->shaderData[id] : nullptr;
    ASSERTMSG(entry && entry->id == id, "ptr->id == pixelShaderId");
    if (!entry)
        return nullptr;
    ASSERTMSG(entry->isPixelShader, "ptr->isPixelShader");
    if (!entry->isPixelShader)
        return nullptr;
    if (!entry->built) {
        entry->built = 1;
        HRESULT result = D3DERR_INVALIDCALL;
        if (StreamEnds(*entry->tokens) && cache->device)
            result = cache->device->CreatePixelShader(entry->tokens->data(), &entry->pixelShader);
        if (FAILED(result)) {
            // Drawing goes on without it.
            entry->pixelShader = nullptr;
            LogMsgAnsi(LOG_ERROR, "Failed to create pixel shader %u, result 0x%x", id, (unsigned)result);
        }
    }
    *bindings = ListOf(RecordBindings(entry));
    return entry->pixelShader;
}

IDirect3DVertexShader9* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, Dx9BindingList* bindings,
                                                      uint32_t vertexShaderId, uint32_t flagsWord,
                                                      uint32_t vertexFormat, uint32_t texGenCount,
                                                      const uint32_t* texGen, uint32_t maxSkinMatrices, bool* created) {
    *bindings = {nullptr, 0};
    if (created)
        *created = false;
    if (!cache)
        return nullptr;
    DxVariantKey key = {};
    const bool generated = vertexShaderId == DX_VERTEX_SHADER_GENERATED;
    if (generated) {
        ASSERTMSG(texGenCount < SHADER_GEN_MAX_TEXGEN, "texGenCount < arrsize(key.texGen)");
        if (texGenCount >= SHADER_GEN_MAX_TEXGEN)
            return nullptr;
        key = {flagsWord, vertexFormat, vertexShaderId, texGenCount, {}};
        for (uint32_t i = 0; i < texGenCount; ++i)
            key.texGen[i] = texGen[i];
    } else {
        key.vertexShaderId = vertexShaderId;
        const DxRecordEntry* entry =
            vertexShaderId < cache->shaderData.size() ? cache->shaderData[vertexShaderId] : nullptr;
        if (entry && entry->hasMacros)
            key.flags = flagsWord & SHADER_GEN_HAZE_MASK;
    }
    uint32_t hash = key.flags ^ key.vertexFormat ^ key.vertexShaderId;
    for (uint32_t word : key.texGen)
        hash ^= word;
    DxVariant* variant = cache->variants.Find<DxVariantKey>(
        {key, hash}, [](const DxVariant* v, const DxVariantKey& k) { return v->key == k; });
    if (variant) {
        *bindings = ListOf(variant->bindings);
        return variant->shader;
    }
    variant = new DxVariant{};
    HashLinkInit(&variant->link);
    variant->key = key;
    variant->bindings = new std::vector<Dx9Binding>;
    cache->variants.Add(variant, hash);
    if (created)
        *created = true;

    if (generated) {
        Generate(cache, variant, key.texGen, maxSkinMatrices);
    } else {
        DxRecordEntry* entry = vertexShaderId < cache->shaderData.size() ? cache->shaderData[vertexShaderId] : nullptr;
        ASSERTMSG(entry, "data");
        if (!entry)
            return nullptr;
        ASSERTMSG(!entry->isPixelShader, "!vsData->isPixelShader");
        ASSERTMSG(entry->id == vertexShaderId, "data->id == vertexShaderId");
        if (entry->isPixelShader)
            return nullptr;
        ListLink(&entry->variants, variant, LIST_LINK_BEFORE, nullptr);
        *variant->bindings = *RecordBindings(entry);
        HRESULT result = D3DERR_INVALIDCALL;
        if (entry->hasMacros) {
            std::vector<uint32_t> expanded;
            if (Dx9ShaderExpandMacros(entry->tokens->data(), entry->tokens->size(),
                                      key.flags >> SHADER_GEN_HAZE_SHIFT, &expanded, variant->bindings)) {
                SortBindings(variant->bindings);
                variant->shader = CreateVertexShader(cache, expanded.data(), &result);
            }
        } else if (StreamEnds(*entry->tokens)) {
            variant->shader = CreateVertexShader(cache, entry->tokens->data(), &result);
        }
        // The tokens come from material data: a refusal is logged, and drawn without.
        if (!variant->shader)
            LogMsgAnsi(LOG_ERROR, "Failed to create vertex shader %u, result 0x%x", vertexShaderId, (unsigned)result);
    }
    *bindings = ListOf(variant->bindings);
    return variant->shader;
}
