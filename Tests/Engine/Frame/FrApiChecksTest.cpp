// The public frame interface's argument checks as one table: each bad argument is
// reported by its name, the call answers its neutral value, and nothing reaches the
// part behind it (no message to any frame, no model in a layer, no state changed).
// Beside it the queries whose zero answers are not failures, and the event layer's
// input state as the frames see it, driven through the headless window model.
#include "Tests/Engine/Frame/FrTextFixture.h"

#include "Base/Os/Posix/OsInput.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Img/Img.h"
#include "Platform/Window/PlatWindow.h"

#include <algorithm>
#include <sstream>

namespace FrApiChecksTestLocal {

namespace {

// Passed as the op wherever a row gives art or an image list layer valid arguments, and to the two
// lists that SetUp creates.
constexpr uint32_t ART_OP = 2;
const char16_t kArt[] = u"Art\\Frame.tga"; // never read: the rows fail before a file is asked for
const char16_t kCoded[] = {0x0101, 0};     // a coded string of one word

// A valid procedure for the tooltip rows, so that the frame id or the parameter bytes are the
// argument under test and not the procedure.
int32_t PlainTipProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return FrameDefProc(hdr, msg, result);
}

// Rows compare their results as text. Default stream formatting drops the fraction of a whole
// number, so a cleared vector reads "(0, 0)" and one left at its starting value reads "(7, 7)".
std::string Vec(FrameVec2 v) {
    std::ostringstream out;
    out << "(" << v.x << ", " << v.y << ")";
    return out.str();
}

// Gives a null pointer and an empty string the same text, a pair of quotes. Units from 0x80 up
// become a question mark, so kCoded, whose one word is 0x0101, would show as "?" inside the
// quotes, which differs from the empty text the snapshots start with.
std::string Narrow(const char16_t* text) {
    std::string out = "\"";
    for (; text && *text; ++text)
        out += *text < 0x80 ? (char)*text : '?';
    return out + "\"";
}

// Holds one live window of class 0 and the valid objects that the rows pass beside their bad
// argument. Run makes a row's call and gathers what it reported, returned and sent; Take, called
// before and after, shows whether the call left a mark on the frame system. FrameInputStateTest
// builds on the same window.
class FrameApiChecksTest : public FrTextFixture {
protected:
    void SetUp() override {
        FrTextFixture::SetUp();
        DescribeBoxFont();
        m_material = GrBuildSolidMaterialDefault(0xFFFFFFFF);
        Size(800, 600);
        // The handler looks at m_onPaint on each message, so Run can hook and unhook painting
        // without touching the class again. It belongs to the class and not to one frame: any
        // frame made with Make<0> goes through it.
        Class(0).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            // The hook runs before FrameDefProc sees the paint message, while the layers are open
            // for new content.
            if (hdr->msgId == FRAME_MSG_PAINT && m_onPaint)
                m_onPaint(hdr->frameId);
            // The key is widened to 64 bits so that -1 stays free to mean that no key was heard.
            if (hdr->msgId == FRAME_MSG_KEY_COMMAND)
                m_keyHeard = (int64_t)((const FrameMsgKey*)msg)->key;
            return FrameDefProc(hdr, msg, result);
        };
        m_window = Make<0>("window");
        FrameMove(m_window, FrameVec2{10, 10}, FrameVec2{100, 50});
        FrameSubscribe(m_window, FRAME_MSG_KEY_REMAP);
        Pass();
        FrameSetFocus(m_window); // it hears the keys the gamepad's buttons send
        // Rows that need a good image list use this one with index 0. An index is allocated here
        // so that the list is not empty.
        m_list = FrameImageListCreate(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{8, 8});
        FrameImageListAllocIndex(m_list);
        // Closed at once and on purpose: m_closed keeps the stale handle value, which the rows on
        // a closed list pass in. It must not be closed again in TearDown.
        m_closed = FrameImageListCreate(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{8, 8});
        HandleClose(m_closed);
        const float rect[4] = {0, 0, 4, 4};
        // The one valid model, for the rows that offer an array of models to a bad frame or layer.
        m_model = GrBuildRectModel(rect, 0, 0, m_material);
        Trace().clear();
    }
    // The paint hook goes first, because the teardown below may still send messages through the
    // class handler. The material is closed last, after the base fixture is gone, since the model
    // was built from it. The closed list is left out, as its handle was given up in SetUp.
    void TearDown() override {
        m_onPaint = nullptr;
        FrTestState::Reset();
        HandleCloseSafe(m_model);
        HandleCloseSafe(m_list);
        FrTextFixture::TearDown();
        HandleCloseSafe(m_material);
    }

