// Kmet: the model effects file (see Kmet.h). The file is read whole and used in place:
// every offset in it is self-relative (counted from the field that holds it) and every
// integer is a 32-bit little-endian word. Before anything is read through an offset or
// converted in place, the whole layout is checked against the file's size, and again
// after the conversion, so that a cut or corrupt file is refused as a whole instead of
// being read or written outside its bytes.
#include "Engine/Model/Kmet.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Engine/Model/Model.h"

#include <cstring>

namespace {

// Header fields.
enum : uint32_t {
    // Byte positions in the file header. The count fields hold plain numbers. The keys, offsets,
    // arrays, names, textures, colors and values fields each hold a self-relative offset to a
    // table elsewhere in the file.
    kMagicAt = 0,
    kVersionAt = 4,
    kSizeCheckAt = 8,
    kFlagsAt = 12,
    kEffectCountAt = 16,
    kEffectKeysAt = 20,
    kEffectOffsetsAt = 28,
    kReplaceCountAt = 32,
    kReplaceKeysAt = 36,
    kReplaceArraysAt = 40,
    kSettingNamesAt = 48,
    kTextureCountAt = 52,
    kTexturesAt = 56,
    kColorCountAt = 60,
    kColorsAt = 64,
    kSettingValuesAt = 72,
};
// Effect record fields.
enum : uint32_t {
    // Byte positions inside one effect record. CheckLayout walks the five layer arrays from
    // kEffectOps to kEffectTexSets in steps of 4, so these fields must stay adjacent and in this
    // range.
    kEffectFlags = 0,
    kEffectLayerCount = 4,
    kEffectOps = 8,
    kEffectTypes = 12,
    kEffectIndices = 16,
    kEffectLayerFlags = 20,
    kEffectTexSets = 24,
    kEffectRecordBytes = 28,
};
// Replacement record fields.
enum : uint32_t {
    // Byte positions inside one replacement record. The file field holds either a file id or a
    // self-relative offset to a wide string, depending on kFlagFileIds. The other non-count fields
    // lead to arrays as long as the count before them.
    kReplaceFile = 0,
    kReplaceTexCount = 4,
    kReplaceTexTypes = 8,
    kReplaceTexIndices = 12,
    kReplaceSettingCount = 16,
    kReplaceSettingNames = 20,
    kReplaceSettingTypes = 24,
    kReplaceSettingValues = 28,
};
// The first character sits in the low byte, so that Word, which reads the low byte first, gives
// this value for a file that starts with the bytes K, M, E, T.
constexpr uint32_t kMagic = 'K' | 'M' << 8 | 'E' << 16 | (uint32_t)'T' << 24;
constexpr uint32_t kVersion = 1;
// When set, replacement keys, replacement files and texture entries are numeric file ids. When
// clear, the layout check takes the same words as offsets to wide strings.
constexpr uint32_t kFlagFileIds = 0x1;

// Slot 0 takes the file given by id at startup and slot 1 the file given by name. Either may stay
// empty.
ModelEffectTable s_tables[2];
char16_t s_artRoot[MODEL_ART_ROOT_CHARS] = u"C:\\art\\";

// Builds the word byte by byte, so it works at an unaligned address and on a host of either byte
// order. Offsets in the file are not required to be multiples of 4.
uint32_t Word(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Checks the layout of a file against its size. Every position is a 64-bit offset
// from the start of the file, so no sum of file values can wrap.
class CLayoutCheck {
public:
    // Keeps only a pointer to the bytes, so the buffer must outlive the checker and must not move
    // while it is in use.
    CLayoutCheck(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}

    // Makes no bounds test of its own. The caller must already have shown that the four bytes at
    // pos lie inside the file, through the header size test or a Follow that covered the record.
    uint32_t At(uint64_t pos) const { return Word(m_data + pos); }
    // The target of the self-relative offset at pos, when it leads to count elements of
    // elementBytes that fit whole inside the file.
    bool Follow(uint64_t pos, uint64_t count, uint64_t elementBytes, uint64_t* target) const {
        // The offset field itself must fit before it is read.
        if (pos + 4 > m_size)
            return false;
        // The offset is signed and may lead backwards. A field at 100 that holds -40 leads to 60,
        // while one that holds -120 gives -20 and is refused below.
        const int64_t to = (int64_t)pos + (int32_t)At(pos);
        // A target equal to the file size passes here, which lets an empty array sit at the very
        // end. It also keeps the subtraction in the next test from wrapping.
        if (to < 0 || (uint64_t)to > m_size)
            return false;
        if (count * elementBytes > m_size - (uint64_t)to) // count < 2^32, elementBytes small
            return false;
        *target = (uint64_t)to;
        // The target is written on success only, so callers must not use it after a false result.
        return true;
    }
    // A zero-terminated wide string reached through the self-relative offset at pos.
    bool WideString(uint64_t pos) const {
        uint64_t at = 0;
        if (!Follow(pos, 0, 0, &at))
            return false;
        // Advances one 16-bit unit at a time from the target, which may be odd. A string that
        // reaches the end of the file without a zero unit is refused, and so is a target at the
        // end itself. CompareWide depends on this, as it has no length limit.
        for (; at + 2 <= m_size; at += 2) {
            if (!m_data[at] && !m_data[at + 1])
                return true;
        }
        return false;
    }

private:
    const uint8_t* m_data;
    uint64_t m_size;
};

// Proves that the header, the counted tables, each effect record with its layer arrays and each
// replacement record with its arrays lie inside the file. The unchecked readers below rely on it.
// Texture, color and setting indices are not tested here; the lookups that use them do that.
bool CheckLayout(const uint8_t* data, uint64_t size) {
    // Must come first, because the header words below are read through At without a bounds test.
    if (size < MODEL_EFFECTS_HEADER_BYTES)
        return false;
    const CLayoutCheck c(data, size);
    if (c.At(kMagicAt) != kMagic || c.At(kVersionAt) != kVersion || c.At(kSizeCheckAt) >= size)
        return false;
    const bool byId = (c.At(kFlagsAt) & kFlagFileIds) != 0;
    const uint64_t effects = c.At(kEffectCountAt), replaces = c.At(kReplaceCountAt);
    const uint64_t textures = c.At(kTextureCountAt), colors = c.At(kColorCountAt);
    uint64_t keys, offsets, replaceKeys, replaceArrays, names, textureTable, colorTable, values;
    // The replacement array table has one entry per effect, not one per replacement. Setting names
    // and values have no count in the header, so only their start is checked here and each lookup
    // bounds its own index.
    if (!c.Follow(kEffectKeysAt, effects, 4, &keys) || !c.Follow(kEffectOffsetsAt, effects, 4, &offsets) ||
        !c.Follow(kReplaceKeysAt, replaces, 4, &replaceKeys) ||
        !c.Follow(kReplaceArraysAt, effects, 4, &replaceArrays) || !c.Follow(kSettingNamesAt, 0, 0, &names) ||
        !c.Follow(kTexturesAt, textures, 4, &textureTable) || !c.Follow(kColorsAt, colors, 4, &colorTable) ||
        !c.Follow(kSettingValuesAt, 0, 0, &values))
        return false;
    // In a file of ids these words are numbers, and following them as offsets would refuse good
    // files.
    for (uint64_t i = 0; !byId && i < replaces; ++i) {
        if (!c.WideString(replaceKeys + 4 * i))
            return false;
    }
    for (uint64_t i = 0; !byId && i < textures; ++i) {
        if (!c.WideString(textureTable + 4 * i))
            return false;
    }
    for (uint64_t e = 0; e < effects; ++e) {
        uint64_t record, array;
        if (!c.Follow(offsets + 4 * e, 1, kEffectRecordBytes, &record))
            return false;
        // Can be read directly, since the Follow above covered the whole record. The count comes
        // from the file and is bounded only by the array checks that follow; with 3 layers, each
        // of the five arrays needs 12 bytes.
        const uint64_t layers = c.At(record + kEffectLayerCount);
        for (uint32_t field = kEffectOps; field <= kEffectTexSets; field += 4) {
            if (!c.Follow(record + field, layers, 4, &array))
                return false;
        }
        uint64_t replacements;
        // Each effect has its own run of records, one per replacement key and in key order. With 2
        // effects and 3 replacements there are two runs of three records.
        if (!c.Follow(replaceArrays + 4 * e, replaces, MODEL_EFFECTS_REPLACEMENT_BYTES, &replacements))
            return false;
        for (uint64_t r = 0; r < replaces; ++r) {
            const uint64_t rec = replacements + MODEL_EFFECTS_REPLACEMENT_BYTES * r;
            if (!byId && !c.WideString(rec + kReplaceFile))
                return false;
            const uint64_t texCount = c.At(rec + kReplaceTexCount), setCount = c.At(rec + kReplaceSettingCount);
            if (!c.Follow(rec + kReplaceTexTypes, texCount, 4, &array) ||
                !c.Follow(rec + kReplaceTexIndices, texCount, 4, &array) ||
                !c.Follow(rec + kReplaceSettingNames, setCount, 4, &array) ||
                !c.Follow(rec + kReplaceSettingTypes, setCount, 4, &array) ||
                !c.Follow(rec + kReplaceSettingValues, setCount, 4, &array))
                return false;
        }
    }
    return true;
}

// Reading a valid file: the layout has been checked, so these follow offsets freely.
const uint8_t* Follow(const uint8_t* field) {
    // The sign must be kept, because a target may lie before its field.
    return field + (int32_t)Word(field);
}
size_t Size(const ModelEffectTable* table) {
    return table->bytes.Count();
}
// Needs table->data to be set, so callers test ModelEffectsValid first.
const uint8_t* Header(const ModelEffectTable* table, uint32_t field) {
    return table->data + field;
}
uint32_t HeaderWord(const ModelEffectTable* table, uint32_t field) {
    return Word(Header(table, field));
}
// Two hops: the header leads to the offset table, and the effect's entry there leads to its
// record. The effect index is not tested, so it must come from ModelEffectsFind on this same
// table.
const uint8_t* EffectRecord(const ModelEffectTable* table, uint32_t effect) {
    return Follow(Follow(Header(table, kEffectOffsetsAt)) + 4ull * effect);
}
// Picks the run of records for the effect, then steps to the record at index, which is the
// position of the replacement key. Neither number is tested here.
const uint8_t* ReplacementRecord(const ModelEffectTable* table, uint32_t effect, uint32_t index) {
    const uint8_t* records = Follow(Follow(Header(table, kReplaceArraysAt)) + 4ull * effect);
    return records + (size_t)MODEL_EFFECTS_REPLACEMENT_BYTES * index;
}
// Reads element i of the array that a record field leads to. The caller must hold i below the
// matching count in the record.
uint32_t ArrayWord(const uint8_t* record, uint32_t field, uint32_t i) {
    return Word(Follow(record + field) + 4ull * i);
}
// A wide string of a valid file, compared unit by unit; ASCII case folded when asked.
int CompareWide(const uint8_t* fileString, const char16_t* s, bool foldCase) {
    // Stops at the first difference or at the common end. A shorter string sorts first, because
    // its zero unit is less than any other unit.
    for (size_t i = 0;; ++i) {
        char16_t a = (char16_t)(fileString[2 * i] | fileString[2 * i + 1] << 8), b = s[i];
        if (foldCase) {
            a = a >= u'A' && a <= u'Z' ? (char16_t)(a + 32) : a;
            b = b >= u'A' && b <= u'Z' ? (char16_t)(b + 32) : b;
        }
        if (a != b)
            return a < b ? -1 : 1;
        if (!a)
            return 0;
    }
}

// Fills table->textures and table->colors in file order, because layers and replacements refer to
// them by position. It needs table->data set, and for path entries the art root as well.
void CreateTextures(ModelEffectTable* table, const char16_t* fileName) {
    const uint32_t textures = HeaderWord(table, kTextureCountAt);
    const uint8_t* entries = Follow(Header(table, kTexturesAt));
    const bool byId = ModelEffectsByFileId(table);
    for (uint32_t i = 0; i < textures; ++i) {
        char16_t path[MAX_PATH];
        if (byId) {
            // Archive textures need the archive; without one the table holds no texture.
            if (!ArchiveHasDefault()) {
                // A null handle still takes the slot, so that later entries keep their indices.
                ArrayAdd(&table->textures, (HGrTexture) nullptr);
                continue;
            }
            FileIdToPath(path, Word(entries + 4ull * i));
        } else {
            char16_t relative[MAX_PATH];
            ModelEffectsReadPath(table, entries + 4ull * i, relative, MAX_PATH);
            StrCopy(path, s_artRoot, MAX_PATH);
            const unsigned used = StrLen(path);
            StrCopy(path + used, relative, MAX_PATH - used);
        }
        ArrayAdd(&table->textures, GrTextureCreateFromFile(path, 0));
    }
    const uint32_t colors = HeaderWord(table, kColorCountAt);
    const uint8_t* colorTable = Follow(Header(table, kColorsAt));
    for (uint32_t i = 0; i < colors; ++i)
        ArrayAdd(&table->colors, GrBuildSolidTexture(Word(colorTable + 4ull * i)));
    (void)fileName;
}

} // namespace

ModelEffectTable* ModelEffectsGetTable(unsigned which) {
    // If execution goes on after the assertion, an index out of range gets table 0 instead of
    // memory past the array.
    ASSERTMSG(which < 2, "which < 2");
    return &s_tables[which < 2 ? which : 0];
}

// Both tables are emptied before either is loaded, so a zero id or an empty name leaves its table
// empty and not with the previous file.
void ModelEffectsStartup(uint32_t fileId, const char16_t* fileName) {
    ModelEffectsClear(&s_tables[0]);
    ModelEffectsClear(&s_tables[1]);
    if (fileId) {
        char16_t path[8];
        FileIdToPath(path, fileId);
        ModelEffectsInitialize(&s_tables[0], path);
    }
    if (fileName && fileName[0])
        ModelEffectsInitialize(&s_tables[1], fileName);
}

void ModelEffectsInitialize(ModelEffectTable* table, const char16_t* path) {
    ASSERTMSG(path, "filename");
    ASSERTMSG(table, "dataBuffer");
    if (!path || !table)
        return;
    // A table holds one file: what it held before goes (its textures with it).
    ModelEffectsClear(table);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ, &error);
    if (file) {
        uint32_t bytes = 0;
        const void* contents = FileLock(file, &bytes);
        if (contents && bytes) {
            // The table was just cleared, so this is 0 and the contents start at the first byte.
            const unsigned at = table->bytes.Count();
            ArraySetCount(&table->bytes, at + bytes);
            // The bytes are copied because the conversion writes into them and the table keeps
            // them after the file is unlocked and closed.
            memcpy(table->bytes.Data() + at, contents, bytes);
        }
        FileUnlock(file, contents);
        HandleClose(file);
    }
    // The conversion rewrites layer words in place, and a layer array may overlap words
    // the check read (another record's offsets or counts): the layout is checked again
    // after it, so that the readers follow only offsets that hold in the converted bytes.
    uint8_t* contents = table->bytes.Data();
    const uint32_t size = table->bytes.Count();
    // The order matters: the conversion may run only on a layout that has passed. A missing or
    // empty file ends here too, as a size of 0 fails the header test before any byte is read.
    if (!file || !CheckLayout(contents, size) || !ModelEffectsConvertLayers(contents, size) ||
        !CheckLayout(contents, size)) {
        FileDisplayName shown;
        FileDisplayNameInit(&shown, path);
        LogMsg(LOG_ERROR, u"ModelEffectsInitialize() failed on file '%S'", shown.text);
        // table->data is still null from the clear above, so after a failure the table counts as
        // empty and lookups find nothing.
        ArrayClear(&table->bytes);
        return;
    }
    // Set only once the bytes have passed, since a non-null data pointer is what ModelEffectsValid
    // tests. It must also come before CreateTextures, which reads through it. The pointer goes
    // stale if table->bytes is ever resized.
    table->data = contents;
    // Refreshed before the textures are made, because CreateTextures puts this root in front of
    // path entries.
    ModelEffectsSetArtRoot();
    CreateTextures(table, path);
}

