// StoreLocal: the kit the store's own pages share (StoreFile.cpp): the art cache of
// downloaded pictures, the product ids of the store's items, the click sound, the
// material of a piece of art and the price texts, the shared controls, and the shopping
// cart (StoreShopCart.cpp). UI thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Game/Const/ConstStore.h"
#include "Game/Ui/Store/Store.h"

#include <cstdint>

// Window-family broadcast: an art file of the cache became ready (the message's value
// is its file id). Tiles and pages subscribe to show pictures as they arrive.
constexpr uint32_t STORE_MSG_ART_READY = 0x20000006;

// The click every store button makes: the interface sound of this archive file.
constexpr uint32_t STORE_CLICK_SOUND_FILE = 175330;

// A price in each of the four currencies, the one the account pays in, and the price
// before a reduction (0: none).
struct StorePriceRecord {
    float prices[4];
    uint32_t currency; // 0..3
    float oldPrice;
};

// The server's product id of a store item (0..99); any other value gives 31.
uint32_t StoreProductId(uint32_t item);
void StorePlayClick();
// A one-layer material of the art, blended by its alpha and the frame's opacity;
// adjust dims and pales it (the disabled look). The caller closes it.
HGrMaterial StoreMaterialFromArt(const char16_t* artPath, bool adjust);

// 1 when the archive file is ready, else 0 (and it is asked for once). The first time
// it is found ready the file id is broadcast as STORE_MSG_ART_READY; closeWhenReady
// lets the open file go then.
int StoreArtRequest(uint32_t fileId, int closeWhenReady);
// Asks for every art file of a category's rows that apply to the account's territory
// and the text language; the files stay open in the cache.
void StoreArtRequestCategory(const ConstStoreCategory* category);
// Closes and frees every record; later requests start from an empty cache.
void StoreArtCacheFree();

// Coded price texts (scratch strings of the text context).
const char16_t* StoreFormatPrice(uint32_t currency, float value);
const char16_t* StoreFormatPriceRecord(const StorePriceRecord* record);

// Tests: replaces the archive open the cache uses (null: FileOpenId again).
void StoreArtSetFileOpenForTests(HFile (*openId)(uint32_t fileId, uint32_t flags, uint32_t* error));

// ---- shared controls ---------------------------------------------------------------------
// Price text message: the price record to show (const StorePriceRecord*).
constexpr uint32_t STORE_MSG_SET_PRICE = 78;

// Attached to edit boxes with FrameSubclass: "<" and ">" never reach the edit.
int32_t StoreEditFilterProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A markup text of a price; its create argument, when given, is the first price record.
int32_t StorePriceTextProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Panel decoration hook (FrameSubclass; flags bit 0 picks the marked art): the frame's
// rectangle grown for the frame art in layer 1, and a border of 5 on every side.
int32_t StorePanelProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Hover highlight hook: art around the frame in layer 5 while the mouse is over it.
int32_t StoreHoverProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- order totals and field marks ----------------------------------------------------------
// Message 70 of both: the totals record (const StoreTotalsRecord*), or the field mark's
// state (the value: nonzero when the field is in error).
constexpr uint32_t STORE_MSG_SHOW_TOTALS = 70;
constexpr uint32_t STORE_MSG_MARK_ERROR = 70;

// The words of the server's subtotal reply that the totals read.
struct StoreTotalsRecord {
    uint32_t unread0, unread1;
    uint32_t currency; // outside data: 4 or more is refused
    uint32_t unread3;
    float amounts[5]; // the total first, the grand total last; 2 to 4 optional
};
static_assert(sizeof(StoreTotalsRecord) == 36);