    // What the frame system holds that a forwarded call could change.
    struct Snapshot {
        unsigned liveFrames;
        uint32_t focus;
        uint32_t dragSource;
        float opacity;
        bool tooltip;
        std::string title, hotkey;
        int32_t textStyle;
        // The sum over the window's content layers, so a model that slipped into a valid layer
        // shows whichever layer took it.
        unsigned models;
        std::vector<uint32_t> remap;
        int64_t padKey; // the key pad button 3 sends (-1: none)
        // Compares member by member, so a field added here joins the check by itself. The opacity
        // is compared exactly, which works because a rejected call must not move it at all.
        bool operator==(const Snapshot&) const = default;
    };
    // Not a passive read: it runs a pass and presses a pad button. The snapshots before and after
    // a row do this alike, so these effects cancel out in the comparison. The braces evaluate from
    // left to right, so PadKey's messages come after the other values in the list have been read.
    Snapshot Take() {
        Pass(1.0f); // a fade that was started would move the opacity
        Snapshot s = {FrameGetLiveCount(),
                      FrameGetFocus(),
                      FrameGetDragSource(),
                      FrameGetOpacity(m_window),
                      FrameHasTooltip(m_window),
                      Narrow(FrameGetTitle(m_window)),
                      Narrow(FrameGetHotkey(m_window)),
                      FrameGetTextStyle(m_window),
                      0,
                      std::vector<uint32_t>(FRAME_KEYS),
                      PadKey(3)};
        // A layer may have no model list, in which case the pointer is null and the layer adds
        // nothing to the count.
        for (unsigned layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            if (const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(m_window), layer))
                s.models += (unsigned)models->size();
        // The buffer must have exactly FRAME_KEYS entries; another count is refused, as the row
        // that reads into 116 shows.
        FrameGetKeyRemapTable(FRAME_KEYS, s.remap.data());
        return s;
    }

    // Finds the pad mapping from outside, by pressing the button and seeing which key command
    // reaches the class handler. It relies on m_window having the focus. The release after the
    // press leaves the button up, so the next call is a fresh press. If no key command arrives,
    // the -1 set at the start is returned.
    int64_t PadKey(uint32_t button) {
        m_keyHeard = -1;
        const EventPadButton event = {0, button};
        Dispatch(EVENT_PAD_BUTTON_DOWN, &event, sizeof(event));
        Dispatch(EVENT_PAD_BUTTON_UP, &event, sizeof(event));
        return m_keyHeard;
    }

    // One case of the table. The call turns its result into text, so that handles, numbers and
    // vectors can share one column, and a call that returns nothing gives an empty string.
    struct Row {
        const char* what;
        bool inPaint; // called while the window's layers are being rebuilt, where a model would be taken
        std::function<std::string()> call;
        // The exact text of the failed check as the assert reports it. Renaming a parameter or
        // rewording a check in the frame code therefore means changing the rows here.
        const char* report;
        std::string neutral;
        bool deadHandle = false; // the handle table reports the dead handle first
    };
    // Holds the reports in the order they were raised, the result as text, and the number of trace
    // entries added during the call alone.
    struct Outcome {
        std::vector<std::string> reports;
        std::string result;
        size_t traced = 0;
    };
    // Makes the row's call once, either directly or from inside the window's paint message, and
    // returns what was seen. The capture and the trace count cover just the call itself, so
    // messages and reports of the surrounding pass are not charged to the row.
    Outcome Run(const Row& row) {
        Outcome outcome;
        bool ran = false;
        auto call = [&] {
            // Set before the call, so that a second paint of the window, even one that the call
            // itself brings about, does not run the row again.
            ran = true;
            AssertCapture capture;
            // The trace is not cleared between rows. The difference in its length is what counts:
            // 12 entries before and 12 after give 0, meaning that no frame got a message.
            const size_t before = Trace().size();
            outcome.result = row.call();
            outcome.traced = Trace().size() - before;
            for (const CapturedAssert& report : capture.Reports())
                outcome.reports.push_back(report.expression);
        };
        if (row.inPaint) {
            // Other frames of class 0 reach the same hook, so the id is checked. The lambda holds
            // references to locals of Run, which is why the hook is removed before Run returns.
            m_onPaint = [&](uint32_t frameId) {
                if (frameId == m_window && !ran)
                    call();
            };
            // Marks the layers for a rebuild, and the pass that follows sends the paint message
            // which makes the call. Without this a window whose content is up to date might not be
            // painted.
            FrameInvalidateContent(m_window);
            Pass();
            m_onPaint = nullptr;
            // Without this check a row that was never called would fail only for its missing
            // report, which would point at the argument check instead of at the painting.
            EXPECT_TRUE(ran) << row.what << ": the window was not painted";
        } else {
            call();
        }
        return outcome;
    }

    uint32_t m_window = 0;
    HGrMaterial m_material = nullptr;
    HGrModel m_model = nullptr;
    HFrameImageList m_list = nullptr;
    HFrameImageList m_closed = nullptr;
    std::function<void(uint32_t)> m_onPaint;
    int64_t m_keyHeard = -1;
};

// Handle values differ from run to run, so a row compares just whether there is one.
std::string Null(const void* p) {
    return p ? "handle" : "null";
}

} // namespace

