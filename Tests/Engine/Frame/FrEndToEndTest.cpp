// End to end: the frame system started on the recording device in an interactive
// context, a screen size, then three frames of frame time and render. Test windows
// subscribe to the per-frame broadcasts and a child notifies its parent. The
// message trace and the decoded command stream each equal a golden file (written
// with QV_UPDATE_GOLDEN=1, then read by a person once).
#include "Tests/Engine/Frame/FrGolden.h"
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Tests/Fixtures/FormFileWriter.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include <cstdlib>

namespace FrEndToEndTestLocal {

namespace {

std::string s_trace;

// The window: writes every broadcast with its record, and every notification.
int32_t WindowProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const std::string who = FrTestState::Name(hdr->frameId);
    switch (hdr->msgId) {
        case FRAME_MSG_UPDATE: {
            const FrameMsgUpdate* m = (const FrameMsgUpdate*)msg;
            s_trace += GoldenLine("%s update smoothed=%.6f raw=%.6f param=%s", who.c_str(), m->smoothedElapsed,
                                  m->rawElapsed, m->param ? "set" : "null");
            // The child tells its parent once a frame.
            const uint32_t child = FrameGetUserValue(hdr->frameId);
            if (child)
                FrameNotifyParent(child, FRAME_NOTIFY_EX, nullptr, nullptr);
            break;
        }
        case FRAME_MSG_TICK: {
            const FrameMsgTick* m = (const FrameMsgTick*)msg;
            s_trace += GoldenLine("%s tick smoothed=%.6f raw=%.6f", who.c_str(), m->smoothedElapsed, m->rawElapsed);
            break;
        }
        case FRAME_MSG_RENDERED:
            s_trace +=
                GoldenLine("%s rendered elapsed=%.6f", who.c_str(), ((const FrameMsgRendered*)msg)->renderElapsed);
            break;
        case FRAME_MSG_FRAME_END:
            s_trace += GoldenLine("%s frame end", who.c_str());
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            s_trace += GoldenLine("%s notified by %s code=%d id=%u", who.c_str(), FrTestState::Name(n->childId).c_str(),
                                  n->childCode, n->notifyId);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t ChildProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY_SELF) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        s_trace += GoldenLine("%s notifies id=%u", FrTestState::Name(hdr->frameId).c_str(), n->notifyId);
    }
    return FrameDefProc(hdr, msg, result);
}

} // namespace

class FrEndToEndTest : public FrameTest {
protected:
    void SetUp() override {
        m_contextFlags = EVENT_FLAG_INTERACTIVE;
        FrameTest::SetUp();
        m_context->property->flags = 0; // renders build content: graphics objects are made here
    }
};

TEST_F(FrEndToEndTest, ThreeFramesGiveTheGoldenTraceAndCommands) {
    s_trace.clear();
    const uint32_t first = FrameCreate(0, 0, 1, WindowProc, nullptr, nullptr);
    const uint32_t second = FrameCreate(0, 0, 2, WindowProc, nullptr, nullptr);
    const uint32_t child = FrameCreate(first, 0, 7, ChildProc, nullptr, nullptr);
    FrTestState::s_names = {{first, "first"}, {second, "second"}, {child, "child"}};
    FrameSetUserValue(first, child);
    for (uint32_t window : {first, second})
        for (uint32_t id : {FRAME_MSG_UPDATE, FRAME_MSG_TICK, FRAME_MSG_RENDERED, FRAME_MSG_FRAME_END})
            FrameSubscribe(window, id);

    GrDeviceFlush(m_device);
    GrRecordingClearBuffers();
    s_trace.clear(); // the creation notifications named the frames by id
    Size(800, 600);
    for (int frame = 0; frame < 3; ++frame) {
        s_trace += GoldenLine("-- frame %d", frame);
        Tick(16);
        Render();
    }
    ExpectGolden("EndToEndTrace", s_trace);

    std::string commands;
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
        commands += "-- buffer\n" + GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
    ExpectGolden("EndToEndCommands", commands);
}

// ---- layout end to end -------------------------------------------------------------------------

