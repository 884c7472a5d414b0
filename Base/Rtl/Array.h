// Array: the growable array TArray, the exactly sized array TFArray, and the
// resizes of arrays whose elements own heap blocks.
//
// Guarantees: one growth rule (ArrayCalcAlloc) for every growable array, so appends
// are amortised constant time; a resize first tries to keep the block where it is
// and copies only when the heap moves it; the count never exceeds the allocation;
// elements beyond the count are not initialised. Checked access and overlapping
// copies are assertions. One untyped body per operation (given the element size)
// serves every element type; the size-numbered names are instances of it. Arrays of
// elements that own storage copy-construct and destroy them instead of moving bytes.
#pragma once

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

constexpr unsigned ARRAY_DEFAULT_CHUNK = 64;

struct TArrayBase {
    void* m_data = nullptr; // null when nothing is allocated
    unsigned m_alloc = 0;   // capacity in elements
    unsigned m_count = 0;   // elements in use
    unsigned m_chunkSize = ARRAY_DEFAULT_CHUNK;
};

struct TFArrayBase {
    void* m_data = nullptr;
    unsigned m_alloc = 0;
    unsigned m_count = 0;
};

// ---- the untyped core (Array.cpp) -----------------------------------------------
// The growth rule: the new allocation for a request; may double *chunkSize.
unsigned ArrayCalcAlloc(unsigned request, unsigned alloc, unsigned* chunkSize);
// Storage for a resize: null for 0 bytes, the same block when it can be resized in
// place, else a new block (the caller moves the elements and frees the old one).
void* ArrayRealloc(void* block, size_t bytes);
// Copies between blocks that must not overlap.
void ArrayCopyBlock(void* dest, const void* source, size_t bytes);
// Grows by the rule (never shrinks the allocation) and sets the count.
void ArrayResizeRaw(TArrayBase* array, size_t elemSize, unsigned minAlloc, unsigned newCount);
// Exact resize of {data, alloc, count}: count lowered, allocation set exactly, count raised.
void ArrayResizeExactRaw(void** data, unsigned* alloc, unsigned* count, size_t elemSize, unsigned newAlloc,
                         unsigned newCount);
// Appends n elements; returns the old count.
unsigned ArrayAppendRaw(TArrayBase* array, size_t elemSize, const void* source, unsigned n);
// Replaces the contents with n elements (old elements are not copied on growth).
void ArrayAssignRaw(TArrayBase* array, size_t elemSize, const void* source, unsigned n);
// Frees the block; the chunk size stays.
void ArrayClearRaw(TArrayBase* array);
// Checked element address ("index < m_count"); null when out of range.
void* ArrayItemPtrRaw(const void* data, unsigned count, size_t elemSize, unsigned index);
// Binary search of records sorted by their first 32-bit word (unsigned).
void* ArrayFindSortedRaw(const void* data, unsigned count, size_t elemSize, uint32_t key, unsigned* index);
// Opens a record at index (records from index on move up by one); writes the key.
void* ArrayInsertAtRaw(TArrayBase* array, size_t elemSize, uint32_t key, unsigned index);

// ---- owned blocks ------------------------------------------------------------------
// An owned block is a heap block whose length is its heap size.
// Destination becomes a copy of source (null for a null source).
void OwnedBlockCopy(void** dest, const void* source);
// Destination is resized to the source's heap size (freed for none) and receives a copy.
void OwnedBlockAssign(void** dest, const void* source);

// A member that owns a heap block; copies copy the block.
class TOwnedBlock {
public:
    TOwnedBlock() = default;
    TOwnedBlock(const TOwnedBlock& other) { OwnedBlockCopy(&m_block, other.m_block); }
    TOwnedBlock& operator=(const TOwnedBlock& other) {
        OwnedBlockAssign(&m_block, other.m_block);
        return *this;
    }
    ~TOwnedBlock() { MemFree(m_block); }

    void* m_block = nullptr;
};

// ---- TArray ------------------------------------------------------------------------
template <class T>
class TArray : public TArrayBase {
public:
    TArray() = default;
    explicit TArray(unsigned chunkSize) { m_chunkSize = chunkSize; }
    TArray(const TArray& source);
    TArray& operator=(const TArray& source);
    ~TArray();

    T* Data() const { return (T*)m_data; }
    unsigned Count() const { return m_count; }
    unsigned Alloc() const { return m_alloc; }
    T* begin() const { return Data(); }
    T* end() const { return Data() + m_count; }
    T& operator[](unsigned index) const { return *(T*)ArrayItemPtrRaw(m_data, m_count, sizeof(T), index); }
};

