// tonal_systemi: the system object, as far as the plug-in factory and the DSP
// network need it.
//
// Caller-first seam: creation, initialisation, outputs and channels come with a
// later step and grow this class; until then it holds the list of DSP units
// that need periodic calls and the DSP network's share: its three locks, the
// 1,024 request records with their free and pending lists, the level buffers,
// the two temporary buffers, the block length, the channel counts, the output
// rate and the connection pool.
//
// Lock order, the same on every path: the DSP channel lock, then the DSP lock,
// then the DSP request lock. Each lock carries its rank; taking a lower-ranked
// lock while the same thread holds a higher-ranked one is reported to the
// lock-rank hook when one is installed (the engine's tests install one).
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_connectionpool.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"
#include "External/Src/Tonal/src/tonal_speakerlevels_pool.h"

#include <atomic>
#include <stdint.h>

namespace Tonal {

struct CriticalSection;
struct FileCallbacks;
class ChannelGroupI;
class Output;
class PluginFactory;
class ReverbI;

// ---- ranked locks -------------------------------------------------------------------------

enum LockRank : int {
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
};

} // namespace Tonal
