// End to end: a scripted session of window messages injected into the headless window
// model reaches the frames through the real path (the game window's procedure, the
// platform's input queue, the event layer's input events, one interactive step at a
// time), and input-method records come through the context's event stream in the
// record format. The session moves across three buttons, clicks one, types into a
// focused edit frame with a remapped key, opens a menu and closes it with Escape,
// drags a row from one list to another, feeds the input-method events and lets the
// pointer leave the window. The trace of frame messages and broadcasts equals a golden
// file (written with QV_UPDATE_GOLDEN=1, then read by a person once).
#include "Tests/Engine/Frame/FrGolden.h"
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Base/Os/Posix/OsInput.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Fixtures/EventRecordWriter.h"

#include <cmath>
#include <cstring>

namespace FrInputSessionTestLocal {

namespace {

std::string s_trace;

// What each frame of the session does beyond writing its messages.
enum class Role { Window, Button, MenuButton, Menu, Edit, SourceList, TargetList };
std::map<uint32_t, Role> s_roles;
uint32_t s_window;
uint32_t s_menu;

std::string Name(uint32_t frameId) {
    return FrTestState::Name(frameId);
}

std::string Narrow(const char16_t* text, size_t chars) {
    std::string out;
    for (size_t i = 0; i < chars && text[i]; ++i) {
        char escaped[8];
        snprintf(escaped, sizeof(escaped), "\\u%04x", (unsigned)text[i]);
        out += text[i] < 0x80 ? std::string(1, (char)text[i]) : std::string(escaped);
    }
    return out;
}

std::string Words(const uint32_t* words, unsigned count) {
    std::string out = "[";
    for (unsigned i = 0; i < count; ++i)
        out += (i ? " " : "") + std::to_string(words[i]);
    return out + "]";
}

// One line for each message a user's input causes, with its record.
void Write(const FrameMsgHdr* hdr, void* msg) {
    const std::string who = Name(hdr->frameId);
    const char* name = who.c_str();
    switch (hdr->msgId) {
        case FRAME_MSG_ACTIVATE:
            s_trace += GoldenLine("%s activate %u", name, (unsigned)(uintptr_t)msg);
            break;
        case FRAME_MSG_KEY: {
            const FrameMsgKey* m = (const FrameMsgKey*)msg;
            s_trace +=
                GoldenLine("%s character '%c' flags=%#x modifiers=%u", name, (char)m->key, m->flags, m->modifiers);
            break;
        }
        case FRAME_MSG_DESTROY:
            s_trace += GoldenLine("%s destroy", name);
            break;
        case FRAME_MSG_IME_CANDIDATE_CHANGE:
        case FRAME_MSG_IME_CANDIDATE_OPEN: {
            const FrameMsgImeCandidates* m = (const FrameMsgImeCandidates*)msg;
            s_trace += GoldenLine("%s candidates %s words=%s first=\"%s\"", name,
                                  hdr->msgId == FRAME_MSG_IME_CANDIDATE_OPEN ? "open" : "change",
                                  Words(m->words, 8).c_str(), Narrow((const char16_t*)m->data, 16).c_str());
            break;
        }
        case FRAME_MSG_IME_CANDIDATE_CLOSE:
            s_trace += GoldenLine("%s candidates close", name);
            break;
        case FRAME_MSG_IME_MODE: {
            const FrameMsgImeMode* m = (const FrameMsgImeMode*)msg;
            s_trace += GoldenLine("%s input mode value=%u mode=%u", name, m->value, m->mode);
            break;
        }
        case FRAME_MSG_IME_READING_CLOSE:
            s_trace += GoldenLine("%s reading close", name);
            break;
        case FRAME_MSG_IME_READING: {
            const FrameMsgImeReading* m = (const FrameMsgImeReading*)msg;
            s_trace += GoldenLine("%s reading words=%s text=\"%s\"", name, Words(m->words, 4).c_str(),
                                  Narrow((const char16_t*)m->data, m->words[0]).c_str());
            break;
        }
        case FRAME_MSG_IME_CURSOR:
            s_trace +=
                GoldenLine("%s selection words=%s", name, Words(((const FrameMsgImeSelection*)msg)->words, 3).c_str());
            break;
        case FRAME_MSG_IME_COMPOSITION: {
            const FrameMsgImeComposition* m = (const FrameMsgImeComposition*)msg;
            s_trace += GoldenLine("%s composition words=%s text=\"%s\" runs=%u%s", name, Words(m->words, 5).c_str(),
                                  Narrow(m->text, m->chars).c_str(), m->runCount, m->runs ? " (given)" : "");
            break;
        }
        case FRAME_MSG_KEY_COMMAND:
        case FRAME_MSG_KEY_RELEASE: {
            const FrameMsgKey* m = (const FrameMsgKey*)msg;
            s_trace +=
                GoldenLine("%s key %s %u flags=%#x modifiers=%u", name,
                           hdr->msgId == FRAME_MSG_KEY_COMMAND ? "press" : "release", m->key, m->flags, m->modifiers);
            break;
        }
        case FRAME_MSG_FOCUS:
            s_trace += GoldenLine("%s focus %s", name, msg ? "gained" : "lost");
            break;
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_UP:
        case FRAME_MSG_MOUSE_WHEEL: {
            static const std::map<uint32_t, const char*> s_names = {{FRAME_MSG_MOUSE_DOWN, "down"},
                                                                    {FRAME_MSG_MOUSE_MOVE, "move"},
                                                                    {FRAME_MSG_MOUSE_UP, "up"},
                                                                    {FRAME_MSG_MOUSE_WHEEL, "wheel"}};
            const FrameMsgMouse* m = (const FrameMsgMouse*)msg;
            s_trace +=
                GoldenLine("%s mouse %s button=%d at (%.2f, %.2f) inside=%u held=%#x", name, s_names.at(hdr->msgId),
                           (int)m->button, m->point.x, m->point.y, m->inside, m->buttonState);
            break;
        }
        case FRAME_MSG_MOUSE_HOVER:
            s_trace += GoldenLine("%s hover %s", name, msg ? "entered" : "left");
            break;
        case FRAME_MSG_DRAG_END: {
            const FrameMsgDrag* m = (const FrameMsgDrag*)msg;
            s_trace += GoldenLine("%s drag ended result=%d", name, (int)(intptr_t)m->result);
            break;
        }
        case FRAME_MSG_DRAG_MOVE:
        case FRAME_MSG_DROP:
        case FRAME_MSG_DRAG_OVER: {
            static const std::map<uint32_t, const char*> s_names = {{FRAME_MSG_DRAG_MOVE, "drag moved"},
                                                                    {FRAME_MSG_DROP, "dropped"},
                                                                    {FRAME_MSG_DRAG_OVER, "dragged over"}};
            const FrameMsgDrag* m = (const FrameMsgDrag*)msg;
            s_trace += GoldenLine("%s %s at (%.2f, %.2f) type=%u data=\"%s\" result=%d", name, s_names.at(hdr->msgId),
                                  m->point.x, m->point.y, m->type, m->data ? (const char*)m->data : "",
                                  m->result ? *m->result : 0);
            break;
        }
        case FRAME_MSG_DRAG_TARGET:
            s_trace += GoldenLine("%s drop target %s", name, msg ? "entered" : "left");
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* m = (const FrameMsgNotify*)msg;
            if (m->notifyId == FRAME_NOTIFY_CREATE)
                break; // before the test has named the child
            s_trace += GoldenLine("%s notified by %s id=%u", name, Name(m->childId).c_str(), m->notifyId);
            break;
        }
        case FRAME_MSG_KEY_REMAP:
            s_trace += GoldenLine("%s broadcast key remap", name);
            break;
        case FRAME_MSG_POINTER_FOCUS: {
            const FrameMsgPointerFocus* m = (const FrameMsgPointerFocus*)msg;
            s_trace += GoldenLine("%s broadcast pointer focus new=%s previous=%s", name, Name(m->newFrameId).c_str(),
                                  Name(m->oldFrameId).c_str());
            break;
        }
        default:
            break;
    }
}

// Buttons tell their window of a click (a release inside after a press); the menu
// button opens a menu on a right press; the edit takes the focus when pressed; the
// source list starts a drag of its row, and the target list accepts what is dropped.
int32_t SessionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    Write(hdr, msg);
    const auto role = s_roles.find(hdr->frameId);
    if (role == s_roles.end())
        return FrameDefProc(hdr, msg, result);
    const uint32_t id = hdr->frameId;
    const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
    switch (role->second) {
        case Role::Button:
        case Role::MenuButton:
            if (hdr->msgId == FRAME_MSG_MOUSE_UP && mouse->button == 0 && mouse->inside)
                FrameNotifyParent(id, FRAME_NOTIFY_EX, nullptr, nullptr);
            if (role->second == Role::MenuButton && hdr->msgId == FRAME_MSG_MOUSE_DOWN && mouse->button == 2) {
                s_menu = FrameCreate(s_window, FRAME_STYLE_EPHEMERAL, 20, SessionProc, nullptr, nullptr);
                FrTestState::s_names[s_menu] = "menu";
                s_roles[s_menu] = Role::Menu;
                FrameMove(s_menu, FrameVec2{420, 180}, FrameVec2{120, 60});
            }
            break;
        case Role::Edit:
            if (hdr->msgId == FRAME_MSG_MOUSE_DOWN)
                FrameSetFocus(id);
            break;
        case Role::SourceList:
            if (hdr->msgId == FRAME_MSG_MOUSE_DOWN && mouse->button == 0)
                FrameDragStart(id, 0, 0, 7, "row 2", 6);
            break;
        case Role::TargetList:
            if (hdr->msgId == FRAME_MSG_DRAG_OVER)
                *((const FrameMsgDrag*)msg)->result = 1;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

intptr_t GameWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return OsInputWindowProc(window, message, wParam, lParam);
}

// Head words followed by UTF-16 text (with its terminator) and extra bytes.
std::vector<uint8_t> WordsAndText(std::vector<uint32_t> words, const std::u16string& text, uint32_t extraBytes = 0) {
    std::vector<uint8_t> out((const uint8_t*)words.data(), (const uint8_t*)(words.data() + words.size()));
    const uint8_t* t = (const uint8_t*)text.c_str();
    out.insert(out.end(), t, t + (text.size() + 1) * 2);
    out.resize(out.size() + extraBytes);
    return out;
}

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;

} // namespace