// Runs each row between two snapshots of one shared window. The checks in the loop are EXPECTs, so
// one failing row does not hide the others, and each row takes its own first snapshot, so a change
// left by an earlier row is not blamed on a later one.
TEST_F(FrameApiChecksTest, EveryBadArgumentIsReportedByNameAndGoesNoFurther) {
    const float rect[4] = {0, 0, 40, 20};
    const FrameRect frameRect = {0, 0, 40, 20};
    const GrPoint hotSpot = {0, 0};
    const uint32_t w = m_window;
    // Shared by the rows that build a model and set back to null before each. A result of "null"
    // therefore holds both when the call clears the pointer and when it leaves it alone.
    HGrModel out = nullptr;
    auto model = [&out] { return Null(out); };
    // A full reversal: key 0 would map to 116, key 1 to 115, and just key 58 to itself. If the
    // table were taken in spite of its wrong count, nearly the whole remap table in the snapshot
    // would change.
    std::vector<uint32_t> table(FRAME_KEYS);
    for (unsigned i = 0; i < FRAME_KEYS; ++i)
        table[i] = FRAME_KEYS - 1 - i;
    // One key for all buttons, so a mapping that was wrongly taken for modifier 0 would make pad
    // button 3 send 21, the value PadKey would then find.
    std::vector<uint32_t> padKeys(GAMEPAD_BUTTON_COUNT, 21);
    FrameMsgText textRecord = {u"x", 1, {0, 0, 40, 20}, 0, 0, 0, nullptr, nullptr};
    TArray<HGrModel> laidOut;
    FrameVec2 dims = {7, 7}, pos = {7, 7};
    // Meets the three checks on art dims, both sides being powers of two and 64 not less than 32,
    // so rows that test a frame id or a layer fail for that alone.
    const ImgDims pow2 = {64, 32};

    // The columns follow Row: name, whether to call during painting, the call, the expected report
    // and the neutral result, with the dead handle flag left out where it is false. Give a new row
    // one bad argument only, since the complete list of reports is compared and a second one would
    // fail it.
    const std::vector<Row> rows = {
        // A zero frame id, entry by entry.
        {"image, frame 0", false,
         [&] {
             FrameSetContentImage(0, rect, m_list, 0, 1, &out);
             return model();
         },
         "frameId", "null"},
        {"material, frame 0", false,
         [&] {
             FrameSetContentMaterial(0, rect, m_material, {1, 1}, {0, 0}, 1, &out);
             return model();
         },
         "frameId", "null"},
        {"art, frame 0", false,
         [&] {
             FrameSetContentArt(0, rect, kArt, pow2, {0, 0}, {8, 8}, ART_OP, 0, 1, &out);
             return model();
         },
         "frameId", "null"},
        {"sliced art, frame 0", false,
         [&] {
             FrameSetContentArtSliced(0, rect, {4, 4, 4, 4}, kArt, pow2, ART_OP, 0, 1, &out);
             return model();
         },
         "frameId", "null"},
        {"art in thirds, frame 0", false,
         [&] {
             FrameSetContentArtSlicedThirds(0, rect, kArt, pow2, ART_OP, 0, 1, &out);
             return model();
         },
         "frameId", "null"},
        {"outline, frame 0", false,
         [&] {
             // The outline takes a single record: the frame id comes first and the layer fifth, as
             // the matching row for layer 10 shows. The report still names the member.
             FrameSetContentOutline({0, frameRect, 0xFFFFFFFF, ~0u, 1, &out});
             return model();
         },
         "frameId", "null"},
        {"models, frame 0", false,
         [&] {
             FrameSetContentModels(0, 1, &m_model, 1);
             return "";
         },
         "frameId", ""},
        {"content command, frame 0", false,
         [&] {
             FrameContentCommand(0, 0, 0, rect, 1, &out);
             return model();
         },
         "frameId", "null"},
        {"text, frame 0", false,
         [&] {
             FrameSetContentText(0, u"x", 1, frameRect, 0, -1, 0, 0, nullptr, &laidOut, 6);
             // The array is emptied before each row, so a count of 0 means that the call laid out
             // nothing.
             return std::to_string(laidOut.Count());
         },
         "frameId", "0"},
        {"text record, frame 0", false,
         [&] {
             FrameSetContentTextParams(0, &textRecord);
             return "";
         },
         "frameId", ""},
        {"invalidate, frame 0", false,
         [&] {
             FrameInvalidateContent(0);
             return "";
         },
         "frameId", ""},
        {"invalidate layers, frame 0", false,
         [&] {
             FrameInvalidateContentLayers(0, 2);
             return "";
         },
         "frameId", ""},
        {"opacity, frame 0", false,
         [&] {
             FrameSetOpacity(0, 0.5f);
             return "";
         },
         "frameId", ""},
        {"fade, frame 0", false,
         [&] {
             FrameFadeOpacity(0, 1, 0, 1, 0);
             return "";
         },
         "frameId", ""},
        {"text style, frame 0", false,
         [&] {
             FrameSetTextStyle(0, 0);
             return "";
         },
         "frameId", ""},
        {"layout, frame 0", false,
         [&] {
             FrameLayoutText(0, u"x", 1, frameRect, 0, 0, 0, nullptr, &laidOut);
             return std::to_string(laidOut.Count());
         },
         "frameId", "0"},
        {"measure, frame 0", false,
         [&] {
             // Starts at 7 so that the expected (0, 0) proves the call wrote its neutral answer
             // and did not just return early.
             FrameVec2 size = {7, 7};
             FrameMeasureText(&size, 0, u"x", 1, frameRect, 0, 0);
             return Vec(size);
         },
         "frameId", "(0, 0)"},
        {"cursor, frame 0", false,
         [&] {
             FrameSetCursor(0, 1);
             return "";
         },
         "frameId", ""},
        {"cursor art, frame 0", false,
         [&] {
             FrameSetCursorArt(0, kArt, hotSpot);
             return "";
         },
         "frameId", ""},
        {"cursor file, frame 0", false,
         [&] {
             FrameSetCursorFile(0, kArt);
             return "";
         },
         "frameId", ""},
        {"clear cursor, frame 0", false,
         [&] {
             FrameClearCursor(0);
             return "";
         },
         "frameId", ""},
        {"register key, frame 0", false,
         [&] {
             FrameRegisterKey(0, 21, 0);
             return "";
         },
         "frameId", ""},
        {"unregister key, frame 0", false,
         [&] {
             FrameUnregisterKey(0, 21, 0);
             return "";
         },
         "frameId", ""},
        {"register all keys, frame 0", false,
         [&] {
             FrameRegisterAllKeys(0, 0);
             return "";
         },
         "frameId", ""},
        {"unregister all keys, frame 0", false,
         [&] {
             FrameUnregisterAllKeys(0);
             return "";
         },
         "frameId", ""},
        {"unregister keys, frame 0", false,
         [&] {
             FrameUnregisterKeys(0);
             return "";
         },
         "frameId", ""},
        {"drag, frame 0", false,
         [&] {
             // The report carries this entry's own parameter name, sourceFrameId, unlike the
             // frameId of its neighbours.
             FrameDragStart(0, 0, 0, 1, nullptr, 0);
             return "";
         },
         "sourceFrameId", ""},
        {"mouse flags, frame 0", false,
         [&] {
             FrameSetMouseFlags(0, 0x20, 0);
             return "";
         },
         "frameId", ""},
        {"gamepad flags, frame 0", false,
         [&] {
             FrameSetGamepadFlags(0, 8, 0);
             return "";
         },
         "frameId", ""},
        {"raise gamepad frame, frame 0", false,
         [&] {
             FrameRaiseGamepadFrame(0);
             return "";
         },
         "frameId", ""},
        {"gamepad focus point, frame 0", false,
         [&] {
             FrameSetGamepadFocusPoint(0, {1, 1});
             return "";
         },
         "frameId", ""},
        {"title, frame 0", false,
         [&] {
             FrameSetTitle(0, kCoded);
             return "";
         },
         "frameId", ""},
        {"hotkey, frame 0", false,
         [&] {
             FrameSetHotkey(0, kCoded);
             return "";
         },
         "frameId", ""},
        {"get title, frame 0", false, [&] { return Narrow(FrameGetTitle(0)); }, "frameId", "\"\""},
        {"get hotkey, frame 0", false, [&] { return Narrow(FrameGetHotkey(0)); }, "frameId", "\"\""},
        {"tooltip, frame 0", false,
         [&] {
             FrameSetTooltip(0, 0, PlainTipProc, nullptr, 0);
             return "";
         },
         "frameId", ""},
        {"tooltip placement, frame 0", false,
         [&] {
             FrameSetTooltipPlacement(0, 12, 3, {0, 0});
             return "";
         },
         "frameId", ""},
        {"clear tooltip, frame 0", false,
         [&] {
             FrameClearTooltip(0);
             return "";
         },
         "frameId", ""},
        {"has tooltip, frame 0", false, [&] { return std::to_string(FrameHasTooltip(0)); }, "frameId", "0"},
        // A layer of 10, offered where the layers are open.
        {"image, layer 10", true,
         [&] {
             // Called during painting with a valid frame, so the layer number is the one thing
             // left to refuse. A call that went through could take a model and hand it back in
             // out.
             FrameSetContentImage(w, rect, m_list, 0, 10, &out);
             return model();
         },
         "layer < FRAME_CONTENT_LAYERS", "null"},
        {"material, layer 10", true,
         [&] {
             FrameSetContentMaterial(w, rect, m_material, {1, 1}, {0, 0}, 10, &out);
             return model();
         },
         "layer < FRAME_CONTENT_LAYERS", "null"},
        {"art, layer 10", true,
         [&] {
             FrameSetContentArt(w, rect, kArt, pow2, {0, 0}, {8, 8}, ART_OP, 0, 10, &out);
             return model();
         },
         "layer < FRAME_CONTENT_LAYERS", "null"},
        {"sliced art, layer 10", true,
         [&] {
             FrameSetContentArtSliced(w, rect, {4, 4, 4, 4}, kArt, pow2, ART_OP, 0, 10, &out);
             return model();
         },
         "layer < FRAME_CONTENT_LAYERS", "null"},
        {"outline, layer 10", true,
         [&] {
             FrameSetContentOutline({w, frameRect, 0xFFFFFFFF, ~0u, 10, &out});
             return model();
         },
         "layer < FRAME_CONTENT_LAYERS", "null"},
        {"models, layer 10", true,
         [&] {
             FrameSetContentModels(w, 1, &m_model, 10);
             return "";
         },
         "layer < FRAME_CONTENT_LAYERS", ""},
        {"content command, layer 10", true,
         [&] {
             FrameContentCommand(w, 0, 0, rect, 10, &out);
             return model();
         },
         "layer < FRAME_CONTENT_LAYERS", "null"},
        {"text, layer 10", true,
         [&] {
             FrameSetContentText(w, u"x", 1, frameRect, 0, -1, 0, 0, nullptr, &laidOut, 10);
             return std::to_string(laidOut.Count());
         },
         "layer < FRAME_CONTENT_LAYERS", "0"},
        // Art dims that are not powers of two, wider than high.
        {"art 64 x 128", true,
         [&] {
             // Both sides are powers of two, so the two MathIsPow2 checks hold and just the shape
             // is wrong: 64 is less than 128.
             FrameSetContentArt(w, rect, kArt, {64, 128}, {0, 0}, {8, 8}, ART_OP, 0, 1, &out);
             return model();
         },
         "artDims.x >= artDims.y", "null"},
        {"sliced art 64 x 128", true,
         [&] {
             FrameSetContentArtSliced(w, rect, {4, 4, 4, 4}, kArt, {64, 128}, ART_OP, 0, 1, &out);
             return model();
         },
         "artDims.x >= artDims.y", "null"},
        {"art in thirds 64 x 128", true,
         [&] {
             FrameSetContentArtSlicedThirds(w, rect, kArt, {64, 128}, ART_OP, 0, 1, &out);
             return model();
         },
         "artDims.x >= artDims.y", "null"},
        {"art 48 x 32", true,
         [&] {
             // 48 is not less than 32, so the shape check passes, and 32 is a power of two. Only
             // the width fails, as 48 is 32 + 16.
             FrameSetContentArt(w, rect, kArt, {48, 32}, {0, 0}, {8, 8}, ART_OP, 0, 1, &out);
             return model();
         },
         "MathIsPow2(artDims.x)", "null"},
        {"sliced art 48 x 32", true,
         [&] {
             FrameSetContentArtSliced(w, rect, {4, 4, 4, 4}, kArt, {48, 32}, ART_OP, 0, 1, &out);
             return model();
         },
         "MathIsPow2(artDims.x)", "null"},
        {"art in thirds 48 x 32", true,
         [&] {
             FrameSetContentArtSlicedThirds(w, rect, kArt, {48, 32}, ART_OP, 0, 1, &out);
             return model();
         },
         "MathIsPow2(artDims.x)", "null"},
        {"art 64 x 48", true,
         [&] {
             // The width is a power of two and not less than the height, which leaves the height
             // of 48 as the single failure.
             FrameSetContentArt(w, rect, kArt, {64, 48}, {0, 0}, {8, 8}, ART_OP, 0, 1, &out);
             return model();
         },
         "MathIsPow2(artDims.y)", "null"},
        // Opacities outside 0..1 and negative seconds.
        {"opacity -0.5", false,
         [&] {
             // The two ends of the range are separate checks with separate reports, so each needs
             // its own row. Exactly 0 and exactly 1 pass both.
             FrameSetOpacity(w, -0.5f);
             return "";
         },
         "opacity >= 0", ""},
        {"opacity 1.5", false,
         [&] {
             FrameSetOpacity(w, 1.5f);
             return "";
         },
         "opacity <= 1", ""},
        {"fade from -0.1", false,
         [&] {
             // The rows on the source opacity set FRAME_FADE_FROM_SOURCE and keep the target at a
             // valid 0. The rows on the target pass no flags and a valid source of 1.
             FrameFadeOpacity(w, -0.1f, 0, 1, FRAME_FADE_FROM_SOURCE);
             return "";
         },
         "sourceOpacity >= 0", ""},
        {"fade from 1.1", false,
         [&] {
             FrameFadeOpacity(w, 1.1f, 0, 1, FRAME_FADE_FROM_SOURCE);
             return "";
         },
         "sourceOpacity <= 1", ""},
        {"fade to -1", false,
         [&] {
             FrameFadeOpacity(w, 1, -1, 1, 0);
             return "";
         },
         "targetOpacity >= 0", ""},
        {"fade to 2", false,
         [&] {
             FrameFadeOpacity(w, 1, 2, 1, 0);
             return "";
         },
         "targetOpacity <= 1", ""},
        {"fade over -1 s", false,
         [&] {
             FrameFadeOpacity(w, 1, 0, -1, 0);
             return "";
         },
         "seconds >= 0", ""},
        // Other arguments of the content and text entries.
        {"models without an array", true,
         [&] {
             // With a count of 2 and no array, both halves of the check are false. A count of 0
             // would satisfy it even with a null array.
             FrameSetContentModels(w, 2, nullptr, 1);
             return "";
         },
         "!modelCount || models", ""},
        {"invalidate no layer", false,
         [&] {
             // An empty set of layers is reported as a mistake and not accepted as a request to do
             // nothing.
             FrameInvalidateContentLayers(w, 0);
             return "";
         },
         "flags", ""},
        {"font height of the default style", false,
         [&] { return std::to_string(FrameTextStyleGetFontHeight(FRAME_TEXT_STYLE_DEFAULT)); },
         "style != FRAME_TEXT_STYLE_DEFAULT", std::to_string(0.0f)},
        {"set the default style", false,
         [&] {
             FrameSetTextStyle(w, FRAME_TEXT_STYLE_DEFAULT);
             return "";
         },
         "style != FRAME_TEXT_STYLE_DEFAULT", ""},
        // A null image list.
        {"image of a null list", true,
         [&] {
             FrameSetContentImage(w, rect, nullptr, 0, 1, &out);
             return model();
         },
         "imgList", "null"},
        {"art list without art", false,
         [&] {
             return Null(FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, 0, {8, 8}, {64, 64}, nullptr, 4));
         },
         "artFilename", "null"},
        {"add layer, null", false,
         [&] {
             FrameImageListAddLayer(nullptr, GR_FORMAT_ARGB8888, ART_OP, 0);
             return "";
         },
         "imgList", ""},
        {"alloc, null", false, [&] { return std::to_string(FrameImageListAllocIndex(nullptr)); }, "imgList", "0"},
        {"free, null", false,
         [&] {
             FrameImageListFreeIndex(nullptr, 0);
             return "";
         },
         "imgList", ""},
        {"get image, null", false, [&] { return Null(FrameImageListGetImage(nullptr, 0, &dims, &pos)) + Vec(dims); },
         "imgList", "null(7, 7)"},
        {"image dims, null", false,
         [&] {
             const ImgDims d = FrameImageListGetImageDims(nullptr);
             return std::to_string(d.x) + "x" + std::to_string(d.y);
         },
         "imgList", "0x0"},
        {"image texture, null", false, [&] { return Null(FrameImageListCreateImageTexture(nullptr, 0, &dims, &pos)); },
         "imgList", "null"},
        {"copy to null", false,
         [&] {
             // The other list is valid in this row and in the next, so the reported name tells
             // which of the two was null.
             FrameImageListCopyImage(nullptr, 0, m_list, 0, 0);
             return "";
         },
         "dstList", ""},
        {"copy from null", false,
         [&] {
             FrameImageListCopyImage(m_list, 0, nullptr, 0, 0);
             return "";
         },
         "srcList", ""},
        {"set texture value, null", false,
         [&] {
             FrameImageListSetTextureValue(nullptr, 0, 0);
             return "";
         },
         "imgList", ""},
        {"get image without dims", false, [&] { return Null(FrameImageListGetImage(m_list, 0, nullptr, &pos)); },
         "texDims", "null"},
        // A closed image list.
        {"image of a closed list", true,
         [&] {
             // A closed handle is not null, so it gets past the imgList check and is caught when
             // the handle is looked up. That gives two reports, the handle table's own and then
             // the one on the pointer it gave back.
             FrameSetContentImage(w, rect, m_closed, 0, 1, &out);
             return model();
         },
         "ptr", "null", true},
        {"alloc, closed", false, [&] { return std::to_string(FrameImageListAllocIndex(m_closed)); }, "ptr", "0", true},
        {"get image, closed", false, [&] { return Null(FrameImageListGetImage(m_closed, 0, &dims, &pos)); }, "ptr",
         "null", true},
        {"add layer, closed", false,
         [&] {
             FrameImageListAddLayer(m_closed, GR_FORMAT_ARGB8888, ART_OP, 0);
             return "";
         },
         "ptr", "", true},
        {"copy from closed", false,
         [&] {
             FrameImageListCopyImage(m_list, 0, m_closed, 0, 0);
             return "";
         },
         "ptr", "", true},
        // Keyboard.
        {"remap table of 116", false,
         [&] { return std::to_string(FrameSetKeyRemapTable(FRAME_KEYS - 1, table.data())); },
         "count == arrsize(s_remapTable)", "0"},
        {"read remap table into 116", false,
         [&] {
             // Filled with 7 so that a write shows. The result is stored before into[0] is read,
             // and "0,7" means that the call failed and left the first entry as it was.
             std::vector<uint32_t> into(FRAME_KEYS, 7);
             const int ok = FrameGetKeyRemapTable(FRAME_KEYS - 1, into.data());
             return std::to_string(ok) + "," + std::to_string(into[0]);
         },
         "count == arrsize(s_remapTable)", "0,7"},
        {"key mapping without an index", false,
         [&] {
             uint32_t osKey = 7;
             return std::to_string(FrameEnumKeyMapping(21, nullptr, &osKey)) + "," + std::to_string(osKey);
         },
         "enumIndex", "0,7"},
        {"key mapping without an output", false,
         [&] {
             unsigned index = 0;
             return std::to_string(FrameEnumKeyMapping(21, &index, nullptr)) + "," + std::to_string(index);
         },
         "osKey", "0,0"},
        // Gamepad.
        {"gamepad mapping of 16 buttons", false,
         [&] {
             // The array has the full 17 entries; only the count passed is one short.
             FrameSetGamepadMapping(0, GAMEPAD_BUTTON_COUNT - 1, padKeys.data());
             return "";
         },
         "buttonsCount == GAMEPAD_BUTTON_COUNT", ""},
        {"gamepad mapping of modifier 3", false,
         [&] {
             // The count is right here, which leaves the modifier as the only thing to refuse.
             FrameSetGamepadMapping(3, GAMEPAD_BUTTON_COUNT, padKeys.data());
             return "";
         },
         "IsValidModifier(modifier)", ""},
        // Cursors.
        {"system cursor 6", false,
         [&] {
             // FRAME_CURSORS is the first index past the end, and the check is a strict less-than.
             FrameSetSystemCursorArt(FRAME_CURSORS, kArt, hotSpot);
             return "";
         },
         "cursor < FRAME_CURSORS", ""},
        {"system cursor without a file", false,
         [&] {
             FrameSetSystemCursorArt(1, nullptr, hotSpot);
             return "";
         },
         "filename", ""},
        {"cursor texture null", false,
         [&] {
             FrameSetCursorTexture(w, nullptr);
             return "";
         },
         "texture", ""},
        // Tooltips.
        {"tooltip without a procedure", false,
         [&] {
             FrameSetTooltip(w, 0, nullptr, nullptr, 0);
             return "";
         },
         "frameProc", ""},
        {"tooltip bytes without data", false,
         [&] {
             // Four bytes are promised with no data behind them. Null data with a size of 0 passes
             // this check, which is why the tooltip rows above can leave both empty.
             FrameSetTooltip(w, 0, PlainTipProc, nullptr, 4);
             return "";
         },
         "!createBytes || createParam", ""},
        // Nonclient texts.
        {"null title", false,
         [&] {
             FrameSetTitle(w, nullptr);
             return "";
         },
         "encodedTitle", ""},
        {"null hotkey", false,
         [&] {
             FrameSetHotkey(w, nullptr);
             return "";
         },
         "encodedHotkey", ""},
        // The event layer's state.
        {"button 5", false, [&] { return std::to_string(FrameGetButtonState(BUTTONS)); }, "button < BUTTONS", "0"},
        {"key 117", false, [&] { return std::to_string(FrameGetKeyState(KEYS)); }, "key < KEYS", "0"},
        {"toggle of key 117", false, [&] { return std::to_string(FrameGetKeyToggle(KEYS)); }, "key < KEYS", "0"},
        // The platform answers the toggle of Caps Lock alone.
        {"toggle of key 6", false, [&] { return std::to_string(FrameGetKeyToggle(OS_KEY_CAPS_LOCK + 1)); },
         "No valid case for switch variable 'key'", "0"},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Taken before the outputs are reset and the call is made. Its pass also lets work left
        // over from the previous row settle, so that this work does not count as a change made by
        // this one.
        const Snapshot before = Take();
        out = nullptr;
        ArrayClear(&laidOut);
        const Outcome outcome = Run(row);
        std::vector<std::string> expected = {row.report};
        // For a closed list the expected reports become "rec->object" and then "ptr". The order
        // matters, because the lists are compared element by element.
        if (row.deadHandle)
            expected.insert(expected.begin(), "rec->object");
        EXPECT_EQ(outcome.reports, expected) << "one report, by the argument's name";
        EXPECT_EQ(outcome.result, row.neutral);
        EXPECT_EQ(outcome.traced, 0u) << "a message reached a frame";
        // The second snapshot runs a pass before it reads, so an effect that was only queued or
        // started by the call, such as a fade, shows as well.
        EXPECT_TRUE(Take() == before) << "the call changed the frame system";
    }
}

