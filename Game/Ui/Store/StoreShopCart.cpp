// StoreShopCart: the shopping cart, the prices of the server's last item list, and the
// purchase rules: how many more units of each store item the account may buy, given its
// chapter and feature masks and unlock counts (as the login left them in the network
// client) and what the cart already holds.
//
// Every change is broadcast synchronously to the window family; a subscriber may read the
// cart inside the broadcast (a clear's per-entry broadcasts still see the entries, a
// removal's sees the shortened array). Item lists are outside data: only the first 128
// slots are ever read, whatever the count says. UI thread only.
#include "Game/Ui/Store/StoreLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kNotFound = (uint32_t)-1;
constexpr uint32_t kAllGroups = (uint32_t)-1;
constexpr uint32_t kCartFullAbove = 127;

// ---- prices --------------------------------------------------------------------------------
// Table 0 is the price the store shows; 1 and 2 are read by the phone page only.
float s_shopPrices[3][STORE_ITEMS][STORE_CURRENCIES];

// ---- item groups ---------------------------------------------------------------------------
constexpr uint32_t s_editionItems[] = {14, 7, 8, 9, 10, 11, 12, 31, 32, 33, 34, 35, 36};
// Checked in this order after a removal: a pack that no longer qualifies goes too.
constexpr uint32_t s_dependentItems[] = {87, 88, 89, 84, 80, 85, 81, 82, 86, 83, 74, 75, 76,
                                         77, 78, 79, 73, 71, 72, 70, 68, 69, 61, 58, 59, 60,
                                         62, 19, 56, 17, 49, 50, 51, 52, 53, 55, 57};

struct CartGroup {
    uint32_t bit;
    std::initializer_list<uint32_t> items;
};
constexpr CartGroup kCartGroups[] = {
    {0x2, {31, 32, 33, 34, 35, 36, 63, 18, 64, 67}},
    {0x4, {7, 8, 9, 10, 11, 12, 63, 65, 67}},
    {0x8, {14, 63, 66, 67}},
    {0x10, {17, 18, 64, 65, 66, 67}},
};

struct GroupBits {
    uint8_t bits[STORE_ITEMS] = {};
    constexpr GroupBits() {
        for (const CartGroup& group : kCartGroups)
            for (uint32_t item : group.items)
                bits[item] |= (uint8_t)group.bit;
    }
};
constexpr GroupBits kGroupBits;

bool IsEditionItem(uint32_t item) {
    return std::find(std::begin(s_editionItems), std::end(s_editionItems), item) != std::end(s_editionItems);
}

