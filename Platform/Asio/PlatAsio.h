// PlatAsio: the ASIO driver interface, and fake ASIO drivers of ours over the
// virtual audio device.
//
// An ASIO driver is a COM object that a device maker installs and lists in the
// registry; the program creates it by its class id and calls it through the
// interface below. Our declaration keeps the slot numbers of that interface in
// its comments (0 to 2 are the COM slots of PlatUnknown); slots the sound
// engine never calls are placeholders. Results are 0 for success, and the
// records handed over keep their sizes: the channel information record 52
// bytes, the time information record 148; the buffer information record and
// the callbacks are in-memory records with pointer-sized pointers.
//
// The fake drivers (PlatAsioInstall) are made to order: name, version, error
// message, init result, channels with their sample types and names, buffer
// sizes, sample rate (a fraction allowed), whether output ready is accepted,
// and a failure for any call. Each channel gets two half-buffers. Once started,
// a driver thread paced by the test clock of Platform/Audio (or the monotonic
// clock) alternates the half-buffer index: it fills the input half-buffers
// from the endpoint's capture source in each channel's type, calls the buffer
// switch (with time information, or the plain one), then keeps the raw bytes
// of every output half-buffer it received and hands them, decoded, to the
// endpoint's render sink as interleaved floats.
#pragma once

#include "Platform/Com/PlatCom.h"

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

enum : int32_t {
    PLAT_ASE_OK = 0,
    PLAT_ASE_NOT_PRESENT = -1000,
    PLAT_ASE_HW_MALFUNCTION = -999,
    PLAT_ASE_INVALID_PARAMETER = -998,
    PLAT_ASE_INVALID_MODE = -997,
    PLAT_ASE_NO_MEMORY = -994,
};

// Sample types of a channel. Both families (0 to 4 and 16 to 20) hold their
// values in this machine's byte order; 8 to 11 and 24 to 27 are 32-bit
// containers of 16, 18, 20 and 24 bits.
enum : int32_t {
    PLAT_ASIO_INT16 = 0,
    PLAT_ASIO_INT24 = 1,
    PLAT_ASIO_INT32 = 2,
    PLAT_ASIO_FLOAT32 = 3,
    PLAT_ASIO_FLOAT64 = 4,
    PLAT_ASIO_INT32_16 = 8,
    PLAT_ASIO_INT32_24 = 11,
    PLAT_ASIO_LSB = 16, // added to a type: the second family
};

// A 64-bit count split in two words, as the interface hands it over.
struct PlatAsio64 {
    uint32_t hi;
    uint32_t lo;
};

struct PlatAsioChannelInfo {
    int32_t channel; // asked
    int32_t isInput; // asked
    int32_t isActive;
    int32_t channelGroup;
    int32_t type;
    char name[32];
};
static_assert(sizeof(PlatAsioChannelInfo) == 52, "the channel information record is 52 bytes");

struct PlatAsioBufferInfo {
    int32_t isInput;
    int32_t channelNum;
    void* buffers[2]; // the two half-buffers, filled by createBuffers
};
static_assert(sizeof(PlatAsioBufferInfo) == 8 + 2 * sizeof(void*), "two words and two pointers");

#pragma pack(push, 4)
struct PlatAsioTimeInfo {
    double speed;
    PlatAsio64 systemTime; // nanoseconds
    PlatAsio64 samplePosition;
    double sampleRate;
    uint32_t flags; // 1 system time valid, 2 sample position valid
    char reserved[12];
};
struct PlatAsioTimeCode {
    double speed;
    PlatAsio64 timeCodeSamples;
    uint32_t flags;
    char future[64];
};
struct PlatAsioTime {
    int32_t reserved[4];
    PlatAsioTimeInfo timeInfo;
    PlatAsioTimeCode timeCode;
};
#pragma pack(pop)
static_assert(sizeof(PlatAsioTime) == 148, "the time information record is 148 bytes");

struct PlatAsioCallbacks {
    void (*bufferSwitch)(int32_t index, int32_t directProcess);
    void (*sampleRateDidChange)(double rate);
    int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
    PlatAsioTime* (*bufferSwitchTimeInfo)(PlatAsioTime* params, int32_t index, int32_t directProcess);
};

