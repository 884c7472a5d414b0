// MdlCombine: merges the geometry of several model files made for one skeleton (the
// pieces of a composite character) into the single geometry record of the composite
// model, and prunes the model's skeleton copy to the bones that geometry needs.
//
// Every geoset of the same material and visibility track ends in one output geoset:
// one vertex buffer and three index lists. Vertices are grouped by the set of bones
// that moves them; vertices that lie on a seam between separately made pieces take the
// position and normal of their first occurrence and the union of the bones of all
// occurrences, so no crack or lighting edge shows where the pieces meet. Clouds and
// cloths travel with the combo of their material; their bones are kept and renumbered
// like the vertices', and each cloud emitter gets an action point of its own.
//
// Guarantees:
// - the source records are only read; the target, the skeleton copy and its lineage
//   copies receive blocks of their own, which their teardowns free;
// - the inputs come from files: a check that file bytes can break is logged and the
//   offending object is left out, so nothing outside a record is read or written;
// - an output geoset never holds more than 65,536 vertices: a geoset that would take
//   its combo past that starts a further combo of the same material and track, since
//   the index lists are 16-bit;
// - the five record pools and every temporary table are emptied before returning.
// Runs on the game thread; combines never overlap (the pools are module-level).
#include "Engine/Model/MdlFvfLocal.h"
#include "Engine/Model/MdlModelLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A bone set longer than this is cut to its first four entries and logged, both when a group is
// looked up and when a seam's bones are united. The fixed ids arrays in this file are sized by it.
constexpr unsigned MAX_TRANSFORM_IDS = 4;
constexpr unsigned MAX_COMBO_LAYERS = 15; // the layer arrays of a combo hold 16 entries, the last unused
// Vertices 0 to 65,535 are as many as a 16-bit index can number.
constexpr uint32_t MAX_COMBO_VERTICES = 65536;
constexpr unsigned COMBINE_PATH_CHARS = 260;
constexpr uint32_t BINARY_MTL = 1;
constexpr uint32_t VISOBJ_GEOSET = 0, VISOBJ_LIGHT = 1, VISOBJ_CLOUD = 2, VISOBJ_ACTION_POINT = 3, VISOBJ_CLOTH = 4;
// Set in the output flags of a bone that is kept for its children or its action points alone. Such
// a bone has a place in the hierarchy but no output vertex transform.
constexpr uint32_t TRANSFORM_PARENT_ONLY = 0x10000000;
// Both offsets are fixed, so they hold only for vertices that pass GeosetFormatOk: 12 bytes of
// position, the 4-byte group word, then the normal from byte 16.
constexpr unsigned VERTEX_GROUP_OFFSET = 12; // the group word follows the position
constexpr unsigned VERTEX_NORMAL_OFFSET = 16;

// Rotates left by three bits, so the top bits come back at the bottom and are not lost as more
// words are mixed in: 0x20000001 becomes 9 (8 from the shift, 1 from the top bits).
uint32_t Rotl3(uint32_t h) {
    return h << 3 | h >> 29;
}

struct GroupData;
struct SeamVertex;
struct Combo;

// A stretch of consecutive source vertices that moves into one output group as a block. A seam
// vertex gets a record with count 1 and, if it is the copy that is written, a seamVert. The next
// link serves two lists: the group's list for records that are written, and SeamCopyCmd::verts for
// copies folded into another one; a record is in one of them, not both.
struct CopyVertex {
    const uint8_t* source; // the first source vertex
    uint32_t first, count, geoset;
    SeamVertex* seamVert;
    GroupData* group;
    CopyVertex *prev, *next;
};
// A distinct set of bones within one combo, with ids sorted ascending so that equal sets compare
// equal. The output number stays -1 until NumberGroups runs, and a group whose flags are still 0
// by then keeps -1 and is left out of the output tables.
struct GroupData {
    uint32_t flags; // 1 vertices to write, 2 used by a cloth
    int32_t output;
    uint32_t count;
    uint32_t ids[MAX_TRANSFORM_IDS];
    CopyVertex *head, *tail;
    GroupData* nextInHash;
};
// Remembers the bone group of one occurrence of a seam vertex. Copies that are folded together
// still add a record here, so their bones count in the union.
struct SeamGroup {
    GroupData* group;
    SeamGroup* next;
};
// One output vertex to be made from a seam vertex. A seam vertex has several of these when its
// occurrences lie in different combos or have different texture coordinates, because those cannot
// share a vertex.
struct SeamCopyCmd {
    CopyVertex* cv;
    CopyVertex* verts; // further copies that become the same output vertex (through next)
    GroupData* group;
    Combo* combo;
    SeamCopyCmd* next;
};
// A seam vertex known by its key pair across all combos. The position and normal come from the
// occurrence that created it and are written over each output copy, which is what closes the seam.
struct SeamVertex {
    uint32_t key1, key2;
    float position[3], normal[3];
    float weight;
    SeamGroup* groups;
    SeamCopyCmd* cmds;
    SeamVertex* nextInHash;
};

TPool s_groupPool, s_copyPool, s_seamVertPool, s_seamGroupPool, s_seamCmdPool;

// The memory is zeroed and no constructor runs, so this suits plain records only; links start null
// and counts at 0. Records are not freed one by one: PoolsEmpty drops them together at the end of
// the combine.
template <class T>
T* PoolNew(TPool* pool, const char* tag) {
    T* record = (T*)PoolAlloc(pool, sizeof(T), tag);
    memset((void*)record, 0, sizeof(T));
    return record;
}

void PoolsEmpty() {
    PoolDestroy(&s_groupPool);
    PoolDestroy(&s_copyPool);
    PoolDestroy(&s_seamVertPool);
    PoolDestroy(&s_seamGroupPool);
    PoolDestroy(&s_seamCmdPool);
}

// One source geoset of a combo.
struct SourceGeoset {
    const CModelGeometryRecord* file;
    const ModelGeoset* geoset;
    // Indexed by the low byte of a vertex's group word. Several entries may point to the same
    // GroupData when bone groups of the geoset, or of other geosets in the combo, name the same
    // bones.
    std::vector<GroupData*> groups; // per bone group of the geoset
};

// The texture is numbered in the combined list, while the word still holds the file's own
// numbering in its low seven bits. WriteMaterials joins the two.
struct LayerEntry {
    uint32_t texture; // combined texture-list entry
    uint32_t word;    // the layer's texture-index word
};

// A cloud or cloth of a source file; a cloud's particle items start at firstItem.
struct SourceObject {
    const CModelGeometryRecord* file;
    uint32_t index;
    uint32_t firstItem;
};
// A cloud emitter of a source file; `cloud` indexes its combo's clouds.
struct SourceEmitter {
    const CModelGeometryRecord* file;
    uint32_t index;
    uint32_t cloud;
};

// One output material and what is drawn with it. The file and index fields refer to the source
// material that created the combo; the output material is copied from there, so that source record
// must outlive the combine. Combos made by a cloud or cloth may end up with no geosets.
struct Combo {
    uint32_t mtlType;
    const CModelGeometryRecord* file;
    uint32_t mtlIndex; // within its table (layered or binary)
    uint32_t firstLayer, layerCount;
    uint32_t track;
    LayerEntry layers[MAX_COMBO_LAYERS + 1];
    uint32_t xformHash[MAX_COMBO_LAYERS + 1];
    uint32_t mtlFile; // binary: combined material-file index
    uint32_t outputMtl;
    uint32_t hash;
    // A closed combo stays in the hash and in the output; ComboSetFind merely passes over it.
    bool closed; // full: later geosets of this material and track go to a further combo
    uint32_t fvf, vertexSize;
    uint32_t vertexCount, indexCounts[MODEL_GEOSET_LEVELS];
    std::vector<SourceGeoset> geosets;
    std::vector<SourceObject> clouds, cloths;
    std::vector<SourceEmitter> emitters;
    std::vector<GroupData*> groupOrder;
    std::unordered_map<uint32_t, GroupData*> groupHash;
    // For each source vertex number, its number in the combo's output buffer. Filled while
    // vertices are written and read when the index lists are translated.
    std::vector<std::vector<uint32_t>> remap; // per source geoset
    std::vector<uint8_t> verts;
    uint32_t written;
    std::vector<uint16_t> tris[MODEL_GEOSET_LEVELS];
};

// Gives equal paths from different files one shared entry, which is what lets ComboSetEqual
// compare textures by number.
struct PathList {
    std::vector<std::u16string> paths;
    std::unordered_map<std::u16string, uint32_t> index; // keyed by the upper-cased path

    // Only a to z are folded for the lookup, and the list keeps the spelling seen first:
    // "Skin/Arm" followed by "SKIN/ARM" gives entry 0 both times, stored as "Skin/Arm".
    uint32_t FindOrAdd(const char16_t* path) {
        std::u16string key(path);
        for (char16_t& c : key)
            if (c >= u'a' && c <= u'z')
                c = (char16_t)(c - u'a' + u'A');
        auto found = index.find(key);
        if (found != index.end())
            return found->second;
        const uint32_t at = (uint32_t)paths.size();
        paths.emplace_back(path);
        index.emplace(std::move(key), at);
        return at;
    }
};

// The fate of one source bone, indexed by its number in the skeleton before pruning. The two
// output numbers differ: animIndex counts every kept bone, transform only those in state 1. For
// states 1, 2, 0, 1 animIndex becomes 0, 1, -1, 2 and transform 0, -1, -1, 1.
struct TransformRec {
    uint32_t state; // 0 unused, 1 used, 2 parent or action-point carrier only
    int32_t animIndex;
    int32_t transform; // output vertex-transform index, -1 none
    uint32_t actionPoints;
};

// The emitter is a running number over the combos' emitters, or -1 for a point of the skeleton
// itself. It travels through the sort so that each emitter can find its point afterwards.
struct ActionRec {
    MdlActionPoint point;
    int32_t emitter;
};

// The working state of one combine, passed from step to step. It owns the combos until
// ModelCombineGeometry deletes them.
struct Table {
    CModelGeometryRecord* target;
    CModelSkeletonRecord* skeleton;
    const HGrTexture* blitTexs;
    bool blitMode;
    std::vector<Combo*> combos;
    std::unordered_multimap<uint32_t, Combo*> comboHash;
    PathList textures, mtlFiles;
    // The texture entry chosen for each blit slot, -1 while the slot has none.
    int32_t blitCache[MODEL_BLIT_SLOTS];
    uint32_t blitSlotsUsed;
    uint32_t layeredMtlCount, shaderCount;
    uint32_t binaryMtlCount, binaryTextureCount, binaryMtlConstCount, binaryMtlUVAnimCount;
    std::vector<TransformRec> transforms;
    std::unordered_multimap<uint32_t, SeamVertex*> seamHash;
    // Seam vertices in order of discovery. Step 3 marks bones as it goes, so the order can change
    // the result, and walking the unordered hash would leave that order unspecified.
    std::vector<SeamVertex*> seamOrder;
    uint32_t outputTransforms;
    std::vector<uint32_t> emitterActionPoints; // per emitter in combo order, its new action point
};

// ---- materials ---------------------------------------------------------------------------------