template <class T>
class TFArray : public TFArrayBase {
public:
    TFArray() = default;
    TFArray(const TFArray&) = delete;
    TFArray& operator=(const TFArray&) = delete;
    ~TFArray() {
        if constexpr (!std::is_trivially_destructible_v<T>)
            while (m_count)
                Data()[--m_count].~T();
        MemFree(m_data);
    }

    T* Data() const { return (T*)m_data; }
    unsigned Count() const { return m_count; }
    unsigned Alloc() const { return m_alloc; }
    T& operator[](unsigned index) const { return *(T*)ArrayItemPtrRaw(m_data, m_count, sizeof(T), index); }
};

// ---- exact resizes of owning elements -------------------------------------------------
// Elements dropped by a lower count are destroyed; when the block moves every element
// is copy-constructed into the new block and the old one destroyed; elements added by
// a higher count are constructed empty.
template <class T>
void ArrayResizeOwnedCore(void** dataPtr, unsigned* alloc, unsigned* count, unsigned newAlloc, unsigned newCount) {
    if (newCount > newAlloc)
        newAlloc = newCount;
    T* data = (T*)*dataPtr;
    while (*count > newCount)
        data[--*count].~T();
    if (newAlloc != *alloc) {
        T* block = (T*)ArrayRealloc(data, (size_t)newAlloc * sizeof(T));
        if (block != data) {
            for (unsigned i = 0; i < *count; ++i)
                new (&block[i]) T(data[i]);
            for (unsigned i = *count; i-- > 0;)
                data[i].~T();
            MemFree(data);
        }
        data = block;
        *dataPtr = block;
        *alloc = newAlloc;
    }
    while (*count < newCount)
        new (&data[(*count)++]) T();
}

template <class T>
void ArrayResizeExactOwned(TArray<T>* array, unsigned newAlloc, unsigned newCount) {
    ArrayResizeOwnedCore<T>(&array->m_data, &array->m_alloc, &array->m_count, newAlloc, newCount);
}
template <class T>
void ArrayResizeExactOwned(TFArray<T>* array, unsigned newAlloc, unsigned newCount) {
    ArrayResizeOwnedCore<T>(&array->m_data, &array->m_alloc, &array->m_count, newAlloc, newCount);
}
// The owning resize that grows by the rule instead of exactly.
template <class T>
void ArrayResizeOwned(TArray<T>* array, unsigned minAlloc, unsigned newCount) {
    if (minAlloc < newCount)
        minAlloc = newCount;
    unsigned newAlloc = array->m_alloc;
    if (newAlloc < minAlloc)
        newAlloc = ArrayCalcAlloc(minAlloc, array->m_alloc, &array->m_chunkSize);
    ArrayResizeOwnedCore<T>(&array->m_data, &array->m_alloc, &array->m_count, newAlloc, newCount);
}

// ---- TArray members ------------------------------------------------------------------
template <class T>
TArray<T>::TArray(const TArray& source) {
    m_chunkSize = source.m_chunkSize;
    if (!source.m_count)
        return;
    m_data = MemAlloc((size_t)source.m_count * sizeof(T), 0, "Array.h", 536);
    m_alloc = m_count = source.m_count;
    if constexpr (std::is_trivially_copyable_v<T>) {
        ArrayCopyBlock(m_data, source.m_data, (size_t)m_count * sizeof(T));
    } else {
        for (unsigned i = 0; i < m_count; ++i)
            new (&Data()[i]) T(source.Data()[i]);
    }
}

template <class T>
TArray<T>& TArray<T>::operator=(const TArray& source) {
    if (this == &source)
        return *this;
    if constexpr (std::is_trivially_copyable_v<T>) {
        ArrayAssignRaw(this, sizeof(T), source.m_data, source.m_count);
    } else {
        ArrayResizeExactOwned(this, m_alloc, 0);
        ArrayResizeExactOwned(this, source.m_count > m_alloc ? source.m_count : m_alloc, 0);
        for (unsigned i = 0; i < source.m_count; ++i)
            new (&Data()[i]) T(source.Data()[i]);
        m_count = source.m_count;
    }
    return *this;
}

template <class T>
TArray<T>::~TArray() {
    if constexpr (!std::is_trivially_destructible_v<T>)
        while (m_count)
            Data()[--m_count].~T();
    MemFree(m_data);
    m_data = nullptr;
    m_alloc = 0;
}

