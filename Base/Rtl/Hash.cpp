// Hash: the hash table's operations and its key hash.
//
// Growth is bounded by the slot limit and decided per chain: a table with a good hash
// stays small, and no operation but HashSetSlotCount allocates.
#include "Base/Rtl/Hash.h"

#include <cstring>
#include <new>

// Fixed, formula-free words; the hash values never leave the process, so only their
// mixing matters.
const uint32_t g_hashKeyTable[256] = {
    0x2EB3C21D, 0xA6F1D482, 0xBE24628F, 0x35699E30, 0x40A857AE, 0x5A84A5C1, 0xA29AEB9B, 0x11A9280F, 0x5477F8AA,
    0x00E607AA, 0xE352B8F0, 0xE81F4388, 0xE589B902, 0xCB187C8D, 0x14EBA710, 0xE4B1D1DD, 0x96DA8303, 0x92EBC62D,
    0x71719E01, 0xEF42F7EA, 0x899B910E, 0x1FC77EBC, 0xA9F69C8D, 0xD2C93FB4, 0x9541E149, 0xD696D49F, 0x6BEC02CE,
    0xD96061BC, 0x32D49D81, 0xE88DC8EC, 0x9D9FF4C8, 0xBBAB89BE, 0x7781B070, 0x5BF93F7A, 0x50D8FA37, 0x2425D348,
    0x73862B38, 0xB97757EF, 0x9166A544, 0x11FB8E9B, 0xF1C830E0, 0x4BCD484A, 0x382DDF23, 0xE277A5EC, 0x21A343C0,
    0x4A57454B, 0x432AF7DE, 0xF11AFC55, 0x8C7B97A6, 0x1031DC5E, 0x2B14550C, 0xA1BD7E3A, 0x6BA285A5, 0x0049F1FC,
    0xDE9B5BE2, 0xB9E04086, 0xBB33B886, 0x6660894D, 0x43266044, 0x06EC2BA2, 0x4908918E, 0x4EAF43FE, 0x755AC7B7,
    0xE8C01075, 0xD28ABBF8, 0x9970CCCD, 0xD0D15770, 0xE4F609E6, 0x1029412A, 0x8BF53DA4, 0x90EBD132, 0x5D32FF1E,
    0x09872420, 0xA3959FC4, 0x8A71D09A, 0x54150C60, 0x00D82C8E, 0x10E7C26E, 0x17E49CB7, 0x189D3C24, 0xB30E7B5F,
    0xF5382980, 0xFFA42DCA, 0x11173B81, 0x2B8A8940, 0xB07BEC48, 0x58049349, 0xFB890623, 0xD30498F5, 0x50DD0F83,
    0x8CE2F617, 0x1D866DD3, 0x78D85EC8, 0x40F05E45, 0xE683F247, 0x77623497, 0xE97373D2, 0x882BC1C0, 0xB039EADE,
    0xA9867108, 0xF2C1D3F7, 0x237067CF, 0xEABBD856, 0xF5F9F69C, 0xDCDCC0BD, 0x1497EE57, 0xC2E1052C, 0x8A2F59C4,
    0x4C599AAB, 0xFDC58005, 0xE2293F46, 0xAC67FCBE, 0x047840D6, 0x317412B6, 0x56B428DA, 0x93280670, 0xDDA30574,
    0x44E70C70, 0xB315179C, 0xE3936A9B, 0xFF72FDF4, 0xF0573852, 0x73884416, 0x25134DB9, 0x017BD54C, 0xBBEC438A,
    0x8B0563A6, 0x3FC4AB3B, 0x2D8CC4BE, 0x09C97F64, 0x7AF5C1C7, 0x670C32D0, 0x580E4AEC, 0x30FA4D7A, 0x9EC29C3F,
    0x5887C758, 0x496657C9, 0xDF1E6671, 0xABB130C0, 0x2DB017AF, 0x17DDD702, 0x0EA16F00, 0x5A410CAD, 0x0ACB8981,
    0x74E7775A, 0x24D71595, 0x0BB23B07, 0x7C639CF1, 0x3B24774C, 0xBBC29DC2, 0x12C1A4E2, 0x54CE6392, 0x0F885F1D,
    0xA0533FD6, 0x7CC5EA3B, 0x2CA525FA, 0xE18689E5, 0x86DC5CFE, 0x4C178905, 0x4BAE1EC2, 0x3FD337BF, 0xD61153A0,
    0x551B4026, 0x89CE1771, 0xD79E4330, 0xE91568DD, 0xC72A3F62, 0x6F36C6FE, 0xC0B890B6, 0x5F1CA4FD, 0xD7A59D14,
    0x69478E49, 0xBC6D40F3, 0xEC08B517, 0xE772BD9D, 0x82668C45, 0x41B55688, 0x0B05E907, 0x08850259, 0x640D93C1,
    0x6D92E805, 0xDF16C216, 0x023875DB, 0xF7D23CB4, 0xCD3F538E, 0xE4A966CD, 0x492DED50, 0x655E729F, 0x57192AA8,
    0x6C9736B2, 0xBEDA5717, 0x38BEA7EE, 0x6594C21F, 0xC0A80702, 0x690E9AD8, 0x9E9ACB42, 0xC0B7DDCF, 0x6AAE2381,
    0x0D7ECD7A, 0xAD9D0818, 0xEA6305AD, 0x802B1C89, 0x5931E295, 0x52DFB7E5, 0x35917231, 0x2E82B698, 0x386CA00A,
    0x10CD075B, 0xCDE90A1E, 0xCE212921, 0x2D615261, 0x940D7639, 0xB35424AC, 0xEC0809A1, 0x66401452, 0x7792A57F,
    0x03FF54C8, 0x1AE51446, 0xB51C7EAC, 0x82B05FC6, 0x083EB9F9, 0xCA36F257, 0xCD7DBC3E, 0x8F74D096, 0x802EC643,
    0x92A95980, 0x16995F65, 0x7852D260, 0x6565EDE0, 0xE63F8D46, 0x1BCA68A3, 0x27D02314, 0x85D6DE8F, 0xF5BCDEB5,
    0x246F1F38, 0x4500FE9B, 0x3344E0C9, 0xF57332CD, 0x28CB96E7, 0x839A9496, 0x9C56DC35, 0xB8B085E4, 0x3F49399A,
    0x3C686D8B, 0xD507130C, 0x03C4596B, 0x8D52C849, 0xBADBAF63, 0x571FAF91, 0xA549653B, 0x5995744B, 0xD50DFD09,
    0x3E39CA54, 0xBFE9979B, 0x9BAED563, 0x3734A048,
};

