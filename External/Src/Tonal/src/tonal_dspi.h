// tonal_dspi: the DSP unit network: descriptions, units, connections.
//
// `DSPDescription` describes a kind of processing unit; `DSPState` is the
// record every description callback receives (its first word is the unit).
// A unit (`DSPI`) pulls audio from its inputs, each arriving through a
// `DSPConnectionI` that carries a volume and matrices of speaker levels, and
// feeds whichever units read it. Connections come from the system's
// `DSPConnectionPool` and are never allocated singly.
//
// Edits of the network are made at once under the system's locks (`lock`
// arguments) or queued on the system and applied by its next flush. One lock
// order holds everywhere: the DSP channel lock, then the DSP lock, then the DSP
// request lock (see tonal_systemi.h).
//
// The flag words and the finish bytes are shared by the game's thread and the
// mixer; they are relaxed atomics, so an edit shows at the next pass or the
// next `clearProcessed` without a data race. Nothing in a pass allocates.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"

#include <atomic>
#include <stdint.h>

namespace Tonal {

class DSPI;
class DSPConnectionI;

struct DSPState {
    DSPI* instance;
    void* pluginData;
    unsigned short speakerMask;
};

struct DSPParameterDesc {
    float min;
    float max;
    float defaultValue;
    char name[16];
    char label[16];
    const char* description;
};

typedef int (*DSPCreateCallback)(DSPState* state);
typedef int (*DSPReleaseCallback)(DSPState* state);
typedef int (*DSPResetCallback)(DSPState* state);
typedef int (*DSPReadCallback)(DSPState* state, float* in, float* out, unsigned int length, int inChannels,
                               int outChannels);
typedef int (*DSPSetPositionCallback)(DSPState* state, unsigned int position);
typedef int (*DSPSetParamCallback)(DSPState* state, int index, float value);
typedef int (*DSPGetParamCallback)(DSPState* state, int index, float* value, char* text);
typedef int (*DSPDialogCallback)(DSPState* state, void* window, int show);

enum DSPCategory : int {
    TONAL_DSP_CATEGORY_FILTER = 0,
    TONAL_DSP_CATEGORY_CODEC = 4,
    TONAL_DSP_CATEGORY_SOUNDCARD = 5,
    TONAL_DSP_CATEGORY_WAVETABLE = 6,
    TONAL_DSP_CATEGORY_RESAMPLER = 7,
};

struct DSPDescription {
    char name[32];
    uint32_t version;
    int channels;
    DSPCreateCallback create;
    DSPReleaseCallback release;
    DSPResetCallback reset;
    DSPReadCallback read;
    DSPSetPositionCallback setPosition;
    int numParameters;
    DSPParameterDesc* paramDesc;
    DSPSetParamCallback setParameter;
    DSPGetParamCallback getParameter;
    DSPDialogCallback config;
    int configWidth;
    int configHeight;
    void* userData;
    LinkedListNode link; // the factory's own
    int format;
    int unitType;
    int objectSize;
    int category;
    void* module;     // private word 1: the library that supplied the description
    void* pluginInfo; // private word 2: the plug-in's information record
    void* private3;
    void* private4;
};

// 'VstP' read as a multi-character constant: the information record of a unit
// that needs periodic calls begins with it.
constexpr uint32_t TONAL_DSP_VSTP_MAGIC = 0x56737450;

// Unit type of the units the system keeps in its list of periodic calls.
constexpr int TONAL_DSP_TYPE_PERIODIC = 14;

// Unit flags.
enum : uint32_t {
    TONAL_DSP_FLAG_PROCESSED = 0x1,           // ran in this pass; result in mixBuffer, channels in cachedChannels
    TONAL_DSP_FLAG_ACTIVE = 0x2,              // only active units are read
    TONAL_DSP_FLAG_BYPASS = 0x4,              // the read callback is skipped
    TONAL_DSP_FLAG_FINISHED = 0x8,            // read as silence
    TONAL_DSP_FLAG_SILENT = 0x10,             // no real output yet in this read
    TONAL_DSP_FLAG_INSERTED = 0x20,           // inserted by a request; removing it re-joins the chain
    TONAL_DSP_FLAG_DISCONNECTPENDING = 0x100, // a queued request takes its connections away
};

// Kinds of queued network edits.
enum DSPRequestKind : int {
    TONAL_DSP_REQUEST_CONNECT = 0,
    TONAL_DSP_REQUEST_CONNECT_CHECKED = 1,
    TONAL_DSP_REQUEST_DISCONNECT = 2,
    TONAL_DSP_REQUEST_DISCONNECTALL_INPUTS = 3,
    TONAL_DSP_REQUEST_DISCONNECTALL_OUTPUTS = 4,
    TONAL_DSP_REQUEST_DISCONNECTALL = 5,
    TONAL_DSP_REQUEST_INSERT = 6,
};

// Diagnostic kind told when a connect would close a cycle: (system, 3, unit, input).
constexpr int TONAL_DIAG_DSP_CYCLE = 3;

constexpr int TONAL_DSP_MAX_LEVELS = 16; // rows of a level matrix
constexpr int TONAL_DSP_RAMP = 64;       // samples of a level glide

// Speaker mode that pans with plain linear gains.
constexpr int TONAL_SPEAKERMODE_RAW_PAN = 1000;

// ---- connections -----------------------------------------------------------------------

class DSPConnectionI {
public:
    // Both unit links self-linked, no units, no levels.
    void construct();

