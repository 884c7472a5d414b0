// PlatAudio: the virtual audio device that the sound back ends play into.
//
// This machine drives no sound card. In its place the virtual device keeps a
// list of endpoints (render, capture or both), each with an identifier text, a
// description, a friendly name, an active flag, a mix format and a default
// mark, and runs streams on them:
// - a render stream holds a FIFO of queued frames that the endpoint's clock
//   consumes; every frame it plays, in the stream's own format, goes to the
//   endpoint's sink (memory, and a WAV file when asked), and frames played
//   while nothing was queued are silence and are counted as dry frames;
// - a capture stream produces frames from the endpoint's source (sines,
//   channel-marked ramps, or samples a test hands over) at the clock's pace.
//
// One clock moves everything: in real mode it is CLOCK_MONOTONIC; in test mode
// it moves only through PlatAudioClockAdvance, which steps to each due tick of
// the registered tickers (the multimedia timers), runs the tick and waits for
// it to end, and tells an observer (the sound engine's fake clock) each step.
// Endpoints added and removed at run time change the counts the wave device
// queries see. A real device sits behind a sink through its tap: the system
// output (below) is the endpoint a person hears, played through OpenAL Soft.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// ---- the clock ------------------------------------------------------------------------

// Test mode: the clock stands at startUs and moves only when advanced.
void PlatAudioClockSetTest(bool test, uint64_t startUs);
bool PlatAudioClockIsTest();
uint64_t PlatAudioClockNowUs();
// Told every step the test clock moves, with the step in microseconds.
typedef void (*PlatAudioClockObserver)(uint64_t stepUs);
void PlatAudioClockSetObserver(PlatAudioClockObserver observer);
// Moves the test clock by `us`: in steps that end at each due tick, running
// the ticks due at each step (and waiting for them) before going on.
void PlatAudioClockAdvance(uint64_t us);

// Something that runs at given times of the test clock (a periodic timer).
class PlatAudioTicker {
public:
    virtual ~PlatAudioTicker() = default;
    // The clock time of the next tick; UINT64_MAX when none is due.
    virtual uint64_t nextDueUs() = 0;
    // Runs the tick due at `nowUs` and returns once it has finished.
    virtual void runDue(uint64_t nowUs) = 0;
};
void PlatAudioClockAddTicker(PlatAudioTicker* ticker);
// Takes it out; an advance running its tick finishes that tick first.
void PlatAudioClockRemoveTicker(PlatAudioTicker* ticker);

// Devices that play on their own (wave-out) bring their sink up to the clock
// when told: after every step of the test clock and before a recording is read.
typedef void (*PlatAudioCatchUp)(void* context);
void PlatAudioAddCatchUp(PlatAudioCatchUp catchUp, void* context);
void PlatAudioRemoveCatchUp(PlatAudioCatchUp catchUp, void* context);

// ---- formats ---------------------------------------------------------------------------

enum PlatAudioSampleType : int {
    PLAT_AUDIO_PCM = 1,
    PLAT_AUDIO_FLOAT = 3,
};

struct PlatAudioFormat {
    int type = PLAT_AUDIO_FLOAT;
    int channels = 2;
    int rate = 48000;
    int bits = 32;
    int frameBytes() const { return channels * bits / 8; }
};

// The wave format record of the device interfaces: 18 bytes, or 40 in the
// extensible form (tag 0xFFFE, extension size 22, valid bits, channel mask,
// sub-format GUID). Read field by field, little-endian.
bool PlatWaveFormatRead(const void* bytes, size_t size, PlatAudioFormat* format);
// Writes the extensible form of `format` (40 bytes).
void PlatWaveFormatWrite(const PlatAudioFormat& format, unsigned char out[40]);

// ---- endpoints -----------------------------------------------------------------------------

enum PlatAudioFlow : int {
    PLAT_AUDIO_RENDER = 0,
    PLAT_AUDIO_CAPTURE = 1,
    PLAT_AUDIO_BOTH = 2,
};

