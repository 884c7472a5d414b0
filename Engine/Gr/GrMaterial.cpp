// GrMaterial: materials, their texture sets, material programs with their constant
// lists, and the interning that makes equal parts one.
//
// Guarantees: two creations from equal arguments give the same material object; a
// material never carries GR_SORT_DEFAULT or a sort order outside the 17 groups; a
// texture set always hands the back end the DDI ids of its textures' current data,
// even after a texture moved to a private copy; every part frees its DDI id (and so
// the back end's copy) when its last holder lets it go. A creator given bad
// arguments reports them and makes nothing.
#include "Engine/Gr/GrMaterialLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Startup.h"

#include <cstring>

// ---- interning -----------------------------------------------------------------------------

namespace {

// One table per GR_INTERN_ kind. The tables point at entries embedded in the objects and take no
// reference, so interning alone keeps nothing alive; each interned object's destructor must take
// its entry out before the memory goes.
THash<GrInternEntry> s_tables[GR_INTERN_TABLES] = {THash<GrInternEntry>(0), THash<GrInternEntry>(0),
                                                   THash<GrInternEntry>(0), THash<GrInternEntry>(0),
                                                   THash<GrInternEntry>(0), THash<GrInternEntry>(0)};

// The search key is itself a whole entry, so both sides are cast alike. Comparing the full key
// bytes keeps two objects apart when only their hashes agree. Two empty keys count as equal
// without calling memcmp, whose pointers could then be null.
bool KeysEqual(const void* element, const void* key) {
    const GrInternEntry* a = (const GrInternEntry*)element;
    const GrInternEntry* b = (const GrInternEntry*)key;
    return a->key.Count() == b->key.Count() &&
           (!a->key.Count() || !memcmp(a->key.Data(), b->key.Data(), a->key.Count()));
}

} // namespace

// Pieces are joined with no separator or length between them, so a caller must append parts of
// fixed size or end them itself, or different arguments could give the same bytes. The key has to
// be complete before GrInternFindOrKeep, which hashes it once.
void GrInternKeyAppend(GrInternEntry* entry, const void* bytes, size_t count) {
    if (count)
        ArrayAppend(&entry->key, (const uint8_t*)bytes, (unsigned)count);
}

// A non-null result is the equal object made earlier, with a reference added for the caller, who
// must then release its own trial object. Null means the trial object is now the one kept, and its
// key must not change while it sits in the table.
CHandleObject* GrInternFindOrKeep(unsigned table, GrInternEntry* entry) {
    const uint32_t hash = HashKeyBytes(entry->key.Data(), entry->key.Count());
    if (GrInternEntry* found = (GrInternEntry*)HashFindRaw(&s_tables[table], hash, KeysEqual, entry)) {
        HandleObjectAddRef(found->owner);
        return found->owner;
    }
    s_tables[table].Add(entry, hash);
    entry->interned = true;
    return nullptr;
}

// A trial object that lost to an earlier equal one was never added, and its destructor comes
// through here too. The interned flag keeps it from removing an entry that is not in the table.
void GrInternForget(unsigned table, GrInternEntry* entry) {
    if (!entry->interned)
        return;
    s_tables[table].Remove(entry);
    entry->interned = false;
}

// ---- texture sets --------------------------------------------------------------------------

CIGrTexSet::~CIGrTexSet() {
    // The key is made of texture addresses. It stays meaningful because the set holds a reference
    // on each texture while it is in the table, so the entry goes first and the textures after it.
    GrInternForget(GR_INTERN_TEXSETS, &m_intern);
    for (CIGrTexture* texture : m_texture)
        HandleObjectRelease(texture);
}

