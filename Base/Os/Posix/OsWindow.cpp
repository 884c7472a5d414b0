// OsWindow: the window table, the dialog windows' procedure and pump, painting
// into the software buffer, and text measuring and drawing with the window fonts.
//
// Windows live in the headless window model (Platform/Window): it delivers their
// messages, makes up their paint and timer messages, and keeps the picture each
// paint presents, which tests read back or save as PNG. Records are looked up by
// slot again after every call into an owner, since an owner may create or destroy
// windows (and so move or release the table) from any of its operations.
#include "Base/Os/Posix/OsWindowLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Rtl/Array.h"
#include "Platform/Dialog/PlatDialog.h"
#include "Platform/Window/PlatWindow.h"

#include <cstring>

namespace {

constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
constexpr uint32_t kTimerId = 1;
constexpr unsigned kFontListChunk = 32;

struct FontEntry {
    void* font;
    uint32_t height; // pixels: the absolute value of the requested height
    const OsWindowFontBackEnd* backEnd;
};

struct WindowRecord {
    uint8_t* pixels; // the window's buffer: made at the first paint, freed at destruction
    TArray<FontEntry> fonts = TArray<FontEntry>(kFontListChunk);
    uintptr_t memDc;      // nonzero while a paint is under way
    OsWindowOwner* owner; // null for a free slot
    unsigned width, height;
    uint32_t window; // 0 when the window does not exist (not created, or closed)
    bool closable;   // the model draws no frame: the close box is only this flag
    bool shown;      // shown since its first paint
};

TArray<WindowRecord> s_windows;
TArray<uint32_t> s_freeWindowSlots; // used as a stack
uint32_t s_lastCreated;
int s_priorityClass = OS_WINDOW_PRIORITY_NORMAL;
const OsWindowFontBackEnd* s_fontBackEnd = &g_osWindowBuiltInFont;

// The owner's record; a slot outside the table is reported.
WindowRecord* RecordOf(const OsWindowOwner* owner) {
    ASSERT(owner);
    if (!owner || owner->m_slot == kNoSlot)
        return nullptr;
    return ArrayItemPtr(&s_windows, owner->m_slot);
}

// The record of a slot that is still in use by this owner (after calls into owners).
WindowRecord* StillOwned(uint32_t slot, const OsWindowOwner* owner) {
    if (slot >= s_windows.Count() || s_windows[slot].owner != owner)
        return nullptr;
    return &s_windows[slot];
}

bool AnyWindowOpen() {
    for (const WindowRecord& r : s_windows)
        if (r.window)
            return true;
    return false;
}

// Chinese, Japanese and Korean text may break between any two characters.
bool BreaksAnywhere() {
    struct Pair {
        int group, language;
    };
    static const Pair kPairs[] = {
        {5, OS_LANG_JAPANESE},
        {2, OS_LANG_KOREAN},
        {3, OS_LANG_CHINESE_TRAD},
        {4, OS_LANG_CHINESE_SIMP},
    };
    int group = OsGetCodePageGroup(), language = OsGetUserLanguage();
    for (const Pair& pair : kPairs)
        if (pair.group == group && pair.language == language)
            return true;
    return false;
}

void Paint(uint32_t slot, bool fromPaintMessage) {
    WindowRecord* data = &s_windows[slot];
    if (data->memDc)
        return; // a paint is under way
    uint32_t window = data->window;
    if (!window)
        return;
    if (fromPaintMessage)
        PlatWindowValidate(window); // what the owner changes while painting asks for another paint
    size_t bytes = (size_t)data->width * data->height * 3;
    if (!data->pixels) {
        data->pixels = (uint8_t*)MEM_ALLOC(bytes, 0);
        if (!data->pixels)
            return;
    }
    for (size_t i = 0; i < bytes; i += 3) {
        data->pixels[i] = OS_WINDOW_FACE_BLUE;
        data->pixels[i + 1] = OS_WINDOW_FACE_GREEN;
        data->pixels[i + 2] = OS_WINDOW_FACE_RED;
    }
    data->memDc = 1;
    OsWindowOwner* owner = data->owner;
    if (owner)
        owner->OnPaint(data->pixels, data->width);
    data = StillOwned(slot, owner);
    if (!data)
        return;
    if (data->window && data->pixels) {
        PlatWindowPresent(data->window, data->pixels, data->width, data->height);
        // The window appears with its first picture, never as an empty one.
        if (!data->shown) {
            data->shown = true;
            PlatWindowSetStyle(data->window, PlatWindowGetStyle(data->window) | PLAT_WS_VISIBLE);
            PlatWindowShow(data->window, true);
        }
    }
    data->memDc = 0;
}

} // namespace