// Order totals: rows of a label and a price; the three middle rows show only while their
// amount is above 0.
int32_t StoreTotalsProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Field mark: an icon (image 3: in error, 1: not) and the message whose text id is the
// create argument; no icon before the first message 70.
int32_t StoreErrorProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the store button ----------------------------------------------------------------------
// Create argument: a record whose first word is the coded label. Style bits pick the look
// (0x1000, 0x10000, 0x4000, 0x2000, 0x8000, tested in that order; none: look 0).
// A click (button 0, or message 70) checks it, notifies the parent with 6 and clicks.
enum : uint32_t {
    STORE_BUTTON_MSG_CLICK = 70,
    STORE_BUTTON_MSG_PULSE = 71,   // value: pulse on (nonzero) or off
    STORE_BUTTON_MSG_CHECKED = 72, // value: the checked flag
};
constexpr uint32_t STORE_BUTTON_LOOKS = 5;
struct StoreButtonLook {
    uint32_t list;  // the look's image list
    uint32_t image; // 0 normal, 1 hovered, 2 checked
    bool iconRight; // icon at the bottom right (else bottom left)
};
StoreButtonLook StoreButtonGetLook(uint32_t styles, bool hovered, bool checked, bool enabled);
uint32_t StoreButtonLabelColor(bool enabled, bool hovered);
// One step of the pulse: the damp advanced, its target turned at 0.9 and 0.1; the
// overlay's alpha.
uint8_t StoreButtonPulseStep(MathSmoothDampState* damp, float elapsed);
int32_t StoreButtonProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- badge and flying picture --------------------------------------------------------------
// Round badge; create argument nonzero: the "new" text, else the offer's.
int32_t StoreBadgeProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The picture that flies from a tile into the cart (styles 32, child code 3, depth layer 3).
struct StoreFlyerCreate {
    uint32_t fileId; // its art (256 x 256)
    float startPos[2];
    float startSize[2];
    float endPos[2];
    uint32_t unread;
    float endSize; // width and height
};
// Where the picture is at t (0..1 of the flight): start to end with one loop on the way.
void StoreFlyerPlace(const StoreFlyerCreate* create, float t, FrameVec2* pos, FrameVec2* size);
int32_t StoreFlyerProc(const FrameMsgHdr* hdr, void* msg, void* result);

// Message 52 of the store's controls: the frame system's answer first, then the
// control's own size from measure(maxDims) in its place.
template <class Measure>
int32_t StoreCalcSize(const FrameMsgHdr* hdr, void* msg, void* result, Measure measure) {
    const int32_t answer = FrameDefProc(hdr, msg, result);
    const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
    if (calc && calc->answer)
        *calc->answer = measure(calc->maxDims, *calc->answer);
    return answer;
}

// ---- the shopping cart ---------------------------------------------------------------------
// What the player is about to buy, the prices of the server's last item list and the rules
// of how many units of each store item the account may still buy (its chapter and feature
// masks and unlock counts, as the login left them). Every change is announced at once by
// a window-family broadcast; subscribers run inside the operation and may read the cart.
// UI thread only.
enum : uint32_t {
    STORE_MSG_CART_ADDED = 0x20000000,    // value: the item, added as a new entry
    STORE_MSG_PHONE_ITEM = 0x20000008,    // value: the item chosen for payment by phone
    STORE_MSG_CART_REMOVED = 0x2000000a,  // value: the item, or -1 once a clear emptied the cart
    STORE_MSG_CART_QUANTITY = 0x2000000b, // const StoreCartPair*: {item, new quantity}
    STORE_MSG_CART_VARIANT = 0x2000000e,  // const StoreCartPair*: {old item, new item}
    STORE_MSG_CART_VARIANTS_DONE = 0x2000000f,
};
struct StoreCartPair {
    uint32_t first, second;
};

constexpr uint32_t STORE_ITEMS = 100;
constexpr uint32_t STORE_ITEM_NONE = 100; // no edition item held
constexpr unsigned STORE_CURRENCIES = 4;

// Why an item cannot be added (CartCanAdd).
enum : uint32_t {
    CART_ADD_OK = 0,
    CART_ADD_LIMIT = 1,        // owned, or at its limit
    CART_ADD_NEEDS_CHAPTER = 2, // a chapter that neither the account nor the cart has
    CART_ADD_NEEDS_FIRST = 3,  // chapter bit 0
    CART_ADD_NEEDS_PACK = 4,   // the pack's chapter
    CART_ADD_CART_FULL = 5,
};