uint32_t ComboTextureFind(Table& tbl, const CModelGeometryRecord* file, uint32_t blitWord, const char16_t* path) {
    // The slot is the low five bits; a value of MODEL_BLIT_SLOTS or more means the layer uses no
    // slot. The first texture seen for a slot stands for that slot in the whole combine, so later
    // layers on the same slot get its entry whatever path they name. That lets their materials
    // fall into one combo.
    const uint32_t slot = blitWord & 0x1F;
    if (slot < MODEL_BLIT_SLOTS && tbl.blitCache[slot] >= 0)
        return (uint32_t)tbl.blitCache[slot];
    char16_t joined[COMBINE_PATH_CHARS];
    ModelJoinPath(file, path, joined, COMBINE_PATH_CHARS);
    const uint32_t entry = tbl.textures.FindOrAdd(joined);
    if (slot < MODEL_BLIT_SLOTS) {
        tbl.blitCache[slot] = (int32_t)entry;
        ++tbl.blitSlotsUsed;
    }
    return entry;
}

// True only in blit mode, for a layer that draws from a slot whose texture the caller did not
// supply. Such a material is dropped without a log entry, because the data itself is not at fault.
bool BlitSlotMissing(const Table& tbl, uint32_t blitWord) {
    const uint32_t slot = blitWord & 0x1F;
    return tbl.blitMode && slot < MODEL_BLIT_SLOTS && !tbl.blitTexs[slot];
}

// Two materials may share a combo when nothing that reaches the output would differ between them.
// The type is compared first because mtlIndex and firstLayer count within the layered or the
// binary tables, depending on it.
bool ComboSetEqual(const Combo& a, const Combo& b) {
    if (a.mtlType != b.mtlType || a.track != b.track || a.layerCount != b.layerCount)
        return false;
    if (a.mtlType != BINARY_MTL) {
        const ModelLayeredMtl& ma = a.file->m_layeredMtls[a.mtlIndex];
        const ModelLayeredMtl& mb = b.file->m_layeredMtls[b.mtlIndex];
        if (ma.flags != mb.flags || ma.flags2 != mb.flags2 || ma.sortOrder != mb.sortOrder ||
            ma.colorTrackHash != mb.colorTrackHash || ma.pixelShader != mb.pixelShader)
            return false;
        for (uint32_t i = 0; i < a.layerCount; ++i) {
            // These are combined-list entries, so the same path in two files compares equal. The
            // word is compared whole, including the file's own texture number in its low bits.
            if (a.layers[i].texture != b.layers[i].texture || a.layers[i].word != b.layers[i].word)
                return false;
            for (unsigned arr : {MODEL_LAYER_FLAGS, MODEL_LAYER_TEXSET, MODEL_LAYER_XFORM_HASH, MODEL_LAYER_TEXOP}) {
                if (a.file->m_layers[arr][a.firstLayer + i] != b.file->m_layers[arr][b.firstLayer + i])
                    return false;
            }
            if ((a.file->m_layers[MODEL_LAYER_BLIT_SLOT][a.firstLayer + i] & 0x1F) !=
                (b.file->m_layers[MODEL_LAYER_BLIT_SLOT][b.firstLayer + i] & 0x1F))
                return false;
        }
        return true;
    }
    // Layers, constants and transforms are compared one by one below. That stays in range because
    // their counts were found equal first and each combo's ranges were checked when it was built.
    const ModelBinaryMtls& ta = a.file->m_binaryMtls;
    const ModelBinaryMtls& tb = b.file->m_binaryMtls;
    const ModelBinaryMtl& ma = ta.mtls[a.mtlIndex];
    const ModelBinaryMtl& mb = tb.mtls[b.mtlIndex];
    if (a.mtlFile != b.mtlFile || ma.fileIndex != mb.fileIndex || ma.flags != mb.flags || ma.flags2 != mb.flags2 ||
        ma.colorTrackHash != mb.colorTrackHash || ma.xformCount != mb.xformCount ||
        ma.endConst - ma.firstConst != mb.endConst - mb.firstConst)
        return false;
    for (uint32_t i = 0; i < a.layerCount; ++i) {
        const ModelBinaryLayer& la = ta.layers[a.firstLayer + i];
        const ModelBinaryLayer& lb = tb.layers[b.firstLayer + i];
        if (a.layers[i].texture != b.layers[i].texture || la.texIndex != lb.texIndex ||
            (la.blitSlot & 0x1F) != (lb.blitSlot & 0x1F) || la.flags != lb.flags)
            return false;
    }
    for (uint32_t i = 0; i < ma.endConst - ma.firstConst; ++i) {
        const ModelBinaryConst& ca = ta.consts[ma.firstConst + i];
        const ModelBinaryConst& cb = tb.consts[mb.firstConst + i];
        if (ca.flags != cb.flags || ca.trackHash != cb.trackHash)
            return false;
    }
    for (uint32_t i = 0; i < ma.xformCount; ++i) {
        if (a.xformHash[i] != b.xformHash[i])
            return false;
    }
    return true;
}

// First binary layer and texture transform of binary material m.
void BinaryFirsts(const ModelBinaryMtls& b, uint32_t m, uint32_t* layer, uint32_t* xform) {
    *layer = *xform = 0;
    // A binary material does not store where its layers and transforms start; they lie in material
    // order, so the start is the sum over the materials before it. With layer counts 2, 3, 1
    // material 2 starts at layer 5. The caller must have checked m against the material count.
    for (uint32_t i = 0; i < m; ++i) {
        *layer += b.mtls[i].layerCount;
        *xform += b.mtls[i].xformCount;
    }
}

// The combo of a material of a file on a track, found or made; null when the
// material cannot be combined. vertices: what the caller will add to it.
Combo* ComboSetFind(Table& tbl, const CModelGeometryRecord* file, uint32_t mtlIndex, uint32_t track,
                    uint32_t vertices) {
    // A candidate is filled in first and then compared with the known combos. It is deleted when
    // the material is rejected or an equal open combo exists, and otherwise passes into
    // tbl.combos.
    Combo* combo = new Combo{};
    combo->file = file;
    combo->track = track;
    const auto reject = [&](const char* check) -> Combo* {
        if (check)
            MdlReportBadData(check);
        delete combo;
        return nullptr;
    };
    // Material numbers run through the layered table first and go on into the binary one, so with
    // 3 layered materials number 4 is binary material 1.
    if (mtlIndex < file->m_layeredMtlCount) {
        combo->mtlType = 0;
        combo->mtlIndex = mtlIndex;
        uint32_t first = 0;
        for (uint32_t i = 0; i < mtlIndex; ++i)
            first += file->m_layeredMtls[i].layerCount;
        const ModelLayeredMtl& mtl = file->m_layeredMtls[mtlIndex];
        if (mtl.layerCount > MAX_COMBO_LAYERS)
            return reject("mtlData->shaderCount < arrsize(combo->texPathIndex)");
        if (first + mtl.layerCount > file->m_layeredLayerCount)
            return reject("shaderIndex + mtlData->shaderCount <= shaderCount");
        combo->firstLayer = first;
        combo->layerCount = mtl.layerCount;
        uint32_t* const* t = file->m_layers;
        for (uint32_t i = 0; i < mtl.layerCount; ++i) {
            // Missing blit textures are looked for before any layer is resolved, so a material
            // dropped for this reason adds no paths to the texture list.
            if (BlitSlotMissing(tbl, t[MODEL_LAYER_BLIT_SLOT][first + i]))
                return reject(nullptr);
        }
        for (uint32_t i = 0; i < mtl.layerCount; ++i) {
            const uint32_t k = first + i;
            combo->xformHash[i] = t[MODEL_LAYER_XFORM_HASH][k];
            // This is logged but does not drop the material; the hash is carried over all the
            // same.
            if (combo->xformHash[i] && !(t[MODEL_LAYER_FLAGS][k] & 0x800))
                MdlReportBadData("shaders.texFlags[shaderIndex + i] & GR_TEXFLAG_TRANSFORM");
            const uint32_t word = t[MODEL_LAYER_TEXINDEX][k];
            if ((word & 0x7F) >= file->m_textureCount)
                return reject("texPathIndex < texPathCount");
            combo->layers[i] = {
                ComboTextureFind(tbl, file, t[MODEL_LAYER_BLIT_SLOT][k], file->m_textureNames[word & 0x7F]), word};
        }
        // The hash uses only values that ComboSetEqual also compares, so equal materials land in
        // the same bucket. A field added here must be added there too, or equal combos would be
        // missed.
        combo->hash = mtl.flags;
        for (uint32_t i = 0; i < mtl.layerCount; ++i)
            combo->hash = Rotl3(combo->hash ^ t[MODEL_LAYER_FLAGS][first + i] ^ t[MODEL_LAYER_TEXOP][first + i]);
    } else {
        const ModelBinaryMtls& b = file->m_binaryMtls;
        const uint32_t m = mtlIndex - file->m_layeredMtlCount;
        if (m >= b.mtlCount)
            return reject("mtlIndex < layeredMtls.mtlCount+binaryMtls.mtlCount");
        combo->mtlType = BINARY_MTL;
        combo->mtlIndex = m;
        const ModelBinaryMtl& mtl = b.mtls[m];
        uint32_t firstLayer, firstXform;
        BinaryFirsts(b, m, &firstLayer, &firstXform);
        // Up to 16 transforms fit because xformHash has 16 entries and uses the last one, unlike
        // the layers.
        if (mtl.layerCount > MAX_COMBO_LAYERS || mtl.xformCount > MAX_COMBO_LAYERS + 1)
            return reject("mtlData->shaderCount < arrsize(combo->texPathIndex)");
        if (firstLayer + mtl.layerCount > b.layerCount || firstXform + mtl.xformCount > b.xformCount ||
            mtl.endConst > b.constCount || mtl.firstConst > mtl.endConst)
            return reject("binary material tables");
        if (mtl.fileIndex >= file->m_materialFileCount)
            return reject("mtlData->kmatIndex < kmatPathCount");
        combo->firstLayer = firstLayer;
        combo->layerCount = mtl.layerCount;
        for (uint32_t i = 0; i < mtl.layerCount; ++i) {
            if (BlitSlotMissing(tbl, b.layers[firstLayer + i].blitSlot))
                return reject(nullptr);
        }
        // The texture numbers are all checked before the first path is added, so a rejected binary
        // material leaves nothing in the texture or material-file lists.
        for (uint32_t i = 0; i < mtl.layerCount; ++i) {
            const ModelBinaryLayer& layer = b.layers[firstLayer + i];
            if ((layer.texIndex & 0x7F) >= file->m_textureCount)
                return reject("texPathIndex < texPathCount");
        }
        char16_t joined[COMBINE_PATH_CHARS];
        ModelJoinPath(file, file->m_materialFiles[mtl.fileIndex], joined, COMBINE_PATH_CHARS);
        combo->mtlFile = tbl.mtlFiles.FindOrAdd(joined);
        for (uint32_t i = 0; i < mtl.layerCount; ++i) {
            const ModelBinaryLayer& layer = b.layers[firstLayer + i];
            combo->layers[i] = {
                ComboTextureFind(tbl, file, layer.blitSlot, file->m_textureNames[layer.texIndex & 0x7F]),
                layer.texIndex};
        }
        for (uint32_t i = 0; i < mtl.xformCount; ++i)
            combo->xformHash[i] = b.xforms[firstXform + i].hash;
        // The file and texture entries are combined-list numbers, so the hash agrees between
        // source files that number their own lists differently.
        combo->hash = combo->mtlFile;
        for (uint32_t i = 0; i < mtl.layerCount; ++i)
            combo->hash = Rotl3(combo->hash ^ combo->layers[i].texture);
    }
    auto range = tbl.comboHash.equal_range(combo->hash);
    for (auto it = range.first; it != range.second; ++it) {
        Combo* other = it->second;
        if (other->closed || !ComboSetEqual(*other, *combo))
            continue;
        // The sum is taken in 64 bits so that a huge count from a file cannot wrap. A combo with
        // 40,000 vertices asked to take 30,000 more would reach 70,000, so it is closed. Clouds
        // and cloths pass 0 and still join a combo that is exactly full.
        if ((uint64_t)other->vertexCount + vertices > MAX_COMBO_VERTICES) {
            // Its indices are 16-bit: this geoset opens a further combo of the material.
            other->closed = true;
            continue;
        }
        delete combo;
        return other;
    }
    tbl.comboHash.emplace(combo->hash, combo);
    tbl.combos.push_back(combo);
    // These totals size the output material tables in WriteMaterials. They are raised only when a
    // combo is really added, so they match what is written there.
    if (combo->mtlType == BINARY_MTL) {
        const ModelBinaryMtl& mtl = file->m_binaryMtls.mtls[combo->mtlIndex];
        ++tbl.binaryMtlCount;
        tbl.binaryTextureCount += mtl.layerCount;
        tbl.binaryMtlConstCount += mtl.endConst - mtl.firstConst;
        tbl.binaryMtlUVAnimCount += mtl.xformCount;
    } else {
        ++tbl.layeredMtlCount;
        tbl.shaderCount += combo->layerCount;
    }
    return combo;
}