// ---- answers of 0 that are no failure ---------------------------------------------------------

TEST_F(FrameApiChecksTest, QueriesWithNothingToAnswerGiveZeroWithoutAReport) {
    const uint32_t labelled = Make<0>("labelled");
    FrameSetHotkey(labelled, kCoded); // a record of texts, with no title in it
    // Started after the label is set, so that just the reports of the queries below are caught.
    AssertCapture reports;
    EXPECT_EQ(Narrow(FrameGetTitle(m_window)), "\"\"") << "a frame that never had a title";
    EXPECT_EQ(Narrow(FrameGetTitle(labelled)), "\"\"") << "a frame with a hotkey label but no title";
    EXPECT_EQ(Narrow(FrameGetHotkey(labelled)), "\"\"") << "a label still being decoded";
    // Reading the opacity of frame 0 is a plain question with the answer 0, whereas setting it is
    // reported, as the table above shows.
    EXPECT_EQ(FrameGetOpacity(0), 0.0f);
    EXPECT_EQ(FrameGetFontHeight(0), 0.0f);
    // Nothing laid out leaves the layout's bounds inverted: the measure is (0, 0), not
    // the negative extent of the inverted rectangle.
    FrameVec2 size = {7, 7};
    // The length is far larger than the literal, so the end of the text has to come from its
    // terminator. The size still holds 7s here, so (0, 0) has to be written by the call.
    FrameMeasureText(&size, m_window, u"", 0xFFFFFFFF, FrameRect{10, 20, 110, 80}, 0, 0);
    EXPECT_EQ(Vec(size), "(0, 0)");
    EXPECT_TRUE(reports.Reports().empty());
    // The same calls where there is something to answer.
    EXPECT_GT(FrameGetOpacity(m_window), 0.0f);
    EXPECT_GT(FrameGetFontHeight(m_window), 0.0f);
    // The size holds (0, 0) from the empty measure, so positive values can only come from this
    // call.
    FrameMeasureText(&size, m_window, u"ab", 0xFFFFFFFF, FrameRect{10, 20, 110, 80}, 0, 0);
    EXPECT_GT(size.x, 0.0f);
    EXPECT_GT(size.y, 0.0f);
}

