// MapPath: a chunk kind's dependency list, the file names its body refers to by
// position. The reader takes a name only when its NUL lies inside the chunk, so it
// never reads past the list; a bad name refuses the whole list and leaves the caller's
// array exactly as it was.
#include "Engine/Map/MapLocal.h"

#include "Base/Rtl/ByteReader.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"

namespace {

// Logs a refused name, cut to fit the local buffer. At most MAP_PATH_MAX_CHARS + 1 characters are
// copied, so the closing NUL lands at index MAP_PATH_MAX_CHARS + 1 at the latest, the buffer's
// last element.
void LogInvalidName(const uint8_t* bytes, uint32_t chars) {
    char16_t name[MAP_PATH_MAX_CHARS + 2];
    const uint32_t shown = chars < MAP_PATH_MAX_CHARS + 1 ? chars : MAP_PATH_MAX_CHARS + 1;
    CByteReader::WideCopy(name, bytes, shown);
    name[shown] = 0;
    FileDisplayName display;
    FileDisplayNameInit(&display, name);
    LogMsg(LOG_ERROR, u"MapPath: Invalid filename '%S'", display.text);
}

} // namespace

int MapPathRead(uint32_t dataLength, const void* data, TArray<char16_t>* filenames) {
    ASSERT(dataLength);
    ASSERT(data);
    ASSERT(filenames);
    if (!filenames)
        return 0;
    // The header's length is checked before anything is read, which is why the results of the two
    // reads below can be ignored.
    if (dataLength < MAP_PATH_HEADER_BYTES || !data) {
        LogMsg(LOG_ERROR, u"MapPath: Invalid size");
        return 0;
    }
    CByteReader reader(data, dataLength);
    uint32_t signature = 0;
    uint8_t version = 0;
    reader.U32(&signature);
    reader.U8(&version);
    // Either signature is accepted on reading; MapPathWrite puts out only MAP_PATH_SIGNATURE.
    if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_ALT) {
        LogMsg(LOG_ERROR, u"MapPath: Invalid signature (expected %x, found %x)", MAP_PATH_SIGNATURE, signature);
        return 0;
    }
    if (version != MAP_PATH_VERSION) {
        LogMsg(LOG_ERROR, u"MapPath: Invalid version (found %u, expected %u)", (unsigned)version,
               (unsigned)MAP_PATH_VERSION);
        return 0;
    }

    // Names are appended after whatever the array already holds, so this count is the point to cut
    // back to when a later name is bad.
    const unsigned kept = filenames->Count();
    const uint8_t* start;
    uint32_t chars;
    // Trailing bytes without a NUL end the list.
    while (reader.Left() && reader.WideString(&start, &chars)) {
        // An empty name is refused as well as an overlong one: in the packed form an empty name
        // marks the end of the list for MapPathWrite.
        if (!chars || chars > MAP_PATH_MAX_CHARS) {
            LogInvalidName(start, chars);
            ArraySetCount(filenames, kept);
            return 0;
        }
        // Data() is taken only after the array has grown, since growing may move it. Names "ab"
        // and "c" add five elements: a, b, NUL, c, NUL.
        const unsigned at = filenames->Count();
        ArraySetCount(filenames, at + chars + 1);
        CByteReader::WideCopy(filenames->Data() + at, start, chars);
        filenames->Data()[at + chars] = 0;
    }
    // No closing empty name is added here, while MapPathWrite needs one to stop at.
    return 1;
}

// Appends a header and then each name with its NUL to the buffer. The input is a run of
// NUL-terminated names ended by an empty one; an empty run gives a header alone.
void MapPathWrite(const char16_t* filenames, TArray<uint8_t>* buffer) {
    ASSERT(filenames);
    ASSERT(buffer);
    if (!filenames || !buffer)
        return;
    const uint8_t header[MAP_PATH_HEADER_BYTES] = {(uint8_t)MAP_PATH_SIGNATURE, (uint8_t)(MAP_PATH_SIGNATURE >> 8),
                                                   (uint8_t)(MAP_PATH_SIGNATURE >> 16),
                                                   (uint8_t)(MAP_PATH_SIGNATURE >> 24), MAP_PATH_VERSION};
    ArrayAppend(buffer, header, MAP_PATH_HEADER_BYTES);
    for (const char16_t* name = filenames; *name;) {
        const unsigned chars = StrLen(name);
        if (chars > MAP_PATH_MAX_CHARS) {
            FileDisplayName display;
            FileDisplayNameInit(&display, name);
            LogMsg(LOG_ERROR, u"MapPath: Invalid filename '%S'", display.text);
            ASSERTMSG(false, "pathValid");
        }
        // Two bytes a character, NUL included, low byte first: "ab" takes six bytes.
        const unsigned at = buffer->Count();
        ArraySetCount(buffer, at + 2 * (chars + 1));
        uint8_t* out = buffer->Data() + at;
        for (unsigned i = 0; i <= chars; ++i) {
            out[2 * i] = (uint8_t)name[i];
            out[2 * i + 1] = (uint8_t)(name[i] >> 8);
        }
        name += chars + 1;
    }
}
