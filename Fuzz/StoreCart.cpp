// Fuzz target for the shopping cart: a server's item list of any currency, discount and
// count (the count may claim more than the 128 slots the record has), the account's
// masks and unlock table as a login leaves them, and a run of cart operations offered
// only as the store's pages offer them (an item is added only when the cart allows it,
// only held items are removed or given a quantity). Nothing may crash, read past the
// record (ASan) or assert, and a quantity set by CartSetQuantity never exceeds what the
// account may buy of the item.
//
// Input: chapter mask u32, feature words low and high u32, territory u8, offer flags u32,
// unlock entries u8 (at most 50) of key u8 and count u8; the list's currency u32,
// discount u32 and count u32, its slots u8 (at most 128) of product id u8 and three
// prices f32; then operations, one byte each with its operands after it.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/EngineStartup.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Startup/GameStartup.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Net/Msg/Msg.h"

#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzReader.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        StartupRun(g_startupBase, g_startupBaseCount);
        StartupRun(g_startupEngine, g_startupEngineCount); // the text context whose language picks the variant
        StartupRun(g_startupNet, g_startupNetCount);
        StartupRun(g_startupGame, g_startupGameCount);
        if (!PropContextGet())
            PropContextSet(PropContextCreate(0));
    }
    return 0;
}

namespace {

// The list alone in an allocation of its exact size, so a read past it is caught.
StoreItemList* ReadList(FuzzReader* in) {
    StoreItemList* list = (StoreItemList*)malloc(sizeof(StoreItemList));
    if (!list)
        abort();
    memset(list, 0, sizeof(*list));
    list->currency = in->U32();
    list->discount = in->U32();
    list->itemCount = in->U32();
    const unsigned slots = std::min(in->U8(), STORE_LIST_SLOTS);
    for (unsigned i = 0; i < slots; ++i) {
        list->productIds[i] = in->U8();
        const float prices[3] = {in->F32(), in->F32(), in->F32()};
        for (unsigned k = 0; k < STORE_CURRENCIES; ++k) {
            list->shown[k][i] = prices[0];
            list->phone2[k][i] = prices[1];
            list->phone3[k][i] = prices[2];
        }
    }
    return list;
}

// A held item chosen by the operand, or STORE_ITEMS when the cart is empty.
uint32_t HeldItem(const CShopCart* cart, uint32_t pick) {
    const unsigned count = cart->m_entries.Count();
    return count ? cart->m_entries[pick % count].row->rowId : STORE_ITEMS;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    FuzzReader in{data, size};
    const uint32_t chapters = in.U32(), featureLow = in.U32(), featureHigh = in.U32();
    GcAccountLoginForTests((int)(in.U8() % 4));
    const uint32_t offerFlags = in.U32();
    std::vector<uint8_t> unlocks;
    for (unsigned n = std::min(in.U8(), 50u), k = 0; k < n; ++k)
        unlocks.insert(unlocks.end(), {(uint8_t)in.U8(), 0, (uint8_t)in.U8(), 0});
    GcAccountRightsUpdate(chapters, featureLow | (uint64_t)featureHigh << 32, unlocks.data(),
                          (unsigned)unlocks.size());

    CShopCart cart;
    CartSetOfferFlags(&cart, offerFlags);
    StoreItemList* list = ReadList(&in);
    CartSetPrices(&cart, list);
    free(list);

    for (unsigned steps = 0; !in.AtEnd() && steps < 4096; ++steps) {
        const uint32_t op = in.U8();
        switch (op % 8) {
            case 0: { // the add button: only what may be added
                const uint32_t item = in.U8() % STORE_ITEMS;
                if (CartCanAdd(&cart, item) == CART_ADD_OK)
                    CartAddItem(&cart, item);
                break;
            }
            case 1: { // a cart row's remove button
                const uint32_t item = HeldItem(&cart, in.U8());
                if (item < STORE_ITEMS)
                    CartRemoveItem(&cart, item);
                break;
            }
            case 2: { // a cart row's quantity field
                const uint32_t item = HeldItem(&cart, in.U8());
                const uint32_t quantity = in.U32();
                if (item < STORE_ITEMS) {
                    const uint32_t available = CartAvailableQuantity(&cart, item, false);
                    CartSetQuantity(&cart, item, quantity);
                    FuzzCheck(CartGetQuantity(&cart, item) <= available);
                    FuzzCheck(CartGetQuantity(&cart, item) <= quantity);
                }
                break;
            }
            case 3:
                CartClear(&cart);
                break;
            case 4: // a language or territory change
                GcAccountLoginForTests((int)(in.U8() % 4));
                CartRefreshVariants(&cart);
                break;
            case 5: {
                StoreItemList* again = ReadList(&in);
                CartSetPrices(&cart, again);
                free(again);
                break;
            }
            case 6: {
                uint32_t reply[7] = {};
                const float amount = in.F32();
                memcpy(&reply[6], &amount, sizeof(amount));
                CartNotePurchase(&cart, reply);
                break;
            }
            default: { // what the pages read
                const uint32_t item = in.U8() % STORE_ITEMS;
                float price[STORE_CURRENCIES];
                CartGetPrice(&cart, item, price);
                CartGetHalfPrice(&cart, item, price);
                (void)CartListPrice(&cart, price[cart.m_currency % STORE_CURRENCIES]);
                (void)CartDiscountApplies(&cart, item, (op & 8) != 0);
                (void)CartIsPayable(&cart);
                CartSetPhoneItem(&cart, item);
                CartGetPhonePrice2(&cart, price);
                CartGetPhonePrice3(&cart, price);
                FuzzCheck(CartGetPhoneProduct(&cart) == StoreProductId(item));
                break;
            }
        }
        FuzzCheck(cart.m_editionItem == STORE_ITEM_NONE || CartFindItem(&cart, cart.m_editionItem) != (uint32_t)-1);
    }
    CartClear(&cart);
    GcAccountResetForTests();
    return 0;
}
