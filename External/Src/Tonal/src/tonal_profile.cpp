// tonal_profile: the profiler and the CPU usage meters (see tonal_profile.h).
//
// One profiler per process, made by the first profiling system and released
// by the last one's stop; its two modules are made once with it. The lock
// guards the viewer list and every viewer's buffer: update takes it around
// the polling and the removal of dead viewers, send around the queueing.
#include "External/Src/Tonal/src/tonal_profile.h"

#include "External/Src/Tonal/posix/src/tonal_net.h"
#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <new>
#include <string.h>

namespace Tonal {

namespace {

// Null while no profiler runs; s_profileUsers counts the profileStart calls that profileStop has
// yet to match.
Profile* s_profile = nullptr;
int s_profileUsers = 0;
ProfileModule* s_cpuModule = nullptr;
ProfileModule* s_dspModule = nullptr;

// Writes the lowest byte first by shifting, so the packet is the same on any processor and `p`
// needs no alignment; the depth in a DSP record sits at offset 41. 0x12345678 becomes 78 56 34 12.
void put32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

uint32_t get32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void putFloat(unsigned char* p, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    put32(p, v);
}

// Fills 12 bytes: packet size, time stamp, type, subtype and two zero bytes. The stamp stays 0
// because Profile::send sets it; send also reads size, type and subtype back from these offsets.
void putHeader(unsigned char* p, uint32_t size, uint8_t type, uint8_t subtype) {
    put32(p, size);
    put32(p + 4, 0);
    p[8] = type;
    p[9] = subtype;
    p[10] = 0;
    p[11] = 0;
}

uint64_t nowNs() {
    uint64_t ns = 0;
    timeNanoseconds(&ns);
    return ns;
}

// The system's three CPU figures, every module update.
class CPUModule : public ProfileModule {
public:
    // The three floats follow the header at offsets 12, 16 and 20. A full socket only costs a
    // packet, so would-block counts as success; other errors go back to Profile::update.
    int update(SystemI* system, uint32_t) override {
        Profile* profile = profileGet();
        if (!profile || !system)
            return TONAL_OK;
        float dsp = 0.0f, stream = 0.0f, update = 0.0f;
        system->getCPUUsage(&dsp, &stream, &update, nullptr);
        unsigned char packet[TONAL_PROFILE_CPU_PACKET];
        putHeader(packet, sizeof(packet), TONAL_PROFILE_CPU, 0);
        putFloat(packet + 12, dsp);
        putFloat(packet + 16, stream);
        putFloat(packet + 20, update);
        const int result = profile->send(packet);
        return result == TONAL_ERR_NET_WOULD_BLOCK ? TONAL_OK : result;
    }
};

// A depth-first snapshot of the DSP network from the system's head unit.
class DSPModule : public ProfileModule {
public:
    struct Entry {
        DSPI* unit;
        uint32_t depth;
    };

    int release() override {
        if (m_stack)
            TONAL_Memory_Free(m_stack);
        if (m_packet)
            TONAL_Memory_Free(m_packet);
        m_stack = nullptr;
        m_packet = nullptr;
        m_stackCapacity = m_recordCapacity = 0;
        return TONAL_OK;
    }

    int update(SystemI* system, uint32_t) override {
        Profile* profile = profileGet();
        if (!profile || !system || !system->m_soundCardUnit)
            return TONAL_OK;
        // walk leaves room for the header at the front of m_packet. The header is written
        // afterwards, since its size depends on the record count.
        int result = walk(system->m_soundCardUnit);
        if (result == TONAL_OK) {
            putHeader(m_packet, TONAL_PROFILE_HEADER + m_records * TONAL_PROFILE_DSP_RECORD, TONAL_PROFILE_DSP, 0);
            result = profile->send(m_packet);
        }
        m_records = 0;
        return result == TONAL_ERR_NET_WOULD_BLOCK ? TONAL_OK : result;
    }

