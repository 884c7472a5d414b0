// UiGame: the "Game" frame and the UI states (see UiGame.h).
//
// The frame keeps no record of its own beyond the module state below: which screen is up
// is which child exists, so every decision reads the children again. Values the servers
// sent are checked here before they reach a child, a preference or a table.
#include "Game/Ui/UiGame.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Cinematic/Cli/CinematicCli.h"
#include "Game/Chat/Chat.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstMission.h"
#include "Game/Download/Download.h"
#include "Game/Friend/Friend.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Lang/LangApi.h"
#include "Game/Main/Main.h"
#include "Game/Main/MainCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiError.h"
#include "Game/Ui/UiLocal.h"
#include "Game/Ui/Char/UiChar.h"
#include "Game/Ui/Game/CharCreate/CharCreate.h"
#include "Game/Ui/UiPregame.h"
#include "Game/Ui/UiReconnect.h"

#include <cstring>

namespace {

// The mission id that stands for "no mission". The key and return records carry it, and
// UiGameEnterWorld compares against it first when it picks a destination.
constexpr uint32_t UI_GAME_NO_MISSION = 877;
// Marks a travel record that names no territory. It lies outside both the range 0 to 6 and the
// international value -2, so it can't be mistaken for a real choice.
constexpr int32_t UI_GAME_NO_TERRITORY = -3;
constexpr int32_t UI_GAME_TERRITORY_INTERNATIONAL = -2;
constexpr int32_t UI_GAME_TERRITORIES = 7;
// Languages 0 to 17 are accepted as a district language; 18 and above are not stored.
constexpr uint32_t UI_GAME_DISTRICT_LANGUAGES = 18;
// Outposts of these two types leave the district preferences alone when the view comes up.
constexpr uint32_t UI_GAME_MAP_TYPE_GUILD_HALL = 4;
constexpr uint32_t UI_GAME_MAP_TYPE_SHARED_REGION = 19;
// UiGameEnterWorld replaces a mission of this type with mission 0.
constexpr uint32_t UI_GAME_MAP_TYPE_NO_TRAVEL = 21;
// A bit in the pregame frame's user value: cleared when the store opens and set again when the
// store sends notification 6.
constexpr uint32_t UI_GAME_PREGAME_STATE_STORE = 0x1000;
constexpr uint32_t UI_GAME_SOUND_FADE_MS = 500;
constexpr unsigned UI_GAME_PREF_VALUE_DISTRICT_LANGUAGE_NATIONAL = 5;
constexpr unsigned UI_GAME_PREF_VALUE_DISTRICT_TERRITORY_NATIONAL = 6;
constexpr unsigned UI_GAME_PREF_VALUE_TERRITORY = 21;
constexpr unsigned UI_GAME_PREF_FLAG_SKILL_TEXT_OFFER = 37;
constexpr unsigned UI_GAME_ACCOUNT_PREF_BYTES = 2048;

// Strings.
constexpr uint32_t UI_GAME_STR_ACCOUNT_INCOMPLETE = 1260;
constexpr uint32_t UI_GAME_STR_LANGUAGE_REFUSED = 1382;
constexpr uint32_t UI_GAME_STR_RECONNECT_LOGIN = 47344;
constexpr uint32_t UI_GAME_STR_RECONNECT_DROPPED = 47342;
constexpr uint32_t UI_GAME_STR_RECONNECT_REFUSED = 47343;
constexpr uint32_t UI_GAME_STR_REJOIN_FAILED = 47358;

// Request kinds of the error texts.
constexpr uint32_t UI_GAME_ERROR_KIND_MAP_REQUEST = 29;
constexpr uint32_t UI_GAME_ERROR_KIND_DISCONNECT = 31;

// Count of live Game frames, which OnCreate and OnDestroy hold to 0 or 1.
uint32_t s_instance;
// The Game frame, 0 while there is none. Child returns 0 in that case, so lookups and sends to
// children do nothing without a frame.
uint32_t s_frame;
// UI_GAME_FLAG_ bits of the current screen. The login, character and loading screens start again
// from 0, so a flag that must outlast one of those changes has to be set after it.
uint32_t s_flags;
// Taken from the last map that loaded. With bit 0 set, the loading screen gets its message 70 when
// a cinematic starts and not when the game view is created.
uint32_t s_missionConnectFlags;
// The mode last asked for, and the ticks counted since then; OnTick delivers the mode when the
// count reaches 2.
uint32_t s_downloadMode;
uint32_t s_downloadModeFrameCount;
bool s_agentViewsUp; // the agent views were started for the loaded map
// The last travel request, kept so that the yes/no dialog can repeat it.
UiTravelRequest s_travel;
// Storage behind UiGameGetState, overwritten by each call.
UiGameState s_stateView;

// Gives callers a zeroed record when there is no start record, so they can read its fields without
// testing the pointer.
const MainStartRecord* StartRecord() {
    static const MainStartRecord s_empty = {};
    const MainStartRecord* record = UiGetStartRecord();
    return record ? record : &s_empty;
}

// Also returns a child that is already being destroyed; use LiveChild where the answer decides
// which screen is up.
uint32_t Child(int32_t code) {
    return s_frame ? FrameGetChild(s_frame, code) : 0;
}

// A child that exists and is not on its way out.
uint32_t LiveChild(int32_t code) {
    const uint32_t child = Child(code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// Does nothing when the child is absent. Creators call it first so that a new child doesn't share
// its code with an old one.
void DestroyChild(int32_t code) {
    if (const uint32_t child = Child(code))
        FrameDestroy(child);
}

// Input to the main screens is turned off while a net-cancel frame waits for the server, and back
// on when that frame sends notification 7 or 3.
void EnableScreens(int enable) {
    for (int32_t code : {UI_GAME_CHILD_CHARACTER_CREATION, UI_GAME_CHILD_PREGAME_SCREEN, UI_GAME_CHILD_VIEW})
        if (const uint32_t child = Child(code))
            FrameEnable(child, enable);
}

// For some messages msg is the value itself and not an address. Message 83 goes out with null
// before the store or an account window opens over the pregame screen, and with 1 when that window
// reports back with 6.
void SendPregame(uint32_t msgId, void* msg) {
    if (const uint32_t pregame = Child(UI_GAME_CHILD_PREGAME_SCREEN))
        FrameSendMessage(pregame, msgId, msg, nullptr);
}

// A screen change: the downloader hears the new mode on the second tick from now.
void SetDownloadMode(uint32_t mode) {
    s_downloadMode = mode;
    // Restarting the count means a second change made before delivery replaces the first: the
    // downloader hears just the later mode, two ticks after the later call.
    s_downloadModeFrameCount = 0;
    if (s_frame)
        FrameSubscribe(s_frame, FRAME_MSG_TICK);
}

// With the count at 0, the first tick makes it 1 and returns; the second makes it 2, sends the
// mode and unsubscribes. Without the unsubscribe a third tick would trip the assertion.
void OnTick() {
    ASSERTMSG(s_downloadModeFrameCount < 2, "s_downloadModeFrameCount < 2");
    if (++s_downloadModeFrameCount < 2)
        return;
    DownloadSetMode(s_downloadMode);
    // Mode 1 belongs to the pregame screens, and entering it also lifts a pause.
    if (s_downloadMode == 1)
        DownloadSetPaused(false);
    FrameUnsubscribe(s_frame, FRAME_MSG_TICK);
}

void BroadcastSession(uint32_t on) {
    const uint32_t payload[2] = {on, 0};
    FrameBroadcastMessage(UI_MSG_GAME_SESSION, payload, nullptr);
}

// The answer starts at 0, so a question that no listener answers reads as 0. Callers compare with
// 1.
uint32_t Query(uint32_t msgId) {
    uint32_t answer = 0;
    FrameBroadcastMessage(msgId, nullptr, &answer);
    return answer;
}

// A depth of 0 leaves the frame's layer untouched. The game view is made with -1 and character
// creation with 1.
uint32_t CreateChild(int32_t code, uint32_t styles, FrameProc proc, void* createArg, int32_t depth) {
    const uint32_t child = FrameCreate(s_frame, styles, code, proc, createArg, nullptr);
    if (depth)
        FrameSetDepthLayer(child, depth);
    return child;
}

void CreateTextChild(int32_t code, uint32_t stringId) {
    DestroyChild(code);
    UiTextFrameCreate(s_frame, code, TextMakeCoded(stringId), 0, 0);
}

// The record lives on this stack, so the new child can use it only while FrameCreate runs. The
// same holds for the other records passed to CreateChild from a local variable.
void CreateReconnect(int32_t code, uint32_t countdown, uint32_t stringId) {
    DestroyChild(code);
    UiReconnectParam param = {countdown, TextMakeCoded(stringId)};
    CreateChild(code, 0x20, UiGameGetSeams()->reconnectProc, &param, 0);
}

void CreateNetCancel(int32_t code) {
    DestroyChild(code);
    CreateChild(code, 0, UiGameGetSeams()->netCancelProc, nullptr, 0);
}

// The mission client and the error reporter must name the same account, so both are set here. A
// null name becomes an empty text.
void SetAccountName(const char16_t* name) {
    MissionCliSetAccountName(name ? name : u"");
    ErrSetReplyAddress(name ? name : u"");
}

// Looks up the id the mission client holds at the moment, so the character id must be set before
// the answer means anything.
bool ReconnectRecordForCharacter() {
    return MissionCliHasReconnectRecord(MissionCliGetCharacterId());
}

// Null for an id out of range, which can come from a server summary. Callers must handle it:
// UiGameEnterWorld falls back to mission 0 and UiGameRequestTravel takes type 0.
const ConstMissionClientData* MissionRow(uint32_t mission) {
    return mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
}

// The server's coded text of a message box, or null (logged) when it does not hold up.
const char16_t* CheckedServerText(const char16_t* coded, const char* what) {
    if (!coded)
        return nullptr;
    // A server text is bounded by its message; no wire text comes near this many words.
    constexpr unsigned UI_GAME_SERVER_TEXT_WORDS = 4096;
    // Bounded scan for the terminator. A text of 3 words stops at words = 3 and is validated with
    // 4, terminator included; one with no terminator in 4096 words is refused before the validator
    // sees it.
    unsigned words = 0;
    while (words < UI_GAME_SERVER_TEXT_WORDS && coded[words])
        ++words;
    if (words == UI_GAME_SERVER_TEXT_WORDS || !TextValidateCoded(coded, words + 1)) {
        LogMsgAnsi(LOG_ERROR, "UiGame: %s with an invalid coded text", what);
        return nullptr;
    }
    // This is the caller's own pointer and not a copy, so it lasts no longer than the message it
    // came from.
    return coded;
}

// Clears the screen for a map that is about to load. The payload, when there is one, must hold
// three words; without it the loading screen gets zeros.
void ShowLoading(const uint32_t* words) {
    // While character creation is being asked for or is open, a loading message must not wipe out
    // the pregame and creation screens. That is why the code that enters the world after creation
    // clears this flag first.
    if (s_flags & UI_GAME_FLAG_CREATE_REQUESTED)
        return;
    s_flags = 0;
    // Opened again by UiGameCreateView once the game view exists.
    UiGameGetSeams()->storeSetOpen(0);
    FrameDestroyChildren(s_frame);
    uint32_t record[3] = {};
    if (words)
        memcpy(record, words, sizeof(record));
    CreateChild(UI_GAME_CHILD_LOADING, FRAME_STYLE_FILL_PARENT, UiGameGetSeams()->loadingProc, record, 0);
    SetDownloadMode(3);
}

// The agent worlds' grids are sized while the worlds are empty, so a map that replaces
// another (the server's in-place change) first ends the views and agents of the old one,
// while the map they stand on still exists.
void StopAgentViews() {
    // Makes the call repeatable: both LoadMap and UiGameLeaveWorld use it, whether or not views
    // are running.
    if (!s_agentViewsUp)
        return;
    s_agentViewsUp = false;
    AvShutdown();
}

// Needs a loaded map, whose rectangle gives the size of the agent worlds. The size is set before
// AvInitialize because the grids have to be sized while the worlds are empty.
void StartAgentViews() {
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldDims(rect);
    AvInitialize();
    s_agentViewsUp = true;
}

// The first frame in the world should not wait for the map: it gathers what is seen from
// the start view and runs one collection pass, whose models are borrowed and dropped. A
// context that draws nothing (a replay) makes no graphics objects, so it warms nothing.
void WarmMap(const float start[2], float facing) {
    if (!PropIsInteractive())
        return;
    float eye[3], target[3];
    UiGameGetSeams()->camDefaultView(start, facing, eye, target);
    static const float s_up[3] = {0, 0, -1};
    // MapUpdate gets this array before ModelViewSet reads it, so the two calls can't change
    // places.
    float direction[3] = {0, 0, 0};
    MapUpdate(0, eye, target, s_up, direction);
    ModelViewSet(eye[0], eye[1], eye[2], direction[0], direction[1], direction[2]);
    // The hold covers just the collection pass. An early return added between this call and its
    // release with 0 would leave the hold on.
    UiGameGetSeams()->modelTexLoadHold(1);
    TArray<HGrModel> models;
    MapCollectModels(0, &models, nullptr, nullptr, nullptr);
    UiGameGetSeams()->modelTexLoadHold(0);
    // The flush needs a device; without one the collection still runs.
    if (GrDeviceIsCreated())
        GrDeviceFlush(nullptr);
    ArrayClear(&models);
}

// Replaces the current map and answers the sender through load->result. The connect flags, map id,
// music, agent views and warming follow only when the map was created; on failure the earlier
// connect flags stay.
void LoadMap(const UiGameMapLoadMsg* load) {
    // Drops a mode change still waiting for its second tick, such as the 3 from ShowLoading. Mode
    // 4 goes to the downloader at once.
    FrameUnsubscribe(s_frame, FRAME_MSG_TICK);
    s_downloadMode = 4;
    DownloadSetMode(4);
    SndStopAll(UI_GAME_SOUND_FADE_MS);
    // Without a path no map is created, so the old map's views keep running.
    if (load->path)
        StopAgentViews();
    const int created = load->path ? MapCreate(load->path, nullptr, nullptr) : 0;
    // Written before the early return, so a sender that gave a pointer learns of a failure too.
    if (load->result)
        *load->result = created ? 1 : 0;
    if (!created)
        return;
    s_missionConnectFlags = load->connectFlags;
    MapSetId(load->mapId);
    // The music state is 1 for an outpost and 0 for other map kinds.
    SndSetMusicState(load->mapKind == MISSION_MAP_OUTPOST ? 1 : 0, (int32_t)load->mapId);
    StartAgentViews();
    WarmMap(load->start, load->facing);
}

// Answers the server's go-ahead for character creation. The net-cancel frame goes in every case;
// the screen opens only if creation was requested, none exists yet and the pregame screen is in
// its prepare state.
void OpenCharCreate() {
    DestroyChild(UI_GAME_CHILD_CREATE_NET_CANCEL);
    if (!(s_flags & UI_GAME_FLAG_CREATE_REQUESTED))
        return;
    // The server's message may come twice: one creation screen, from the right state.
    if (Child(UI_GAME_CHILD_CHARACTER_CREATION) || UiGetState() != UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
        LogMsgAnsi(LOG_ERROR, "UiGame: character creation ready while creation is open or not prepared (state %u)",
                   UiGetState());
        return;
    }
    DownloadCancelAll();
    SetDownloadMode(2);
    SendPregame(71, nullptr);
    // The pregame frame stays alive underneath, and its id is handed to the creation screen.
    // UiGameOnDisconnect relies on both existing together when it returns from creation to
    // pregame.
    struct {
        uint32_t option;
        uint32_t pregame;
    } record = {(s_flags & UI_GAME_FLAG_CREATE_OPTION) ? 1u : 0u, Child(UI_GAME_CHILD_PREGAME_SCREEN)};
    CreateChild(UI_GAME_CHILD_CHARACTER_CREATION, FRAME_STYLE_FILL_PARENT, UiGameGetSeams()->charCreateProc, &record,
                1);
}

// For requests that arrive as broadcasts: they pass 1 as fromMessage, while UiGameEnterWorld and
// the dialog's retry pass 0.
void TravelTo(const UiTravelRequest& r) {
    UiGameRequestTravel(&r, 1);
}

// The result of a map request. A missing payload counts as error 0, which just removes the travel
// net-cancel frame; with an error the creation net-cancel frame goes as well.
void OnMapRequestResult(const uint32_t* payload) {
    DestroyChild(UI_GAME_CHILD_TRAVEL_NET_CANCEL);
    const uint32_t error = payload ? payload[0] : 0;
    if (!error)
        return;
    DestroyChild(UI_GAME_CHILD_CREATE_NET_CANCEL);
    // These two errors lead to the reconnect dialog if the character has a reconnect record. The
    // record must survive here because the dialog's notification 6 rejoins with it; the other
    // paths delete it below.
    if ((error == 5 || error == 187) && ReconnectRecordForCharacter()) {
        CreateReconnect(UI_GAME_CHILD_RECONNECT_ERROR, 1, UI_GAME_STR_RECONNECT_REFUSED);
        return;
    }
    MissionCliDeleteReconnectRecord();
    if (error == 1) {
        // During a creation request error 1 does not log out, so the pregame screen stays.
        if (!(s_flags & UI_GAME_FLAG_CREATE_REQUESTED))
            UiGameLogout();
    } else if (error == 106 || error == 116) {
        // Both errors open the account window with the same style that UiGameOnLogin uses, and
        // then put the text on top.
        UiGameOpenAccountEdit(0x4000);
        CreateTextChild(UI_GAME_CHILD_ACCOUNT_TEXT, UI_GAME_STR_ACCOUNT_INCOMPLETE);
    } else {
        DestroyChild(UI_GAME_CHILD_REQUEST_ERROR);
        UiErrorTextFrameCreate(s_frame, UI_GAME_CHILD_REQUEST_ERROR, UI_GAME_ERROR_KIND_MAP_REQUEST, payload);
    }
}

// Enters with the start record's email as both account name and character name. With no mission,
// key or summary, UiGameEnterWorld ends at mission 0 whether or not the reset flag is set.
void EnterWorldDefault() {
    const char16_t* email = StartRecord()->email;
    SetAccountName(email);
    MissionCliSetCharacterName(email);
    UiGameEnterWorld(UI_GAME_NO_MISSION, nullptr, 4, nullptr, 0);
}

// A character's id and name, as the children's records carry them (the name in a field
// of 20 characters, terminated or not).
void TakeCharacter(const uint8_t id[16], const char16_t* name) {
    // One character longer than the field and zeroed, so a name that fills all 20 characters still
    // ends at copy[20].
    char16_t copy[UI_CH_NAME_CHARS + 1] = {};
    memcpy(copy, name, sizeof(char16_t) * UI_CH_NAME_CHARS);
    MissionCliSetCharacterId(id);
    MissionCliSetCharacterName(copy);
}

// A size over the limit becomes 0 and is not cut down to the limit, so a summary of doubtful
// length is not read in part.
uint32_t SummaryBytes(uint32_t bytes) {
    return bytes <= UI_CH_SUMMARY_MAX_BYTES ? bytes : 0;
}

// Notification ids have meaning only together with the child's code: 6 from an account window
// re-enables the pregame screen's flow through message 83, while 6 from character creation logs
// out.
void OnNotify(const FrameMsgNotify* n) {
    const uint32_t id = n->notifyId;
    switch (n->childCode) {
        case UI_GAME_CHILD_ACCOUNT_CREATE:
            if (id == 6)
                SendPregame(83, (void*)1);
            break;
        case UI_GAME_CHILD_ACCOUNT_EDIT:
            if (id == 6)
                SendPregame(83, (void*)1);
            else if (id == 7)
                UiOpenUrlId(48);
            break;
        case UI_GAME_CHILD_CHARACTER_CREATION:
            if (id == 6) {
                UiGameLogout();
            } else if (id == 7) {
                // Creation is over, so loading messages and the summary sent on leaving the world
                // work normally again.
                s_flags &= ~UI_GAME_FLAG_CREATE_REQUESTED;
                // The first word is 0, so this frame's own handler of the broadcast sets no
                // leaving flag.
                const uint32_t payload[2] = {0, 0};
                FrameBroadcastMessage(UI_MSG_LEAVE_GAME, payload, nullptr);
            } else if (id == 8 && n->notifyData) {
                // Cleared before entering the world; otherwise ShowLoading would ignore the
                // loading message that follows.
                s_flags &= ~UI_GAME_FLAG_CREATE_REQUESTED;
                const CharCreateRecord* c = (const CharCreateRecord*)n->notifyData;
                uint8_t id[16];
                memcpy(id, c->characterId, sizeof(id));
                TakeCharacter(id, c->name);
                // The new character's mission is the one its summary names.
                const uint32_t bytes = SummaryBytes(c->summaryBytes);
                uint32_t mission = UI_GAME_NO_MISSION;
                uint8_t key[16];
                // Set again on failure, in case the read wrote a value before it failed. With no
                // mission passed on, UiGameEnterWorld reads the summary itself and can still
                // choose its key.
                if (!UiGameGetSeams()->readLocation(c->summary, bytes, &mission, key))
                    mission = UI_GAME_NO_MISSION;
                UiGameEnterWorld(mission, nullptr, 4, c->summary, bytes);
            }
            break;
        case UI_GAME_CHILD_STORE:
            if (id == 6) {
                // Set before the two messages, so the pregame screen finds the bit in place when
                // it handles them.
                if (const uint32_t pregame = Child(UI_GAME_CHILD_PREGAME_SCREEN))
                    FrameSetUserValue(pregame, FrameGetUserValue(pregame) | UI_GAME_PREGAME_STATE_STORE);
                SendPregame(83, (void*)1);
                SendPregame(82, nullptr);
            }
            break;
        case UI_GAME_CHILD_PREGAME_SCREEN:
            switch (id) {
                case 6:
                    UiGameOpenAccountCreate(0, n->notifyData);
                    break;
                case 7:
                    UiGameOpenAccountEdit(0);
                    break;
                case 8:
                    UiGameOpenAccountCreate(0x8000, nullptr);
                    break;
                case 9:
                    UiGameOpenAccountEdit(0x2000);
                    break;
                case 10: {
                    // The store and character creation share the window-family broadcast
                    // numbers: the two never live at once (creation is refused while the
                    // store lives, by the state it needs).
                    if (LiveChild(UI_GAME_CHILD_CHARACTER_CREATION)) {
                        LogMsgAnsi(LOG_ERROR, "UiGame: the store is refused while character creation is open");
                        break;
                    }
                    // Zeros stand in when the pregame screen sends no record; otherwise three
                    // words are copied.
                    uint32_t record[3] = {};
                    if (n->notifyData)
                        memcpy(record, n->notifyData, sizeof(record));
                    DownloadCancelAll();
                    SetDownloadMode(2);
                    if (const uint32_t pregame = Child(UI_GAME_CHILD_PREGAME_SCREEN))
                        FrameSetUserValue(pregame, FrameGetUserValue(pregame) & ~UI_GAME_PREGAME_STATE_STORE);
                    SendPregame(83, nullptr);
                    DestroyChild(UI_GAME_CHILD_STORE);
                    CreateChild(UI_GAME_CHILD_STORE, FRAME_STYLE_MOUSE_NORMALIZED, UiGameGetSeams()->storeProc, record,
                                0);
                    break;
                }
                case 11:
                    // The data must be a whole login record of UI_GAME_LOGIN_BYTES.
                    if (n->notifyData)
                        UiGameOnLogin((const uint8_t*)n->notifyData);
                    break;
                case 12:
                    if (n->notifyData) {
                        // The character is recorded before the world is entered. No mission is
                        // named, so the destination comes from the summary unless the reset flag
                        // overrides it.
                        const UiChPlayRecord* c = (const UiChPlayRecord*)n->notifyData;
                        TakeCharacter(c->characterId, c->name);
                        UiGameEnterWorld(UI_GAME_NO_MISSION, nullptr, c->statusOverride, c->summary,
                                         SummaryBytes(c->summaryBytes));
                    }
                    break;
                case 13:
                    SetAccountName((const char16_t*)n->notifyData);
                    break;
                case 14: {
                    CreateNetCancel(UI_GAME_CHILD_CREATE_NET_CANCEL);
                    EnableScreens(0);
                    // Set before the request goes out, because the handlers of its outcome test
                    // the flag: OpenCharCreate needs it, and OnMapRequestResult and ShowLoading
                    // act differently with it.
                    s_flags |= UI_GAME_FLAG_CREATE_REQUESTED;
                    // Here the pointer also serves as a yes or no: non-null sets the option that
                    // OpenCharCreate later passes on as 1.
                    if (n->notifyData)
                        s_flags |= UI_GAME_FLAG_CREATE_OPTION;
                    else
                        s_flags &= ~UI_GAME_FLAG_CREATE_OPTION;
                    MissionCliRequestReturn(n->notifyData);
                    break;
                }
                default:
                    break;
            }
            break;
        case UI_GAME_CHILD_CREATE_NET_CANCEL:
        case UI_GAME_CHILD_TRAVEL_NET_CANCEL:
            // Notification 7 abandons the request and removes the frame; 3 just gives input back.
            // Only a travel request has listeners to tell, so cancelling a creation request sends
            // no broadcast.
            if (id == 7) {
                MissionCliCancelRequests();
                EnableScreens(1);
                FrameDestroy(n->childId);
                if (n->childCode == UI_GAME_CHILD_TRAVEL_NET_CANCEL)
                    FrameBroadcastMessage(UI_MSG_TRAVEL_CANCELLED, nullptr, nullptr);
            } else if (id == 3) {
                EnableScreens(1);
            }
            break;
        case UI_GAME_CHILD_RECONNECT_ERROR:
            if (id == 7) {
                MissionCliDeleteReconnectRecord();
                UiGameLogout();
            } else if (id == 6) {
                FrameDestroy(n->childId);
                if (!MissionCliRejoin()) {
                    // The same steps as UiGameLogout. The error text has to come after the login
                    // screen, which destroys every child as it opens.
                    ChatStop();
                    FriendSetOwnStatus(0);
                    GcLogout();
                    BroadcastSession(0);
                    UiGameShowLoginScreen();
                    CreateTextChild(UI_GAME_CHILD_CONNECTION_ERROR, UI_GAME_STR_REJOIN_FAILED);
                }
            }
            break;
        case UI_GAME_CHILD_RECONNECT_LOGIN:
            if (id == 7) {
                FrameDestroy(n->childId);
                MissionCliDeleteReconnectRecord();
            } else if (id == 6) {
                FrameDestroy(n->childId);
                // Zeroed, so bytes the call doesn't fill are not stray stack data.
                uint8_t summary[132] = {};
                GcGetCharacterSummary(nullptr, summary);
                // The login data's record: the character's name (20 characters) and its id.
                char16_t name[21] = {};
                // 40 bytes are 20 characters, and name[20] stays zero as the terminator. The id
                // starts right behind them, at byte 40.
                memcpy(name, summary, 40);
                MissionCliSetCharacterId(summary + 40);
                MissionCliSetCharacterName(name);
                BroadcastSession(1);
                FriendSetOwnStatus(1);
                if (!MissionCliRejoin())
                    CreateTextChild(UI_GAME_CHILD_CONNECTION_ERROR, UI_GAME_STR_REJOIN_FAILED);
            }
            break;
        case UI_GAME_CHILD_YES_NO_DIALOG:
            if (id == 11) {
                // Notification 11 repeats the request kept by UiGameRequestTravel, this time with
                // fromMessage 0; 9 just announces that the travel is cancelled.
                const UiTravelRequest retry = s_travel;
                UiGameRequestTravel(&retry, 0);
            } else if (id == 9) {
                FrameBroadcastMessage(UI_MSG_TRAVEL_CANCELLED, nullptr, nullptr);
            }
            break;
        case UI_GAME_CHILD_OTHER:
            if (id == 6)
                UiGameLogout();
            else if (id == 7)
                UiGameShowCharacterScreen();
            break;
        case UI_GAME_CHILD_REQUEST_ERROR:
            if (id == 6) {
                // The logout comes first, so listeners hear the cancellation with the login screen
                // already up.
                UiGameLogout();
                FrameBroadcastMessage(UI_MSG_TRAVEL_CANCELLED, nullptr, nullptr);
            } else if (id == 7) {
                // A retry waits for the server like the first attempt did, so the net-cancel frame
                // returns and input goes off again before the request is sent.
                CreateNetCancel(UI_GAME_CHILD_TRAVEL_NET_CANCEL);
                EnableScreens(0);
                MissionCliRetryRequest();
            }
            break;
        default:
            break;
    }
}

// Several of these children can exist at once, so the order of the tests decides the answer. With
// character creation open above the pregame screen the result is UI_STATE_CHAR_CREATE, and with
// the account window above it UI_STATE_ACCOUNT_EDIT. Dialogs and error texts don't count as a
// state.
uint32_t CurrentState() {
    if (LiveChild(UI_GAME_CHILD_CHARACTER_CREATION))
        return UI_STATE_CHAR_CREATE;
    if (LiveChild(UI_GAME_CHILD_STORE))
        return UI_STATE_IN_STORE;
    if (LiveChild(UI_GAME_CHILD_VIEW))
        return (s_flags & UI_GAME_FLAG_LEAVING) ? UI_STATE_LEAVING_GAME : UI_STATE_IN_GAME;
    if (LiveChild(UI_GAME_CHILD_LOADING))
        return UI_STATE_LOADING;
    if (LiveChild(UI_GAME_CHILD_ACCOUNT_EDIT))
        return UI_STATE_ACCOUNT_EDIT;
    if (const uint32_t pregame = LiveChild(UI_GAME_CHILD_PREGAME_SCREEN)) {
        // The pregame screen has several states of its own and fills in the one it is in; if it
        // gives no answer the result is UI_STATE_NONE.
        uint32_t state = UI_STATE_NONE;
        FrameSendMessage(pregame, 78, nullptr, &state);
        return state;
    }
    return UI_STATE_NONE;
}

// Each id here has its case in OnUiMessage, and a new broadcast needs both entries. The tick is
// missing on purpose: SetDownloadMode subscribes to it while a mode change is waiting.
const uint32_t s_subscriptions[] = {
    UI_MSG_AGENT_INIT_REPORTING, UI_MSG_OBSERVER_MARKER_VIEW, UI_MSG_CINEMATIC_STARTED,
    UI_MSG_MISSION_LEAVE,        UI_MSG_CHAR_CREATE_READY,    UI_MSG_MAP_LOAD,
    UI_MSG_CHAR_SUMMARY_UPDATE,  UI_MSG_LEAVE_GAME,           UI_MSG_SERVER_MESSAGE_BOX,
    UI_MSG_GAME_DISCONNECTED,    UI_MSG_MAP_LOADING,          UI_MSG_MAP_REQUEST_RESULT,
    UI_MSG_SKILL_ICON_PRELOAD,   UI_MSG_PARTY_PROMPT,         UI_MSG_ENTER_WORLD_DEFAULT,
    UI_MSG_UI_GET_STATE,         UI_MSG_TRAVEL_MISSION_549,   UI_MSG_TRAVEL_BY_KEY,
    UI_MSG_TRAVEL_HOME,          UI_MSG_TRAVEL_RETURN,        UI_MSG_TRAVEL_DISTRICT,
};

void OnCreate(uint32_t frame) {
    // The condition also does the counting: the first frame finds 0 and leaves 1, while a second
    // one finds 1 and asserts.
    ASSERTMSG(!s_instance++, "!s_instance++");
    s_frame = frame;
    s_flags = 0;
    s_missionConnectFlags = 0;
    FriendStart();
    MissionCliRegisterEvents();
    ASSERTMSG(!MapIsCreated(), "!MapIsCreated()");
    for (uint32_t id : s_subscriptions)
        FrameSubscribe(frame, id);
    // Must come before the login screen, which reads the account name back from the mission client
    // to fill itself in.
    SetAccountName(StartRecord()->email);
    UiGameGetSeams()->skillIconCacheAcquire();
    UiGameShowLoginScreen();
}

void OnDestroy(uint32_t frame) {
    // The first test keeps the count from wrapping: at 0 the decrement is not reached. A normal
    // destroy takes 1 to 0.
    ASSERTMSG(s_instance && !--s_instance, "!--s_instance");
    // Runs while s_frame and the mission client's events are still in place, since it queries
    // listeners and may send a last character summary.
    UiGameLeaveWorld();
    MissionCliUnregisterEvents();
    FriendStop();
    UiGameGetSeams()->skillIconCacheRelease();
    if (s_frame == frame)
        s_frame = 0;
}

// Handles the subscribed broadcasts. Payloads can be null, so a case that reads one tests it first
// or passes it to a method that does.
void OnUiMessage(uint32_t msgId, const void* msg, void* result) {
    const uint32_t* words = (const uint32_t*)msg;
    switch (msgId) {
        case UI_MSG_AGENT_INIT_REPORTING:
            UiGameCreateView();
            break;
        case UI_MSG_OBSERVER_MARKER_VIEW:
            if (!LiveChild(UI_GAME_CHILD_VIEW))
                UiGameCreateView();
            else
                LogMsgAnsi(LOG_DEBUG, "UiGame: observer view change with the game view up");
            break;
        case UI_MSG_CINEMATIC_STARTED:
            // The other half of the choice in UiGameCreateView: with bit 0 set the loading screen
            // was not told there, and is told now.
            if (s_missionConnectFlags & 1)
                if (const uint32_t loading = Child(UI_GAME_CHILD_LOADING))
                    FrameSendMessage(loading, 70, nullptr, nullptr);
            break;
        case UI_MSG_MISSION_LEAVE:
            MissionCliLeaveGame();
            break;
        case UI_MSG_CHAR_CREATE_READY:
            OpenCharCreate();
            break;
        case UI_MSG_MAP_LOAD:
            if (msg)
                LoadMap((const UiGameMapLoadMsg*)msg);
            break;
        case UI_MSG_CHAR_SUMMARY_UPDATE:
            if (words)
                UiGameSendCharacterSummary(words[0], words[1], words[2]);
            break;
        case UI_MSG_LEAVE_GAME:
            // A first word of 0 changes nothing. {1, 0} marks the game as being left and asks for
            // a logout afterwards, while {1, 1} marks it as being left and leads back to the
            // character screen; UiGameOnDisconnect acts on the difference.
            if (words && words[0]) {
                s_flags |= UI_GAME_FLAG_LEAVING;
                if (!words[1])
                    s_flags |= UI_GAME_FLAG_LOGOUT_AFTER_LEAVE;
                else
                    s_flags &= ~UI_GAME_FLAG_LOGOUT_AFTER_LEAVE;
            }
            break;
        case UI_MSG_SERVER_MESSAGE_BOX: {
            // The payload points to a text pointer, hence the extra dereference. The old dialog is
            // replaced only after the new text has passed its check, so a bad text leaves it
            // standing.
            const char16_t* text =
                msg ? CheckedServerText(*(const char16_t* const*)msg, "server message box") : nullptr;
            if (text) {
                DestroyChild(UI_GAME_CHILD_OK_DIALOG);
                DlgMsgCreate create = {text};
                CreateChild(UI_GAME_CHILD_OK_DIALOG, 0, UiGameOkDialogProc, &create, 0);
            }
            break;
        }
        case UI_MSG_GAME_DISCONNECTED:
            // A missing payload becomes reason 0, for which no error text is shown.
            UiGameOnDisconnect(words ? words[0] : 0);
            break;
        case UI_MSG_MAP_LOADING:
            ShowLoading(words);
            break;
        case UI_MSG_MAP_REQUEST_RESULT:
            OnMapRequestResult(words);
            break;
        case UI_MSG_SKILL_ICON_PRELOAD:
            if (msg) {
                struct Preload {
                    uint32_t count;
                    const uint32_t* list;
                };
                const Preload* p = (const Preload*)msg;
                UiGameGetSeams()->skillIconCachePreload(p->count, p->list);
            }
            break;
        case UI_MSG_PARTY_PROMPT: {
            struct Prompt {
                uint32_t word;
                const char16_t* text;
            };
            // The text is the second field of this payload, unlike the message box, where it is
            // the first.
            const char16_t* text = msg ? CheckedServerText(((const Prompt*)msg)->text, "party prompt") : nullptr;
            if (text) {
                DestroyChild(UI_GAME_CHILD_YES_NO_DIALOG);
                DlgMsgCreate create = {text};
                CreateChild(UI_GAME_CHILD_YES_NO_DIALOG, 0, UiGameYesNoDialogProc, &create, 0);
            }
            break;
        }
        case UI_MSG_ENTER_WORLD_DEFAULT:
            EnterWorldDefault();
            break;
        case UI_MSG_UI_GET_STATE:
            if (result)
                *(uint32_t*)result = CurrentState();
            break;
        case UI_MSG_TRAVEL_MISSION_549: {
            UiTravelRequest r;
            UiTravelByMission(&r, 549);
            TravelTo(r);
            break;
        }
        case UI_MSG_TRAVEL_BY_KEY:
            if (msg) {
                UiTravelRequest r;
                UiTravelByKey(&r, (const uint8_t*)msg);
                TravelTo(r);
            }
            break;
        case UI_MSG_TRAVEL_HOME:
            // Without a home mission the broadcast is ignored.
            if (MissionCliGetHomeMissionId() != UI_GAME_NO_MISSION) {
                UiTravelRequest r;
                UiTravelByMission(&r, MissionCliGetHomeMissionId());
                TravelTo(r);
            }
            break;
        case UI_MSG_TRAVEL_RETURN: {
            UiTravelRequest r;
            UiTravelReturn(&r);
            TravelTo(r);
            break;
        }
        case UI_MSG_TRAVEL_DISTRICT:
            if (words) {
                UiTravelRequest r;
                // The words are mission, territory, language and district, in that order. The
                // signed casts bring back negative values: 0xFFFFFFFE arrives as territory -2.
                UiTravelByDistrict(&r, words[0], (int32_t)words[1], (int32_t)words[2], words[3]);
                TravelTo(r);
            }
            break;
        default:
            break;
    }
}

} // namespace

// ---- travel records ---------------------------------------------------------------------------

void UiTravelByKey(UiTravelRequest* r, const uint8_t key[16]) {
    *r = {};
    // A null key leaves the key field as the reset above made it.
    if (key)
        memcpy(r->instanceKey, key, 16);
    r->language = -1;
    r->missionId = UI_GAME_NO_MISSION;
    r->territory = UI_GAME_NO_TERRITORY;
    // The kind tells UiGameRequestTravel which fields count: 0 uses the key, 1 the mission with
    // its district fields, and 2 none of them.
    r->kind = 0;
}

// Names a mission and leaves the district open: language -1, no territory, district 0.
void UiTravelByMission(UiTravelRequest* r, uint32_t missionId) {
    *r = {};
    r->language = -1;
    r->missionId = missionId;
    r->territory = UI_GAME_NO_TERRITORY;
    r->kind = 1;
}

// Shares kind 1 with UiTravelByMission, so both take the same path in UiGameRequestTravel and
// differ just in the district fields.
void UiTravelByDistrict(UiTravelRequest* r, uint32_t missionId, int32_t territory, int32_t language,
                        uint32_t district) {
    *r = {};
    r->district = district;
    r->language = language;
    r->missionId = missionId;
    r->territory = territory;
    r->kind = 1;
}

void UiTravelReturn(UiTravelRequest* r) {
    *r = {};
    r->language = -1;
    r->missionId = UI_GAME_NO_MISSION;
    r->territory = UI_GAME_NO_TERRITORY;
    r->kind = 2;
}

// ---- the frame -------------------------------------------------------------------------------

int32_t UiGameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            OnCreate(hdr->frameId);
            return 1;
        case FRAME_MSG_DESTROY:
            // Followed by a break and not a return, so the default procedure also sees the destroy
            // message.
            OnDestroy(hdr->frameId);
            break;
        case FRAME_MSG_NOTIFY:
            if (msg)
                OnNotify((const FrameMsgNotify*)msg);
            return 1;
        case FRAME_MSG_TICK:
            OnTick();
            return 1;
        default:
            // Ids from 0x10000000 up are the interface's broadcasts. They count as handled even
            // when OnUiMessage has no case for them; lower ids go to the default procedure.
            if (hdr->msgId >= 0x10000000) {
                OnUiMessage(hdr->msgId, msg, result);
                return 1;
            }
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

uint32_t UiGameGetFrame() {
    return s_frame;
}

// Starts over at the login screen: flags go to 0 and every child is destroyed, so anything meant
// to appear on top of it must be created after this call.
void UiGameShowLoginScreen() {
    s_flags = 0;
    SetDownloadMode(1);
    FrameDestroyChildren(s_frame);
    const char16_t* account = MissionCliGetAccountName();
    // The create argument is the account name itself, and an empty text if there is none.
    // UiGameShowCharacterScreen passes null to the same procedure, so the null must not get
    // through here.
    const uint32_t pregame = CreateChild(UI_GAME_CHILD_PREGAME_SCREEN, FRAME_STYLE_FILL_PARENT,
                                         UiGameGetSeams()->pregameProc, (void*)(account ? account : u""), 0);
    const MainStartRecord* start = StartRecord();
    // The prefill needs all three values; with one of them empty the screen gets just the account
    // name.
    if (account && account[0] && start->password[0] && start->securityCharacterName[0]) {
        UiPregameLoginPrefill prefill = {account, start->password, start->securityCharacterName};
        FrameSendMessage(pregame, 79, &prefill, nullptr);
    }
    FrameBroadcastMessage(UI_MSG_PREGAME_CREATED, nullptr, nullptr);
}

// Returns to the character list without logging out: unlike UiGameLogout it neither stops the chat
// nor calls GcLogout.
void UiGameShowCharacterScreen() {
    FriendSetOwnStatus(0);
    BroadcastSession(0);
    s_flags = 0;
    SetDownloadMode(1);
    FrameDestroyChildren(s_frame);
    CreateChild(UI_GAME_CHILD_PREGAME_SCREEN, FRAME_STYLE_FILL_PARENT, UiGameGetSeams()->pregameProc, nullptr, 0);
}

// Ends the login and goes back to the login screen. UiGameShowLoginScreen resets the flags and
// destroys the children, the calling child among them, so callers shouldn't use that child
// afterwards.
void UiGameLogout() {
    ChatStop();
    FriendSetOwnStatus(0);
    GcLogout();
    BroadcastSession(0);
    UiGameShowLoginScreen();
}

void UiGameCreateView() {
    if (!s_frame)
        return;
    // The character client sends the message again when the controlled character loses
    // control; the view that is up stays.
    if (LiveChild(UI_GAME_CHILD_VIEW)) {
        LogMsgAnsi(LOG_DEBUG, "UiGame: UI_MSG_AGENT_INIT_REPORTING with the game view up");
        return;
    }
    // Starts at 1, so the child with code 0 is left standing; the loading screen is looked up
    // after this loop.
    for (int32_t code = 1; code < UI_GAME_CHILDREN; ++code)
        DestroyChild(code);
    // The connect flags travel as the argument's value, not as a pointer to them.
    CreateChild(UI_GAME_CHILD_VIEW, FRAME_STYLE_FILL_PARENT, UiGameGetSeams()->gameViewProc,
                (void*)(uintptr_t)s_missionConnectFlags, -1);
    LogMsgAnsi(LOG_DEBUG, "UiGame: the game view is up on map %u", MapGetId());
    if (!(s_missionConnectFlags & 1)) {
        if (const uint32_t loading = Child(UI_GAME_CHILD_LOADING))
            FrameSendMessage(loading, 70, nullptr, nullptr);
        else
            LogMsgAnsi(LOG_ERROR,
                       "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = %u) "
                       "(s_missionConnectFlags = %u)",
                       s_flags, s_missionConnectFlags);
    }
    UiGameGetSeams()->storeSetOpen(1);
    // From here on the district is remembered for later visits, which applies to outposts outside
    // the two excluded map types.
    if (MissionCliGetMap() != MISSION_MAP_OUTPOST)
        return;
    const uint32_t mapType = MissionCliGetMapType();
    if (mapType == UI_GAME_MAP_TYPE_GUILD_HALL || mapType == UI_GAME_MAP_TYPE_SHARED_REGION)
        return;
    const uint32_t language = MissionCliGetDistrictLanguage();
    // Territories 0 to 6 and -2 pass the check below; 7, -1 and -3 do not. One bad value keeps
    // both from being stored.
    const int32_t territory = GcGetTerritory();
    // Both come from the server's join: a value out of range is not kept.
    if (language >= UI_GAME_DISTRICT_LANGUAGES ||
        !((territory >= 0 && territory < UI_GAME_TERRITORIES) || territory == UI_GAME_TERRITORY_INTERNATIONAL)) {
        LogMsgAnsi(LOG_ERROR, "UiGame: district language %u or territory %d out of range; not stored", language,
                   territory);
        return;
    }
    PrefSetValue(UI_PREF_VALUE_DISTRICT_LANGUAGE, language);
    PrefSetValue(UI_PREF_VALUE_DISTRICT_TERRITORY, (uint32_t)territory);
    // A second pair of preferences holds the last district that was not international, so a visit
    // to territory -2 changes the first pair and leaves this one alone.
    if (territory != UI_GAME_TERRITORY_INTERNATIONAL) {
        PrefSetValue(UI_GAME_PREF_VALUE_DISTRICT_LANGUAGE_NATIONAL, language);
        PrefSetValue(UI_GAME_PREF_VALUE_DISTRICT_TERRITORY_NATIONAL, (uint32_t)territory);
    }
}

// Picks a destination from the first source that applies: the given mission, the given key, the
// reset flag (mission 0), the location saved in the summary, and last mission 0. The character and
// account must already be set.
void UiGameEnterWorld(uint32_t missionId, const uint8_t key[16], uint32_t onlineStatus, const uint8_t* summary,
                      uint32_t summaryBytes) {
    BroadcastSession(1);
    // Status 4 is turned into 1; other values are passed on as they are.
    FriendSetOwnStatus(onlineStatus == 4 ? 1 : onlineStatus);
    uint32_t savedMission = UI_GAME_NO_MISSION;
    uint8_t savedKey[16] = {};
    // Read up front, though the sources above it may win. A null summary skips the read and leaves
    // saved false.
    const bool saved = summary && UiGameGetSeams()->readLocation(summary, summaryBytes, &savedMission, savedKey);
    static const uint8_t s_zeroKey[16] = {};
    UiTravelRequest r;
    if (missionId != UI_GAME_NO_MISSION) {
        UiTravelByMission(&r, missionId);
    } else if (key && memcmp(key, s_zeroKey, 16)) {
        UiTravelByKey(&r, key);
    } else if (ParamGetFlag(PARAM_FLAG_RESETMAP)) {
        UiTravelByMission(&r, 0);
    } else if (saved && !memcmp(savedKey, s_zeroKey, 16)) {
        UiTravelByMission(&r, savedMission);
        // The preferred district is used only when its territory matches the one of the current
        // connection; otherwise the request names the saved mission alone.
        int32_t territory = UI_GAME_NO_TERRITORY;
        uint32_t language = 0;
        UiGetPreferredDistrict(savedMission, &territory, &language);
        if (territory == GcGetTerritory())
            UiTravelByDistrict(&r, savedMission, territory, (int32_t)language, 0);
    } else if (saved) {
        UiTravelByKey(&r, savedKey);
    } else {
        UiTravelByMission(&r, 0);
    }
    // Ids can come from server data, so a mission with no row or one that can't be travelled to is
    // replaced with mission 0. Kinds other than 1 carry no mission to check.
    if (r.kind == 1) {
        const ConstMissionClientData* row = MissionRow(r.missionId);
        if (!row || row->type == UI_GAME_MAP_TYPE_NO_TRAVEL)
            UiTravelByMission(&r, 0);
    }
    UiGameRequestTravel(&r, 0);
}

// Sends a travel request by one of two routes: straight to the server behind a net-cancel frame,
// or through the party client when the player is connected, not an observer and status flag 0 is
// clear.
void UiGameRequestTravel(const UiTravelRequest* request, uint32_t fromMessage) {
    // The frame system destroys frames at once and keeps no deferred objects to flush.
    const UiTravelRequest r = *request;
    s_travel = r;
    if (!MissionCliIsConnected() || MissionCliIsObserver() || MissionCliIsStatusFlag0()) {
        CreateNetCancel(UI_GAME_CHILD_TRAVEL_NET_CANCEL);
        EnableScreens(0);
        if (r.kind == 1) {
            const ConstMissionClientData* row = MissionRow(r.missionId);
            const uint32_t type = row ? row->type : 0;
            // Mission types 2, 14 and 18 choose the second variant of the game type; an unknown
            // mission counts as type 0 and does not.
            const bool second = type == 2 || type == 14 || type == 18;
            MissionCliRequestMap(MissionCliGameTypeOf(second, type), r.missionId, r.territory, r.district, r.language);
        } else if (r.kind == 0) {
            // The 16 key bytes are passed as four words, and the copy avoids reading them through
            // a misaligned pointer.
            uint32_t party[4];
            memcpy(party, r.instanceKey, sizeof(party));
            MissionCliRequestPartyMap(MissionCliGameTypeOf(false, 0), party);
        } else {
            // A return request has no target of its own, so outside a party session it becomes a
            // request for mission 0 with no territory or language.
            MissionCliRequestMap(1, 0, UI_GAME_NO_TERRITORY, 0, -1);
        }
        return;
    }
    // The language is cut to one byte for the party message, so -1 goes out as 0xFF.
    if (r.kind == 0)
        PartyCliSendGuid(r.instanceKey, fromMessage);
    else if (r.kind == 1)
        PartyCliSendOptions(r.missionId, (uint32_t)r.territory, r.district, (uint32_t)r.language & 0xFF, fromMessage);
    else
        PartyCliSendOption(fromMessage);
}

void UiGameOnDisconnect(uint32_t reason) {
    // The game view goes first, while the map it shows still exists; UiGameLeaveWorld destroys the
    // map below.
    DestroyChild(UI_GAME_CHILD_VIEW);
    UiGameGetSeams()->skillIconCacheUpdate(100);
    UiGameGetSeams()->districtCountsExpire();
    UiGameLeaveWorld();
    // With either of these two answers the world is torn down but the screens stay as they are,
    // and no error text appears.
    if (Query(UI_MSG_CHAR_CREATE_QUERY_B) == 1)
        return;
    if (MissionCliIsRequestPending())
        return;
    // The connection ended during character creation: the creation screen closes and the pregame
    // screen beneath it takes over again, without being rebuilt.
    if (Query(UI_MSG_CHAR_CREATE_QUERY_A) == 1) {
        const uint32_t create = Child(UI_GAME_CHILD_CHARACTER_CREATION);
        ASSERTMSG(create, "createFrame");
        if (create)
            FrameDestroy(create);
        const uint32_t pregame = Child(UI_GAME_CHILD_PREGAME_SCREEN);
        ASSERTMSG(pregame, "pregameFrame");
        if (pregame)
            FrameSendMessage(pregame, 70, nullptr, nullptr);
        SetDownloadMode(1);
    } else if (reason == 7 && ReconnectRecordForCharacter()) {
        // Returns early so that the reconnect dialog stands alone, without an error text. No other
        // screen is shown until its notification arrives.
        CreateReconnect(UI_GAME_CHILD_RECONNECT_ERROR, 0, UI_GAME_STR_RECONNECT_DROPPED);
        return;
    } else if (s_flags & (UI_GAME_FLAG_CREATE_REQUESTED | UI_GAME_FLAG_LOGOUT_AFTER_LEAVE)) {
        s_flags &= ~(UI_GAME_FLAG_CREATE_REQUESTED | UI_GAME_FLAG_LOGOUT_AFTER_LEAVE);
        UiGameLogout();
    } else {
        UiGameShowCharacterScreen();
    }
    // Reasons 0 and 1 need no explanation to the player. The text is created last because the
    // login and character screens destroy every child when they open.
    if (reason != 0 && reason != 1) {
        DestroyChild(UI_GAME_CHILD_CONNECTION_ERROR);
        const uint32_t record[1] = {reason};
        UiErrorTextFrameCreate(s_frame, UI_GAME_CHILD_CONNECTION_ERROR, UI_GAME_ERROR_KIND_DISCONNECT, record);
    }
}

// Tears down the world after a disconnect or with the Game frame. It can run with no map loaded,
// as when the frame is destroyed at the login screen.
void UiGameLeaveWorld() {
    // No summary is sent on the way into or during character creation. With the request flag set
    // the query is not even broadcast.
    if (!(s_flags & UI_GAME_FLAG_CREATE_REQUESTED) && Query(UI_MSG_CHAR_CREATE_QUERY_A) != 1)
        UiGameSendCharacterSummary(UI_GAME_NO_MISSION, 0, 0);
    CpsSetPlayerComposite(nullptr);
    // The views and agents stand on the map, so they end before it is destroyed.
    StopAgentViews();
    if (MapIsCreated())
        MapDestroy();
    GrFontPurgeRanges();
}

// Switches the client to the account that has just logged in. The account key is set and the old
// preferences are reset before the new ones load, so values of a previous account don't remain.
void UiGameOnLogin(const uint8_t record[UI_GAME_LOGIN_BYTES]) {
    UiContextSetAccount(record + UI_GAME_LOGIN_ACCOUNT_KEY);
    PrefResetAccountChar();
    GuildCliReset();
    char16_t account[UI_GAME_LOGIN_ACCOUNT_NAME_CHARS + 1] = {};
    memcpy(account, record + UI_GAME_LOGIN_ACCOUNT_NAME, sizeof(char16_t) * UI_GAME_LOGIN_ACCOUNT_NAME_CHARS);
    SetAccountName(account);
    static uint8_t s_prefs[UI_GAME_ACCOUNT_PREF_BYTES];
    const unsigned bytes = GcGetAuthData(s_prefs, sizeof(s_prefs));
    // Limits the size in case the call reports more than the buffer holds: a result of 3000 would
    // load 2048 bytes.
    if (bytes)
        PrefLoadAccount(bytes <= sizeof(s_prefs) ? bytes : sizeof(s_prefs), s_prefs);
    SendPregame(80, (void*)record);
    const int territory = GcGetAccountTerritory();
    static const uint8_t s_none[16] = {};
    // An account with no territory and none of these bits set is sent to the account window right
    // away, with the same style as after map request errors 106 and 116.
    if (territory == -1 && !memcmp(record + UI_GAME_LOGIN_ACCOUNT_BITS, s_none, sizeof(s_none)))
        UiGameOpenAccountEdit(0x4000);
    InstallSetTerritory(territory);
    // UiGameOpenAccountCreate reads this value later; the casts there and here carry -1 through
    // unchanged.
    PrefSetValue(UI_GAME_PREF_VALUE_TERRITORY, (uint32_t)territory);
    uint32_t reason = 0;
    const int32_t language = UiLanguageGetChosen(0);
    // A refused language is reset whatever the reason, but the player is told only when the
    // territory is the cause.
    if (!UiLanguageCanSet(language, 0, &reason)) {
        UiLanguageReset();
        if (reason == UI_LANGUAGE_REASON_TERRITORY_ONLY) {
            // Uses the language read before the reset, so the text names the one that was refused.
            const uint32_t name = LangGetNameTextId(language);
            // Its parent is 0 and not the Game frame, so later screen changes that destroy the
            // frame's children leave this text up.
            UiTextFrameCreate(
                0, 0, TextMakeCodedParams(UI_GAME_STR_LANGUAGE_REFUSED, {TextParamCoded(10, TextMakeCoded(name))}), 0,
                0);
        }
    }
    if (ReconnectRecordForCharacter())
        CreateReconnect(UI_GAME_CHILD_RECONNECT_LOGIN, 0, UI_GAME_STR_RECONNECT_LOGIN);
    // Reads the account's own setting, so it has to follow PrefLoadAccount.
    if (PrefGetFlag(UI_GAME_PREF_FLAG_SKILL_TEXT_OFFER)) {
        DestroyChild(UI_GAME_CHILD_SKILL_TEXT_OFFER);
        CreateChild(UI_GAME_CHILD_SKILL_TEXT_OFFER, 0, UiGameGetSeams()->skillTextOfferProc, nullptr, 0);
    }
}

void UiGameOpenAccountCreate(uint32_t styles, void* createArg) {
    // The territory stored at login. With language 7 and territory 5 or 6 a web page opens in
    // place of the window, and the pregame screen is not told anything.
    const int32_t territory = (int32_t)PrefGetValue(UI_GAME_PREF_VALUE_TERRITORY);
    if (UiLanguageGet(0) == 7 && (territory == 5 || territory == 6)) {
        UiOpenUrlId(26);
        return;
    }
    SendPregame(83, nullptr);
    DestroyChild(UI_GAME_CHILD_ACCOUNT_CREATE);
    CreateChild(UI_GAME_CHILD_ACCOUNT_CREATE, styles, UiGameGetSeams()->accountCreateProc, createArg, 0);
}

// Replaces an account window that is already open, so a second call with other styles takes
// effect.
void UiGameOpenAccountEdit(uint32_t styles) {
    SendPregame(83, nullptr);
    DestroyChild(UI_GAME_CHILD_ACCOUNT_EDIT);
    CreateChild(UI_GAME_CHILD_ACCOUNT_EDIT, styles, UiGameGetSeams()->accountEditProc, nullptr, 0);
}

// A snapshot taken at the call: it doesn't follow later changes, and the next call overwrites what
// the earlier pointer shows.
const UiGameState* UiGameGetState() {
    s_stateView = {s_instance, s_flags, s_missionConnectFlags, s_downloadMode, s_downloadModeFrameCount, s_travel};
    return &s_stateView;
}