class PlatAsioDriver : public PlatUnknown {
public:
    virtual int32_t init(void* systemReference) = 0;                    // 3: 1 when the driver is ready, else 0
    virtual void getDriverName(char* name) = 0;                         // 4: at most 32 bytes with the terminator
    virtual int32_t getDriverVersion() = 0;                             // 5
    virtual void getErrorMessage(char* text) = 0;                       // 6: at most 124 bytes with the terminator
    virtual int32_t start() = 0;                                        // 7
    virtual int32_t stop() = 0;                                         // 8
    virtual int32_t getChannels(int32_t* inputs, int32_t* outputs) = 0; // 9
    virtual int32_t unusedSlot10() = 0;                                 // 10: latencies
    virtual int32_t getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                                  int32_t* granularity) = 0;                             // 11
    virtual int32_t unusedSlot12() = 0;                                                  // 12: can sample rate
    virtual int32_t getSampleRate(double* rate) = 0;                                     // 13
    virtual int32_t unusedSlot14() = 0;                                                  // 14: set sample rate
    virtual int32_t unusedSlot15() = 0;                                                  // 15: clock sources
    virtual int32_t unusedSlot16() = 0;                                                  // 16: set clock source
    virtual int32_t getSamplePosition(PlatAsio64* position, PlatAsio64* systemTime) = 0; // 17
    virtual int32_t getChannelInfo(PlatAsioChannelInfo* info) = 0;                       // 18
    virtual int32_t createBuffers(PlatAsioBufferInfo* infos, int32_t channels, int32_t bufferSize,
                                  const PlatAsioCallbacks* callbacks) = 0; // 19
    virtual int32_t disposeBuffers() = 0;                                  // 20
    virtual int32_t unusedSlot21() = 0;                                    // 21: control panel
    virtual int32_t unusedSlot22() = 0;                                    // 22: future
    virtual int32_t outputReady() = 0;                                     // 23
};

// ---- the fake drivers ------------------------------------------------------------------

struct PlatAsioChannelDesc {
    int32_t type = PLAT_ASIO_FLOAT32 + PLAT_ASIO_LSB;
    std::string name;
};

struct PlatAsioDriverDesc {
    PlatGuid clsid{};
    std::string name = "Fake ASIO";
    int32_t version = 1;
    std::string errorMessage = "Fake ASIO refused";
    bool initResult = true;
    std::vector<PlatAsioChannelDesc> inputs;
    std::vector<PlatAsioChannelDesc> outputs;
    int32_t minSize = 64, maxSize = 4096, preferredSize = 1024, granularity = -1;
    double sampleRate = 48000.0;
    bool acceptOutputReady = true;
    bool timeInfoSwitch = true;  // false: the plain buffer switch
    int failOutputInfoFrom = -1; // channel information fails for output channels from this one on
    unsigned char fillByte = 0;  // what half-buffers hold when made
    std::string endpointId;      // the virtual device's endpoint: capture source and render sink
    bool keepReceived = true;    // false: the raw half-buffers are not kept (a driver a person hears)
};

enum PlatAsioCall : int {
    PLAT_ASIO_START,
    PLAT_ASIO_STOP,
    PLAT_ASIO_CHANNELS,
    PLAT_ASIO_BUFFER_SIZE,
    PLAT_ASIO_SAMPLE_RATE,
    PLAT_ASIO_SAMPLE_POSITION,
    PLAT_ASIO_CHANNEL_INFO,
    PLAT_ASIO_CREATE_BUFFERS,
    PLAT_ASIO_DISPOSE_BUFFERS,
    PLAT_ASIO_CALLS
};

// Installs a driver class under its clsid (CoCreateInstance makes it); a
// driver of the same clsid is replaced. Forgets what an earlier one received.
bool PlatAsioInstall(const PlatAsioDriverDesc& desc);
// Uninstalls every driver class and clears failures (drivers still alive stay usable).
void PlatAsioReset();
// Makes every later `call` answer `result` (0: works again).
void PlatAsioFail(PlatAsioCall call, int32_t result);

struct PlatAsioStats {
    int created = 0;          // objects made
    int live = 0;             // objects not yet released
    int switches = 0;         // buffer switches called
    int outputReadyCalls = 0; // accepted or not
    bool running = false;     // the driver thread runs
    bool buffersMade = false;
    void* lastSystemReference = nullptr;
    std::vector<std::pair<int, int>> bufferLayout; // {is input, channel} as createBuffers was asked
};
PlatAsioStats PlatAsioGetStats(const PlatGuid& clsid);
// The raw bytes of every half-buffer output channel `channel` received, in order.
std::vector<unsigned char> PlatAsioReceived(const PlatGuid& clsid, int channel);
// The thread the last buffer switch ran on (to tell the driver's thread from a test's).
uint64_t PlatAsioLastSwitchThread(const PlatGuid& clsid);

// Bytes of one sample of a type (0 for types the drivers do not know).
int PlatAsioSampleBytes(int32_t type);
// One sample of a type as a value in -1..1 (containers: their low bits, scaled).
double PlatAsioDecode(int32_t type, const unsigned char* sample);
void PlatAsioEncode(int32_t type, double value, unsigned char* sample);

// ---- the system driver ----------------------------------------------------------------
// The ASIO driver a person hears: two float outputs ("Left", "Right") over the
// virtual device's endpoint `endpointId` at `sampleRate`, installed under our
// class id and listed in the machine's ASIO list as a device maker's installer
// would list it (its library is this program's file), so the sound engine's
// ASIO output finds it. False when the registry refuses the entries.
bool PlatAsioInstallSystemDriver(const std::string& endpointId, double sampleRate);
