// tonal_systemi: the system object, the root of one engine instance.
//
// It selects and drives the output, owns the software mixer with its DSP
// network (three locks, the 1,024 request records with their free and pending
// lists, the level and temporary buffers, the connection pool), the channels
// and their voices, the channel and sound groups, the reverbs, the listeners,
// the sounds and the stream thread, and the list of DSP units that need
// periodic calls. Its operations are split over the tonal_systemi*.cpp files
// by theme (creation, initialisation and update, playing, settings, formats,
// plug-ins).
//
// Lock order, the same on every path: the DSP channel lock, then the DSP lock,
// then the DSP request lock. Each lock carries its rank; taking a lower-ranked
// lock while the same thread holds a higher-ranked one is reported to the
// lock-rank hook when one is installed (the engine's tests install one).
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_connectionpool.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_profile.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_speakerlevels_pool.h"
#include "External/Src/Tonal/src/tonal_thread.h"

#include <atomic>
#include <stdint.h>

namespace Tonal {

struct CriticalSection;
struct FileCallbacks;
class ChannelGroupI;
class ChannelI;
class ChannelPool;
class GeometryI;
class GeometryManager;
class Output;
class OutputEmulated;
class OutputSoftware;
class PluginFactory;
class ReverbI;
class SoundGroupI;
class SoundI;
class Sample;
struct DSPDescription;
struct WaveFormat;
typedef int (*SoundPcmReadCallback)(SoundI* sound, void* data, unsigned int bytes);
typedef int (*SoundPcmSetPosCallback)(SoundI* sound, int subsound, unsigned int position, unsigned int unit);
typedef int (*SoundNonBlockCallback)(SoundI* sound, int result);
typedef int (*FileOpenCallback)(const void* name, int unicode, unsigned int* size, void** handle, void** userData);
typedef int (*FileCloseCallback)(void* handle, void* userData);
typedef int (*FileReadCallback)(void* handle, void* buffer, unsigned int bytes, unsigned int* read, void* userData);
typedef int (*FileSeekCallback)(void* handle, unsigned int position, void* userData);

// What a caller may tell sound creation beyond the name and mode. An
// in-memory record (never a file or wire record): the fields keep their
// order, those that carry pointers are pointer-sized, and `size` must equal
// sizeof(CreateSoundExInfo).
struct CreateSoundExInfo {
    int size;
    unsigned int length;           // bytes of a memory file or of a user sound
    unsigned int fileOffset;       // the file is positioned here before codecs are probed
    int channels;                  // for 0x400 and 0x1000
    int defaultFrequency;          // for 0x400 and 0x1000
    int format;                    // for 0x400 and 0x1000
    unsigned int decodeBufferSize; // stream ring buffer in samples (0: the system's default)
    int initialSubSound;
    int subSoundCount; // overrides the codec's count when non-zero
    const int* inclusionList;
    int inclusionCount;
    SoundPcmReadCallback pcmReadCallback;
    SoundPcmSetPosCallback pcmSetPosCallback;
    SoundNonBlockCallback nonBlockCallback; // told the result when the loader has opened the sound
    void* reserved14;                       // not read by the engine
    const char* fileArgument;               // the key text handed to the file's open
    int reserved16;                         // not read by the engine
    void* userData;
    int suggestedCodec; // codec type to try alone
    FileOpenCallback fileOpen;
    FileCloseCallback fileClose;
    FileReadCallback fileRead;
    FileSeekCallback fileSeek;
    int speakerMap; // 1: channel mask 0x10000000, 2: 0x20000000
    SoundGroupI* initialSoundGroup;
    unsigned int initialPosition;
    unsigned int initialPositionUnit; // 1 ms, 2 samples, 4 PCM bytes
};

// The kinds of file sound creation chooses from.
enum SoundFileKind : int {
    TONAL_SOUNDFILE_MEMORY = 1,
    TONAL_SOUNDFILE_EMPTY = 2,
    TONAL_SOUNDFILE_USER = 3,
    TONAL_SOUNDFILE_NETWORK = 4,
    TONAL_SOUNDFILE_DISK = 5,
};
// Test seam: told the kind of file each sound creation chose (null: nobody).
typedef void (*SoundFileKindHook)(int kind);
void systemTestSetFileKindHook(SoundFileKindHook hook);

// ---- ranked locks -------------------------------------------------------------------------

enum LockRank : int {
    TONAL_LOCK_RANK_OUTPUT_FEED = 0, // a timer-driven output's tick, around the whole read from the mixer
    TONAL_LOCK_RANK_DSP_CHANNEL = 1,
    TONAL_LOCK_RANK_DSP = 2,
    TONAL_LOCK_RANK_DSP_REQUEST = 3,
    TONAL_LOCK_RANKS = 4,
};

// Told (rank taken, higher rank held) when the order is broken.
typedef void (*LockRankHook)(int takenRank, int heldRank);
void lockRankSetHook(LockRankHook hook);

struct RankedLock {
    CriticalSection* m_section;
    int m_rank;

