// ContainerModel: drives the run-time containers (TList, THash, TArray, TPriQ, TFifo,
// TIdMgr) with a stream of operations decoded from bytes and checks every step
// against standard containers. Shared by the randomised model test and the fuzz
// target, so it uses no test framework: ContainerModelRun returns "" when the
// containers and the model agreed throughout, else the first disagreement.
#pragma once

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Fifo.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace container_model {

// One element carries a link for each intrusive container, so it can be in a list, the hash table
// and the queue at the same time.
struct Item {
    uint32_t key = 0; // first word: the 32-bit hash key
    uint32_t pad = 0;
    THashLink hashLink;
    TLink linkA; // lists 0 and 1
    TLink linkB; // list 2
    TPriQLink priLink{};
    int id = 0;
};

struct Record {
    uint32_t key;
    uint32_t value;
};

// Turns the fuzz bytes into choices. Past the end it yields zeros, so an operation cut short still
// completes with defined operands.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_pos >= m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= (uint32_t)Byte() << (8 * i);
        return w;
    }
    // Takes one byte, or none when n is 0. One byte gives at most 255, so for larger n the upper
    // choices are not reached.
    unsigned Below(unsigned n) { return n ? Byte() % n : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

constexpr int kItems = 24;

// Holds each container next to a standard-library model of it. An operation changes both in the
// same way and then compares them, and the first difference ends the run.
class Model {
public:
    // Lists 0 and 1 are built on the same link member, so linking an element into one takes it out
    // of the other. List 2 has its own link and is independent of them.
    explicit Model(unsigned slotLimit, bool weakHash)
        : m_lists{TList<Item>(LIST_OFFSET(Item, linkA)), TList<Item>(LIST_OFFSET(Item, linkA)),
                  TList<Item>(LIST_OFFSET(Item, linkB))},
          m_hash(HASH_OFFSET(Item, hashLink), slotLimit), m_slotLimit(slotLimit), m_weakHash(weakHash),
          m_queue(PRIQ_OFFSET(Item, priLink)) {
        for (int i = 0; i < kItems; ++i)
            m_items[i].id = i;
        m_seam = ExeHeapTestSeam{false, false, nullptr};
    }
    ~Model() {
        // The installed seam points into this object, so it is taken out before the object goes
        // away. The containers are then emptied while the items they link to still exist.
        ExeHeapSetTestSeam(nullptr);
        PriQClear(&m_queue);
        HashDestroy(&m_hash);
        for (auto& l : m_lists)
            ListUnlinkAll(&l);
    }

    std::string Run(Input& in) {
        while (!in.Done() && m_error.empty()) {
            // An operation with two case labels is drawn about twice as often as one with a single
            // label.
            switch (in.Byte() % 24) {
                case 0:
                case 1:
                    ListLinkOp(in);
                    break;
                case 2:
                    ListUnlinkOp(in);
                    break;
                case 3:
                    ListUnlinkAllOp(in);
                    break;
                case 4:
                    ListMoveRangeOp(in);
                    break;
                case 5:
                case 6:
                    HashAddOp(in);
                    break;
                case 7:
                    HashRemoveOp(in);
                    break;
                case 8:
                    HashFindOp(in);
                    break;
                case 9:
                    HashMoveOp(in);
                    break;
                case 10:
                    HashSetSlotCountOp(in);
                    break;
                case 11:
                    ArrayOp(in);
                    break;
                case 12:
                    ArrayOp(in);
                    break;
                case 13:
                    SortedOp(in);
                    break;
                case 14:
                case 15:
                    PriQInsertOp(in);
                    break;
                case 16:
                    PriQRemoveOp(in);
                    break;
                case 17:
                    PriQDequeueOp();
                    break;
                case 18:
                case 19:
                    FifoOp(in);
                    break;
                case 20:
                    FifoHeapOp(in);
                    break;
                case 21:
                case 22:
                    IdAddOp(in);
                    break;
                case 23:
                    IdRemoveOp(in);
                    break;
            }
        }
        if (m_error.empty())
            CheckAll();
        return m_error;
    }

private:
    // ---- helpers ---------------------------------------------------------------------
    void Fail(const std::string& what) {
        // Later failures often follow from the first, so only the first message is kept.
        if (m_error.empty())
            m_error = what;
    }
    // A negative id stands for "no element" and becomes the null pointer that the list calls take.
    Item* At(int id) { return id < 0 ? nullptr : &m_items[id]; }
    static int IndexOf(const std::vector<int>& v, int id) {
        auto it = std::find(v.begin(), v.end(), id);
        return it == v.end() ? -1 : (int)(it - v.begin());
    }
    static void Erase(std::vector<int>& v, int id) {
        int i = IndexOf(v, id);
        if (i >= 0)
            v.erase(v.begin() + i);
    }
    // The weak hash has only the values 0, 0x1000, 0x2000 and 0x3000. Their low 12 bits are zero
    // and the table has at most 4,096 slots here, so every element falls into slot 0. Keys 1 and 5
    // even share the full hash, so a find must compare keys.
    uint32_t HashOf(uint32_t key) const { return m_weakHash ? (key & 3) * 0x1000u : HashKeyDword(key); }

    // ---- lists -----------------------------------------------------------------------
    // Lists 0 and 1 share linkA, so an element is in at most one of them.
    void ForgetLink(int list, int id) {
        if (list < 2) {
            Erase(m_model[0], id);
            Erase(m_model[1], id);
        } else {
            Erase(m_model[2], id);
        }
    }

    void ListLinkOp(Input& in) {
        int list = (int)in.Below(3);
        int id = (int)in.Below(kItems);
        unsigned type = in.Byte() & 1 ? LIST_LINK_AFTER : LIST_LINK_BEFORE;
        std::vector<int>& m = m_model[list];
        // One more choice than there are elements: -1 means no neighbour, otherwise an index into
        // the model list.
        int pick = (int)in.Below((unsigned)m.size() + 1) - 1;
        int existing = pick < 0 ? -1 : m[pick];
        // An element cannot be placed next to itself.
        if (existing == id)
            return;
        ListLink(&m_lists[list], At(id), type, At(existing));
        // The element leaves its old place before the position is worked out, since its removal
        // can shift the neighbour. Moving 3 after 5 in {3, 5, 7} first gives {5, 7}, then position
        // 1 and {5, 3, 7}.
        ForgetLink(list, id);
        int pos;
        // Without a neighbour, "after" means the head of the list and "before" means the tail.
        if (existing < 0)
            pos = type == LIST_LINK_AFTER ? 0 : (int)m.size();
        else
            pos = IndexOf(m, existing) + (type == LIST_LINK_AFTER ? 1 : 0);
        m.insert(m.begin() + pos, id);
        CheckList(list);
    }

    void ListUnlinkOp(Input& in) {
        int list = (int)in.Below(3);
        int id = (int)in.Below(kItems);
        // The element may be in no list, or in the other list that shares linkA. Unlinking goes by
        // the link, so the model drops it from both.
        ListUnlink(&m_lists[list], At(id));
        ForgetLink(list, id);
        CheckLists();
    }

    void ListUnlinkAllOp(Input& in) {
        int list = (int)in.Below(3);
        ListUnlinkAll(&m_lists[list]);
        m_model[list].clear();
        // All items are checked, because the emptied list's elements must also report that they
        // are no longer linked.
        CheckLists();
    }

    void ListMoveRangeOp(Input& in) {
        int src = (int)in.Below(2);
        int dst = 1 - src;
        std::vector<int>& s = m_model[src];
        std::vector<int>& d = m_model[dst];
        int n = (int)s.size();
        int a = (int)in.Below((unsigned)n + 1) - 1;
        // The ends a and b are exclusive: with n = 4, a = 0 and b = 3, elements 1 and 2 move. An a
        // of -1 starts at the head, b = n runs to the tail, and b = a + 1 is an empty range.
        int b = a + 1 + (int)in.Below((unsigned)(n - a));
        unsigned type = in.Byte() & 1 ? LIST_LINK_AFTER : LIST_LINK_BEFORE;
        int pick = (int)in.Below((unsigned)d.size() + 1) - 1;
        int destId = pick < 0 ? -1 : d[pick];
        ListMoveRange(&m_lists[dst], &m_lists[src], a < 0 ? nullptr : At(s[a]), b == n ? nullptr : At(s[b]), type,
                      At(destId));
        // The moved elements are copied before the erase and keep their order in the destination.
        std::vector<int> moved(s.begin() + (a + 1), s.begin() + b);
        s.erase(s.begin() + (a + 1), s.begin() + b);
        int pos;
        if (destId < 0)
            pos = type == LIST_LINK_AFTER ? 0 : (int)d.size();
        else
            pos = IndexOf(d, destId) + (type == LIST_LINK_AFTER ? 1 : 0);
        d.insert(d.begin() + pos, moved.begin(), moved.end());
        CheckList(0);
        CheckList(1);
    }

    void CheckList(int list) {
        // Walking both ways tests the next and the previous links. Each walk stops after kItems +
        // 1 elements, so a damaged list that loops ends as a mismatch instead of hanging.
        std::vector<int> forward, backward;
        const TList<Item>& l = m_lists[list];
        for (Item* e = l.Head(); e && forward.size() <= kItems; e = l.Next(e))
            forward.push_back(e->id);
        for (Item* e = l.Tail(); e && backward.size() <= kItems; e = l.Prev(e))
            backward.insert(backward.begin(), e->id);
        if (forward != m_model[list] || backward != m_model[list])
            Fail("list " + std::to_string(list) + " differs from the model");
    }

    void CheckLists() {
        for (int list = 0; list < 3; ++list)
            CheckList(list);
        for (int id = 0; id < kItems; ++id) {
            // linkA must be linked exactly when the model has the item in list 0 or 1, and linkB
            // exactly when it is in list 2.
            bool inA = IndexOf(m_model[0], id) >= 0 || IndexOf(m_model[1], id) >= 0;
            bool inB = IndexOf(m_model[2], id) >= 0;
            if (m_items[id].linkA.IsLinked() != inA || m_items[id].linkB.IsLinked() != inB)
                Fail("IsLinked differs for item " + std::to_string(id));
        }
    }

    // ---- hash table --------------------------------------------------------------------
    unsigned ModelChain(uint32_t hash) const {
        // Counts the elements whose stored hash shares the low bits that choose a slot. The mask
        // needs m_slots to be a power of two.
        unsigned n = 0;
        for (int id : m_hashOrder)
            if (((m_items[id].hashLink.m_hash ^ hash) & (m_slots - 1)) == 0)
                ++n;
        return n;
    }

    void HashAddOp(Input& in) {
        int id = (int)in.Below(kItems);
        uint32_t key = in.Below(16);
        Item* e = At(id);
        // The model predicts growth before the add: a chain of at least 4 doubles the slots once,
        // if the limit allows it. With limit 64 and the weak hash, adds to a full enough chain
        // take 8 slots to 16, 32 and 64, then no further.
        uint32_t hash = HashOf(key);
        // The chain is counted as it stands: an element re-added to its own slot counts.
        if (m_slots * 2 <= m_slotLimit && ModelChain(hash) >= 4)
            m_slots *= 2;
        e->key = key;
        HashAdd(&m_hash, e, hash);
        // An element added again moves to the end of the full list, so its old entry is dropped
        // first.
        Erase(m_hashOrder, id);
        m_hashOrder.push_back(id);
        if (m_hash.SlotCount() != m_slots)
            Fail("slot count " + std::to_string(m_hash.SlotCount()) + " expected " + std::to_string(m_slots));
        CheckHash(false);
    }

    void HashRemoveOp(Input& in) {
        int id = (int)in.Below(kItems);
        // The element may not be in the table, and then the removal must change nothing.
        HashRemoveNode(&m_hash, At(id));
        Erase(m_hashOrder, id);
        CheckHash(false);
    }

    void HashFindOp(Input& in) {
        uint32_t key = in.Below(16);
        THashKeyVal<uint32_t> kv{key, HashOf(key)};
        Item* found = m_hash.Find<uint32_t>(kv, [](const Item* e, const uint32_t& k) { return e->key == k; });
        // The chain lists elements of the slot in order; the first with the key wins.
        Item* expected = nullptr;
        // Walks the real chain, because its order can differ from the full list after a move.
        // Several elements may share a key, and the find must return the first one in the chain.
        for (void* e = m_hash.m_slotListArray[kv.m_hash & m_hash.m_slotMask].Head(); e;
             e = m_hash.m_slotListArray[kv.m_hash & m_hash.m_slotMask].Next(e))
            if (((Item*)e)->key == key) {
                expected = (Item*)e;
                break;
            }
        // The chain walk alone would miss an element filed in the wrong slot, so the model also
        // says whether the key is present at all.
        bool any = false;
        for (int id : m_hashOrder)
            any = any || m_items[id].key == key;
        if (found != expected || (found != nullptr) != any || (found && IndexOf(m_hashOrder, found->id) < 0))
            Fail("find of key " + std::to_string(key) + " disagrees");
        // HashFindDword is given only the key, so it is compared only when the elements were added
        // under HashKeyDword.
        if (!m_weakHash && HashFindDword(&m_hash, key) != found)
            Fail("HashFindDword disagrees with Find");
    }

    void HashMoveOp(Input& in) {
        if (m_hashOrder.empty())
            return;
        int id = m_hashOrder[in.Below((unsigned)m_hashOrder.size())];
        unsigned type = in.Byte() & 1 ? LIST_LINK_AFTER : LIST_LINK_BEFORE;
        int pick = (int)in.Below((unsigned)m_hashOrder.size() + 1) - 1;
        int existing = pick < 0 ? -1 : m_hashOrder[pick];
        if (existing == id)
            return;
        // The move changes the full list only. Chains keep their own order, so the check below
        // must not demand full-list order.
        HashMoveInFullList(&m_hash, At(id), type, At(existing));
        Erase(m_hashOrder, id);
        int pos;
        if (existing < 0)
            pos = type == LIST_LINK_AFTER ? 0 : (int)m_hashOrder.size();
        else
            pos = IndexOf(m_hashOrder, existing) + (type == LIST_LINK_AFTER ? 1 : 0);
        m_hashOrder.insert(m_hashOrder.begin() + pos, id);
        CheckHash(false);
    }

    void HashSetSlotCountOp(Input& in) {
        // Gives powers of two from 2 to 2,048. The count may lie above the limit, which the model
        // applies only to growth by adding.
        unsigned count = 2u << in.Below(11);
        HashSetSlotCount(&m_hash, count);
        // The same count changes nothing, so only a real resize reorders the chains.
        bool resized = count != m_slots;
        m_slots = count;
        CheckHash(resized);
    }

    // Full list against the model; every chain holds exactly the elements of its slot,
    // and after a resize in full-list order.
    void CheckHash(bool chainsInFullOrder) {
        std::vector<int> full;
        // The walk is capped so that a loop in the links ends as a mismatch.
        for (Item* e = m_hash.Head(); e && full.size() <= kItems; e = m_hash.Next(e))
            full.push_back(e->id);
        if (full != m_hashOrder)
            Fail("hash full list differs from the model");
        unsigned total = 0;
        for (unsigned s = 0; s < m_hash.SlotCount(); ++s) {
            const TListBase& chain = m_hash.m_slotListArray[s];
            int last = -1;
            // The total runs across all slots, so the cap also bounds a chain that loops.
            for (void* e = chain.Head(); e && total <= kItems; e = chain.Next(e)) {
                ++total;
                Item* item = (Item*)e;
                if ((item->hashLink.m_hash & m_hash.m_slotMask) != s)
                    Fail("element in the wrong chain");
                int pos = IndexOf(m_hashOrder, item->id);
                if (pos < 0)
                    Fail("chain holds an element not in the table");
                // The positions in the full list must rise along the chain. A drop means that the
                // resize did not refill the chains in full-list order.
                if (chainsInFullOrder && pos < last)
                    Fail("chain not in full-list order after a resize");
                last = pos;
            }
        }
        if (total != m_hashOrder.size())
            Fail("chains hold a different number of elements");
    }

    // ---- arrays ------------------------------------------------------------------------
    void ArrayOp(Input& in) {
        // Remembers the allocation so that case 1 can check that ArrayResize did not lower it.
        unsigned before = m_array.Alloc();
        switch (in.Below(6)) {
            case 0: {
                uint32_t v = in.Word();
                if (ArrayAdd(&m_array, v) != m_vector.size())
                    Fail("ArrayAdd index");
                m_vector.push_back(v);
                break;
            }
            case 1: {
                unsigned minAlloc = in.Below(250);
                unsigned count = in.Below(250);
                // The count may be larger than minAlloc, and the allocation must still hold it.
                // The check after the switch covers that.
                ArrayResize(&m_array, minAlloc, count);
                m_vector.resize(count);
                // Every element is written from the model's value, so the test does not depend on
                // what a newly added element holds.
                for (unsigned i = 0; i < count; ++i)
                    m_array.Data()[i] = m_vector[i] = m_vector[i] * 31 + i;
                if (m_array.Alloc() < before)
                    Fail("ArrayResize shrank the allocation");
                break;
            }
            case 2: {
                // The length may be 0, so assigning and appending nothing are tried as well.
                unsigned n = in.Below(40);
                std::vector<uint32_t> values(n);
                for (uint32_t& v : values)
                    v = in.Byte();
                if (in.Byte() & 1) {
                    ArrayAssign(&m_array, values.data(), n);
                    m_vector = values;
                } else {
                    if (ArrayAppend(&m_array, values.data(), n) != m_vector.size())
                        Fail("ArrayAppend index");
                    m_vector.insert(m_vector.end(), values.begin(), values.end());
                }
                break;
            }
            case 3: {
                unsigned count = in.Below(200);
                // The allocation is never below the count. Unlike ArrayResize, this call must meet
                // it exactly, even when that shrinks the block.
                unsigned alloc = count + in.Below(50);
                ArrayResizeExact(&m_array, alloc, count);
                m_vector.resize(count);
                for (unsigned i = 0; i < count; ++i)
                    m_array.Data()[i] = m_vector[i] = m_vector[i] ^ 0x5A5A;
                if (m_array.Alloc() != alloc)
                    Fail("ArrayResizeExact allocation");
                break;
            }
            case 4:
                ArrayClear(&m_array);
                m_vector.clear();
                break;
            case 5: {
                // A copy must take the elements but not the spare room, so its allocation equals
                // its count.
                TArray<uint32_t> copy(m_array);
                if (copy.Count() != m_vector.size() || copy.Alloc() != copy.Count() ||
                    !std::equal(copy.begin(), copy.end(), m_vector.begin()))
                    Fail("array copy differs");
                break;
            }
        }
        // Each array operation ends with a full comparison, which is why CheckAll does not repeat
        // it.
        if (m_array.Count() != m_vector.size() || m_array.Alloc() < m_array.Count() ||
            !std::equal(m_array.begin(), m_array.end(), m_vector.begin()))
            Fail("array differs from the model");
    }

    void SortedOp(Input& in) {
        // From 32 * 0x04000001 = 0x80000020 on, keys have the top bit set, so a signed comparison
        // in the search would misplace them.
        uint32_t key = in.Below(64) * 0x04000001u; // spread over the unsigned range
        unsigned index = 0;
        Record* r = ArrayFindSorted(&m_sorted, key, &index);
        auto it = m_sortedModel.find(key);
        // The index must be the lower bound whether or not the key is found, because the insertion
        // below uses it to keep the array sorted.
        if ((r != nullptr) != (it != m_sortedModel.end()) ||
            index != (unsigned)std::distance(m_sortedModel.begin(), m_sortedModel.lower_bound(key)))
            Fail("sorted find disagrees");
        uint32_t value = in.Byte();
        // A present key only gets a new value, so keys stay unique as they do in the map.
        if (r)
            r->value = value;
        else
            ArrayInsertAt(&m_sorted, key, index)->value = value;
        m_sortedModel[key] = value;
        unsigned i = 0;
        for (auto& kv : m_sortedModel) {
            if (i >= m_sorted.Count() || m_sorted[i].key != kv.first || m_sorted[i].value != kv.second) {
                Fail("sorted array differs from the model");
                return;
            }
            ++i;
        }
    }

    // ---- priority queue ------------------------------------------------------------------
    // Priorities lie within a window that wraps past 0xFFFFFFFF.
    static constexpr uint32_t kBase = 0xFFFFF000u;

    void PriQInsertOp(Input& in) {
        int id = (int)in.Below(kItems);
        Item* e = At(id);
        // A queued element is left alone, since changing its priority in place would break the
        // heap order and the model's entry.
        if (e->priLink.IsLinked())
            return;
        // Offsets run from 0 to 0x1F80 and wrap at 0x1000: offset 0xF80 is priority 0xFFFFFF80 and
        // offset 0x1000 is priority 0. The model sorts by offset, so the first must still leave
        // the queue before the second.
        uint32_t offset = (uint32_t)in.Below(64) * 0x80;
        e->priLink.m_priority = kBase + offset;
        PriQInsert(&m_queue, e);
        m_queued.insert({offset, id});
        CheckQueue();
    }

    void PriQRemoveOp(Input& in) {
        int id = (int)in.Below(kItems);
        Item* e = At(id);
        if (!e->priLink.IsLinked())
            return;
        m_queue.Remove(e);
        // Relies on Remove leaving the priority word unchanged, because the model's entry is found
        // by it.
        m_queued.erase(m_queued.find({e->priLink.m_priority - kBase, id}));
        if (e->priLink.IsLinked())
            Fail("removed element still queued");
        CheckQueue();
    }

    void PriQDequeueOp() {
        Item* top = m_queue.Dequeue();
        if (!top) {
            if (!m_queued.empty())
                Fail("queue empty but the model is not");
            return;
        }
        uint32_t offset = top->priLink.m_priority - kBase;
        // Only the priority is compared, as equal priorities may leave in any order. The entry of
        // the element actually returned is then erased.
        if (m_queued.empty() || m_queued.begin()->first != offset) {
            Fail("top is not the smallest priority");
            return;
        }
        m_queued.erase(m_queued.find({offset, top->id}));
        CheckQueue();
    }

    void CheckQueue() {
        if (m_queue.Count() != m_queued.size())
            Fail("queue size differs");
        // Each element must know its own index and queue, and must not come before its parent at
        // (i - 1) / 2. Equal priorities are allowed.
        for (unsigned i = 0; i < m_queue.Count(); ++i) {
            Item* e = (Item*)m_queue.m_array.Data()[i];
            if (e->priLink.m_index != i || e->priLink.m_queue != &m_queue)
                Fail("queue position words are wrong");
            if (i &&
                PriQBefore(e->priLink.m_priority, ((Item*)m_queue.m_array.Data()[(i - 1) / 2])->priLink.m_priority))
                Fail("heap order broken");
        }
    }

    // ---- FIFO -----------------------------------------------------------------------------
    void FifoOp(Input& in) {
        switch (in.Below(3)) {
            case 0: {
                unsigned n = 1 + in.Below(40);
                for (unsigned i = 0; i < n; ++i) {
                    // Pushed values count upwards, so a lost, repeated or swapped entry shows up
                    // as a wrong value.
                    uint32_t v = m_nextValue++;
                    m_fifo.Push(v);
                    m_deque.push_back(v);
                }
                break;
            }
            case 1: {
                unsigned n = 1 + in.Below(40);
                for (unsigned i = 0; i < n; ++i) {
                    // v is looked at only after a successful pop. The loop may ask for more than
                    // is stored, and an empty FIFO must then report failure.
                    uint32_t v;
                    bool got = m_fifo.Pop(&v);
                    if (got != !m_deque.empty() || (got && v != m_deque.front())) {
                        Fail("FIFO pop differs");
                        return;
                    }
                    if (got)
                        m_deque.pop_front();
                }
                break;
            }
            case 2: {
                // Shrinking to keep elements drops the oldest ones, so the model pops from its
                // front.
                unsigned keep = in.Below((unsigned)m_deque.size() + 1);
                FifoResize(&m_fifo, 0, keep);
                while (m_deque.size() > keep)
                    m_deque.pop_front();
                break;
            }
        }
        CheckFifo();
    }

    // Switches the moved-block path on or off, or re-seats the ring in a block with
    // slack so that the next growth can happen in place.
    void FifoHeapOp(Input& in) {
        if (in.Byte() & 1) {
            // The seam stays installed until a later toggle or the destructor, so it affects the
            // operations in between.
            m_seam.failInPlace = !m_seam.failInPlace;
            ExeHeapSetTestSeam(m_seam.failInPlace ? &m_seam : nullptr);
            return;
        }
        // An empty ring has no block to re-seat.
        size_t bytes = (size_t)m_fifo.m_capacity * sizeof(uint32_t);
        if (!bytes)
            return;
        // Adds room for 1 to 200 more elements. m_end is still set at the old size, so the
        // capacity does not change and the slack stays hidden behind the ring.
        size_t room = bytes + sizeof(uint32_t) * (1 + in.Below(200));
        char* block = (char*)MemAlloc(room, 0, __FILE__, __LINE__);
        // The whole ring is copied, not just the live part, so a wrapped ring keeps its layout.
        // The pointers are carried over as offsets from the old block, which is why m_block is
        // replaced last.
        memcpy(block, m_fifo.m_block, bytes);
        m_fifo.m_read = block + (m_fifo.m_read - m_fifo.m_block);
        m_fifo.m_write = block + (m_fifo.m_write - m_fifo.m_block);
        m_fifo.m_end = block + bytes;
        MemFree(m_fifo.m_block);
        m_fifo.m_block = block;
        CheckFifo();
    }

    void CheckFifo() {
        if (m_fifo.Count() != m_deque.size() || m_fifo.Capacity() < m_fifo.Count()) {
            Fail("FIFO count differs");
            return;
        }
        // Index 0 is the oldest element, matching the front of the deque.
        for (unsigned i = 0; i < m_deque.size(); ++i)
            if (*m_fifo.At(i) != m_deque[i]) {
                Fail("FIFO contents differ");
                return;
            }
    }

    // ---- ids --------------------------------------------------------------------------------
    void IdAddOp(Input& in) {
        int id = (int)in.Below(kItems);
        uint32_t expected;
        // The id freed last is used first. With 1, 2 and 3 given out, freeing 1 and then 3 makes
        // the next adds return 3, 1 and 4.
        if (!m_freeIds.empty()) {
            expected = m_freeIds.back();
            m_freeIds.pop_back();
        } else {
            expected = m_nextId++;
        }
        uint32_t got = m_ids.Add(At(id));
        if (got != expected)
            Fail("id " + std::to_string(got) + " expected " + std::to_string(expected));
        // The same item may be added again and then has several ids, so the model maps ids to
        // items and not the reverse.
        m_idModel[got] = id;
        CheckIds();
    }

    void IdRemoveOp(Input& in) {
        if (m_idModel.empty())
            return;
        auto it = m_idModel.begin();
        // Picks one of the ids in use, so Remove is not called with a free one.
        std::advance(it, in.Below((unsigned)m_idModel.size()));
        m_ids.Remove(it->first);
        m_freeIds.push_back(it->first);
        m_idModel.erase(it);
        CheckIds();
    }

    void CheckIds() {
        if (m_ids.GetRef(0))
            Fail("id 0 holds an object");
        // Freed ids are covered too: they are missing from the model and must fail validation
        // until they are given out again. Id 0 must not be valid either.
        for (uint32_t id = 0; id < m_nextId; ++id) {
            auto it = m_idModel.find(id);
            bool valid = it != m_idModel.end();
            if (m_ids.Validate(id) != valid || (valid && m_ids.GetRef(id) != At(it->second)))
                Fail("id " + std::to_string(id) + " differs");
        }
        if (m_ids.Validate(m_nextId))
            Fail("an id beyond the last is valid");
    }

    void CheckAll() {
        CheckLists();
        CheckHash(false);
        CheckQueue();
        CheckFifo();
        CheckIds();
    }

    // Declared before the containers and so destroyed after them, which keeps the links valid
    // while the containers go away.
    Item m_items[kItems];
    TList<Item> m_lists[3];
    std::vector<int> m_model[3];

    THash<Item> m_hash;
    std::vector<int> m_hashOrder;
    // The slot count expected of a new table, before any growth or resize.
    unsigned m_slots = 8;
    unsigned m_slotLimit;
    bool m_weakHash;

    TArray<uint32_t> m_array;
    std::vector<uint32_t> m_vector;
    TArray<Record> m_sorted;
    std::map<uint32_t, uint32_t> m_sortedModel;

    TPriQ<Item> m_queue;
    // Sorted by offset first, so begin() holds the smallest expected priority. The id tells
    // entries with the same offset apart.
    std::multiset<std::pair<uint32_t, int>> m_queued;

    TFifo<uint32_t> m_fifo;
    std::deque<uint32_t> m_deque;
    uint32_t m_nextValue = 1;
    // Must live as long as it is installed, because the heap is given its address.
    ExeHeapTestSeam m_seam;

    TIdMgr<Item> m_ids;
    std::map<uint32_t, int> m_idModel;
    std::vector<uint32_t> m_freeIds;
    // The next id never given out. It starts at 1, as id 0 must hold no object.
    uint32_t m_nextId = 1;

    std::string m_error;
};

} // namespace container_model

// Runs the operations the bytes describe; "" when the containers matched the model.
inline std::string ContainerModelRun(const uint8_t* data, size_t size) {
    container_model::Input in(data, size);
    static const unsigned limits[4] = {8, 64, 1024, 4096};
    // The first byte sets up the model: bits 0 and 1 pick the slot limit and bit 2 the weak hash,
    // so 6 means 1,024 slots and the weak hash. Empty input reads as 0, and only the final check
    // runs.
    uint8_t setup = in.Byte();
    container_model::Model model(limits[setup & 3], (setup & 4) != 0);
    return model.Run(in);
}