    // Uses an explicit stack instead of recursion and writes one record for each visit. Both
    // blocks are kept between updates, so later walks allocate only to grow. After a memory
    // failure they still belong to the module, and release frees them.
    int walk(DSPI* head) {
        m_records = 0;
        int result = TONAL_OK;
        if (!m_stack && (result = grow(&m_stack, &m_stackCapacity, 32, sizeof(Entry), 0)) != TONAL_OK)
            return result;
        if (!m_packet && (result = grow(&m_packet, &m_recordCapacity, 300, TONAL_PROFILE_DSP_RECORD,
                                        TONAL_PROFILE_HEADER)) != TONAL_OK)
            return result;
        unsigned int top = 0;
        stack()[top++] = {head, 0};
        while (top) {
            const Entry e = stack()[--top];
            bool seen = false;
            // A unit that feeds two others is reached twice. Both visits get a record, but its
            // inputs are followed only on the first, which also ends the walk when connections
            // form a loop.
            for (unsigned int r = 0; r < m_records && !seen; ++r)
                seen = get32(record(r)) == (uint32_t)(uintptr_t)e.unit;
            int inputs = 0;
            e.unit->getInputCount(&inputs, true);
            // The record pointer is taken only after this, as growing may move the packet: at 300
            // records the block is enlarged for 600.
            if (m_records == m_recordCapacity &&
                (result = grow(&m_packet, &m_recordCapacity, m_recordCapacity * 2, TONAL_PROFILE_DSP_RECORD,
                               TONAL_PROFILE_HEADER)) != TONAL_OK)
                return result;
            unsigned char* r = record(m_records++);
            put32(r, (uint32_t)(uintptr_t)e.unit);
            memset(r + 4, 0, 32);
            // The name field is 32 bytes; a name that fills it has no terminator, so a reader has
            // to stop at the field's end.
            strncpy((char*)r + 4, e.unit->m_description.name, 32);
            put32(r + 36, (uint32_t)inputs);
            r[40] = e.unit->hasFlag(TONAL_DSP_FLAG_BYPASS) ? 1 : 0;
            put32(r + 41, e.depth);
            if (seen)
                continue;
            // Last input first, so that the first is visited next.
            for (int i = inputs - 1; i >= 0; --i) {
                DSPI* input = nullptr;
                if (e.unit->getInputConnection(i, &input, nullptr, true) != TONAL_OK || !input)
                    continue;
                if (top == m_stackCapacity &&
                    (result = grow(&m_stack, &m_stackCapacity, m_stackCapacity * 2, sizeof(Entry), 0)) != TONAL_OK)
                    return result;
                stack()[top++] = {input, e.depth + 1};
            }
        }
        return TONAL_OK;
    }

    unsigned int m_records = 0;

private:
    // `head` is the room kept before the items: the packet header, or 0 for the stack. On failure
    // the block and capacity keep their old values, so the module still holds the earlier block.
    static int grow(unsigned char** block, unsigned int* capacity, unsigned int wanted, unsigned int item,
                    unsigned int head) {
        void* bigger = TONAL_Memory_ReAlloc(*block, head + wanted * item);
        if (!bigger)
            return TONAL_ERR_MEMORY;
        *block = (unsigned char*)bigger;
        *capacity = wanted;
        return TONAL_OK;
    }
    Entry* stack() { return (Entry*)(void*)m_stack; }
    unsigned char* record(unsigned int index) {
        return m_packet + TONAL_PROFILE_HEADER + index * TONAL_PROFILE_DSP_RECORD;
    }