// ---- gather ------------------------------------------------------------------------------------

bool GeosetFormatOk(const ModelGeoset& g) {
    const uint32_t fvf = g.header.fvf;
    const struct {
        bool ok;
        const char* check;
    } checks[] = {
        {(fvf & GR_FVF_POSITION) != 0, "geoHdr.fvf & GR_FVF_POSITION"},
        {(fvf & GR_FVF_GROUP) != 0, "geoHdr.fvf & GR_FVF_GROUP"},
        {(fvf & GR_FVF_NORMAL) != 0, "geoHdr.fvf & GR_FVF_NORMAL"},
        {!(fvf & GR_FVF_DIFFUSE), "! (geoHdr.fvf & GR_FVF_DIFFUSE)"},
    };
    for (const auto& c : checks) {
        if (!c.ok) {
            MdlReportBadData(c.check);
            return false;
        }
    }
    return true;
}

// Each cloud joins the combo of its material with its emitters; an emitter whose action
// point the skeleton lacks is left out, since it would hang on nothing.
void GatherClouds(Table& tbl, const CModelGeometryRecord* file, const std::vector<uint32_t>& cloudTrack) {
    const ModelSkeletonFields& s = tbl.skeleton->m_s;
    uint64_t nextItem = 0; // the clouds' particle items lie one after another
    for (uint32_t i = 0; i < file->m_cloudCount; ++i) {
        const MdlCloud& cloud = file->m_sClouds[i];
        const uint64_t firstItem = nextItem;
        // The running start advances even for a cloud that is then skipped, so the clouds after it
        // still find their own items. With item counts 4 and 6 the second cloud starts at item 4,
        // whatever becomes of the first.
        nextItem += cloud.items;
        if (firstItem + cloud.items > file->m_particleItemCount) {
            MdlReportBadData("firstItem + cloud->items <= particleItemCount");
            continue;
        }
        // Written as a negated comparison so that a NaN scale is reported as well. The cloud is
        // kept either way.
        if (!(cloud.scale >= 0))
            MdlReportBadData("cloud->scale >= 0");
        Combo* combo = ComboSetFind(tbl, file, cloud.material, cloudTrack[i], 0);
        if (!combo)
            continue;
        // The emitter stores the cloud's place within its combo, not within the file.
        // ModelCombineWriteClouds later adds the number of clouds in the combos before it.
        const uint32_t at = (uint32_t)combo->clouds.size();
        combo->clouds.push_back(SourceObject{file, i, (uint32_t)firstItem});
        for (uint32_t e = 0; e < file->m_emitterCount; ++e) {
            if (file->m_emitterCloud[e] != i)
                continue;
            const uint32_t point = file->m_emitters[e].actionPoint;
            if (point >= s.m_actionPointCount || s.m_actionPoints[point].word16 >= s.m_boneCount) {
                MdlReportBadData("emitter->actionPoint < actionPointCount");
                continue;
            }
            combo->emitters.push_back(SourceEmitter{file, e, at});
        }
    }
}

// Sorts one file's objects into combos. Clouds come first, then cloths, then geosets, and since
// combos are numbered in order of creation this order also decides the output material numbers.
void ModelCombineGather(Table& tbl, const CModelGeometryRecord* file) {
    // Tracks of the file's objects (1-based, 0 none).
    std::vector<uint32_t> geosetTrack(file->m_geoCount, 0);
    std::vector<uint32_t> cloudTrack(file->m_cloudCount, 0), clothTrack(file->m_clothCount, 0);
    // Stored as t + 1 so that 0 can mean no track. An object named by several lists keeps the last
    // of them.
    for (uint32_t t = 0; t < file->m_visListCount; ++t) {
        const ModelVisList& list = file->m_visLists[t];
        for (uint32_t k = 0; k < list.count; ++k) {
            const ModelVisObject& obj = list.objects[k];
            switch (obj.type) {
                case VISOBJ_GEOSET:
                    if (obj.index < file->m_geoCount)
                        geosetTrack[obj.index] = t + 1;
                    break;
                case VISOBJ_CLOUD:
                    if (obj.index < file->m_cloudCount)
                        cloudTrack[obj.index] = t + 1;
                    break;
                case VISOBJ_CLOTH:
                    if (obj.index < file->m_clothCount)
                        clothTrack[obj.index] = t + 1;
                    break;
                case VISOBJ_ACTION_POINT:
                    break; // action points come from the skeleton
                case VISOBJ_LIGHT:
                    LogMsgAnsi(LOG_ERROR, "unsupported visobject");
                    break;
                default:
                    MdlReportBadData("No valid case for switch variable 'objCurr->type'");
                    break;
            }
        }
    }
    // Lights, lightning and streaks are not carried into a composite.
    if (file->m_lightCount)
        MdlReportBadData("!geomPtrs[i]->m_lightCount");
    if (file->m_lightningCount)
        MdlReportBadData("!geomPtrs[i]->m_lightningSystemCount");
    if (file->m_streakObjCount)
        MdlReportBadData("!geomPtrs[i]->m_streakSystemCount");
    GatherClouds(tbl, file, cloudTrack);
    for (uint32_t i = 0; i < file->m_clothCount; ++i) {
        // The record's size is checked here because ModelClothMaterial reads the material out of
        // the record just below.
        if (!file->m_cloths || !file->m_clothBytes || file->m_clothBytes[i] < MdlRecordSize<MdlCloth>()) {
            MdlReportBadData("cloth record");
            continue;
        }
        Combo* combo = ComboSetFind(tbl, file, ModelClothMaterial(file, i), clothTrack[i], 0);
        if (combo)
            combo->cloths.push_back(SourceObject{file, i, 0});
    }
    for (uint32_t i = 0; i < file->m_geoCount; ++i) {
        const ModelGeoset& g = file->m_geosets[i];
        if (!GeosetFormatOk(g))
            continue;
        Combo* combo = ComboSetFind(tbl, file, g.header.material, geosetTrack[i], g.header.vertices);
        if (!combo)
            continue;
        // The test is for geosets, not for a new combo, because a cloud or cloth may have created
        // the combo before any vertex format was known. The first geoset then settles the format,
        // and one with another format is left out, as a vertex buffer has a single stride.
        if (combo->geosets.empty()) {
            combo->fvf = g.header.fvf;
            combo->vertexSize = GrFvfGetVertexSize(g.header.fvf);
        } else if (combo->fvf != g.header.fvf) {
            MdlReportBadData("combo->fvf == geoHdr.fvf");
            continue;
        }
        combo->geosets.push_back(SourceGeoset{file, &g, {}});
        // Counts grow only for accepted geosets. ComboSetFind tests the vertex total against the
        // limit, and the write steps use both as capacities.
        combo->vertexCount += g.header.vertices;
        for (unsigned level = 0; level < MODEL_GEOSET_LEVELS; ++level)
            combo->indexCounts[level] += g.header.indices[level];
    }
}

// ---- bone groups and seams -------------------------------------------------------------------

uint32_t IdsHash(unsigned count, const uint32_t* ids) {
    uint32_t h = 0;
    for (unsigned i = 0; i < count; ++i)
        h = Rotl3(h ^ ids[i]);
    return h;
}

// Finds or creates the combo's group for a set of bones. Sorting makes {5, 2} and {2, 5} the same
// group; repeated ids are not removed, so {3, 3} and {3} stay apart. A new group joins groupOrder,
// so NumberGroups must run after the last call.
GroupData* GroupDataFind(Combo& combo, unsigned count, const uint32_t* idsIn) {
    if (count > MAX_TRANSFORM_IDS) {
        MdlReportBadData("transformCount <= MAX_TRANSFORM_IDS");
        count = MAX_TRANSFORM_IDS;
    }
    uint32_t ids[MAX_TRANSFORM_IDS];
    std::copy(idsIn, idsIn + count, ids);
    std::sort(ids, ids + count);
    const uint32_t h = IdsHash(count, ids);
    // Indexing the map creates a null head for a new hash, and the reference stays good for the
    // update below because nothing is inserted in between.
    GroupData*& head = combo.groupHash[h];
    for (GroupData* g = head; g; g = g->nextInHash) {
        if (g->count == count && std::equal(ids, ids + count, g->ids))
            return g;
    }
    GroupData* g = PoolNew<GroupData>(&s_groupPool, "GroupData");
    g->output = -1;
    g->count = count;
    std::copy(ids, ids + count, g->ids);
    g->nextInHash = head;
    head = g;
    combo.groupOrder.push_back(g);
    return g;
}

// Appends at the tail, so vertices keep their source order within a group. Flag 1 is what makes
// the group count as needed.
void GroupAppend(GroupData* g, CopyVertex* cv) {
    cv->group = g;
    cv->prev = g->tail;
    cv->next = nullptr;
    (g->tail ? g->tail->next : g->head) = cv;
    g->tail = cv;
    g->flags |= 1;
}

// Unlinks a record that is still in its group's list. Only flag 1 is cleared when the list runs
// empty; a group that a cloth uses keeps flag 2 and is still numbered.
void GroupRemove(CopyVertex* cv) {
    GroupData* g = cv->group;
    (cv->prev ? cv->prev->next : g->head) = cv->next;
    (cv->next ? cv->next->prev : g->tail) = cv->prev;
    cv->prev = cv->next = nullptr;
    if (!g->head)
        g->flags &= ~1u;
}

// Ids beyond the skeleton are passed over here without a log entry; OutputTransform reports them
// if such a group is written.
void MarkUsed(Table& tbl, const GroupData* g) {
    for (unsigned i = 0; i < g->count; ++i) {
        if (g->ids[i] < tbl.transforms.size())
            tbl.transforms[g->ids[i]].state = 1;
    }
}

