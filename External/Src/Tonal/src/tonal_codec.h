// tonal_codec: the codec description, the wave format record, tags and the
// codec base.
//
// `CodecDescription` is the record by which a codec (a reader of a sound file
// format) plugs into the engine; its callbacks take the codec's state record
// first. The record never leaves the process: pointer-carrying words are
// pointer-sized.
//
// `Codec` is the run-time object of a description: it owns the sound's file
// and a list of tags, and offers reading (through an optional decode block
// buffer), positioning with conversion between time units, lengths and tags.
// A codec that does not accept a position unit gets the position converted to
// one it does accept; what cannot be converted is refused (25), never guessed.
//
// `TagList` keeps tags (ID3 frames, stream titles, network headers) in the
// order they arrived. Every tag owns copies of its name and data; text tags
// carry a zero terminator behind their data, so callers may read them as
// strings whatever the stored length.
#pragma once

#include "External/Src/Tonal/src/tonal_linkedlist.h"
#include "External/Src/Tonal/src/tonal_plugin.h"

#include <stdint.h>

namespace Tonal {

// One per sub-sound, filled by the codec.
struct WaveFormat {
    char name[256];
    int32_t format;
    int32_t channels;
    int32_t frequency;
    uint32_t lengthBytes;
    uint32_t lengthPcm;
    int32_t blockAlign;
    int32_t loopStart;
    int32_t loopEnd;
    uint32_t mode;
    uint32_t channelMask;
};

struct CodecState;
class Codec;
class File;
typedef int (*CodecFileReadCallback)(void* file, void* buffer, unsigned int bytes, unsigned int* read);
typedef int (*CodecFileSeekCallback)(void* file, unsigned int position);
typedef int (*CodecTagCallback)(CodecState* state, int tagType, const char* name, void* data, unsigned int length,
                                int dataType, int unique);

// The state record handed to every codec callback.
struct CodecState {
    int numSubsounds; // 0 for a single sound
    WaveFormat* waveFormat;
    void* pluginData;
    void* file;
    unsigned int fileSize;
    CodecFileReadCallback fileRead;
    CodecFileSeekCallback fileSeek;
    CodecTagCallback tag;
    Codec* codec; // the object this record belongs to (the tag function's target)
};

typedef int (*CodecOpenCallback)(CodecState* state, unsigned int mode, void* info);
typedef int (*CodecCloseCallback)(CodecState* state);
typedef int (*CodecReadCallback)(CodecState* state, void* buffer, unsigned int bytes, unsigned int* read);
typedef int (*CodecGetLengthCallback)(CodecState* state, unsigned int* length, unsigned int unit);
typedef int (*CodecSetPositionCallback)(CodecState* state, int subsound, unsigned int position, unsigned int unit);
typedef int (*CodecGetPositionCallback)(CodecState* state, unsigned int* position, unsigned int unit);
typedef int (*CodecSoundCreateCallback)(CodecState* state, int subsound, void* sound);
typedef int (*CodecGetWaveFormatCallback)(CodecState* state, int index, WaveFormat* format);
typedef int (*CodecCanPointCallback)(CodecState* state);

struct CodecDescription {
    const char* name;                         // 1
    uintptr_t version;                        // 2
    uintptr_t reserved3;                      // 3
    uintptr_t timeUnits;                      // 4
    CodecOpenCallback open;                   // 5
    CodecCloseCallback close;                 // 6
    CodecReadCallback read;                   // 7
    CodecGetLengthCallback getLength;         // 8
    CodecSetPositionCallback setPosition;     // 9
    CodecGetPositionCallback getPosition;     // 10
    CodecSoundCreateCallback soundCreate;     // 11
    CodecGetWaveFormatCallback getWaveFormat; // 12
    LinkedListNode link;                      // 13-15: the factory's own
    intptr_t codecType;                       // 16
    intptr_t objectSize;                      // 17
    void* module;                             // 18
    uintptr_t reserved19;                     // 19
    CodecCanPointCallback canPoint;           // 20
    uintptr_t reserved21;                     // 21
    uintptr_t reserved22;                     // 22
    uintptr_t reserved23;                     // 23
};
static_assert(sizeof(CodecDescription) == 23 * sizeof(void*), "23 pointer-sized words");

// The getWaveFormat the factory installs when a codec brings none: copies entry
// `index` of the state's wave format array. 33 without an array; 37 for a
// negative index or one not below the sub-sound count (only 0 when it is 0).
int codecDefaultGetWaveFormat(CodecState* state, int index, WaveFormat* format);

// ---- tags -----------------------------------------------------------------------------------

enum TagType : int {
    TONAL_TAGTYPE_ID3V1 = 1,
    TONAL_TAGTYPE_ID3V2 = 2,
    TONAL_TAGTYPE_SHOUTCAST = 4, // "icy" headers and stream titles
    TONAL_TAGTYPE_ICECAST = 5,   // "ice" headers
};

enum TagDataType : int {
    TONAL_TAGDATATYPE_BINARY = 0,
    TONAL_TAGDATATYPE_STRING = 3,         // 8-bit text
    TONAL_TAGDATATYPE_STRING_UTF16 = 4,   // UTF-16 text
    TONAL_TAGDATATYPE_STRING_UTF16BE = 5, // big-endian UTF-16 text
    TONAL_TAGDATATYPE_STRING_UTF8 = 6,    // UTF-8 text
};

// What a caller is handed for one tag; the pointers stay valid until the tag
// is replaced or its list released.
struct TagRecord {
    int tagType;
    int dataType;
    const char* name;
    void* data;
    unsigned int dataLength;
    bool updated;
};

struct Tag {
    LinkedListNode m_node; // data = this tag
    int m_tagType;
    int m_dataType;
    char* m_name;
    void* m_data;
    unsigned int m_dataLength;
    bool m_updated;
    bool m_unique;