// ---- the event layer's input state --------------------------------------------------------------

namespace {

// Client pixels of a point inside the test window, which spans 10..110 x 10..60 units.
constexpr int kInsideX = 50, kInsideY = 560;

} // namespace

// Adds a modelled game window to the frame fixture. A test injects a key or a button into that
// window; its procedure passes the input on, EvtOsPump turns it into events on the context's
// queue, and DeliverQueued hands those to the frames. Nothing reaches a frame before PumpInput is
// called.
class FrameInputStateTest : public FrameApiChecksTest {
protected:
    void SetUp() override {
        // Comes before the base SetUp because the state it clears belongs to the process and may
        // be left over from an earlier test.
        ResetInput();
        FrameApiChecksTest::SetUp();
        m_game = PlatWindowCreate(u"QvGame", u"Veldrun", true);
        // A failure here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_NE(m_game, 0u);
        PlatWindowSetProc(m_game, OsInputWindowProc); // the game window hands its input on
        PlatWindowSetClientRect(m_game, 0, 0, 800, 600);
        PlatWindowSetFocus(m_game);
        // The size message packs the height into the upper 16 bits and the width into the lower:
        // 600 and 800 give 0x02580320. Sending it as a message lets the event layer learn the size
        // in the same way as the rest of its input.
        PlatWindowPostMessage(m_game, PLAT_WM_SIZE, 0, (intptr_t)(600u << 16 | 800u));
        PumpInput();
        Pass(); // the size event queued every frame for layout again
        // Heard searches the whole trace, so the messages of the setup have to go before a test
        // starts.
        Trace().clear();
    }
    void TearDown() override {
        ResetInput(); // nothing left for the interactive pumps of the context's end
        FrameApiChecksTest::TearDown();
        // Once more after the base teardown, so that nothing which arrived while the context was
        // ending is left for the next test.
        ResetInput();
    }
    // Clears the three places that remember input: the window model, the platform's input layer
    // and the event layer. It uses no member of the fixture, so it can run before a context exists
    // and after it is gone.
    static void ResetInput() {
        PlatWindowResetModel();
        OsInputResetForTests();
        EvtOsResetForTests();
    }
    // One step's input: the window's messages become events, delivered to the frame
    // system as the loop delivers them.
    void PumpInput() {
        // Pumping has to come first, since it fills the queue that the next line delivers.
        EvtOsPump(m_context);
        DeliverQueued(&m_context->input);
    }
    // Looks for the window's entry for one message anywhere since the trace was last cleared. It
    // tells whether the message came, not how often or when, so a test for an absent message needs
    // a trace without an earlier one.
    bool Heard(uint32_t msgId) const {
        const std::string entry = "window.C0:" + std::to_string(msgId);
        return std::find(Trace().begin(), Trace().end(), entry) != Trace().end();
    }
    // 0 stands for no window, the value that SetUp refuses from PlatWindowCreate.
    uint32_t m_game = 0;
};