    int create(int rank);
    int free();
    int enter();
    int leave();
};

// ---- network-edit requests --------------------------------------------------------------

struct DSPRequest {
    LinkedListNode m_node; // data = the record
    DSPI* m_unit;
    DSPI* m_other;
    DSPConnectionI* m_connection;
    int m_kind;
    int m_index;
};

// Flags of the system's initialisation (0x400000 is the output's, tonal_output.h).
enum : unsigned int {
    TONAL_INIT_STREAM_FROM_UPDATE = 0x1, // no stream thread: update serves the streams
    TONAL_INIT_3D_RIGHTHANDED = 0x2,     // right-handed 3-D coordinates
    TONAL_INIT_NO_SOFTWARE = 0x4,        // no software output, no DSP network
    TONAL_INIT_SOFTWARE_OCCLUSION = 0x10,
    TONAL_INIT_ENABLE_PROFILE = 0x20,
    TONAL_INIT_VOL0_BECOMES_VIRTUAL = 0x80,
};

// Channel indexes of playSound besides the channel numbers.
constexpr int TONAL_CHANNEL_FREE = -1;
constexpr int TONAL_CHANNEL_REUSE = -2;

constexpr int TONAL_DSP_REQUESTS = 1024;
constexpr int TONAL_DSP_LEVEL_BUFFERS = 128; // level buffers numbered from 1

class SystemI {
public:
    SystemI();
    ~SystemI();

    // Creates the three DSP locks, puts every request record on the free list,
    // makes the two temporary buffers and the connection pool (with
    // connectionCount connections) from the block length and channel counts
    // set before. Undone by closeDSPNetwork, which the destructor also runs.
    int initDSPNetwork(int connectionCount);
    int closeDSPNetwork();

    // Applies the pending requests in queue order, unless a flush is already
    // running; with takeDSPLock the DSP lock is taken before the request lock.
    int flushDSPRequests(bool takeDSPLock);
    // Takes a free request record under the request lock, flushing (outside the
    // request lock) when none is free; 33 when none can be had.
    int queueDSPRequest(int kind, DSPI* unit, DSPI* other, DSPConnectionI* connection, int index);
    // Takes every pending request that names `unit` off the queue without
    // applying it (a unit about to be freed): their connections go back to the
    // pool and a disconnect-pending mark they set on another unit is cleared.
    void dropDSPRequests(DSPI* unit);

    // Mixes `length` frames from `head` into `out` (outputChannels wide): under
    // the DSP lock, after applying the pending requests, pass after pass of at
    // most one block each.
    int mixDSPNetwork(DSPI* head, float* out, unsigned int length, int speakerMode);
    // One pass (the caller holds the DSP lock and has flushed): at most one
    // block; *length becomes the frames produced.
    int mixDSPPass(DSPI* head, float* out, unsigned int* length, int speakerMode);

    // Level buffer `level` (1...127), allocated on first need; 42 on failure.
    int getLevelBuffer(int level, float** buffer, bool create);
    // Floats one network buffer holds: blockLength x max(maxInputChannels, outputChannels).
    unsigned int dspBufferFloats() const;

