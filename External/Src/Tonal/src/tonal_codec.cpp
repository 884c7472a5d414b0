// tonal_codec: tags, tag lists, the codec base and the default getWaveFormat
// (see tonal_codec.h).
#include "External/Src/Tonal/src/tonal_codec.h"

#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_string.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <new>
#include <string.h>

namespace Tonal {

// ---- tags ---------------------------------------------------------------------------------------

unsigned int Tag::terminatorBytes(int dataType) {
    // Binary and unlisted types get no terminator, so their data may only be read by its stored
    // length. UTF-16 needs two zero bytes because one zero byte is half of an ordinary character.
    switch (dataType) {
        case TONAL_TAGDATATYPE_STRING:
        case TONAL_TAGDATATYPE_STRING_UTF8: // UTF-8 text is read as a C string too
            return 1;
        case TONAL_TAGDATATYPE_STRING_UTF16:
        case TONAL_TAGDATATYPE_STRING_UTF16BE:
            return 2;
        default:
            return 0;
    }
}

// The terminator size comes from m_dataType, so the caller must set the type before this call. The
// zeroed allocation supplies the terminator: 5 bytes of 8-bit text take 6 bytes, and the sixth is
// never written. With a null source the whole block stays zero.
int Tag::setData(const void* data, unsigned int length) {
    const unsigned int extra = terminatorBytes(m_dataType);
    // Checked by subtraction so that length + extra cannot wrap around to a small allocation.
    if (length > 0x7FFFFFFFu - extra)
        return TONAL_ERR_INVALID_PARAM;
    // At least one byte, so an empty binary tag still has a valid pointer.
    unsigned int bytes = length + extra;
    void* copy = TONAL_Memory_Calloc(bytes ? bytes : 1);
    if (!copy)
        return TONAL_ERR_MEMORY;
    if (length && data)
        memcpy(copy, data, length);
    // The old block goes only after the copy is made, so running out of memory leaves the tag as
    // it was, and `data` may even point into the old block.
    if (m_data)
        TONAL_Memory_Free(m_data);
    m_data = copy;
    // The stored length leaves out the terminator.
    m_dataLength = length;
    return TONAL_OK;
}

// Also used on half-built tags, so name and data may each be null, but the node must have been
// initialised. The tag's own memory goes last and the pointer is dead afterwards.
void Tag::free() {
    m_node.removeNode();
    if (m_name)
        TONAL_Memory_Free(m_name);
    if (m_data)
        TONAL_Memory_Free(m_data);
    TONAL_Memory_Free(this);
}

namespace {

// A null name on either side matches nothing, not even another null.
bool sameName(const Tag* tag, const char* name) {
    return name && tag->m_name && strcmp(tag->m_name, name) == 0;
}

bool sameData(const Tag* tag, const void* data, unsigned int length) {
    return tag->m_dataLength == length && (!length || (data && memcmp(tag->m_data, data, length) == 0));
}

} // namespace

TagList::TagList() {
    // The head is a sentinel in a circular list: an empty list points at itself, and each walk
    // ends on coming back to &m_head.
    m_head.initNode();
    m_head.data = nullptr;
}

int TagList::add(int tagType, const char* name, const void* data, unsigned int length, int dataType, bool unique) {
    if (!name)
        return TONAL_ERR_INVALID_PARAM;
    if (unique) {
        for (LinkedListNode* n = m_head.next; n != &m_head; n = n->next) {
            Tag* tag = (Tag*)n->data;
            if (tag->m_tagType != tagType || !sameName(tag, name))
                continue;
            if (!sameData(tag, data, length) || tag->m_dataType != dataType) {
                const int oldType = tag->m_dataType;
                // setData picks the terminator from the tag's type, so the new type goes in first
                // and is put back if the copy fails; otherwise the old data would be left under a
                // type it was not stored for.
                tag->m_dataType = dataType;
                const int result = tag->setData(data, length);
                if (result != TONAL_OK) {
                    tag->m_dataType = oldType;
                    return result;
                }
            }
            // Marked even when the data was identical, so a repeated tag is reported again by get
            // with a negative index.
            tag->m_updated = true;
            tag->m_unique = true;
            return TONAL_OK;
        }
    }
    Tag* tag = (Tag*)TONAL_Memory_Calloc(sizeof(Tag));
    if (!tag)
        return TONAL_ERR_MEMORY;
    // The node must be usable before any failure below, because Tag::free unlinks it.
    tag->m_node.initNode();
    tag->m_node.data = tag;
    tag->m_tagType = tagType;
    tag->m_dataType = dataType;
    const size_t nameBytes = strlen(name) + 1;
    tag->m_name = (char*)TONAL_Memory_Alloc((unsigned int)nameBytes);
    // A failed name allocation skips setData and shares its cleanup. The name's bytes are filled
    // in only after both allocations have succeeded.
    int result = tag->m_name ? tag->setData(data, length) : TONAL_ERR_MEMORY;
    if (result != TONAL_OK) {
        tag->free();
        return result;
    }
    memcpy(tag->m_name, name, nameBytes);
    tag->m_updated = true;
    tag->m_unique = unique;
    // Inserting before the sentinel appends at the tail, which keeps arrival order.
    tag->m_node.addBefore(&m_head);
    return TONAL_OK;
}

// The record receives the tag's own pointers, not copies. Calling with a negative index until
// TONAL_ERR_TAG_NOT_FOUND walks through the updated tags in list order, since each call clears the
// flag of the tag it returns.
int TagList::get(const char* name, int index, TagRecord* record) {
    if (!record)
        return TONAL_ERR_INVALID_PARAM;
    int seen = 0;
    for (LinkedListNode* n = m_head.next; n != &m_head; n = n->next) {
        Tag* tag = (Tag*)n->data;
        if (name && !sameName(tag, name))
            continue;
        // `seen` counts only tags that passed the name test. With index 1, the first match
        // compares 0 with 1 and is skipped, and the second compares 1 with 1 and is taken. A
        // negative index leaves the counter alone and looks at the updated flag instead.
        if (index >= 0 ? seen++ != index : !tag->m_updated)
            continue;
        record->tagType = tag->m_tagType;
        record->dataType = tag->m_dataType;
        record->name = tag->m_name;
        record->data = tag->m_data;
        record->dataLength = tag->m_dataLength;
        // Copied before the flag is cleared, so the caller sees whether the tag was new at this
        // call.
        record->updated = tag->m_updated;
        tag->m_updated = false;
        return TONAL_OK;
    }
    return TONAL_ERR_TAG_NOT_FOUND;
}

int TagList::count(int* total, int* updated) {
    int t = 0, u = 0;
    for (LinkedListNode* n = m_head.next; n != &m_head; n = n->next) {
        ++t;
        u += ((Tag*)n->data)->m_updated ? 1 : 0;
    }
    if (total)
        *total = t;
    if (updated)
        *updated = u;
    return TONAL_OK;
}

int TagList::merge(TagList* other) {
    // Merging a list into itself is refused because a tag appended to the tail would come round
    // again and the loop below would not end.
    if (!other || other == this)
        return TONAL_ERR_INVALID_PARAM;
    // Each pass unlinks the first tag, so the loop looks at the head afresh and stops when `other`
    // is empty. The emptied list object still belongs to its owner.
    while (other->m_head.next != &other->m_head) {
        Tag* moved = (Tag*)other->m_head.next->data;
        moved->m_node.removeNode();
        Tag* match = nullptr;
        if (moved->m_unique)
            for (LinkedListNode* n = m_head.next; n != &m_head && !match; n = n->next)
                if (sameName((Tag*)n->data, moved->m_name))
                    match = (Tag*)n->data;
        if (!match) {
            moved->m_node.addBefore(&m_head);
            continue;
        }
        // The moved tag hands its data over whole: no copy that could fail.
        if (match->m_data)
            TONAL_Memory_Free(match->m_data);
        match->m_data = moved->m_data;
        match->m_dataLength = moved->m_dataLength;
        match->m_dataType = moved->m_dataType;
        match->m_updated = true;
        match->m_unique = true;
        // Cleared so that freeing the moved tag does not free the data its match now owns.
        moved->m_data = nullptr;
        moved->free();
    }
    return TONAL_OK;
}

int TagList::release() {
    // Tag::free unlinks the tag, which brings the next one to the front; no pointer to a freed
    // node is followed.
    while (m_head.next != &m_head)
        ((Tag*)m_head.next->data)->free();
    return TONAL_OK;
}

int tagListCreate(TagList** list) {
    if (!list)
        return TONAL_ERR_INVALID_PARAM;
    void* memory = TONAL_Memory_Calloc(sizeof(TagList));
    *list = memory ? new (memory) TagList : nullptr;
    return *list ? TONAL_OK : TONAL_ERR_MEMORY;
}

void tagListFree(TagList* list) {
    if (!list)
        return;
    list->release();
    // The list was constructed in place in engine memory, so its destructor is called by hand and
    // the memory goes back to the same allocator; `delete` would not fit.
    list->~TagList();
    TONAL_Memory_Free(list);
}

// ---- the codec base --------------------------------------------------------------------------

namespace {

// The element size is 1, so both the count asked for and the count reported are bytes.
int fileReadBytes(void* file, void* buffer, unsigned int bytes, unsigned int* read) {
    if (!file)
        return TONAL_ERR_INVALID_PARAM;
    return ((File*)file)->read(buffer, 1, bytes, read);
}

int fileSeekStart(void* file, unsigned int position) {
    if (!file)
        return TONAL_ERR_INVALID_PARAM;
    // File::seek is given a signed int, and a larger position would turn negative in the cast.
    if (position > 0x7FFFFFFFu)
        return TONAL_ERR_FILE_COULD_NOT_SEEK;
    return ((File*)file)->seek((int)position, 0);
}

// Codec callbacks are plain functions that know only the state record; its `codec` pointer leads
// back to the object whose tag list takes the tag.
int stateAddTag(CodecState* state, int tagType, const char* name, void* data, unsigned int length, int dataType,
                int unique) {
    if (!state || !state->codec)
        return TONAL_ERR_INVALID_PARAM;
    return state->codec->addTag(tagType, name, data, length, dataType, unique != 0);
}

} // namespace

Codec::Codec()
    : m_codecType(0), m_dataStart(0), m_currentSubsound(0), m_blockBuffer(nullptr), m_blockSize(0), m_blockReadIndex(0),
      m_blockFill(0), m_tags(nullptr), m_file(nullptr) {
    memset(&m_state, 0, sizeof(m_state));
    memset(&m_description, 0, sizeof(m_description));
    // Must follow the memset, which would wipe the link's pointers.
    m_description.link.initNode();
    m_state.fileRead = fileReadBytes;
    m_state.fileSeek = fileSeekStart;
    m_state.tag = stateAddTag;
    m_state.codec = this;
}

// m_file and m_state.file must name the same file: the codec's callbacks read through the state,
// while tags and release go through the member. The size stays 0 for a null file.
int Codec::setFile(File* file) {
    m_file = file;
    m_state.file = file;
    m_state.fileSize = 0;
    if (file)
        file->getSize(&m_state.fileSize);
    return TONAL_OK;
}

// The new buffer is obtained before the old one is freed, so a failure keeps the old one working.
// Zero bytes drops the buffer, after which read passes requests straight to the codec; release
// uses this to free it.
int Codec::setBlockBuffer(unsigned int bytes) {
    unsigned char* buffer = bytes ? (unsigned char*)TONAL_Memory_Calloc(bytes) : nullptr;
    if (bytes && !buffer)
        return TONAL_ERR_MEMORY;
    if (m_blockBuffer)
        TONAL_Memory_Free(m_blockBuffer);
    m_blockBuffer = buffer;
    m_blockSize = bytes;
    // Index and fill describe the old contents, so both are reset and the next read decodes a
    // fresh block.
    m_blockReadIndex = 0;
    m_blockFill = 0;
    return TONAL_OK;
}

// With a block buffer, requests of any size are served from whole decoded blocks, and the rest of
// a block waits for the next call. With 4096-byte blocks, a read of 6000 copies 4096 and then
// 1904, leaving m_blockReadIndex at 1904. On an error or end of file readOut still tells how many
// bytes arrived.
int Codec::read(void* buffer, unsigned int bytes, unsigned int* readOut) {
    if (readOut)
        *readOut = 0;
    if (!buffer || !readOut)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_description.read)
        return TONAL_ERR_UNSUPPORTED;
    int result = TONAL_OK;
    if (!m_blockBuffer) {
        result = m_description.read(&m_state, buffer, bytes, readOut);
    } else {
        unsigned char* out = (unsigned char*)buffer;
        unsigned int done = 0;
        while (done < bytes) {
            // Index 0 means that no decoded data is waiting. This holds because a used-up block
            // sets the index back to 0 and a partly used one leaves it above 0.
            if (m_blockReadIndex == 0) {
                unsigned int fill = 0;
                result = m_description.read(&m_state, m_blockBuffer, m_blockSize, &fill);
                // A codec may report more than it was offered; the clamp keeps the copies below
                // inside the block buffer.
                m_blockFill = fill > m_blockSize ? m_blockSize : fill;
                if (result != TONAL_OK || m_blockFill == 0) {
                    // What the failing call did deliver is still served; the
                    // next read starts a new block.
                    const unsigned int n = m_blockFill < bytes - done ? m_blockFill : bytes - done;
                    memcpy(out + done, m_blockBuffer, n);
                    done += n;
                    m_blockReadIndex = 0;
                    // A codec that reports success with no bytes would keep this loop running for
                    // ever, so it is treated as the end of the file.
                    if (result == TONAL_OK)
                        result = TONAL_ERR_FILE_EOF;
                    break;
                }
            }
            unsigned int n = m_blockFill - m_blockReadIndex;
            if (n > bytes - done)
                n = bytes - done;
            memcpy(out + done, m_blockBuffer + m_blockReadIndex, n);
            done += n;
            m_blockReadIndex += n;
            if (m_blockReadIndex >= m_blockFill)
                m_blockReadIndex = 0;
        }
        *readOut = done;
    }
    // Reading may have made the file gather new tags, so they are fetched here. The result is
    // dropped, since having no tags must not fail a good read.
    if (result == TONAL_OK)
        updateTags();
    return result;
}

