// Fuzz target for the input path as a whole: window messages with arbitrary
// arguments go through the window model, the input queue and its translation into
// input records and events, with trims and mouse look in between. No sequence may
// crash it, leave the capture with no button down, or make a record the tables do
// not allow (a key code beyond 116, a button beyond 4).
#include "Base/Os/Posix/OsInput.h"
#include "Engine/Event/EvtLocal.h"
#include "Platform/Window/PlatWindow.h"

#include <cstdint>
#include <cstring>

namespace {

// Every message the translation knows, and a few it does not (never the close,
// which would rewrite the machine's window list).
const uint32_t kMessages[] = {
    PLAT_WM_MOVE,
    PLAT_WM_SIZE,
    PLAT_WM_ACTIVATE,
    PLAT_WM_SETFOCUS,
    PLAT_WM_KILLFOCUS,
    PLAT_WM_ACTIVATEAPP,
    PLAT_WM_KEYDOWN,
    PLAT_WM_KEYUP,
    PLAT_WM_CHAR,
    PLAT_WM_SYSKEYDOWN,
    PLAT_WM_SYSKEYUP,
    PLAT_WM_TIMER,
    PLAT_WM_MOUSEMOVE,
    PLAT_WM_LBUTTONDOWN,
    PLAT_WM_LBUTTONUP,
    PLAT_WM_LBUTTONDBLCLK,
    PLAT_WM_RBUTTONDOWN,
    PLAT_WM_RBUTTONUP,
    PLAT_WM_MBUTTONDOWN,
    PLAT_WM_MBUTTONUP,
    PLAT_WM_MOUSEWHEEL,
    PLAT_WM_XBUTTONDOWN,
    PLAT_WM_XBUTTONUP,
    PLAT_WM_CAPTURECHANGED,
    PLAT_WM_DEVICECHANGE,
    PLAT_WM_MOUSELEAVE,
    PLAT_WM_IME_COMPOSITION,
    0x8000,
    0x8001,
    0x8003,
    0x8005,
    0x1234,
};
constexpr unsigned MESSAGES = sizeof(kMessages) / sizeof(kMessages[0]);
constexpr uint32_t WINDOW = 0x7FFF0001; // a window of the model only

intptr_t Proc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return OsInputWindowProc(window, message, wParam, lParam);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlatWindowResetModel();
    OsInputResetForTests();
    EvtOsResetForTests();
    PlatWindowSetProc(WINDOW, Proc);
    PlatWindowSetClientRect(WINDOW, 10, 20, 640, 480);
    PlatWindowSetFocus(WINDOW);
    EventContext* context = new EventContext();
    EvtQueueInit(&context->input, true);
    EvtQueue& queue = context->input;
    for (size_t at = 0; at + 9 <= size; at += 9) {
        uint8_t op = data[at];
        uint32_t wParam, lParam;
        memcpy(&wParam, data + at + 1, 4);
        memcpy(&lParam, data + at + 5, 4);
        switch (op >> 6) {
            case 0:
            case 1:
                PlatWindowPostMessage(WINDOW, kMessages[op % MESSAGES], wParam, (intptr_t)(int32_t)lParam);
                break;
            case 2:
                PlatWindowInjectKey(WINDOW, wParam & 0xFF, lParam & 1, lParam & 2, lParam & 4);
                break;
            default:
                if (op & 1)
                    OsInputTrimQueue(WINDOW);
                else if ((op & 2) && (EventOsIsButtonDown(0) || EventOsIsButtonDown(1) || EventOsIsButtonDown(2) ||
                                      EventOsIsButtonDown(3) || EventOsIsButtonDown(4)))
                    EvtOsBeginMouseLook(context, op >> 2 & 7);
                else
                    OsInputBeginMouseLook();
                break;
        }
        int quit = 0;
        while (OsInputPumpMessage(&quit)) {
        }
        OsInputRecord record;
        while (OsInputGetInput(&record)) {
            if ((record.kind == OS_INPUT_KEY_DOWN || record.kind == OS_INPUT_KEY_UP) && record.value > 116)
                __builtin_trap();
            if ((record.kind == OS_INPUT_MOUSE_DOWN || record.kind == OS_INPUT_MOUSE_UP) &&
                (record.value < 0 || record.value > 4))
                __builtin_trap();
            EvtOsTranslate(&queue, &record);
        }
        EvtQueueIter iter;
        EvtQueueTakeAll(&queue, &iter);
        unsigned id;
        uint32_t bytes;
        bool live;
        while (const void* event = EvtQueueNext(&iter, &id, &bytes, &live))
            EvtOsTrack(id, bytes, event);
        EvtQueueEnd(&iter);
    }
    OsInputEndMouseLook();
    EvtQueueDestroy(&queue);
    delete context;
    OsInputResetForTests();
    EvtOsResetForTests();
    PlatWindowResetModel();
    return 0;
}
