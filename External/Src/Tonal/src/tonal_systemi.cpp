// tonal_systemi: the DSP network's share of the system object (see
// tonal_systemi.h): ranked locks, the request queue and its flush, the
// network's buffers and the mixing of blocks from the head.
#include "External/Src/Tonal/src/tonal_systemi.h"

#include "External/Src/Tonal/src/tonal_geometry.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"

#include <stdint.h>
#include <string.h>

namespace Tonal {

namespace {

// Keeps one engine instance's DSP network consistent while units are edited and mixed. Edits are
// queued as fixed records that move from a free list to a pending list; a flush applies them in
// order and returns the records. Mixing takes the DSP lock, flushes once, then pulls blocks from
// the head unit until the requested length is reached. The request lock guards both lists and the
// flushing flag, and the DSP lock is taken before it. initDSPNetwork has to succeed before
// requests or mixing work, because until then the locks refuse entry.
std::atomic<LockRankHook> s_lockRankHook{nullptr};

// Locks of each rank the calling thread holds (re-entries counted).
thread_local int t_heldRanks[TONAL_LOCK_RANKS];

// Rounds up to the next multiple of 16: 0x1008 becomes 0x1010, and 0x1010 stays. It moves at most
// 15 bytes, which the 16 extra bytes of each allocation cover. Memory must be freed through the
// original pointer, not this one.
float* align16(void* memory) {
    return (float*)(((uintptr_t)memory + 15) & ~(uintptr_t)15);
}

} // namespace

// The hook is process-wide, shared by all systems; null turns the reporting off.
void lockRankSetHook(LockRankHook hook) {
    s_lockRankHook.store(hook);
}

int RankedLock::create(int rank) {
    m_rank = rank;
    // An existing section is kept, so creating twice does not replace a lock.
    if (m_section)
        return TONAL_OK;
    return criticalSectionCreate(&m_section, false);
}

// Succeeds on a lock that was never made, which lets closeDSPNetwork run after a partial start or
// twice in a row.
int RankedLock::free() {
    if (!m_section)
        return TONAL_OK;
    int result = criticalSectionFree(m_section);
    m_section = nullptr;
    return result;
}

int RankedLock::enter() {
    if (!m_section)
        return TONAL_ERR_UNINITIALIZED;
    // The hook is loaded once, so the test and the calls use the same pointer even if another
    // thread changes it. The check runs before the wait, so a wrong order is reported even if
    // entering then blocks. Taking rank 1 while holding rank 3 calls hook(1, 3).
    if (LockRankHook hook = s_lockRankHook.load()) {
        for (int r = m_rank + 1; r < TONAL_LOCK_RANKS; ++r)
            if (t_heldRanks[r] > 0)
                hook(m_rank, r);
    }
    int result = criticalSectionEnter(m_section);
    // Counted only after the section was really entered, so a failed enter must not be paired with
    // a leave.
    if (result == TONAL_OK)
        ++t_heldRanks[m_rank];
    return result;
}

int RankedLock::leave() {
    if (!m_section)
        return TONAL_ERR_UNINITIALIZED;
    --t_heldRanks[m_rank];
    return criticalSectionLeave(m_section);
}

SystemI::SystemI()
    : m_flushingRequests(false), m_levelBufferMemory{}, m_levelBuffer{}, m_tempBufferMemory{}, m_tempBuffer{},
      m_tempBufferIndex(0), m_inMix(false), m_dspBlockLength(1024), m_outputChannels(2), m_maxInputChannels(6),
      m_outputRate(48000) {
    m_dspPluginList.initNode();
    // The null section matters: create would take any other value for an existing lock.
    m_dspLock = {nullptr, TONAL_LOCK_RANK_DSP};
    m_dspChannelLock = {nullptr, TONAL_LOCK_RANK_DSP_CHANNEL};
    m_dspRequestLock = {nullptr, TONAL_LOCK_RANK_DSP_REQUEST};
    m_dspRequestFreeHead.initNode();
    m_dspRequestPendingHead.initNode();
    memset(m_dspRequest, 0, sizeof(m_dspRequest));

    m_node.initNode();
    m_node.data = this;
    m_channelUsedHead.initNode();
    m_channelFreeHead.initNode();
    m_channelSortedHead.initNode();
    m_channelGroupHead.initNode();
    m_soundHead.initNode();
    m_soundGroupActiveHead.initNode();
    m_soundGroupIdleHead.initNode();
    m_streamThread.m_owner = this;
    memset(m_listener, 0, sizeof(m_listener));
    // Listeners start looking along +z with +y up and +x to the right. The last values match, so
    // the starting orientation does not differ from the previous one.
    for (Listener& l : m_listener) {
        l.forward[2] = l.lastForward[2] = 1.0f;
        l.up[1] = l.lastUp[1] = 1.0f;
        l.right[0] = 1.0f;
    }
    memset(m_speakerList, 0, sizeof(m_speakerList));
    // Pairs of x and z, indexed by speaker number; y is 0 for all. Speaker 0, for example, sits at
    // x -1, z 1.
    static const float s_place[8][2] = {{-1, 1}, {1, 1}, {0, 1}, {0, 0}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}};
    for (int i = 0; i < 8; ++i) {
        m_speakers[i] = {i, s_place[i][0], 0.0f, s_place[i][1], speakerAngle(s_place[i][0], s_place[i][1]), true};
    }
    // Reverb off: the instance, environment -1 and the quietest levels.
    static const ReverbProperties s_reverbOff = {
        0,      -1,        7.5f,  1.0f, -10000, -10000, 0,     1.0f,    1.0f,   1.0f, -2602, 0.007f, {0, 0, 0}, 200,
        0.011f, {0, 0, 0}, 0.25f, 0.0f, 0.25f,  0.0f,   -5.0f, 5000.0f, 250.0f, 0.0f, 0.0f,  0.0f,   0x33F};
    m_ambientReverb = s_reverbOff;
    setSpeakerModeInternal(2);
}