// Closes the texture handles the table owns and drops the file bytes. Handles from the texture
// lookups, replacement paths and setting names taken from this table must not be used afterwards.
void ModelEffectsClear(ModelEffectTable* table) {
    if (!table)
        return;
    for (unsigned i = 0; i < table->textures.Count(); ++i)
        HandleCloseSafe(table->textures.Data()[i]);
    for (unsigned i = 0; i < table->colors.Count(); ++i)
        HandleCloseSafe(table->colors.Data()[i]);
    ArrayClear(&table->textures);
    ArrayClear(&table->colors);
    table->data = nullptr;
    ArrayClear(&table->bytes);
}

bool ModelEffectsValid(const ModelEffectTable* table) {
    return table && table->data;
}

// Also false for an empty table, so a false result alone does not mean that the table holds paths.
bool ModelEffectsByFileId(const ModelEffectTable* table) {
    return ModelEffectsValid(table) && (HeaderWord(table, kFlagsAt) & kFlagFileIds);
}

bool ModelEffectsFind(const ModelEffectTable* table, uint32_t key, ModelEffect* out) {
    if (!ModelEffectsValid(table))
        return false;
    const uint32_t count = HeaderWord(table, kEffectCountAt);
    const uint8_t* keys = Follow(Header(table, kEffectKeysAt));
    uint32_t low = 0, high = count;
    // Finds the first key not below the wanted one, so the keys must be in ascending order. With
    // keys 10, 20, 30 and key 20, high drops to 1, low rises to 1, and entry 1 matches. Key 25
    // ends at entry 2, which holds 30, and is not found.
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (Word(keys + 4ull * mid) < key)
            low = mid + 1;
        else
            high = mid;
    }
    // For a key above all others low ends at count, which is tested first so that no word past the
    // table is read.
    if (low >= count || Word(keys + 4ull * low) != key)
        return false;
    const uint8_t* record = EffectRecord(table, low);
    *out = ModelEffect{low, Word(record + kEffectFlags), Word(record + kEffectLayerCount)};
    return true;
}