OsWindowOwner::OsWindowOwner(const char* title, unsigned width, unsigned height, bool closable) : m_slot(kNoSlot) {
    OsWindowCreate(this, title, width, height, closable);
}

OsWindowOwner::~OsWindowOwner() {
    OsWindowDestroy(this);
}

void OsWindowCreate(OsWindowOwner* owner, const char* title, unsigned width, unsigned height, bool closable) {
    ASSERT(owner);
    if (!owner)
        return;
    width = (width + 3) & ~3u;
    height = (height + 3) & ~3u;

    uint32_t slot;
    if (unsigned free = s_freeWindowSlots.Count()) {
        slot = s_freeWindowSlots[free - 1];
        ArraySetCount(&s_freeWindowSlots, free - 1);
    } else {
        slot = s_windows.Count();
        ArrayResizeOwned(&s_windows, slot + 1, slot + 1);
    }
    owner->m_slot = slot;
    WindowRecord* data = &s_windows[slot];
    data->pixels = nullptr;
    data->memDc = 0;
    data->owner = owner;
    data->width = width;
    data->height = height;
    data->window = 0;
    data->closable = closable;
    data->shown = false;

    // Centred on the screen; the model's windows have no frame to add.
    int screenWidth, screenHeight;
    PlatWindowGetScreenSize(&screenWidth, &screenHeight);
    int left = (screenWidth - (int)width) / 2;
    int top = (screenHeight - (int)height) / 2;

    char16_t wideTitle[256];
    OsStrToWide(wideTitle, title ? title : "", 256);
    // Made hidden and shown by its first paint (the first look at the queue makes it),
    // so that no one ever sees the window before its owner has drawn it.
    uint32_t window = PlatWindowCreate(u"Tolhaven_Dialog_Class", wideTitle, false);
    if (window) {
        PlatWindowSetProc(window, OsWindowProc);
        // A caption and a minimise box, no sizing frame: the dialog is drawn for
        // exactly this size, so the desktop may not size or maximise it.
        PlatWindowSetStyle(window, PLAT_WS_CAPTION | PLAT_WS_MINIMIZEBOX | (closable ? (uint32_t)PLAT_WS_SYSMENU : 0u));
        PlatWindowSetClientRect(window, left, top, (int)width, (int)height);
        uint32_t createSlot = slot;
        PlatWindowSendMessage(window, PLAT_WM_CREATE, 0, (intptr_t)&createSlot);
        PlatWindowInvalidate(window);
    }
    // A failed creation leaves the record without a window: the dialog ends at its
    // first pump.
    s_windows[slot].window = window;
}

void OsWindowDestroy(OsWindowOwner* owner) {
    if (owner && owner->m_slot == kNoSlot)
        return; // destroyed already
    WindowRecord* data = RecordOf(owner);
    if (!data)
        return;
    uint32_t slot = owner->m_slot;
    MemFree(data->pixels);
    data->pixels = nullptr;
    for (unsigned i = data->fonts.Count(); i-- > 0;)
        data->fonts[i].backEnd->destroy(data->fonts[i].font);
    ArraySetCount(&data->fonts, 0);
    ASSERT(!data->memDc);
    if (uint32_t window = data->window)
        PlatWindowDestroy(window); // its destroy message comes back through OsWindowProc
    data = &s_windows[slot];
    data->owner = nullptr;
    data->window = 0;
    owner->m_slot = kNoSlot;
    ArrayAdd(&s_freeWindowSlots, slot);
    if (s_freeWindowSlots.Count() == s_windows.Count()) {
        for (WindowRecord& record : s_windows)
            ArrayClear(&record.fonts);
        ArrayClear(&s_windows);
        ArrayClear(&s_freeWindowSlots);
    }
}

