// GrTextureFile: the file records of textures read over the frames, shared by 2-D and
// cube textures (each kind keeps its own table with its own decoder).
//
// Guarantees:
// - A record is polled at most every 10 frames, and one end of frame decodes files only
//   until 65,536 bytes were read (the read that crosses the limit completes).
// - A missing archive file may still arrive and is tried again; a missing plain file
//   is reported once and its record leaves the pending list.
// - A read is closed and its record out of the pending list before the decoded image
//   reaches the data, so whatever the data runs then (its queued changes) never finds
//   the same read still open.
#include "Engine/Gr/GrTextureLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cstdio>

namespace {

constexpr uint32_t POLL_FRAMES = 10;
constexpr uint32_t POLL_BYTES = 65536;

uint32_t FileKey(const char16_t* name, uint32_t mip) {
    return StrHashI(name) ^ mip;
}

struct FileKeyVal {
    const char16_t* name;
    uint32_t mip;
};

} // namespace

// All 0xFF: both end colours equal, so every index 3 reads as transparent black.
const uint8_t g_grTexturePlaceholder[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

GrTextureFileTable::GrTextureFileTable(DecodeProc decodeProc, ApplyProc applyProc, NotFoundProc notFoundProc)
    : table(LIST_OFFSET(CIGrTextureFile, tableLink)), pending(LIST_OFFSET(CIGrTextureFile, pendingLink)),
      frameCounter(0), decode(decodeProc), apply(applyProc), notFound(notFoundProc) {}

CIGrTextureFile* GrTextureFileFind(GrTextureFileTable* table, const char16_t* name, uint32_t mip) {
    const FileKeyVal key = {name, mip};
    return (CIGrTextureFile*)HashFindRaw(
        &table->table, FileKey(name, mip),
        [](const void* element, const void* k) {
            const CIGrTextureFile* file = (const CIGrTextureFile*)element;
            const FileKeyVal* wanted = (const FileKeyVal*)k;
            return file->mip == wanted->mip && !StrCmpI(file->name, wanted->name);
        },
        &key);
}

CIGrTextureFile* GrTextureFileAdd(GrTextureFileTable* table, const char16_t* name, uint32_t mip,
                                  CIGrTextureData* data) {
    CIGrTextureFile* file = new CIGrTextureFile{};
    HashLinkInit(&file->tableLink);
    file->name = StrDup(name);
    file->mip = mip;
    file->m_lastAttempt = table->frameCounter;
    file->data = data;
    file->owner = table;
    table->table.Add(file, FileKey(name, mip));
    file->inTable = true;
    GrTextureFileMoveToTail(file);
    return file;
}

void GrTextureFileMoveToTail(CIGrTextureFile* file) {
    file->owner->pending.LinkBefore(file); // last
}

void GrTextureFileDetach(CIGrTextureFile* file) {
    if (file->inTable)
        file->owner->table.Remove(file);
    file->inTable = false;
}

void GrTextureFileDestroy(CIGrTextureFile* file) {
    if (!file)
        return;
    if (file->m_open)
        HandleClose(file->m_open);
    file->m_open = nullptr;
    GrTextureFileDetach(file);
    file->pendingLink.Unlink();
    MemFree(file->name);
    delete file;
}

void GrTextureFileNameForMessage(const char16_t* name, char* out, size_t size) {
    if (uint32_t fileId = ExtractArchiveFileId(name, nullptr)) {
        snprintf(out, size, "%#08x", fileId);
        return;
    }
    size_t i = 0;
    for (; name[i] && i + 1 < size; ++i)
        out[i] = name[i] < 0x80 ? (char)name[i] : '?';
    out[i] = 0;
}

void GrTextureLogError(const char* format, const char16_t* name) {
    char shown[260];
    GrTextureFileNameForMessage(name, shown, sizeof(shown));
    LogMsgAnsi(2, format, shown);
}

CIGrTextureFile* GrTextureFileStart(CIGrTextureFile* file) {
    uint32_t bytes = 0;
    if (GrTextureFileLoadStep(file, 0, &bytes))
        return file;
    GrTextureFileDestroy(file);
    return nullptr;
}

int GrTextureFileLoadStep(CIGrTextureFile* file, int blocking, uint32_t* byteCounter) {
    if (!file->pendingLink.IsLinked())
        return 1;
    GrTextureFileTable* table = file->owner;
    if (!file->m_open) {
        uint32_t error = 0;
        file->m_open = FileOpen(file->name, FILE_OPEN_READ, &error);
        if (!file->m_open) {
            // An archive file may still arrive from the file server.
            if (ExtractArchiveFileId(file->name, nullptr))
                return 1;
            file->pendingLink.Unlink();
            table->notFound(file);
            return 0;
        }
        GrTextureFileMoveToTail(file);
    }
    if (!blocking && !FileIsReady(file->m_open))
        return 1;
    uint32_t bytes = 0;
    const void* contents = FileLock(file->m_open, &bytes);
    *byteCounter += bytes;
    GrTextureDecoded decoded = {nullptr, GR_FORMATS, {0, 0}, 0};
    const int result = contents ? table->decode(contents, bytes, &decoded) : 0;
    ASSERTMSG(result == (decoded.bits != nullptr), "result == (bits != NULL)");
    if (contents)
        FileUnlock(file->m_open, contents);
    HandleClose(file->m_open);
    file->m_open = nullptr;
    file->pendingLink.Unlink();
    table->apply(file, &decoded);
    return 1;
}

void GrTextureFileCompleteRead(CIGrTextureFile* file) {
    if (file && file->m_open) {
        uint32_t bytes = 0;
        GrTextureFileLoadStep(file, 1, &bytes);
    }
}

void GrTextureFileEndFrame(GrTextureFileTable* table) {
    ++table->frameCounter;
    uint32_t bytes = 0;
    while (CIGrTextureFile* file = table->pending.Head()) {
        if ((int32_t)(table->frameCounter - file->m_lastAttempt) < (int32_t)POLL_FRAMES)
            break;
        file->m_lastAttempt = table->frameCounter;
        GrTextureFileMoveToTail(file);
        // A file gone missing has reported itself and left the list; the step's own
        // answer is 1 for every record still listed.
        GrTextureFileLoadStep(file, 0, &bytes);
        if (bytes >= POLL_BYTES)
            break;
    }
}