// Also runs for a system whose network was never started, as when TONAL_System_Create finds no
// free index, so the steps of the close must cope with empty state.
SystemI::~SystemI() {
    geometryReleaseAll(this);
    closeDSPNetwork();
}

// With the starting values, 1024 frames and the larger of 6 and 2 channels give 6144 floats. At
// least one channel is counted, so the size does not drop to 0 for want of channels.
unsigned int SystemI::dspBufferFloats() const {
    int channels = m_maxInputChannels > m_outputChannels ? m_maxInputChannels : m_outputChannels;
    return m_dspBlockLength * (unsigned int)(channels > 0 ? channels : 1);
}

// Each failure goes through closeDSPNetwork, so a failed call leaves no locks or buffers behind.
// Call it on a closed network, since the buffer pointers are overwritten.
int SystemI::initDSPNetwork(int connectionCount) {
    int result;
    if ((result = m_dspLock.create(TONAL_LOCK_RANK_DSP)) != TONAL_OK ||
        (result = m_dspChannelLock.create(TONAL_LOCK_RANK_DSP_CHANNEL)) != TONAL_OK ||
        (result = m_dspRequestLock.create(TONAL_LOCK_RANK_DSP_REQUEST)) != TONAL_OK) {
        closeDSPNetwork();
        return result;
    }
    m_dspRequestFreeHead.initNode();
    m_dspRequestPendingHead.initNode();
    for (int i = 0; i < TONAL_DSP_REQUESTS; ++i) {
        m_dspRequest[i].m_node.initNode();
        m_dspRequest[i].m_node.data = &m_dspRequest[i];
        // Adding before the sentinel appends at the tail, so record 0 is the first to be handed
        // out.
        m_dspRequest[i].m_node.addBefore(&m_dspRequestFreeHead);
    }
    // Must precede the allocations and the pool, which are sized from this count.
    if (m_maxInputChannels < m_outputChannels)
        m_maxInputChannels = m_outputChannels;
    for (int i = 0; i < 2; ++i) {
        m_tempBufferMemory[i] = TONAL_Memory_Calloc(dspBufferFloats() * sizeof(float) + 16);
        if (!m_tempBufferMemory[i]) {
            closeDSPNetwork();
            return TONAL_ERR_MEMORY;
        }
        m_tempBuffer[i] = align16(m_tempBufferMemory[i]);
    }
    // The pool gets at least two output levels, even for a mono output.
    int outputLevels = m_outputChannels > 2 ? m_outputChannels : 2;
    if ((result = m_connectionPool.init(this, connectionCount, outputLevels, m_maxInputChannels)) != TONAL_OK) {
        closeDSPNetwork();
        return result;
    }
    return TONAL_OK;
}

