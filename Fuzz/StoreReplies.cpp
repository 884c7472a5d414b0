// Fuzz target for the store frame's answers to the server: the input decodes into a
// sequence of server messages 55, 56, 59 and 201 (frame message 66) of any size and
// contents, delivered to a live store frame whose later pages are placeholders, mixed
// with its children's notifications, the pages' broadcasts and changes of the cart.
// Nothing may read past a record (ASan, UBSan), no assertion may fire, and the store's
// page is always one of its eleven states, with a next state of -1, a state or 11.
//
// Input: byte 0 is the create record's choice (bit 0: open on the promotion); then
// operations, each a byte whose low 3 bits pick it and whose following bytes are its
// values. A reply takes a size byte (below 128: its record's size, else a 16-bit size
// below 11,000 follows) and then its contents from the input, zeros past the input's end.
#include "Engine/Frame/FrLocal.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzBoxFont.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzReader.h"
#include "Fuzz/FuzzUiStart.h"
#include "Game/Main/Main.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Store/Store.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiError.h"
#include "Game/Ui/UiGame.h"

#include <cstdlib>
#include <vector>

namespace {

FuzzFrames s_frames;
FuzzScratch s_scratch;

const uint32_t kReplies[4] = {STORE_REPLY_REQUEST, STORE_REPLY_ITEMS, STORE_REPLY_PURCHASE, STORE_REPLY_PHONE_PAY};
const uint32_t kSizes[4] = {4, sizeof(StoreItemList), STORE_PURCHASE_REPLY_BYTES, STORE_PURCHASE_REPLY_BYTES};

int32_t HostProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

void Reply(FuzzReader* in, unsigned which) {
    const uint8_t choice = in->U8();
    size_t size = kSizes[which];
    if (which == 0 && (choice & 1))
        size = 8; // the creation's and link's reply
    if (choice >= 128)
        size = in->U16() % 11000;
    // A copy of exactly the record's bytes, so a read past it is caught.
    std::vector<uint8_t> bytes(size, 0);
    for (size_t i = 0; i < size && !in->AtEnd(); ++i)
        bytes[i] = in->U8();
    FrameMsgServer server = {kReplies[which], 0, (uint32_t)size, size ? bytes.data() : nullptr};
    FrameBroadcastInternal(FRAME_MSG_SERVER, &server, nullptr);
}

void Notify(uint32_t store, FuzzReader* in) {
    static const uint32_t ids[8] = {6, 7, 8, 10, 11, 70, 71, 6};
    const int32_t code = (int32_t)(in->U8() % (STORE_CHILD_LANGUAGE_TEXT + 1));
    const uint32_t child = FrameGetChild(store, code);
    const uint32_t id = ids[in->U8() % 8];
    uintptr_t data = in->U8() % 3;
    // The phone page's failure carries its information reply, as the page gives it.
    uint8_t phoneReply[92] = {};
    if (code == STORE_CHILD_PHONE)
        data = data ? (uintptr_t)phoneReply : 0;
    FrameRect extra = {};
    if (child)
        FrameNotifyParent(child, id, (void*)data, &extra);
}

void Broadcast(FuzzReader* in) {
    static const uint32_t ids[] = {STORE_MSG_CART_ADDED,    STORE_MSG_CART_REMOVED, STORE_MSG_PRODUCT_SHOWN,
                                   STORE_MSG_PAY_BY_PHONE,  STORE_MSG_CHECKOUT_BUSY, STORE_MSG_SHOW_CATEGORY,
                                   STORE_MSG_SHOW_PROMO,    UI_MSG_LEAVE_GAME};
    const uint32_t id = ids[in->U8() % (sizeof(ids) / sizeof(ids[0]))];
    const uintptr_t value = in->U8() % 3;
    const uint32_t leave[2] = {1, 0};
    FrameBroadcastMessage(id, id == UI_MSG_LEAVE_GAME ? (const void*)leave : (const void*)value, nullptr);
}

void Cart(FuzzReader* in) {
    CShopCart* cart = nullptr;
    FrameBroadcastMessage(STORE_MSG_CART_QUERY, nullptr, &cart);
    if (!cart)
        return;
    const uint8_t op = in->U8();
    if (op < 200)
        CartAddItem(cart, op % STORE_ITEMS);
    else
        CartClear(cart);
}

void Check(uint32_t store) {
    StoreFrameView view = {};
    if (!StoreFrameGetView(store, &view))
        return; // on its way out
    if (view.state < 0 || view.state >= STORE_STATES)
        abort();
    if (view.nextState < -1 || view.nextState > STORE_STATES)
        abort();
    if (view.accountState > 2)
        abort();
}

void Run(FuzzReader* in) {
    const uint32_t parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 2, HostProc, nullptr, nullptr);
    const uint8_t choice = in->U8();
    StoreCreateRecord record = {0x5107, (uint32_t)choice >> 1, (uint32_t)choice & 1};
    const uint32_t store =
        FrameCreate(parent, FRAME_STYLE_MOUSE_NORMALIZED, UI_GAME_CHILD_STORE, StoreProc, &record, nullptr);
    for (unsigned steps = 0; steps < 96 && !in->AtEnd(); ++steps) {
        if (!FrameIsValid(store) || FrameIsDestroying(store))
            break;
        const uint8_t op = in->U8();
        switch (op & 7) {
            case 0:
            case 1:
            case 2:
            case 3:
                Reply(in, op & 3);
                break;
            case 4:
                Notify(store, in);
                break;
            case 5:
                Broadcast(in);
                break;
            case 6:
                Cart(in);
                break;
            default:
                EventPump(ExeTimeGetMs() + 40 * steps, 1);
                PropContextSet(s_frames.context->property);
                break;
        }
        Check(store);
    }
    FrameDestroy(parent);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzUiStart(&s_scratch, "StoreReplies");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    FuzzBoxFontDescribe();
    FuzzFramesBegin(&s_frames);
    UiErrorSetObserver(nullptr);
    StoreSeamsReset();
    FuzzReader in = {data, size};
    Run(&in);
    GcTransDestroyAll(); // the requests the store queued never go out
    GcAccountResetForTests();
    StoreArtCacheFree();
    FrameFontFlush();
    FuzzFramesEnd(&s_frames);
    return 0;
}
