// UiScreen: the exit and options dialogs of the root frame and the screenshots (see
// UiScreen.h).
//
// A screenshot file is encoded in memory by the graphics core's image writers (JPEG or
// BMP by the name's extension) and written synchronously through the platform's file
// layer, so a failed write is known: a file that could not be written whole is removed,
// the JPEG falls back to a BMP of the same number, and only a file written whole is
// announced.
#include "Game/Ui/UiScreen.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/Programmer/ConstKey.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Param/Param.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Dialog/DlgOptions.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiDlgMsg.h"
#include "Game/Ui/UiGame.h"
#include "Game/Ui/UiRoot.h"

#include <algorithm>
#include <vector>

namespace {

// Buffer size including the terminator: UiScreenshotMakePath refuses a path whose length reaches
// the size it is given, so the longest usable path here is 259 characters.
constexpr unsigned UI_SCREENSHOT_PATH_CHARS = 260;
constexpr const char16_t* UI_SCREENSHOT_FOLDER = u"Screens";
// The open extension lists .jpg and .bmp files together, so both kinds share one run of numbers.
constexpr const char16_t* UI_SCREENSHOT_PATTERN = u"qv???.???";

// Strings.
enum : uint32_t {
    STR_NO = 25,
    STR_YES = 26,
    STR_EXIT_QUESTION = 1145,
    STR_OPTIONS_TITLE = 1345,
    STR_SHOT_SAVED = 1862,
    STR_SHOT_FAILED = 1863,
    STR_EXIT_TO_CHARACTERS = 58772,
};
enum : uint32_t {
    STYLE_EXIT_DIALOG = 0x354000,
    // Added to the base styles when the state is not 8: 0x354000 | 0x1000 = 0x355000.
    STYLE_EXIT_DIALOG_CANCEL = 0x1000, // outside the world
    STYLE_OPTIONS_IN_GAME = 0x20,
    STYLE_OPTIONS_IN_GAME_ALT = 0x2020,
    STYLE_OPTIONS_OUTSIDE = 0x1020,
    OPTIONS_DLG_FLAGS = 89,
    UI_SCREEN_KEY_FLAGS = 4,
};
// States of the UI (UiGetState) the keys look at.
enum : uint32_t {
    STATE_1 = 1,
    STATE_7 = 7,
    STATE_IN_GAME = 8,
    STATE_9 = 9,
    STATE_NONE = 10,
};

// UiScreenProc registers and unregisters from this one list, which keeps the two balanced. A new
// key also needs a case in UiScreenOnKey.
const uint32_t s_screenKeys[] = {UI_SCREEN_KEY_OPTIONS_IN_GAME, UI_SCREEN_KEY_OPTIONS, UI_SCREEN_KEY_EXIT};
const uint32_t s_screenMessages[] = {UI_MSG_MAP_LOADING, UI_MSG_SCREEN_EXIT, UI_MSG_SCREEN_OPTIONS};

// Mostly a record of what was last opened, and the style words stay after a dialog closes.
// hiddenForShot is different: UiScreenshotCapture reads it to decide whether the UI has to be
// shown again.
UiScreenState s_state;
// True from UiScreenshotPrepare until the end of UiScreenshotCapture. While it is set, s_saved
// holds the player's own settings and must not be overwritten.
bool s_waitComplete;
// The graphics settings a pending screenshot raised.
struct SavedSettings {
    uint32_t reflections, terrain, shadows;
    // Indexed by display mode; the GR_MODE_FULLSCREEN and GR_MODE_WINDOWED entries are filled and
    // put back.
    uint32_t textureLod[3];
};
SavedSettings s_saved;

bool StateIn(uint32_t state, std::initializer_list<uint32_t> states) {
    return std::find(states.begin(), states.end(), state) != states.end();
}

// Does nothing when the child does not exist, so callers need not check whether a dialog is open.
void DestroyChild(uint32_t frame, int32_t code) {
    if (const uint32_t child = FrameGetChild(frame, code))
        FrameDestroy(child);
}

// Unlike the options dialog this is no toggle: an exit dialog already open is destroyed and made
// anew, so its styles and labels match the current state.
void OpenExitDialog(uint32_t root, uint32_t state) {
    DestroyChild(root, UI_ROOT_CHILD_EXIT_DIALOG);
    const bool inGame = state == STATE_IN_GAME;
    const uint32_t styles = STYLE_EXIT_DIALOG | (inGame ? 0u : (uint32_t)STYLE_EXIT_DIALOG_CANCEL);
    const DlgMsgCreate create = {TextMakeCoded(STR_EXIT_QUESTION)};
    const uint32_t dialog =
        FrameCreate(root, styles, UI_ROOT_CHILD_EXIT_DIALOG, UiDlgMsgProc, (void*)&create, nullptr);
    if (!dialog)
        return;
    s_state.exitStyles = styles;
    FrameSubclass(dialog, UiCtlDlgProc, 0);
    FrameSendMessage(dialog, 72, (void*)create.codedText, nullptr);
    FrameSendMessage(dialog, 78, (void*)TextMakeCoded(STR_NO), nullptr);
    if (inGame) {
        FrameSendMessage(dialog, 76, (void*)TextMakeCoded(STR_EXIT_TO_CHARACTERS), nullptr);
        // The in-world dialog is made without the cancel button: its label has no button
        // to go to, and the message dialog refuses a label for a missing button.
        if (FrameGetChild(dialog, DLG_MSG_CHILD_CANCEL))
            FrameSendMessage(dialog, 73, (void*)TextMakeCoded(STR_YES), nullptr);
    } else {
        FrameSendMessage(dialog, 76, (void*)TextMakeCoded(STR_YES), nullptr);
    }
}

// An open options dialog is closed whichever key opened it. The caller has already filtered the
// states in which the keys may act.
void ToggleOptions(uint32_t root, uint32_t key, uint32_t state) {
    if (const uint32_t open = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) {
        FrameDestroy(open);
        return;
    }
    // In state 8 the in-game key gives 0x2020 and the other key 0x20; in any other state the
    // result is 0x1020.
    const uint32_t styles = state != STATE_IN_GAME                 ? STYLE_OPTIONS_OUTSIDE
                            : key == UI_SCREEN_KEY_OPTIONS_IN_GAME ? STYLE_OPTIONS_IN_GAME_ALT
                                                                   : STYLE_OPTIONS_IN_GAME;
    const uint32_t dialog =
        FrameCreate(root, styles, UI_ROOT_CHILD_OPTIONS, DlgOptionsProc, nullptr, u"Options");
    if (!dialog)
        return;
    s_state.optionsStyles = styles;
    FrameSubclass(dialog, UiCtlDlgProc, OPTIONS_DLG_FLAGS);
    s_state.optionsFlags = OPTIONS_DLG_FLAGS;
    FrameSetTitle(dialog, TextMakeCoded(STR_OPTIONS_TITLE));
    // Enumeration starts at index 0 and is asked once, so the title bar's hotkey is the first key
    // mapped to UI_SCREEN_KEY_OPTIONS, even if the in-game key opened the dialog. With no mapping
    // no hotkey is set.
    unsigned index = 0;
    uint32_t osKey = 0;
    if (FrameEnumKeyMapping(UI_SCREEN_KEY_OPTIONS, &index, &osKey))
        FrameSetHotkey(dialog, ConstKeyGetName(osKey));
    FrameFormOpen(root, u"UiOptions");
}

void OnExitNotify(uint32_t root, const FrameMsgNotify* n) {
    // The state is read again here because it may have changed since the dialog was opened.
    const uint32_t state = UiGetState();
    if (StateIn(state, {STATE_1, STATE_7, STATE_9}))
        return;
    const uint32_t id = n->notifyId;
    // "No" has two meanings: in state 8 it is a second way to leave, elsewhere it only closes the
    // dialog, as cancel does. Other notifications leave the dialog open.
    const bool leave = id == DLG_MSG_NOTIFY_YES || (id == DLG_MSG_NOTIFY_NO && state == STATE_IN_GAME);
    if (!leave) {
        if (id == DLG_MSG_NOTIFY_CANCEL || id == DLG_MSG_NOTIFY_NO)
            DestroyChild(root, UI_ROOT_CHILD_EXIT_DIALOG);
        return;
    }
    DestroyChild(root, UI_ROOT_CHILD_EXIT_DIALOG);
    // Done before the broadcast, so that whoever handles UI_MSG_LEAVE_GAME finds the chapter
    // access already reset.
    if (id == DLG_MSG_NOTIFY_NO)
        MissionCliResetChapterAccess();
    // "Yes" sends {1, 0}; "no" in state 8 sends {1, 1}. The array is on the stack, so it is valid
    // only during the broadcast.
    uint32_t payload[2] = {1, id == DLG_MSG_NOTIFY_NO ? 1u : 0u};
    FrameBroadcastMessage(UI_MSG_LEAVE_GAME, payload, nullptr);
    DestroyChild(root, UI_ROOT_CHILD_OPTIONS);
}

// Writes the file whole through the platform's file layer: false (and no file left) when
// it could not be.
bool WriteWhole(const char16_t* path, const uint8_t* data, uint32_t bytes) {
    uint32_t error = 0;
    ExeIoFile* file = W9xFileOpen(path, nullptr, &error, W9X_FILE_OPEN_WRITE, 0, nullptr, nullptr);
    if (!file) {
        LogMsgAnsi(LOG_ERROR, "UiScreen: the screenshot file could not be opened (error %u)", error);
        return false;
    }
    // The synchronous mode makes the result known here, before the close and before anything is
    // announced.
    error = W9xFileWrite(file, 0, data, bytes, W9X_FILE_IO_SYNC, 0);
    W9xFileClose(file, error ? 0 : bytes);
    if (error) {
        LogMsgAnsi(LOG_ERROR, "UiScreen: the screenshot file could not be written (error %u)", error);
        // The file is closed before it is deleted, so the delete does not meet our own open
        // handle.
        PathDeleteFile(path);
        return false;
    }
    return true;
}

// The whole image is encoded before the file is opened, so a failed or empty encoding leaves the
// disk untouched.
bool SaveImage(const char16_t* path, void* const* bits, unsigned format, const ImgDims& dims) {
    TArray<uint8_t> data(256);
    if (!GrImageSaveToMemory(&data, path, bits, nullptr, format, dims, 1) || !data.Count())
        return false;
    return WriteWhole(path, data.Data(), data.Count());
}

void PostLine(uint32_t string, const char16_t* path) {
    CommCliPostChat(COMM_TYPE_NOTICE, path ? TextMakeCodedParams(string, {TextParamText(7, path)})
                                           : TextMakeCoded(string));
}

// Step 4 of the capture: the frame read back and written; the chat line for a file written.
void CaptureInto(char16_t* path, HGrDevice device, const ImgDims& dims) {
    void** src = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    ASSERTMSG(src, "srcBits");
    if (!src)
        return;
    ASSERTMSG(src[0], "srcBits[0]");
    // The pointer array exists even though its first image does not, so it still has to be freed.
    if (!src[0]) {
        GrImageFree(src);
        return;
    }
    const uint32_t captureDims[2] = {dims.x, dims.y};
    GrDeviceCapture(device, GR_FORMAT_ARGB8888, captureDims, src[0]);
    bool written = false;
    // With the BMP option this attempt is skipped and written stays false, which leads straight
    // into the BMP branch below.
    if (!ParamGetFlag(PARAM_FLAG_BMP))
        written = SaveImage(path, src, GR_FORMAT_XRGB8888, dims); // the alpha is not the picture
    if (!written) {
        // Changes the caller's buffer in place, qv007.jpg to qv007.bmp, so the chat line names the
        // file that was really written.
        PathSetExt(path, path, u".bmp", UI_SCREENSHOT_PATH_CHARS);
        void** dst = GrImageAlloc(GR_FORMAT_RGB888, dims, 1, nullptr);
        ASSERTMSG(dst, "dstBits");
        if (dst) {
            ASSERTMSG(dst[0], "dstBits[0]");
            if (dst[0]) {
                // BMP gets a 24-bit copy without the alpha. It is converted from src, which
                // therefore stays allocated until both attempts are over.
                GrImageBlt(dst, nullptr, GR_FORMAT_RGB888, src, nullptr, GR_FORMAT_ARGB8888, dims, 1, 0);
                written = SaveImage(path, dst, GR_FORMAT_RGB888, dims);
            }
            GrImageFree(dst);
        }
    }
    GrImageFree(src);
    if (written)
        PostLine(STR_SHOT_SAVED, path);
}

} // namespace