// Where the bone words of an expanded cloth record lie: the bone-set sizes (`a`
// words), the bone ids (`b` words), and the 36-byte attachment records whose second
// word is a bone. False when the record is shorter than its own counts say.
struct ClothLayout {
    MdlCloth header;
    size_t sets, ids, attachments;
};

// Between the bone ids and the attachments lie the locked words, the vertices with their texture
// sets, and the 16-bit indices. With a=2, b=5, locked=3, 10 vertices, 1 texture set and 30 indices
// the ids start 8 bytes after the header and the attachments 32 + 200 + 60 bytes later, at 300.
// ModelCombineObjectGroups and ModelCombineWriteCloths both rely on these offsets.
bool ClothLayoutOf(const uint8_t* record, uint32_t bytes, ClothLayout* out) {
    if (bytes < MdlRecordSize<MdlCloth>())
        return false;
    MdlRecordLoad(record, &out->header);
    const MdlCloth& h = out->header;
    out->sets = MdlRecordSize<MdlCloth>();
    out->ids = out->sets + 4ull * h.a;
    out->attachments = out->ids + 4ull * ((uint64_t)h.b + h.locked) + (uint64_t)h.vertices * (12 + 8ull * h.texSets) +
                       2ull * h.indices0;
    return out->ids + 4ull * h.b <= bytes && out->attachments + 36ull * h.records36 <= bytes;
}

// Copied bytewise because the bone words of a cloth record need not be aligned.
uint32_t ReadWord(const uint8_t* at) {
    uint32_t value;
    memcpy(&value, at, sizeof(value));
    return value;
}

void MarkTransform(Table& tbl, uint32_t id) {
    if (id < tbl.transforms.size())
        tbl.transforms[id].state = 1;
    else
        MdlReportBadData("transform < animCount");
}

// Step 1 for the cloths and clouds of a combo: each cloth's bone sets and each of its
// attachments' bones become groups of the combo (flag 2), and the bones that cloths
// and clouds ride on are used.
void ModelCombineObjectGroups(Table& tbl, Combo& combo) {
    for (const SourceObject& src : combo.cloths) {
        const uint8_t* record = src.file->m_cloths[src.index];
        ClothLayout l;
        if (!ClothLayoutOf(record, src.file->m_clothBytes[src.index], &l)) {
            MdlReportBadData("cloth record");
            continue;
        }
        uint32_t at = 0;
        for (uint32_t k = 0; k < l.header.a; ++k) {
            uint32_t count = ReadWord(record + l.sets + 4ull * k);
            // The running position never passes b, so the subtraction cannot wrap. A count that
            // reaches beyond the bone list is cut to what is left, and the sets after it then come
            // out empty.
            if (count > l.header.b - at) {
                MdlReportBadData("transCount==cloth.transCount");
                count = l.header.b - at;
            }
            uint32_t ids[MAX_TRANSFORM_IDS];
            const uint32_t kept = std::min<uint32_t>(count, MAX_TRANSFORM_IDS);
            for (uint32_t j = 0; j < kept; ++j) {
                ids[j] = ReadWord(record + l.ids + 4ull * (at + j));
                MarkTransform(tbl, ids[j]);
            }
            if (count > MAX_TRANSFORM_IDS)
                MdlReportBadData("transformCount <= MAX_TRANSFORM_IDS");
            // Flag 2 keeps the group in the output tables even when no vertex uses it.
            if (kept)
                GroupDataFind(combo, kept, ids)->flags |= 2;
            // Moves on by the full count, not by the bones kept, so the next set still starts at
            // its own ids after an oversized one.
            at += count;
        }
        if (at != l.header.b)
            MdlReportBadData("transCount==cloth.transCount");
        for (uint32_t c = 0; c < l.header.records36; ++c) {
            const uint32_t bone = ReadWord(record + l.attachments + 36ull * c + 4);
            MarkTransform(tbl, bone);
            GroupDataFind(combo, 1, &bone)->flags |= 2;
        }
    }
    for (const SourceObject& src : combo.clouds) {
        // A negative slot means the cloud rides on no bone. Marking the bone here gives it a
        // vertex transform, which ModelCombineWriteClouds looks up later.
        const int32_t slot = src.file->m_sClouds[src.index].slot;
        if (slot >= 0)
            MarkTransform(tbl, (uint32_t)slot);
    }
}

// Step 1: the [geoset][group] table of a combo. False drops nothing but reports.
void ModelCombineBoneGroups(Combo& combo) {
    for (SourceGeoset& src : combo.geosets) {
        const ModelGeoset& g = *src.geoset;
        // A geoset without groups is treated as having one, made of the first bone of its table.
        // The group table of a geoset therefore has at least one entry, which the fallback to
        // entry 0 in ModelCombineCopyVertices needs.
        const uint32_t groups = g.header.groups ? g.header.groups : 1;
        uint32_t at = 0;
        for (uint32_t k = 0; k < groups; ++k) {
            uint32_t count = g.header.groups ? g.groupBones[k] : 1;
            // Groups take their bones from the table one after another: sizes {2, 1} over {7, 3,
            // 5} give {3, 7} and {5}. A size that runs past the table is cut to the bones left,
            // possibly to none.
            if (at + count > g.header.boneTable) {
                MdlReportBadData("transforms==transTerm");
                count = at < g.header.boneTable ? g.header.boneTable - at : 0;
            }
            // Gives the lookup a valid pointer when the group is empty.
            uint32_t none = 0;
            src.groups.push_back(GroupDataFind(combo, count, count ? g.boneTable + at : &none));
            at += count;
        }
    }
}

bool TexcoordsEqual(const Combo& combo, const CopyVertex* a, const CopyVertex* b) {
    return ModelFvfTexcoordsEqual(combo.fvf, combo.vertexSize, a->source, b->source) != 0;
}

// The key sum only picks the bucket; both keys are then compared, since (1, 4) and (2, 3) share
// the sum 5. The lookup spans all combos, so pieces with different materials still meet in the
// same position and normal.
SeamVertex* SeamVertexFind(Table& tbl, uint32_t key1, uint32_t key2, const uint8_t* vertex) {
    auto range = tbl.seamHash.equal_range(key1 + key2);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->key1 == key1 && it->second->key2 == key2)
            return it->second;
    }
    SeamVertex* sv = PoolNew<SeamVertex>(&s_seamVertPool, "SeamVertex");
    sv->key1 = key1;
    sv->key2 = key2;
    memcpy(sv->position, vertex, sizeof(sv->position));
    memcpy(sv->normal, vertex + VERTEX_NORMAL_OFFSET, sizeof(sv->normal));
    sv->weight = 1.0f;
    tbl.seamHash.emplace(key1 + key2, sv);
    tbl.seamOrder.push_back(sv);
    return sv;
}

// A seam record is three words: the vertex number and the two keys. It is copied bytewise, so the
// table may lie at any alignment.
uint32_t LockedWord(const ModelGeoset& g, uint32_t record, unsigned word) {
    uint32_t value;
    memcpy(&value, g.locked + 12ull * record + 4ull * word, sizeof(value));
    return value;
}

// Step 2.
void ModelCombineCopyVertices(Table& tbl, Combo& combo) {
    // Cuts each geoset into single seam vertices and runs of ordinary vertices with one bone
    // group. With 10 vertices, a seam at 4 and a group change at 7 the records cover 0-3, 4, 5-6
    // and 7-9.
    for (uint32_t s = 0; s < combo.geosets.size(); ++s) {
        SourceGeoset& src = combo.geosets[s];
        const ModelGeoset& g = *src.geoset;
        const uint8_t* vertices = (const uint8_t*)g.vertices;
        const uint32_t size = combo.vertexSize;
        // Only the low byte of the word names the group. A number beyond the geoset's table falls
        // back to group 0 so that the lookup stays inside it.
        const auto groupOf = [&](uint32_t v) {
            uint32_t word;
            memcpy(&word, vertices + (size_t)v * size + VERTEX_GROUP_OFFSET, sizeof(word));
            word &= 0xFF;
            return word < src.groups.size() ? word : 0u;
        };
        uint32_t seam = 0;
        uint32_t v = 0;
        const uint32_t n = g.header.vertices;
        // Seam records out of order or beyond the vertices are skipped.
        const auto nextSeam = [&]() -> uint32_t {
            while (seam < g.header.locked && LockedWord(g, seam, 0) < v) {
                MdlReportBadData("seamTerm==currSeamVert");
                ++seam;
            }
            // The value returned when no seam records are left is above any vertex number, so the
            // run below is then limited by n alone.
            return seam < g.header.locked ? LockedWord(g, seam, 0) : 0xFFFFFFFFu;
        };
        while (v < n) {
            if (nextSeam() == v) {
                const uint8_t* vertex = vertices + (size_t)v * size;
                SeamVertex* sv = SeamVertexFind(tbl, LockedWord(g, seam, 1), LockedWord(g, seam, 2), vertex);
                GroupData* group = src.groups[groupOf(v)];
                CopyVertex* cv = PoolNew<CopyVertex>(&s_copyPool, "CopyVertex");
                cv->source = vertex;
                cv->first = v;
                cv->count = 1;
                cv->geoset = s;
                // The bones of a seam vertex are only noted here and not marked as used. Step 3
                // can then leave out bones that nothing but the seam would keep alive.
                SeamGroup* sg = PoolNew<SeamGroup>(&s_seamGroupPool, "SeamGroup");
                sg->group = group;
                sg->next = sv->groups;
                sv->groups = sg;
                SeamCopyCmd* match = nullptr;
                for (SeamCopyCmd* cmd = sv->cmds; cmd && !match; cmd = cmd->next) {
                    // Copies merge only inside one combo, since each combo has its own vertex
                    // buffer, and only with equal texture coordinates, since the output vertex can
                    // hold one set. Positions and normals need no test, as they are overwritten
                    // with the shared ones.
                    if (cmd->combo == &combo && TexcoordsEqual(combo, cmd->cv, cv))
                        match = cmd;
                }
                if (match) {
                    // A merged copy goes into the command's list and into no group, so it is not
                    // written; the write step points its index at the vertex it merged with.
                    cv->next = match->verts;
                    match->verts = cv;
                } else {
                    SeamCopyCmd* cmd = PoolNew<SeamCopyCmd>(&s_seamCmdPool, "SeamCopyCmd");
                    cmd->cv = cv;
                    cmd->group = group;
                    cmd->combo = &combo;
                    cmd->next = sv->cmds;
                    sv->cmds = cmd;
                    cv->seamVert = sv;
                    GroupAppend(group, cv);
                }
                ++seam;
                ++v;
                continue;
            }
            const uint32_t group = groupOf(v);
            const uint32_t stop = std::min(nextSeam(), n);
            // Starting one past v guarantees progress. The vertex at v is not a seam here, so the
            // next seam lies beyond it and the run ends before that seam.
            uint32_t end = v + 1;
            while (end < stop && groupOf(end) == group)
                ++end;
            GroupData* gd = src.groups[group];
            // Ordinary vertices mark their bones at once. Together with the cloths and clouds
            // marked earlier this gives step 3 its picture of the bones in use, so this step must
            // finish for all combos before step 3 starts.
            MarkUsed(tbl, gd);
            CopyVertex* cv = PoolNew<CopyVertex>(&s_copyPool, "CopyVertex");
            cv->source = vertices + (size_t)v * size;
            cv->first = v;
            cv->count = end - v;
            cv->geoset = s;
            GroupAppend(gd, cv);
            v = end;
        }
        if (seam != g.header.locked)
            MdlReportBadData("seamTerm==currSeamVert");
    }
}