intptr_t OsWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The user-data word holds the slot plus one, so a window without it has no record.
    uint32_t slot = (uint32_t)PlatWindowGetUserData(window) - 1;
    bool handled = false;
    switch (message) {
        case PLAT_WM_CREATE:
            s_lastCreated = window;
            if (lParam) {
                slot = *(const uint32_t*)lParam;
                PlatWindowSetUserData(window, (uintptr_t)slot + 1);
            }
            break;
        case PLAT_WM_DESTROY:
            if (s_lastCreated == window)
                s_lastCreated = 0;
            if (slot < s_windows.Count() && s_windows[slot].window == window)
                s_windows[slot].window = 0;
            break;
        case PLAT_WM_PAINT:
            if (slot < s_windows.Count() && s_windows[slot].window == window)
                Paint(slot, true);
            else
                PlatWindowValidate(window);
            handled = true;
            break;
        case PLAT_WM_ACTIVATEAPP:
            // Kept, not applied: a process without privileges that lowers its own
            // priority on Linux can never raise it again.
            s_priorityClass = wParam ? OS_WINDOW_PRIORITY_NORMAL : OS_WINDOW_PRIORITY_IDLE;
            break;
        case PLAT_WM_SYSCOMMAND:
            // Alt would open the system menu and hold the dialog's messages while it is open.
            handled = (wParam & 0xFFF0) == PLAT_SC_KEYMENU;
            break;
        case PLAT_WM_CLOSE:
            if (slot < s_windows.Count() && s_windows[slot].window == window) {
                OsWindowOwner* owner = s_windows[slot].owner;
                if (owner && owner->OnClose())
                    return 0; // the owner answered: the window stays
            }
            break;
        case PLAT_WM_LBUTTONDOWN:
            PlatWindowSetCapture(window);
            break;
        case PLAT_WM_LBUTTONUP:
            PlatWindowReleaseCapture();
            break;
        default:
            break;
    }
    if (slot < s_windows.Count()) {
        if (OsWindowOwner* owner = s_windows[slot].owner) {
            OsInputMsg msg = {window, message, wParam, lParam, 0};
            OsInputRecord record;
            if (OsInputTranslateMessage(&msg, &record))
                owner->OnInput(record);
        }
    }
    return handled ? 0 : PlatWindowDefWindowProc(window, message, wParam, lParam);
}

int OsWindowPump(int wait) {
    if (!AnyWindowOpen())
        return 0;
    PlatMsg msg;
    if (!PlatWindowPeekMessage(&msg)) {
        // An idle call may create or destroy windows: the count is read every time.
        for (unsigned i = 0; i < s_windows.Count(); ++i)
            if (s_windows[i].owner && s_windows[i].window)
                s_windows[i].owner->OnIdle();
        if (!wait)
            return 1;
        if (!AnyWindowOpen())
            return 0; // nothing could ever come: do not wait for it
        PlatWindowWaitMessage(0xFFFFFFFFu);
    }
    if (PlatWindowGetMessage(&msg))
        PlatWindowDispatchMessage(&msg);
    return 1;
}

bool OsWindowQuitPending() {
    PlatMsg msg;
    return PlatWindowPeekMessage(&msg) && msg.message == PLAT_WM_QUIT;
}

void OsWindowRedraw(OsWindowOwner* owner) {
    if (RecordOf(owner))
        Paint(owner->m_slot, false);
}