// The ids are a cache, rebuilt when the global count of private copies has moved since the last
// call, or when the list has not been filled yet: a new set of 3 textures has 0 ids, and 0 != 3
// forces the first fill. A copy made for a texture outside this set also causes a rebuild, which
// costs time but changes nothing.
void CIGrTexSet::Refresh() {
    const uint32_t generation = GrTextureGetPrivateCopyCount();
    if (m_ddiIds.Count() == m_texture.Count() && generation == m_generation)
        return;
    m_generation = generation;
    ArraySetCount(&m_ddiIds, m_texture.Count());
    m_cubeMask = 0;
    for (unsigned i = 0; i < m_texture.Count(); ++i) {
        CIGrTextureData* data = m_texture[i]->m_data;
        m_ddiIds[i] = data ? data->m_id : DDI_INVALID_ID;
        // The mask has 32 bits, and a shift by 32 or more is undefined, so cube textures past
        // index 31 are not recorded. Cubes at 0 and 2 give 0x5.
        if (data && i < 32 && data->GetType() == DDI_TEXTURE_CUBE)
            m_cubeMask |= 1u << i;
    }
}

// The textures are borrowed from the caller and the set adds its own reference to each. The caller
// receives one reference to the result, whether the set is new or found. Order and repeats are
// part of the key, so {A, B} and {B, A} are two sets.
CIGrTexSet* GrTexSetCreate(unsigned count, CIGrTexture* const* textures) {
    CIGrTexSet* set = new CIGrTexSet;
    HandleObjectAddRef(set);
    set->m_intern.owner = set;
    for (unsigned i = 0; i < count; ++i) {
        HandleObjectAddRef(textures[i]);
        ArrayAdd(&set->m_texture, textures[i]);
    }
    GrInternKeyAppend(&set->m_intern, textures, count * sizeof(CIGrTexture*));
    if (CHandleObject* kept = GrInternFindOrKeep(GR_INTERN_TEXSETS, &set->m_intern)) {
        // Dropping the trial set also gives back the texture references it took; the kept set
        // holds its own.
        HandleObjectRelease(set);
        return (CIGrTexSet*)kept;
    }
    // The id is assigned only after the interning decision, so a discarded trial set never takes
    // one.
    GrIdAssign(set, DDI_KIND_TEXTURE_SET);
    set->Refresh();
    return set;
}

// The back end gets a pointer into the set's own array, not a copy. A later Refresh may rewrite or
// move that array, so the pointer should not be held across calls. An unknown id gives a null
// array and a count of 0.
uint32_t DdiTextureSetGet(uint32_t setId, const uint32_t** ids) {
    *ids = nullptr;
    CIGrTexSet* set = (CIGrTexSet*)GrIdDerefId(DDI_KIND_TEXTURE_SET, setId);
    if (!set)
        return 0;
    set->Refresh();
    *ids = set->m_ddiIds.Data();
    return set->m_ddiIds.Count();
}

// ---- programs and their constant lists ---------------------------------------------------

CIGrConstList::~CIGrConstList() {
    GrInternForget(GR_INTERN_CONSTLISTS, &m_intern);
    // The names are the list's own copies, made by StrDupAnsi in ConstListCreate.
    for (char* name : m_names)
        MemFree(name);
}

CIGrMatProgram::~CIGrMatProgram() {
    GrInternForget(GR_INTERN_PROGRAMS, &m_intern);
    if (m_constants)
        HandleObjectRelease(m_constants);
}

namespace {

// The result carries one reference for the caller, which becomes the program's m_constants and is
// released in its destructor. A null name is stored as an empty one, so the two give the same
// list.
CIGrConstList* ConstListCreate(unsigned count, const char* const* names) {
    CIGrConstList* list = new CIGrConstList;
    HandleObjectAddRef(list);
    list->m_intern.owner = list;
    for (unsigned i = 0; i < count; ++i) {
        const char* name = names[i] ? names[i] : "";
        ArrayAdd(&list->m_names, StrDupAnsi(name));
        // The terminating zero goes into the key as well. Without it {"ab", "c"} and {"a", "bc"}
        // would both be the bytes "abc" and be taken for one list.
        GrInternKeyAppend(&list->m_intern, name, strlen(name) + 1);
    }
    if (CHandleObject* kept = GrInternFindOrKeep(GR_INTERN_CONSTLISTS, &list->m_intern)) {
        HandleObjectRelease(list);
        return (CIGrConstList*)kept;
    }
    return list;
}

// The outputs are cleared first, so an unknown id reads as an empty program and a program without
// constants as one with none. The pointers lead into the program and its constant list and last
// only as long as those do.
void ProgramGet(uint32_t kind, uint32_t programId, uint32_t* byteCount, const void** tokens, uint32_t* constantCount,
                const char* const** names) {
    *byteCount = 0;
    *tokens = nullptr;
    *constantCount = 0;
    *names = nullptr;
    CIGrMatProgram* program = (CIGrMatProgram*)GrIdDerefId(kind, programId);
    if (!program)
        return;
    *byteCount = program->m_tokens.Count();
    *tokens = program->m_tokens.Data();
    if (program->m_constants) {
        *constantCount = program->m_constants->m_names.Count();
        *names = program->m_constants->m_names.Data();
    }
}

} // namespace