// ---- purchase rules ------------------------------------------------------------------------
struct PurchaseRule {
    uint32_t chapters, featureLow, featureHigh, unlockKey, item;
};
constexpr PurchaseRule s_purchaseRules[] = {
    {1, 0, 0, 0, 0},          {1, 0, 0, 0, 1},          {1, 0, 0, 0, 2},         {1, 0, 0, 0, 3},
    {1, 0, 0, 0, 4},          {1, 0, 0, 0, 5},          {1, 0, 0, 0, 6},         {2, 0, 0, 0, 7},
    {2, 0, 0, 0, 8},          {2, 0, 0, 0, 9},          {2, 0, 0, 0, 10},        {2, 0, 0, 0, 11},
    {2, 0, 0, 0, 12},         {2, 0, 0, 0, 13},         {4, 0, 0, 0, 14},        {4, 0, 0, 0, 15},
    {0, 0x10000, 0, 0, 16},   {0, 0x20000, 0, 0, 17},   {1, 0x20000, 0, 0, 18},  {0, 0, 0, 1, 19},
    {0, 0, 0, 15, 27},        {0, 0, 0, 17, 28},        {0, 0, 0, 18, 29},       {1, 0x3f80, 0, 0, 31},
    {1, 0x3f80, 0, 0, 32},    {1, 0x3f80, 0, 0, 33},    {1, 0x3f80, 0, 0, 34},   {1, 0x3f80, 0, 0, 35},
    {1, 0x3f80, 0, 0, 36},    {1, 0x3f80, 0, 0, 43},    {1, 0x3f80, 0, 0, 44},   {1, 0x3f80, 0, 0, 45},
    {1, 0x3f80, 0, 0, 46},    {1, 0x3f80, 0, 0, 47},    {1, 0x3f80, 0, 0, 48},   {0, 0x3f80, 0, 0, 37},
    {0, 0x3f80, 0, 0, 38},    {0, 0x3f80, 0, 0, 39},    {0, 0x3f80, 0, 0, 40},   {0, 0x3f80, 0, 0, 41},
    {0, 0x3f80, 0, 0, 42},    {0, 0, 0, 28, 49},        {0, 0, 0, 29, 50},       {0, 0, 0, 30, 51},
    {0, 0, 0, 31, 52},        {0, 0, 0, 32, 53},        {0, 0, 0, 88, 54},       {0, 0, 0, 33, 55},
    {0, 0, 2, 0, 56},         {0, 0, 0, 87, 57},        {0, 0, 0, 91, 58},       {0, 0, 0, 92, 59},
    {0, 0, 0, 89, 60},        {0, 0, 0, 90, 61},        {0, 0, 0, 93, 62},       {7, 0, 0, 0, 63},
    {1, 0x20000, 0, 0, 64},   {2, 0x20000, 0, 0, 65},   {4, 0x20000, 0, 0, 66},  {7, 0x20000, 0, 0, 67},
    {0, 0, 0, 98, 68},        {0, 0, 0, 99, 69},        {0, 0, 0, 101, 70},      {0, 0, 0, 102, 71},
    {0, 0, 0, 103, 72},       {0, 0, 0, 104, 73},       {0, 0, 0, 105, 74},      {0, 0, 0, 106, 75},
    {0, 0, 0, 107, 76},       {0, 0, 0, 108, 77},       {0, 0, 0, 109, 78},      {0, 0, 0, 110, 79},
    {0, 0, 0, 112, 80},       {0, 0, 0, 114, 81},       {0, 0, 0, 115, 82},      {0, 0, 0, 117, 83},
    {0, 0, 0, 118, 87},       {0, 0, 0, 119, 88},       {0, 0, 0, 120, 89},      {0, 0, 0, 121, 90},
    {0, 0, 0, 122, 91},       {0, 0, 0, 123, 92},       {0, 0, 0, 124, 93},      {0, 0, 0, 125, 94},
    {0, 0, 0, 126, 95},       {0, 0, 0, 129, 96},       {0, 0, 0, 130, 97},      {0, 0, 0, 131, 98},
    {0, 0, 0, 132, 99},
};
static_assert(std::size(s_purchaseRules) == 89);

// ---- why an item cannot be added -------------------------------------------------------------
// An item that may not be added is refused for its limit (1) when the account's chapter
// mask or the high feature word has one of the row's bits; otherwise by the row's kind.
enum RefusalKind : uint8_t {
    REFUSE_LIMIT,   // 1 in every case
    REFUSE_CHAPTER, // 1 when the cart holds an item of the groups, else 2
    REFUSE_FIRST,   // 3
    REFUSE_PACK,    // 1 when the cart holds an item of the groups or item 54, else 4
};
struct RefusalRule {
    std::initializer_list<uint32_t> items;
    uint32_t chapterBits, highBits;
    RefusalKind kind;
    uint32_t groups;
};
constexpr RefusalRule kRefusals[] = {
    {{17, 56}, 7, 0, REFUSE_CHAPTER, 14},
    {{57}, 7, 0, REFUSE_CHAPTER, 30},
    {{19, 58, 59, 60, 61, 62, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 87, 90, 91, 92, 93, 94, 95,
      96, 97, 98, 99},
     0x3f, 0, REFUSE_CHAPTER, kAllGroups},
    {{37, 38, 39, 40, 41, 42}, 1, 0, REFUSE_FIRST, 0},
    {{49, 55}, 0x3f, 0, REFUSE_PACK, kAllGroups},
    {{50}, 8, 0, REFUSE_PACK, 2},
    {{51}, 0x10, 0, REFUSE_PACK, 4},
    {{52}, 0x20, 0, REFUSE_PACK, 8},
    {{53}, 0, 1, REFUSE_PACK, 16},
};
constexpr uint8_t kNoRefusalRule = 0xff;
struct RefusalIndex {
    uint8_t rule[STORE_ITEMS] = {};
    constexpr RefusalIndex() {
        for (uint8_t& r : rule)
            r = kNoRefusalRule;
        for (uint8_t k = 0; k < std::size(kRefusals); ++k)
            for (uint32_t item : kRefusals[k].items)
                rule[item] = k;
    }
};
constexpr RefusalIndex kRefusalIndex;