// ---- growable array operations (one body each; sizes are instances) ---------------------
template <class T>
void ArrayResize(TArray<T>* array, unsigned minAlloc, unsigned newCount) {
    static_assert(std::is_trivially_copyable_v<T>, "elements that own storage use ArrayResizeOwned");
    ArrayResizeRaw(array, sizeof(T), minAlloc, newCount);
}
template <class T>
void ArraySetCount(TArray<T>* array, unsigned n) {
    ArrayResize(array, n, n);
}
template <class T>
void ArrayReserveMore(TArray<T>* array, unsigned n) {
    ArrayResize(array, array->m_count + n, array->m_count);
}
template <class T>
unsigned ArrayAdd(TArray<T>* array, const T& element) {
    unsigned index = array->m_count;
    if (index < array->m_alloc) { // room already: no call into the core
        array->Data()[index] = element;
        array->m_count = index + 1;
        return index;
    }
    T copy = element; // the element may live inside the array's own block
    ArrayResize(array, index + 1, index + 1);
    array->Data()[index] = copy;
    return index;
}
template <class T>
T* ArrayAddCopy(TArray<T>* array, const T& element) {
    // The add may move the storage, so the data pointer is read only after it.
    unsigned index = ArrayAdd(array, element);
    return &array->Data()[index];
}
template <class T>
unsigned ArrayAppend(TArray<T>* array, const T* source, unsigned n) {
    static_assert(std::is_trivially_copyable_v<T>, "bytes are copied");
    return ArrayAppendRaw(array, sizeof(T), source, n);
}
template <class T>
void ArrayAssign(TArray<T>* array, const T* source, unsigned n) {
    static_assert(std::is_trivially_copyable_v<T>, "bytes are copied");
    ArrayAssignRaw(array, sizeof(T), source, n);
}
template <class T>
void ArrayClear(TArray<T>* array) {
    if constexpr (!std::is_trivially_destructible_v<T>)
        while (array->m_count)
            array->Data()[--array->m_count].~T();
    ArrayClearRaw(array);
}
template <class T>
T* ArrayItemPtr(const TArray<T>* array, unsigned index) {
    return (T*)ArrayItemPtrRaw(array->m_data, array->m_count, sizeof(T), index);
}
// Records sorted by their first 32-bit word.
template <class T>
T* ArrayFindSorted(const TArray<T>* array, uint32_t key, unsigned* index) {
    static_assert(sizeof(T) >= 4, "records start with a 32-bit key");
    return (T*)ArrayFindSortedRaw(array->m_data, array->m_count, sizeof(T), key, index);
}
template <class T>
T* ArrayInsertAt(TArray<T>* array, uint32_t key, unsigned index) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= 4, "records start with a 32-bit key");
    return (T*)ArrayInsertAtRaw(array, sizeof(T), key, index);
}
// Appends each value of a zero-terminated list.
template <class T>
void ArrayAppendList(TArray<T>* array, const T* list) {
    for (; *list; ++list)
        ArrayAdd(array, *list);
}
// Constructs n empty arrays in raw storage.
template <class T>
void ArrayConstructN(TArray<T>* storage, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        new (&storage[i]) TArray<T>();
}
// Destroys n arrays, last first; each ends with no block, allocation or count.
template <class T>
void ArrayOfArraysDestruct(TArray<T>* first, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
        ArrayClear(&first[i]);
        first[i].~TArray<T>();
    }
}
template <class T>
void ArrayOfArraysSetAlloc(TArray<TArray<T>>* array, unsigned newAlloc, unsigned newCount) {
    ArrayResizeExactOwned(array, newAlloc, newCount);
}

// Exact resizes of plain elements.
template <class T>
void ArrayResizeExact(TArray<T>* array, unsigned newAlloc, unsigned newCount) {
    static_assert(std::is_trivially_copyable_v<T>, "elements that own storage use ArrayResizeExactOwned");
    ArrayResizeExactRaw(&array->m_data, &array->m_alloc, &array->m_count, sizeof(T), newAlloc, newCount);
}
template <class T>
void ArrayResizeExact(TFArray<T>* array, unsigned newAlloc, unsigned newCount) {
    static_assert(std::is_trivially_copyable_v<T>, "elements that own storage use ArrayResizeExactOwned");
    ArrayResizeExactRaw(&array->m_data, &array->m_alloc, &array->m_count, sizeof(T), newAlloc, newCount);
}
template <class A>
void ArraySetCountExact(A* array, unsigned n) {
    ArrayResizeExact(array, n, n);
}

// ---- the size-numbered instances -------------------------------------------------------
#define ARRAY_SIZED_RESIZE(N)                                                                                          \
    template <class T>                                                                                                 \
    inline void ArrayResize##N(TArray<T>* array, unsigned minAlloc, unsigned newCount) {                               \
        static_assert(sizeof(T) == N || N > 8, "element size");                                                        \
        ArrayResize(array, minAlloc, newCount);                                                                        \
    }