// Kind 0 makes a pixel program and kind 1 a vertex program. The tokens are copied, so the caller
// may free its data after the call.
HGrMaterialProgram GrMaterialProgramCreate(unsigned kind, unsigned size, const void* data, unsigned constantCount,
                                           const char* const* constants) {
    ASSERT(size);
    ASSERT(data);
    ASSERT(!constantCount || constants);
    ASSERT(kind <= 1);
    if (!size || !data || (constantCount && !constants) || kind > 1)
        return nullptr;
    CIGrMatProgram* program = new CIGrMatProgram;
    HandleObjectAddRef(program);
    program->m_intern.owner = program;
    program->m_programKind = kind;
    ArrayAssign(&program->m_tokens, (const uint8_t*)data, size);
    // The kind goes in front of the tokens, so the same bytes used as a pixel and as a vertex
    // program stay two objects with ids of different kinds.
    GrInternKeyAppendValue(&program->m_intern, kind);
    GrInternKeyAppend(&program->m_intern, data, size);
    if (CHandleObject* kept = GrInternFindOrKeep(GR_INTERN_PROGRAMS, &program->m_intern)) {
        HandleObjectRelease(program);
        program = (CIGrMatProgram*)kept;
    } else {
        GrIdAssign(program, kind ? DDI_KIND_VERTEX_PROGRAM : DDI_KIND_PIXEL_PROGRAM);
        if (constantCount)
            program->m_constants = ConstListCreate(constantCount, constants);
    }
    HGrMaterialProgram handle =
        (HGrMaterialProgram)GrHandleCreate(program, "HGrMaterialProgram", GR_KEY_MATERIAL_PROGRAM);
    // From here on the handle keeps a new program alive. Releasing the creation reference before
    // making the handle would destroy the program first.
    HandleObjectRelease(program);
    return handle;
}

void DdiPixelProgramGet(uint32_t programId, uint32_t* byteCount, const void** tokens, uint32_t* constantCount,
                        const char* const** names) {
    ProgramGet(DDI_KIND_PIXEL_PROGRAM, programId, byteCount, tokens, constantCount, names);
}

void DdiVertexProgramGet(uint32_t programId, uint32_t* byteCount, const void** tokens, uint32_t* constantCount,
                         const char* const** names) {
    ProgramGet(DDI_KIND_VERTEX_PROGRAM, programId, byteCount, tokens, constantCount, names);
}

// ---- material objects ----------------------------------------------------------------------

CIGrMaterial::~CIGrMaterial() {
    GrInternForget(GR_INTERN_MATERIALS, &m_intern);
    if (m_texSet)
        HandleObjectRelease(m_texSet);
    if (m_shader)
        HandleObjectRelease(m_shader);
}

// A default order is settled by the material flags, tested from 0x100000 upwards so the lowest set
// bit wins, and otherwise by translucency: 11 or 2. An explicit order must suit the shader:
// translucent ones take 4 and up, opaque ones 0 to 3 and 12 to 14. A wrong one is logged and
// replaced, so an explicit 7 on an opaque shader becomes 2 and an explicit 3 on a translucent one
// becomes 11.
unsigned GrMaterialChooseSortOrder(const CIGrMatShader* shader, uint32_t materialFlags, unsigned sortOrder) {
    ASSERT(sortOrder < GR_SORTS);
    const bool translucent = (shader->m_flags & GR_SHADER_TRANSLUCENT) != 0;
    if (sortOrder == GR_SORT_DEFAULT) {
        if (materialFlags & 0x100000)
            return 12;
        if (materialFlags & 0x200000)
            return 13;
        if (materialFlags & 0x400000)
            return 14;
        return translucent ? 11 : 2;
    }
    if (translucent) {
        // Orders past the last group are refused too: they would name no group.
        if (sortOrder <= 3 || sortOrder >= GR_SORTS) {
            LogMsgAnsi(2, "Sort order %u not valid for translucent material", sortOrder);
            return 11;
        }
        return sortOrder;
    }
    if (!(sortOrder <= 3 || (sortOrder >= 12 && sortOrder <= 14))) {
        LogMsgAnsi(2, "Sort order %u not valid for opaque material", sortOrder);
        return 2;
    }
    return sortOrder;
}