// ---- unlock keys -------------------------------------------------------------------------------
// The packs sold in pairs or threes: a pack may be bought once, while neither it nor the
// pack that includes it is owned or in the cart, and, for some, while a pack that includes
// it is not held either. A row reads: fresh (not owned, none in the cart, and a chapter
// in the account or the cart); then, with the bundle check, neither key 132 owned nor item
// 99 held; then 0 when the blocking key is owned or its item held; then, when the
// alternative is given, 1 when neither its key is owned nor its item held; then 1 when
// neither the last key is owned nor its item held, else 0.
struct ExclusivePack {
    uint32_t key;
    bool bundle;
    uint32_t blockKey, blockItem; // 0, 0: none
    uint32_t altKey, altItem;     // 0, 0: none
    uint32_t pairKey, pairItem;
};
constexpr ExclusivePack kExclusivePacks[] = {
    {98, true, 0, 0, 0, 0, 101, 70},     {99, true, 0, 0, 0, 0, 101, 70},    {101, true, 0, 0, 99, 69, 98, 68},
    {102, false, 0, 0, 0, 0, 104, 73},   {103, false, 0, 0, 0, 0, 104, 73},  {104, false, 102, 71, 0, 0, 103, 72},
    {105, false, 0, 0, 0, 0, 107, 76},   {106, false, 0, 0, 0, 0, 107, 76},  {107, false, 105, 74, 0, 0, 106, 75},
    {108, true, 0, 0, 0, 0, 110, 79},    {109, true, 0, 0, 0, 0, 110, 79},   {110, true, 0, 0, 108, 77, 109, 78},
    {112, false, 0, 0, 0, 0, 117, 83},   {114, false, 0, 0, 0, 0, 117, 83},  {115, false, 0, 0, 0, 0, 117, 83},
    {121, false, 0, 0, 0, 0, 123, 92},   {122, false, 0, 0, 0, 0, 123, 92},  {123, false, 122, 91, 0, 0, 121, 90},
    {124, false, 0, 0, 0, 0, 126, 95},   {125, false, 0, 0, 0, 0, 126, 95},  {126, false, 124, 93, 0, 0, 125, 94},
    {129, true, 0, 0, 0, 0, 131, 98},    {130, true, 0, 0, 0, 0, 131, 98},   {131, true, 0, 0, 129, 96, 130, 97},
};

// The campaign packs: not when the key that unlocks the same campaign another way is
// owned; without the chapter, only with a cart item of its groups or item 54.
struct CampaignPack {
    uint32_t key;
    uint32_t ownedKey; // 0: none
    uint32_t chapterBits, highBits;
    uint32_t groups;
};
constexpr CampaignPack kCampaignPacks[] = {
    {29, 15, 8, 0, 2},
    {30, 17, 0x10, 0, 4},
    {31, 18, 0x20, 0, 8},
    {32, 0, 0, 1, 16},
};

// Keys 132's bundle counts: each of these owned counts 1, each of the next 2.
constexpr uint32_t kBundleSingles[] = {99, 98, 108, 109, 129, 130};
constexpr uint32_t kBundleDoubles[] = {131, 110, 101};
constexpr uint32_t kBundleItems[] = {69, 68, 77, 78, 96, 97, 98, 79, 70};

// ---- discounts and list prices -------------------------------------------------------------
struct OfferDiscount {
    std::initializer_list<uint32_t> items;
    uint32_t flags; // any of them
};
constexpr OfferDiscount kOfferDiscounts[] = {
    {{17, 63}, 0x10},
    {{19}, 0x2000},
    {{49, 50, 51, 52, 53, 87}, 0x800},
    {{61}, 0x8 | 0x2000},
    {{70, 79, 98}, 0x1000},
};
constexpr uint32_t kEditionAlways = 0x10, kEditionOffer = 0x4;
constexpr uint32_t kDiscountEdition = 2;

