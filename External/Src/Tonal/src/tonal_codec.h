// tonal_codec: the codec description, the wave format record and the codec base.
//
// `CodecDescription` is the record by which a codec (a reader of a sound file
// format) plugs into the engine; its callbacks take the codec's state record
// first. The record never leaves the process: pointer-carrying words are
// pointer-sized.
//
// Caller-first seam: the codec base (`Codec`) with its reading, positioning and
// tags comes with a later step; here it holds what the factory fills in (the
// state record, the codec type, the description copy).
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

// ---- caller-first seam: the codec base ------------------------------------------------

class Codec : public Plugin {
public:
    Codec();

    CodecState m_state;
    int m_codecType;
    CodecDescription m_description; // its link words point to themselves
};

} // namespace Tonal