// Takes over the caller's references to set and shader: they are stored without another AddRef and
// released by the material's destructor, also when the trial material is dropped for an earlier
// equal one. The shader must not be null. Comparing the set by address works because equal texture
// lists already share one set.
CIGrMaterial* GrMaterialIntern(CIGrTexSet* set, CIGrMatShader* shader, uint32_t flags, unsigned sortOrder) {
    CIGrMaterial* material = new CIGrMaterial;
    HandleObjectAddRef(material);
    material->m_intern.owner = material;
    material->m_texSet = set;
    material->m_shader = shader;
    // A binary shader's material starts unresolved. Its sort order is stored as passed and left
    // out of the key, since it is not settled here.
    const bool binary = shader->IsBinary() != 0;
    material->m_resolved = !binary;
    if (!binary)
        sortOrder = GrMaterialChooseSortOrder(shader, flags, sortOrder);
    // These flags have no place on a shader that is not order dependent. Clearing them before the
    // key is built lets materials that differ only in them become one. The sort order above was
    // still chosen from the flags as passed.
    if (!(shader->m_flags & GR_SHADER_ORDER_DEPENDENT))
        flags &= ~GR_MATERIAL_TRANSLUCENT_ONLY_FLAGS;
    material->m_flags = flags;
    material->m_sortOrder = sortOrder;
    GrInternKeyAppendValue(&material->m_intern, set);
    GrInternKeyAppendValue(&material->m_intern, shader);
    GrInternKeyAppendValue(&material->m_intern, flags);
    // The key holds the chosen order, not the requested one: a default that came out as 2 and an
    // explicit 2 match if set, shader and flags do.
    if (!binary)
        GrInternKeyAppendValue(&material->m_intern, sortOrder);
    if (CHandleObject* kept = GrInternFindOrKeep(GR_INTERN_MATERIALS, &material->m_intern)) {
        HandleObjectRelease(material);
        return (CIGrMaterial*)kept;
    }
    return material;
}

// Gives null for a bad handle once the assert has reported it, so callers still have to test the
// result.
CIGrMaterial* GrMaterialDeref(HGrMaterial handle) {
    CIGrMaterial* materialPtr = (CIGrMaterial*)HandleGetObject(handle, GR_KEY_MATERIAL);
    ASSERT(materialPtr);
    return materialPtr;
}

namespace {

// Uses up the caller's reference: the handle takes over keeping the material alive. A null
// material, from a creator that failed, becomes a null handle.
HGrMaterial MaterialHandle(CIGrMaterial* material) {
    if (!material)
        return nullptr;
    HGrMaterial handle = (HGrMaterial)GrHandleCreate(material, "HGrMaterial", GR_KEY_MATERIAL);
    HandleObjectRelease(material);
    return handle;
}

// File materials resolve their data on first use; nothing else needs resolving.
void Resolve(CIGrMaterial* material) {
    GrMaterialResolve(material);
}

// Expects checked arguments. The set and the shader each arrive with a reference, and
// GrMaterialIntern takes both, so nothing is released here.
CIGrMaterial* CreateLayers(unsigned layerCount, CIGrTexture* const* textures, const uint32_t* texOp,
                           const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                           uint32_t flags, unsigned sortOrder) {
    GrShaderCheckLayerFlags(layerCount, texFlags);
    CIGrTexSet* set = GrTexSetCreate(layerCount, textures);
    CIGrMatShader* shader = GrShaderCreateLayers(layerCount, texOp, texFlags, texArray, texTransform,
                                                 GrShaderFlagsFromMaterial(flags, sortOrder));
    return GrMaterialIntern(set, shader, flags, sortOrder);
}

// The texture objects of handles; null entries stay null when allowed.
bool ResolveTextures(unsigned count, const HGrTexture* handles, bool allowNull, TArray<CIGrTexture*>* out,
                     const char* failure) {
    for (unsigned i = 0; i < count; ++i) {
        // Skipped entries leave no gap in the output, which can thus be shorter than count. A
        // caller that allows nulls must map its own indices onto the packed list.
        if (allowNull && !handles[i])
            continue;
        CIGrTexture* texturePtr = (CIGrTexture*)HandleGetObject(handles[i], GR_KEY_TEXTURE);
        ASSERTMSG(texturePtr, failure);
        if (!texturePtr)
            return false;
        ArrayAdd(out, texturePtr);
    }
    return true;
}

bool OpsBelow(unsigned count, const uint32_t* ops, uint32_t limit, const char* failure) {
    for (unsigned i = 0; i < count; ++i) {
        ASSERTMSG(ops[i] < limit, failure);
        if (ops[i] >= limit)
            return false;
    }
    return true;
}

} // namespace