// Reduced prices and the list price each stands for, by currency (single precision).
struct ListPrice {
    uint32_t currencyMask; // bit per currency
    float reduced;
    float list;
};
constexpr ListPrice kListPrices[] = {
    {1u << 2, 4.49f, 8.99f}, {1u << 2, 6.74f, 8.99f}, {1u << 3, 2.99f, 5.99f}, {1u << 3, 4.49f, 5.99f},
    {0x3, 4.95f, 9.95f},     {0x3, 4.99f, 9.99f},     {0x3, 7.49f, 9.99f},
};

// ---- tests ---------------------------------------------------------------------------------------
bool s_listedForTests[STORE_ITEMS];

// ---- helpers -------------------------------------------------------------------------------------
uint32_t ItemOf(const ShopCartEntry& entry) {
    return entry.row->rowId;
}

uint32_t ChapterBits() {
    return (uint32_t)GcGetAccountChapterBits(0);
}

uint32_t FeatureLow() {
    return (uint32_t)GcGetAccountFeatureBits(0);
}

uint32_t FeatureHigh() {
    return (uint32_t)(GcGetAccountFeatureBits(0) >> 32);
}

uint32_t Unlock(uint32_t key) {
    return GcGetAccountUnlockCount((uint16_t)key);
}

// The first edition item the cart holds, in table order, or none.
uint32_t FirstEditionHeld(const CShopCart* cart) {
    for (uint32_t item : s_editionItems)
        if (CartFindItem(cart, item) != kNotFound)
            return item;
    return STORE_ITEM_NONE;
}

void Broadcast(uint32_t msgId, uint32_t value) {
    FrameBroadcastMessage(msgId, (const void*)(uintptr_t)value, nullptr);
}

void BroadcastPair(uint32_t msgId, uint32_t first, uint32_t second) {
    const StoreCartPair pair = {first, second};
    FrameBroadcastMessage(msgId, &pair, nullptr);
}

const PurchaseRule* RuleOf(uint32_t item) {
    for (size_t k = std::size(s_purchaseRules); k-- > 0;)
        if (s_purchaseRules[k].item == item)
            return &s_purchaseRules[k];
    return nullptr;
}

// The account's figures that every rule reads.
struct Account {
    uint32_t C, L, H, d;
};

Account ReadAccount() {
    const uint32_t c = ChapterBits();
    return Account{c, FeatureLow(), FeatureHigh(), c & 0x3f};
}

