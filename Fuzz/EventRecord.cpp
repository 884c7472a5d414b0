// Fuzz target for event records from outside: the header and record parser, then a
// whole replay of the bytes through EventPostStream into a playback context. No
// input may crash, read past the data, hand a handler a payload of another size
// than the record table gives, or keep the context from ending.
//
// Input: the bytes of a record file. The first byte, when present, also picks where
// the records are cut in two feeds, so records split across feeds are reached.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Startup/EngineStartup.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void NoSleep(uint32_t) {}
void NoExit() {}
void NoRegister(bool) {}

bool s_ready;

void Ready() {
    if (s_ready)
        return;
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    s_ready = true;
}

// Every handler checks that its payload has the size the record table allows.
void Check(EventDispatch* d, const void* data) {
    if (d->id < EVT_REC_IDS && g_evtRecSize[d->id] != EVT_REC_VARIABLE && g_evtRecSize[d->id] != d->bytes)
        __builtin_trap();
    if (d->bytes && !data)
        __builtin_trap();
    // Touch every byte, so a payload pointing past its record shows under ASan.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < d->bytes; ++i)
        sum = (uint8_t)(sum + ((const uint8_t*)data)[i]);
    if (d->id == EVENT_FRAME && d->out)
        d->out[0] = sum;
}

void OnStart(EventDispatch* d, const void* data) {
    Check(d, data);
    for (unsigned id = 0; id < EVENTS; ++id)
        if (id != EVENT_TIMER)
            EventRegisterHandler(id, Check, 0);
}

class Reader final : public CEvtStreamReader {
public:
    Reader(const uint8_t* data, size_t size, size_t cut) : m_data(data), m_size(size), m_cut(cut) {}
    void Attach(EventContext* context) override { context->flags |= EVENT_FLAG_NO_FRAME_WAIT; }
    bool Feed(EventContext* context, uint32_t) override {
        size_t limit = m_fed ? m_size : m_cut;
        bool more = !m_fed;
        m_fed = true;
        if (m_at >= limit)
            return more;
        uint32_t bytes = (uint32_t)(limit - m_at);
        EventPostStream(context, m_data + m_at, &bytes);
        if (bytes > limit - m_at)
            __builtin_trap();
        m_at += bytes;
        return bytes != 0 || more;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_cut;
    size_t m_at = 0;
    bool m_fed = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ready();
    if (size > 65536)
        return 0;
    std::string copy(data ? (const char*)data : "", size); // owned, so a read past it shows
    const uint8_t* begin = (const uint8_t*)copy.data();
    const uint8_t* end = begin + size;

    // The parser on its own: records stay inside the data and keep the table's sizes.
    const uint8_t* pos = begin;
    uint32_t build;
    EvtRecParseHeader(&pos, end, &build);
    unsigned id;
    uint32_t bytes;
    bool live;
    while (const void* payload = EvtRecParseRecord(&pos, end, &id, &bytes, &live)) {
        const uint8_t* p = (const uint8_t*)payload;
        if (id >= EVT_REC_IDS || p < begin || p + bytes != pos || pos > end)
            __builtin_trap();
        if (g_evtRecSize[id] != EVT_REC_VARIABLE && g_evtRecSize[id] != bytes)
            __builtin_trap();
    }

    // A replay of the records (the header, if any, is fed as records too).
    static const EventHooks hooks = {NoSleep, NoExit, NoRegister};
    EventSetHooks(&hooks);
    size_t cut = size ? begin[0] % (size + 1) : 0;
    EvtCreateRecord record = {};
    record.flags = EVENT_FLAG_PLAYBACK | EVENT_FLAG_END_ON_DRY;
    record.startHandler = OnStart;
    record.streamReader = new Reader(begin, size, cut);
    EventContext* context = EvtContextCreate(&record);
    if (!context)
        __builtin_trap();
    // One recorded frame per step: the bytes bound the steps a replay needs; a gate
    // that never opens is ended by the quit flag.
    for (size_t step = 0; step < size + 8 && EvtContextCount(); ++step)
        EventPump(0, 1);
    if (EvtContextCount()) {
        EventQuit();
        for (int step = 0; step < 8 && EvtContextCount(); ++step)
            EventPump(0, 1);
    }
    if (EvtContextCount())
        __builtin_trap();
    EventResetForTests();
    EventSetHooks(nullptr);
    return 0;
}