HGrMaterial GrMaterialCreate(unsigned layerCount, const HGrTexture* texture, const uint32_t* texOp,
                             const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                             uint32_t flags, unsigned sortOrder) {
    ASSERT(layerCount);
    ASSERT(texture);
    ASSERT(texOp);
    ASSERT(sortOrder < GR_SORTS);
    if (!layerCount || !texture || !texOp || sortOrder >= GR_SORTS)
        return nullptr;
    // Visits the layers from the top down to 1 and leaves 0 out: with 3 layers it checks 2 and 1.
    // Effect ops are accepted on the bottom layer only.
    for (unsigned layer = layerCount; layer-- > 1;) {
        ASSERT(texOp[layer] < GR_TEXOP_FIRST_EFFECT);
        if (texOp[layer] >= GR_TEXOP_FIRST_EFFECT)
            return nullptr;
    }
    // The bottom layer may blend by any op, but only by one that exists.
    ASSERT(texOp[0] < GR_TEXOPS);
    if (texOp[0] >= GR_TEXOPS)
        return nullptr;
    // The topmost loading layer covers everything below it.
    unsigned first = 0;
    // Layers run from bottom to top, so the search starts at the top and stops at the first load.
    // With ops {load, x, load, y} first becomes 2 and two layers remain; with no load at all first
    // stays 0 and every layer is kept.
    for (unsigned layer = layerCount; layer-- > 0;)
        if (texOp[layer] == GR_TEXOP_LOAD) {
            first = layer;
            break;
        }
    const unsigned count = layerCount - first;
    TArray<CIGrTexture*> textures;
    // Only the remaining layers are looked up, so a bad texture handle below the topmost load does
    // not make the creation fail.
    if (!ResolveTextures(count, texture + first, false, &textures, "texturePtr[layer]"))
        return nullptr;
    // The optional arrays must stay null when absent: adding first to a null pointer would give an
    // address that later tests take for a real array.
    return MaterialHandle(CreateLayers(count, textures.Data(), texOp + first, texFlags ? texFlags + first : nullptr,
                                       texArray ? texArray + first : nullptr,
                                       texTransform ? texTransform + first : nullptr, flags, sortOrder));
}

// The entry for callers that already hold texture objects. It repeats none of GrMaterialCreate's
// checks, keeps layers below a load, and returns a reference that the caller must release.
CIGrMaterial* GrMaterialCreateLayers(unsigned layerCount, CIGrTexture* const* textures, const uint32_t* texOp,
                                     const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                                     uint32_t flags, unsigned sortOrder) {
    return CreateLayers(layerCount, textures, texOp, texFlags, texArray, texTransform, flags, sortOrder);
}

