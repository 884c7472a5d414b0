// Store: the in-game store's frames that other screens host.
//
// The store itself is one full-screen frame (StoreProc, StoreFrame.cpp), child 4 of the
// Game frame, which it is given at start-up (StoreStartup). It opens a shop with the
// authentication server, follows the pages its children report on, and sends the shop's
// requests; the server's replies are outside data and are checked before they change
// anything. The wizard and cancel buttons are the store's own (StoreBtn.cpp).
//
// Two small classes of the store serve the other screens (StoreNetStatus.cpp): the
// network status indicator and the status clock.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"

// The network status indicator ("DnStat"): a 16 x 16 latency icon, a download picture
// while content arrives, and a tooltip with the frame rate, latency, server address and
// amount downloaded.
int32_t NetStatusProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The status clock ("StClock"): local or server time as the clock preference says.
int32_t StatusClockProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Switches the indicator's download display on or off; off closes an open tracking
// period of the downloader at once.
void StoreSetOpen(uint32_t open);

// The store's wizard buttons, which character creation and the account screens reuse:
// game buttons labelled with coded text 28 (next; styles 0x4000 and 0x20000: Enter
// clicks it) and 27 (previous; styles 0x2000 and 0x20000: Escape clicks it). A click
// notifies the parent with 6.
int32_t StoreBtnNextProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t StoreBtnPrevProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The store's cancel button, which the account screens reuse as "BtnCancel": a game
// button labelled with coded text 24 that Escape clicks.
int32_t StoreBtnCancelProc(const FrameMsgHdr* hdr, void* msg, void* result);

HANDLE_TYPE(HModel);

// ---- the store frame -----------------------------------------------------------------------
// The frame procedure of the store (the Game frame's child 4, created with the create
// record below).
int32_t StoreProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Gives the Game frame its store (UiGameSeams::storeProc's default).
void StoreStartup();

// The Game frame's create record: the shop's token, the offers the cart may show and
// whether to open on the promotion page once the item list has arrived.
struct StoreCreateRecord {
    uint32_t shopToken;
    uint32_t offerFlags;
    uint32_t openPromo;
};

// The store's pages (the value of its page flow).
enum : int32_t {
    STORE_STATE_CHECKOUT = 0,
    STORE_STATE_CONFIRM = 1,
    STORE_STATE_CREATE_LOGIN = 2,
    STORE_STATE_CREATE_NEW = 3,
    STORE_STATE_LINK = 4,
    STORE_STATE_LINK_LOGIN = 5,
    STORE_STATE_PHONE_PAY = 6,
    STORE_STATE_PROMO = 7,
    STORE_STATE_START_PAGE = 8,
    STORE_STATE_STORE_START = 9,
    STORE_STATE_STORE_LAST = 10,
    STORE_STATES = 11, // also the next state of a page whose forward action is a request
};

// Child codes: the control table's rows, then the boxes the store opens itself.
enum : int32_t {
    STORE_CHILD_BTN_CANCEL = 0,
    STORE_CHILD_BTN_NEXT = 1,
    STORE_CHILD_BTN_PREV = 2,
    STORE_CHILD_BTN_SHOP_PREV = 3,
    STORE_CHILD_CATEGORIES = 4,
    STORE_CHILD_CHECKOUT = 5,
    STORE_CHILD_CHECKOUT_NEXT = 6,
    STORE_CHILD_CONFIRM = 7,
    STORE_CHILD_CREATE_LOGIN = 8,
    STORE_CHILD_CREATE_NEW = 9,
    STORE_CHILD_NEW_NEXT = 10,
    STORE_CHILD_LINK = 11,
    STORE_CHILD_LOGIN_NEXT = 12,
    STORE_CHILD_LOGO = 13,
    STORE_CHILD_PHONE = 14,
    STORE_CHILD_PROMO = 15,
    STORE_CHILD_NAV_BAR = 16,
    STORE_CHILD_START_PAGE = 17,
    STORE_CHILD_CATALOGUE = 18,
    STORE_CHILD_TOP_BAR = 19,
    STORE_CHILD_WARNING = 20,
    STORE_CONTROLS = 21,
    STORE_CHILD_DISCARD_QUESTION = 22,
    STORE_CHILD_WAIT_PURCHASE = 23,
    STORE_CHILD_WAIT_ACCOUNT = 24,
    STORE_CHILD_NET_CANCEL = 25,
    STORE_CHILD_LEAVE_QUESTION = 26,
    STORE_CHILD_ERROR_REQUEST = 27,
    STORE_CHILD_ERROR_ITEMS = 28,
    STORE_CHILD_ERROR_PURCHASE = 29,
    STORE_CHILD_ERROR_BILLING = 30,
    STORE_CHILD_ERROR_PHONE = 31,
    STORE_CHILD_LANGUAGE_TEXT = 32,
};

// The control table's small classes.
int32_t StoreBtnPurchaseProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t StoreWarningProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t StoreTopBarProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t StoreLogoProc(const FrameMsgHdr* hdr, void* msg, void* result);

// STAND-IN: the store's pages are built by later modules. Until each
// lands, its row's class comes from this table (a page that passes every message on). A
// real page replaces its entry's default.
struct StoreSeams {
    FrameProc pages[STORE_CONTROLS]; // used for the rows whose class is a page; null: the default
};
StoreSeams* StoreGetSeams();
void StoreSeamsReset();
