// Fuzz target: the item name composer over server data: random modifier lists, types,
// item flags and display flags straight into ItemNameCompose, and the same item through
// the item client (general part and details as the server's messages would set them)
// and ItemCliGetNameEx and ItemCliGetDescription with random display flags and values.
//
// Input: type (1 byte), display flags (2), item flags (4), quantity (2), value (4), unit
// value (4), list price (4), then modifier words of 4 bytes each (at most 256). Words
// are steered towards described ids: the top two bits pick ids 513 to 649, ids 1 to 20,
// or the raw word. No read outside a table (the sanitizers), no assertion (the report
// hook ends the run), and every text produced validates as a coded text.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Text/Text.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Game/Item/ItemName.h"
#include "Game/Startup/GameStartup.h"

#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzReader.h"

#include <vector>

namespace {

void CheckText(const char16_t* text) {
    if (text)
        FuzzCheck(TextValidateCoded(text, TextCodedLen(text) + 1));
}

uint32_t Steer(uint32_t raw) {
    const uint32_t low = raw & 0xFFFFF;
    switch (raw >> 30) {
    case 0: return ((513 + ((raw >> 20) & 0x3FF) % 137) << 20) | low;
    case 1: return ((1 + ((raw >> 20) & 0x3FF) % 20) << 20) | low;
    default: return raw;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    FuzzFramesStartup();
    ItemTypeStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 21 || size > 21 + 4 * 256)
        return 0;
    FuzzReader in = {data, size};
    const uint32_t type = in.U8(), display = in.U16(), itemFlags = in.U32(), quantity = in.U16();
    const uint32_t value = in.U32(), unitValue = in.U32(), listPrice = in.U32();
    std::vector<uint32_t> code;
    while (!in.AtEnd())
        code.push_back(Steer(in.U32()));
    code.push_back(ITEM_CODE_TERMINATOR);

    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    {
        ItemNameComposer composer;
        const char16_t *name, *single, *description;
        ItemNameCompose(&composer, TextMakeCoded(500), quantity, type, value, display, itemFlags, unitValue,
                        listPrice, (uint32_t)code.size(), code.data(), &name, &single, &description);
        CheckText(name);
        CheckText(single);
        CheckText(description);
    }
    ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
    ItemCliContext* c = (ItemCliContext*)ItemCliContextCreate();
    PropContextSetSlot(PROP_SLOT_ITEM, c);
    bool existed = false;
    if (ItemCliItemSetGeneral(c, 7, 1000, type, 0, 0, 0, 0, itemFlags, unitValue, &existed)) {
        ItemCliItemSetListPrice(c, 7, listPrice);
        ItemCliItemSetDetails(c, 7, value, quantity, TextMakeCoded(500), (uint32_t)code.size() - 1, code.data());
        const char16_t *name = nullptr, *description = nullptr;
        ItemCliGetNameEx(7, display, quantity & 3, value & 1, &name, &description);
        CheckText(name);
        CheckText(description);
        CheckText(ItemCliGetDescription(7, display >> 4, value & 2));
        CheckText(ItemCliGetNameText(7, display >> 2, 0));
        CheckText(ItemCliGetElementText(ItemCliGetElement(7)));
    }
    ItemCliContextDestroy(c);
    PropContextSetSlot(PROP_SLOT_ITEM, nullptr);
    FuzzFramesEnd(&frames);
    return 0;
}