HGrMaterial GrMaterialCreatePasses(unsigned passCount, const uint32_t* bufferOp, const uint32_t* stageCount,
                                   unsigned stageTotalCount, const uint32_t* argBits, const HGrTexture* texture,
                                   const uint32_t* texColorOp, const uint32_t* texAlphaOp, const uint32_t* texFlags,
                                   const int32_t* texArray, const int32_t* texTransform, uint32_t flags,
                                   unsigned sortOrder) {
    ASSERT(passCount);
    ASSERT(bufferOp);
    ASSERT(stageCount);
    ASSERT(stageTotalCount);
    ASSERT(argBits);
    ASSERT(texture);
    ASSERT(texColorOp);
    ASSERT(texAlphaOp);
    if (!passCount || !bufferOp || !stageCount || !stageTotalCount || !argBits || !texture || !texColorOp ||
        !texAlphaOp)
        return nullptr;
    // The arrays are read by the per-pass counts: they must add up to the total.
    unsigned stageTotal = 0;
    // Stages of all passes lie one after another in the arrays. Counts of {2, 1} need a total of
    // 3, with entries 0 and 1 for the first pass and entry 2 for the second.
    for (unsigned pass = 0; pass < passCount; ++pass)
        stageTotal += stageCount[pass];
    ASSERT(stageTotal == stageTotalCount);
    if (stageTotal != stageTotalCount)
        return nullptr;
    if (!OpsBelow(stageTotal, texColorOp, GR_TEXOPS, "texColorOp[stage] < GR_TEXOPS") ||
        !OpsBelow(stageTotal, texAlphaOp, GR_TEXOPS, "texAlphaOp[stage] < GR_TEXOPS") ||
        !OpsBelow(passCount, bufferOp, GR_TEXOPS, "bufferOp[pass] < GR_TEXOPS"))
        return nullptr;
    TArray<CIGrTexture*> textures;
    if (!ResolveTextures(stageTotal, texture, true, &textures, "texturePtr[index]"))
        return nullptr;
    // Maps each stage to its texture's place in the packed set, with -1 for a stage without one:
    // {A, null, B} gives {0, -1, 1}. It has to skip exactly the entries that ResolveTextures
    // skipped, or stages would draw with a neighbour's texture.
    TArray<int32_t> texLayer;
    int32_t next = 0;
    for (unsigned stage = 0; stage < stageTotal; ++stage)
        ArrayAdd(&texLayer, texture[stage] ? next++ : -1);
    // All checks that can return early come before this point, because the set's reference would
    // otherwise need releasing on each failure.
    CIGrTexSet* set = GrTexSetCreate(textures.Count(), textures.Data());
    CIGrMatShader* shader =
        GrShaderCreatePasses(passCount, bufferOp, stageCount, stageTotal, argBits, texLayer.Data(), texColorOp,
                             texAlphaOp, texFlags, texArray, texTransform, GrShaderFlagsFromMaterial(flags, sortOrder));
    return MaterialHandle(GrMaterialIntern(set, shader, flags, sortOrder));
}