// ---- the screen keys ---------------------------------------------------------------------------
void UiScreenOnKey(uint32_t rootFrame, uint32_t key) {
    const uint32_t state = UiGetState();
    switch (key) {
        case UI_SCREEN_KEY_EXIT:
            // State 0 is refused here too, though the options keys accept it.
            if (!StateIn(state, {0, STATE_1, STATE_7, STATE_9}))
                OpenExitDialog(rootFrame, state);
            break;
        case UI_SCREEN_KEY_OPTIONS:
        case UI_SCREEN_KEY_OPTIONS_IN_GAME:
            if (StateIn(state, {STATE_7, STATE_NONE}))
                break;
            // The in-game key works in state 8 only; the other options key also works outside it.
            if (key == UI_SCREEN_KEY_OPTIONS_IN_GAME && state != STATE_IN_GAME)
                break;
            ToggleOptions(rootFrame, key, state);
            break;
        default:
            break;
    }
}

// Handled messages go on to FrameDefProc as well, so the cases break rather than return. A header
// without a frame id is answered with 0.
int32_t UiScreenProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            for (uint32_t key : s_screenKeys)
                FrameRegisterKey(frame, key, UI_SCREEN_KEY_FLAGS);
            for (uint32_t id : s_screenMessages)
                FrameSubscribe(frame, id);
            break;
        case FRAME_MSG_DESTROY:
            for (uint32_t key : s_screenKeys)
                FrameUnregisterKey(frame, key, UI_SCREEN_KEY_FLAGS);
            for (uint32_t id : s_screenMessages)
                FrameUnsubscribe(frame, id);
            break;
        case FRAME_MSG_KEY_COMMAND:
            if (const FrameMsgKey* key = (const FrameMsgKey*)msg)
                UiScreenOnKey(frame, key->key);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (n && n->childCode == UI_ROOT_CHILD_EXIT_DIALOG)
                OnExitNotify(frame, n);
            break;
        }
        // Both dialogs are closed when a map starts loading, whatever the UI state.
        case UI_MSG_MAP_LOADING:
            DestroyChild(frame, UI_ROOT_CHILD_EXIT_DIALOG);
            DestroyChild(frame, UI_ROOT_CHILD_OPTIONS);
            break;
        // The two messages take the same path as the keys, with the same state checks;
        // UI_MSG_SCREEN_OPTIONS therefore also closes an open options dialog.
        case UI_MSG_SCREEN_EXIT:
            UiScreenOnKey(frame, UI_SCREEN_KEY_EXIT);
            break;
        case UI_MSG_SCREEN_OPTIONS:
            UiScreenOnKey(frame, UI_SCREEN_KEY_OPTIONS);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- screenshots --------------------------------------------------------------------------------
