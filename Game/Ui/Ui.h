// Ui: the game UI shell's face towards the application core and every window.
//
// The interactive context's create handler starts the interface (UiStartup: the
// graphics device with its mode fallbacks, the video-card check, the frame system,
// the languages, fonts and start settings) and its end handler stops it (UiShutdown);
// every frame and every change of the keyboard focus the core hands the frame-rate
// cap to UiApplyFpsLimit. Windows call the small entry points: the UI state, UI
// sounds, URL requests, the preferred district of a mission, territory labels, skill
// icons and the placement anchor. The languages of the interface (text and audio) and
// the UI's own context live here too.
//
// Everything runs on the game thread of the interactive context. A start that fails
// has shown its alert and ended the context before it returns false.
#pragma once

#include <cstdint>

struct LogQueue;
struct MainStartRecord;

// ---- start-up, shutdown and the frame rate ------------------------------------------------
// The interface's start on the interactive context; the start record is copied whole.
// False when it failed: the alert was shown and the context told to end.
bool UiStartup(LogQueue* logQueue, const void* startRecord);
// Tears the interface down (in the reverse order of what it started).
void UiShutdown();
// The event loop's frame rate from a cap (0 counts as 400) and the player's limit:
// the "fps" option when given, else the frame-rate preference "FpsLimit" (1: 30, 2: 60,
// 3: the display's refresh rate, 60 when the device cannot tell), kept within 15 to
// 400; 0 (unpaced) when a device exists, vertical sync is on and the rate reaches the
// display's refresh rate; 15 while nobody can see the window (FrameIsUnseen: no frame is
// drawn then). Sets the rate with EventSetFrameRate and returns it.
uint32_t UiApplyFpsLimit(uint32_t cap);
// Creates the frame "Root" under the tree's root and opens the form "SCREEN".
void UiCreateRootFrame();
// The UI's copy of the start record (zero before UiStartup).
const MainStartRecord* UiGetStartRecord();
// Registers the value-table procedure of the UI's four mapped value prefs.
void UiRegisterPrefMappings();
// The value table of a mapped value pref (0, 16, 17 or 18): both outputs zeroed, then
// asked of the game view's table provider.
void UiPrefGetValueTable(unsigned pref, const void** table, unsigned* count);

// ---- entry points ---------------------------------------------------------------------------
enum : uint32_t {
    UI_MSG_UI_GET_STATE = 0x10000170, // result word preset to 10
    UI_MSG_OPEN_URL = 0x1000017b,     // payload: the narrow (UTF-8) URL text
};
enum : uint32_t { UI_STATE_NONE = 10 };
// The current UI state; 10 when no frame answers.
uint32_t UiGetState();
typedef struct HSoundTag* HSound;
// Plays an interface sound (2-D) by file name; the handle is the caller's to close
// (null when nothing plays).
HSound UiPlaySound(const char16_t* fileName, uint32_t flag);
// Formats the address of a URL id (1 to 51) and broadcasts the open-URL request.
void UiOpenUrlId(uint32_t urlId);
void UiOpenUrl(const char* url);
void UiOpenUrlWide(const char16_t* url);
// True when the text contains "wiki.".
bool UiUrlIsWiki(const char* url);
// The district to offer for a mission: the last visited one, mended to a territory
// and a language the account can use.
void UiGetPreferredDistrict(uint32_t mission, int32_t* territory, uint32_t* language);
// The icon file of a skill (the alternate one where the mission client asks for it).
uint32_t UiSkillGetIconFile(uint32_t skill);
// The string id of a territory's name.
uint32_t UiTerritoryGetLabelId(int32_t territory);
// Anchor bits of a box in its container: 2 left, 8 right, 4 top, 16 bottom; an axis
// on which the box is nearer centred than to either side gets none unless forced.
uint32_t UiPlacementGetAnchor(const float position[2], const float size[2], const float container[2], int force);

// ---- the UI context ---------------------------------------------------------------------------
struct UiContext {
    uint8_t accountKey[16]; // all zero until an account logs in
    uint32_t sessionStart;  // minutes since 2001
    uint32_t lastReminder;  // minutes since 2001
};
void UiContextCreate();
void UiContextDestroy(); // nothing without a context
UiContext* UiContextGet();
void UiContextSetAccount(const uint8_t key[16]);

// ---- languages ----------------------------------------------------------------------------------
// Use 0 is the text language of the interface, use 1 the audio language. Languages are
// the client's indices below 18.
enum : uint32_t { LANGUAGE_USES = 2 };
// Why a language is refused.
enum : uint32_t {
    UI_LANGUAGE_REASON_NONE = 0,
    UI_LANGUAGE_REASON_TERRITORY_ONLY = 1, // language 7 outside territories 5 and 6
    UI_LANGUAGE_REASON_USE = 2,            // not a language of this use
    UI_LANGUAGE_REASON_STORE = 3,          // not available in the store
    UI_LANGUAGE_REASON_TERRITORY = 4,      // not available in territories 5 and 6
};
int32_t UiLanguageGet(uint32_t use); // the alternate when set, else the chosen one
int32_t UiLanguageGetChosen(uint32_t use);
int32_t UiLanguageGetDefault();
bool UiLanguageHasNameMark(int32_t language);
int UiLanguageCanSet(int32_t language, uint32_t use, uint32_t* reason);
int UiLanguageTrySet(int32_t language, uint32_t use, uint32_t* reason);
void UiLanguageSet(int32_t language, uint32_t use);
void UiLanguageSetAlternate(int32_t primary, int32_t alternate, uint32_t use);
void UiLanguageApplyDefaultAlternate();
void UiLanguageBeginAlternate();
void UiLanguageEndAlternate();
void UiLanguageReset();
void UiLanguageRegisterStringFiles();
void UiLanguageRequestStringFile(uint32_t fileId);

// ---- tests --------------------------------------------------------------------------------------
// What the application core's tests read of the interface's start and frame rate.
struct UiTestRecord {
    unsigned startups;
    unsigned shutdowns;
    unsigned rootFrames;
    const void* startRecord; // of the last UiStartup
    unsigned fpsLimitCalls;
    uint32_t lastFpsCap; // the cap of the last UiApplyFpsLimit
};
const UiTestRecord* UiTestGetRecord();
// Forgets the record.
void UiTestReset();
// Chosen languages straight into the store, alternates cleared, nothing told.
void UiLanguageResetForTests(int32_t textLanguage, int32_t audioLanguage);
