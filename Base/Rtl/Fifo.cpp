// Fifo: the capacity rule and the two ways a ring grows.
#include "Base/Rtl/Fifo.h"

#include "Base/Rtl/Mem.h"

namespace {

// From this size on a block grows through a moving resize rather than a fresh copy.
constexpr size_t kRemapBytes = 256 * 1024;

unsigned NewCapacity(TFifoBase* fifo, unsigned request) {
    unsigned c = fifo->m_capacity;
    unsigned d = fifo->m_chunkSize;
    if (c >= request)
        return c;
    if (!c)
        return request;
    uint64_t twice = 2 * (uint64_t)c;
    if (request >= (twice > d ? twice : d))
        return request;
    if (request >= 64 && !d) {
        d = 64;
        fifo->m_chunkSize = d;
    }
    if (d) {
        // A fixed step would make a deep queue's growth quadratic (every step copies
        // the whole ring): past the chunk the step is the capacity itself. The request
        // is below twice the capacity here, so one step always reaches it.
        return (unsigned)((uint64_t)c + (c > d ? c : d));
    }
    return (unsigned)twice;
}

} // namespace

void FifoResizeRaw(TFifoBase* fifo, size_t elemSize, unsigned minCapacity, unsigned newCount) {
    unsigned capacity = NewCapacity(fifo, minCapacity);

    if (newCount < fifo->m_count) {
        size_t drop = (size_t)(fifo->m_count - newCount) * elemSize;
        size_t toEnd = (size_t)(fifo->m_end - fifo->m_read);
        fifo->m_read = drop < toEnd ? fifo->m_read + drop : fifo->m_block + (drop - toEnd);
        fifo->m_count = newCount;
    }

    if (capacity != fifo->m_capacity) {
        size_t newBytes = (size_t)capacity * elemSize;
        char* grown = nullptr;
        if (fifo->m_block)
            grown = (char*)MemRealloc(fifo->m_block, newBytes, MEM_FLAG_INPLACE, "Fifo.h", 314);
        if (!grown && fifo->m_block && newBytes >= kRemapBytes) {
            // A block this large is mapped pages the heap moves without copying them:
            // a fresh block would cost a copy of the ring and a fault on every page of
            // it. The contents keep their offsets, as when growing in place.
            size_t read = (size_t)(fifo->m_read - fifo->m_block);
            size_t write = (size_t)(fifo->m_write - fifo->m_block);
            size_t end = (size_t)(fifo->m_end - fifo->m_block);
            grown = (char*)MemRealloc(fifo->m_block, newBytes, 0, "Fifo.h", 335);
            fifo->m_block = grown;
            fifo->m_read = grown + read;
            fifo->m_write = grown + write;
            fifo->m_end = grown + end;
        }
        if (grown) {
            char* newEnd = grown + newBytes;
            // Wrapped (or full) contents: the part from the read position to the old
            // end moves to the new end, leaving the gap after the write position.
            if (fifo->m_count && fifo->m_read >= fifo->m_write) {
                size_t tail = (size_t)(fifo->m_end - fifo->m_read);
                memmove(newEnd - tail, fifo->m_read, tail);
                fifo->m_read = newEnd - tail;
            }
            fifo->m_end = newEnd;
        } else {
            char* block = (char*)MemAlloc(newBytes, 0, "Fifo.h", 335);
            size_t used = (size_t)fifo->m_count * elemSize;
            if (used) {
                size_t first = (size_t)(fifo->m_end - fifo->m_read);
                if (first > used)
                    first = used;
                MemCopy(block, fifo->m_read, first);
                MemCopy(block + first, fifo->m_block, used - first);
            }
            MemFree(fifo->m_block);
            fifo->m_block = block;
            fifo->m_read = block;
            fifo->m_write = block + used;
            fifo->m_end = block + newBytes;
        }
        fifo->m_capacity = capacity;
    }

    if (fifo->m_count < newCount)
        fifo->m_count = newCount;
}

void FifoClearRaw(TFifoBase* fifo) {
    MemFree(fifo->m_block);
    fifo->m_block = fifo->m_write = fifo->m_read = fifo->m_end = nullptr;
    fifo->m_capacity = 0;
    fifo->m_count = 0;
}