    // `lockDSP`/`unlockDSP` enter and leave the DSP channel lock.
    int lockDSP() { return m_dspChannelLock.enter(); }
    int unlockDSP() { return m_dspChannelLock.leave(); }

    // Nodes {next, prev, unit} of the units that need periodic calls.
    LinkedListNode m_dspPluginList;

    // The system sound lock: a split sample holds it from lock to unlock, while
    // the shared interleave buffer is in use. Null until the system's
    // initialisation makes it (tests make it themselves).
    CriticalSection* m_soundLock = nullptr;
    // The interleave buffer every split sample of the system shares (under the sound lock).
    SharedBlock m_sampleInterleave;

    // ---- the DSP network's share ----
    DSPConnectionPool m_connectionPool;
    RankedLock m_dspLock;
    RankedLock m_dspChannelLock;
    RankedLock m_dspRequestLock;
    DSPRequest m_dspRequest[TONAL_DSP_REQUESTS];
    LinkedListNode m_dspRequestFreeHead;
    LinkedListNode m_dspRequestPendingHead;
    bool m_flushingRequests;
    void* m_levelBufferMemory[TONAL_DSP_LEVEL_BUFFERS];
    float* m_levelBuffer[TONAL_DSP_LEVEL_BUFFERS];
    void* m_tempBufferMemory[2];
    float* m_tempBuffer[2];
    int m_tempBufferIndex;
    std::atomic<bool> m_inMix;
    unsigned int m_dspBlockLength; // frames of one block
    int m_outputChannels;
    int m_maxInputChannels;
    int m_outputRate;

    // ---- the software format and the mixing step's share ----
    // Until the system's initialisation exists, tests set these fields directly.
    int getSoftwareFormat(int* rate, int* format, int* outputChannels, int* maxInputChannels, int* resampleMethod,
                          int* bits) const;
    int getDSPBufferSize(unsigned int* length, int* count) const;
    static int bitsOfFormat(int format, int* bits);
    static int samplesToBytes(unsigned int samples, int channels, int format, unsigned int* bytes);
    static int bytesToSamples(unsigned int bytes, int channels, int format, unsigned int* samples);

    int m_outputFormat = 2;          // the output's sample format (16-bit unless set)
    int m_dspBufferCount = 4;        // blocks in the output's ring
    int m_resampleMethod = 1;        // 0 nearest, 1 linear, 2 cubic, 3 spline
    int m_speakerMode = 2;           // stereo unless set
    unsigned int m_initFlags = 0;    // flags of the system's initialisation
    DSPI* m_soundCardUnit = nullptr; // the head of the network
    uint64_t m_mixedSamples = 0;     // samples mixed since start (the mixer's clock)

    // ---- pools, groups, reverbs and files ----
    int m_maxChannels = 0;   // channels of the system: per-channel arrays have this many entries
    uint32_t m_threadId = 0; // the system's own thread; disk reads on other threads take the disk lock
    PluginFactory* m_pluginFactory = nullptr;
    Output* m_output = nullptr;
    ChannelGroupI* m_masterChannelGroup = nullptr;
    ReverbI* m_reverbGlobal = nullptr;                                           // the main reverb
    ReverbI* m_reverb3D = nullptr;                                               // the second built-in reverb
    LinkedListNode m_reverb3DHead = {&m_reverb3DHead, &m_reverb3DHead, nullptr}; // user 3-D reverbs
    const FileCallbacks* m_fileAttached = nullptr; // observers of every file's source operations
    SpeakerLevelsPool m_speakerLevelsPool{this};

    // ======== the system object: lifecycle (tonal_systemi_init.cpp) ========

