// Artistry: the program's side of the outside interactive-music library.
//
// The library is found through the music service's registry value "MusicPath", loaded
// from that folder and bound by its eight exports. A one-stream token sits in front of
// the stream calls: only the newest started stream is answered, so a late stop or read of
// an older one does nothing. Without the library every call answers "no music" and the
// music streams play their own files. The library is outside code, so its formats and
// counts are checked before the decode task sizes buffers from them. Tests may install
// their own source (SndSetMusicSourceForTests), served when no library is bound.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsLibrary.h"
#include "Base/Os/Posix/OsReg.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/SndThreadLocal.h"

#include <atomic>
#include <cstring>

namespace {

constexpr unsigned MUSIC_PATH_CHARS = 512;

struct ArtistryInstance {
    int (*initialize)();
    void (*destroy)();
    void (*setLogging)();
    int (*start)(const void* startRecord);
    void (*stop)();
    int (*getFormat)(void* waveFormat);
    uint32_t (*getData)(void* dest, uint32_t bytes);
    int32_t (*getVolume)(uint32_t token);
};

// In the order the library's exports are bound.
const char* const EXPORT_NAMES[] = {"ArtistryInitialize", "ArtistryDestroy",  "ArtistrySetLogging",
                                    "ArtistryStart",      "ArtistryStop",     "ArtistryGetFormat",
                                    "ArtistryGetData",    "ArtistryGetVolume"};
static_assert(sizeof(EXPORT_NAMES) / sizeof(EXPORT_NAMES[0]) == sizeof(ArtistryInstance) / sizeof(void*));

ArtistryInstance s_instance;
HOsLibrary s_module;
uint32_t s_token;
bool s_oversizeLogged;
// What the options show of the library; written on the decode thread, read on the game thread.
std::atomic<int32_t> s_status{SND_MUSIC_NONE};
std::atomic<int32_t> s_statusForTests{-1};

bool Current(uint32_t token) {
    return token && token == s_token;
}

bool Bound() {
    return s_module != nullptr;
}

// The device buffers hold 16-bit PCM and the ring is sized from these values.
bool FormatUsable(const SndWaveFormat& f) {
    static const uint32_t RATES[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    bool rateKnown = false;
    for (uint32_t rate : RATES)
        rateKnown = rateKnown || f.samplesPerSec == rate;
    return f.formatTag == 1 && (f.channels == 1 || f.channels == 2) && f.bitsPerSample == 16 &&
           f.blockAlign == f.channels * 2 && rateKnown && f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

void Release() {
    if (s_instance.destroy)
        s_instance.destroy();
    s_instance = ArtistryInstance{};
    s_token = 0;
    if (s_module)
        OsFreeLibrary(s_module);
    s_module = nullptr;
}

} // namespace

bool ArtistryLoad() {
    char16_t folder[MUSIC_PATH_CHARS];
    if (!OsRegReadProgramString(u"Artistry", u"MusicPath", folder, MUSIC_PATH_CHARS) || !folder[0]) {
        s_status = SND_MUSIC_NONE;
        return false;
    }
    s_status = SND_MUSIC_FAILED; // until it is bound and initialised
    char16_t path[MUSIC_PATH_CHARS];
    PathJoin(path, folder, u"ds_Veldrun.dll", MUSIC_PATH_CHARS);
    s_oversizeLogged = false;
    s_module = OsLoadLibrary(path);
    if (!s_module) {
        Release();
        return false;
    }
    void* procs[sizeof(EXPORT_NAMES) / sizeof(EXPORT_NAMES[0])] = {};
    for (size_t i = 0; i < sizeof(EXPORT_NAMES) / sizeof(EXPORT_NAMES[0]); ++i) {
        procs[i] = OsGetProcAddress(s_module, EXPORT_NAMES[i]);
        if (!procs[i])
            break;
    }
    // Bound one by one in order, so a failure after a bound destroy still calls it.
    memcpy(&s_instance, procs, sizeof(s_instance));
    for (void* proc : procs) {
        if (!proc) {
            Release();
            return false;
        }
    }
    if (!s_instance.initialize()) {
        Release();
        return false;
    }
    s_status = SND_MUSIC_READY;
    return true;
}

void ArtistryUnload() {
    Release();
    s_status = SND_MUSIC_NONE;
}

uint32_t ArtistryStreamStart(const void* startRecord) {
    if (Bound()) {
        if (!s_instance.start || !s_instance.start(startRecord))
            return 0;
        s_status = SND_MUSIC_PLAYING;
        return ++s_token;
    }
    // A test source serves one stream at a time under token 1.
    s_token = SndSeamMusicSource() ? 1 : 0;
    return s_token;
}

void ArtistryStreamStop(uint32_t token) {
    if (!Current(token))
        return;
    s_token = 0;
    if (Bound()) {
        s_status = SND_MUSIC_READY;
        ASSERTMSG(s_instance.stop, "s_instance.stop");
        if (s_instance.stop)
            s_instance.stop();
    } else if (const SndMusicSourceForTests* source = SndSeamMusicSource()) {
        if (source->stop)
            source->stop();
    }
}

bool ArtistryStreamGetFormat(uint32_t token, SndWaveFormat* format) {
    if (!Current(token))
        return false;
    if (!Bound()) {
        const SndMusicSourceForTests* source = SndSeamMusicSource();
        return source && source->getFormat(format);
    }
    ASSERTMSG(s_instance.getFormat, "s_instance.getFormat");
    SndWaveFormat answer{};
    if (!s_instance.getFormat || !s_instance.getFormat(&answer))
        return false;
    if (!FormatUsable(answer)) {
        LogMsgAnsi(LOG_ERROR, "Artistry: unusable music format (tag %u, %u channels, %u Hz, %u bits)",
                   (unsigned)answer.formatTag, (unsigned)answer.channels, (unsigned)answer.samplesPerSec,
                   (unsigned)answer.bitsPerSample);
        return false;
    }
    answer.extraSize = 0;
    *format = answer;
    return true;
}

uint32_t ArtistryStreamRead(uint32_t token, void* buffer, uint32_t bytes) {
    if (!Current(token))
        return 0;
    if (!Bound()) {
        const SndMusicSourceForTests* source = SndSeamMusicSource();
        return source ? source->read(buffer, bytes) : 0;
    }
    ASSERTMSG(s_instance.getData, "s_instance.getData");
    if (!s_instance.getData)
        return 0;
    uint32_t done = 0;
    while (done < bytes) {
        uint32_t got = s_instance.getData((uint8_t*)buffer + done, bytes - done);
        if (!got)
            break;
        if (got > bytes - done) {
            if (!s_oversizeLogged)
                LogMsgAnsi(LOG_ERROR, "Artistry: music library delivered %u bytes of %u asked", got, bytes - done);
            s_oversizeLogged = true;
            got = bytes - done;
        }
        done += got;
    }
    return done;
}

int32_t ArtistryStreamGetVolume(uint32_t token) {
    if (!Current(token) || !Bound())
        return 0;
    ASSERTMSG(s_instance.getVolume, "s_instance.getVolume");
    return s_instance.getVolume ? s_instance.getVolume(token) : 0;
}

int32_t SndGetMusicStatus() {
    const int32_t forced = s_statusForTests;
    return forced >= 0 ? forced : (int32_t)s_status;
}

void SndSetMusicStatusForTests(int32_t status) {
    s_statusForTests = status;
}