int Codec::getWaveFormat(int subsound, WaveFormat* format) {
    if (!format)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_description.getWaveFormat)
        return TONAL_ERR_UNSUPPORTED;
    return m_description.getWaveFormat(&m_state, subsound < 0 ? m_currentSubsound : subsound, format);
}

namespace {

// Converts `position` in `unit` to a unit in `accepted`: samples first, then
// sample bytes, then milliseconds. 25 when none can be reached.
int convertPosition(const WaveFormat& f, unsigned int accepted, unsigned int* position, unsigned int* unit) {
    // A unit the codec takes itself passes unchanged, without rounding.
    if (accepted & *unit)
        return TONAL_OK;
    const double frequency = (double)f.frequency;
    unsigned int samples = 0;
    bool haveSamples = false;
    if (*unit == TONAL_CODEC_TIMEUNIT_PCM) {
        samples = *position;
        haveSamples = true;
    } else if (*unit == TONAL_CODEC_TIMEUNIT_PCMBYTES) {
        haveSamples = SystemI::bytesToSamples(*position, f.channels, f.format, &samples) == TONAL_OK;
    } else if (*unit == TONAL_CODEC_TIMEUNIT_MS) {
        // 500 ms at 48000 Hz is 500 * 48000 * 0.001 = 24000 samples; a fraction of a sample is cut
        // off.
        samples = (unsigned int)((double)*position * frequency * 0.001);
        haveSamples = true;
    }
    if (!haveSamples)
        return TONAL_ERR_FORMAT;
    if (accepted & TONAL_CODEC_TIMEUNIT_PCM) {
        *position = samples;
        *unit = TONAL_CODEC_TIMEUNIT_PCM;
        return TONAL_OK;
    }
    if (accepted & TONAL_CODEC_TIMEUNIT_PCMBYTES) {
        unsigned int bytes = 0;
        if (SystemI::samplesToBytes(samples, f.channels, f.format, &bytes) != TONAL_OK)
            return TONAL_ERR_FORMAT;
        *position = bytes;
        *unit = TONAL_CODEC_TIMEUNIT_PCMBYTES;
        return TONAL_OK;
    }
    // The frequency test keeps the division below from dividing by zero.
    if ((accepted & TONAL_CODEC_TIMEUNIT_MS) && frequency > 0.0) {
        *position = (unsigned int)((double)samples / frequency * 1000.0);
        *unit = TONAL_CODEC_TIMEUNIT_MS;
        return TONAL_OK;
    }
    return TONAL_ERR_FORMAT;
}

} // namespace

