// tonal_soundi: the sound object.
//
// A `SoundI` is one loaded or streamed sound: its format, length, loop
// settings, playback defaults, 3-D settings, sub-sounds and sentences, sync
// points, tags (through its codec), sound group and open state. Samples and
// streams derive from it; the plain class cannot be locked (2).
//
// Guarantees: settings are range-checked or clamped before they are stored,
// and a refused setting leaves the old value; `release` waits for a load or a
// read on another thread to end before it frees anything, and a second release
// of a sound already being released is refused (36) instead of freeing twice;
// list membership (the system's sound list, sound groups) changes only under
// the process-wide sound-list lock.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"

#include <atomic>
#include <stdint.h>

namespace Tonal {

class Codec;
class Sample;
class SoundGroupI;
class SoundI;
struct TagRecord;

// Time units of positions and lengths.
enum TimeUnit : unsigned int {
    TONAL_TIMEUNIT_MS = 1,
    TONAL_TIMEUNIT_PCM = 2,
    TONAL_TIMEUNIT_PCMBYTES = 4,
    TONAL_TIMEUNIT_RAWBYTES = 8,
    TONAL_TIMEUNIT_SENTENCE = 0x80000,
};

// Mode bits of sounds.
enum SoundMode : unsigned int {
    TONAL_MODE_LOOP_OFF = 0x1,
    TONAL_MODE_LOOP_NORMAL = 0x2,
    TONAL_MODE_LOOP_BIDI = 0x4,
    TONAL_MODE_2D = 0x8,
    TONAL_MODE_3D = 0x10,
    TONAL_MODE_HARDWARE = 0x20,
    TONAL_MODE_SOFTWARE = 0x40,
    TONAL_MODE_CREATESTREAM = 0x80,
    TONAL_MODE_CREATESAMPLE = 0x100,
    TONAL_MODE_CREATECOMPRESSEDSAMPLE = 0x200,
    TONAL_MODE_OPENUSER = 0x400,
    TONAL_MODE_OPENRAW = 0x1000,
    TONAL_MODE_NONBLOCKING = 0x10000,
    TONAL_MODE_3D_HEADRELATIVE = 0x40000,
    TONAL_MODE_3D_WORLDRELATIVE = 0x80000,
    TONAL_MODE_3D_LOGROLLOFF = 0x100000,
    TONAL_MODE_3D_LINEARROLLOFF = 0x200000,
    TONAL_MODE_3D_CUSTOMROLLOFF = 0x4000000,
    TONAL_MODE_LOWMEM = 0x8000000, // no name kept
    TONAL_MODE_3D_IGNOREGEOMETRY = 0x40000000,
    TONAL_MODE_VIRTUAL_PLAYFROMSTART = 0x80000000,
};

// Bits of SoundI::m_flags.
enum : uint32_t {
    TONAL_SOUND_FLAG_READING = 0x1,         // readData runs
    TONAL_SOUND_FLAG_READ_ELSEWHERE = 0x2,  // read from a thread other than the system's (stays set)
    TONAL_SOUND_FLAG_STREAM_PLAYING = 0x4,  // a stream channel served by the stream thread plays it
    TONAL_SOUND_FLAG_STREAM_RELEASED = 0x8, // released by the stream thread
    TONAL_SOUND_FLAG_SENTENCE = 0x10,       // a sentence is in use
    TONAL_SOUND_FLAG_RELEASING = 0x20,      // release runs
    TONAL_SOUND_FLAG_LOADER_BUSY = 0x40,    // the non-blocking loader finishes it (a release waits)
};

enum OpenState : int {
    TONAL_OPENSTATE_READY = 0,
    TONAL_OPENSTATE_LOADING = 1,
    TONAL_OPENSTATE_ERROR = 2,
    TONAL_OPENSTATE_CONNECTING = 3,
    TONAL_OPENSTATE_BUFFERING = 4,
    TONAL_OPENSTATE_SEEKING = 5, // switching sub-sound
    TONAL_OPENSTATE_STREAMING = 6,
};

constexpr int TONAL_MAX_SUBSAMPLES = 16;
constexpr unsigned int TONAL_SOUND_NAME = 256;
constexpr unsigned int TONAL_SOUND_CHUNK = 16384; // bytes a load or read moves at a time

struct RolloffPoint {
    float distance;
    float volume;
    float unused;
};

struct SentenceEntry {
    int index;           // sub-sound
    unsigned int length; // samples
};

struct SyncPoint {
    LinkedListNode m_node; // data = this point
    unsigned int m_offset; // samples; the sentinels have 0 and -1
    int m_subSound;
    int m_index;
    char* m_name; // null when none was given
};

// The share of a non-blocking load request the sound reads (the loader's
// record, tonal_async.h, begins with it).
struct SoundLoadRequest {
    int result;
};

// The caller's PCM callbacks.
typedef int (*SoundPcmReadCallback)(SoundI* sound, void* data, unsigned int bytes);
typedef int (*SoundPcmSetPosCallback)(SoundI* sound, int subsound, unsigned int position, unsigned int unit);

class SoundI {
public:
    SoundI();
    virtual ~SoundI();

