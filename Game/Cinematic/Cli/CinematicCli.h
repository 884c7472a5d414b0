// CinematicCli: the cinematic client. The game server sends a scripted scene as a
// statement stream (message 259 in pieces), names its characters (257), plays it
// (258 or 256), starts its groups (255) and skips (253) or ends it (260). While a script
// exists the game camera asks CinematicCliUpdate every frame for the camera; the
// script's events drive subtitles, screen fades, sounds, agent animations and the
// post-processing.
//
// What a script changes it puts back when it ends, however it ends (event list empty
// after 260, a new script, the end of the map): started sounds stop, sound volumes and
// scales return, characters are faded back in, the map and the views leave their
// cinematic modes. The camera it reports is always finite. State lives in property
// slot 12; everything runs on the game thread.
#pragma once

#include <cstdint>

struct GcGameModuleRows;

// UI messages.
enum : uint32_t {
    UI_MSG_CINEMATIC_CAMERA_QUERY = 0x1000006e, // {float* position[3], float* fov, float* lookAt[3]}
    UI_MSG_CINEMATIC_EFFECT_70 = 0x10000070,    // {float, float seconds}
    UI_MSG_CINEMATIC_EFFECT_71 = 0x10000071,    // {float, float, float seconds}
    UI_MSG_CINEMATIC_SERVER_74 = 0x10000074,    // {u32, u32}
    UI_MSG_CINEMATIC_STARTED = 0x10000075,      // value: 1 played, 0 empty script
    UI_MSG_CINEMATIC_SUBTITLE = 0x10000076,     // {coded text, u32 ms}
    UI_MSG_CINEMATIC_TEXTS = 0x10000077,        // {coded text, coded text, u32}
    UI_MSG_CINEMATIC_ENDED = 0x10000079,        // none
    UI_MSG_CINEMATIC_FLAGGED = 0x1000007a,      // none
    UI_MSG_CINEMATIC_FADE = 0x1000007b,         // {float seconds}
    UI_MSG_CINEMATIC_COLOUR = 0x1000007c,       // {float seconds, u32 colour, u32 mode}
};

constexpr uint32_t CINE_SOUND_CALLBACK_KEY = 0x9f04894d;
constexpr uint32_t CINE_SOUND_GLOBAL_KEY = 0x302fd00d;
constexpr uint32_t CINE_SOUND_CATEGORIES = 4;
constexpr uint32_t CINE_SCRIPT_DATA_LIMIT = 1u << 20; // bytes of a script being received
constexpr uint32_t CINE_EVENT_LIMIT = 65536;          // scheduled events (and key frames) of a list
// Events the repeats of one script may schedule in its whole life. The list limit alone
// does not bound the work: repeats at the same instant (or earlier) run as soon as they
// are scheduled, so the list stays short while several repeats in one run multiply.
constexpr uint32_t CINE_REPEAT_LIMIT = 65536;

// ---- the module ---------------------------------------------------------------------------
void CinematicCliRegister(); // slot 12's procedures
void CinematicCliStartup();  // start-up row: slot 12 and the protocol rows
void* CinematicCliContextCreate();
void CinematicCliContextDestroy(void* context);
const GcGameModuleRows* CinematicCliGetRows();

// ---- operations -------------------------------------------------------------------------------
bool CinematicCliIsRunning();
// The camera while a script exists (asserts "context->script" otherwise): dt in seconds;
// flags bit 0: the script ended in this call, bit 1: the look-at point is moving.
void CinematicCliUpdate(float dt, float position[3], float lookAt[3], float* fov, uint32_t* flags);
// The end of a map: a script ends without telling the interface; the received data and
// the cinematic agent are dropped.
void CinematicCliReset();
// Asks the server to skip (message 98); sent only while a script exists.
void CinematicCliRequestSkip();
uint32_t CinematicCliGetAgent(); // the kind-5 agent, 0 for none
// Every record this module sends passes the observer first (tests), null for none.
void CinematicCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record));

// ---- seams (tests read the calls of parts that do not exist yet) --------------------------------
// The map's and the terrain's cinematic modes, the views' script sounds and the
// downloader's pause answer nothing yet: each call is recorded ("MapCinematicBegin",
// "AvAttachSound 12", ...).
void MapCinematicBegin();
void MapCinematicEnd();
void MapSetTerrainCinematic(uint32_t on);
void AvAttachSound(uint32_t agent, struct HSoundTag* sound);
void AvDetachSound(uint32_t agent);
void DownloadSetCinematicPause(bool paused);
unsigned CinematicSeamCallCount();
const char* CinematicSeamCall(unsigned index); // null past the end
void CinematicSeamClearCalls();
