// tonal_codec_tag: the tag reader codec (see tonal_codec_tag.h).
//
// ID3v2 frame sizes are syncsafe (7 bits a byte) from version 2.4 on, and
// version 2.2 frame headers are 6 bytes (3-character identifier, 24-bit size);
// reading either as a 2.3 header throws the walk off at the first large frame.
#include "External/Src/Tonal/src/tonal_codec_tag.h"

#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_memory.h"

#include <stdio.h>
#include <string.h>

namespace Tonal {

namespace {

constexpr unsigned int ID3V1_BYTES = 128;
constexpr unsigned int ID3V2_HEADER = 10;

struct Reader {
    CodecState* state;
    File* file;

    // Exactly `bytes` bytes from `position` of the window; false on a short read.
    bool readAt(unsigned int position, void* buffer, unsigned int bytes) {
        if (state->fileSeek(file, position) != TONAL_OK)
            return false;
        unsigned int got = 0;
        state->fileRead(file, buffer, bytes, &got);
        return got == bytes;
    }
    void addText(const char* name, const char* text, unsigned int length) {
        state->tag(state, TONAL_TAGTYPE_ID3V1, name, (void*)text, length, TONAL_TAGDATATYPE_STRING, 0);
    }
};

unsigned int syncsafe(const unsigned char* b) {
    return (unsigned int)(b[0] & 0x7F) << 21 | (unsigned int)(b[1] & 0x7F) << 14 | (unsigned int)(b[2] & 0x7F) << 7 |
           (unsigned int)(b[3] & 0x7F);
}

bool isSyncsafe(const unsigned char* b) {
    return ((b[0] | b[1] | b[2] | b[3]) & 0x80) == 0;
}

// The 125 bytes after "TAG" at `position`. 19 on a short read.
int readV1(Reader& r, unsigned int position) {
    unsigned char body[ID3V1_BYTES - 3];
    if (!r.readAt(position, body, sizeof(body)))
        return TONAL_ERR_FILE_BAD;
    static const struct {
        const char* name;
        unsigned int offset, length;
    } s_fields[] = {{"TITLE", 0, 30}, {"ARTIST", 30, 30}, {"ALBUM", 60, 30}, {"YEAR", 90, 4}, {"COMMENT", 94, 30}};
    for (const auto& f : s_fields) {
        const char* text = (const char*)body + f.offset;
        const unsigned int length = (unsigned int)strnlen(text, f.length);
        if (length)
            r.addText(f.name, text, length);
    }
    char number[16];
    const unsigned char* comment = body + 94;
    if (comment[28] == 0 && comment[29] != 0) {
        const int n = snprintf(number, sizeof(number), "%d", comment[29]);
        r.addText("TRACK", number, (unsigned int)n);
    }
    const int n = snprintf(number, sizeof(number), "%d", body[124]);
    r.addText("GENRE", number, (unsigned int)n);
    return TONAL_OK;
}

bool printableId(const unsigned char* id, unsigned int length) {
    for (unsigned int i = 0; i < length; ++i)
        if (id[i] != 0 && (id[i] < 32 || id[i] > 127))
            return false;
    return true;
}

// One frame's body of `size` bytes at `position`, stored as a tag named `name`.
// False when it could not be read whole.
bool readFrame(Reader& r, const char* name, unsigned int position, unsigned int size) {
    unsigned char* body = (unsigned char*)TONAL_Memory_Alloc(size);
    if (!body)
        return false;
    const bool whole = r.readAt(position, body, size);
    if (whole) {
        if (name[0] == 'T' && body[0] <= 3) {
            // The encoding byte goes; the tag list terminates the text.
            r.state->tag(r.state, TONAL_TAGTYPE_ID3V2, name, body + 1, size - 1, TONAL_TAGDATATYPE_STRING + body[0], 0);
        } else {
            r.state->tag(r.state, TONAL_TAGTYPE_ID3V2, name, body, size, TONAL_TAGDATATYPE_BINARY, 0);
        }
    }
    TONAL_Memory_Free(body);
    return whole;
}

// The ID3v2 tag whose "ID3" is at `start`, when the whole tag lies before
// `limit`: its frames become tags and *end the position after the tag. False
// for a header that is not a tag's or a tag that does not fit.
bool readV2(Reader& r, unsigned int start, unsigned int limit, unsigned int* end) {
    unsigned char h[ID3V2_HEADER - 3];
    if (!r.readAt(start + 3, h, sizeof(h)))
        return false;
    const unsigned int major = h[0], flags = h[2];
    if (major < 2 || major > 4 || h[1] == 0xFF || !isSyncsafe(h + 3))
        return false;
    const unsigned int size = syncsafe(h + 3);
    const unsigned long long total = (unsigned long long)ID3V2_HEADER + size + ((flags & 0x10) ? 10 : 0);
    if ((unsigned long long)start + total > limit)
        return false;
    const unsigned int data = start + ID3V2_HEADER;
    const unsigned int frameHeader = major == 2 ? 6 : 10;
    const unsigned int idLength = major == 2 ? 3 : 4;
    unsigned long long counted = 0;
    if ((flags & 0x40) && major >= 3) {
        // The extended header: its size counts itself in 2.4, not in 2.3.
        unsigned char e[4];
        if (!r.readAt(data, e, 4))
            return false;
        counted = major == 4
                      ? (isSyncsafe(e) ? syncsafe(e) : size)
                      : 4ull + ((unsigned int)e[0] << 24 | (unsigned int)e[1] << 16 | (unsigned int)e[2] << 8 | e[3]);
    }
    while (counted + frameHeader <= size) {
        unsigned char f[10];
        const unsigned int at = data + (unsigned int)counted;
        if (!r.readAt(at, f, frameHeader))
            break;
        unsigned int frameSize;
        if (major == 2)
            frameSize = (unsigned int)f[3] << 16 | (unsigned int)f[4] << 8 | f[5];
        else if (major == 4)
            frameSize = syncsafe(f + 4);
        else
            frameSize = (unsigned int)f[4] << 24 | (unsigned int)f[5] << 16 | (unsigned int)f[6] << 8 | f[7];
        counted += frameHeader + (unsigned long long)frameSize;
        if (!printableId(f, idLength) || frameSize < 1 || frameSize > TONAL_ID3_MAX_FRAME || counted > size)
            continue;
        char name[5] = {};
        memcpy(name, f, idLength);
        if (!name[0])
            continue;
        if (!readFrame(r, name, at + frameHeader, frameSize))
            break;
    }
    *end = (unsigned int)(start + total);
    return true;
}

int tagOpen(CodecState* state, unsigned int mode, void*) {
    if (mode & TONAL_OPEN_IGNORETAGS)
        return TONAL_ERR_FORMAT;
    if (!state || !state->file || !state->fileRead || !state->fileSeek || !state->tag)
        return TONAL_ERR_FORMAT;
    Reader r{state, (File*)state->file};
    unsigned int size = 0;
    r.file->getSize(&size);

    // Trailing tags, from the end backwards.
    unsigned int end = size == TONAL_FILE_SIZE_UNKNOWN ? 0 : size;
    while (end >= 10) {
        unsigned char id[10];
        if (end >= ID3V1_BYTES && r.readAt(end - ID3V1_BYTES, id, 3) && memcmp(id, "TAG", 3) == 0) {
            if (readV1(r, end - ID3V1_BYTES + 3) != TONAL_OK)
                break;
            end -= ID3V1_BYTES;
            continue;
        }
        if (!r.readAt(end - 10, id, 10) || memcmp(id, "3DI", 3) != 0 || !isSyncsafe(id + 6))
            break;
        const unsigned long long whole = 20ull + syncsafe(id + 6);
        if (whole > end)
            break;
        const unsigned int start = end - (unsigned int)whole;
        unsigned int tagEnd = 0;
        unsigned char head[3];
        if (!r.readAt(start, head, 3) || memcmp(head, "ID3", 3) != 0 || !readV2(r, start, end, &tagEnd) ||
            tagEnd != end)
            break;
        end = start;
    }

    // Leading tags, from the start forwards.
    const unsigned int limit = size == TONAL_FILE_SIZE_UNKNOWN ? 0xFFFFFFFFu : size;
    unsigned int position = 0;
    for (;;) {
        unsigned char head[16];
        if (state->fileSeek(r.file, position) != TONAL_OK)
            break;
        unsigned int got = 0;
        state->fileRead(r.file, head, sizeof(head), &got);
        if (got < 3)
            break;
        unsigned int next = 0;
        if (memcmp(head, "TAG", 3) == 0) {
            if ((unsigned long long)position + ID3V1_BYTES > limit || readV1(r, position + 3) != TONAL_OK)
                break;
            next = position + ID3V1_BYTES;
        } else if (memcmp(head, "ID3", 3) == 0) {
            if (!readV2(r, position, limit, &next))
                break;
        } else {
            break;
        }
        position = next;
    }
    if (position) {
        unsigned int offset = 0;
        r.file->getStartOffset(&offset);
        r.file->setStartOffset(offset + position);
    }
    state->fileSeek(r.file, 0);
    return TONAL_ERR_FORMAT;
}

int tagClose(CodecState*) {
    return TONAL_OK;
}

CodecDescription makeDescription() {
    CodecDescription d;
    memset(&d, 0, sizeof(d));
    d.name = "TONAL Tag Reader Codec";
    d.version = 0x10100;
    d.open = tagOpen;
    d.close = tagClose;
    d.codecType = TONAL_CODECTYPE_TAG;
    return d;
}

} // namespace

const CodecDescription* codecTagReaderDescription() {
    static const CodecDescription s_description = makeDescription();
    return &s_description;
}

} // namespace Tonal