    // Takes the three matrices from the pool's level memory: three rows of
    // `width` floats for each of the first `height` rows; other rows null.
    int initLevels(float** cursor, int height, int width);
    // All matrices zero, volume 1.0, levels not set.
    int resetLevels();
    // setLevels and currentLevels the identity over height x width; no ramp; volume 1.0.
    int setIdentityLevels();
    // The default matrix of a speaker mode for `pan`, `rows` speakers and
    // `columns` source channels; marks the levels set and starts a glide.
    int setDefaultLevels(float pan, int rows, int columns, int speakerMode);
    // setLevels[s][c] = values[s x count + c] for the given columns and 0 for
    // the others (at a height of 6 with count 1 or 2 the others keep their
    // values); marks the levels set and starts a glide. Null values: 37;
    // count 0: nothing.
    int setLevelMatrix(const float* values, int count);
    // values[s x count + c] = setLevels[s][c], 0 in columns at or beyond the
    // width, for every row. Null: 37.
    int getLevelMatrix(float* values, int count) const;
    // Clamped to -1...1; a change starts a glide.
    int setMixVolume(float volume);
    // Volume, matrices, glide and the set mark copied from another connection.
    int copyLevels(const DSPConnectionI* from);
    // 0 when the volume is exactly 1.0, rows == columns and setLevels is the
    // identity over them; else 63.
    int isIdentity(int rows, int columns) const;
    // Starts a glide of currentLevels towards volume x setLevels.
    void startRamp();
    // Adds `source` (sc channels) into `dest` (dc channels) through the levels,
    // gliding while a ramp is left. A null source adds nothing.
    int mix(float* dest, const float* source, int dc, int sc, unsigned int length);

    LinkedListNode m_inputNode;  // in the output unit's input list; data = this while linked
    LinkedListNode m_outputNode; // in the input unit's output list; data = this while linked
    LinkedListNode* m_poolNode;  // the connection's node in the pool
    short m_maxOutputLevels;     // matrix height: output speakers
    short m_maxInputLevels;      // matrix width: input channels
    float* m_levels[TONAL_DSP_MAX_LEVELS];
    float* m_levelCurrent[TONAL_DSP_MAX_LEVELS];
    float* m_levelDelta[TONAL_DSP_MAX_LEVELS];
    DSPI* m_inputUnit;  // read through this connection
    DSPI* m_outputUnit; // reads it
    short m_rampCount;  // samples left in the glide
    short m_levelsSet;  // 0 until levels have been given
    float m_volume;
};

// ---- units -------------------------------------------------------------------------------

class DSPI {
public:
    DSPI();

    // The 21 operations every unit shares (the resampler family adds one).
    virtual void destroy();
    virtual int read(float* in, float** out, unsigned int* length, int channels, int* outChannels, int speakerMode);
    virtual int execute(float* in, float** out, unsigned int* length, int channels, int* outChannels, int speakerMode);
    virtual int allocate(const DSPDescription* description);
    virtual int setPosition(unsigned int position, bool recurse);
    virtual int release(bool freeMemory);
    virtual int getSystem(SystemI** system);
    virtual int connectInput(DSPI* input, DSPConnectionI** connection);
    virtual int removeFromChain();
    virtual int reset();
    virtual int setParameter(int index, float value);
    virtual int getParameter(int index, float* value, char* text, int textLength);
    virtual int getParameterCount(int* count);
    virtual int describeParameter(int index, char* name, char* label, char* description, int descriptionLength,
                                  float* min, float* max);
    virtual int showConfigWindow(void* window, int show);
    virtual int getDescriptionInfo(char* name, uint32_t* version, int* channels, int* configWidth, int* configHeight);
    virtual int getUnitType(int* unitType);
    virtual int setPlaybackDefaults(float frequency, float volume, float pan, int priority);
    virtual int getPlaybackDefaults(float* frequency, float* volume, float* pan, int* priority);
    virtual int setUserValue(void* value);
    virtual int getUserValue(void** value);
    virtual ~DSPI();