// The steps are ordered so that a bad sub-sound, a missing callback or an unreachable unit is
// refused before any state changes. The sub-sound's own format is used for the conversion, as
// rates and channels may differ between sub-sounds.
int Codec::setPosition(int subsound, unsigned int position, unsigned int unit) {
    if (subsound < 0)
        subsound = m_currentSubsound;
    if (m_state.numSubsounds > 0 && subsound >= m_state.numSubsounds)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_description.setPosition)
        return TONAL_ERR_UNSUPPORTED;
    WaveFormat format;
    memset(&format, 0, sizeof(format));
    int result = getWaveFormat(subsound, &format);
    if (result != TONAL_OK)
        return result;
    if ((result = convertPosition(format, (unsigned int)m_description.timeUnits, &position, &unit)) != TONAL_OK)
        return result;
    // Data decoded for the old position must not be served after the seek, so the block is dropped
    // before the codec moves, even if the move then fails.
    m_blockReadIndex = 0;
    m_blockFill = 0;
    result = m_description.setPosition(&m_state, subsound, position, unit);
    // An end-of-file result still counts as a completed move, and the sub-sound becomes the
    // current one.
    if (result != TONAL_OK && result != TONAL_ERR_FILE_EOF)
        return result;
    m_currentSubsound = subsound;
    return TONAL_OK;
}