TEST_F(FrameInputStateTest, KeysButtonsAndTogglesFollowTheWindowModel) {
    PlatWindowInjectKey(m_game, 0x39, false, true, false); // Space down
    PumpInput();
    EXPECT_TRUE(FrameGetKeyState(OS_KEY_SPACE));
    // Only the second flag differs from the press above, so it is the one that tells down from up.
    PlatWindowInjectKey(m_game, 0x39, false, false, false);
    PumpInput();
    EXPECT_FALSE(FrameGetKeyState(OS_KEY_SPACE));

    // Client y counts down from the top while the frame's units count up: 560 in a client area 600
    // high is 40 units from the bottom, within the window's 10 to 60. The x of 50 lies within 10
    // to 110.
    PlatWindowInjectButton(m_game, 2, true, false, kInsideX, kInsideY);
    PumpInput();
    EXPECT_TRUE(FrameGetButtonState(2));
    // A different button stays up, so the state is kept for each button and is not one shared
    // flag.
    EXPECT_FALSE(FrameGetButtonState(0));
    PlatWindowInjectButton(m_game, 2, false, false, kInsideX, kInsideY);
    PumpInput();
    EXPECT_FALSE(FrameGetButtonState(2));

    // There is no pump between setting the toggle and reading it: the query asks the platform
    // directly, unlike key and button states, which follow the delivered events.
    PlatWindowSetKeyToggled(PLAT_VK_CAPITAL, true);
    EXPECT_TRUE(FrameGetKeyToggle(OS_KEY_CAPS_LOCK));
    PlatWindowSetKeyToggled(PLAT_VK_CAPITAL, false);
    EXPECT_FALSE(FrameGetKeyToggle(OS_KEY_CAPS_LOCK));
}