// The effect must come from ModelEffectsFind on the same table: its index is used as it stands. A
// layer out of range leaves the default layer in out.
void ModelEffectsGetLayer(const ModelEffectTable* table, const ModelEffect& effect, unsigned layer,
                          ModelEffectLayer* out) {
    *out = ModelEffectLayer{};
    if (!ModelEffectsValid(table) || layer >= effect.layerCount)
        return;
    const uint8_t* record = EffectRecord(table, effect.index);
    out->op = ArrayWord(record, kEffectOps, layer);
    out->texType = ArrayWord(record, kEffectTypes, layer);
    out->texIndex = ArrayWord(record, kEffectIndices, layer);
    out->flags = ArrayWord(record, kEffectLayerFlags, layer);
    out->texSet = (int32_t)ArrayWord(record, kEffectTexSets, layer);
}

// The result tells bad data from having no texture: a layer of type MODEL_EFFECT_TEX_NONE gives
// true with a null handle. The handle stays owned by the table.
bool ModelEffectsLayerTexture(const ModelEffectTable* table, const ModelEffectLayer& layer, HGrTexture* out) {
    *out = nullptr;
    switch (layer.texType) {
        case MODEL_EFFECT_TEX_COLOR:
            if (layer.texIndex >= table->colors.Count()) {
                MdlReportBadData("effect->texIndex[layerIndex]<effectData->colorCount");
                return false;
            }
            *out = table->colors.Data()[layer.texIndex];
            return true;
        case MODEL_EFFECT_TEX_TEXTURE:
            if (layer.texIndex >= table->textures.Count()) {
                MdlReportBadData("effect->texIndex[layerIndex]<effectData->texCount");
                return false;
            }
            *out = table->textures.Data()[layer.texIndex];
            return true;
        case MODEL_EFFECT_TEX_NONE:
            return true;
        default:
            MdlReportBadData("No valid case for switch variable 'effect->texType'");
            return false;
    }
}