int Codec::getPosition(unsigned int* position, unsigned int unit) {
    if (!position)
        return TONAL_ERR_INVALID_PARAM;
    if (unit == TONAL_CODEC_TIMEUNIT_RAWBYTES) {
        unsigned int at = 0;
        if (m_file)
            m_file->tell(&at);
        *position = at >= m_dataStart ? at - m_dataStart : 0;
    }
    if (!m_description.getPosition)
        return TONAL_ERR_UNSUPPORTED;
    if (!(m_description.timeUnits & unit))
        return TONAL_ERR_FORMAT;
    return m_description.getPosition(&m_state, position, unit);
}

int Codec::getLength(unsigned int* length, unsigned int unit) {
    if (!length)
        return TONAL_ERR_INVALID_PARAM;
    // The raw length comes from the wave format record, so it works for codecs without a getLength
    // callback.
    if (unit == TONAL_CODEC_TIMEUNIT_RAWBYTES) {
        WaveFormat format;
        int result = getWaveFormat(m_currentSubsound, &format);
        *length = result == TONAL_OK ? format.lengthBytes : 0;
        return result;
    }
    if (!m_description.getLength) {
        *length = 0;
        return TONAL_ERR_UNSUPPORTED;
    }
    return m_description.getLength(&m_state, length, unit);
}