// Step 3: each seam vertex follows the union of the used bones of its occurrences.
void ModelCombineSeamGroups(Table& tbl) {
    for (SeamVertex* sv : tbl.seamOrder) {
        uint32_t ids[MAX_TRANSFORM_IDS];
        unsigned count = 0;
        bool reported = false;
        for (SeamGroup* sg = sv->groups; sg; sg = sg->next) {
            for (unsigned i = 0; i < sg->group->count; ++i) {
                const uint32_t id = sg->group->ids[i];
                // Bones not in use so far are skipped. Occurrences {1, 2} and {2, 5} give {1, 2,
                // 5}, or just {1, 2} when nothing else uses bone 5. The occurrence list runs from
                // the latest to the earliest, so past four bones the earlier occurrences lose
                // theirs.
                if (id >= tbl.transforms.size() || !tbl.transforms[id].state || std::count(ids, ids + count, id))
                    continue;
                if (count == MAX_TRANSFORM_IDS) {
                    if (!reported)
                        LogMsgAnsi(LOG_ERROR, "too many seam groups for combine");
                    reported = true;
                    continue;
                }
                ids[count++] = id;
            }
        }
        // When no occurrence has a bone in use, the copies stay in their own groups, and those
        // groups' bones are marked so that they get output transforms.
        if (!count) {
            for (SeamGroup* sg = sv->groups; sg; sg = sg->next)
                MarkUsed(tbl, sg->group);
            continue;
        }
        for (SeamCopyCmd* cmd = sv->cmds; cmd; cmd = cmd->next) {
            // The union is looked up in each command's own combo because group tables are not
            // shared. Moving the copy out of its old group can leave that group unused, so it is
            // not numbered.
            GroupData* target = GroupDataFind(*cmd->combo, count, ids);
            if (target == cmd->cv->group)
                continue;
            GroupRemove(cmd->cv);
            GroupAppend(target, cmd->cv);
            cmd->group = target;
        }
    }
}

// Step 4.
void NumberGroups(Table& tbl) {
    bool reported = false;
    for (Combo* combo : tbl.combos) {
        int32_t next = 0;
        // Numbers follow groupOrder without gaps. ModelCombineWriteGeosets walks the same order
        // and skips the same groups, so a group's number is also its position in the output bone
        // counts.
        for (GroupData* g : combo->groupOrder) {
            if (g->flags)
                g->output = next++;
        }
        if (next > 256 && !reported) {
            FileDisplayName shown;
            ModelDisplayName(tbl.skeleton->GetName(), &shown);
            LogMsgAnsi(LOG_ERROR, "Too many groups for '%s'", shown.text);
            reported = true;
        }
    }
}

// ---- transforms --------------------------------------------------------------------------------

// The deformer sets name bones 1-based: they follow the kept transforms, and a
// dropped bone becomes 0, which names none. The sets and their pointers are one block.
void RemapDeformers(CModelSkeletonRecord* rec, const std::vector<TransformRec>& tr) {
    ModelSkeletonFields& f = rec->m_s;
    if (!f.m_deformerCount || !f.m_deformers)
        return;
    size_t words = 0;
    // Word 3 of a set is its bone count and four words precede the ids. A null set still gets a
    // header of four zero words, so the new pointers are all valid.
    for (uint32_t i = 0; i < f.m_deformerCount; ++i)
        words += 4 + (f.m_deformers[i] ? f.m_deformers[i][3] : 0);
    uint8_t* block = (uint8_t*)MemNew(f.m_deformerCount * sizeof(ModelDeformerSet) + words * 4);
    ModelDeformerSet* sets = (ModelDeformerSet*)block;
    uint32_t* out = (uint32_t*)(sets + f.m_deformerCount);
    for (uint32_t i = 0; i < f.m_deformerCount; ++i) {
        const uint32_t* set = f.m_deformers[i];
        sets[i] = out;
        if (!set) {
            memset(out, 0, 16);
            out += 4;
            continue;
        }
        memcpy(out, set, 16);
        for (uint32_t b = 0; b < set[3]; ++b) {
            const uint32_t bone = set[4 + b];
            // The ids are shifted by one on both sides: bone 5 is entry 4, and if that entry
            // became kept bone 2 the set stores 3.
            out[4 + b] =
                bone && bone - 1 < tr.size() && tr[bone - 1].animIndex >= 0 ? (uint32_t)tr[bone - 1].animIndex + 1 : 0;
        }
        out += 4 + set[3];
    }
    // A block shared with the parent belongs to the parent, so it is only let go of here, not
    // freed.
    if (!rec->m_parent || rec->m_parent->m_s.m_deformers != f.m_deformers)
        MemDelete(f.m_deformers);
    f.m_deformers = sets;
}

// Steps 7 and 8: the action points sorted by track, the pruned transforms.
void ModelCombineTransforms(Table& tbl, std::vector<uint32_t>* keptOut) {
    CModelSkeletonRecord* skel = tbl.skeleton;
    ModelSkeletonFields& s = skel->m_s;
    std::vector<TransformRec>& tr = tbl.transforms;
    // Action points (not in blit mode), stable by track.
    std::vector<ActionRec> points;
    if (!tbl.blitMode) {
        for (uint32_t i = 0; i < s.m_actionPointCount; ++i) {
            const MdlActionPoint& p = s.m_actionPoints[i];
            if (p.word16 >= tr.size()) {
                MdlReportBadData("actionPoint->transform < animCount");
                continue;
            }
            // A bone that no vertex uses is still kept when an action point hangs on it, but only
            // in state 2, so it takes no vertex transform.
            if (!tr[p.word16].state)
                tr[p.word16].state = 2;
            ++tr[p.word16].actionPoints;
            points.push_back(ActionRec{p, -1});
        }
    }
    // Each cloud emitter hangs on an action point of its own, on the bone of the point
    // it named in its file, after the skeleton's own (the gather checked both indices).
    int32_t emitter = 0;
    for (const Combo* combo : tbl.combos) {
        for (const SourceEmitter& e : combo->emitters) {
            const MdlActionPoint& named = s.m_actionPoints[e.file->m_emitters[e.index].actionPoint];
            MdlActionPoint p{};
            // The new point's track, word20, stays 0, so it sorts ahead of points on a track. With
            // skeleton points on tracks 2, 0, 1 and one emitter the order becomes the track 0
            // point, the emitter's, then tracks 1 and 2, and the emitter gets point 1.
            memcpy(p.xyz, named.xyz, sizeof(p.xyz));
            p.word16 = named.word16;
            if (!tr[p.word16].state)
                tr[p.word16].state = 2;
            ++tr[p.word16].actionPoints;
            // Numbers emitters by combo and then by place in the combo. ModelCombineWriteClouds
            // counts in the same order to find each emitter's point, so the two loops must stay
            // alike.
            points.push_back(ActionRec{p, emitter++});
        }
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const ActionRec& a, const ActionRec& b) { return a.point.word20 < b.point.word20; });
    // Parents of kept transforms are kept.
    for (size_t i = tr.size(); i-- > 0;) {
        if (!tr[i].state) {
            tr[i].animIndex = -1;
            continue;
        }
        const uint32_t parent = s.m_bones[i].flags & 0xFF;
        if (parent && parent - 1 < i && !tr[parent - 1].state)
            tr[parent - 1].state = 2;
        else if (parent && parent - 1 >= i)
            MdlReportBadData("parentId < transformId");
    }
    std::vector<uint32_t> stack;
    std::vector<uint32_t> kept, flags;
    int32_t vertexIndex = 0;
    for (uint32_t i = 0; i < tr.size(); ++i) {
        TransformRec& t = tr[i];
        if (!t.state) {
            t.transform = -1;
            continue;
        }
        t.transform = t.state == 1 ? vertexIndex++ : -1;
        t.animIndex = (int32_t)kept.size();
        const uint32_t parent = s.m_bones[i].flags & 0xFF;
        // The stack holds the chain of kept bones, as numbers plus one, that leads to the previous
        // bone. The pop count is how many entries lie above the parent. With bones 2 and 3 both
        // under bone 1, bone 3 finds the stack {1, 2} and pops one. A root finds no match and pops
        // everything.
        uint32_t pop = (uint32_t)stack.size();
        for (size_t k = stack.size(); k-- > 0;) {
            if (stack[k] == parent) {
                pop = (uint32_t)(stack.size() - 1 - k);
                break;
            }
        }
        // A match leaves at least the parent on the stack, so a pop count equal to the stack's
        // size means the parent is not there.
        if (parent && pop == stack.size())
            MdlReportBadData("(matrixIdTop >= 0) || !parentId");
        if (pop > 0xFF) {
            MdlReportBadData("popCount <= MDLEXP_GEOANIMFLAG_POPCOUNTMASK");
        }
        stack.resize(stack.size() - pop);
        stack.push_back(i + 1);
        uint32_t ap = std::min<uint32_t>(t.actionPoints, 30);
        if (t.actionPoints > 30)
            MdlReportBadData("actionPointCount <= 30");
        // The low byte changes its meaning here from parent number to pop count, and the
        // action-point count goes in from bit 8. A bone kept only as a parent, with one pop, two
        // points and the top bits clear, gets 0x10000201.
        flags.push_back((s.m_bones[i].flags & 0xC0000000u) | (t.state == 2 ? TRANSFORM_PARENT_ONLY : 0) |
                        std::min<uint32_t>(pop, 0xFF) | ap << 8);
        kept.push_back(i);
    }
    tbl.outputTransforms = (uint32_t)vertexIndex;
    // The kept transforms, in the skeleton and in every lineage copy.
    const auto rewrite = [&](CModelSkeletonRecord* rec) {
        ModelSkeletonFields& f = rec->m_s;
        if (f.m_boneCount != s.m_boneCount && rec != skel) {
            MdlReportBadData("srcAnimCount==kin->m_geoAnimCount");
            return;
        }
        // Asks for at least one byte, so the record still gets a block of its own when no bone is
        // kept.
        ModelBone* bones = (ModelBone*)MemNew(std::max<size_t>(1, kept.size() * sizeof(ModelBone)));
        for (size_t k = 0; k < kept.size(); ++k) {
            bones[k] = f.m_bones[kept[k]];
            bones[k].flags = flags[k];
        }
        // A copy frees a block only when it is not its parent's.
        if (!rec->m_parent || rec->m_parent->m_s.m_bones != f.m_bones)
            MemDelete(f.m_bones);
        f.m_bones = bones;
        f.m_boneCount = (uint32_t)kept.size();
        // The bones left on the stack after the last one, which is the number of pops that would
        // empty it.
        f.m_rootDepth = (int32_t)stack.size();
        RemapDeformers(rec, tr);
    };
    // The copies are rewritten before the skeleton. Their bone counts are checked against the
    // skeleton's, which still has to be the count before pruning, and a copy recognises a block
    // shared with the skeleton by comparing pointers, which would fail once the skeleton had a new
    // one.
    for (uint32_t i = 0; i < skel->m_lineageCount; ++i) {
        if (skel->m_lineage[i])
            rewrite(skel->m_lineage[i]);
    }
    rewrite(skel);
    if (stack.size() > 0xFF)
        MdlReportBadData("matrixStack.Count() <= MDLEXP_CHUNKFLAG_LASTPOPCOUNTMASK");
    // The new action points: each transform's in the order of the kept transforms, a
    // transform's own in track order.
    tbl.emitterActionPoints.assign((size_t)emitter, 0);
    // Read after the sort, so k is the point's final number.
    for (size_t k = 0; k < points.size(); ++k) {
        if (points[k].emitter >= 0)
            tbl.emitterActionPoints[(size_t)points[k].emitter] = (uint32_t)k;
    }
    // In blit mode the skeleton's own points were not gathered, so the list is replaced only when
    // there are emitters and then holds just their points.
    if ((!tbl.blitMode && s.m_actionPointCount) || emitter) {
        MdlActionPoint* out = (MdlActionPoint*)MemNew(std::max<size_t>(1, points.size() * sizeof(MdlActionPoint)));
        for (size_t k = 0; k < points.size(); ++k) {
            out[k] = points[k].point;
            // The point's bone is renumbered to its place among the kept bones. Every bone named
            // here was given a nonzero state above, so its animIndex is not -1.
            out[k].word16 = (uint32_t)tr[points[k].point.word16].animIndex;
        }
        if (!skel->m_parent || skel->m_parent->m_s.m_actionPoints != s.m_actionPoints)
            MemDelete(s.m_actionPoints);
        s.m_actionPoints = out;
        s.m_actionPointCount = (uint32_t)points.size();
    }
    if (keptOut)
        *keptOut = kept;
}

