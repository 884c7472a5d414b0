// tonal_dsp_connectionpool: the system's store of DSP connections (see
// tonal_dsp_connectionpool.h).
#include "External/Src/Tonal/src/tonal_dsp_connectionpool.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <new>
#include <stdint.h>
#include <string.h>

namespace Tonal {

// Hands out connections and takes them back, with no heap call in the usual case. `init` fixes the
// block size and builds the first block, `alloc` moves a connection's node from the free list to
// the used list, and `free` moves it back. `addBlock` runs only from `init` and from an `alloc`
// that finds the free list empty. Connection and node point at each other, so neither direction
// needs a search. A non-null `m_system` marks the pool as ready, and `release` clears it while
// freeing the memory under every connection handed out.
DSPConnectionPool::DSPConnectionPool()
    : m_system(nullptr), m_connection{}, m_connectionMemory{}, m_nodeMemory{}, m_levelMemory{}, m_numInputLevels(0),
      m_numOutputLevels(0), m_numConnections(0), m_levelCursor{} {
    m_usedListHead.initNode();
    m_freeListHead.initNode();
}

int DSPConnectionPool::addBlock(int slot) {
    const int width = m_numInputLevels > m_numOutputLevels ? m_numInputLevels : m_numOutputLevels;
    const int rows = m_numOutputLevels > 2 ? m_numOutputLevels : 2;
    // The 16 spare bytes leave room to round the start up to a 16-byte boundary: memory at 0x1008
    // gives a block at 0x1010. The unrounded pointer is kept as well, because that is the one to
    // free.
    void* memory = TONAL_Memory_Calloc((unsigned int)m_numConnections * sizeof(DSPConnectionI) + 16);
    LinkedListNode* nodes =
        (LinkedListNode*)TONAL_Memory_Calloc((unsigned int)m_numConnections * sizeof(LinkedListNode));
    float* levels = (float*)TONAL_Memory_Calloc((unsigned int)(width * m_numConnections * rows * 12));
    if (!memory || !nodes || !levels) {
        if (memory)
            TONAL_Memory_Free(memory);
        if (nodes)
            TONAL_Memory_Free(nodes);
        if (levels)
            TONAL_Memory_Free(levels);
        return TONAL_ERR_MEMORY;
    }
    // The slot is filled in only once all three allocations have succeeded. `alloc` takes a null
    // `m_connectionMemory` entry as a free slot, so a failed attempt leaves the slot open for a
    // later try.
    m_connectionMemory[slot] = memory;
    m_connection[slot] = (DSPConnectionI*)(((uintptr_t)memory + 15) & ~(uintptr_t)15);
    m_nodeMemory[slot] = nodes;
    m_levelMemory[slot] = levels;
    m_levelCursor[slot] = levels;
    for (int i = 0; i < m_numConnections; ++i) {
        DSPConnectionI* c = new (&m_connection[slot][i]) DSPConnectionI;
        c->construct();
        c->initLevels(&m_levelCursor[slot], m_numOutputLevels, width);
        c->resetLevels();
        nodes[i].initNode();
        nodes[i].data = c;
        c->m_poolNode = &nodes[i];
        nodes[i].addBefore(&m_freeListHead);
    }
    return TONAL_OK;
}

int DSPConnectionPool::init(SystemI* system, int count, int outputLevels, int inputLevels) {
    if (count < 0 || outputLevels < 0 || inputLevels < 0 || outputLevels > TONAL_DSP_MAX_LEVELS)
        return TONAL_ERR_INVALID_PARAM;
    release();
    // The division rounds down after adding a full 128, so a block holds more than `count`: 0 and
    // 127 give 128, while 128 gives 256.
    m_numConnections = ((count + 128) / 128) * 128;
    m_numOutputLevels = outputLevels;
    m_numInputLevels = inputLevels;
    m_usedListHead.initNode();
    m_freeListHead.initNode();
    int result = addBlock(0);
    if (result != TONAL_OK)
        return result;
    // Set last: `release` above has cleared it, so if the first block fails the pool stays
    // uninitialized and `alloc` refuses.
    m_system = system;
    return TONAL_OK;
}

int DSPConnectionPool::alloc(DSPConnectionI** connection, bool lock) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    if (!connection)
        return TONAL_ERR_INVALID_PARAM;
    int result = TONAL_OK;
    if (lock && (result = m_system->m_dspRequestLock.enter()) != TONAL_OK)
        return result;
    // Slots fill from the lowest up. With all 128 in use the call fails with TONAL_ERR_INTERNAL,
    // and on any failure `*connection` is left as it was.
    if (m_freeListHead.isEmpty()) {
        int slot = 0;
        while (slot < TONAL_DSP_CONNECTION_BLOCKS && m_connectionMemory[slot])
            ++slot;
        result = slot < TONAL_DSP_CONNECTION_BLOCKS ? addBlock(slot) : TONAL_ERR_INTERNAL;
    }
    if (result == TONAL_OK) {
        LinkedListNode* node = m_freeListHead.next;
        DSPConnectionI* c = (DSPConnectionI*)node->data;
        c->m_inputNode.initNode();
        c->m_outputNode.initNode();
        node->removeNode();
        node->addBefore(&m_usedListHead);
        *connection = c;
    }
    if (lock)
        m_system->m_dspRequestLock.leave();
    return result;
}

int DSPConnectionPool::free(DSPConnectionI* connection, bool lock) {
    if (!connection)
        return TONAL_ERR_INVALID_PARAM;
    int result = TONAL_OK;
    if (lock && m_system && (result = m_system->m_dspRequestLock.enter()) != TONAL_OK)
        return result;
    // Both unit links are cut before the connection goes back, so no unit's list still leads to a
    // connection that `alloc` may hand out again.
    connection->m_inputNode.removeNode();
    connection->m_inputNode.data = nullptr;
    connection->m_outputNode.removeNode();
    connection->m_outputNode.data = nullptr;
    connection->m_inputUnit = nullptr;
    connection->m_outputUnit = nullptr;
    if (connection->m_poolNode) {
        connection->m_poolNode->removeNode();
        connection->m_poolNode->addBefore(&m_freeListHead);
    }
    if (lock && m_system)
        m_system->m_dspRequestLock.leave();
    return TONAL_OK;
}

int DSPConnectionPool::release() {
    for (int i = 0; i < TONAL_DSP_CONNECTION_BLOCKS; ++i) {
        if (m_connectionMemory[i])
            TONAL_Memory_Free(m_connectionMemory[i]);
        if (m_nodeMemory[i])
            TONAL_Memory_Free(m_nodeMemory[i]);
        if (m_levelMemory[i])
            TONAL_Memory_Free(m_levelMemory[i]);
        m_connectionMemory[i] = nullptr;
        m_connection[i] = nullptr;
        m_nodeMemory[i] = nullptr;
        m_levelMemory[i] = nullptr;
        m_levelCursor[i] = nullptr;
    }
    // The list nodes lived in the memory just freed, so the heads must be made empty again or they
    // would still point into it.
    m_usedListHead.initNode();
    m_freeListHead.initNode();
    // A released pool refuses (77) instead of growing again.
    m_system = nullptr;
    return TONAL_OK;
}

} // namespace Tonal
