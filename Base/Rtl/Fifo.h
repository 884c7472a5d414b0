// Fifo: the ring-buffer queue.
//
// Elements run from the read position to the end of the block and continue from the
// block's start up to the write position. A new FIFO holds nothing and takes exactly
// one element, then doubles; from 64 elements on it grows by its own capacity, never
// by less than the chunk (64), so pushes stay amortised constant however deep it gets.
// Growing first tries to extend the block where it stands, moving only the wrapped
// part to the new end; otherwise the elements are copied in order into a new block.
// Elements are moved as bytes.
#pragma once

#include "Base/Os/Posix/Exe/ExeHeap.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

struct TFifoBase {
    char* m_block = nullptr; // start of the storage
    unsigned m_capacity = 0; // in elements
    unsigned m_chunkSize = 0;
    unsigned m_count = 0;
    char* m_write = nullptr; // where the next element goes
    char* m_read = nullptr;  // the oldest element
    char* m_end = nullptr;   // end of the block
};

// Makes room for at least `minCapacity` elements and sets the count: a lower count
// drops the oldest elements, a higher one takes the next slots as they are.
void FifoResizeRaw(TFifoBase* fifo, size_t elemSize, unsigned minCapacity, unsigned newCount);
// Frees the block and empties the FIFO (the chunk size stays).
void FifoClearRaw(TFifoBase* fifo);

template <class T>
class TFifo : public TFifoBase {
    static_assert(std::is_trivially_copyable_v<T>, "FIFO elements move as bytes");

public:
    TFifo() = default;
    TFifo(const TFifo&) = delete;
    TFifo& operator=(const TFifo&) = delete;
    ~TFifo() { FifoClearRaw(this); }

    unsigned Count() const { return m_count; }
    unsigned Capacity() const { return m_capacity; }

    void Push(const T& element) {
        T copy = element;
        if (m_count == m_capacity) // only a full ring grows
            FifoResizeRaw(this, sizeof(T), m_count + 1, m_count);
        memcpy(m_write, &copy, sizeof(T));
        m_write += sizeof(T);
        if (m_write == m_end)
            m_write = m_block;
        ++m_count;
    }
    // The oldest element; false when empty.
    bool Peek(T* element) const {
        if (!m_count)
            return false;
        memcpy(element, m_read, sizeof(T));
        return true;
    }
    bool Pop(T* element) {
        if (!Peek(element))
            return false;
        // What FifoResizeRaw(capacity, count - 1) does, without the call.
        m_read += sizeof(T);
        if (m_read == m_end)
            m_read = m_block;
        --m_count;
        return true;
    }
    // The element `index` places after the oldest one.
    T* At(unsigned index) const {
        if (index >= m_count)
            return nullptr;
        size_t offset = (size_t)(m_read - m_block) + (size_t)index * sizeof(T);
        if (offset >= (size_t)m_capacity * sizeof(T))
            offset -= (size_t)m_capacity * sizeof(T);
        return (T*)(m_block + offset);
    }
};

template <class T>
inline void FifoResize(TFifo<T>* fifo, unsigned minCapacity, unsigned newCount) {
    FifoResizeRaw(fifo, sizeof(T), minCapacity, newCount);
}
template <class T>
inline void FifoResize4(TFifo<T>* fifo, unsigned minCapacity, unsigned newCount) {
    static_assert(sizeof(T) == 4, "element size");
    FifoResizeRaw(fifo, sizeof(T), minCapacity, newCount);
}
