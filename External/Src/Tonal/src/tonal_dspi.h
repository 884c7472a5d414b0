// tonal_dspi: the DSP description and the DSP unit objects made from it.
//
// `DSPDescription` describes a kind of processing unit; `DSPState` is the
// record every description callback receives (its first word is the unit). The
// records never leave the process: pointer-carrying words are pointer-sized.
//
// Caller-first seam: the units themselves (the plain unit, the codec,
// soundcard, wave-table and resampler units) come with later steps; here each
// category has a class of its own kind so the factory can create it, holding
// what the factory fills in: the system object, the state, the description
// copy and the plug-in information pointers.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"

#include <stdint.h>

namespace Tonal {

class DSPI;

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

// ---- caller-first seam: the units ---------------------------------------------------------

class DSPI {
public:
    DSPI();
    virtual ~DSPI();
    // Takes the unit's own copy of the description (the common allocate step).
    virtual int alloc(const DSPDescription* description);

    LinkedListNode m_node;
    SystemI* m_system;
    EngineGlobals* m_globals;
    DSPState m_state;
    DSPDescription m_description;
    void* m_vstInfo;                // 'VstP' information record
    void* m_winampInfo;             // information record of a "WINAMP" unit
    LinkedListNode* m_periodicNode; // this unit's node in the system's list, or null
};

class DSPFilter : public DSPI {
public:
    unsigned char m_filterSeam[64];
};

class DSPCodec : public DSPFilter {
public:
    unsigned char m_codecSeam[2048];
};

class DSPSoundCard : public DSPFilter {
public:
    unsigned char m_soundCardSeam[64];
};

class DSPWaveTable : public DSPI {
public:
    unsigned char m_waveTableSeam[256];
};

class DSPResampler : public DSPFilter {
public:
    unsigned char m_resamplerSeam[256];
};

} // namespace Tonal