    // Up to 4,095 channels (else 37). Resets an initialised system first; any
    // failure after the output's initialisation closes the system again.
    int init(int maxChannels, unsigned int initFlags, void* driverData);
    // One round of the system: 77 before init.
    int update();
    // The full close (stops channels, runs one last update, stops the threads
    // and releases the output).
    int close() { return closeInternal(true); }
    // Closes when initialised, releases the plug-in factory and every group
    // left, unlinks from the list of systems and frees the object (made by
    // TONAL_System_Create).
    int release();
    // full: the close; otherwise the reset inside init, which keeps the output
    // object and the plug-ins.
    int closeInternal(bool full);
    // The stream thread's round (also update's with flag 0x1): every linked
    // stream channel decodes ahead, then the stream sounds whose channel is
    // finished are marked released by the stream pass (tonal_stream.cpp).
    int streamPass();
    // update's moves between emulated and real voices: the most important
    // channel on an emulated voice gets real voices when some are free, or
    // takes them from the least important channels of the same kind, which
    // go on silently on emulated voices.
    int virtualChannelPass();
    // update's fades of sound groups that silence their excess channels.
    void soundGroupPass(uint32_t elapsed);
    // The pool a channel's sound or unit would take real voices from, and
    // the kind of voice (0, 1 hardware, 2 software); null when none.
    ChannelPool* poolForChannel(ChannelI* channel, int* kind);

    // ======== settings and queries (tonal_systemi_settings.cpp) ========
    int setOutput(int type);
    int getNumDrivers(int* count);
    int getDriverInfo(int index, char* name, int nameLength, void* id);
    int getDriverCaps(int index, unsigned int* caps, int* minRate, int* maxRate, int* speakerMode);
    int getDriver(int* index);
    int getHardwareChannels(int* hw2D, int* hw3D, int* total);
    int setSoftwareChannels(int count);
    int setDSPBufferSize(unsigned int length, int count);

    int setSpeakerMode(int mode);
    int setSpeakerPosition(int speaker, float x, float z, bool active);
    // The angle in whole degrees (0...359) of a speaker at (x, z).
    static int speakerAngle(float x, float z);

    int set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    int get3DSettings(float* dopplerScale, float* distanceFactor, float* rolloffScale);
    int getNumListeners(int* count);
    int set3DListenerAttributes(int listener, const float* position, const float* velocity, const float* forward,
                                const float* up);
    int get3DListenerAttributes(int listener, float* position, float* velocity, float* forward, float* up);
    struct Listener;
    int getListener(int index, Listener** listener);
    // Occlusion between two points along the system's geometry: 0 and 0
    // without geometry (tonal_geometry.h).
    int getGeometryOcclusion(const float* listener, const float* source, float* direct, float* reverb);
    // Forgets the geometry hit by the last occlusion query.
    void resetGeometryHits();
    // Geometry is made only here (no entry point makes it): room for
    // maxPolygons polygons of maxVertices vertices in all.
    int createGeometry(int maxPolygons, int maxVertices, GeometryI** geometry);
    GeometryManager* m_geometry = nullptr; // made with the first geometry

    int createChannelGroup(const char* name, ChannelGroupI** out);
    int getMasterChannelGroup(ChannelGroupI** out);
    int createSoundGroup(const char* name, SoundGroupI** out);
    int createDSP(const DSPDescription* description, DSPI** out);
    int createDSPInternal(const DSPDescription* description, DSPI** out, bool clearOut);
    int createDSPByType(int type, DSPI** out);
    int getSoundCardUnit(DSPI** out);

    int setReverbProperties(const ReverbProperties* properties, bool force);
    int getReverbProperties(ReverbProperties* properties);
    int setReverb3DProperties(const ReverbProperties* properties, bool force);
    int setReverbAmbientProperties(const ReverbProperties* properties);
    int getReverbAmbientProperties(ReverbProperties* properties);
    int set3DReverbActive(bool active);
    int get3DReverbActive(bool* active);
    int getNum3DReverbs(int* kind1, int* kind2);
    // update's first step: the user 3-D reverbs blended at listener 0.
    int update3DReverbs();

    int getChannel(int index, uint32_t* handle);
    int getCPUUsage(float* dsp, float* stream, float* update, float* total);
    int stopSound(SoundI* sound);
    int stopDSP(DSPI* unit);
    // Stops every channel in use that plays `unit` or has it as its head (a
    // unit being released).
    void stopChannelsUsing(DSPI* unit);
    int recordStop();

    // ======== sound creation (tonal_systemi_create.cpp) ========