// The server's item list (10,768 bytes, as the network client posts it): prices of up to
// 128 products in the four currencies, in three tables. Outside data: the count may say
// anything, and the cart reads no slot past 128.
constexpr unsigned STORE_LIST_SLOTS = 128;
struct StoreItemList {
    uint32_t result;
    uint32_t currency;
    uint32_t discount;
    uint32_t itemCount;
    uint32_t productIds[STORE_LIST_SLOTS];
    float shown[STORE_CURRENCIES][STORE_LIST_SLOTS];  // the store's price
    float phone2[STORE_CURRENCIES][STORE_LIST_SLOTS]; // the phone page's
    float phone3[STORE_CURRENCIES][STORE_LIST_SLOTS];
    uint8_t texts[STORE_LIST_SLOTS][32]; // not read by the cart
};
static_assert(sizeof(StoreItemList) == 10768);

struct ShopCartEntry {
    const ConstStoreRow* row;
    uint32_t quantity;
};

class CShopCart {
public:
    CShopCart() = default;
    CShopCart(const CShopCart&) = delete;
    CShopCart& operator=(const CShopCart&) = delete;

    TArray<ShopCartEntry> m_entries{32}; // one per item, in insertion order until a removal
    uint32_t m_phoneItem = 0;
    uint32_t m_currency = 0;    // of the last item list
    uint32_t m_discount = 0;    // discount kind of the last item list
    uint32_t m_offerFlags = 0;  // the store's create record's offer flags
    uint32_t m_editionItem = STORE_ITEM_NONE;
    uint32_t m_purchased = 0;   // 1 once a purchase reply reported a positive amount
};

// Adds one unit (beyond the limit too: callers ask CartCanAdd first).
void CartAddItem(CShopCart* cart, uint32_t item);
// Removes the item's entry, then the dependent items that no longer qualify, recursively.
// The item must be held (reported, and nothing changes, otherwise).
void CartRemoveItem(CShopCart* cart, uint32_t item);
// Sets a held item's quantity, clamped to what the account may buy without the cart.
void CartSetQuantity(CShopCart* cart, uint32_t item, uint32_t quantity);
void CartClear(CShopCart* cart);
uint32_t CartGetQuantity(const CShopCart* cart, uint32_t item); // 0 when not held
uint32_t CartFindItem(const CShopCart* cart, uint32_t item);    // entry index, or (unsigned)-1
// Whether the cart holds an item of a group the mask selects (bits 2, 4, 8, 0x10; -1: any).
bool CartHasGroup(const CShopCart* cart, uint32_t mask);
uint32_t CartCanAdd(const CShopCart* cart, uint32_t item); // CART_ADD_...
// How many more units the account may buy; countCart subtracts the units in the cart.
uint32_t CartAvailableQuantity(const CShopCart* cart, uint32_t item, bool countCart);
bool CartDiscountApplies(const CShopCart* cart, uint32_t item, bool useCart);
// The former price to show beside a reduced one in the cart's currency; 0: none.
float CartListPrice(const CShopCart* cart, float price);
void CartGetPrice(const CShopCart* cart, uint32_t item, float out[STORE_CURRENCIES]);
void CartGetHalfPrice(const CShopCart* cart, uint32_t item, float out[STORE_CURRENCIES]);
void CartSetPrices(CShopCart* cart, const StoreItemList* list);
// The purchase reply's words (at least seven): a positive amount marks the purchase.
void CartNotePurchase(CShopCart* cart, const uint32_t* reply);
// The text language changed: every entry moves to its product's row of the new variant.
void CartRefreshVariants(CShopCart* cart);
void CartSetPhoneItem(CShopCart* cart, uint32_t item);
uint32_t CartGetPhoneItem(const CShopCart* cart);
uint32_t CartGetPhoneProduct(const CShopCart* cart);
void CartGetPhonePrice2(const CShopCart* cart, float out[STORE_CURRENCIES]);
void CartGetPhonePrice3(const CShopCart* cart, float out[STORE_CURRENCIES]);
void CartSetOfferFlags(CShopCart* cart, uint32_t flags);
uint32_t CartTestOfferFlags(const CShopCart* cart, uint32_t mask);
// Whether catalogue lists show the item: never in this program.
bool CartIsItemListed(const CShopCart* cart, uint32_t item);
// At least one entry and none of quantity 0.
bool CartIsPayable(const CShopCart* cart);
const ShopCartEntry* CartEntriesEnd(const CShopCart* cart);