class FrInputSessionTest : public FrameTest {
protected:
    void SetUp() override {
        PlatWindowResetModel();
        OsInputResetForTests();
        EvtOsResetForTests();
        m_contextFlags = EVENT_FLAG_INTERACTIVE;
        FrameTest::SetUp();
        m_context->property->flags = 0; // renders build content: graphics objects are made here
        FrameKeyResetRemapTable();
        m_window = PlatWindowCreate(u"QvGame", u"Veldrun", true);
        ASSERT_NE(m_window, 0u);
        PlatWindowSetProc(m_window, GameWindowProc);
        PlatWindowSetClientRect(m_window, 0, 0, WIDTH, HEIGHT);
        PlatWindowSetFocus(m_window);
        s_trace.clear();
        s_roles.clear();
        s_window = s_menu = 0;
    }
    void TearDown() override {
        FrameTest::TearDown();
        FrameKeyResetRemapTable();
        s_roles.clear();
        EvtOsResetForTests();
        OsInputResetForTests();
        PlatWindowResetModel();
    }
    // One interactive step: the window's messages become input events, delivered
    // between the frame time and the render.
    void Step(const char* what) {
        s_trace += GoldenLine("== %s", what);
        EvtFakeClock::s_us += 16000;         // a frame of 16 ms, so the render pass runs
        EvtContextMakeDue(m_context, Now()); // the context was made before it was the interactive one
        EventPump(Now(), 1);
        PropContextSet(m_context->property);
    }
    uint32_t Add(const char* name, Role role, uint32_t parent, float x, float y, float w, float h) {
        const uint32_t id = FrameCreate(parent, 0, (int32_t)s_roles.size(), SessionProc, nullptr, nullptr);
        FrTestState::s_names[id] = name;
        s_roles[id] = role;
        FrameMove(id, FrameVec2{x, y}, FrameVec2{w, h});
        return id;
    }
    // The window pixel of a point of the UI (y up from the bottom), inverse of the
    // event layer's normalisation.
    void Pixel(FrameVec2 ui, int* x, int* y) const {
        const FrameVec2 dims = FrameGetScreenDims();
        *x = (int)std::lround(ui.x / dims.x * WIDTH);
        *y = (int)std::lround((1.0f - ui.y / dims.y) * HEIGHT - 1.0f);
    }
    // The centre of a frame's client area as a window pixel.
    void Centre(uint32_t frameId, int* x, int* y) const {
        const FrameRect& r = Frame::FromId(frameId)->rect.m_client;
        Pixel(FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2}, x, y);
    }
    void MoveTo(uint32_t frameId) {
        int x, y;
        Centre(frameId, &x, &y);
        PlatWindowInjectMouseMove(m_window, x, y);
    }
    // Window buttons: 0 left, 1 middle, 2 right.
    void Button(uint32_t frameId, unsigned button, bool down) {
        int x, y;
        Centre(frameId, &x, &y);
        PlatWindowInjectButton(m_window, button, down, false, x, y);
    }
    void Key(uint32_t scanCode, bool down) { PlatWindowInjectKey(m_window, scanCode, false, down, false); }
    void Type(uint32_t scanCode, char16_t character) {
        Key(scanCode, true);
        PlatWindowInjectChar(m_window, character, false);
        Key(scanCode, false);
    }

    uint32_t m_window = 0;
};