namespace {

std::string s_layoutTrace;
std::vector<uint32_t> s_stacked; // the children the stack frame places with margins

std::string RectText(const FrameRect& r) {
    char text[96];
    snprintf(text, sizeof(text), "(%.2f %.2f %.2f %.2f)", r.left, r.bottom, r.right, r.top);
    return text;
}

// Every frame of the layout tree: a border of 4 for names starting with 'w', a
// natural size of 60 x 30 for the stacked children, and the stack frame placing its
// children with margins whenever its size changes.
int32_t LayoutProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const std::string who = FrTestState::Name(hdr->frameId);
    switch (hdr->msgId) {
        case FRAME_MSG_GET_BORDER:
            if (who[0] == 'w')
                *(FrameRect*)result = FrameRect{4, 4, 4, 4};
            break;
        case FRAME_MSG_CALC_SIZE:
            *((FrameMsgCalcSize*)msg)->answer = FrameVec2{60, 30};
            break;
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* m = (const FrameMsgSize*)msg;
            s_layoutTrace +=
                GoldenLine("%s size %.2f x %.2f frame%s", who.c_str(), m->width, m->height, RectText(m->rect).c_str());
            if (who == "stack") {
                FrameRect margins = {0, 0, m->width, m->height};
                for (uint32_t child : s_stacked)
                    FrameSetMargins(child, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H | FRAME_MARGINS_CONSUME_V, &margins,
                                    nullptr);
            }
            break;
        }
        case FRAME_MSG_MOVE: {
            const FrameMsgMove* m = (const FrameMsgMove*)msg;
            s_layoutTrace += GoldenLine("%s move (%.2f, %.2f) %.2f x %.2f in %.2f x %.2f", who.c_str(), m->pos.x,
                                        m->pos.y, m->dims.x, m->dims.y, m->parentDims.x, m->parentDims.y);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

} // namespace

TEST_F(FrEndToEndTest, ALayoutTreeOverFourScreenSizesGivesTheGoldenDump) {
    s_layoutTrace.clear();
    s_stacked.clear();
    std::vector<uint32_t> frames;
    auto make = [&](const std::string& name, uint32_t parent, uint32_t styles) {
        const uint32_t id = FrameCreate(parent, styles, (int32_t)frames.size(), LayoutProc, nullptr, nullptr);
        FrTestState::s_names[id] = name;
        frames.push_back(id);
        return id;
    };
    FrameLayoutPass(); // the root's client rectangle, which anchored placement measures from
    const FrameVec2 screen = FrameGetScreenDims();
    const uint32_t all = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP;
    const uint32_t win = make("win", 0, 0);
    FrameMoveAnchored(win, FrameVec2{20, 20}, FrameVec2{screen.x - 40, screen.y - 40}, all);
    FrameLayoutPass();

    // Every anchor pair, in a row along the bottom of the window.
    const uint32_t horizontal[] = {0, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT};
    const uint32_t vertical[] = {0, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP};
    for (int h = 0; h < 4; ++h)
        for (int v = 0; v < 4; ++v) {
            const uint32_t f = make("a" + std::to_string(h) + std::to_string(v), win, 0);
            FrameMoveAnchored(f, FrameVec2{10.0f + 60 * (4 * h + v) / 2, 10.0f + 12 * v}, FrameVec2{25, 10},
                              horizontal[h] | vertical[v]);
        }
    make("fill", win, FRAME_STYLE_FILL_PARENT);
    const uint32_t view = make("wview", win, FRAME_STYLE_MOUSE_NORMALIZED);
    FrameMoveAnchored(view, FrameVec2{300, 150}, FrameVec2{200, 150}, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP);
    FrameSetScrollOffset(view, FrameVec2{0, -30});
    FrameMove(make("in", view, 0), FrameVec2{10, 40}, FrameVec2{50, 50});
    FrameMove(make("edge", view, 0), FrameVec2{150, 100}, FrameVec2{100, 100});
    FrameMove(make("out", view, 0), FrameVec2{400, 40}, FrameVec2{50, 50});
    const uint32_t stack = make("stack", win, 0);
    FrameMoveAnchored(stack, FrameVec2{20, 120}, FrameVec2{200, 180}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
    for (const char* name : {"s1", "s2", "s3"})
        s_stacked.push_back(make(name, stack, 0));
    FrameMove(make("popup", 0, FRAME_STYLE_POPUP), FrameVec2{900, 700}, FrameVec2{200, 100});
    FrameMove(make("modal", 0, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL), FrameVec2{0, 0}, FrameVec2{300, 200});
    FrameLayoutPass();

    std::string dump;
    for (const auto& size : {std::pair{640, 480}, std::pair{800, 600}, std::pair{1024, 768}, std::pair{1280, 720}}) {
        s_layoutTrace.clear();
        Size(size.first, size.second);
        Tick(16);
        Render();
        const FrameVec2 ui = FrameGetScreenDims();
        dump += GoldenLine("== screen %d x %d: UI %.2f x %.2f, pixel %.4f", size.first, size.second, ui.x, ui.y,
                           FramePixelSize());
        dump += s_layoutTrace;
        for (uint32_t id : frames) {
            const Frame* f = Frame::FromId(id);
            dump += GoldenLine("%-6s frame%s client%s visible%s state=%x", FrTestState::Name(id).c_str(),
                               RectText(f->rect.m_frame).c_str(), RectText(f->rect.m_client).c_str(),
                               RectText(f->rect.m_visible).c_str(),
                               f->state.m_word & (FRAME_STATE_SCROLLED | FRAME_STATE_CLIPPED | FRAME_STATE_LAID_OUT));
        }
    }
    ExpectGolden("LayoutEndToEnd", dump);
}

// ---- forms end to end ----------------------------------------------------------------------------

namespace {

// Six controls: stretched, kept at the bottom right, kept at the top, screen-relative,
// centred, and one sized by its own message 52.
FormFileSection OptionsForm() {
    return {u"Options",
            {{u"DefSize", u"400,300"},
             {u"edit", u"10,10,380,24,LRT"},
             {u"ok", u"310,266,80,24,RB"},
             {u"title", u"10,40,100,20,T"},
             {u"corner", u"5,5,50,20,SLT"},
             {u"mid", u"0,0,60,30"},
             {u"auto", u"10,80,0,0,LT"}}};
}

} // namespace

TEST_F(FrEndToEndTest, AFormFromTheArchivePlacesSixControlsAtTwoWindowSizes) {
    // The form file goes into a test archive, and is read back by its file id.
    FrTestArchive archive;
    const std::string bytes = FormFileBytes({OptionsForm()});
    const std::u16string idPath = archive.Write(0x4F2, bytes);
    FrameLoadForms(idPath.c_str());

    s_layoutTrace.clear();
    Size(1024, 768);
    // A border of 4 (the name starts with 'w'); every control without a form size
    // answers 60 x 30 itself.
    const uint32_t win = FrameCreate(0, 0, 0, LayoutProc, nullptr, nullptr);
    FrTestState::s_names[win] = "wform";
    FrameMove(win, FrameVec2{100, 100}, FrameVec2{408, 308});
    std::vector<uint32_t> controls;
    for (const char16_t* name : {u"edit", u"ok", u"title", u"corner", u"mid", u"auto"}) {
        const uint32_t id = FrameCreate(win, 0, (int32_t)controls.size(), LayoutProc, nullptr, name);
        std::string narrow;
        for (const char16_t* c = name; *c; ++c)
            narrow += (char)*c;
        FrTestState::s_names[id] = narrow;
        controls.push_back(id);
    }
    FrameFormOpen(win, u"Options");

    std::string dump;
    for (const FrameVec2 size : {FrameVec2{408, 308}, FrameVec2{648, 488}}) {
        FrameSetSize(win, size);
        Tick(16);
        Render();
        dump += GoldenLine("== window %.0f x %.0f, client%s", size.x, size.y,
                           RectText(Frame::FromId(win)->rect.m_client).c_str());
        for (uint32_t id : controls) {
            FrameVec2 pos, dims, parent;
            FrameGetRectInfo(id, &pos, &dims, &parent, nullptr);
            dump += GoldenLine("%-6s frame%s from the client's top left (%.0f, %.0f) %.0f x %.0f",
                               FrTestState::Name(id).c_str(), RectText(Frame::FromId(id)->rect.m_frame).c_str(), pos.x,
                               parent.y - pos.y - dims.y, dims.x, dims.y);
        }
    }
    ExpectGolden("FormEndToEnd", dump);
}

// The seeds of the form-file fuzz target are the writer's files: a flag byte (bit 0:
// a byte-order mark goes in front, bit 1: the rest is narrow text widened byte by
// byte), then the file.
TEST_F(FrEndToEndTest, TheFormFuzzSeedsAreTheWritersFiles) {
    const std::vector<FormFileSection> window = {OptionsForm(),
                                                 {u"Small", {{u"DefSize", u"120"}, {u"a", u"1,2,3,4,LR"}}}};
    const std::vector<FormFileSection> odd = {
        {u"Odd",
         {{u"dEfSiZe", u"0,0"},
          {u"right", u"10,20,80,24,rb"},
          {u"wide", u"70000,-40000,70000,99999,L T S"},
          {u"bad", u"x,y,-1,,??"},
          {u"a", u"1"},
          {u"A", u"2"}}},
        {u"ODD", {{u"again", u"1,1,1,1"}}},
    };
    auto narrow = [](const std::u16string& text) {
        std::string out;
        for (char16_t ch : text)
            out += (char)ch;
        return out;
    };
    const struct {
        const char* name;
        std::string bytes;
    } seeds[] = {
        {"window", std::string(1, '\x00') + FormFileBytes(window)},
        {"window-no-mark", std::string(1, '\x04') + FormFileBytes(window, false)},
        {"odd-narrow", std::string(1, '\x03') + narrow(FormFileText(odd))},
        {"odd-narrow-tall-screen", std::string(1, '\x0F') + narrow(FormFileText(odd))},
        {"window-narrow-wide-screen", std::string(1, '\x0B') + narrow(FormFileText(window))},
    };
    for (const auto& seed : seeds)
        ExpectSourceFile(std::string("Fuzz/corpus/FrameForms/") + seed.name, seed.bytes);
}

} // namespace FrEndToEndTestLocal