    // ---- edits ----
    int connect(DSPI* input, bool checkCycle, DSPConnectionI* connection, DSPConnectionI** out, bool lock);
    int connectQueued(DSPI* input, bool checkCycle, const DSPConnectionI* templ, DSPConnectionI** out);
    int disconnect(DSPI* input, DSPConnectionI* hint, bool lock);
    int disconnectQueued(DSPI* other);
    int disconnectAll(bool inputs, bool outputs, bool lock);
    int disconnectAllQueued(bool inputs, bool outputs);
    int insertInput(DSPI* unit, int index, DSPConnectionI* connection, bool lock);
    // Queues an insert (kind 6): the unit goes between this unit and its input
    // number `index` at the next flush, marked inserted, reset and active.
    int insertInputQueued(DSPI* unit, int index, const DSPConnectionI* templ, DSPConnectionI** out);
    int remove(bool lock);

    // ---- queries ----
    int getInputCount(int* count, bool lock);
    int getOutputCount(int* count, bool lock);
    int getInputConnection(int index, DSPI** unit, DSPConnectionI** connection, bool lock);
    int getOutputConnection(int index, DSPI** unit, DSPConnectionI** connection, bool lock);

    int setTreeLevel(int level);
    int clearProcessed();
    // True through *reaches when `target` is this unit or one of its inputs, recursively.
    int reachesInput(DSPI* target, bool* reaches, bool lock);
    int setFinished(bool finished, bool lock);
    int setDescriptionUserData(void* data);

    // ---- flags (relaxed: the mixer sees an edit at its next pass) ----
    uint32_t flags() const { return m_flags.load(std::memory_order_relaxed); }
    bool hasFlag(uint32_t flag) const { return (flags() & flag) != 0; }
    void setFlag(uint32_t flag) { m_flags.fetch_or(flag, std::memory_order_relaxed); }
    void clearFlag(uint32_t flag) { m_flags.fetch_and(~flag, std::memory_order_relaxed); }
    void setActive(bool active) { active ? setFlag(TONAL_DSP_FLAG_ACTIVE) : clearFlag(TONAL_DSP_FLAG_ACTIVE); }
    void setBypass(bool bypass) { bypass ? setFlag(TONAL_DSP_FLAG_BYPASS) : clearFlag(TONAL_DSP_FLAG_BYPASS); }

    LinkedListNode m_node;
    SystemI* m_system;
    EngineGlobals* m_globals;
    DSPState m_state;
    LinkedListNode m_inputHead; // connections feeding this unit (their input links)
    int m_numInputs;
    LinkedListNode m_outputHead; // connections this unit feeds (their output links)
    int m_numOutputs;
    void* m_ownBufferMemory; // raw allocation of the private output buffer
    void* m_userValue;
    int m_treeLevel; // depth below the head, -1 until connected under it
    int m_lastOutChannels;
    DSPDescription m_description;
    float m_defaultVolume;
    float m_defaultFrequency;
    float m_defaultPan;
    int m_defaultPriority;
    float* m_mixBuffer; // 16-byte aligned: null, the own buffer, or the level buffer below
    std::atomic<uint32_t> m_flags;
    std::atomic<uint8_t>* m_finishFlag; // nonzero: finished at the next clearProcessed
    std::atomic<uint8_t> m_pendingFinish;
    void* m_vstInfo;                // 'VstP' information record
    void* m_winampInfo;             // information record of a "WINAMP" unit
    LinkedListNode* m_periodicNode; // this unit's node in the system's list, or null

protected:
    // The own buffer for a unit with several outputs (42 on failure).
    int allocOwnBuffer();
    // Frees the own buffer once the unit has at most one output.
    void dropOwnBufferIfSingle();
    int releaseCommon(bool freeMemory);
};

// Copies at most `count` characters of `src` and terminates (count > 0).
void dspCopyText(char* dest, const char* src, int count);

} // namespace Tonal