    // ---- the virtual operations, in their order ----
    virtual bool isStream();
    virtual int setPosition(unsigned int position);
    virtual int getPosition(unsigned int* position);
    // Waits for a load or another thread's read to end, stops the channels
    // playing it, releases sync points, sub-sounds, codec, name and list
    // memberships; frees the object when `freeMemory` is set. 36 when a
    // release of it is already running.
    virtual int release(bool freeMemory);
    virtual int getSystem(SystemI** system);
    virtual int lock(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                     unsigned int* len2);
    virtual int unlock(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
    // Volume clamped to 0..1, pan to -1..1, priority to 0..256; the frequency
    // stored as given.
    virtual int setDefaults(float frequency, float volume, float pan, int priority);
    virtual int getDefaults(float* frequency, float* volume, float* pan, int* priority);
    // Each variation stored only when it is at least 0.
    virtual int setVariations(float frequency, float volume, float pan);
    virtual int getVariations(float* frequency, float* volume, float* pan);
    // 37 unless 0 <= min <= max.
    virtual int set3DMinMaxDistance(float min, float max);
    virtual int get3DMinMaxDistance(float* min, float* max);
    // Angles clamped to 0..360, the outside volume to 0..1.
    virtual int set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    virtual int get3DConeSettings(float* insideAngle, float* outsideAngle, float* outsideVolume);
    // The caller's array (not copied). 37 for a negative count, a distance
    // not above the one before it or a volume outside 0..1.
    virtual int set3DCustomRolloff(RolloffPoint* points, int count);
    virtual int get3DCustomRolloff(RolloffPoint** points, int* count);
    virtual int setSubSound(int index, SoundI* sound);
    virtual int getSubSound(int index, SoundI** sound);
    virtual int setSubSoundSentence(const int* list, int count);
    // At most min(length, 256) characters with the terminator; "(null)" without a name.
    virtual int getName(char* name, int length);
    virtual int getLength(unsigned int* length, unsigned int unit);
    virtual int getFormat(int* type, int* format, int* channels, int* bits);
    virtual int getNumSubSounds(int* count);
    virtual int getNumTags(int* total, int* updated);
    virtual int getTag(const char* name, int index, TagRecord* tag);
    virtual int getOpenState(int* state, unsigned int* percentBuffered, bool* starving);
    virtual int readData(void* buffer, unsigned int bytes, unsigned int* read);
    virtual int seekData(unsigned int samples);
    virtual int setSoundGroup(SoundGroupI* group);
    virtual int getSoundGroup(SoundGroupI** group);
    virtual int getNumSyncPoints(int* count);
    virtual int getSyncPoint(int index, SyncPoint** point);
    virtual int getSyncPointInfo(SyncPoint* point, char* name, int nameLength, unsigned int* offset, unsigned int unit);
    virtual int addSyncPoint(unsigned int offset, unsigned int unit, const char* name, SyncPoint** point, int subsound,
                             bool renumber);
    virtual int deleteSyncPoint(SyncPoint* point);
    // Replaces the loop bits and the exclusive 3-D choices given; the 2-D/3-D
    // switch only for software sounds.
    virtual int setMode(unsigned int mode);
    virtual int getMode(unsigned int* mode);
    // Loop forward for n != 0, loop off for 0, then n is stored.
    virtual int setLoopCount(int count);
    virtual int getLoopCount(int* count);
    // Units 1, 2 and 4 (else 25): a start beyond the length becomes 0, an end
    // beyond it or 0 becomes the last sample; start >= end: 37.
    virtual int setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit);
    virtual int getLoopPoints(unsigned int* start, unsigned int startUnit, unsigned int* end, unsigned int endUnit);
    virtual int codecQuery(void* data);
    virtual int codecSetValue(int index, float value);
    virtual int codecGetValue(int index, float* value);
    virtual int setUserData(void* data);
    virtual int getUserData(void** data);