int SystemI::closeDSPNetwork() {
    // The pool goes first and the locks last. Requests still pending are discarded, not applied,
    // when the list heads are reset below.
    m_connectionPool.release();
    for (int i = 0; i < TONAL_DSP_LEVEL_BUFFERS; ++i) {
        if (m_levelBufferMemory[i])
            TONAL_Memory_Free(m_levelBufferMemory[i]);
        m_levelBufferMemory[i] = nullptr;
        m_levelBuffer[i] = nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        if (m_tempBufferMemory[i])
            TONAL_Memory_Free(m_tempBufferMemory[i]);
        m_tempBufferMemory[i] = nullptr;
        m_tempBuffer[i] = nullptr;
    }
    m_dspRequestFreeHead.initNode();
    m_dspRequestPendingHead.initNode();
    m_dspLock.free();
    m_dspChannelLock.free();
    m_dspRequestLock.free();
    return TONAL_OK;
}

int SystemI::getLevelBuffer(int level, float** buffer, bool create) {
    *buffer = nullptr;
    // Level 0 and below own no buffer: the call succeeds and leaves null, so callers must test the
    // pointer as well as the result. The same holds for a buffer not yet made when create is
    // false.
    if (level <= 0)
        return TONAL_OK;
    if (level >= TONAL_DSP_LEVEL_BUFFERS)
        return TONAL_ERR_INTERNAL;
    if (!m_levelBuffer[level] && create) {
        // The size is fixed by the block length and channel counts of this moment, and the buffer
        // is kept until the network closes. Changing those values while it exists does not resize
        // it.
        void* memory = TONAL_Memory_Calloc(dspBufferFloats() * sizeof(float) + 16);
        if (!memory)
            return TONAL_ERR_MEMORY;
        m_levelBufferMemory[level] = memory;
        m_levelBuffer[level] = align16(memory);
    }
    *buffer = m_levelBuffer[level];
    return TONAL_OK;
}

int SystemI::queueDSPRequest(int kind, DSPI* unit, DSPI* other, DSPConnectionI* connection, int index) {
    int result = m_dspRequestLock.enter();
    if (result != TONAL_OK)
        return result;
    if (m_dspRequestFreeHead.isEmpty()) {
        // Flushing takes the DSP lock, which ranks before the request lock: leave
        // the request lock for the flush rather than flush under it.
        m_dspRequestLock.leave();
        flushDSPRequests(true);
        // Between the flush and this enter another thread may have used up the freed records, so
        // the list has to be tested again.
        if ((result = m_dspRequestLock.enter()) != TONAL_OK)
            return result;
        if (m_dspRequestFreeHead.isEmpty()) {
            // A flush already running on this thread cannot make room.
            m_dspRequestLock.leave();
            return TONAL_ERR_INTERNAL;
        }
    }
    LinkedListNode* node = m_dspRequestFreeHead.next;
    node->removeNode();
    DSPRequest* request = (DSPRequest*)node->data;
    request->m_unit = unit;
    request->m_other = other;
    request->m_connection = connection;
    request->m_kind = kind;
    request->m_index = index;
    // Joins the tail of the pending list, while the flush takes from the front, so edits are
    // applied in the order they were queued.
    node->addBefore(&m_dspRequestPendingHead);
    m_dspRequestLock.leave();
    return TONAL_OK;
}