// Tests: the items CartIsItemListed answers true for (null: none, as in the program).
void CartSetListedItemsForTests(const bool* listed);

// ---- the store frame ------------------------------------------------------------------------
// The window-family messages of the store's page flow (the cart's are above). Pages and
// the store frame subscribe to the ones they follow; every broadcast is synchronous.
enum : uint32_t {
    STORE_MSG_CATEGORY_SHOWN = 0x20000001, // value: the category now shown
    STORE_MSG_PURCHASE_DONE = 0x20000002,  // value: 1 when the server took the payment, else 0
    STORE_MSG_CART_QUERY = 0x20000004,     // result: CShopCart*
    STORE_MSG_CATEGORY_QUERY = 0x20000005, // result: the category shown (catalogue states only)
    STORE_MSG_PRODUCT_SHOWN = 0x20000007,  // value: the store row of the product announced
    STORE_MSG_PAY_BY_PHONE = STORE_MSG_PHONE_ITEM,
    STORE_MSG_CHECKOUT_BUSY = 0x20000009,
    STORE_MSG_SHOW_CATEGORY = 0x2000000c,  // value: the category (0 or 1)
    STORE_MSG_SHOW_PROMO = 0x2000000d,
    STORE_MSG_LINK_RESET = 0x20000010,
};

// Server messages (frame message 66) the store answers, with their record sizes.
enum : uint32_t {
    STORE_REPLY_REQUEST = 55, // the shop open's (4 bytes), the creation's or link's (8)
    STORE_REPLY_ITEMS = 56,   // StoreItemList
    STORE_REPLY_PURCHASE = 59,
    STORE_REPLY_PHONE_PAY = 201,
    STORE_REPLY_PHONE_INFO = 190, // the phone page's; box 31 names it
    STORE_PURCHASE_REPLY_BYTES = 36,
};
constexpr uint32_t STORE_REPLY_LINKED = 0;      // request result: done
constexpr uint32_t STORE_REPLY_BUSY = 11;       // request result: box 30
constexpr uint32_t STORE_REPLY_NOT_LINKED = 176; // shop open: no billing account linked
constexpr uint32_t STORE_LIST_ITEMS = 78;       // the most products a list is meant to carry

// The record the checkout page fills for a purchase (message 70 to child 5).
struct StorePurchaseRecord {
    uint32_t itemCount;
    uint32_t productIds[100];
    uint32_t quantities[100];
    uint32_t cardType;
    char16_t securityCode[6];
    uint32_t issueNumber;
    uint32_t startMonth;
    uint32_t startYear;
    char16_t cardholderName[64];
    char16_t streetAddress[64];
    char16_t city[28];
    char16_t stateCode[3];
    char16_t otherState[28];
    char16_t countryCode[3];
    char16_t province[28];
    char16_t cardNumber[64];
    char16_t postalCode[12];
    char16_t expiry[64];
    char16_t bankField1[64];
    char16_t bankField2[64];
    char16_t bankField3[10];
};
static_assert(sizeof(StorePurchaseRecord) == 1824);

// The record the new account and new login pages fill (message 70 to children 9 and 8).
struct StoreAccountRecord {
    uint32_t birthYear, birthMonth, birthDay, optIn;
    char16_t loginName[36];
    char16_t password[16];
    char16_t freeText[256];
    char16_t shortText[32];
    char16_t firstName[28];
    char16_t lastName[28];
    char16_t address1[32];
    char16_t address2[32];
    char16_t city[28];
    char16_t stateCode[32];
    char16_t region[32];
    char16_t countryCode[28];
    char16_t reserved[28];
    char16_t postalCode[12];
    char16_t phone[20];
    char16_t email[64];
    uint32_t acceptTerms;
};
static_assert(sizeof(StoreAccountRecord) == 1428);

