// Fuzz target for what the server tells the compass about drawings and markers: a
// compass frame takes the drawing knots of other players (the record of UI message
// 0x1000009c: owner, stroke, a knot count that may exceed what a message holds, knot
// coordinates of any value), routes of any floats, map markers (ids up to and beyond
// the id limit, positions of any bit pattern, colour and icon ids, flags) with their
// refresh messages, an explored grid of any size, and frames on a clock the input
// moves. Nothing may read outside an array (ASan, UBSan), and no input may reach an
// assertion.
//
// Input: a header (grid width and height bytes, then grid words until the count the
// next byte gives), then operations, each a byte whose low 3 bits pick the operation;
// the bytes after it are its values.
#include "Engine/Frame/FrLocal.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzReader.h"
#include "Game/Ui/Game/Compass/CompassLocal.h"

#include <cstdlib>
#include <map>
#include <vector>

namespace CompassKnotsFuzz {

FuzzFrames s_frames;
FuzzScratch s_scratch; // the data archive's file
uint32_t s_nowMs;
std::map<uint32_t, CharCliMarker> s_markers;
uint32_t s_dims[2];
std::vector<uint32_t> s_bits;
float s_mapRect[4];
bool s_revealed;

void Install() {
    CompassSources* s = CompassGetSources();
    s->missionMap = []() -> uint32_t { return 1; };
    s->isObserver = [] { return false; };
    s->heroCount = []() -> uint32_t { return 0; };
    s->hero = [](uint32_t, uint32_t*, CharCliPoint*) { return false; };
    s->partyFlag = [](CharCliPoint* out) { *out = CharCliPoint{INFINITY, INFINITY, 0, 0}; };
    s->partyFlag7 = [] { return false; };
    s->focusAgent = []() -> uint32_t { return 1; };
    s->focusMarker = []() -> uint32_t { return 0; };
    s->agentPosition = [](uint32_t agent, float out[2]) {
        out[0] = out[1] = 0;
        return agent == 1;
    };
    s->markerPosition = [](uint32_t, float*) { return false; };
    s->lookVector = [](float out[3]) {
        out[0] = 0;
        out[1] = 1;
        out[2] = 0;
    };
    s->locked = [] { return false; };
    s->uiSound = [](uint32_t) {};
    s->pingSound = [](uint32_t) -> HSound { return nullptr; };
    s->nowMs = [] { return s_nowMs; };
    s->drawSend = [](uint32_t, uint32_t count, const int32_t (*)[2]) {
        if (count > CHAR_COMPASS_KNOTS)
            abort();
    };
    s->mapRect = [](float rect[4]) {
        for (int i = 0; i < 4; ++i)
            rect[i] = s_mapRect[i];
    };
    s->missionRow = []() -> const ConstMissionClientData* { return nullptr; };
    s->imageLoad = [](const char16_t*, void***, uint32_t**, unsigned*, ImgDims*, unsigned*) { return 0; };
    s->marker = [](uint32_t id, CharCliMarker* out) {
        auto it = s_markers.find(id);
        if (it == s_markers.end())
            return false;
        *out = it->second;
        return true;
    };
    s->markerEnum = [](uint32_t* iterator, CharCliMarker* out) {
        auto it = s_markers.upper_bound(*iterator);
        if (it == s_markers.end())
            return false;
        *iterator = it->first;
        *out = it->second;
        return true;
    };
    s->exploredDims = [](uint32_t dims[2]) {
        dims[0] = s_dims[0];
        dims[1] = s_dims[1];
    };
    s->exploredBits = [](uint32_t* words) -> const uint32_t* {
        *words = (uint32_t)s_bits.size();
        return s_bits.empty() ? nullptr : s_bits.data();
    };
    s->fullyRevealed = [] { return s_revealed; };
    s->colour = [](uint32_t id) -> const ConstColorShift* {
        static const ConstColorShift s_shift = {0.1f, 1, 0.5f, 1, 1};
        return id % 3 ? &s_shift : nullptr;
    };
    s->collect = [](uint32_t, std::vector<uint32_t>* out) { out->assign({1}); };
    s->agentColour = [](uint32_t) { return 0xFFFFFFFFu; };
    s->selectTarget = []() -> uint32_t { return 1; };
    s->activeQuest = [](uint32_t*, CharCliPoint*) { return false; };
}

void Setup(FuzzReader* in) {
    s_nowMs = in->U32();
    s_markers.clear();
    s_dims[0] = in->U8();
    s_dims[1] = in->U8();
    s_bits.assign(in->U8(), 0);
    for (uint32_t& word : s_bits)
        word = in->U32();
    for (float& v : s_mapRect)
        v = (float)(int16_t)in->U16() * 96;
    s_revealed = in->U8() & 1;
}

void Marker(FuzzReader* in) {
    CharCliMarker m = {};
    m.id = in->U8() & 1 ? in->U32() : in->U8();
    m.x = in->F32();
    m.y = in->F32();
    m.a = in->U8();
    m.b = in->U8();
    m.c = in->U8() & 1 ? 0 : 1000 + in->U8();
    m.name = u"Marker";
    if (in->U8() & 1)
        s_markers.erase(m.id);
    else if (m.id)
        s_markers[m.id] = m;
    FrameBroadcastMessage(0x1000008f, (void*)(uintptr_t)m.id, nullptr);
}

void Knots(FuzzReader* in) {
    CharCliKnots knots = {};
    knots.a = in->U8() % 4;
    knots.b = in->U8() % 12;
    knots.count = in->U8() % 20;
    std::vector<int32_t> pairs(2 * (size_t)knots.count);
    for (int32_t& v : pairs)
        v = in->U8() & 1 ? (int32_t)in->U32() : (int16_t)in->U16();
    knots.knots = pairs.empty() ? nullptr : pairs.data();
    FrameBroadcastMessage(0x1000009c, &knots, nullptr);
}

void Route(FuzzReader* in, uint32_t compass) {
    const uint32_t count = in->U8() % 40;
    std::vector<float> points(4 * (size_t)count);
    for (float& v : points)
        v = in->F32();
    const struct {
        uint32_t count;
        const float* points;
    } path = {count, points.empty() ? nullptr : points.data()};
    FrameSendMessage(compass, COMPASS_MSG_SHOW_PATH, (void*)&path, nullptr);
}

void Mouse(FuzzReader* in, uint32_t compass) {
    static const uint32_t s_ids[] = {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_MOVE, FRAME_MSG_MOUSE_UP};
    FrameMsgMouse mouse = {};
    const uint32_t kind = in->U8() % 3;
    mouse.point = FrameVec2{(float)(in->U8() % 240), (float)(in->U8() % 260)};
    s_nowMs += in->U8();
    FrameDispatch(Frame::FromId(compass), s_ids[kind], &mouse, nullptr);
}

void Run(FuzzReader* in) {
    Install();
    Setup(in);
    const uint32_t compass = FrameCreate(0, 0, 13, CompassProc, nullptr, u"Compass");
    FrameMove(compass, FrameVec2{100, 100}, FrameVec2{220, 242});
    FrameLayoutPass();
    FrameContentAdvance(0.016f);
    for (unsigned ops = 0; ops < 300 && !in->AtEnd(); ++ops) {
        switch (in->U8() & 7) {
            case 0:
            case 1:
                Knots(in);
                break;
            case 2:
                Marker(in);
                break;
            case 3:
                s_dims[0] = in->U8();
                s_dims[1] = in->U8();
                FrameBroadcastMessage(0x1000008e, nullptr, nullptr);
                break;
            case 4:
                Route(in, compass);
                break;
            case 5:
                Mouse(in, compass);
                break;
            default: {
                s_nowMs += in->U16();
                const FrameMsgRendered rendered = {(float)in->U8() / 255};
                FrameLayoutPass();
                FrameContentAdvance(0.016f);
                FrameBroadcastInternal(FRAME_MSG_RENDERED, &rendered, nullptr);
                break;
            }
        }
    }
    FrameDestroy(compass);
    CompassSourcesReset();
}

} // namespace CompassKnotsFuzz

// The start-up tables, assertions that abort and an empty default archive (the art is
// looked up and not found).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        if (!FuzzLoaderStart(&CompassKnotsFuzz::s_scratch, "CompassKnots", "Qv.dat"))
            abort();
        atexit(StartupShutdown);
        if (!FuzzArchiveDefaultOpen(&CompassKnotsFuzz::s_scratch))
            abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    FuzzFramesBegin(&CompassKnotsFuzz::s_frames);
    FuzzReader in = {data, size};
    CompassKnotsFuzz::Run(&in);
    FuzzFramesEnd(&CompassKnotsFuzz::s_frames);
    return 0;
}