void SystemI::dropDSPRequests(DSPI* unit) {
    // Before the network is initialised the lock refuses entry and there is nothing to drop.
    if (!unit || m_dspRequestLock.enter() != TONAL_OK)
        return;
    for (LinkedListNode* node = m_dspRequestPendingHead.next; node != &m_dspRequestPendingHead;) {
        // Saved first, because a dropped node is relinked into the free list and its next would
        // lead there.
        LinkedListNode* next = node->next;
        DSPRequest* r = (DSPRequest*)node->data;
        if (r->m_unit == unit || r->m_other == unit) {
            node->removeNode();
            // Connects and inserts carry a connection not linked yet.
            if (r->m_connection && !r->m_connection->m_inputUnit)
                m_connectionPool.free(r->m_connection, false);
            // The unit at the other end lives on. A disconnect marks its m_other as pending, so
            // the mark is cleared only when the survivor is that unit; otherwise it would wait for
            // a disconnect that no longer comes.
            DSPI* survivor = r->m_unit == unit ? r->m_other : r->m_unit;
            if (survivor && r->m_kind == TONAL_DSP_REQUEST_DISCONNECT && r->m_other == survivor)
                survivor->clearFlag(TONAL_DSP_FLAG_DISCONNECTPENDING);
            r->m_unit = r->m_other = nullptr;
            r->m_connection = nullptr;
            node->addBefore(&m_dspRequestFreeHead);
        }
        node = next;
    }
    m_dspRequestLock.leave();
}

// Pass false only when the caller already holds the DSP lock, as mixDSPNetwork does.
int SystemI::flushDSPRequests(bool takeDSPLock) {
    int result = TONAL_OK;
    if (takeDSPLock && (result = m_dspLock.enter()) != TONAL_OK)
        return result;
    if ((result = m_dspRequestLock.enter()) != TONAL_OK) {
        if (takeDSPLock)
            m_dspLock.leave();
        return result;
    }
    // The flag changes only under the request lock, which is held for the whole flush, so finding
    // it set means an edit on this same thread has called back in. Such a nested call returns
    // without applying anything.
    if (!m_flushingRequests && !m_dspRequestPendingHead.isEmpty()) {
        m_flushingRequests = true;
        while (!m_dspRequestPendingHead.isEmpty()) {
            LinkedListNode* node = m_dspRequestPendingHead.next;
            // The record leaves the pending list before its edit runs. The loop looks at the list
            // afresh each time, so requests queued by an edit are applied in the same flush.
            node->removeNode();
            DSPRequest* r = (DSPRequest*)node->data;
            switch (r->m_kind) {
                case TONAL_DSP_REQUEST_CONNECT:
                case TONAL_DSP_REQUEST_CONNECT_CHECKED:
                    // A refused connect gives its connection back instead of leaking it.
                    if (r->m_unit->connect(r->m_other, r->m_kind == TONAL_DSP_REQUEST_CONNECT_CHECKED, r->m_connection,
                                           nullptr, false) != TONAL_OK &&
                        r->m_connection)
                        m_connectionPool.free(r->m_connection, false);
                    break;
                // The pending mark sits on the input unit when one is named, otherwise on the unit
                // itself, and is cleared whatever disconnect answers.
                case TONAL_DSP_REQUEST_DISCONNECT:
                    r->m_unit->disconnect(r->m_other, nullptr, false);
                    (r->m_other ? r->m_other : r->m_unit)->clearFlag(TONAL_DSP_FLAG_DISCONNECTPENDING);
                    break;
                // Removing only inputs leaves the pending mark alone; the two kinds below that cut
                // outputs clear it.
                case TONAL_DSP_REQUEST_DISCONNECTALL_INPUTS:
                    r->m_unit->disconnectAll(true, false, false);
                    break;
                case TONAL_DSP_REQUEST_DISCONNECTALL_OUTPUTS:
                    r->m_unit->disconnectAll(false, true, false);
                    r->m_unit->clearFlag(TONAL_DSP_FLAG_DISCONNECTPENDING);
                    break;
                case TONAL_DSP_REQUEST_DISCONNECTALL:
                    r->m_unit->disconnectAll(true, true, false);
                    r->m_unit->clearFlag(TONAL_DSP_FLAG_DISCONNECTPENDING);
                    break;
                case TONAL_DSP_REQUEST_INSERT:
                    // The unit is marked, reset and activated only once it is in the network. When
                    // refused, the connection returns to the pool only if it was not linked to an
                    // input.
                    if (r->m_unit->insertInput(r->m_other, r->m_index, r->m_connection, false) == TONAL_OK) {
                        r->m_other->setFlag(TONAL_DSP_FLAG_INSERTED);
                        r->m_other->reset();
                        r->m_other->setActive(true);
                    } else if (r->m_connection && !r->m_connection->m_inputUnit) {
                        m_connectionPool.free(r->m_connection, false);
                    }
                    break;
                default:
                    break;
            }
            // Free records keep no pointers to units or connections that may since have been
            // freed.
            r->m_unit = r->m_other = nullptr;
            r->m_connection = nullptr;
            node->addBefore(&m_dspRequestFreeHead);
        }
        m_flushingRequests = false;
    }
    m_dspRequestLock.leave();
    if (takeDSPLock)
        m_dspLock.leave();
    return result;
}