ARRAY_SIZED_RESIZE(1)
ARRAY_SIZED_RESIZE(2)
ARRAY_SIZED_RESIZE(4)
ARRAY_SIZED_RESIZE(8)
ARRAY_SIZED_RESIZE(12)
ARRAY_SIZED_RESIZE(16)
ARRAY_SIZED_RESIZE(24)
ARRAY_SIZED_RESIZE(28)
#undef ARRAY_SIZED_RESIZE

template <class T>
inline void ArraySetCount4(TArray<T>* array, unsigned n) {
    static_assert(sizeof(T) == 4, "element size");
    ArraySetCount(array, n);
}
template <class T>
inline void ArrayReserveMore4(TArray<T>* array, unsigned n) {
    static_assert(sizeof(T) == 4, "element size");
    ArrayReserveMore(array, n);
}
template <class T>
inline unsigned ArrayAdd4(TArray<T>* array, const T& element) {
    static_assert(sizeof(T) == 4, "element size");
    return ArrayAdd(array, element);
}
template <class T>
inline T* ArrayAddCopy4(TArray<T>* array, const T& element) {
    static_assert(sizeof(T) == 4, "element size");
    return ArrayAddCopy(array, element);
}
template <class T>
inline unsigned ArrayAppend2(TArray<T>* array, const T* source, unsigned n) {
    static_assert(sizeof(T) == 2, "element size");
    return ArrayAppend(array, source, n);
}
inline unsigned ArrayAppendBytes(TArray<uint8_t>* array, const void* source, unsigned n) {
    return ArrayAppend(array, (const uint8_t*)source, n);
}
template <class T>
inline void ArrayAssign2(TArray<T>* array, const T* source, unsigned n) {
    static_assert(sizeof(T) == 2, "element size");
    ArrayAssign(array, source, n);
}
template <class T>
inline T* ArrayItemPtr4(const TArray<T>* array, unsigned index) {
    static_assert(sizeof(T) == 4, "element size");
    return ArrayItemPtr(array, index);
}
template <class T>
inline T* ArrayItemPtr48(const TArray<T>* array, unsigned index) {
    return ArrayItemPtr(array, index);
}
template <class T>
inline T* ArrayItemPtr56(const TArray<T>* array, unsigned index) {
    return ArrayItemPtr(array, index);
}
template <class T>
inline T* ArrayItemPtr76(const TArray<T>* array, unsigned index) {
    return ArrayItemPtr(array, index);
}
template <class T>
inline uint32_t* SortedArrayFind4(const TArray<T>* array, uint32_t key, unsigned* index) {
    static_assert(sizeof(T) == 4, "element size");
    return (uint32_t*)ArrayFindSorted(array, key, index);
}
template <class T>
inline T* ArrayFindSorted12(const TArray<T>* array, uint32_t key, unsigned* index) {
    return ArrayFindSorted(array, key, index);
}
template <class T>
inline T* ArrayFindSorted36(const TArray<T>* array, uint32_t key, unsigned* index) {
    return ArrayFindSorted(array, key, index);
}
template <class A>
inline void ArrayResizeExact4(A* array, unsigned newAlloc, unsigned newCount) {
    ArrayResizeExact(array, newAlloc, newCount);
}
template <class A>
inline void ArrayResizeExact24(A* array, unsigned newAlloc, unsigned newCount) {
    ArrayResizeExact(array, newAlloc, newCount);
}
template <class A>
inline void ArraySetAllocExact2(A* array, unsigned newAlloc, unsigned newCount) {
    ArrayResizeExact(array, newAlloc, newCount);
}
template <class A>
inline void ArraySetAllocExact4(A* array, unsigned newAlloc, unsigned newCount) {
    ArrayResizeExact(array, newAlloc, newCount);
}
template <class A>
inline void ArraySetCountExact4(A* array, unsigned n) {
    ArraySetCountExact(array, n);
}
template <class T>
inline TArray<T> ArrayCopy2(const TArray<T>& source) {
    static_assert(sizeof(T) == 2, "element size");
    return TArray<T>(source);
}
// The exact resize of a byte array.
inline void ArraySetAlloc(TArray<uint8_t>* array, unsigned newAlloc, unsigned newCount) {
    ArrayResizeExact(array, newAlloc, newCount);
}

// Arrays of 8-byte records {word, owned block}: frees each block (last record first),
// then the storage.
struct TOwnedRecord {
    uint32_t m_word;
    void* m_block;
};
void ArrayOfOwnedFree(TArray<TOwnedRecord>* array);