uint32_t UiScreenshotNumberOf(const char16_t* name) {
    if (!name)
        return 0;
    size_t length = 0;
    size_t dot = (size_t)-1;
    for (; name[length]; ++length)
        if (name[length] == u'.')
            dot = length;
    // The stem ends at the last dot, or at the end of a name without one.
    const size_t stem = dot == (size_t)-1 ? length : dot;
    // Also keeps stem - 3 below from wrapping, as size_t is unsigned.
    if (stem < 3)
        return 0;
    // For "qv042.jpg" the stem is 5 long, so characters 2 to 4 are read: 0, then 4, then 42. The
    // prefix is not checked. A result of 0 means "no number", which "qv000.jpg" gives as well.
    uint32_t number = 0;
    for (size_t i = stem - 3; i < stem; ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return 0;
        number = number * 10 + (uint32_t)(name[i] - u'0');
    }
    return number;
}

// Continues after the highest number in use and fills gaps only once the top of the range is
// taken: 1, 2 and 5 give 6, not 3. Returns 0 when every number is used.
uint32_t UiScreenshotPickNumber(unsigned count, const char16_t* const* names) {
    // The initialiser sets element 0 only; the rest start as false.
    bool taken[UI_SCREENSHOT_NUMBERS] = {true}; // 0 is never a number
    uint32_t highest = 0;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t number = UiScreenshotNumberOf(names[i]);
        // The upper bound also protects the index into taken.
        if (!number || number >= UI_SCREENSHOT_NUMBERS)
            continue;
        taken[number] = true;
        highest = std::max(highest, number);
    }
    if (highest + 1 < UI_SCREENSHOT_NUMBERS)
        return highest + 1;
    for (uint32_t number = 1; number < UI_SCREENSHOT_NUMBERS; ++number)
        if (!taken[number])
            return number;
    return 0;
}