int SystemI::mixDSPPass(DSPI* head, float* out, unsigned int* length, int speakerMode) {
    if (!head || !out || !length)
        return TONAL_ERR_INVALID_PARAM;
    // The caller's length is cut to one block, since the network buffers hold no more; execute may
    // change it further.
    if (*length > m_dspBlockLength)
        *length = m_dspBlockLength;
    m_inMix.store(true, std::memory_order_relaxed);
    m_tempBufferIndex = 0;
    // Starts as the caller's buffer. The head may answer with another one, and then its samples
    // are copied below, or silence is written if it answers null.
    float* result = out;
    int resultChannels = m_outputChannels;
    int code = head->execute(out, &result, length, m_outputChannels, &resultChannels, speakerMode);
    m_inMix.store(false, std::memory_order_relaxed);
    if (result != out) {
        // Never more than the output buffer holds, whatever the head answered.
        int channels = resultChannels < m_outputChannels ? resultChannels : m_outputChannels;
        if (result)
            memcpy(out, result, (size_t)*length * channels * sizeof(float));
        else
            memset(out, 0, (size_t)*length * channels * sizeof(float));
    }
    // Done after each pass, even when execute failed.
    head->clearProcessed();
    return code;
}

int SystemI::mixDSPNetwork(DSPI* head, float* out, unsigned int length, int speakerMode) {
    if (!head || !out)
        return TONAL_ERR_INVALID_PARAM;
    int result = m_dspLock.enter();
    if (result != TONAL_OK)
        return result;
    // Runs once per call with the DSP lock already held; a failure here does not stop the mixing.
    flushDSPRequests(false);
    unsigned int done = 0;
    // For 2500 frames with blocks of 1024 the passes ask for 1024, 1024 and 452. With two channels
    // the second writes from float 2048. The first error ends the loop and is returned.
    while (done < length && result == TONAL_OK) {
        unsigned int n = length - done;
        result = mixDSPPass(head, out + (size_t)done * m_outputChannels, &n, speakerMode);
        // A pass that produced no frames would otherwise repeat for ever.
        if (!n)
            break;
        done += n;
    }
    m_dspLock.leave();
    return result;
}

} // namespace Tonal