// What the unlock key's rule allows; b the units counted, m the limit, rest m - b (or 0).
uint32_t ByUnlockKey(const CShopCart* cart, const Account& a, uint32_t key, uint32_t b, uint32_t m, uint32_t rest) {
    const uint32_t h = Unlock(key);
    const bool chapterOrCart = a.d != 0 || CartHasGroup(cart, kAllGroups);
    const auto held = [cart](uint32_t item) { return CartGetQuantity(cart, item) != 0; };
    const auto pair = [&](uint32_t t, uint32_t x) -> uint32_t { return t == 0 && x == 0 ? 1 : 0; };
    const bool withoutPack = CartFindItem(cart, 54) == kNotFound;
    const bool fresh = h == 0 && b == 0 && chapterOrCart;

    for (const ExclusivePack& pack : kExclusivePacks) {
        if (pack.key != key)
            continue;
        if (!fresh)
            return 0;
        if (pack.bundle && (Unlock(132) || held(99)))
            return 0;
        if (pack.blockKey && (Unlock(pack.blockKey) || held(pack.blockItem)))
            return 0;
        if (pack.altKey && !Unlock(pack.altKey) && !held(pack.altItem))
            return 1;
        return pair(Unlock(pack.pairKey), CartGetQuantity(cart, pack.pairItem));
    }
    for (const CampaignPack& pack : kCampaignPacks) {
        if (pack.key != key)
            continue;
        if (pack.ownedKey && Unlock(pack.ownedKey))
            return 0;
        if (!(a.C & pack.chapterBits) && !(a.H & pack.highBits) && !CartHasGroup(cart, pack.groups) && withoutPack)
            return 0;
        return pair(h, b);
    }
    switch (key) {
        case 1: {
            if (!chapterOrCart)
                return 0;
            const unsigned E = MathBitCount(a.L & 0x20000), F = MathBitCount(a.d & 7);
            const uint32_t extra = F + E >= 2 ? F + E - 1 : 0;
            const uint32_t owned = h > 2 * extra ? h - 2 * extra : 0;
            return b + owned < m ? m - owned : 0;
        }
        case 15:
        case 17:
        case 18:
            return pair(h, b);
        case 27:
        case 88: {
            const bool all = (Unlock(15) || Unlock(29)) && (Unlock(17) || Unlock(30)) &&
                             (Unlock(18) ? Unlock(32) != 0 : Unlock(31) && Unlock(32));
            return all ? 0 : pair(h, b);
        }
        case 28:
            if (Unlock(15) || Unlock(17) || Unlock(18))
                return 0;
            [[fallthrough]];
        case 33:
            if (a.d == 0 && !CartHasGroup(cart, kAllGroups) && withoutPack)
                return 0;
            return pair(h, b);
        case 89:
        case 90:
        case 91:
        case 92:
        case 93:
            return chapterOrCart && b + h < m ? m - h : 0;
        case 117: {
            if (!fresh)
                return 0;
            const unsigned count = (Unlock(112) || held(80)) + (Unlock(114) || held(81)) + (Unlock(115) || held(82));
            return count <= 1 ? 1 : 0;
        }
        case 118:
        case 119: {
            if (!chapterOrCart || Unlock(120) || held(89))
                return 0;
            const uint32_t F =
                CartGetQuantity(cart, 87) + 3 * Unlock(119) + 3 * CartGetQuantity(cart, 88) + Unlock(118);
            if (key == 118)
                return F <= 8 && F < m ? m - F : 0;
            return F < 6 ? (F > 2 ? 1 : 2) : 0;
        }
        case 120:
            if (!chapterOrCart || Unlock(118) || held(87) || Unlock(119) || held(88))
                return 0;
            return pair(Unlock(120), CartGetQuantity(cart, 89));
        case 132: {
            if (!fresh)
                return 0;
            for (uint32_t item : kBundleItems)
                if (held(item))
                    return 0;
            unsigned P = 0;
            for (uint32_t k : kBundleSingles)
                P += Unlock(k) != 0;
            for (uint32_t k : kBundleDoubles)
                P += Unlock(k) != 0 ? 2 : 0;
            return P <= 5 ? 1 : 0;
        }
        default:
            return rest;
    }
}

} // namespace

// ---- the entries ---------------------------------------------------------------------------------

uint32_t CartFindItem(const CShopCart* cart, uint32_t item) {
    for (unsigned k = 0; k < cart->m_entries.Count(); ++k)
        if (ItemOf(cart->m_entries[k]) == item)
            return k;
    return kNotFound;
}

uint32_t CartGetQuantity(const CShopCart* cart, uint32_t item) {
    const uint32_t index = CartFindItem(cart, item);
    return index == kNotFound ? 0 : cart->m_entries[index].quantity;
}

bool CartHasGroup(const CShopCart* cart, uint32_t mask) {
    for (const ShopCartEntry& entry : cart->m_entries) {
        const uint32_t item = ItemOf(entry);
        if (item < STORE_ITEMS && (kGroupBits.bits[item] & mask))
            return true;
    }
    return false;
}

const ShopCartEntry* CartEntriesEnd(const CShopCart* cart) {
    return cart->m_entries.end();
}

bool CartIsPayable(const CShopCart* cart) {
    if (!cart->m_entries.Count())
        return false;
    for (const ShopCartEntry& entry : cart->m_entries)
        if (!entry.quantity)
            return false;
    return true;
}

void CartAddItem(CShopCart* cart, uint32_t item) {
    const uint32_t index = CartFindItem(cart, item);
    if (index != kNotFound) {
        ShopCartEntry& entry = cart->m_entries[index];
        ++entry.quantity;
        BroadcastPair(STORE_MSG_CART_QUANTITY, item, entry.quantity);
        return;
    }
    ASSERTMSG(item < STORE_ITEMS, "index < arrsize(s_store)");
    if (item >= STORE_ITEMS)
        return;
    ArrayAdd(&cart->m_entries, ShopCartEntry{ConstStoreGet(item), 1});
    if (IsEditionItem(item))
        cart->m_editionItem = cart->m_editionItem == STORE_ITEM_NONE ? item : FirstEditionHeld(cart);
    Broadcast(STORE_MSG_CART_ADDED, item);
}