    // Terminating bytes allocated behind the data of a data type.
    static unsigned int terminatorBytes(int dataType);
    // Replaces the data with a copy of `length` bytes (and the terminator); 42
    // leaves the old data in place.
    int setData(const void* data, unsigned int length);
    // Unlinks the tag and frees it with its name and data.
    void free();
};

class TagList {
public:
    TagList();

    // With `unique`, a tag of the same name and tag type takes the data (copied
    // only when it differs) and is marked updated and unique; otherwise a new
    // tag is appended, marked updated. 42 when memory runs out, nothing changed.
    int add(int tagType, const char* name, const void* data, unsigned int length, int dataType, bool unique);
    // index >= 0: the index-th tag (of that name when a name is given);
    // index < 0: the first updated tag (of that name when given). The tag's
    // updated flag is cleared. 74 when none matches, 37 without an out record.
    int get(const char* name, int index, TagRecord* tag);
    int count(int* total, int* updated);
    // Moves every tag of `other` here: a unique tag gives its data to a tag of
    // the same name already here (and is deleted); others are appended.
    int merge(TagList* other);
    // Frees every tag; the list stays usable (empty).
    int release();

    LinkedListNode m_head;
};

// Makes an empty tag list in engine memory; 42 when memory runs out.
int tagListCreate(TagList** list);
// Releases the tags and frees the list made by tagListCreate (null is fine).
void tagListFree(TagList* list);

// ---- the codec base ---------------------------------------------------------------------------

// Position units of codecs.
enum CodecTimeUnit : unsigned int {
    TONAL_CODEC_TIMEUNIT_MS = 1,
    TONAL_CODEC_TIMEUNIT_PCM = 2,
    TONAL_CODEC_TIMEUNIT_PCMBYTES = 4,
    TONAL_CODEC_TIMEUNIT_RAWBYTES = 8,
};

// Open-mode bits the codecs read.
enum : unsigned int {
    TONAL_OPEN_SOFTWARE = 0x40,
    TONAL_OPEN_CREATECOMPRESSED = 0x200,
    TONAL_OPEN_USER = 0x400,
    TONAL_OPEN_RAW = 0x1000,
    TONAL_OPEN_IGNORETAGS = 0x02000000,
};

// What the caller tells the raw and user reader codecs about the data (the
// share of the sound's extended information they read).
struct CodecExInfo {
    unsigned int length; // bytes
    int channels;
    int defaultFrequency;
    int format;
};

class Codec : public Plugin {
public:
    Codec();

    // Hands the codec its file (opened already): the state's file, size, read,
    // seek and tag functions point at it. The codec owns the file from here.
    int setFile(File* file);

    int read(void* buffer, unsigned int bytes, unsigned int* read);
    int setPosition(int subsound, unsigned int position, unsigned int unit);
    int getPosition(unsigned int* position, unsigned int unit);
    int getLength(unsigned int* length, unsigned int unit);
    int addTag(int tagType, const char* name, const void* data, unsigned int length, int dataType, bool unique);
    // Takes over the tags the file has gathered (network headers, stream titles).
    int updateTags();
    // The description's close, then the file closed and freed, the tag list
    // and the decode buffer freed, and the object freed.
    int release() override;

    // Optional operations of particular codecs; the base has none (25).
    virtual int query(void* data);
    virtual int setValue(int index, float value);
    virtual int getValue(int index, float* value);

    // The wave format of a sub-sound (a negative index: the current one).
    int getWaveFormat(int subsound, WaveFormat* format);
    // Makes (or remakes) the decode block buffer of `bytes`; 42 on failure.
    int setBlockBuffer(unsigned int bytes);

    CodecState m_state;
    int m_codecType;
    CodecDescription m_description; // its link words point to themselves
    unsigned int m_dataStart;       // the file offset of the audio data
    int m_currentSubsound;
    unsigned char* m_blockBuffer;
    unsigned int m_blockSize;
    unsigned int m_blockReadIndex;
    unsigned int m_blockFill;
    TagList* m_tags;
    File* m_file;
};

// A record that a codec keeps inside its own object, behind the codec base
// (the description's objectSize covers it): codecExtraSize<T>() is that size,
// codecExtra<T>(codec) the record.
template <typename T>
constexpr intptr_t codecExtraOffset() {
    return ((intptr_t)sizeof(Codec) + (intptr_t)alignof(T) - 1) / (intptr_t)alignof(T) * (intptr_t)alignof(T);
}
template <typename T>
constexpr intptr_t codecExtraSize() {
    return codecExtraOffset<T>() + (intptr_t)sizeof(T);
}
template <typename T>
T* codecExtra(Codec* codec) {
    return codec ? (T*)((unsigned char*)codec + codecExtraOffset<T>()) : nullptr;
}

// Frees a file made in engine memory (placement-constructed): closes it first.
void codecFreeFile(File* file);

} // namespace Tonal