// The link page's fields in the buffer it fills (message 71 to child 11).
constexpr unsigned STORE_LINK_NAME_CHARS = 36;
constexpr unsigned STORE_LINK_PASSWORD_CHARS = 16;
constexpr unsigned STORE_LINK_CHARS = STORE_LINK_NAME_CHARS + STORE_LINK_PASSWORD_CHARS;

// What the store's controller holds; tests and the replies' fuzz target read it.
// ---- the backdrop (StoreFrame.cpp) ---------------------------------------------------------
constexpr unsigned STORE_BACKDROP_MODELS = 5;
// What the backdrop glides to: the model shown, the clear colour (0..255 a component) and,
// for a product group, the store's music.
struct StoreBackdropTarget {
    uint32_t model;
    float colour[3];
    bool music; // set the music state 4 with musicId
    uint32_t musicId;
};
// The target of a page and an announced product (the start page ignores the product;
// a product of no group, 100 included, leaves the page's).
StoreBackdropTarget StoreBackdropChoose(int32_t state, uint32_t selectedProduct);
// The overlay quad of a page over a frame of the size (left, bottom, right, top, y up),
// and the art's v at its upper edge (v runs down the art to 1 at the lower edge). False
// for the promotion and start pages and for a frame no taller than its page's band.
bool StoreBackdropOverlayQuad(int32_t state, float width, float height, float rect[4], float* vTop);
// A backdrop model's alpha for its fade value (40 % at full).
uint8_t StoreBackdropAlpha(float fade);
// The five backdrop models from the archive.
void StoreBackdropBuild(HModel models[STORE_BACKDROP_MODELS]);
// Tests: the store builds its backdrop models with this instead (null: from the archive,
// again); it closes the non-null handles it was given at its end.
void StoreBackdropSetBuildForTests(void (*build)(HModel models[STORE_BACKDROP_MODELS]));

struct StoreFrameView {
    int32_t state, nextState, prevState;
    uint32_t accountState; // 0 not linked, 1 a creation or link in flight, 2 linked
    uint32_t linkFormComplete;
    uint32_t phoneRequested;
    uint32_t openPromo;
    uint32_t selectedProduct;
    uint32_t shopToken;
    const CShopCart* cart;
    float colour[3], colourTarget[3];
    float modelFade[STORE_BACKDROP_MODELS], modelFadeTarget[STORE_BACKDROP_MODELS];
};
// False when the frame is not a live store.
bool StoreFrameGetView(uint32_t frame, StoreFrameView* view);
// Tests: makes the state current with the next and previous states given (every other
// link cleared) and applies it.
void StoreFrameSetStateForTests(uint32_t frame, int32_t state, int32_t next, int32_t prev = -1);

// ---- network status indicator (StoreNetStatus.cpp) -----------------------------------------
// Where the indicator reads the downloader, the network client and the frame rate.
struct StoreNetSources {
    bool (*isBusy)();
    void (*getProgress)(uint32_t* bytes);
    void (*trackStart)(bool waitForRequest, bool loadingScreen);
    void (*trackStop)();
    void (*getPing)(uint32_t* latest, uint32_t* average);
    void (*getServerAddress)(uint8_t out[24]);
    uint32_t (*frameRate)();
};
// Tests: replaces the sources (null: the real ones again) and clears the process-wide
// download flags.
void StoreNetSetSourcesForTests(const StoreNetSources* sources);
struct StoreNetStatusView {
    uint32_t iconIndex; // 0..2, 3: none
    uint32_t downloadedBytes;
    bool downloadShown;
    bool tracking;           // the process-wide tracking period is open
    const char16_t* tooltip; // the coded tooltip text (the indicator's own; null: none)
};
bool StoreNetStatusGetView(uint32_t frameId, StoreNetStatusView* view);
