// DownloadBloat: the downloader's expansion of received files.
//
// The file client's archive writer hands over every file it has received and checked;
// the file's type (the chunk container's type, or a four-byte magic) chooses the
// expander: the graphics core for textures, the map world for maps and map-side
// textures, the model layer for models. The bytes come from a server, so a type the
// client never expects is a log line naming the module, not an assertion. An expander
// that keeps to its contract returns the file's own bytes at the front of its new form;
// anything else is logged as a mismatch (the new form is still what gets written).
#include "Game/Download/Download.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Net/FileCli/FileCli.h"

namespace {

// Chunk container types and the file types they stand for; any other type is not
// one the client expects.
struct ContainerType {
    uint32_t container;
    uint32_t fileType;
};
constexpr ContainerType kContainerTypes[] = {
    {1, DOWNLOAD_FILE_SERVER_MAP}, {2, DOWNLOAD_FILE_MODEL}, {3, DOWNLOAD_FILE_MAP},
    {5, DOWNLOAD_FILE_MODEL5},     {8, DOWNLOAD_FILE_FINAL},
};

struct Magic {
    char text[5];
    uint32_t fileType;
};
constexpr Magic kMagics[] = {{"KTEX", DOWNLOAD_FILE_KTEX}, {"KTTX", DOWNLOAD_FILE_KTTX}};

uint32_t MagicType(uint32_t bytes, const void* data) {
    if (!data || bytes < 4)
        return DOWNLOAD_FILE_OTHER;
    for (const Magic& magic : kMagics)
        if (MemCmp(data, magic.text, 4) == 0)
            return magic.fileType;
    return DOWNLOAD_FILE_OTHER;
}

const FcExpander s_expander = {DownloadIsMap, DownloadBloatFile};

} // namespace

uint32_t DownloadGetFileType(uint32_t bytes, const void* data) {
    const uint32_t container = RiffGetType(bytes, data);
    if (container == RIFF_TYPE_INVALID)
        return MagicType(bytes, data);
    for (const ContainerType& entry : kContainerTypes)
        if (entry.container == container)
            return entry.fileType;
    LogMsgAnsi(LOG_ERROR, "Download: Invalid riff type %u", container);
    return MagicType(bytes, data);
}

uint32_t DownloadIsMap(uint32_t bytes, const void* data) {
    return DownloadGetFileType(bytes, data) == DOWNLOAD_FILE_MAP ? 3 : 0;
}

void DownloadBloatFile(uint32_t fileId, uint32_t bytes, const void* data, bool* failed, TArray<uint8_t>* newData,
                       uintptr_t* context) {
    *failed = false;
    const uint32_t type = DownloadGetFileType(bytes, data);
    bool expanded = true;
    switch (type) {
        case DOWNLOAD_FILE_OTHER:
        case DOWNLOAD_FILE_FINAL:
            return;
        case DOWNLOAD_FILE_KTEX:
            expanded = GrImageKtexCompleteMips(bytes, data, newData, context);
            break;
        case DOWNLOAD_FILE_SERVER_MAP:
            LogMsgAnsi(LOG_ERROR, "Download: Server map %#x", fileId);
            break;
        case DOWNLOAD_FILE_MAP:
            expanded = MapBloatFile(fileId, bytes, data, nullptr, nullptr, nullptr) != 0;
            break;
        case DOWNLOAD_FILE_MODEL:
        case DOWNLOAD_FILE_MODEL5:
            expanded = ModelBloatFile(fileId, bytes, data, context);
            break;
        case DOWNLOAD_FILE_KTTX:
            MapBloatTexture(bytes, data, newData); // counts as expanded either way
            break;
        default:
            return;
    }
    if (context && *context)
        return; // the expansion goes on at the next call
    if (expanded && newData && newData->Count() &&
        (newData->Count() < bytes || MemCmp(newData->Data(), data, bytes) != 0))
        LogMsgAnsi(LOG_ERROR, "Download: Bloating mismatch %#x type %u", fileId, type);
    if (!expanded)
        *failed = true;
}

void DownloadRegisterExpander() {
    FcArchiveSetExpander(&s_expander);
}