// ---- output ------------------------------------------------------------------------------------

// Step 5.
void ModelCombineWriteVertices(Combo& combo) {
    const uint32_t size = combo.vertexSize;
    // Sized for the sum of the source vertices, an upper bound, since merged seam copies make the
    // result smaller. The buffer is cut to the written size at the end.
    combo.verts.assign((size_t)combo.vertexCount * size, 0);
    combo.remap.resize(combo.geosets.size());
    for (size_t s = 0; s < combo.geosets.size(); ++s)
        combo.remap[s].assign(combo.geosets[s].geoset->header.vertices, 0);
    uint32_t out = 0;
    for (GroupData* g : combo.groupOrder) {
        for (CopyVertex* cv = g->head; cv; cv = cv->next) {
            // Checked before copying, so a run that does not fit the buffer is not written.
            if (out + cv->count > combo.vertexCount) {
                MdlReportBadData("dstVert <= combo.verts.Term()");
                break;
            }
            uint8_t* dst = combo.verts.data() + (size_t)out * size;
            memcpy(dst, cv->source, (size_t)cv->count * size);
            const uint32_t word = (uint32_t)g->output;
            for (uint32_t k = 0; k < cv->count; ++k) {
                // The source's group word numbered the groups of its own geoset; it is replaced by
                // the number within the combo.
                memcpy(dst + (size_t)k * size + VERTEX_GROUP_OFFSET, &word, sizeof(word));
                combo.remap[cv->geoset][cv->first + k] = out + k;
            }
            if (SeamVertex* sv = cv->seamVert) {
                memcpy(dst, sv->position, sizeof(sv->position));
                memcpy(dst + VERTEX_NORMAL_OFFSET, sv->normal, sizeof(sv->normal));
                // The seam vertex may have commands in other combos, so the one made for this copy
                // is looked up. Each copy merged into it gets the same output number, so triangles
                // from both sides of the seam share the vertex.
                for (SeamCopyCmd* cmd = sv->cmds; cmd; cmd = cmd->next) {
                    if (cmd->cv != cv)
                        continue;
                    for (CopyVertex* scv = cmd->verts; scv; scv = scv->next)
                        combo.remap[scv->geoset][scv->first] = out;
                    cmd->verts = nullptr;
                }
            }
            out += cv->count;
        }
    }
    combo.written = out;
    combo.verts.resize((size_t)out * size);
}

// Step 6.
void ModelCombineWriteIndices(Combo& combo) {
    for (unsigned level = 0; level < MODEL_GEOSET_LEVELS; ++level) {
        std::vector<uint16_t>& dst = combo.tris[level];
        dst.clear();
        if (!combo.indexCounts[level])
            continue;
        dst.reserve(combo.indexCounts[level]);
        for (size_t s = 0; s < combo.geosets.size(); ++s) {
            const ModelGeoset& g = *combo.geosets[s].geoset;
            const uint16_t* list = g.indices[level];
            const uint32_t count = g.header.indices[level];
            for (uint32_t k = 0; list && k < count; ++k) {
                const uint16_t index = list[k];
                // An index beyond the source geoset's vertices becomes 0, which keeps the list's
                // length and triangle grouping. If source vertex 3 of this geoset was written as
                // vertex 120, index 3 becomes 120.
                dst.push_back(index < combo.remap[s].size() ? (uint16_t)combo.remap[s][index] : 0);
            }
        }
        if (dst.size() != combo.indexCounts[level])
            MdlReportBadData("dstTriPtr==combo.tris[detailIndex].Term()");
    }
}

// The output vertex-transform index of a source bone; 0 for a bone the combine could
// not keep (reported), so a reference never leaves the output's transforms.
uint32_t OutputTransform(const Table& tbl, uint32_t id) {
    // Reads the number among bones in state 1, not the place among all kept bones, so it can be
    // used only after ModelCombineTransforms.
    const int32_t vt = id < tbl.transforms.size() ? tbl.transforms[id].transform : -1;
    if (vt < 0) {
        MdlReportBadData("(unsigned)-1!=transformRemap[group->transforms[i]].transform");
        return 0;
    }
    return (uint32_t)vt;
}

template <class T>
T* Carve(uint8_t*& cursor, size_t count) {
    // Rounds the cursor up to T's alignment, so an address ending in 3 moves to 4 for a 4-byte
    // type. Up to alignof(T) - 1 bytes may be skipped, so the callers add slack to their block
    // size.
    cursor = (uint8_t*)(((uintptr_t)cursor + alignof(T) - 1) & ~(uintptr_t)(alignof(T) - 1));
    T* at = (T*)cursor;
    cursor += count * sizeof(T);
    return at;
}

// Step 7 (with the group tables of step 7 and the material indices of step 10).
void ModelCombineWriteGeosets(Table& tbl) {
    CModelGeometryRecord* target = tbl.target;
    std::vector<Combo*> out;
    for (Combo* combo : tbl.combos) {
        // A combo with only clouds or cloths, or whose vertices were not written, makes no geoset.
        // WriteVisLists applies the same test, so its geoset numbers match the order here.
        if (!combo->geosets.empty() && combo->written)
            out.push_back(combo);
    }
    if (out.empty())
        return;
    const size_t n = out.size();
    // One block: records, handles, then each geoset's arrays.
    size_t bytes = n * sizeof(ModelGeoset) + n * MODEL_GEOSET_LEVELS * sizeof(HGrGeoset) + 64;
    for (Combo* c : out) {
        for (unsigned level = 0; level < MODEL_GEOSET_LEVELS; ++level)
            bytes += c->tris[level].size() * 2 + 8;
        // Reserves the maximum of four ids plus one count for each group, including groups that
        // are not written, so the tables carved below fit.
        bytes += c->verts.size() + 8 + c->groupOrder.size() * (4 + 4 * MAX_TRANSFORM_IDS) + 8;
    }
    uint8_t* block = (uint8_t*)MemNew(bytes);
    memset(block, 0, bytes);
    uint8_t* cursor = block;
    ModelGeoset* geosets = Carve<ModelGeoset>(cursor, n);
    HGrGeoset* handles = Carve<HGrGeoset>(cursor, n * MODEL_GEOSET_LEVELS);
    for (size_t i = 0; i < n; ++i) {
        Combo& c = *out[i];
        ModelGeoset& g = geosets[i];
        g.header.material = (uint16_t)c.outputMtl;
        g.header.vertices = c.written;
        g.header.fvf = c.fvf;
        for (unsigned level = 0; level < MODEL_GEOSET_LEVELS; ++level) {
            g.header.indices[level] = (uint32_t)c.tris[level].size();
            uint16_t* list = Carve<uint16_t>(cursor, c.tris[level].size());
            if (!c.tris[level].empty())
                memcpy(list, c.tris[level].data(), c.tris[level].size() * 2);
            g.indices[level] = list;
        }
        // Carved in words to align the vertices to 4 bytes, which expects a vertex size that is a
        // multiple of four.
        void* vertices = Carve<uint32_t>(cursor, c.verts.size() / 4);
        memcpy(vertices, c.verts.data(), c.verts.size());
        g.vertices = vertices;
        uint32_t groups = 0, ids = 0;
        for (GroupData* gd : c.groupOrder) {
            if (gd->output >= 0) {
                ++groups;
                ids += gd->count;
            }
        }
        uint32_t* counts = Carve<uint32_t>(cursor, groups);
        uint32_t* table = Carve<uint32_t>(cursor, ids);
        uint32_t at = 0, k = 0;
        for (GroupData* gd : c.groupOrder) {
            if (gd->output < 0)
                continue;
            counts[k++] = gd->count;
            for (unsigned j = 0; j < gd->count; ++j) {
                table[at++] = OutputTransform(tbl, gd->ids[j]);
            }
        }
        g.header.groups = groups;
        g.header.boneTable = ids;
        g.groupBones = counts;
        g.boneTable = table;
        g.locked = nullptr;
        // Handles are stored by level and then by geoset. With two geosets the handles of geoset 1
        // are entries 1, 3 and 5.
        HGrGeoset& h0 = handles[i];
        HGrGeoset& h1 = handles[n + i];
        HGrGeoset& h2 = handles[2 * n + i];
        h0 = GrGeosetCreateGroups(g.header.vertices, g.header.fvf, g.vertices, g.header.indices[0], g.indices[0],
                                  groups, counts, ids, table, 0);
        // When creation fails the geoset's three handles stay zero from the memset, while its data
        // remains in the record.
        if (!h0)
            continue;
        // A level that is empty or has as many indices as the finer one shares the finer level's
        // geoset through a duplicated handle, so each entry still holds a handle of its own to
        // close. The same fallback serves when creating a reduced copy fails.
        if (g.header.indices[1] == g.header.indices[0] || !g.header.indices[1])
            h1 = (HGrGeoset)HandleDuplicate(h0);
        else
            h1 = GrGeosetCreateCopy(h0, g.header.indices[1], g.indices[1], 0);
        if (!h1)
            h1 = (HGrGeoset)HandleDuplicate(h0);
        if (g.header.indices[2] == g.header.indices[1] || !g.header.indices[2])
            h2 = (HGrGeoset)HandleDuplicate(h1);
        else
            h2 = GrGeosetCreateCopy(h0, g.header.indices[2], g.indices[2], 0);
        if (!h2)
            h2 = (HGrGeoset)HandleDuplicate(h1);
    }
    target->m_geosets = geosets;
    target->m_geoHandles = handles;
    target->m_geoCount = (uint32_t)n;
}