void CartRemoveItem(CShopCart* cart, uint32_t item) {
    const uint32_t index = CartFindItem(cart, item);
    ASSERTMSG(index != kNotFound, "index != (unsigned)-1");
    if (index == kNotFound)
        return; // the safe course: nothing changes
    TArray<ShopCartEntry>& entries = cart->m_entries;
    entries[index] = entries[entries.Count() - 1];
    ArraySetCount(&entries, entries.Count() - 1);
    if (item == cart->m_editionItem)
        cart->m_editionItem = FirstEditionHeld(cart);
    Broadcast(STORE_MSG_CART_REMOVED, item);
    // Packs that needed what just left go as well, and what needed them.
    for (uint32_t dependant : s_dependentItems) {
        if (CartFindItem(cart, dependant) == kNotFound)
            continue;
        const uint32_t reason = CartCanAdd(cart, dependant);
        if (reason != CART_ADD_OK && reason != CART_ADD_LIMIT)
            CartRemoveItem(cart, dependant);
    }
}

void CartSetQuantity(CShopCart* cart, uint32_t item, uint32_t quantity) {
    const uint32_t index = CartFindItem(cart, item);
    ASSERTMSG(index != kNotFound, "index != (unsigned)-1");
    if (index == kNotFound)
        return;
    const uint32_t clamped = std::min(quantity, CartAvailableQuantity(cart, item, false));
    cart->m_entries[index].quantity = clamped;
    BroadcastPair(STORE_MSG_CART_QUANTITY, item, clamped);
}

void CartClear(CShopCart* cart) {
    // Subscribers of each removal still see every entry.
    for (unsigned k = 0; k < cart->m_entries.Count(); ++k)
        Broadcast(STORE_MSG_CART_REMOVED, ItemOf(cart->m_entries[k]));
    ArrayClear(&cart->m_entries);
    Broadcast(STORE_MSG_CART_REMOVED, kNotFound);
    if (cart->m_editionItem != STORE_ITEM_NONE) {
        cart->m_editionItem = STORE_ITEM_NONE;
        // An edition given up without buying it is offered at the edition discount.
        if (!cart->m_purchased)
            cart->m_discount = kDiscountEdition;
    }
}

// ---- the rules -------------------------------------------------------------------------------------

uint32_t CartAvailableQuantity(const CShopCart* cart, uint32_t item, bool countCart) {
    const PurchaseRule* r = RuleOf(item);
    if (!r)
        return 0;
    const uint32_t b = countCart ? CartGetQuantity(cart, item) : 0;
    const uint32_t m = ConstStoreGet(item)->maxQuantity;
    // An entry can be above its limit (an add checks none, a new variant may have a
    // smaller one): nothing more may be bought then.
    const uint32_t rest = b < m ? m - b : 0;
    const Account a = ReadAccount();
    const auto held = [cart](uint32_t x) { return CartFindItem(cart, x) != kNotFound; };

    if (item == 63 || item == 67) {
        const uint32_t chapters = (a.d & 1) + ((a.C >> 1) & 1) + ((a.C >> 2) & 1);
        if (chapters > 1 || CartHasGroup(cart, 2) || CartHasGroup(cart, 4))
            return 0;
        return CartHasGroup(cart, 8) ? 0 : rest;
    }
    if (((r->chapters & 1) && CartHasGroup(cart, 2)) || ((r->chapters & 2) && CartHasGroup(cart, 4)) ||
        ((r->chapters & 4) && CartHasGroup(cart, 8)))
        return 0;
    if (a.d & r->chapters)
        return 0;
    if (item >= 31 && item <= 36)
        return rest;
    if (item == 57) {
        if (a.d == 0 || CartHasGroup(cart, 30))
            return 0;
        return Unlock(r->unlockKey) == 0 ? rest : 0;
    }
    if (item >= 64 && item <= 66) {
        const uint32_t groups = 2u << (item - 64);
        if (held(17) || CartHasGroup(cart, groups))
            return 0;
        return Unlock(r->unlockKey) == 0 ? rest : 0;
    }
    if ((a.L & r->featureLow & 0x33f80) || (a.H & 3 & r->featureHigh))
        return 0;
    if (r->featureLow & 0x20000) {
        // The chapter's edition upgrade: items 64 to 66 name their own chapter.
        const struct {
            uint32_t chapter, upgrade, groups;
        } upgrades[] = {{1, 64, 2}, {2, 65, 4}, {4, 66, 8}};
        bool named = false;
        for (const auto& u : upgrades) {
            if (!(r->chapters & u.chapter))
                continue;
            named = true;
            if (item != u.upgrade && (held(17) || CartHasGroup(cart, u.groups)))
                return 0;
            break;
        }
        if (!named && (held(18) || held(64) || held(65) || held(66) || held(67) ||
                       ((a.d & 7) == 0 && !CartHasGroup(cart, 14))))
            return 0;
    } else if ((r->featureHigh & 2) && (a.d & 7) == 0 && !CartHasGroup(cart, 14)) {
        return 0;
    }
    if (r->featureLow & 0x3f80) {
        if (r->chapters)
            return held(18) ? 0 : rest;
        return (a.d & 1) == 0 ? 0 : rest;
    }
    if (!r->unlockKey)
        return rest;
    return ByUnlockKey(cart, a, r->unlockKey, b, m, rest);
}

