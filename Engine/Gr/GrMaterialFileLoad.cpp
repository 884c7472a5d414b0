// GrMaterialFileLoad: material file records, the data holders file shaders draw from,
// loading over the frames, and the resolve step that applies a material's header.
//
// Guarantees:
// - One file name is read once: materials naming it share its record and holder.
// - Equal embedded data is held once.
// - A file awaited from the archive stays pending and is tried again at every end of
//   frame; its materials stay unresolved (not ready) until the data arrives, rather
//   than being resolved as unusable. A plain file that does not exist is reported once.
// - A load that fails keeps the holder's earlier data; a holder without data behaves
//   as empty data, so every chunk search fails and its materials become unusable.
#include "Engine/Gr/GrMaterialFileLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTextureLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cstddef>
#include <cstring>

struct GrMaterialFileRecord {
    THashLink tableLink; // first: the table finds records at offset 0
    TLink pendingLink;
    char16_t* name;
    HFile m_open; // while a read is under way
    CIGrMatDataHolder* holder;
};

namespace {

THash<GrMaterialFileRecord> s_files(offsetof(GrMaterialFileRecord, tableLink));
TList<GrMaterialFileRecord> s_pending(offsetof(GrMaterialFileRecord, pendingLink));

GrMaterialFileRecord* FindFile(const char16_t* name) {
    return (GrMaterialFileRecord*)HashFindRaw(
        &s_files, StrHashI(name),
        [](const void* element, const void* key) {
            return !StrCmpI(((const GrMaterialFileRecord*)element)->name, (const char16_t*)key);
        },
        name);
}

GrMaterialFileRecord* AddFile(const char16_t* name, CIGrMatDataHolder* holder) {
    GrMaterialFileRecord* record = new GrMaterialFileRecord{};
    HashLinkInit(&record->tableLink);
    record->name = StrDup(name);
    record->holder = holder;
    s_files.Add(record, StrHashI(name));
    s_pending.LinkBefore(record); // last
    return record;
}

void DestroyFile(GrMaterialFileRecord* record) {
    if (record->m_open)
        HandleClose(record->m_open);
    s_files.Remove(record);
    record->pendingLink.Unlink();
    MemFree(record->name);
    delete record;
}

// 1 when the record needs no more attention this call, 0 when its file does not exist.
int MaterialFileLoad(GrMaterialFileRecord* record, int wait) {
    if (!record->pendingLink.IsLinked())
        return 1;
    FileDisplayName shown;
    if (!record->m_open) {
        uint32_t error = 0;
        record->m_open = FileOpen(record->name, FILE_OPEN_READ, &error);
        if (!record->m_open) {
            // An archive file may still arrive from the file server: keep trying.
            if (ExtractArchiveFileId(record->name, nullptr))
                return 1;
            record->pendingLink.Unlink();
            FileDisplayNameInit(&shown, record->name);
            LogMsgAnsi(LOG_ERROR, "Material '%s' file not found", shown.text);
            return 0;
        }
        s_pending.LinkBefore(record); // to the back
    }
    if (!wait && !FileIsReady(record->m_open))
        return 1;
    uint32_t bytes = 0;
    const void* contents = FileLock(record->m_open, &bytes);
    const char* reason = GrMaterialDataCheck((const uint8_t*)contents, contents ? bytes : 0);
    if (reason) {
        FileDisplayNameInit(&shown, record->name);
        LogMsgAnsi(LOG_ERROR, "Failed to load material from '%s': %s", shown.text, reason);
    } else {
        GrMaterialDataSet(record->holder, bytes, contents);
    }
    if (contents)
        FileUnlock(record->m_open, contents);
    HandleClose(record->m_open);
    record->m_open = nullptr;
    record->pendingLink.Unlink();
    return 1;
}

CIGrMatDataHolder* NewHolder() {
    CIGrMatDataHolder* holder = new CIGrMatDataHolder;
    HandleObjectAddRef(holder);
    holder->m_intern.owner = holder;
    return holder;
}

} // namespace

