// GmPerf: the performance frame: a line of graphics and network counters over a graph of
// the sound statistics, shown while the command line asks for it.
//
// Guarantees: every Perf frame shows the same text; the frames share one sound graph and
// one refresh timer, made with the first frame and removed with the last, so no timer
// outlives them and no frame waits for a timer of its own. A frame's text is decoded
// anew when the language changes.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/Msg.h"

#include <algorithm>
#include <vector>

namespace GmPerfLocal {

constexpr uint32_t TEXT_LAYER = 6, TEXT_LAYER_MASK = 1u << TEXT_LAYER;
constexpr uint32_t TEXT_FLAGS = FRAME_TEXT_SINGLE_LINE, TEXT_COLOR = 0xffffffff;
constexpr float REFRESH_SECONDS = 1.0f;
// A cache of 52428800 bytes is plotted as 50, which fits the graph's range of 0 to 100.
constexpr float CACHE_BYTES_SCALE = 1048576.0f; // the cache is plotted in MiB
// Names and colours are matched by index, and Sample passes the same index to sndStat. A change of
// order here must follow the order of the sound statistics.
const char16_t* const s_seriesNames[GM_PERF_SERIES] = {u"Sounds", u"Streams", u"Scripts", u"Memory", u"Cache Misses"};
const uint32_t s_seriesColors[GM_PERF_SERIES] = {0xff00ff00, 0xffffff40, 0xff8080ff, 0xffff0000, 0xffff00ff};
const float s_range[2] = {0, 100};

struct PerfRecord {
    // Kept after decoding so that a language change can decode it again without waiting for the
    // next refresh.
    TArray<char16_t> coded;
    // Empty only until the first decoded text arrives. After that it holds at least a terminator.
    TArray<char16_t> decoded;
    uint32_t frameId = 0;
};

// Every Perf frame's record, in the order the frames were made.
std::vector<PerfRecord*>& Records() {
    static std::vector<PerfRecord*>* s_records = new std::vector<PerfRecord*>();
    return *s_records;
}
// Null while no Perf frame exists; Sample then adds no point.
HGrPerfGraph s_graph;

const GmPerfSources s_defaults = {GrPerfGetCounter, MsgPerfGetCounter, SndGetStat};
GmPerfSources s_sources = s_defaults;

PerfRecord* RecordOf(uint32_t frameId) {
    for (PerfRecord* record : Records())
        if (record->frameId == frameId)
            return record;
    return nullptr;
}

// Adds the frame's record, and with the first record also makes the shared graph and starts the
// timer. Later frames get their text at the next refresh.
void Create(uint32_t frameId) {
    FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
    FrameSubscribe(frameId, FRAME_MSG_RENDERED);
    FrameSubscribe(frameId, FRAME_MSG_LANGUAGE);
    PerfRecord* record = new PerfRecord();
    record->frameId = frameId;
    Records().push_back(record);
    // The record is already in the list, so a size of one means this is the first frame.
    if (Records().size() != 1)
        return;
    s_graph = GrPerfGraphCreate(u"Sounds", GM_PERF_SERIES, s_seriesNames, s_seriesColors, s_range, 0, nullptr);
    // The zero delay fills the first text without waiting a whole refresh interval; GmPerfRefresh
    // then re-arms itself.
    EventTimerAdd(0, GmPerfRefresh, 0);
}

void Destroy(uint32_t frameId) {
    std::vector<PerfRecord*>& records = Records();
    auto it = std::find_if(records.begin(), records.end(), [frameId](PerfRecord* r) { return r->frameId == frameId; });
    if (it == records.end())
        return;
    delete *it;
    records.erase(it);
    if (!records.empty())
        return;
    // The function and the parameter 0 must match those given to EventTimerAdd, here and in
    // GmPerfRefresh, for the pending timer to be found.
    EventTimerRemove(GmPerfRefresh, 0);
    if (s_graph) {
        HandleClose(s_graph);
        // Cleared so that GmPerfGetGraph does not hand out a closed handle after the last frame is
        // gone.
        s_graph = nullptr;
    }
}

void Sample() {
    if (!s_graph)
        return;
    float values[GM_PERF_SERIES];
    for (unsigned i = 0; i < GM_PERF_SERIES; ++i)
        values[i] = (float)s_sources.sndStat(i);
    // Only this series arrives in bytes; the others are plotted as read.
    values[SND_STAT_CACHE_BYTES] /= CACHE_BYTES_SCALE;
    GrPerfGraphAddPoint(s_graph, values);
}

// The text with its terminator.
void Assign(TArray<char16_t>* array, const char16_t* text) {
    // Emptied first because ArrayAppend adds to what is there. Even an empty text leaves a count
    // of one, so a zero count means that nothing was ever assigned.
    ArraySetCount(array, 0);
    ArrayAppend(array, text, StrLen(text) + 1);
}

void Paint(uint32_t frameId, const PerfRecord* record, const FrameMsgPaint* paint) {
    if (!(paint->layers & TEXT_LAYER_MASK) || !record->decoded.Count())
        return;
    FrameSetContentText(frameId, record->decoded.Data(), 0xFFFFFFFF, FrameRect{0, 0, paint->width, paint->height},
                        TEXT_FLAGS, FRAME_TEXT_STYLE_DEFAULT, 0, TEXT_COLOR, nullptr, nullptr, TEXT_LAYER);
}

void Decoded(uint32_t frameId, PerfRecord* record, const FrameMsgTextDecoded* decoded) {
    const char16_t* text = decoded->text ? decoded->text : u"";
    Assign(&record->decoded, text);
    // Only the text layer is redrawn, but the new text may need another size, hence the resize
    // request as well.
    FrameInvalidateContentLayers(frameId, TEXT_LAYER_MASK);
    FrameRequestResize(frameId);
}

// Only requests the decoding; the result comes back as FRAME_MSG_TEXT_DECODED. Before the first
// refresh there is no coded text and nothing is requested.
void Decode(const PerfRecord* record) {
    if (record->coded.Count())
        FrameTextDecode(record->frameId, record->coded.Data(), 0);
}

} // namespace GmPerfLocal