int OsWindowSetTimer(OsWindowOwner* owner, uint32_t periodMs) {
    WindowRecord* data = RecordOf(owner);
    return data && PlatWindowSetTimer(data->window, kTimerId, periodMs) ? (int)kTimerId : 0;
}

int OsWindowKillTimer(OsWindowOwner* owner) {
    WindowRecord* data = RecordOf(owner);
    return data && PlatWindowKillTimer(data->window, kTimerId) ? 1 : 0;
}

int OsWindowClose(OsWindowOwner* owner) {
    WindowRecord* data = RecordOf(owner);
    if (!data || !data->window)
        return 0;
    uint32_t slot = owner->m_slot;
    PlatWindowDestroy(data->window);
    s_windows[slot].window = 0;
    return 1;
}

uint32_t OsWindowGetHandle(OsWindowOwner* owner) {
    WindowRecord* data = RecordOf(owner);
    return data ? data->window : 0;
}

void OsWindowGetSize(OsWindowOwner* owner, unsigned* width, unsigned* height) {
    WindowRecord* data = RecordOf(owner);
    *width = data ? data->width : 0;
    *height = data ? data->height : 0;
}

unsigned OsWindowCreateFont(OsWindowOwner* owner, int height, bool bold, bool underline) {
    WindowRecord* data = RecordOf(owner);
    if (!data)
        return 0;
    FontEntry entry;
    entry.height = height < 0 ? (uint32_t) - (int64_t)height : (uint32_t)height;
    entry.backEnd = s_fontBackEnd;
    entry.font = entry.backEnd->create(entry.height, bold, underline);
    if (!entry.font) {
        // As with a font the system refuses: the built-in one stands in.
        entry.backEnd = &g_osWindowBuiltInFont;
        entry.font = entry.backEnd->create(entry.height, bold, underline);
    }
    return ArrayAdd(&data->fonts, entry);
}

unsigned OsWindowGetFontHeight(OsWindowOwner* owner, unsigned font) {
    WindowRecord* data = RecordOf(owner);
    if (!data)
        return 0;
    const FontEntry* entry = ArrayItemPtr(&data->fonts, font);
    return entry ? entry->height : 0;
}

unsigned OsWindowGetLineGap(OsWindowOwner* owner, unsigned font) {
    if (!OsGetCodePageGroup() || !OsGetUserLanguage())
        return 0;
    unsigned height = OsWindowGetFontHeight(owner, font);
    return height < 12 ? 1 : height < 18 ? 2 : 3;
}

int OsWindowGetTextWidth(OsWindowOwner* owner, unsigned font, const char* text) {
    WindowRecord* data = RecordOf(owner);
    if (!data || !data->memDc || font >= data->fonts.Count() || !text)
        return 0;
    const FontEntry& entry = data->fonts[font];
    unsigned fit;
    return entry.backEnd->measure(entry.font, text, (unsigned)strlen(text), (int)data->width, &fit);
}