namespace {

// ListLink and the other list calls work with offsets from the start of the element, so these two
// are added to the table's hash-link offset to reach each link.
constexpr int FULL_LINK = (int)offsetof(THashLink, m_linkToFull);
constexpr int SLOT_LINK = (int)offsetof(THashLink, m_linkToSlot);

// The mask is the slot count minus one, so the low bits of the hash pick the slot: with 8 slots,
// hash 0x2B & 7 gives slot 3. The slot array must not be empty; HashAdd and HashFindRaw check that
// first.
TListBase* SlotList(const THashBase* table, uint32_t hash) {
    return &table->m_slotListArray.Data()[hash & table->m_slotMask];
}

// Counts a chain up to `limit` elements.
unsigned ChainLength(const TListBase* slot, unsigned limit) {
    // Stopping at the limit keeps the test in HashAdd to at most four steps, however long a chain
    // has grown at the slot limit.
    unsigned n = 0;
    for (void* e = slot->Head(); e && n < limit; e = slot->Next(e))
        ++n;
    return n;
}

// Empties and destroys every slot list; the array keeps its block.
void DropSlotLists(THashBase* table) {
    TFArray<TListBase>& slots = table->m_slotListArray;
    // Only the slot links are undone. The full list and the stored hashes stay intact, which is
    // what lets HashSetSlotCount rebuild the chains afterwards.
    while (slots.m_count) {
        TListBase* slot = &slots.Data()[--slots.m_count];
        ListUnlinkAll(slot);
        slot->~TListBase();
    }
}

} // namespace

uint32_t HashKeyBytes(const void* bytes, unsigned length) {
    const uint8_t* p = (const uint8_t*)bytes;
    // Each step feeds the running hash back through its top byte and its shifted value, so the
    // order of the bytes matters. The first step uses table entry 0x32, the top byte of this start
    // value, and a length of 0 returns the start value itself. Sums wrap at 32 bits.
    uint32_t h = 0x325D1EAE;
    for (unsigned i = 0; i < length; ++i)
        h += g_hashKeyTable[h >> 24] ^ g_hashKeyTable[p[i]] ^ (h >> 6);
    return h;
}

// The shifts take the low byte first whatever the host's byte order: 0x11223344 is hashed as 44 33
// 22 11. HashFindDword searches with this hash, so elements meant for it must be added with the
// same one.
uint32_t HashKeyDword(uint32_t key) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = (uint8_t)(key >> (8 * i));
    return HashKeyBytes(bytes, 4);
}

// The low 32 bits go first, matching HashFindKey8, which takes an element's first word as the low
// half of the key.
uint32_t HashKey8(uint64_t key) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = (uint8_t)(key >> (8 * i));
    return HashKeyBytes(bytes, 8);
}

// The slot limit is only stored here and does not cap the first allocation: a table with a limit
// of 4 still starts with 8 slots.
THashBase::THashBase(int hashLinkOffset, unsigned slotLimit)
    : m_fullList(hashLinkOffset + FULL_LINK), m_hashLinkOffset(hashLinkOffset), m_slotMask(0), m_slotLimit(slotLimit) {
    ASSERTMSG(!m_fullList.Head(), "!m_fullList.Head()");
    ASSERTMSG(!m_slotListArray.Count(), "!m_slotListArray.Count()");
    ASSERTMSG(!m_slotMask, "!m_slotMask");
    HashSetSlotCount(this, 8);
}

// Elements still in the table must be alive here, because unlinking writes to their links.
THashBase::~THashBase() {
    HashDestroy(this);
}