TEST_F(FrInputSessionTest, AScriptedSessionGivesTheGoldenTrace) {
    PlatWindowPostMessage(m_window, PLAT_WM_SIZE, 0, (intptr_t)((uint32_t)HEIGHT << 16 | (uint32_t)WIDTH));
    Step("the window gets its size");
    const FrameVec2 dims = FrameGetScreenDims();
    s_trace += GoldenLine("UI %.2f x %.2f", dims.x, dims.y);

    // A window with three buttons in a row, an edit line and two lists; the window
    // takes the help key and hears the pointer focus and key remap broadcasts.
    s_window = Add("window", Role::Window, 0, 40, 40, 720, 520);
    const uint32_t buttons[3] = {Add("button1", Role::Button, s_window, 20, 400, 120, 40),
                                 Add("button2", Role::Button, s_window, 160, 400, 120, 40),
                                 Add("button3", Role::MenuButton, s_window, 300, 400, 120, 40)};
    FrameSetMouseFlags(buttons[2], FRAME_MOUSE_RIGHT, 0);
    const uint32_t edit = Add("edit", Role::Edit, s_window, 20, 320, 400, 40);
    const uint32_t source = Add("listA", Role::SourceList, s_window, 20, 20, 200, 260);
    const uint32_t target = Add("listB", Role::TargetList, s_window, 260, 20, 200, 260);
    FrameSetMouseFlags(target, FRAME_MOUSE_DROP | FRAME_MOUSE_WHEEL, 0);
    FrameRegisterKey(s_window, 32, FRAME_KEY_PREFERRED); // F1: help
    FrameSubscribe(s_window, FRAME_MSG_POINTER_FOCUS);
    FrameSubscribe(s_window, FRAME_MSG_KEY_REMAP);
    Step("the frames are laid out");

    {
        int x, y;
        Pixel(FrameVec2{60, 340}, &x, &y); // over the window, below the buttons
        PlatWindowInjectMouseMove(m_window, x, y);
    }
    Step("the pointer enters the window");
    for (uint32_t button : buttons) {
        MoveTo(button);
        Step(("the pointer moves over " + Name(button)).c_str());
    }

    MoveTo(buttons[1]);
    Button(buttons[1], 0, true);
    Button(buttons[1], 0, false);
    Step("a click on button2");

    // F2 stands for F1 from now on.
    uint32_t table[FRAME_KEYS];
    ASSERT_TRUE(FrameGetKeyRemapTable(FRAME_KEYS, table));
    table[33] = 32;
    s_trace += GoldenLine("-- F2 is remapped to F1");
    ASSERT_TRUE(FrameSetKeyRemapTable(FRAME_KEYS, table));
    MoveTo(edit);
    Button(edit, 0, true);
    Button(edit, 0, false);
    Step("a click on the edit");
    Type(0x23, u'h');
    Type(0x17, u'i');
    Step("typing \"hi\"");
    Key(0x3C, true);
    Key(0x3C, false);
    Step("F2, which stands for F1");

    MoveTo(buttons[2]);
    Button(buttons[2], 2, true);
    Button(buttons[2], 2, false);
    Step("a right click on button3 opens a menu");
    ASSERT_TRUE(FrameIsValid(s_menu));
    MoveTo(s_menu);
    Step("the pointer moves over the menu");
    Key(0x01, true);
    Key(0x01, false);
    Step("Escape closes the menu");
    EXPECT_FALSE(FrameIsValid(s_menu));

    MoveTo(source);
    Button(source, 0, true);
    Step("a press on listA starts a drag");
    MoveTo(target);
    Step("the row is dragged over listB");
    Button(target, 0, false);
    Step("the row is dropped on listB");
    EXPECT_EQ(FrameGetDragSource(), 0u);
    {
        int x, y;
        Centre(target, &x, &y);
        PlatWindowInjectWheel(m_window, -120, x, y);
    }
    Step("the wheel turns over listB");

    // The input method's events, as its layer records them, while the edit has the focus.
    std::vector<uint8_t> stream;
    const std::vector<uint8_t> candidates = WordsAndText({2, 0, 0, 2, 0, 0, 1, 8}, u"\u5929", 0);
    EventRecordAppend(&stream, EVENT_IME_CAND_OPEN, candidates.data(), (uint32_t)candidates.size());
    EventRecordAppend(&stream, EVENT_IME_CAND_CHANGE, candidates.data(), (uint32_t)candidates.size());
    EventRecordAppend(&stream, EVENT_IME_CAND_CLOSE, nullptr, 0);
    const std::vector<uint8_t> reading = WordsAndText({2, 1, 0, 0}, u"ti");
    EventRecordAppend(&stream, EVENT_IME_READING, reading.data(), (uint32_t)reading.size());
    EventRecordAppend(&stream, EVENT_IME_READING_CLOSE, nullptr, 0);
    const EventImeValue selection = {0, 1, 2};
    EventRecordAppend(&stream, EVENT_IME_SELECTION, &selection, sizeof(selection));
    const std::vector<uint8_t> composition = WordsAndText({2, 2, 1, 1, 0, 1, 6, 12, 18}, u"ti", 12);
    EventRecordAppend(&stream, EVENT_IME_COMPOSITION, composition.data(), (uint32_t)composition.size());
    const EventChar typed = {u'x', 0, 0};
    EventRecordAppend(&stream, EVENT_IME_CHAR, &typed, sizeof(typed));
    const EventImeValue mode = {1, 0, 5};
    EventRecordAppend(&stream, EVENT_IME_STATE, &mode, sizeof(mode));
    const uint32_t ms = 16;
    EventRecordAppend(&stream, EVENT_FRAME, &ms, sizeof(ms));
    uint32_t bytes = (uint32_t)stream.size();
    ASSERT_TRUE(EventPostStream(m_context, stream.data(), &bytes));
    ASSERT_EQ(bytes, stream.size());
    Step("the input method's events reach the edit");

    PlatWindowPostMessage(m_window, PLAT_WM_MOUSELEAVE, 0, 0);
    Step("the pointer leaves the window");
    EXPECT_EQ(FrameGetPointerFocus(), 0u);
    EXPECT_EQ(FrameGetFocus(), edit);

    ExpectGolden("InputSession", s_trace);
}

} // namespace FrInputSessionTestLocal