    // A sound from a file name, a memory file (0x800, 0x10000000), raw PCM
    // (0x1000) or the caller's own data (0x400); `exInfo` is null or a
    // CreateSoundExInfo whose size is exactly its sizeof (else 37). On any
    // failure *sound stays null and nothing the call made is left behind.
    // Streams (0x80, or a codec that asks for one) get a ring sample and a
    // stream channel; a non-blocking request (0x10000) returns at once with
    // the sound in open state 1 and the loader opens it (its refusal is
    // returned when it cannot take the request).
    int createSound(const char* nameOrData, unsigned int mode, void* exInfo, SoundI** sound);
    // The work shared by the blocking path and the loader: with 0x10000 the
    // sound in *sound is filled in place, otherwise *sound is cleared first.
    int openSound(const char* nameOrData, unsigned int mode, const CreateSoundExInfo* exInfo, bool fromLoader,
                  SoundI** sound);
    // The sample(s) of one sub-sound: one sample holding every channel, or one
    // mono sample per channel behind a sample that interleaves them. The loop
    // comes from the format, clamped to the data (0 ... length - 1).
    int createSample(unsigned int mode, const WaveFormat* format, Sample** sample);
    // Channel index TONAL_CHANNEL_FREE: a free channel, else the least
    // important one; TONAL_CHANNEL_REUSE: the channel of the handle in
    // *channel (none given: as TONAL_CHANNEL_FREE; a failed check: its error);
    // 0 and up: that channel. (tonal_systemi_play.cpp)
    int playSound(int channelIndex, SoundI* sound, bool paused, uint32_t* channel);

    // The loop, 2-D/3-D and sample-kind bits made consistent (see createSound).
    static unsigned int normaliseMode(unsigned int mode);
    // Samples of a stream's ring buffer: the decode length (decodeBufferSize,
    // or defaultMs at `frequency`) rounded down to whole codec blocks (a block
    // below 256 samples raised to its smallest multiple of at least 256), and
    // never less than two blocks.
    static unsigned int streamRingLength(unsigned int decodeBufferSize, int defaultMs, int frequency,
                                         unsigned int blockSamples);
    // The file's read buffer in bytes for `size` in `unit` (8 file bytes,
    // 1 ms, 4 PCM bytes, 2 samples) of a sound of `soundLength` samples whose
    // file has `fileLength` bytes (either may be 0xFFFFFFFF: unknown).
    static unsigned int fileBufferBytes(unsigned int size, int unit, int frequency, int channels, int format,
                                        unsigned int soundLength, unsigned int fileLength);

    bool m_hardwareSampleCreated = false; // a hardware output made a sample
    // The ranges a hardware output clamps its 2-D and 3-D voice counts to
    // {minimum, maximum}: a count below the minimum becomes 0, one above the
    // maximum the maximum.
    int m_hardware2DRange[2] = {0, 1000};
    int m_hardware3DRange[2] = {0, 1000};

    // ======== fields ========
    LinkedListNode m_node; // in the process-wide list of systems; data = this
    bool m_initialised = false;
    bool m_pluginsRegistered = false;
    int m_index = 0; // 1...15, the top bits of channel handles

    ChannelI* m_channels = nullptr; // m_maxChannels records
    LinkedListNode m_channelUsedHead;
    LinkedListNode m_channelFreeHead;
    LinkedListNode m_channelSortedHead; // priority order, most important first

    int m_outputType = 0;
    int m_outputIndex = -1;
    int m_selectedDriver = 0;
    OutputEmulated* m_emulatedOutput = nullptr;
    OutputSoftware* m_softwareOutput = nullptr;
    DSPI* m_groupTargetUnit = nullptr;
    int m_softwareChannels = 64;
    uint64_t m_sampleClock = 0; // advanced by updates when nothing mixes
    uint32_t m_lastUpdateTick = 0;
    bool m_updatedOnce = false;
    uint32_t m_updateAccumulator = 0;
    int m_wavCodecIndex = -1;