// Builds the coded text once and copies it into each record, so all frames show the same sample.
// The third number is the larger of the two network counters: 12 sent and 30 received shows 30.
void GmPerfRefresh(EventDispatch*, const void*) {
    using namespace GmPerfLocal;
    const uint32_t send = s_sources.msgCounter(MSG_PERF_SEND), recv = s_sources.msgCounter(MSG_PERF_RECV);
    const char16_t* text =
        TextMakeCodedParams(GM_PERF_TEXT, {TextParamNumber(PARAM_NUM1, s_sources.grCounter(GR_COUNTER_TRIANGLES, 2)),
                                           TextParamNumber(PARAM_NUM2, s_sources.grCounter(GR_COUNTER_FRAMES, 3)),
                                           TextParamNumber(PARAM_NUM3, std::max(send, recv))});
    for (PerfRecord* record : Records()) {
        Assign(&record->coded, text);
        Decode(record);
    }
    // The timer is added again on each run, which keeps the refresh going until Destroy removes it
    // with the last frame.
    EventTimerAdd(REFRESH_SECONDS, GmPerfRefresh, 0);
}

HGrPerfGraph GmPerfGetGraph() {
    return GmPerfLocal::s_graph;
}

// Null means the frame has no record, and an empty string means nothing is decoded yet. The
// pointer leads into the record, so it must not be kept past the next decoding or the frame's
// destruction.
const char16_t* GmPerfGetText(uint32_t frameId) {
    const GmPerfLocal::PerfRecord* record = GmPerfLocal::RecordOf(frameId);
    return record ? (record->decoded.Count() ? record->decoded.Data() : u"") : nullptr;
}

// The table is copied, so the caller's need not outlive the call. Null restores the engine's own
// counters.
void GmPerfSetSources(const GmPerfSources* sources) {
    GmPerfLocal::s_sources = sources ? *sources : GmPerfLocal::s_defaults;
}

// Gives the live table: a change made through it takes effect at the next refresh or sample.
GmPerfSources* GmPerfGetSources() {
    return &GmPerfLocal::s_sources;
}

int32_t GmPerfProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmPerfLocal;
    if (!hdr->frameId)
        return 0;
    const uint32_t frameId = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        Create(frameId);
        return FrameDefProc(hdr, msg, result);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        Destroy(frameId);
        return FrameDefProc(hdr, msg, result);
    }
    PerfRecord* record = RecordOf(frameId);
    if (!record)
        return FrameDefProc(hdr, msg, result);
    ASSERTMSG(frameId == record->frameId, "frameId == prop->frameId");
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT:
            if (msg)
                Paint(frameId, record, (const FrameMsgPaint*)msg);
            break;
        // Another text style can change both the size and the look of the line, so it is measured
        // and drawn again.
        case FRAME_MSG_TEXT_STYLE:
            FrameRequestResize(frameId);
            FrameInvalidateContent(frameId);
            break;
        case FRAME_MSG_TEXT_DECODED:
            if (msg)
                Decoded(frameId, record, (const FrameMsgTextDecoded*)msg);
            return 0;
        case FRAME_MSG_LANGUAGE:
            Decode(record);
            break;
        case FRAME_MSG_RENDERED:
            Sample();
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