    // ---- the rest of the object ----

    // Stops every channel playing the sound.
    virtual int stopChannels();
    // What a subclass frees between the stopping of the channels and the
    // release of the sound's own parts (sample data, sub-samples).
    virtual void releaseData();

    // Reads `length` samples from `start` into the sound's data (through lock,
    // readData and unlock); *read: the samples read.
    int loadSample(unsigned int start, unsigned int length, unsigned int* read);
    // Zeroes `length` samples from `start` through lock and unlock.
    int clearSample(unsigned int start, unsigned int length);
    // Takes over the format of a sub-sound whose sub-sounds share one stream.
    int selectSubSound(int index, bool fromLoader);
    // Makes the table of `count` sub-sounds (all empty); 42 when memory runs out.
    int allocateSubSounds(int count);
    // Gives the sound its name (a copy of at most 255 characters).
    int setName(const char* name);
    // Links the sound into the system's sound list (under the sound-list lock).
    void attach(SystemI* system);

    LinkedListNode m_node; // in the system's sound list; data = this sound
    int m_type;
    int m_format;
    unsigned int m_mode;
    char* m_name;
    unsigned int m_position;
    unsigned int m_length; // samples; 0xFFFFFFFF unknown
    unsigned int m_lengthBytes;
    unsigned int m_loopStart;
    unsigned int m_loopLength;
    int m_loopCount;
    std::atomic<uint32_t> m_flags;
    Codec* m_codec;
    int m_channels;
    float m_defaultVolume;
    float m_defaultFrequency;
    float m_defaultPan;
    int m_defaultPriority;
    uint32_t m_channelMask;
    float m_frequencyVariation;
    float m_volumeVariation;
    float m_panVariation;
    float m_minDistance;
    float m_maxDistance;
    float m_coneInsideAngle;
    float m_coneOutsideAngle;
    float m_coneOutsideVolume;
    RolloffPoint* m_customRolloff;
    int m_customRolloffCount;
    SoundI** m_subSounds;
    SoundI* m_sharedSubSoundStream;
    int m_subSoundCount;
    int m_subSoundsPresent;
    SoundI* m_parent;
    int m_subSoundIndex;
    SentenceEntry* m_sentence;
    int m_sentenceCount;
    unsigned int m_sentenceLength;
    int m_subSampleCount; // 0 for an ordinary sample
    Sample* m_subSamples[TONAL_MAX_SUBSAMPLES];
    void* m_userData;
    SystemI* m_system;
    unsigned int m_memoryUsed;
    int m_syncPointCount;
    SyncPoint* m_syncHead; // sentinels, made with the first point
    SyncPoint* m_syncTail;
    SoundLoadRequest* m_loadRequest;
    std::atomic<int> m_openState;
    SoundGroupI* m_soundGroup;
    LinkedListNode m_soundGroupNode; // in the group's sound list; data = this sound
    SoundPcmReadCallback m_pcmReadCallback;
    SoundPcmSetPosCallback m_pcmSetPosCallback;
    SoundI* m_callbackSound;
    LinkedListNode m_streamNode; // in the system's stream list; data = this sound
    void* m_streamChannel;
    Sample* m_ringSample;
    unsigned int m_initialPosition;
    int m_numPlaying; // channels playing this sound

    // A position or length in ms, PCM samples or PCM bytes of this sound, as
    // samples; 25 for any other unit. Channels and voices convert with it too.
    int toSamples(unsigned int value, unsigned int unit, unsigned int* samples) const;

private:
    int fromSamples(unsigned int samples, unsigned int unit, unsigned int* value) const;
    int readChunkBytes(unsigned int* chunk);
    void releaseSyncPoints();
    void renumberSyncPoints();
    int checkSentenceMember(const SoundI* sound) const;
};

} // namespace Tonal