int Codec::addTag(int tagType, const char* name, const void* data, unsigned int length, int dataType, bool unique) {
    // The list is made on the first tag, so m_tags stays null for a codec that has none.
    if (!m_tags) {
        int result = tagListCreate(&m_tags);
        if (result != TONAL_OK)
            return result;
    }
    return m_tags->add(tagType, name, data, length, dataType, unique);
}

// TONAL_ERR_TAG_NOT_FOUND here means only that the file had nothing to give. The merge empties the
// file's list but does not free it.
int Codec::updateTags() {
    if (!m_file)
        return TONAL_ERR_TAG_NOT_FOUND;
    void* fileTags = nullptr;
    int result = m_file->getTags(&fileTags);
    if (result != TONAL_OK || !fileTags)
        return result == TONAL_OK ? TONAL_ERR_TAG_NOT_FOUND : result;
    if (!m_tags && (result = tagListCreate(&m_tags)) != TONAL_OK)
        return result;
    return m_tags->merge((TagList*)fileTags);
}

int Codec::query(void*) {
    return TONAL_ERR_FORMAT;
}

int Codec::setValue(int, float) {
    return TONAL_ERR_FORMAT;
}

int Codec::getValue(int, float* value) {
    if (value)
        *value = 0.0f;
    return TONAL_ERR_FORMAT;
}

// The codec's close runs first because it may still need the file and state. Plugin::release comes
// last, as no member may be touched once the object is freed.
int Codec::release() {
    if (m_description.close)
        m_description.close(&m_state);
    if (m_file) {
        codecFreeFile(m_file);
        m_file = nullptr;
        m_state.file = nullptr;
    }
    tagListFree(m_tags);
    m_tags = nullptr;
    setBlockBuffer(0);
    return Plugin::release();
}

void codecFreeFile(File* file) {
    if (!file)
        return;
    file->close();
    file->~File();
    TONAL_Memory_Free(file);
}

int codecDefaultGetWaveFormat(CodecState* state, int index, WaveFormat* format) {
    if (!state || !format)
        return TONAL_ERR_INVALID_PARAM;
    // No array means the codec's open has not filled in a wave format.
    if (!state->waveFormat)
        return TONAL_ERR_INTERNAL;
    // A single sound (no sub-sounds) has exactly one record, index 0.
    int records = state->numSubsounds > 0 ? state->numSubsounds : 1;
    if (index < 0 || index >= records)
        return TONAL_ERR_INVALID_PARAM;
    *format = state->waveFormat[index];
    return TONAL_OK;
}

} // namespace Tonal