uint32_t CartCanAdd(const CShopCart* cart, uint32_t item) {
    if (cart->m_entries.Count()) {
        uint64_t units = 0;
        for (const ShopCartEntry& entry : cart->m_entries)
            units += entry.quantity;
        if (units > kCartFullAbove)
            return CART_ADD_CART_FULL;
    }
    if (CartAvailableQuantity(cart, item, true))
        return CART_ADD_OK;
    if (item >= STORE_ITEMS || kRefusalIndex.rule[item] == kNoRefusalRule)
        return CART_ADD_LIMIT;
    const RefusalRule& rule = kRefusals[kRefusalIndex.rule[item]];
    if ((ChapterBits() & rule.chapterBits) || (FeatureHigh() & rule.highBits))
        return CART_ADD_LIMIT;
    switch (rule.kind) {
        case REFUSE_CHAPTER:
            return CartHasGroup(cart, rule.groups) ? CART_ADD_LIMIT : CART_ADD_NEEDS_CHAPTER;
        case REFUSE_FIRST:
            return CART_ADD_NEEDS_FIRST;
        case REFUSE_PACK:
            return CartHasGroup(cart, rule.groups) || CartFindItem(cart, 54) != kNotFound ? CART_ADD_LIMIT
                                                                                          : CART_ADD_NEEDS_PACK;
        default:
            return CART_ADD_LIMIT;
    }
}

bool CartDiscountApplies(const CShopCart* cart, uint32_t item, bool useCart) {
    const uint32_t F = cart->m_offerFlags;
    if (IsEditionItem(item)) {
        if (F & kEditionAlways)
            return true;
        if (!(F & kEditionOffer))
            return false;
        if (!useCart)
            return true;
        if (cart->m_discount == kDiscountEdition)
            return item == cart->m_editionItem || cart->m_editionItem == STORE_ITEM_NONE;
        if (item == cart->m_editionItem)
            return false;
        // One edition in the cart is reduced: the first held after the one in use.
        for (uint32_t edition : s_editionItems)
            if (edition != cart->m_editionItem && CartFindItem(cart, edition) != kNotFound)
                return edition == item;
        return cart->m_editionItem != STORE_ITEM_NONE;
    }
    for (const OfferDiscount& offer : kOfferDiscounts)
        if (std::find(offer.items.begin(), offer.items.end(), item) != offer.items.end())
            return (F & offer.flags) != 0;
    return false;
}

float CartListPrice(const CShopCart* cart, float price) {
    if (cart->m_currency >= STORE_CURRENCIES)
        return 0;
    for (const ListPrice& entry : kListPrices)
        if ((entry.currencyMask & (1u << cart->m_currency)) && price == entry.reduced)
            return entry.list;
    return 0;
}

// ---- prices -------------------------------------------------------------------------------------

void CartGetPrice(const CShopCart*, uint32_t item, float out[STORE_CURRENCIES]) {
    ASSERTMSG(item < STORE_ITEMS, "item < STORE_ITEMS");
    for (unsigned k = 0; k < STORE_CURRENCIES; ++k)
        out[k] = item < STORE_ITEMS ? s_shopPrices[0][item][k] : 0;
}