// ---- holders and their data --------------------------------------------------------------

CIGrMatDataHolder::~CIGrMatDataHolder() {
    GrInternForget(GR_INTERN_DATA, &m_intern);
    if (m_file)
        DestroyFile(m_file);
}

void GrMaterialDataSet(CIGrMatDataHolder* holder, unsigned bytes, const void* data) {
    ArraySetCount(&holder->m_data, 0);
    if (bytes)
        ArrayAppend(&holder->m_data, (const uint8_t*)data, bytes);
}

bool GrMaterialDataFindChunk(CIGrMatDataHolder* holder, uint32_t id, const uint8_t** payload, uint32_t* size) {
    if (holder->m_file)
        MaterialFileLoad(holder->m_file, 1);
    return GrMaterialDataFindChunkIn(holder->m_data.Data(), holder->m_data.Count(), id, payload, size);
}

bool GrMaterialFilePending(const CIGrMatDataHolder* holder) {
    return holder->m_file && holder->m_file->pendingLink.IsLinked();
}

void GrMaterialFileUpdate() {
    // A step may move its record to the back; walk a snapshot of the list as it stands.
    TArray<GrMaterialFileRecord*> records;
    for (GrMaterialFileRecord* record = s_pending.Head(); record; record = s_pending.Next(record))
        ArrayAdd(&records, record);
    for (GrMaterialFileRecord* record : records)
        MaterialFileLoad(record, 0);
}

void FileDisplayNameInit(FileDisplayName* shown, const char16_t* name) {
    GrTextureFileNameForMessage(name, shown->text, sizeof(shown->text));
}

// ---- the file shader -----------------------------------------------------------------------

CIGrMatShaderFile::~CIGrMatShaderFile() {
    if (m_holder)
        HandleObjectRelease(m_holder);
}

int CIGrMatShaderFile::IsBinary() {
    return 1;
}

uint32_t CIGrMatShaderFile::GetTextureMask(unsigned level) {
    return level < 4 ? m_holder->m_levelMasks[level] : 0xFFFFFFFF;
}

int CIGrMatShaderFile::GetPass(unsigned pass, uint32_t* stageCount, GrStageRecord* records, int* last) {
    *last = 1;
    const CIGrMatDataHolder* holder = m_holder;
    GrFileLayer file[KMAT_MAX_LAYERS];
    const unsigned count = GrMaterialDataReadLayers(holder->m_data.Data(), holder->m_data.Count(), m_textureCount,
                                                    m_transforms.Count(), file);
    if (!count)
        return 0;
    GrLayerData layers = {};
    layers.layerCount = count;
    for (unsigned i = 0; i < count; ++i) {
        ArrayAdd(&layers.op, file[i].op);
        ArrayAdd(&layers.texArray, file[i].texArray);
        // The file's low byte names an entry of the caller's transform list; the stage
        // wants the material's transform index itself. The bits above it (0x100 marks a
        // bump-matrix entry in the shader chunk) are not carried: a stage's transform is
        // an index, and the back end marks bump stages from their op, which a file layer
        // (ops below 16) never has.
        ArrayAdd(&layers.texTransform,
                 file[i].texTransform == -1 ? -1 : m_transforms[(uint32_t)file[i].texTransform & 0xFF]);
        ArrayAdd(&layers.flags, file[i].flags);
    }
    if (!GrStageBuildPass(count, layers.op.Data(), layers.flags.Data(), pass, stageCount, records, last))
        return 0;
    GrStageCompleteRecords(layers, stageCount[pass], records);
    // A stage's layer becomes the layer's texture in the material's texture set.
    for (unsigned i = 0; i < stageCount[pass]; ++i)
        if (records[i].texLayer >= 0 && (unsigned)records[i].texLayer < count)
            records[i].texLayer = file[records[i].texLayer].texture;
    return 1;
}