// Same search as ModelEffectsFind, over the replacement keys read as ids. A path table is refused
// because its keys are offsets. The index found applies to every effect, since each run of records
// follows the key order.
bool ModelEffectsFindReplacementById(const ModelEffectTable* table, uint32_t fileId, uint32_t* index) {
    if (!ModelEffectsByFileId(table))
        return false;
    const uint32_t count = HeaderWord(table, kReplaceCountAt);
    const uint8_t* keys = Follow(Header(table, kReplaceKeysAt));
    uint32_t low = 0, high = count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (Word(keys + 4ull * mid) < fileId)
            low = mid + 1;
        else
            high = mid;
    }
    if (low >= count || Word(keys + 4ull * low) != fileId)
        return false;
    *index = low;
    return true;
}

bool ModelEffectsFindReplacementByPath(const ModelEffectTable* table, const char16_t* lowerPath, uint32_t* index) {
    // Only a table of path references holds names.
    if (!ModelEffectsValid(table) || ModelEffectsByFileId(table) || !lowerPath)
        return false;
    const uint32_t count = HeaderWord(table, kReplaceCountAt);
    const uint8_t* keys = Follow(Header(table, kReplaceKeysAt));
    uint32_t low = 0, high = count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        // The order is judged with case folded, so the keys must be sorted that way.
        if (CompareWide(Follow(keys + 4ull * mid), lowerPath, true) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    // The final comparison is exact. With a lower-case lowerPath, a file key that holds ASCII
    // capitals does not match.
    if (low >= count || CompareWide(Follow(keys + 4ull * low), lowerPath, false) != 0)
        return false;
    *index = low;
    return true;
}

void ModelEffectsGetReplacement(const ModelEffectTable* table, const ModelEffect& effect, uint32_t index,
                                ModelReplacement* out) {
    *out = ModelReplacement{};
    if (!ModelEffectsValid(table) || index >= HeaderWord(table, kReplaceCountAt))
        return;
    const uint8_t* record = ReplacementRecord(table, effect.index, index);
    // The pair of indices is kept so that the texture and setting getters can find this record
    // again in the same table.
    out->effect = effect.index;
    out->index = index;
    if (ModelEffectsByFileId(table))
        out->fileId = Word(record + kReplaceFile);
    else
        out->path = Follow(record + kReplaceFile);
    out->textureCount = Word(record + kReplaceTexCount);
    out->settingCount = Word(record + kReplaceSettingCount);
}

// The replacement must come from ModelEffectsGetReplacement on this table, as its effect and index
// are not tested again. An i at or past textureCount leaves the defaults in out.
void ModelEffectsGetReplacementTexture(const ModelEffectTable* table, const ModelReplacement& r, unsigned i,
                                       ModelReplacementTexture* out) {
    *out = ModelReplacementTexture{};
    if (!ModelEffectsValid(table) || i >= r.textureCount)
        return;
    const uint8_t* record = ReplacementRecord(table, r.effect, r.index);
    out->type = ArrayWord(record, kReplaceTexTypes, i);
    out->index = ArrayWord(record, kReplaceTexIndices, i);
}

void ModelEffectsGetReplacementSetting(const ModelEffectTable* table, const ModelReplacement& r, unsigned i,
                                       ModelReplacementSetting* out) {
    *out = ModelReplacementSetting{};
    if (!ModelEffectsValid(table) || i >= r.settingCount)
        return;
    const uint8_t* record = ReplacementRecord(table, r.effect, r.index);
    out->nameIndex = ArrayWord(record, kReplaceSettingNames, i);
    out->type = ArrayWord(record, kReplaceSettingTypes, i);
    out->value = ArrayWord(record, kReplaceSettingValues, i);
}

// Reads little-endian 16-bit units straight from path. Whenever outChars is not 0, out ends with a
// zero. A longer string is cut and still gives true: with outChars 4, at most 3 units are copied.
// An empty string gives false.
bool ModelEffectsReadPath(const ModelEffectTable* table, const uint8_t* path, char16_t* out, unsigned outChars) {
    if (!outChars)
        return false;
    out[0] = 0;
    if (!ModelEffectsValid(table) || !path)
        return false;
    unsigned i = 0;
    for (; i + 1 < outChars; ++i) {
        const char16_t c = (char16_t)(path[2 * i] | path[2 * i + 1] << 8);
        if (!c)
            break;
        out[i] = c;
    }
    out[i] = 0;
    return i != 0;
}

// Null can mean a bad index, which is reported, or a slot that holds no texture, which is not.
HGrTexture ModelEffectsTexture(const ModelEffectTable* table, uint32_t index) {
    if (!table || index >= table->textures.Count()) {
        MdlReportBadData("(*effect)->texIndex[i]<effectData->texCount");
        return nullptr;
    }
    return table->textures.Data()[index];
}

const char* ModelEffectsSettingName(const ModelEffectTable* table, uint32_t nameIndex) {
    if (!ModelEffectsValid(table))
        return nullptr;
    // The name table has no count: an entry and its name must lie inside the file.
    const uint8_t* names = Follow(Header(table, kSettingNamesAt));
    const uint8_t* end = table->data + Size(table);
    // Counts the whole entries between the table start and the end of the file. With 10 bytes left
    // there are 2, so index 2 is refused. Dividing the space avoids multiplying an unchecked
    // index.
    if ((size_t)(end - names) / 4 <= nameIndex) {
        MdlReportBadData("setting name index inside the effects file");
        return nullptr;
    }
    const uint8_t* entry = names + 4ull * nameIndex;
    // The layout check did not cover these entries, so the target is worked out in 64 bits as a
    // file position and tested before any pointer is formed from it.
    const int64_t to = (entry - table->data) + (int64_t)(int32_t)Word(entry);
    // The range tests must come before memchr, whose length would wrap for a target past the end.
    // The search makes sure that the name ends inside the file.
    if (to < 0 || (size_t)to >= Size(table) || !memchr(table->data + to, 0, Size(table) - (size_t)to)) {
        MdlReportBadData("setting name inside the effects file");
        return nullptr;
    }
    // Points into the table's bytes, so the name is valid only until the table is cleared.
    return (const char*)(table->data + to);
}

bool ModelEffectsSettingValue(const ModelEffectTable* table, uint32_t valueIndex, float out[4]) {
    // Cleared first, so a failed lookup leaves four zeros.
    memset(out, 0, 16);
    if (!ModelEffectsValid(table))
        return false;
    const uint8_t* values = Follow(Header(table, kSettingValuesAt));
    const uint8_t* end = table->data + Size(table);
    // Each value is four floats, 16 bytes. With 40 bytes left there are 2 whole values, so only
    // indices 0 and 1 pass.
    if ((size_t)(end - values) / 16 <= valueIndex) {
        MdlReportBadData("setting value index inside the effects file");
        return false;
    }
    for (unsigned k = 0; k < 4; ++k) {
        const uint32_t bits = Word(values + 16ull * valueIndex + 4 * k);
        // Copying the bits gives the float without reading the file bytes through a float pointer,
        // which may be misaligned.
        memcpy(&out[k], &bits, 4);
    }
    return true;
}

// The pointer is to the shared buffer, whose text changes when ModelEffectsSetArtRoot runs again.
const char16_t* ModelEffectsArtRoot() {
    return s_artRoot;
}

// Tries the ArtRoot environment variable first, then the art directory under the machine root,
// then the fixed default. A POSIX path that can't be converted also falls back to the default.
void ModelEffectsSetArtRoot() {
    char16_t value[MODEL_ART_ROOT_CHARS];
    char16_t root[MODEL_ART_ROOT_CHARS];
    if (OsGetEnvironmentVariable("ArtRoot", value, MODEL_ART_ROOT_CHARS)) {
        // A POSIX path is taken into the program's path model.
        if (value[0] == u'/') {
            // A UTF-16 unit takes at most 3 bytes in UTF-8, so four per unit leaves room for the
            // whole value and its terminator.
            char posix[4 * MODEL_ART_ROOT_CHARS];
            StrToUtf8(posix, value, sizeof(posix));
            if (!OsPathFromPosix(posix, root, MODEL_ART_ROOT_CHARS))
                StrCopy(root, u"C:\\art\\", MODEL_ART_ROOT_CHARS);
        } else {
            StrCopy(root, value, MODEL_ART_ROOT_CHARS);
        }
    } else {
        char machine[4 * MODEL_ART_ROOT_CHARS];
        // The 6 covers the five characters of the suffix and the terminator, so the strcat stays
        // inside the buffer.
        if (OsPathGetMachineRoot(machine, sizeof(machine)) && strlen(machine) + 6 < sizeof(machine)) {
            strcat(machine, "/art/");
            if (!OsPathFromPosix(machine, root, MODEL_ART_ROOT_CHARS))
                StrCopy(root, u"C:\\art\\", MODEL_ART_ROOT_CHARS);
        } else {
            StrCopy(root, u"C:\\art\\", MODEL_ART_ROOT_CHARS);
        }
    }
    // Joins and relative paths need the closing separator.
    unsigned length = StrLen(root);
    // Adds one only when it is missing and there is room for it and the terminator. A root of 6
    // characters such as C:\art gets it at position 6 and the zero at 7. An empty root stays
    // empty.
    if (length && root[length - 1] != u'\\' && root[length - 1] != u'/' && length + 1 < MODEL_ART_ROOT_CHARS) {
        root[length++] = u'\\';
        root[length] = 0;
    }
    StrCopy(s_artRoot, root, MODEL_ART_ROOT_CHARS);
}