void CartGetHalfPrice(const CShopCart* cart, uint32_t item, float out[STORE_CURRENCIES]) {
    CartGetPrice(cart, item, out);
    for (unsigned k = 0; k < STORE_CURRENCIES; ++k)
        out[k] *= 0.5f;
}

void CartSetPrices(CShopCart* cart, const StoreItemList* list) {
    cart->m_currency = list->currency;
    memset(s_shopPrices[0], 0, sizeof(s_shopPrices[0]));
    const unsigned slots = std::min(list->itemCount, STORE_LIST_SLOTS);
    for (unsigned i = 0; i < slots; ++i)
        for (uint32_t item = 0; item < STORE_ITEMS; ++item) {
            if (StoreProductId(item) != list->productIds[i])
                continue;
            for (unsigned k = 0; k < STORE_CURRENCIES; ++k) {
                s_shopPrices[0][item][k] = list->shown[k][i];
                s_shopPrices[1][item][k] = list->phone2[k][i];
                s_shopPrices[2][item][k] = list->phone3[k][i];
            }
        }
    cart->m_discount = list->discount;
}

void CartNotePurchase(CShopCart* cart, const uint32_t* reply) {
    float amount;
    memcpy(&amount, &reply[6], sizeof(amount));
    if (amount > 0)
        cart->m_purchased = 1;
}

void CartRefreshVariants(CShopCart* cart) {
    const uint32_t variant = ConstStoreGetPageColumns((unsigned)GcGetAccountTerritory(), TextGetLanguage());
    TArray<ShopCartEntry>& entries = cart->m_entries;
    if (entries.Count() && entries[0].row->variant == variant)
        return;
    for (unsigned k = 0; k < entries.Count(); ++k) {
        const uint32_t oldItem = ItemOf(entries[k]);
        const uint32_t product = StoreProductId(oldItem);
        const ConstStoreCategory* category = ConstStoreGetCategory(entries[k].row->category);
        if (!category)
            continue;
        for (const ConstStoreRow* const* row = category->first; row != category->end; ++row) {
            if (StoreProductId((*row)->rowId) != product || ((*row)->variant != variant && (*row)->variant != 0))
                continue;
            entries[k].row = *row;
            if (oldItem == cart->m_editionItem)
                cart->m_editionItem = (*row)->rowId;
            BroadcastPair(STORE_MSG_CART_VARIANT, oldItem, (*row)->rowId);
            break;
        }
    }
    FrameBroadcastMessage(STORE_MSG_CART_VARIANTS_DONE, nullptr, nullptr);
}

// ---- phone and offers -----------------------------------------------------------------------------

void CartSetPhoneItem(CShopCart* cart, uint32_t item) {
    cart->m_phoneItem = item;
    Broadcast(STORE_MSG_PHONE_ITEM, item);
}

uint32_t CartGetPhoneItem(const CShopCart* cart) {
    return cart->m_phoneItem;
}

uint32_t CartGetPhoneProduct(const CShopCart* cart) {
    return StoreProductId(cart->m_phoneItem);
}

void CartGetPhonePrice2(const CShopCart* cart, float out[STORE_CURRENCIES]) {
    const uint32_t item = cart->m_phoneItem;
    for (unsigned k = 0; k < STORE_CURRENCIES; ++k)
        out[k] = item < STORE_ITEMS ? s_shopPrices[1][item][k] : 0;
}

void CartGetPhonePrice3(const CShopCart* cart, float out[STORE_CURRENCIES]) {
    const uint32_t item = cart->m_phoneItem;
    for (unsigned k = 0; k < STORE_CURRENCIES; ++k)
        out[k] = item < STORE_ITEMS ? s_shopPrices[2][item][k] : 0;
}

void CartSetOfferFlags(CShopCart* cart, uint32_t flags) {
    cart->m_offerFlags = flags;
}

uint32_t CartTestOfferFlags(const CShopCart* cart, uint32_t mask) {
    return cart->m_offerFlags & mask;
}

bool CartIsItemListed(const CShopCart*, uint32_t item) {
    return item < STORE_ITEMS && s_listedForTests[item];
}

void CartSetListedItemsForTests(const bool* listed) {
    for (uint32_t item = 0; item < STORE_ITEMS; ++item)
        s_listedForTests[item] = listed && listed[item];
}