HGrMaterial GrMaterialCreateProgram(unsigned passCount, const HGrMaterialProgram* pixelProgram,
                                    const HGrMaterialProgram* vertexProgram, const uint32_t* textureCount,
                                    const HGrTexture* texture, const uint32_t* texFlags, const int32_t* texArray,
                                    const int32_t* texTransform, const uint32_t* frameBlend, uint32_t flags,
                                    unsigned sortOrder) {
    ASSERT(passCount);
    ASSERT(pixelProgram);
    ASSERT(textureCount);
    ASSERT(texture);
    ASSERT(frameBlend);
    if (!passCount || !pixelProgram || !textureCount || !texture || !frameBlend)
        return nullptr;
    if (!OpsBelow(passCount, frameBlend, GR_TEXOPS, "stage->colorOp < GR_TEXOPS"))
        return nullptr;
    TArray<CIGrMatProgram*> pixel, vertex;
    for (unsigned pass = 0; pass < passCount; ++pass) {
        CIGrIdObject* programPtr = GrIdDerefHandle(pixelProgram[pass], GR_KEY_MATERIAL_PROGRAM, DDI_KIND_PIXEL_PROGRAM);
        // The type is tested again before the cast, so a program of the wrong kind in either array
        // makes the whole creation fail.
        if (!programPtr || programPtr->m_type != DDI_KIND_PIXEL_PROGRAM)
            return nullptr;
        ArrayAdd(&pixel, (CIGrMatProgram*)programPtr);
        if (!vertexProgram)
            continue;
        if (!vertexProgram[pass]) { // this pass's vertices go through the fixed pipeline
            // The null keeps the vertex list in step with the passes; leaving it out would shift
            // later programs onto earlier passes.
            ArrayAdd(&vertex, (CIGrMatProgram*)nullptr);
            continue;
        }
        programPtr = GrIdDerefHandle(vertexProgram[pass], GR_KEY_MATERIAL_PROGRAM, DDI_KIND_VERTEX_PROGRAM);
        if (!programPtr || programPtr->m_type != DDI_KIND_VERTEX_PROGRAM)
            return nullptr;
        ArrayAdd(&vertex, (CIGrMatProgram*)programPtr);
    }
    unsigned textureTotal = 0;
    // Textures of all passes lie one after another, and unlike in GrMaterialCreatePasses each
    // counted entry must be a real texture.
    for (unsigned pass = 0; pass < passCount; ++pass)
        textureTotal += textureCount[pass];
    TArray<CIGrTexture*> textures;
    if (!ResolveTextures(textureTotal, texture, false, &textures, "texturePtr[index]"))
        return nullptr;
    CIGrTexSet* set = GrTexSetCreate(textures.Count(), textures.Data());
    // Without a vertex program array the shader gets null rather than an empty list's data
    // pointer.
    CIGrMatShader* shader =
        GrShaderCreatePrograms(passCount, pixel.Data(), vertexProgram ? vertex.Data() : nullptr, textureCount, texFlags,
                               texArray, texTransform, frameBlend, GrShaderFlagsFromMaterial(flags, sortOrder));
    return MaterialHandle(GrMaterialIntern(set, shader, flags, sortOrder));
}

HGrMaterial GrMaterialCreateFromFile(const char16_t* filename, unsigned textureCount, const HGrTexture* texture,
                                     unsigned texTransformCount, const int32_t* texTransform, uint32_t flags) {
    ASSERT(filename);
    ASSERT(!textureCount || texture);
    ASSERT(!texTransformCount || texTransform);
    // An array may be null only while its count is 0.
    if (!filename || (textureCount && !texture) || (texTransformCount && !texTransform))
        return nullptr;
    TArray<CIGrTexture*> textures;
    if (!ResolveTextures(textureCount, texture, false, &textures, "texturePtr[index]"))
        return nullptr;
    return MaterialHandle(
        GrMaterialCreateFileObject(filename, textureCount, textures.Data(), texTransformCount, texTransform, flags));
}

HGrMaterial GrMaterialCreateFromData(unsigned bytes, const void* data, unsigned textureCount, const HGrTexture* texture,
                                     unsigned texTransformCount, const int32_t* texTransform, uint32_t flags) {
    ASSERT(bytes && data);
    ASSERT(!textureCount || texture);
    ASSERT(!texTransformCount || texTransform);
    if (!bytes || !data || (textureCount && !texture) || (texTransformCount && !texTransform))
        return nullptr;
    TArray<CIGrTexture*> textures;
    if (!ResolveTextures(textureCount, texture, false, &textures, "texturePtr[index]"))
        return nullptr;
    return MaterialHandle(
        GrMaterialCreateDataObject(bytes, data, textureCount, textures.Data(), texTransformCount, texTransform, flags));
}

// ---- queries -------------------------------------------------------------------------------

void GrMaterialGetDrawInfo(CIGrMaterial* material, GrMaterialDrawInfo* info) {
    *info = {DDI_INVALID_ID, 0, DDI_INVALID_ID, 0, GR_SORT_DEFAULT};
    // Must come before any member is read, since a file material may get its shader and sort order
    // only by resolving. The values set above are what the caller sees if there is still no
    // shader.
    Resolve(material);
    ASSERTMSG(material->m_sortOrder != GR_SORT_DEFAULT, "m_sortOrder != GR_SORT_DEFAULT");
    ASSERTMSG(material->m_shader, "m_shader");
    if (!material->m_shader)
        return;
    *info = {material->m_shader->m_id, material->m_shader->m_flags,
             material->m_texSet ? material->m_texSet->m_id : DDI_INVALID_ID, material->m_flags, material->m_sortOrder};
}