// Returns 1 with the path, or 0 with an empty string if there is a buffer. The folder is created
// on the way but the file is not, so the number is not reserved until something is written.
int UiScreenshotMakePath(unsigned chars, char16_t* buffer) {
    if (!buffer || !chars)
        return 0;
    buffer[0] = 0;
    char16_t data[MAX_PATH], folder[MAX_PATH];
    if (!InstallGetUserDataPath(data, MAX_PATH) || !data[0])
        return 0;
    PathJoin(folder, data, UI_SCREENSHOT_FOLDER, MAX_PATH);
    if (PathCreateDirectory(folder, PATH_CREATE_PARENTS) != 0) {
        LogMsgAnsi(LOG_ERROR, "UiScreen: the screenshot folder could not be made");
        return 0;
    }
    char16_t pattern[MAX_PATH];
    PathJoin(pattern, folder, UI_SCREENSHOT_PATTERN, MAX_PATH);
    TArray<PathFindEntry> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILES);
    // Holds pointers obtained from the entries of found, not copies, so found must stay unchanged
    // until the number is picked.
    std::vector<const char16_t*> names;
    names.reserve(found.Count());
    for (const PathFindEntry& entry : found)
        names.push_back(PathGetFileName(entry.path));
    const uint32_t number = UiScreenshotPickNumber((unsigned)names.size(), names.data());
    if (!number)
        return 0;
    char16_t name[16];
    // Pads to three digits, 7 becoming qv007.jpg: nine characters and the terminator, well within
    // 16.
    StrPrintf(name, 16, u"qv%03u.jpg", number);
    char16_t path[MAX_PATH];
    PathJoin(path, folder, name, MAX_PATH);
    // A length equal to chars leaves no room for the terminator. A long path is refused rather
    // than cut, since a cut one would name another file.
    if (StrLen(path) >= chars)
        return 0;
    StrCopy(buffer, path, chars);
    return 1;
}