// Step 13: every combo's clouds, in combo order, in one block laid out as the loader
// lays it out: clouds, emitters, obstacle planes, obstacle types, and per emitter its
// cloud and its ordinal among its cloud's emitters. Emitters follow their new action
// points, which the bone pass walks in order.
void ModelCombineWriteClouds(Table& tbl) {
    CModelGeometryRecord* target = tbl.target;
    uint32_t clouds = 0, items = 0;
    for (const Combo* c : tbl.combos) {
        clouds += (uint32_t)c->clouds.size();
        for (const SourceObject& src : c->clouds)
            items += src.file->m_sClouds[src.index].items;
    }
    if (!clouds)
        return;
    struct Emitter {
        MdlCloudEmitter record;
        uint32_t cloud;
    };
    std::vector<Emitter> emitters;
    std::vector<uint32_t> perCloud(clouds, 0);
    uint32_t emitterNumber = 0, cloudBase = 0;
    for (const Combo* c : tbl.combos) {
        for (const SourceEmitter& e : c->emitters) {
            // The cloud number changes from a place in the combo to a place in the output. If the
            // combos before it hold 3 clouds, cloud 1 of this combo becomes cloud 4.
            Emitter out{e.file->m_emitters[e.index], cloudBase + e.cloud};
            out.record.actionPoint = tbl.emitterActionPoints[emitterNumber++];
            emitters.push_back(out);
        }
        cloudBase += (uint32_t)c->clouds.size();
    }
    if (emitterNumber != tbl.emitterActionPoints.size())
        MdlReportBadData("j==emitterActPtMap.Count()");
    std::stable_sort(emitters.begin(), emitters.end(),
                     [](const Emitter& a, const Emitter& b) { return a.record.actionPoint < b.record.actionPoint; });
    const size_t n = emitters.size();
    const size_t bytes = clouds * sizeof(MdlCloud) + n * sizeof(MdlCloudEmitter) + items * sizeof(MdlParticleItem) +
                         items * 4ull + 2 * n + 16;
    uint8_t* block = (uint8_t*)MemNew(bytes);
    memset(block, 0, bytes);
    uint8_t* cursor = block;
    MdlCloud* outClouds = Carve<MdlCloud>(cursor, clouds);
    MdlCloudEmitter* outEmitters = Carve<MdlCloudEmitter>(cursor, n);
    MdlParticleItem* outItems = Carve<MdlParticleItem>(cursor, items);
    uint32_t* outValues = Carve<uint32_t>(cursor, items);
    uint8_t* outCloudOf = Carve<uint8_t>(cursor, n);
    uint8_t* outOrdinal = Carve<uint8_t>(cursor, n);
    uint32_t cloud = 0, item = 0;
    for (const Combo* c : tbl.combos) {
        for (const SourceObject& src : c->clouds) {
            const CModelGeometryRecord* f = src.file;
            MdlCloud out = f->m_sClouds[src.index];
            // The bone was marked as used in ModelCombineObjectGroups when it exists in the
            // skeleton, so it has a vertex transform.
            if (out.slot >= 0)
                out.slot = (int32_t)OutputTransform(tbl, (uint32_t)out.slot);
            out.material = c->outputMtl;
            // The count is rebuilt below from the emitters that were really gathered, since some
            // named by the file may have been left out.
            out.emitters = 0;
            // Items and their values are parallel arrays and move together. A cloud's items stay
            // in one stretch in cloud order, because a cloud stores no start of its own and its
            // first item is found by adding up the counts before it.
            for (uint32_t k = 0; k < out.items; ++k, ++item) {
                outItems[item] = f->m_particleItems[src.firstItem + k];
                outValues[item] = f->m_particleItemValues[src.firstItem + k];
            }
            outClouds[cloud++] = out;
        }
    }
    for (size_t e = 0; e < n; ++e) {
        // The ordinal is a byte: a cloud keeps at most 256 emitters.
        const uint32_t of = emitters[e].cloud;
        outEmitters[e] = emitters[e].record;
        outCloudOf[e] = (uint8_t)of;
        // Emitters are no longer grouped by cloud after the sort, so the ordinal is counted
        // separately for each cloud. Emitters of clouds 1, 0, 1 get ordinals 0, 0, 1.
        outOrdinal[e] = (uint8_t)perCloud[of]++;
        ++outClouds[of].emitters;
    }
    if (clouds > 256 || std::any_of(perCloud.begin(), perCloud.end(), [](uint32_t k) { return k > 256; }))
        MdlReportBadData("emitterIndex==eCount");
    target->m_sClouds = outClouds;
    target->m_cloudCount = clouds;
    target->m_emitters = outEmitters;
    target->m_emitterCount = (uint32_t)n;
    target->m_particleItems = outItems;
    target->m_particleItemValues = outValues;
    target->m_particleItemCount = items;
    target->m_emitterCloud = outCloudOf;
    target->m_emitterOrdinal = outOrdinal;
}

// Step 14: every combo's cloths, in combo order, copied into one block laid out as the
// loader lays it out (pointers, sizes, records), their bones replaced by output vertex
// transforms and their material by the combo's.
void ModelCombineWriteCloths(Table& tbl) {
    CModelGeometryRecord* target = tbl.target;
    ASSERTMSG(!target->m_clothCount && !target->m_cloths, "!m_clothCount");
    size_t count = 0, data = 0;
    for (const Combo* c : tbl.combos) {
        for (const SourceObject& src : c->cloths) {
            ClothLayout l;
            // The counting and copying passes use the same test, so the block has room for exactly
            // the records that are copied.
            if (ClothLayoutOf(src.file->m_cloths[src.index], src.file->m_clothBytes[src.index], &l)) {
                ++count;
                data += src.file->m_clothBytes[src.index];
            }
        }
    }
    if (!count)
        return;
    const size_t bytes = count * (sizeof(uint8_t*) + sizeof(uint32_t)) + data + 16;
    uint8_t* block = (uint8_t*)MemNew(bytes);
    memset(block, 0, bytes);
    uint8_t* cursor = block;
    const uint8_t** records = Carve<const uint8_t*>(cursor, count);
    uint32_t* sizes = Carve<uint32_t>(cursor, count);
    uint8_t* copy = Carve<uint8_t>(cursor, data);
    size_t cloth = 0;
    const auto remap = [&](uint8_t* at) {
        const uint32_t vt = OutputTransform(tbl, ReadWord(at));
        memcpy(at, &vt, sizeof(vt));
    };
    for (const Combo* c : tbl.combos) {
        for (const SourceObject& src : c->cloths) {
            const uint8_t* from = src.file->m_cloths[src.index];
            const uint32_t size = src.file->m_clothBytes[src.index];
            ClothLayout l;
            if (!ClothLayoutOf(from, size, &l))
                continue;
            memcpy(copy, from, size);
            // The offsets were worked out from the source header and the copy has the same length,
            // so they fit the copy too. Only bone ids, attachment bones and the material change;
            // the counts that define the layout stay as they are.
            for (uint32_t k = 0; k < l.header.b; ++k)
                remap(copy + l.ids + 4ull * k);
            for (uint32_t k = 0; k < l.header.records36; ++k)
                remap(copy + l.attachments + 36ull * k + 4);
            const uint32_t material = c->outputMtl;
            memcpy(copy + MdlFieldOffset(&MdlCloth::material), &material, sizeof(material));
            records[cloth] = copy;
            sizes[cloth] = size;
            ++cloth;
            copy += size;
        }
    }
    if (cloth != count)
        MdlReportBadData("clothIndex==count");
    target->m_cloths = records;
    target->m_clothBytes = sizes;
    target->m_clothCount = (uint32_t)cloth;
}

// Step 9: a name list as one block of pointers followed by the names.
const char16_t** WriteNames(const PathList& list) {
    // An empty list gives null, and the caller stores a count of 0 beside it.
    if (list.paths.empty())
        return nullptr;
    size_t chars = 0;
    for (const std::u16string& p : list.paths)
        chars += p.size() + 1;
    const size_t bytes = list.paths.size() * sizeof(char16_t*) + chars * sizeof(char16_t);
    const char16_t** names = (const char16_t**)MemNew(bytes);
    // The pointers come first, so the 16-bit text after them is aligned, and freeing the pointer
    // array frees the names with it.
    char16_t* text = (char16_t*)(names + list.paths.size());
    for (size_t i = 0; i < list.paths.size(); ++i) {
        names[i] = text;
        memcpy(text, list.paths[i].c_str(), (list.paths[i].size() + 1) * sizeof(char16_t));
        text += list.paths[i].size() + 1;
    }
    return names;
}

// Step 10.
void WriteMaterials(Table& tbl) {
    CModelGeometryRecord* target = tbl.target;
    uint32_t mtlIndex = 0;
    // Layered materials are numbered before binary ones, matching how a record's material numbers
    // are read in ComboSetFind. Combos of type layered, binary, layered get 0, 2, 1. This must run
    // before the geosets, clouds and cloths are written, as they store the number.
    for (Combo* c : tbl.combos) {
        if (c->mtlType != BINARY_MTL)
            c->outputMtl = mtlIndex++;
    }
    for (Combo* c : tbl.combos) {
        if (c->mtlType == BINARY_MTL)
            c->outputMtl = mtlIndex++;
    }
    if (tbl.layeredMtlCount) {
        target->m_layeredMtls = (ModelLayeredMtl*)MemNew(tbl.layeredMtlCount * sizeof(ModelLayeredMtl));
        target->m_layerTable = (uint32_t*)MemNew(std::max<size_t>(1, MODEL_LAYER_ARRAYS * 4ull * tbl.shaderCount));
        // The layer arrays share one block, so m_layerTable owns the memory and the m_layers
        // entries point into it.
        ModelSplitLayerTable(target->m_layers, target->m_layerTable, tbl.shaderCount);
        uint32_t m = 0, layer = 0;
        for (Combo* c : tbl.combos) {
            if (c->mtlType == BINARY_MTL)
                continue;
            ModelLayeredMtl mtl = c->file->m_layeredMtls[c->mtlIndex];
            // An index found for the source file has no meaning in the new record, so it starts at
            // 0; the track's hash is copied with the rest of the material.
            mtl.colorTrackIndex1 = 0;
            target->m_layeredMtls[m++] = mtl;
            uint32_t* const* src = c->file->m_layers;
            for (uint32_t i = 0; i < c->layerCount; ++i, ++layer) {
                const uint32_t k = c->firstLayer + i;
                uint32_t** t = target->m_layers;
                t[MODEL_LAYER_BLIT_SLOT][layer] = src[MODEL_LAYER_BLIT_SLOT][k] & 0x1F;
                t[MODEL_LAYER_FLAGS][layer] = src[MODEL_LAYER_FLAGS][k];
                t[MODEL_LAYER_TEXSET][layer] = src[MODEL_LAYER_TEXSET][k];
                t[MODEL_LAYER_XFORM_HASH][layer] = src[MODEL_LAYER_XFORM_HASH][k];
                t[MODEL_LAYER_XFORM_SLOT][layer] = 0;
                t[MODEL_LAYER_TEXOP][layer] = src[MODEL_LAYER_TEXOP][k];
                // The low seven bits receive the combined texture number and the higher bits are
                // kept: word 0x183 with texture 5 becomes 0x185.
                t[MODEL_LAYER_TEXINDEX][layer] = c->layers[i].texture | (c->layers[i].word & ~0x7Fu);
            }
        }
        target->m_layeredMtlCount = m;
        target->m_layeredLayerCount = layer;
    }
    if (tbl.binaryMtlCount) {
        const size_t bytes = tbl.binaryMtlCount * sizeof(ModelBinaryMtl) +
                             tbl.binaryTextureCount * sizeof(ModelBinaryLayer) +
                             tbl.binaryMtlConstCount * sizeof(ModelBinaryConst) +
                             tbl.binaryMtlUVAnimCount * sizeof(ModelBinaryXform) + 32;
        uint8_t* block = (uint8_t*)MemNew(bytes);
        memset(block, 0, bytes);
        uint8_t* cursor = block;
        ModelBinaryMtls& b = target->m_binaryMtls;
        b.mtls = Carve<ModelBinaryMtl>(cursor, tbl.binaryMtlCount);
        b.layers = Carve<ModelBinaryLayer>(cursor, tbl.binaryTextureCount);
        b.consts = Carve<ModelBinaryConst>(cursor, tbl.binaryMtlConstCount);
        b.xforms = Carve<ModelBinaryXform>(cursor, tbl.binaryMtlUVAnimCount);
        uint32_t m = 0, layer = 0, cst = 0, uv = 0;
        for (Combo* c : tbl.combos) {
            if (c->mtlType != BINARY_MTL)
                continue;
            const ModelBinaryMtls& sb = c->file->m_binaryMtls;
            const ModelBinaryMtl& src = sb.mtls[c->mtlIndex];
            ModelBinaryMtl& mtl = b.mtls[m++];
            mtl = src;
            mtl.fileIndex = c->mtlFile;
            mtl.colorTrackIndex1 = 0;
            // The constant range is moved to the output table. Source ranges 4 to 6 and 0 to 3,
            // end excluded, become 0 to 2 and 2 to 5.
            mtl.firstConst = cst;
            for (uint32_t i = 0; i < c->layerCount; ++i, ++layer) {
                const ModelBinaryLayer& sl = sb.layers[c->firstLayer + i];
                b.layers[layer] = {sl.flags, c->layers[i].texture | (sl.texIndex & ~0x7Fu), sl.blitSlot & 0x1F};
            }
            for (uint32_t i = src.firstConst; i < src.endConst; ++i, ++cst)
                b.consts[cst] = {sb.consts[i].flags, sb.consts[i].trackHash, 0, sb.consts[i].constId, nullptr};
            mtl.endConst = cst;
            uint32_t firstLayer, firstXform;
            // Layers and transforms are written in material order without gaps, because a reader
            // finds a material's first one by adding up the counts before it, as BinaryFirsts does
            // here for the source.
            BinaryFirsts(sb, c->mtlIndex, &firstLayer, &firstXform);
            for (uint32_t i = 0; i < src.xformCount; ++i, ++uv)
                b.xforms[uv] = {sb.xforms[firstXform + i].flags, 0, sb.xforms[firstXform + i].hash};
        }
        b.mtlCount = m;
        b.layerCount = layer;
        b.constCount = cst;
        b.xformCount = uv;
    }
}