void OsWindowDrawText(OsWindowOwner* owner, unsigned font, const uint32_t* colour, const OsWindowRect* rect,
                      uint32_t flags, const char* text, const char** next) {
    if (next)
        *next = text;
    WindowRecord* data = RecordOf(owner);
    if (!data || !data->memDc || font >= data->fonts.Count() || !text || !rect || !colour)
        return;
    const FontEntry entry = data->fonts[font];
    const char* lineEnd = strchr(text, '\n');
    unsigned lineBytes = lineEnd ? (unsigned)(lineEnd - text) : (unsigned)strlen(text);

    unsigned cut = lineBytes;
    if (flags & OS_TEXT_WRAP) {
        int maxExtent = rect->right - rect->left;
        unsigned fit = 0;
        entry.backEnd->measure(entry.font, text, lineBytes, maxExtent > 0 ? maxExtent : 0, &fit);
        if (fit < lineBytes) {
            // The first character boundary strictly beyond the fitting bytes, so every
            // line takes at least one character.
            cut = 0;
            do {
                unsigned n = OsWindowCharBytes(text + cut);
                cut += n ? n : 1;
            } while (cut <= fit && cut < lineBytes);
            if (cut > lineBytes)
                cut = lineBytes;
            if (!BreaksAnywhere() && text[cut] != ' ') {
                // Back to just after the last space, unless that leaves under two bytes.
                for (unsigned i = cut; i-- > 0;)
                    if (text[i] == ' ') {
                        if (i + 1 >= 2)
                            cut = i + 1;
                        break;
                    }
            }
        }
    }

    unsigned fit;
    int width = entry.backEnd->measure(entry.font, text, cut, 0x7FFFFFFF, &fit);
    int x = rect->left;
    if (flags & OS_TEXT_RIGHT)
        x = rect->right - width;
    else if (flags & OS_TEXT_CENTER)
        x = (rect->left + rect->right) / 2 - width / 2;
    int y = rect->top;
    int fontHeight = (int)entry.height;
    if (flags & OS_TEXT_BOTTOM)
        y = rect->bottom - fontHeight;
    else if ((flags & OS_TEXT_VCENTER) && rect->bottom - rect->top > fontHeight)
        y = rect->top + (rect->bottom - rect->top - fontHeight) / 2;

    OsWindowRect clip = {0, 0, (int32_t)data->width, (int32_t)data->height};
    if (!(flags & OS_TEXT_WRAP)) {
        clip.left = rect->left > clip.left ? rect->left : clip.left;
        clip.top = rect->top > clip.top ? rect->top : clip.top;
        clip.right = rect->right < clip.right ? rect->right : clip.right;
        clip.bottom = rect->bottom < clip.bottom ? rect->bottom : clip.bottom;
    }
    if (clip.left < clip.right && clip.top < clip.bottom)
        entry.backEnd->draw(entry.font, data->pixels, data->width, data->height, x, y, text, cut, *colour & 0xFFFFFF,
                            &clip);

    if (next) {
        const char* p = text + cut;
        while (*p == ' ')
            ++p;
        if (*p == '\n')
            ++p;
        *next = p;
    }
}

bool OsWindowUserPresent() {
    return PlatWindowIsUserPresent();
}

bool OsWindowOnDesktop() {
    return PlatWindowHasPresenter();
}

bool OsWindowPicturesSeen() {
    return PlatWindowPicturesWanted();
}

uint32_t OsWindowRepaintCount() {
    return PlatWindowRepaintCount();
}

void OsWindowTellUnattended(const char* title, const char* text) {
    PlatDialogMessageBox(title ? title : "", text ? text : "", PLAT_MB_OK | PLAT_MB_TASKMODAL);
}

uint32_t OsWindowGetLastCreated() {
    return s_lastCreated;
}

void OsWindowCenter(uint32_t window) {
    int width, height, screenWidth, screenHeight;
    if (!PlatWindowGetClientSize(window, &width, &height))
        return;
    PlatWindowGetScreenSize(&screenWidth, &screenHeight);
    int x = (screenWidth - width) / 2, y = (screenHeight - height) / 2;
    PlatWindowSetClientRect(window, x < 0 ? 0 : x, y < 0 ? 0 : y, width, height);
}

void OsWindowMinimize(uint32_t window) {
    if (PlatWindowIsWindow(window) && !PlatWindowIsMinimized(window))
        PlatWindowShowWindow(window, PLAT_SW_MINIMIZE);
}

void OsWindowRestore(uint32_t window) {
    if (PlatWindowIsWindow(window))
        PlatWindowShowWindow(window, PLAT_SW_RESTORE);
}

int OsWindowGetPriorityClass() {
    return s_priorityClass;
}

void OsWindowSetPriorityClass(int priority) {
    s_priorityClass = priority;
}

void OsWindowSetFontBackEnd(const OsWindowFontBackEnd* backEnd) {
    s_fontBackEnd = backEnd ? backEnd : &g_osWindowBuiltInFont;
}

const OsWindowFontBackEnd* OsWindowGetBuiltInFontBackEnd() {
    return &g_osWindowBuiltInFont;
}