CIGrMatShader* GrShaderCreateFile(CIGrMatDataHolder* holder, unsigned transformCount, const int32_t* transforms,
                                  uint32_t shaderFlags) {
    CIGrMatShaderFile* shader = new CIGrMatShaderFile;
    HandleObjectAddRef(shader);
    HandleObjectAddRef(holder);
    shader->m_holder = holder;
    shader->m_kind = GR_SHADER_KIND_FILE;
    shader->m_flags = shaderFlags; // the full word: the header adds bits of its own
    int32_t maxTransform = -1;
    for (unsigned i = 0; i < transformCount; ++i) {
        ArrayAdd(&shader->m_transforms, transforms[i]);
        if (transforms[i] > maxTransform)
            maxTransform = transforms[i];
    }
    shader->m_texTransformRange = (uint32_t)(maxTransform + 1);
    GrInternKeyAppendValue(&shader->m_intern, shader->m_kind);
    GrInternKeyAppendValue(&shader->m_intern, shaderFlags);
    GrInternKeyAppendValue(&shader->m_intern, holder);
    GrInternKeyAppend(&shader->m_intern, transforms, transformCount * sizeof(int32_t));
    return GrShaderIntern(shader);
}

// ---- file and data materials -------------------------------------------------------------

namespace {

CIGrMaterial* MakeFileMaterial(CIGrMatDataHolder* holder, unsigned textureCount, CIGrTexture* const* textures,
                               unsigned texTransformCount, const int32_t* texTransform, uint32_t flags) {
    CIGrTexSet* set = GrTexSetCreate(textureCount, textures);
    CIGrMatShader* shader =
        GrShaderCreateFile(holder, texTransformCount, texTransform, GrShaderFlagsFromFileMaterial(flags));
    return GrMaterialIntern(set, shader, flags & ~GR_MATERIAL_FILE_INVALID_FLAGS, 2);
}

} // namespace

CIGrMaterial* GrMaterialCreateFileObject(const char16_t* filename, unsigned textureCount, CIGrTexture* const* textures,
                                         unsigned texTransformCount, const int32_t* texTransform, uint32_t flags) {
    GrMaterialFileRecord* record = FindFile(filename);
    CIGrMatDataHolder* holder = record ? record->holder : NewHolder();
    if (record)
        HandleObjectAddRef(holder);
    GrMaterialFileRecord* fresh = record ? nullptr : AddFile(filename, holder);
    CIGrMaterial* material = MakeFileMaterial(holder, textureCount, textures, texTransformCount, texTransform, flags);
    if (fresh) {
        if (MaterialFileLoad(fresh, 0)) {
            ASSERTMSG(!holder->m_file, "!m_file");
            holder->m_file = fresh;
        } else {
            DestroyFile(fresh);
        }
    }
    // The shader holds the holder now; this call's reference goes.
    HandleObjectRelease(holder);
    return material;
}

CIGrMaterial* GrMaterialCreateDataObject(unsigned bytes, const void* data, unsigned textureCount,
                                         CIGrTexture* const* textures, unsigned texTransformCount,
                                         const int32_t* texTransform, uint32_t flags) {
    CIGrMatDataHolder* holder = NewHolder();
    GrMaterialDataSet(holder, bytes, data);
    GrInternKeyAppend(&holder->m_intern, data, bytes);
    if (CHandleObject* kept = GrInternFindOrKeep(GR_INTERN_DATA, &holder->m_intern)) {
        HandleObjectRelease(holder);
        holder = (CIGrMatDataHolder*)kept;
    }
    CIGrMaterial* material = MakeFileMaterial(holder, textureCount, textures, texTransformCount, texTransform, flags);
    HandleObjectRelease(holder);
    GrMaterialResolve(material);
    return material;
}

CIGrMatDataHolder* GrMaterialGetHolder(CIGrMaterial* material) {
    return material->m_shader && material->m_shader->m_kind == GR_SHADER_KIND_FILE
               ? ((CIGrMatShaderFile*)material->m_shader)->m_holder
               : nullptr;
}