    struct Listener {
        float position[3], lastPosition[3];
        float velocity[3], lastVelocity[3];
        float up[3], lastUp[3];
        float forward[3], lastForward[3];
        float right[3];
        bool moved;
        bool turned;
    };
    Listener m_listener[4];
    int m_numListeners = 1;
    float m_dopplerScale = 1.0f;
    float m_distanceFactor = 1.0f;
    float m_rolloffScale = 1.0f;

    float m_audibilityThreshold = 0.0f;
    float m_lowpassAngles[2] = {180.0f, 360.0f};
    float m_lowpassCutoff = 4000.0f;
    int m_defaultDecodeBufferMs = 400;
    int m_profilePort = 9264;
    bool m_profileStarted = false; // this system holds the profiler (flag 0x20)
    // CPU usage of the mixing (the polled output's pass and the timer feed's
    // tick), the stream pass and the update (less the output's own update).
    CPUMeter m_cpuMix;
    CPUMeter m_cpuStream;
    CPUMeter m_cpuUpdate;
    unsigned int m_fileBufferSize = 16384;
    int m_fileBufferUnit = 8;

    LinkedListNode m_channelGroupHead; // data = the group
    LinkedListNode m_soundHead;        // the system's sounds; data = the sound (sound-list lock)
    SoundGroupI* m_masterSoundGroup = nullptr;
    LinkedListNode m_soundGroupActiveHead; // groups that need the update's pass
    LinkedListNode m_soundGroupIdleHead;
    CriticalSection* m_systemLock = nullptr;

    struct Speaker {
        int speaker;
        float x, y, z;
        int angle;
        bool active;
    };
    Speaker m_speakers[8];
    Speaker* m_speakerList[8]; // by angle; null places are empty
    // The mix channel each output channel of a device plays (8: silence); the
    // identity unless changed.
    int m_speakerMap[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // The names of the device's output channels, listed by an output that
    // knows them (they point into that output's records; it frees the list).
    char** m_outputChannelNames = nullptr;
    int m_outputChannelNameCount = 0;

    class StreamThread : public Thread {
    public:
        ~StreamThread() override { close(); }
        int run() override { return m_owner ? m_owner->streamPass() : TONAL_OK; }
        SystemI* m_owner = nullptr;
    };
    StreamThread m_streamThread;
    bool m_streamThreadStarted = false;
    CriticalSection* m_streamListLock = nullptr;
    CriticalSection* m_streamUpdateLock = nullptr;
    CriticalSection* m_streamSoundLock = nullptr;
    // The stream channels the stream pass serves (data = the channel) and the
    // stream sounds (data = the sound), both under the stream list lock; the
    // next channel of a pass in progress, moved on by an unlink.
    LinkedListNode m_streamChannelHead = {&m_streamChannelHead, &m_streamChannelHead, nullptr};
    LinkedListNode m_streamSoundHead = {&m_streamSoundHead, &m_streamSoundHead, nullptr};
    LinkedListNode* m_streamChannelNext = nullptr;

    bool m_reverb3DActive = false;
    ReverbProperties m_ambientReverb; // the ambient 3-D reverb properties

private:
    int setSpeakerModeInternal(int mode);
    int createChannelGroupInternal(const char* name, ChannelGroupI** out);
    int registerBuiltInPlugins();
    int registerBuiltInList();
    void rebuildSpeakerList();
    int createReverbObjects();
    void releaseChannelGroups();
    int setReverbInstance(ReverbI* reverb, const ReverbProperties* properties, bool force, bool instanceBit);
};

// The clock a channel's start delay is measured against: mixed samples when
// the network mixes, else the clock updates advance.
inline uint64_t dspClock(const SystemI* system) {
    if (!system)
        return 0;
    return system->m_softwareOutput ? system->m_mixedSamples : system->m_sampleClock;
}

// The process-wide list of live systems (its sentinel is never a system).
LinkedListNode* systemList();
// True when `system` is one of the live systems.
bool systemIsValid(const SystemI* system);
// The live system with this index; 37 when none.
int systemFromIndex(int index, SystemI** system);
// Process-wide locks the systems share (null until an init makes them).
CriticalSection* systemSoundListLock();
CriticalSection* systemFileLock();

} // namespace Tonal