enum PlatAudioSourceKind : int {
    PLAT_AUDIO_SOURCE_SILENCE = 0,
    PLAT_AUDIO_SOURCE_SINE = 1,    // channel c: a sine of frequency × (c + 1), amplitude 0.5
    PLAT_AUDIO_SOURCE_RAMP = 2,    // channel 0 a 16-bit ramp, channel 1 its negation, c ≥ 2 the ramp + c
    PLAT_AUDIO_SOURCE_SAMPLES = 3, // the test's interleaved floats, looping
};

struct PlatAudioEndpointDesc {
    std::string id;           // identifier text (UTF-8)
    std::string description;  // the device description
    std::string friendlyName; // the name of its interface
    int flow = PLAT_AUDIO_RENDER;
    bool active = true;
    PlatAudioFormat mixFormat;                     // float32 stereo 48 kHz
    uint32_t allowedChannels = 0xFFFFFFFFu;        // bit n: n channels are accepted in shared mode
    std::vector<PlatAudioFormat> exclusiveFormats; // accepted in exclusive mode
    int64_t defaultPeriod = 100000;                // 100-ns units
    int64_t minimumPeriod = 30000;
    uint64_t clockFrequency = 0;   // ticks per second of the stream clock; 0: the stream's rate
    uint64_t clockStartFrames = 0; // device frames counted before the first start
    bool fillPattern = false;      // buffers handed out hold 0x5A bytes, not zeros
    // Capture source.
    int source = PLAT_AUDIO_SOURCE_SILENCE;
    double sineHz = 441.0;
    std::vector<float> samples; // PLAT_AUDIO_SOURCE_SAMPLES, interleaved in the stream's channels
};

// Resets the device: no endpoints, no defaults, clock in real mode.
void PlatAudioReset();
// Adds an endpoint (replacing one of the same id); false for an empty id.
bool PlatAudioAddEndpoint(const PlatAudioEndpointDesc& desc);
bool PlatAudioRemoveEndpoint(const std::string& id);
// Marks the default endpoint of a flow (render or capture); "" clears it.
void PlatAudioSetDefault(int flow, const std::string& id);
std::string PlatAudioDefault(int flow);
// The endpoints in the order added.
std::vector<PlatAudioEndpointDesc> PlatAudioEndpoints();
bool PlatAudioFindEndpoint(const std::string& id, PlatAudioEndpointDesc* desc);
// Active endpoints playing (render or both) or recording (capture or both).
int PlatAudioActiveCount(int flow);
// Changes a field of an existing endpoint through `edit`.
bool PlatAudioEditEndpoint(const std::string& id, void (*edit)(PlatAudioEndpointDesc*, void*), void* context);

// ---- streams -----------------------------------------------------------------------------

struct PlatAudioStream;

// Opens a stream on an endpoint with `bufferFrames` of room; null when the
// endpoint is unknown or the arguments are bad.
PlatAudioStream* PlatAudioStreamOpen(const std::string& endpointId, bool capture, const PlatAudioFormat& format,
                                     uint32_t bufferFrames);
void PlatAudioStreamClose(PlatAudioStream* stream);
void PlatAudioStreamStart(PlatAudioStream* stream);
void PlatAudioStreamStop(PlatAudioStream* stream);
// Frames the endpoint has played or captured since the stream was opened
// (plus the endpoint's clockStartFrames).
uint64_t PlatAudioStreamPosition(PlatAudioStream* stream);
uint32_t PlatAudioStreamBufferFrames(PlatAudioStream* stream);
const PlatAudioFormat& PlatAudioStreamFormat(PlatAudioStream* stream);

// Render: frames queued and not yet played (the padding).
uint32_t PlatAudioStreamQueued(PlatAudioStream* stream);
// A buffer of `frames` frames to write into (zeros, or the pattern); null when
// more than the free room is asked. Commit queues the first `frames` of it.
unsigned char* PlatAudioStreamRenderBuffer(PlatAudioStream* stream, uint32_t frames);
bool PlatAudioStreamRenderCommit(PlatAudioStream* stream, uint32_t frames);