void GrMaterialResolve(CIGrMaterial* material) {
    if (material->m_resolved)
        return;
    ASSERTMSG(material->m_shader && material->m_shader->IsBinary(), "m_shader->IsBinary()");
    CIGrMatShaderFile* shader = (CIGrMatShaderFile*)material->m_shader;
    CIGrMatDataHolder* holder = shader->m_holder;
    if (holder->m_file)
        MaterialFileLoad(holder->m_file, 1);
    if (GrMaterialFilePending(holder))
        return; // awaited from the archive: resolved once it arrives
    FileDisplayName shown;
    if (holder->m_file)
        FileDisplayNameInit(&shown, holder->m_file->name);
    else
        strcpy(shown.text, "(embedded)");
    GrMaterialHeader header;
    if (!GrMaterialDataReadHeader(holder->m_data.Data(), holder->m_data.Count(), &header)) {
        material->m_usable = false;
        material->m_resolved = true;
        return;
    }
    memcpy(holder->m_levelMasks, header.levelMasks, sizeof(holder->m_levelMasks));
    const unsigned textures = material->m_texSet ? material->m_texSet->m_texture.Count() : 0;
    if (header.textureCount != textures) {
        LogMsgAnsi(LOG_DEBUG, "Material expected %u textures but got %u.", header.textureCount, textures);
        if (textures < header.textureCount) {
            material->m_usable = false;
            material->m_resolved = true;
            return;
        }
    }
    uint32_t cubeMask = 0;
    if (material->m_texSet) {
        material->m_texSet->Refresh();
        cubeMask = material->m_texSet->m_cubeMask;
    }
    if (header.cubeMask != cubeMask) {
        if (holder->m_file)
            LogMsgAnsi(LOG_ERROR, "Material '%s' texture types 0x%x don't match collage 0x%x!", shown.text,
                       header.cubeMask, cubeMask);
        else
            LogMsgAnsi(LOG_ERROR, "Embedded material texture types 0x%x don't match collage 0x%x!", header.cubeMask,
                       cubeMask);
    }
    const unsigned transforms = shader->m_transforms.Count();
    if (header.texTransformRange != transforms) {
        LogMsgAnsi(LOG_DEBUG, "Material %s expected %u texture transform indices but got %u.", shown.text,
                   header.texTransformRange, transforms);
        if (transforms < header.texTransformRange) {
            material->m_usable = false;
            material->m_resolved = true;
            return;
        }
    }
    material->m_sortOrder = header.sortOrder;
    const uint32_t flags = shader->m_flags | header.shaderFlags;
    if (flags != shader->m_flags || shader->m_texArrayRange != header.texArrayRange ||
        shader->m_textureCount != header.textureCount) {
        CIGrMatShaderFile* resolved =
            (CIGrMatShaderFile*)GrShaderCreateFile(holder, transforms, shader->m_transforms.Data(), flags);
        resolved->m_texArrayRange = header.texArrayRange;
        resolved->m_textureCount = header.textureCount;
        material->m_shader = resolved;
        HandleObjectRelease(shader);
    }
    material->m_resolved = true;
}

int DdiShaderGetBinary(uint32_t shaderId, uint32_t chunkId, DdiShaderBinary* binary) {
    *binary = {};
    CIGrMatShader* shader = (CIGrMatShader*)GrIdDerefId(DDI_KIND_SHADER, shaderId);
    if (!shader || shader->m_kind != GR_SHADER_KIND_FILE)
        return 0;
    CIGrMatShaderFile* file = (CIGrMatShaderFile*)shader;
    const uint8_t* payload = nullptr;
    uint32_t size = 0;
    if (!GrMaterialDataFindChunk(file->m_holder, chunkId, &payload, &size))
        return 0;
    static_assert(sizeof(int32_t) == sizeof(uint32_t));
    *binary = {payload,
               size,
               file->m_flags,
               (const uint32_t*)file->m_transforms.Data(),
               file->m_transforms.Count(),
               file->m_textureCount};
    return 1;
}
