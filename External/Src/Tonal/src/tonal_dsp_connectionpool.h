// tonal_dsp_connectionpool: the system's store of DSP connections.
//
// Connections are made in blocks together with their level storage, kept on a
// free list and a used list and never freed singly, so connecting units in the
// mixer's path does not allocate unless the free list is empty. The free list
// is served from its front and refilled at its end. The pool grows one block
// at a time up to 128 blocks and shrinks only at `release`. The locked forms of
// `alloc` and `free` take only the system's DSP request lock.
#pragma once

#include "External/Src/Tonal/src/tonal_dspi.h"

namespace Tonal {

constexpr int TONAL_DSP_CONNECTION_BLOCKS = 128;

class DSPConnectionPool {
public:
    DSPConnectionPool();

    // Blocks of ((count + 128) div 128) x 128 connections; the first is made now.
    int init(SystemI* system, int count, int outputLevels, int inputLevels);
    int alloc(DSPConnectionI** connection, bool lock);
    int free(DSPConnectionI* connection, bool lock);
    int release();

    SystemI* m_system;
    DSPConnectionI* m_connection[TONAL_DSP_CONNECTION_BLOCKS]; // 16-byte aligned start of each block
    void* m_connectionMemory[TONAL_DSP_CONNECTION_BLOCKS];
    LinkedListNode* m_nodeMemory[TONAL_DSP_CONNECTION_BLOCKS];
    float* m_levelMemory[TONAL_DSP_CONNECTION_BLOCKS];
    int m_numInputLevels;
    int m_numOutputLevels;
    int m_numConnections; // per block
    LinkedListNode m_usedListHead;
    LinkedListNode m_freeListHead;
    float* m_levelCursor[TONAL_DSP_CONNECTION_BLOCKS];

private:
    int addBlock(int slot);
};

} // namespace Tonal