// Step 11: only the texture animations a material names stay.
void ModelCombineTexAnims(Table& tbl) {
    CModelSkeletonRecord* skel = tbl.skeleton;
    ModelSkeletonFields& s = skel->m_s;
    if (!s.m_texAnimCount)
        return;
    const CModelGeometryRecord* t = tbl.target;
    // Searches the target's finished tables, so WriteMaterials must have run; before it the tables
    // would name nothing and the animations would be dropped.
    const auto named = [&](uint32_t hash) {
        for (uint32_t i = 0; i < t->m_layeredLayerCount; ++i)
            if (t->m_layers[MODEL_LAYER_XFORM_HASH][i] == hash)
                return true;
        for (uint32_t i = 0; i < t->m_binaryMtls.xformCount; ++i)
            if (t->m_binaryMtls.xforms[i].hash == hash)
                return true;
        return false;
    };
    std::vector<ModelTexAnim> keptAnims;
    for (uint32_t i = 0; i < s.m_texAnimCount; ++i) {
        if (named(s.m_texAnims[i].hash))
            keptAnims.push_back(s.m_texAnims[i]);
    }
    // When nothing is dropped the skeleton keeps its block, shared or not.
    if (keptAnims.size() == s.m_texAnimCount)
        return;
    ModelTexAnim* anims = (ModelTexAnim*)MemNew(std::max<size_t>(1, keptAnims.size() * sizeof(ModelTexAnim)));
    if (!keptAnims.empty())
        memcpy(anims, keptAnims.data(), keptAnims.size() * sizeof(ModelTexAnim));
    if (!skel->m_parent || skel->m_parent->m_s.m_texAnims != s.m_texAnims)
        MemDelete(s.m_texAnims);
    s.m_texAnims = anims;
    s.m_texAnimCount = (uint32_t)keptAnims.size();
}

// Step 6: per skeleton track {count, {index, type}...}.
void WriteVisLists(Table& tbl) {
    CModelGeometryRecord* target = tbl.target;
    const ModelSkeletonFields& s = tbl.skeleton->m_s;
    const uint32_t tracks = s.m_visTrackCount;
    if (!tracks)
        return;
    std::vector<std::vector<ModelVisObject>> lists(tracks);
    if (!tbl.blitMode) {
        // These are the skeleton's new action points, so this needs ModelCombineTransforms to have
        // run. The emitters' own points have track 0 and are passed over.
        for (uint32_t i = 0; i < s.m_actionPointCount; ++i) {
            const uint32_t track = s.m_actionPoints[i].word20;
            if (!track)
                continue;
            if (track - 1 >= tracks) {
                MdlReportBadData("visIndex-1<skeleton->m_visTrackCount");
                continue;
            }
            lists[track - 1].push_back(ModelVisObject{VISOBJ_ACTION_POINT, i});
        }
    }
    uint32_t geoset = 0;
    for (Combo* c : tbl.combos) {
        // Skipped combos do not advance the number, which keeps it equal to the geoset's position
        // in m_geosets.
        if (c->geosets.empty() || !c->written)
            continue;
        if (c->track && c->track - 1 < tracks)
            lists[c->track - 1].push_back(ModelVisObject{VISOBJ_GEOSET, geoset});
        ++geoset;
    }
    uint32_t cloth = 0, cloud = 0;
    for (Combo* c : tbl.combos) {
        const bool listed = c->track && c->track - 1 < tracks;
        for (size_t k = 0; k < c->cloths.size(); ++k, ++cloth) {
            if (listed)
                lists[c->track - 1].push_back(ModelVisObject{VISOBJ_CLOTH, cloth});
        }
        for (size_t k = 0; k < c->clouds.size(); ++k, ++cloud) {
            if (listed)
                lists[c->track - 1].push_back(ModelVisObject{VISOBJ_CLOUD, cloud});
        }
    }
    size_t objects = 0;
    for (const auto& l : lists)
        objects += l.size();
    const size_t bytes = tracks * sizeof(ModelVisList) + objects * sizeof(ModelVisObject) + 16;
    uint8_t* block = (uint8_t*)MemNew(bytes);
    memset(block, 0, bytes);
    uint8_t* cursor = block;
    // Every track gets a list, even an empty one, so the lists keep the skeleton's track
    // numbering.
    ModelVisList* out = Carve<ModelVisList>(cursor, tracks);
    for (uint32_t t = 0; t < tracks; ++t) {
        ModelVisObject* objs = Carve<ModelVisObject>(cursor, lists[t].size());
        std::copy(lists[t].begin(), lists[t].end(), objs);
        out[t] = ModelVisList{(uint32_t)lists[t].size(), objs};
    }
    target->m_visLists = out;
    target->m_visListCount = tracks;
}

} // namespace

void ModelCombineGeometry(CModelGeometryRecord* target, unsigned count, CModelGeometryRecord* const* geometries,
                          CModelSkeletonRecord* skeleton, const HGrTexture* blitTextures, uint32_t* results) {
    ASSERTMSG(target && skeleton && results && (geometries || !count), "target");
    if (!target || !skeleton || !results || (!geometries && count))
        return;
    ASSERTMSG(!target->m_geoCount && !target->m_geosets, "!m_geoCount");
    static const HGrTexture s_noBlits[MODEL_BLIT_SLOTS] = {};
    Table tbl{};
    tbl.target = target;
    tbl.skeleton = skeleton;
    tbl.blitTexs = blitTextures ? blitTextures : s_noBlits;
    // Read from the target before the files' flags are merged into it below, so a source flag
    // cannot switch the blit mode.
    tbl.blitMode = (target->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMPOSITE) != 0;
    std::fill(std::begin(tbl.blitCache), std::end(tbl.blitCache), -1);
    PoolInit(&s_groupPool);
    PoolInit(&s_copyPool);
    PoolInit(&s_seamVertPool);
    PoolInit(&s_seamGroupPool);
    PoolInit(&s_seamCmdPool);

    // 1.
    const ModelSkeletonFields& s = skeleton->m_s;
    target->m_modelSignature = s.m_modelSignature;
    target->m_visSignature = s.m_visSignature;
    // 2.
    for (unsigned i = 0; i < count; ++i) {
        const CModelGeometryRecord* file = geometries[i];
        results[i] = 0;
        // Only files with the skeleton's model and visibility signatures take part, since bone,
        // action-point and track numbers are used without translation. A file that is passed over
        // has 0 in results.
        if (!file || file->m_modelSignature != s.m_modelSignature || file->m_visSignature != s.m_visSignature)
            continue;
        results[i] = file->m_classFlags;
        target->m_classFlags |= file->m_classFlags;
        // The flag that says a record came from a loose file is not inherited, as the composite is
        // built in memory.
        target->m_geometryFlags |= file->m_geometryFlags & ~MODEL_GEOMETRY_FLAG_LOOSE_FILE;
        ModelCombineGather(tbl, file);
    }
    // 4.
    tbl.transforms.assign(s.m_boneCount, TransformRec{0, -1, -1, 0});
    // 5.
    for (Combo* combo : tbl.combos) {
        ModelCombineObjectGroups(tbl, *combo);
        ModelCombineBoneGroups(*combo);
    }
    // Each of these passes covers all combos before the next begins: a seam may join pieces in
    // different combos, so its bones are known only when every combo has been cut up, and
    // numbering must wait until seams have made their last groups.
    for (Combo* combo : tbl.combos)
        ModelCombineCopyVertices(tbl, *combo);
    ModelCombineSeamGroups(tbl);
    NumberGroups(tbl);
    // 7, 8.
    ModelCombineTransforms(tbl, nullptr);
    // 9.
    target->m_textureNames = WriteNames(tbl.textures);
    target->m_textureCount = (uint32_t)tbl.textures.paths.size();
    target->m_materialFiles = WriteNames(tbl.mtlFiles);
    target->m_materialFileCount = (uint32_t)tbl.mtlFiles.paths.size();
    // 10, 11.
    WriteMaterials(tbl);
    ModelCombineTexAnims(tbl);
    // 12.
    for (Combo* combo : tbl.combos) {
        if (combo->geosets.empty())
            continue;
        ModelCombineWriteVertices(*combo);
        ModelCombineWriteIndices(*combo);
    }
    ModelCombineWriteGeosets(tbl);
    // 13, 14.
    ModelCombineWriteClouds(tbl);
    ModelCombineWriteCloths(tbl);
    // 6 (geoset numbers are known now).
    WriteVisLists(tbl);
    // 15.
    target->m_transformSlotCount = tbl.outputTransforms;
    // 16.
    for (Combo* combo : tbl.combos)
        delete combo;
    // Group, copy and seam records are reached through pointers from the combos and the table, so
    // the pools are emptied only when nothing reads them any more.
    PoolsEmpty();
}