    unsigned char* m_stack = nullptr;
    unsigned int m_stackCapacity = 0;
    unsigned char* m_packet = nullptr;
    unsigned int m_recordCapacity = 0;
};

template <typename T>
ProfileModule* makeModule() {
    void* memory = TONAL_Memory_Calloc(sizeof(T));
    return memory ? new (memory) T : nullptr;
}

// The module's release frees its buffers before the object itself goes. A null pointer is
// accepted, so a start that made only one module can clean up with it.
void freeModule(ProfileModule*& module) {
    if (!module)
        return;
    module->release();
    module->~ProfileModule();
    TONAL_Memory_Free(module);
    module = nullptr;
}

uint32_t nowMs() {
    uint32_t ms = 0;
    timeMilliseconds(&ms);
    return ms;
}

} // namespace

// ---- CPU usage meter ------------------------------------------------------------------------

void CPUMeter::start() {
    m_start = nowNs();
    m_running = true;
}

// Pauses nest and only the outermost pair counts: pauses at 10 and 20 with resumes at 30 and 50
// exclude 40. Calls outside a measurement and resumes with no pause open are ignored.
void CPUMeter::pause(bool pause) {
    if (!m_running)
        return;
    if (pause) {
        if (m_pauseNesting++ == 0)
            m_pauseStart = nowNs();
    } else if (m_pauseNesting > 0 && --m_pauseNesting == 0) {
        m_pauseEnd = nowNs();
        if (m_pauseEnd > m_pauseStart)
            m_excluded += m_pauseEnd - m_pauseStart;
    }
}

int CPUMeter::getUsage(float* percent) const {
    if (!percent)
        return TONAL_ERR_INVALID_PARAM;
    *percent = m_usage.load(std::memory_order_relaxed);
    return TONAL_OK;
}

// Sets the span since start, less the paused time, against the time since the previous stop. With
// a smoothing of 0, 5 ms of work including 1 ms paused in a 20 ms period gives 4 * 100 / 20 = 20
// percent.
void CPUMeter::stop(float smoothing) {
    const uint64_t now = nowNs();
    const float k = smoothing * 0.01f;
    // The clock values are unsigned, so a clock that stepped back would wrap to an enormous
    // period; it counts as 0 instead.
    const uint64_t period = now >= m_previousEnd ? now - m_previousEnd : 0;
    m_smoothedPeriod = (float)period + k * m_smoothedPeriod;
    float usage = k * m_usage.load(std::memory_order_relaxed);
    const float scale = m_smoothedPeriod * (1.0f - k);
    if (now > m_start && scale > 0.0f) {
        const uint64_t busy = now - m_start;
        const uint64_t counted = busy > m_excluded ? busy - m_excluded : 0;
        usage += (float)counted * 100.0f / scale;
    }
    m_usage.store(usage, std::memory_order_relaxed);
    m_previousEnd = now;
    // start does not reset these, so each measurement relies on the one before it leaving them at
    // zero.
    m_excluded = 0;
    m_pauseNesting = 0;
    m_running = false;
}

// ---- the profiler -----------------------------------------------------------------------------

int Profile::create(unsigned short port, Profile** out) {
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    *out = nullptr;
    int result = netInit();
    if (result != TONAL_OK)
        return result;
    void* memory = TONAL_Memory_Calloc(sizeof(Profile));
    if (!memory)
        return TONAL_ERR_MEMORY;
    Profile* profile = new (memory) Profile;
    // Both list heads must be valid before the first step that can fail, because a failure calls
    // release, which walks both lists.
    profile->m_viewerHead.initNode();
    profile->m_moduleHead.initNode();
    result = netListen(port ? port : TONAL_PROFILE_DEFAULT_PORT, &profile->m_listenSocket);
    if (result == TONAL_OK)
        result = criticalSectionCreate(&profile->m_lock, false);
    if (result != TONAL_OK) {
        profile->release();
        return result;
    }
    profile->m_startTime = nowMs();
    *out = profile;
    return TONAL_OK;
}

// Frees the object itself and its lock, so no thread may still be inside send or update. Viewers
// are freed here, but modules are only unlinked and released: their memory belongs to whoever
// registered them.
int Profile::release() {
    netClose(m_listenSocket);
    m_listenSocket = -1;
    while (!m_viewerHead.isEmpty())
        freeViewer((ProfileViewer*)m_viewerHead.next->data);
    while (!m_moduleHead.isEmpty()) {
        ProfileModule* module = (ProfileModule*)m_moduleHead.next->data;
        module->m_node.removeNode();
        module->release();
    }
    if (m_lock)
        criticalSectionFree(m_lock);
    m_lock = nullptr;
    this->~Profile();
    TONAL_Memory_Free(this);
    return TONAL_OK;
}

// The link is part of the module, so a module can be in one list at a time. The lock does not
// cover this list; registering and unregistering must not run alongside update.
int Profile::registerModule(ProfileModule* module) {
    if (!module)
        return TONAL_ERR_INVALID_PARAM;
    module->m_node.initNode();
    module->m_node.data = module;
    module->m_node.addBefore(&m_moduleHead);
    return TONAL_OK;
}

int Profile::unregisterModule(ProfileModule* module) {
    if (!module)
        return TONAL_ERR_INVALID_PARAM;
    module->m_node.removeNode();
    return TONAL_OK;
}

// Call it with the lock held, or when no other thread can reach the profiler, as in release.
void Profile::freeViewer(ProfileViewer* viewer) {
    viewer->m_node.removeNode();
    netClose(viewer->m_socket);
    if (viewer->m_buffer)
        TONAL_Memory_Free(viewer->m_buffer);
    TONAL_Memory_Free(viewer);
}

// Takes at most one waiting connection a call; others wait for the next poll. Once netAccept
// succeeds the socket has to be closed here if memory runs out, as no viewer owns it yet.
int Profile::accept() {
    int socket = -1;
    if (netAccept(m_listenSocket, &socket) != TONAL_OK)
        return TONAL_OK; // nobody waits
    ProfileViewer* viewer = (ProfileViewer*)TONAL_Memory_Calloc(sizeof(ProfileViewer));
    unsigned char* buffer = viewer ? (unsigned char*)TONAL_Memory_Alloc(TONAL_PROFILE_BUFFER_STEP) : nullptr;
    if (!buffer) {
        if (viewer)
            TONAL_Memory_Free(viewer);
        netClose(socket);
        return TONAL_ERR_MEMORY;
    }
    viewer->m_node.initNode();
    viewer->m_node.data = viewer;
    viewer->m_socket = socket;
    viewer->m_buffer = buffer;
    viewer->m_capacity = TONAL_PROFILE_BUFFER_STEP;
    for (ProfileSubscription& s : viewer->m_subscriptions)
        s = {255, 0, 0, 0};
    // The viewer is complete before it is linked, so send never meets one half set up, and the
    // lock is held only for the linking.
    criticalSectionEnter(m_lock);
    viewer->m_node.addBefore(&m_viewerHead);
    criticalSectionLeave(m_lock);
    return TONAL_OK;
}

// Type 255 marks a free slot. An interval of 0 frees the pair's slot, or does nothing if it has
// none. A new interval for a known pair keeps the last stamp, so time already waited still counts.
void Profile::subscribe(ProfileViewer* viewer, uint8_t type, uint8_t subtype, uint32_t interval) {
    for (ProfileSubscription& s : viewer->m_subscriptions) {
        if (s.type != type || s.subtype != subtype)
            continue;
        if (interval)
            s.interval = interval;
        else
            s = {255, 0, 0, 0};
        return;
    }
    if (!interval)
        return;
    for (ProfileSubscription& s : viewer->m_subscriptions)
        if (s.type == 255) {
            s = {type, subtype, interval, 0};
            return;
        }
    // All taken: the request is dropped.
}

namespace {

// Reads exactly `size` bytes of one request (into `keep` up to `keepSize`,
// the rest dropped), retrying every millisecond while the socket would block.
// `started`: false lets a socket with nothing waiting end the reading (53).
int readRequestBytes(int socket, unsigned char* keep, unsigned int keepSize, unsigned int size, bool started,
                     int* retries) {
    unsigned char scratch[256];
    unsigned int done = 0;
    while (done < size) {
        unsigned char* into = done < keepSize ? keep + done : scratch;
        // Kept bytes are read first and the rest goes through the scratch buffer. For a size of
        // 600 and a keepSize of 6, full reads take 6, 256, 256 and 82 bytes, stopping where the
        // next request begins.
        unsigned int want = done < keepSize ? keepSize - done : size - done;
        if (into == scratch && want > sizeof(scratch))
            want = sizeof(scratch);
        if (done + want > size)
            want = size - done;
        unsigned int got = 0;
        const int result = netReceive(socket, into, want, &got);
        done += got;
        if (result == TONAL_OK || (result == TONAL_ERR_NET_WOULD_BLOCK && got))
            started = true;
        if (result == TONAL_OK)
            continue;
        if (result != TONAL_ERR_NET_WOULD_BLOCK)
            return result;
        if (!started)
            return result; // no request waiting
        // The caller's count runs on from header to body, so one half-sent request can hold up the
        // polling only for a limited number of waits.
        if (++*retries > TONAL_PROFILE_REQUEST_RETRIES)
            return TONAL_ERR_NET_SOCKET;
        sleep(1);
    }
    return TONAL_OK;
}

} // namespace

// Handles requests until the socket has none waiting. A broken connection, a size out of range or
// a stalled request sets flag 1, which marks the viewer dead; update frees it in a later pass,
// since its walk still uses the node.
void Profile::readRequests(ProfileViewer* viewer) {
    for (;;) {
        int retries = 0;
        unsigned char header[TONAL_PROFILE_HEADER];
        int result = readRequestBytes(viewer->m_socket, header, sizeof(header), sizeof(header), false, &retries);
        if (result == TONAL_ERR_NET_WOULD_BLOCK)
            return; // nothing more waits
        if (result != TONAL_OK) {
            viewer->m_flags |= 1;
            return;
        }
        const uint32_t size = get32(header);
        // No request is shorter than its header or longer than a buffer step.
        if (size < TONAL_PROFILE_HEADER || size > TONAL_PROFILE_HEADER + TONAL_PROFILE_BUFFER_STEP) {
            viewer->m_flags |= 1;
            return;
        }
        unsigned char body[TONAL_PROFILE_REQUEST_BODY];
        const unsigned int bodySize = size - TONAL_PROFILE_HEADER;
        const unsigned int kept = bodySize < sizeof(body) ? bodySize : (unsigned int)sizeof(body);
        // The whole body is read even if the request turns out to be of no use, because the next
        // header starts right after it. A body too short for a subscription fails the check on
        // `kept`.
        if (readRequestBytes(viewer->m_socket, body, kept, bodySize, true, &retries) != TONAL_OK) {
            viewer->m_flags |= 1;
            return;
        }
        if (header[8] == TONAL_PROFILE_REQUEST && header[9] == 0 && kept == sizeof(body))
            subscribe(viewer, body[0], body[1], get32(body + 2));
    }
}

// Sends what lies between the read and write positions. Bytes accepted before a would-block are
// counted, so the next call continues from there; the positions return to 0 only once all is sent.
// The lock must be held.
int Profile::flush(ProfileViewer* viewer) {
    while (viewer->m_readPosition < viewer->m_writePosition) {
        unsigned int piece = viewer->m_writePosition - viewer->m_readPosition;
        if (piece > TONAL_PROFILE_BUFFER_STEP)
            piece = TONAL_PROFILE_BUFFER_STEP;
        unsigned int sent = 0;
        const int result = netSend(viewer->m_socket, viewer->m_buffer + viewer->m_readPosition, piece, &sent);
        viewer->m_readPosition += sent;
        if (result == TONAL_ERR_NET_WOULD_BLOCK)
            return result;
        if (result != TONAL_OK) {
            viewer->m_flags |= 1;
            return result;
        }
    }
    viewer->m_readPosition = viewer->m_writePosition = 0;
    return TONAL_OK;
}

// Queues the packet for viewers whose subscription is due; a socket is touched here only when a
// buffer has no room left. The caller's packet is changed: its stamp becomes the milliseconds
// since the profiler was made.
int Profile::send(unsigned char* packet) {
    if (!packet)
        return TONAL_ERR_INVALID_PARAM;
    const uint32_t size = get32(packet);
    criticalSectionEnter(m_lock);
    const uint32_t stamp = nowMs() - m_startTime;
    put32(packet + 4, stamp);
    int result = TONAL_OK;
    for (LinkedListNode* n = m_viewerHead.next; n != &m_viewerHead && result == TONAL_OK; n = n->next) {
        ProfileViewer* viewer = (ProfileViewer*)n->data;
        if (viewer->m_flags & 1)
            continue;
        ProfileSubscription* entry = nullptr;
        // The comparison is strict: with an interval of 100 and a last stamp of 1000, 1100 is too
        // early and 1101 is sent. The unsigned difference stays right when the millisecond clock
        // wraps.
        for (ProfileSubscription& s : viewer->m_subscriptions)
            if (s.type == packet[8] && s.subtype == packet[9] && s.interval < stamp - s.lastStamp)
                entry = &s;
        if (!entry)
            continue;
        if (size > viewer->m_capacity) {
            // Rounds up to whole steps: two and a half steps become three, and exactly two also
            // become three. The positions are offsets, so they stay valid when the block moves.
            const unsigned int capacity = (size / TONAL_PROFILE_BUFFER_STEP + 1) * TONAL_PROFILE_BUFFER_STEP;
            void* bigger = TONAL_Memory_ReAlloc(viewer->m_buffer, capacity);
            if (!bigger) {
                result = TONAL_ERR_MEMORY;
                break;
            }
            viewer->m_buffer = (unsigned char*)bigger;
            viewer->m_capacity = capacity;
        }
        // A successful flush puts both positions at 0, and the capacity already covers the packet,
        // so the copy below fits.
        if (viewer->m_writePosition + size > viewer->m_capacity) {
            const int flushed = flush(viewer);
            if (flushed == TONAL_ERR_NET_WOULD_BLOCK) {
                result = flushed;
                break;
            }
            if (flushed != TONAL_OK)
                continue; // dead
        }
        // Stamped only once the packet is sure to be queued, so a viewer that was passed over
        // stays due.
        entry->lastStamp = stamp;
        memcpy(viewer->m_buffer + viewer->m_writePosition, packet, size);
        viewer->m_writePosition += size;
    }
    criticalSectionLeave(m_lock);
    return result;
}

int Profile::update(SystemI* system, uint32_t elapsed) {
    m_accumulated += elapsed;
    if (m_accumulated < TONAL_PROFILE_POLL_MS)
        return TONAL_OK;
    const uint32_t passed = m_accumulated;
    m_accumulated = 0;

    int result = accept();
    for (LinkedListNode* n = m_moduleHead.next; n != &m_moduleHead; n = n->next) {
        ProfileModule* module = (ProfileModule*)n->data;
        // An interval of 0 runs the module at every poll. With an interval of 100 and polls of 50,
        // the first poll stores 50 and the second runs the module with 100.
        if (module->m_interval && module->m_accumulated + passed < module->m_interval) {
            module->m_accumulated += passed;
            continue;
        }
        // Modules run before the lock is taken because their update calls send, which enters it.
        // Of their errors, only a memory failure reaches the caller.
        const int updated = module->update(system, module->m_accumulated + passed);
        module->m_accumulated = 0;
        if (updated == TONAL_ERR_MEMORY)
            result = updated;
    }

    criticalSectionEnter(m_lock);
    for (LinkedListNode* n = m_viewerHead.next; n != &m_viewerHead; n = n->next) {
        ProfileViewer* viewer = (ProfileViewer*)n->data;
        if (viewer->m_flags & 1)
            continue;
        readRequests(viewer);
        if (!(viewer->m_flags & 1))
            flush(viewer);
    }
    for (LinkedListNode* n = m_viewerHead.next; n != &m_viewerHead;) {
        ProfileViewer* viewer = (ProfileViewer*)n->data;
        // The next node is read first, as freeViewer frees the current one.
        n = n->next;
        if (viewer->m_flags & 1)
            freeViewer(viewer);
    }
    criticalSectionLeave(m_lock);
    return result;
}

// ---- the systems' side -----------------------------------------------------------------------

int profileStart(unsigned short port) {
    // Later systems share the running profiler, and the port they ask for has no effect.
    if (s_profile) {
        ++s_profileUsers;
        return TONAL_OK;
    }
    Profile* profile = nullptr;
    int result = Profile::create(port, &profile);
    if (result != TONAL_OK)
        return result;
    s_cpuModule = makeModule<CPUModule>();
    s_dspModule = makeModule<DSPModule>();
    if (!s_cpuModule || !s_dspModule) {
        freeModule(s_cpuModule);
        freeModule(s_dspModule);
        profile->release();
        return TONAL_ERR_MEMORY;
    }
    for (ProfileModule* module : {s_cpuModule, s_dspModule}) {
        module->init();
        profile->registerModule(module);
    }
    // Published last, so a failed start leaves s_profile null and the next call starts afresh.
    s_profile = profile;
    s_profileUsers = 1;
    return TONAL_OK;
}

int profileStop() {
    if (!s_profile || --s_profileUsers > 0)
        return TONAL_OK;
    // The modules must leave the list before they are freed, or release would walk into freed
    // memory.
    for (ProfileModule* module : {s_cpuModule, s_dspModule})
        if (module)
            s_profile->unregisterModule(module);
    freeModule(s_cpuModule);
    freeModule(s_dspModule);
    Profile* profile = s_profile;
    s_profile = nullptr;
    s_profileUsers = 0;
    return profile->release();
}

int profileUpdate(SystemI* system, uint32_t elapsed) {
    if (!s_profile)
        return TONAL_ERR_UNINITIALIZED;
    return s_profile->update(system, elapsed);
}

Profile* profileGet() {
    return s_profile;
}

} // namespace Tonal