// Capture: frames of the next packet waiting (at most one device period).
uint32_t PlatAudioStreamNextPacket(PlatAudioStream* stream);
// The next packet's data (frames from PlatAudioStreamNextPacket).
const unsigned char* PlatAudioStreamCaptureBuffer(PlatAudioStream* stream, uint32_t* frames);
bool PlatAudioStreamCaptureRelease(PlatAudioStream* stream, uint32_t frames);
// Copies exactly `frames` captured frames into `out` and takes them: false
// (nothing taken) while fewer are waiting.
bool PlatAudioStreamCaptureRead(PlatAudioStream* stream, void* out, uint32_t frames);

// ---- the sink ------------------------------------------------------------------------------

struct PlatAudioRecording {
    PlatAudioFormat format;           // of the last stream that played
    std::vector<unsigned char> bytes; // every frame played, in that format
    uint64_t dryFrames = 0;           // frames played while nothing was queued
};
// What the endpoint has played (streams append; a new stream keeps it).
PlatAudioRecording PlatAudioSinkRecording(const std::string& endpointId);
void PlatAudioSinkClear(const std::string& endpointId);
// Appends frames a device played on an endpoint in `format` (null data:
// silence, counted as dry frames).
void PlatAudioSinkAppend(const std::string& endpointId, const PlatAudioFormat& format, const void* data, size_t bytes);
// Also writes what the endpoint plays to a WAV file (closed by the next call
// or the reset); "" stops writing.
bool PlatAudioSinkSetWavFile(const std::string& endpointId, const std::string& path);

// A sink's tap: told every frame played on the endpoint, in the format it
// played (null data: silence), with the device's lock held, so it only copies.
typedef void (*PlatAudioSinkTap)(void* context, const PlatAudioFormat& format, const unsigned char* data, size_t bytes);
// Hands what the endpoint plays to `tap` as well (null: none). With keep false
// the recording keeps no frames, only the dry count: a real device plays for
// hours. The reset takes every tap away.
void PlatAudioSinkSetTap(const std::string& endpointId, PlatAudioSinkTap tap, void* context, bool keep);
// Brings every stream and every device that plays on its own up to the clock,
// as a real device's pull does (the system output's feeder calls it).
void PlatAudioCatchUpAll();

// ---- the system output ---------------------------------------------------------------------
//
// The endpoint a person hears. It is an endpoint of this virtual device like
// any other, so every back end that plays into the device (WASAPI, wave-out,
// DirectSound, ASIO) is heard through it and the program's device choices keep
// their meaning; its sink's frames go to OpenAL Soft (Debian's libopenal,
// loaded at run time), on the library's default device. A feeder thread pulls
// the virtual device at the monotonic clock's pace, as a sound card would, and
// keeps the library's queue between a short start-up fill and a latency cap
// (frames beyond the cap are dropped, so a slow drift between the two clocks
// never grows into a delay). Without the library or without a device the
// endpoint is not added and the program runs silent.

constexpr const char* PLAT_AUDIO_SYSTEM_ENDPOINT = "{0.0.0.00000000}.{system-output}";

// Loads `library` (null: the environment's QV_TEST_OPENAL_LIBRARY when set,
// else "libopenal.so.1"), opens its default device and adds the endpoint as
// the default render endpoint. True and the device's name; false and why.
bool PlatAudioSystemStart(const char* library, std::string* deviceName, std::string* why);
// Plays out what is queued (at most a second), removes the endpoint and
// closes the device; the library stays loaded to the end of the process (the
// sound libraries below it are not made to be unloaded). Nothing when not started.
void PlatAudioSystemStop();
bool PlatAudioSystemRunning();
// Frames handed to the library, and frames dropped by the latency cap.
uint64_t PlatAudioSystemFramesPlayed();
uint64_t PlatAudioSystemFramesDropped();
// Times the library's queue ran dry while the endpoint still played (the feeder fell
// behind the device's clock, which a person hears as a gap); since the last start.
uint64_t PlatAudioSystemUnderruns();