// ListLink begins by unlinking the element's own link, so both links must be in a valid unlinked
// state before the first HashAdd.
void HashLinkInit(THashLink* link) {
    link->m_hash = 0;
    link->m_linkToFull.Reset();
    link->m_linkToSlot.Reset();
}

void HashSetSlotCount(THashBase* table, unsigned count) {
    ASSERTMSG(!(count & (count - 1)), "!(count & (count - 1))");
    ASSERTMSG(count >= 2, "count >= 2");
    // A power of two shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8 and
    // is refused. Zero passes that test, so the lower bound catches it. A refused count leaves the
    // table as it was.
    if ((count & (count - 1)) || count < 2)
        return;
    if (count == table->m_slotListArray.Count())
        return;
    // SlotList reads the mask, so it has to be the new one before the elements are linked again
    // below.
    table->m_slotMask = count - 1;
    // Lists hold pointers to themselves, so they are rebuilt rather than moved.
    DropSlotLists(table);
    TFArray<TListBase>& slots = table->m_slotListArray;
    // The count is 0 by now, so the resize has no live list to preserve. The slots are raw memory
    // until the placement new constructs each one.
    ArrayResizeExactRaw(&slots.m_data, &slots.m_alloc, &slots.m_count, sizeof(TListBase), count, 0);
    for (unsigned i = 0; i < count; ++i)
        new (&slots.Data()[i]) TListBase(table->m_hashLinkOffset + SLOT_LINK);
    // DropSlotLists destroys exactly this many lists, so the count must match the lists just
    // constructed.
    slots.m_count = count;
    // The stored hashes are reused, so no key is read again. Going from 8 to 16 slots, hashes 3
    // and 11, which shared slot 3, part into slots 3 and 11.
    for (void* e = table->m_fullList.Head(); e; e = table->m_fullList.Next(e))
        ListLink(SlotList(table, table->LinkOf(e)->m_hash), e, LIST_LINK_BEFORE, nullptr);
}

void HashAdd(THashBase* table, void* element, uint32_t hash) {
    if (!table->m_slotListArray.Count()) // a destroyed table comes back to life
        HashSetSlotCount(table, 8);
    // A new element is not in the full list yet, so a resize below does not place it; it is linked
    // once, at the end.
    table->LinkOf(element)->m_hash = hash;
    unsigned slotCount = table->m_slotListArray.Count();
    TListBase* slot = SlotList(table, hash);
    // The fifth element of a chain triggers the doubling, once per call even if the chain stays
    // long. With a limit of 1024, 512 slots may still double but 1024 may not. The 64-bit product
    // cannot wrap.
    if ((uint64_t)2 * slotCount <= table->m_slotLimit && ChainLength(slot, 4) >= 4) {
        HashSetSlotCount(table, 2 * slotCount);
        // The resize destroyed the old lists, so the slot must be looked up again.
        slot = SlotList(table, hash);
    }
    // With no existing element, linking before means before the terminator, that is, at the tail.
    ListLink(&table->m_fullList, element, LIST_LINK_BEFORE, nullptr);
    ListLink(slot, element, LIST_LINK_BEFORE, nullptr);
}

// The links alone suffice to take the element out, so no slot is searched; the table only supplies
// the offset. The stored hash is left as it was.
void HashRemoveNode(THashBase* table, void* element) {
    THashLink* link = table->LinkOf(element);
    link->m_linkToFull.Unlink();
    link->m_linkToSlot.Unlink();
}

// The new position also counts at the next resize, which rebuilds chains in full-list order and so
// can change which of several equal keys is found first.
void HashMoveInFullList(THashBase* table, void* element, unsigned linkType, void* existingElement) {
    THashLink& link = *table->LinkOf(element);
    ASSERTMSG(link.m_linkToFull.IsLinked(), "link.m_linkToFull.IsLinked()");
    // Linking an element that is not in the table would make iteration show it while lookups miss
    // it, as it would have no slot.
    if (!link.m_linkToFull.IsLinked())
        return;
    ListLink(&table->m_fullList, element, linkType, existingElement);
}

void HashDestroy(THashBase* table) {
    DropSlotLists(table);
    TFArray<TListBase>& slots = table->m_slotListArray;
    // DropSlotLists has to come first, since the lists live in this block. It also left the count
    // at 0, by which HashAdd and HashFindRaw recognise a destroyed table.
    MemFree(slots.m_data);
    slots.m_data = nullptr;
    slots.m_alloc = 0;
    table->m_slotMask = 0;
    ListUnlinkAll(&table->m_fullList);
}

void* HashFindRaw(const THashBase* table, uint32_t hash, bool (*equal)(const void* element, const void* key),
                  const void* key) {
    if (!table->m_slotListArray.Count())
        return nullptr;
    const TListBase* slot = SlotList(table, hash);
    // A chain shares only the low bits of the hash, so comparing the full stored hash first spares
    // most calls of the costlier key comparison. Among duplicates the earliest in the chain wins.
    for (void* e = slot->Head(); e; e = slot->Next(e))
        if (table->LinkOf(e)->m_hash == hash && equal(e, key))
            return e;
    return nullptr;
}