TEST_F(FrameInputStateTest, ReleasingTheCaptureEndsTheFramesPress) {
    PlatWindowInjectButton(m_game, 0, true, false, kInsideX, kInsideY);
    PumpInput();
    ASSERT_TRUE(Heard(FRAME_MSG_MOUSE_DOWN)) << "the press reached the window";
    // The press made the game window take the capture. This must hold first, or the check below
    // that it was given up would prove nothing.
    ASSERT_EQ(PlatWindowGetCapture(), m_game);

    AssertCapture reports;
    // Works in two steps: the platform's capture is dropped inside the call, while the frame hears
    // its mouse-up only when the next pump delivers the resulting event.
    FrameReleaseButtonCapture(0);
    EXPECT_EQ(PlatWindowGetCapture(), 0u);
    EXPECT_FALSE(Heard(FRAME_MSG_MOUSE_UP)) << "the release comes with the next pump";
    PumpInput();
    EXPECT_TRUE(Heard(FRAME_MSG_MOUSE_UP));
    EXPECT_FALSE(FrameGetButtonState(0));
    // A button was held when the capture was released, so the call had no reason to report
    // anything. The end of the next test shows the opposite case.
    EXPECT_TRUE(reports.Reports().empty());
}

TEST_F(FrameInputStateTest, AReplayKeepsTheCaptureAndNoButtonHeldIsReported) {
    PlatWindowInjectButton(m_game, 0, true, false, kInsideX, kInsideY);
    PumpInput();
    // Set after the press was delivered, so the button is already held and captured when the
    // replay begins.
    m_context->flags |= EVENT_FLAG_PLAYBACK;
    {
        AssertCapture reports;
        FrameReleaseButtonCapture(0);
        EXPECT_TRUE(reports.Reports().empty());
    }
    EXPECT_EQ(PlatWindowGetCapture(), m_game);
    // The release normally reaches the frame one pump late, so the checks for an absent mouse-up
    // and a held button mean something only after this pump.
    PumpInput();
    EXPECT_FALSE(Heard(FRAME_MSG_MOUSE_UP));
    EXPECT_TRUE(FrameGetButtonState(0));
    // Cleared so that the last part tests a release with no button held, without the replay rule
    // getting in the way.
    m_context->flags &= ~EVENT_FLAG_PLAYBACK;

    PlatWindowInjectButton(m_game, 0, false, false, kInsideX, kInsideY);
    PumpInput();
    // Confirms that the button is up and the capture gone, so that the report expected below can
    // only come from having nothing to release.
    ASSERT_FALSE(FrameGetButtonState(0));
    ASSERT_EQ(PlatWindowGetCapture(), 0u);
    AssertCapture reports;
    FrameReleaseButtonCapture(0);
    // An ASSERT, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(reports.Reports().size(), 1u);
    EXPECT_EQ(reports.Reports()[0].expression, "s_asyncState.buttonState");
}

} // namespace FrApiChecksTestLocal