// Like the other queries it resolves first, so the first call on a file material can do the
// loading work. Without a shader the range is 0.
uint32_t GrMaterialGetTexArrayRange(CIGrMaterial* material) {
    Resolve(material);
    return material->m_shader ? material->m_shader->m_texArrayRange : 0;
}

uint32_t GrMaterialGetTexTransformRange(CIGrMaterial* material) {
    Resolve(material);
    return material->m_shader ? material->m_shader->m_texTransformRange : 0;
}

int GrMaterialIsUsable(CIGrMaterial* material) {
    Resolve(material);
    return material->m_usable;
}

// Usable and resolved is enough unless the material asks to wait for its textures; then each
// texture in its set must have data that reports itself ready.
int GrMaterialIsReady(CIGrMaterial* material) {
    Resolve(material);
    // A file material still awaiting its file is not ready, whatever it waits for.
    if (!material->m_usable || !material->m_resolved)
        return 0;
    if (!(material->m_flags & GR_MATERIAL_WAIT_FOR_TEXTURES))
        return 1;
    CIGrTexSet* set = material->m_texSet;
    // The flag belongs to the set, which equal texture lists share, so one material's successful
    // check spares the others the loop. Once set here, the textures are not asked again.
    if (!set || set->m_ready)
        return 1;
    for (CIGrTexture* texture : set->m_texture)
        if (!texture->m_data || !texture->m_data->IsReady())
            return 0;
    set->m_ready = true;
    return 1;
}

int GrMaterialIsReady(HGrMaterial material) {
    CIGrMaterial* materialPtr = GrMaterialDeref(material);
    return materialPtr ? GrMaterialIsReady(materialPtr) : 0;
}

void GrMaterialMarkResident(CIGrMaterial* material, CIGrDevice* device, unsigned level, int depth) {
    Resolve(material);
    CIGrTexSet* set = material->m_texSet;
    if (!set || !device || !material->m_shader)
        return;
    // Brings the ids up to date first, so that residency is marked on the data the textures use
    // now and not on what they had before a private copy.
    set->Refresh();
    GrIdMarkResident(device->m_id, set->m_ddiIds.Count(), set->m_ddiIds.Data(),
                     material->m_shader->GetTextureMask(level), depth);
}

// Leaves *shaderId untouched when it returns 0. The id comes without a reference and is good only
// while something keeps the shader alive.
int GrMaterialHookShader(HGrMaterial material, uint32_t* shaderId) {
    CIGrMaterial* materialPtr = GrMaterialDeref(material);
    if (!materialPtr || !GrMaterialIsReady(materialPtr) || !materialPtr->m_shader)
        return 0;
    *shaderId = materialPtr->m_shader->m_id;
    return 1;
}

// ---- start-up ------------------------------------------------------------------------------

void GrMaterialStartup() {
    // The back end knows sets, shaders and programs only by id and asks for their contents through
    // these. The casts hide the parameter lists from the compiler, so changing a callback's
    // signature means changing the back end's call with it.
    GrDdiSetCallback(DDI_CB_TEXTURE_SET_GET, (DdiCallback)DdiTextureSetGet);
    GrDdiSetCallback(DDI_CB_SHADER_GET_PASS, (DdiCallback)DdiShaderGetPass);
    GrDdiSetCallback(DDI_CB_MATCONST_GET_ID, (DdiCallback)GrMatConstGetIdRegisters);
    GrDdiSetCallback(DDI_CB_MATCONST_GET_NAME, (DdiCallback)GrMatConstGetName);
    GrDdiSetCallback(DDI_CB_PIXEL_PROGRAM_GET, (DdiCallback)DdiPixelProgramGet);
    GrDdiSetCallback(DDI_CB_VERTEX_PROGRAM_GET, (DdiCallback)DdiVertexProgramGet);
    GrDdiSetCallback(DDI_CB_SHADER_IS_BINARY, (DdiCallback)DdiShaderIsBinary);
    GrDdiSetCallback(DDI_CB_SHADER_GET_BINARY, (DdiCallback)DdiShaderGetBinary);
}

void GrMaterialShutdown() {
    GrMatConstShutdown();
}