bool UiScreenshotIsPending() {
    return s_waitComplete;
}

// First half of a screenshot: hides what should not be seen and raises the detail settings. Each
// call that takes effect must be followed by UiScreenshotCapture, which undoes it. A second call
// while one is pending returns at once, or the raised values would be saved as the player's own.
void UiScreenshotPrepare(int keepUi) {
    if (s_waitComplete)
        return;
    if (!keepUi) {
        s_state.hiddenForShot = 1;
        FrameDrawAllPush(0);
        AvSelectDisable();
    }
    FrameShowCursor(0);
    ModelSetStaticMaterials(1);
    // All settings are read before the first one is changed below.
    s_saved.reflections = MapGetPref(MAP_PREF_REFLECTIONS);
    s_saved.terrain = MapGetPref(MAP_PREF_TEXTURE_QUALITY);
    s_saved.shadows = AvGetPref(0);
    const HGrDevice device = GrDeviceGetDefault();
    for (unsigned mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
        s_saved.textureLod[mode] = device ? GrDeviceGetModeMetric(device, mode, GR_METRIC_MIN_LOD) : 0;
    MapSetPref(MAP_PREF_TEXTURE_QUALITY, 3);
    MapSetPref(MAP_PREF_REFLECTIONS, 3);
    // Shadows are raised to at least 3 but never lowered: 1 becomes 3 and 4 stays 4.
    AvSetPref(0, std::max<uint32_t>(s_saved.shadows, 3));
    if (device)
        for (unsigned mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
            GrDeviceSetModeMetric(device, mode, GR_METRIC_MIN_LOD, 0);
    MapApplyTerrainPrefs();
    s_waitComplete = true;
}

// Second half: writes the picture, then reverses UiScreenshotPrepare. Past the pending check there
// is no early return, so the settings are put back even when no path or device was found.
void UiScreenshotCapture() {
    ASSERTMSG(s_waitComplete, "s_waitComplete");
    if (!s_waitComplete)
        return;
    const HGrDevice device = GrDeviceGetDefault();
    char16_t path[UI_SCREENSHOT_PATH_CHARS];
    if (!UiScreenshotMakePath(UI_SCREENSHOT_PATH_CHARS, path)) {
        // Reached when the folder could not be had, the numbers are used up or the path is too
        // long.
        PostLine(STR_SHOT_FAILED, nullptr);
    } else if (device) {
        const unsigned mode = GrDeviceGetMode(device);
        // An invalid mode yields a size of 0 by 0, which skips the capture but not the restoring
        // below.
        const ImgDims dims = {mode < GR_MODE_NONE ? GrDeviceGetModeMetric(device, mode, GR_METRIC_WIDTH) : 0,
                              mode < GR_MODE_NONE ? GrDeviceGetModeMetric(device, mode, GR_METRIC_HEIGHT) : 0};
        if (dims.x && dims.y)
            CaptureInto(path, device, dims);
    }
    // Only a shot prepared without keepUi hid the interface, so only then is it shown again;
    // otherwise the pushes would not balance.
    if (s_state.hiddenForShot) {
        s_state.hiddenForShot = 0;
        FrameDrawAllPush(1);
        AvSelectEnable();
    }
    FrameShowCursor(1);
    ModelSetStaticMaterials(-1);
    MapSetPref(MAP_PREF_TEXTURE_QUALITY, s_saved.terrain);
    MapSetPref(MAP_PREF_REFLECTIONS, s_saved.reflections);
    AvSetPref(0, s_saved.shadows);
    if (device)
        for (unsigned mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
            GrDeviceSetModeMetric(device, mode, GR_METRIC_MIN_LOD, s_saved.textureLod[mode]);
    MapApplyTerrainPrefs();
    // Cleared last, so UiScreenshotIsPending stays true until the settings are back.
    s_waitComplete = false;
}

// Points at the live state, so its contents change with later calls.
const UiScreenState* UiScreenGetState() {
    return &s_state;
}

// Clears the variables only: settings raised for a pending screenshot, the cursor and a hidden
// interface are not put back, so finish the capture first.
void UiScreenResetForTests() {
    s_state = UiScreenState{};
    s_waitComplete = false;
    s_saved = SavedSettings{};
}
