// StoreFrame: the store's full-screen frame and its controller CStoreFrame: the page flow
// over eleven states, the 21 children of the control table that it creates, fades in and
// out and enables as the page changes, the answers to its children's notifications, and
// the shop's requests and replies.
//
// Guarantees: the server's replies are outside data. A reply whose size is not its
// record's is logged and ignored; an item list in an unknown currency is a failed list
// (the cart keeps the prices it had); no reply field reaches an assertion. The flow never
// makes state 11 current (it is only ever a next state, which enables a page's forward
// button) and never goes back or forward from a state that has no link that way. Every
// message to a child goes through one helper that skips a child that does not exist yet.
// UI thread only.
#include "Game/Ui/Store/Store.h"
#include "Game/Ui/Store/StoreLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/Lang/LangApi.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Dialog/DlgNetCancel.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiDlgMsg.h"
#include "Game/Ui/UiError.h"
#include "Game/Ui/UiGame.h"
#include "Game/Ui/UiInterfaceState.h"

#include <cmath>
#include <cstring>

namespace {

// Shared by the children's fades and the fade that ends the store, so a page change and leaving
// take the same time.
constexpr float kFadeSeconds = 0.25f;
// Outside all product ranges below, the highest of which ends at 48, so StoreBackdropChoose falls
// back to the state's own backdrop until a product is announced.
constexpr uint32_t kNoProduct = 100;
constexpr uint32_t kLeaveMusicId = 0xf1145736;
// The same music state number as kBackdropMusicState, so the music set on leaving replaces
// whatever a product group had set there.
constexpr int32_t kLeaveMusicState = 4;
constexpr uint32_t kStyleFillParent = 0x80;
// The frame's own messages that hand what the controller holds to StoreFrameGetView and
// set a page for tests.
constexpr uint32_t kMsgView = 0x0570e001;
// Both numbers must not lie below FRAME_MSG_EX, because StoreProc hands only messages from there
// upward to OnStoreMessage.
constexpr uint32_t kMsgSetState = 0x0570e002;

// Texts.
constexpr uint32_t kTextWait = 41250;
constexpr uint32_t kTextLeaveCheckout = 41252;
constexpr uint32_t kTextDiscardCart = 38537;
constexpr uint32_t kTextLanguageRefused = 40930;
constexpr uint32_t kTextButton23 = 23, kTextButton25 = 25, kTextButton26 = 26;

// Styles of the boxes the store opens itself.
constexpr uint32_t kWaitPurchaseStyles = 48;
// Bits 0x30 are common to all the boxes here, 48 being 0x30. This one adds 0x8000.
constexpr uint32_t kWaitCreateStyles = 0x8030;
constexpr uint32_t kWaitLinkStyles = 48;
constexpr uint32_t kLeaveQuestionStyles = 0x88030;
constexpr uint32_t kDiscardQuestionStyles = 0x254030;

// Messages the store sends its children.
enum : uint32_t {
    // The numbers are shared, not unique: what one asks for depends on the child that receives it,
    // so a send must be read together with its child code.
    CHILD_MSG_70 = 70, // checkout: fill the purchase; pages: fill the account; link: clear the password
    CHILD_MSG_71 = 71, // checkout: ask for a subtotal; link: fill the name and password; nav bar: cart area
    CHILD_MSG_72 = 72, // nav bar: the cart was emptied
    CHILD_MSG_73 = 73, // nav bar: the cart button pulses (value)
    DLG_MSG_BUTTON_76 = 76,
    DLG_MSG_BUTTON_77 = 77,
    DLG_MSG_BUTTON_78 = 78,
};

// Children whose class is a page of a later module: their class comes from the seams.
constexpr FrameProc kPage = nullptr;

// The control table: one row a child, the child code being the row's index.
struct StoreControl {
    const char16_t* name; // the control key in the forms
    FrameProc proc;       // kPage: StoreSeams::pages
    // For example 0x600 is bits 9 and 10, the two category pages, and 0x30 is bits 4 and 5, the
    // two states of the link page.
    uint32_t states;      // bit n: shown in state n
    int32_t depth;
    bool focus;  // takes the keyboard focus when shown
    bool byNext; // enabled only while the state has a next state
    bool panel;  // the panel decoration hook
};
// The order of the rows is part of the contract. Apply uses the index as the child code, as the
// index into the seams' pages, and as the code that the notification table matches. A row moved or
// inserted must be matched in all three.
const StoreControl kControls[STORE_CONTROLS] = {
    {u"BtnCancel", StoreBtnCancelProc, 0x30, 1, false, false, false},
    {u"BtnNext", StoreBtnNextProc, 0x18, 1, false, true, false},
    {u"BtnPrev", StoreBtnPrevProc, 0x4d, 1, false, false, false},
    {u"BtnShopPrev", StoreBtnPrevProc, 0x600, 1, false, false, false},
    {u"Categories", kPage, 0x680, 2, false, false, false},
    {u"Checkout", kPage, 0x1, 0, true, false, true},
    {u"CheckoutNext", StoreBtnPurchaseProc, 0x1, 0, false, true, false},
    {u"Confirm", kPage, 0x2, 0, true, false, true},
    {u"CreateLogin", kPage, 0x4, 0, true, false, true},
    {u"CreateNew", kPage, 0x8, 0, true, false, true},
    {u"NewNext", StoreBtnNextProc, 0x4, 0, false, true, false},
    {u"LinkExisting", kPage, 0x30, -1, true, false, true},
    {u"LoginNext", StoreBtnNextProc, 0x20, 1, false, true, false},
    {u"Logo", StoreLogoProc, 0xfffffeff, 5, false, false, false},
    {u"PhonePayment", kPage, 0x40, 1, true, false, false},
    {u"Promo", kPage, 0x80, 2, true, false, false},
    {u"NavBar", kPage, 0x780, 4, false, false, false},
    {u"StartPage", kPage, 0x100, 1, true, false, false},
    {u"Store", kPage, 0x600, 0, false, false, false},
    {u"TopBar", StoreTopBarProc, 0x780, -1, false, false, false},
    {u"Warning", StoreWarningProc, 0x641, 0, false, false, false},
};

// The form opened over "Store-Base" in each state (null: none).
const char16_t* const kStateForms[STORE_STATES] = {
    u"Store-Checkout", nullptr, u"Store-CreateNew", u"Store-CreateNew", u"Store-Link", u"Store-Link",
    u"Store-PhonePay", nullptr,  nullptr,            nullptr,            nullptr,
};

// What the store follows of the global broadcasts, in the order it subscribes.
const uint32_t kSubscriptions[] = {
    FRAME_MSG_TICK,           FRAME_MSG_LANGUAGE,      FRAME_MSG_SERVER,         FRAME_MSG_RENDERED,
    UI_MSG_LEAVE_GAME,        STORE_MSG_CART_ADDED,    STORE_MSG_SHOW_CATEGORY,  STORE_MSG_CART_QUERY,
    STORE_MSG_PRODUCT_SHOWN,  STORE_MSG_PAY_BY_PHONE,  STORE_MSG_CHECKOUT_BUSY,  STORE_MSG_CART_REMOVED,
    STORE_MSG_SHOW_PROMO,     STORE_MSG_CART_QUANTITY,
};

// The state must lie in 0 to 31 for the shift to be defined. The flow's current states are 0 to
// 10.
constexpr uint32_t Bit(int32_t state) {
    return 1u << state;
}
constexpr uint32_t kAnyState = 0xffffffff;

// Copies the word out instead of casting the pointer, because a payload is plain bytes with no
// promised alignment.
uint32_t Word(const uint8_t* bytes, unsigned index) {
    uint32_t w;
    memcpy(&w, bytes + 4 * index, 4);
    return w;
}

// ---- the backdrop ----------------------------------------------------------------------------
constexpr uint32_t kBackdropModelFiles[STORE_BACKDROP_MODELS] = {193159, 193156, 296983, 272066, 200569};
constexpr uint32_t kBackdropBuildFlags = 130;
// Four times the model fade's smooth time, so on a page change the background colour trails the
// models.
constexpr float kColourSmoothTime = 1.0f;
constexpr float kFadeSmoothTime = 0.25f;
// Applied on top of the fade: a model fully faded in is drawn at alpha 0.4 * 255 = 102, which lets
// the clear colour through.
constexpr float kModelOpacity = 0.4f;
constexpr int32_t kBackdropMusicState = 4;
constexpr float kFieldOfView = 1.308997f; // 75 degrees
constexpr float kFarPlane = 1000;
// The eye sits on the negative x axis looking at the origin, where StoreBackdropBuild places the
// models. The up vector points along negative z.
constexpr float kEye[3] = {-60, 0, 0}, kLookAt[3] = {0, 0, 0}, kUp[3] = {0, 0, -1};
constexpr uint32_t kOverlayArt = 200556;
constexpr uint32_t kOverlayTextureFlags = 0x30;
constexpr uint32_t kOverlayMaterialFlags = 0x3e0;
// In the units of the paint message's height, since StoreBackdropOverlayQuad subtracts it from
// that height.
constexpr float kOverlayBand = 105; // the category pages keep their heading clear

struct OverlayVertex {
    float position[3];
    float uv0[2];
    float uv1[2];
};
// The geoset is created from raw vertices in the format position plus two texture coordinate
// pairs: 12 + 8 + 8 = 28 bytes. Padding or a new field would shift all vertices after the first.
static_assert(sizeof(OverlayVertex) == 28);

// The page's backdrop, by store state.
constexpr StoreBackdropTarget kBackdropStates[STORE_STATES] = {
    {0, {4, 16, 97}, false, 0},   {4, {95, 66, 22}, false, 0},  {0, {42, 41, 71}, false, 0},
    {0, {4, 16, 97}, false, 0},   {0, {0, 51, 153}, false, 0},  {0, {37, 75, 43}, false, 0},
    {0, {0, 51, 153}, false, 0},  {2, {60, 25, 39}, false, 0},  {0, {77, 37, 26}, false, 0},
    {1, {95, 66, 22}, false, 0},  {4, {37, 75, 43}, false, 0},
};
// The product groups, by the store row of the announced product: each has its backdrop
// and switches the store's music.
struct ProductRange {
    // Both ends belong to the range.
    uint32_t first, last;
    uint32_t group;
};
// Indexed by ProductRange::group. Only these rows switch music: the state rows above all have it
// off.
constexpr StoreBackdropTarget kProductGroups[4] = {
    {0, {4, 16, 97}, true, 0xa916deda},
    {1, {95, 66, 22}, true, 0x41bdbc26},
    {3, {113, 63, 106}, true, 0x6838b489},
    {2, {60, 25, 39}, true, 0xf1145736},
};
// The ranges do not overlap, so the order of the search does not matter. Products outside them,
// such as 18 to 26 or 30, leave the state's backdrop in place.
constexpr ProductRange kProductRanges[] = {
    {0, 6, 0},   {27, 27, 0}, {31, 36, 0}, {43, 48, 0}, {7, 13, 1},
    {28, 28, 1}, {14, 15, 2}, {29, 29, 2}, {16, 17, 3},
};

// Null in normal running. When set, OnCreate calls it instead of StoreBackdropBuild to fill the
// models.
void (*s_backdropBuildForTests)(HModel models[STORE_BACKDROP_MODELS]);

// Declared early because the action type is a pointer to a member of the class, and the
// notification table stores such pointers.
class CStoreFrame;
using StoreAction = void (CStoreFrame::*)(const FrameMsgNotify* n);

// Holds everything the store remembers while its frame lives. Creation asks the server to open the
// shop, the answer leads to a catalogue request, and the item list that follows applies the first
// page. From then on the children's notifications and the store's broadcasts move m_state, and
// Apply turns that state into children, forms and backdrop.
class CStoreFrame final : public CUiFrame, public CUiFrameNoStatic {
public:
    // The flow starts in the link state, but no page is applied yet. Until the item list arrives
    // the state serves the request error box, whose close and retry answers depend on it.
    CStoreFrame() { m_state.Init(STORE_STATES, STORE_STATE_LINK); }
    ~CStoreFrame();

    void OnTick(void* record) override;
    void OnPaint(void* record) override;
    void OnCreate(void* record) override;
    void OnDestroy() override;
    void OnLanguage(void*) override { CartRefreshVariants(&m_cart); }
    void OnServerMessage(void* record) override;
    void OnNotify(void* record) override;
    void OnRendered(void*) override;
    void OnViewport(void* record) override;

    // The messages StoreProc answers before the binding.
    bool OnStoreMessage(uint32_t msgId, void* msg, void* result);

    // Copies the values but hands out a pointer to the cart, so view->cart is good only while this
    // controller lives.
    void Fill(StoreFrameView* view) const {
        view->state = m_state.GetState();
        view->nextState = m_state.GetNextState();
        view->prevState = m_state.GetPrevState();
        view->accountState = m_accountState;
        view->linkFormComplete = m_linkFormComplete;
        view->phoneRequested = m_phoneRequested;
        view->openPromo = m_openPromo;
        view->selectedProduct = m_selectedProduct;
        view->shopToken = m_shopToken;
        view->cart = &m_cart;
        for (unsigned c = 0; c < 3; ++c) {
            view->colour[c] = m_colourDamp.value[c];
            view->colourTarget[c] = m_colourDamp.target[c];
        }
        for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i) {
            view->modelFade[i] = m_modelFade[i].value;
            view->modelFadeTarget[i] = m_modelFade[i].target;
        }
    }

    // The actions of the child-notification table.
    void ActGoBack(const FrameMsgNotify*) { GoBack(); }
    void ActGoNext(const FrameMsgNotify*);
    void ActShopBack(const FrameMsgNotify*) { ChangeAndApply(STORE_STATE_START_PAGE); }
    void ActCheckoutLeave(const FrameMsgNotify*);
    // STORE_STATES is one past the last real state. As a next state it enables the buttons marked
    // byNext, while ActGoNext refuses to go there, so the press can only start a request.
    void ActCheckoutValid(const FrameMsgNotify* n) { SetNext(n->notifyData ? STORE_STATES : -1); }
    void ActPurchase(const FrameMsgNotify*) { SendPurchase(); }
    void ActClose(const FrameMsgNotify*) { Close(); }
    void ActReceiptContinue(const FrameMsgNotify*);
    void ActNewLoginValid(const FrameMsgNotify* n) { SetNext(n->notifyData ? STORE_STATES : -1); }
    // Here the next state is a real page, unlike the two above: the new account form leads to the
    // login form, and the create request is sent from there.
    void ActNewAccountValid(const FrameMsgNotify* n) { SetNext(n->notifyData ? STORE_STATE_CREATE_LOGIN : -1); }
    void ActCreate(const FrameMsgNotify*) { SendCreate(); }
    void ActLinkChoice(const FrameMsgNotify* n);
    void ActLinkValid(const FrameMsgNotify* n);
    void ActLink(const FrameMsgNotify*) { SendLink(); }
    void ActLogoOrPromo(const FrameMsgNotify*);
    void ActPhoneFailed(const FrameMsgNotify* n);
    void ActNavCheckout(const FrameMsgNotify*);
    void ActNavLeave(const FrameMsgNotify*);
    void ActFlyerTarget(const FrameMsgNotify* n);
    void ActDiscardCart(const FrameMsgNotify*);
    void ActRequestBoxClose(const FrameMsgNotify*);
    void ActRequestBoxRetry(const FrameMsgNotify*);
    void ActItemsRetry(const FrameMsgNotify*) { RequestItems(); }
    // Gives input back after a failed purchase or a billing error. Sending a request disables the
    // whole frame, and an error reply leaves it disabled until its box is answered.
    void ActEnable(const FrameMsgNotify*) { FrameEnable(m_frameId, 1); }

private:
    // Gives 0 for a child that does not exist. Pages are created only when first shown, so that is
    // an ordinary case.
    uint32_t Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // Sends to a child that exists; the flows send to pages some of them never showed.
    int32_t SendChild(int32_t code, uint32_t msgId, void* msg, void* result = nullptr);
    void DestroyChild(int32_t code);
    uint32_t CreateBox(int32_t code, uint32_t styles, FrameProc proc, void* create);

    void Apply();
    void ChangeAndApply(int32_t state);
    // Records the current state's next state and applies the layout when it changed.
    void SetNext(int32_t next);
    void GoBack();
    void RefreshCheckout();
    void Close();
    void Retarget();
    void DrawOverlay(const FrameMsgViewport* viewport);

    void OpenShop();
    void RequestItems();
    void SendPurchase();
    void SendCreate();
    void SendLink();
    void ShowError(int32_t code, uint32_t messageId, const void* record, uint32_t bytes);
    void CreateWaitBox(int32_t code, uint32_t styles);

    void OnRequestResult(const uint8_t* reply, uint32_t bytes);
    void OnItemList(const uint8_t* reply);
    void OnPurchaseResult(const uint8_t* reply);
    void PayByPhone();
    void ShowCategory(uint32_t category);

    // Until the first page applies, the backdrop is the darkest red.
    MathSmoothDampState3 m_colourDamp = {kColourSmoothTime, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    // One fade for each model, all starting at 0 with target 0, so no model is visible until
    // Retarget picks one.
    MathSmoothDampState m_modelFade[STORE_BACKDROP_MODELS] = {
        {kFadeSmoothTime, 0, 0, 0}, {kFadeSmoothTime, 0, 0, 0}, {kFadeSmoothTime, 0, 0, 0},
        {kFadeSmoothTime, 0, 0, 0}, {kFadeSmoothTime, 0, 0, 0}};
    // Owned here and closed in the destructor. An entry may be null, and drawing skips it.
    HModel m_backdropModels[STORE_BACKDROP_MODELS] = {};
    TArray<HGrModel> m_drawn; // the Gr models of one backdrop model, refilled each frame
    // Its address is given out in answer to STORE_MSG_CART_QUERY, so it must stay a member that
    // does not move.
    CShopCart m_cart;
    // Kept after creation because a retry of the shop open sends it again.
    uint32_t m_shopToken = 0;
    uint32_t m_selectedProduct = kNoProduct;
    // 0: no linked account. 1: a create or link request was sent and its catalogue is awaited. 2:
    // linked, so payment pages can be reached directly. OnItemList turns 1 into 2 and uses the 1
    // to go on to the payment.
    uint32_t m_accountState = 0;
    // Remembers whether the link page's form is complete, so that switching between its two
    // choices restores the forward button.
    uint32_t m_linkFormComplete = 0;
    // Owned, and rebuilt at each paint of layer bit 0. Null on pages without an overlay.
    HGrModel m_overlayModel = nullptr;
    // Chooses between the phone page and the checkout once linking is done. Set by PayByPhone and
    // cleared by the nav bar's checkout button.
    uint32_t m_phoneRequested = 0;
    // A one-time wish from the create argument: OnItemList clears it when it opens the promo, so a
    // later item list does not open it again.
    uint32_t m_openPromo = 0;
    UiInterfaceState m_state;
};

// The child-notification table: which child's notification does what, in which states.
struct StoreNotifyRow {
    int32_t child;
    uint32_t notifyId;
    uint32_t states; // the states in which the row applies
    StoreAction action;
    // Plays the click after the action has run.
    bool click;
};
// No two rows share both child and notification id, so at most one row answers a notification. A
// pair that is not listed, or not for the present state, is ignored.
const StoreNotifyRow kNotifyRows[] = {
    {STORE_CHILD_BTN_CANCEL, 6, kAnyState, &CStoreFrame::ActGoBack, true},
    {STORE_CHILD_BTN_PREV, 6, kAnyState, &CStoreFrame::ActGoBack, true},
    {STORE_CHILD_BTN_NEXT, 6, kAnyState, &CStoreFrame::ActGoNext, true},
    {STORE_CHILD_BTN_SHOP_PREV, 6, kAnyState, &CStoreFrame::ActShopBack, true},
    {STORE_CHILD_CHECKOUT, 7, Bit(STORE_STATE_CHECKOUT), &CStoreFrame::ActCheckoutLeave, false},
    {STORE_CHILD_CHECKOUT, 6, Bit(STORE_STATE_CHECKOUT), &CStoreFrame::ActCheckoutValid, false},
    {STORE_CHILD_CHECKOUT_NEXT, 6, kAnyState, &CStoreFrame::ActPurchase, true},
    {STORE_CHILD_CONFIRM, 6, kAnyState, &CStoreFrame::ActClose, false},
    {STORE_CHILD_CONFIRM, 7, kAnyState, &CStoreFrame::ActReceiptContinue, false},
    {STORE_CHILD_CREATE_LOGIN, 6, Bit(STORE_STATE_CREATE_LOGIN), &CStoreFrame::ActNewLoginValid, false},
    {STORE_CHILD_CREATE_NEW, 6, Bit(STORE_STATE_CREATE_NEW), &CStoreFrame::ActNewAccountValid, false},
    {STORE_CHILD_NEW_NEXT, 6, kAnyState, &CStoreFrame::ActCreate, true},
    {STORE_CHILD_LINK, 7, kAnyState, &CStoreFrame::ActLinkChoice, false},
    {STORE_CHILD_LINK, 6, kAnyState, &CStoreFrame::ActLinkValid, false},
    {STORE_CHILD_LOGIN_NEXT, 6, kAnyState, &CStoreFrame::ActLink, true},
    {STORE_CHILD_LOGO, 6, kAnyState, &CStoreFrame::ActLogoOrPromo, false},
    {STORE_CHILD_PROMO, 6, kAnyState, &CStoreFrame::ActLogoOrPromo, false},
    {STORE_CHILD_PHONE, 6, kAnyState, &CStoreFrame::ActPhoneFailed, false},
    {STORE_CHILD_NAV_BAR, 70, kAnyState, &CStoreFrame::ActNavCheckout, false},
    {STORE_CHILD_NAV_BAR, 71, kAnyState, &CStoreFrame::ActNavLeave, false},
    {STORE_CHILD_CATALOGUE, 6, kAnyState, &CStoreFrame::ActFlyerTarget, false},
    {STORE_CHILD_DISCARD_QUESTION, 11, kAnyState, &CStoreFrame::ActDiscardCart, false},
    {STORE_CHILD_NET_CANCEL, 7, kAnyState, &CStoreFrame::ActClose, false},
    {STORE_CHILD_LEAVE_QUESTION, 10, kAnyState, &CStoreFrame::ActClose, false},
    {STORE_CHILD_ERROR_REQUEST, 6, kAnyState, &CStoreFrame::ActRequestBoxClose, false},
    {STORE_CHILD_ERROR_REQUEST, 7, kAnyState, &CStoreFrame::ActRequestBoxRetry, false},
    {STORE_CHILD_ERROR_ITEMS, 6, kAnyState, &CStoreFrame::ActClose, false},
    {STORE_CHILD_ERROR_ITEMS, 7, kAnyState, &CStoreFrame::ActItemsRetry, false},
    {STORE_CHILD_ERROR_PURCHASE, 6, kAnyState, &CStoreFrame::ActEnable, false},
    {STORE_CHILD_ERROR_PURCHASE, 7, kAnyState, &CStoreFrame::ActPurchase, false},
    {STORE_CHILD_ERROR_BILLING, 6, kAnyState, &CStoreFrame::ActEnable, false},
};

// ---- life -------------------------------------------------------------------------------------

CStoreFrame::~CStoreFrame() {
    HandleCloseSafe(m_overlayModel);
    for (HModel& model : m_backdropModels)
        HandleCloseSafe(model);
    // The art cache is shared outside this object, so its files and records would outlive the
    // store if they were not freed here.
    StoreArtCacheFree();
    GcStoreRequest45();
    SndSetMusicState(kLeaveMusicState, (int32_t)kLeaveMusicId);
}

void CStoreFrame::OnCreate(void* record) {
    // The create record holds the frame's create argument.
    const StoreCreateRecord* create = record ? *(const StoreCreateRecord* const*)record : nullptr;
    // Without a create argument the shop token stays 0, no promo opens and the offer flags are
    // left alone.
    if (create) {
        m_shopToken = create->shopToken;
        m_openPromo = create->openPromo;
        CartSetOfferFlags(&m_cart, create->offerFlags);
    }
    if (s_backdropBuildForTests)
        s_backdropBuildForTests(m_backdropModels);
    else
        StoreBackdropBuild(m_backdropModels);
    // Done before OpenShop sends the first request, since the server's reply comes through one of
    // these subscriptions.
    for (uint32_t id : kSubscriptions)
        FrameSubscribe(m_frameId, id);
    OpenShop();
    // The store's texts may not exist in every language: it shows itself in the
    // installation's default language then, and says why when the store is the reason.
    const int32_t language = UiLanguageGet(0);
    // Filled in by the check below. The language may be refused for a reason that is not the
    // store's, and then the store switches language without the notice.
    uint32_t reason = UI_LANGUAGE_REASON_NONE;
    if (!UiLanguageCanSet(language, 0, &reason)) {
        UiLanguageApplyDefaultAlternate();
        if (reason == UI_LANGUAGE_REASON_STORE) {
            // Uses the language read before the switch, so the notice names the one that was
            // refused and not the one now showing.
            const char16_t* name = TextMakeCoded(LangGetNameTextId(language));
            UiTextFrameCreate(m_frameId, STORE_CHILD_LANGUAGE_TEXT,
                              TextMakeCodedParams(kTextLanguageRefused, {TextParamCoded(PARAM_SEG1, name)}), 0, 0);
        }
    }
}

void CStoreFrame::OnDestroy() {
    // Ends the alternate language that OnCreate may have applied. Called whether or not it did.
    UiLanguageEndAlternate();
}

// ---- children ---------------------------------------------------------------------------------

int32_t CStoreFrame::SendChild(int32_t code, uint32_t msgId, void* msg, void* result) {
    const uint32_t child = Child(code);
    // For a missing child the return is 0 and the result is left untouched, so callers that read a
    // record back clear it first.
    return child ? FrameSendMessage(child, msgId, msg, result) : 0;
}

void CStoreFrame::DestroyChild(int32_t code) {
    if (const uint32_t child = Child(code))
        FrameDestroy(child);
}

uint32_t CStoreFrame::CreateBox(int32_t code, uint32_t styles, FrameProc proc, void* create) {
    // A child code holds one box at a time: a second request or a repeated question replaces the
    // old box.
    DestroyChild(code);
    const uint32_t box = FrameCreate(m_frameId, styles, code, proc, create, nullptr);
    FrameSubclass(box, UiCtlDlgProc, 0);
    return box;
}

void CStoreFrame::CreateWaitBox(int32_t code, uint32_t styles) {
    CreateBox(code, styles, CtlTextProc, (void*)TextMakeCoded(kTextWait));
}

// ---- the page flow ----------------------------------------------------------------------------

void CStoreFrame::Retarget() {
    // Picks the backdrop for the state and announced product. Only targets are set here, and
    // OnTick moves the shown values toward them, so a change in mid-fade continues from what is on
    // the screen.
    const StoreBackdropTarget target = StoreBackdropChoose(m_state.GetState(), m_selectedProduct);
    // A backdrop without music leaves the current track playing, so going back from a product to a
    // plain page does not cut it.
    if (target.music)
        SndSetMusicState(kBackdropMusicState, (int32_t)target.musicId);
    for (unsigned c = 0; c < 3; ++c)
        m_colourDamp.target[c] = target.colour[c];
    // All targets go to 0 before one goes to 1, so exactly one model fades in while the others
    // fade out. The target's model must be an index below STORE_BACKDROP_MODELS; the tables use 0
    // to 4.
    for (MathSmoothDampState& fade : m_modelFade)
        fade.target = 0;
    m_modelFade[target.model].target = 1;
}

void CStoreFrame::OnTick(void* record) {
    const FrameMsgTick* tick = (const FrameMsgTick*)record;
    if (!tick)
        return;
    // Each call advances the value and the velocity kept in the state, so it must run once a tick
    // and not once for each viewport.
    MathSmoothDamp3(&m_colourDamp, tick->smoothedElapsed);
    for (MathSmoothDampState& fade : m_modelFade)
        MathSmoothDamp(&fade, tick->smoothedElapsed);
}

void CStoreFrame::OnViewport(void* record) {
    const FrameMsgViewport* viewport = (const FrameMsgViewport*)record;
    if (!viewport)
        return;
    // Draws from back to front: the clear colour, then the models in index order, then the
    // overlay.
    FrameSetPerspective(m_frameId, kFieldOfView, kFarPlane, 0);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, kEye, kLookAt, kUp);
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    GrDeviceSetViewport(nullptr, GrViewport{viewport->viewport[0], viewport->viewport[1], viewport->viewport[2],
                                            viewport->viewport[3]});
    // Packs the colour as alpha, red, green, blue, with the fractions cut off. The target {4, 16,
    // 97} gives 0xff041061 once it is reached.
    const uint32_t clear = 0xff000000u | (uint32_t)(uint8_t)m_colourDamp.value[0] << 16 |
                           (uint32_t)(uint8_t)m_colourDamp.value[1] << 8 | (uint32_t)(uint8_t)m_colourDamp.value[2];
    GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, clear);
    for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i) {
        if (!m_backdropModels[i])
            continue;
        // Hidden models keep animating (at alpha 0), so a fade-in starts mid-motion.
        ArrayClear(&m_drawn);
        ModelAnimate(m_backdropModels[i], viewport->elapsed, &m_drawn, 0);
        const uint8_t alpha = StoreBackdropAlpha(m_modelFade[i].value);
        for (unsigned k = 0; k < m_drawn.Count(); ++k)
            GrModelSetAlpha(m_drawn[k], alpha);
        // A model may yield nothing to draw in this frame, and then there is no batch to submit.
        if (!m_drawn.Count())
            continue;
        GrModelsSetView(m_drawn.Count(), m_drawn.Data());
        GrDeviceRender(nullptr, m_drawn.Count(), m_drawn.Data(), 0);
        // m_drawn is refilled for the next model, so this model's batch is flushed first.
        GrDeviceFlush(nullptr);
    }
    if (m_overlayModel)
        DrawOverlay(viewport);
}

void CStoreFrame::DrawOverlay(const FrameMsgViewport* viewport) {
    // The quad lies in the frame's own units: a frustum over the viewport, centred on
    // the origin and scaled by the depth the screen's origin maps to, puts it flat on
    // the screen at depth 0 whatever the perspective above. The frame system gives the
    // viewport in fractions of the screen: in those units the quad would reach far past
    // the screen and hide the category pages' band.
    const FrameVec2 screen = FrameGetScreenDims();
    const float* f = viewport->viewport;
    // With a viewport of 0, 0, 1, 1 on a 1920 by 1080 screen, v is 0, 0, 1920, 1080, the centre is
    // 960, 540 and rect runs from -960, -540 to 960, 540.
    const float v[4] = {f[0] * screen.x, f[1] * screen.y, f[2] * screen.x, f[3] * screen.y};
    const float centre[2] = {(v[0] + v[2]) / 2, (v[1] + v[3]) / 2};
    const float rect[4] = {v[0] - centre[0], v[1] - centre[1], v[2] - centre[0], v[3] - centre[1]};
    // Both matrices are saved here and restored at the end, so the perspective and camera set by
    // OnViewport survive the flat drawing.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 1);
    // Projects the origin to read its w. Scaling by that w cancels the division by depth, so one
    // unit of the quad stays one unit of the screen. A w of 0 is skipped, as it would collapse the
    // projection.
    float origin[4] = {0, 0, 0, 1};
    GrTransformProjectPoints(1, origin);
    if (origin[3] != 0)
        GrTransformScale(GR_TRANSFORM_PROJECTION, origin[3]);
    // The quad's coordinates start at the frame's corner while the frustum is centred, so it moves
    // by minus the centre: in the example above, corner 0, 0 lands on -960, -540.
    const float back[3] = {-centre[0], -centre[1], 0};
    const float forward[3] = {0, 0, 1};
    GrTransformTranslate(GR_TRANSFORM_PROJECTION, back);
    GrTransformTranslate(GR_TRANSFORM_VIEW, forward);
    GrModelsSetView(1, &m_overlayModel);
    GrDeviceRender(nullptr, 1, &m_overlayModel, 0);
    GrDeviceFlush(nullptr);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

void CStoreFrame::OnPaint(void* record) {
    const FrameMsgPaint* paint = (const FrameMsgPaint*)record;
    // Only layer bit 0 rebuilds the overlay. Other paints keep the present model.
    if (!paint || !(paint->layers & 1))
        return;
    // The old overlay goes before the test below, so moving to a page without one leaves none to
    // draw.
    HandleCloseSafe(m_overlayModel);
    m_overlayModel = nullptr;
    float rect[4], vTop = 0;
    if (!StoreBackdropOverlayQuad(m_state.GetState(), paint->width, paint->height, rect, &vTop))
        return;
    // Texture v runs down the art: the quad shows the part of it below the band.
    const OverlayVertex vertices[4] = {
        {{rect[0], rect[1], 0}, {0, 1}, {0, 1}},
        {{rect[0], rect[3], 0}, {0, vTop}, {0, vTop}},
        {{rect[2], rect[1], 0}, {1, 1}, {1, 1}},
        {{rect[2], rect[3], 0}, {1, vTop}, {1, vTop}},
    };
    // Two triangles that share the edge between vertices 1 and 2.
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(2), vertices, 6, kIndices, 0);
    char16_t path[16];
    FileIdToPath(path, kOverlayArt);
    HGrTexture texture = GrTextureCreateFromFile(path, kOverlayTextureFlags);
    const uint32_t op = GR_TEXOP_BLEND_TEXTURE_ALPHA;
    const uint32_t layerFlags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_CONSTANT_ALPHA;
    HGrMaterial material =
        texture ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kOverlayMaterialFlags, GR_SORT_DEFAULT)
                : nullptr;
    // Without a geoset or a material, which also covers a missing texture, there is no overlay
    // model and OnViewport draws only the models.
    if (geoset && material) {
        const void* geometry[1] = {geoset};
        m_overlayModel = GrModelCreate(1, geometry, &material, nullptr, nullptr);
        if (m_overlayModel)
            GrModelSetTransform(m_overlayModel, 0);
    }
    // The three local handles are closed whether or not the model was made. Only m_overlayModel is
    // kept.
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
}

void CStoreFrame::OnRendered(void*) {
    // Runs after each rendered frame and so works as the poll for art: every pass retries files
    // that were not ready, and records already ready return at once. The first category page maps
    // to category 0 and the second to category 1.
    const int32_t state = m_state.GetState();
    if (state >= STORE_STATE_STORE_START && state <= STORE_STATE_STORE_LAST) {
        StoreArtRequestCategory(ConstStoreGetCategory((unsigned)(state - STORE_STATE_STORE_START)));
    } else if (state == STORE_STATE_START_PAGE) {
        // The start page asks for both categories ahead, so their art can already be loading
        // before the player opens one.
        StoreArtRequestCategory(ConstStoreGetCategory(0));
        StoreArtRequestCategory(ConstStoreGetCategory(1));
    }
}

void CStoreFrame::Apply() {
    // Brings children, focus, forms and backdrop in line with m_state. It may be called again for
    // the page already shown, as SetNext does when only the next state changed, so each step has
    // to bear repetition.
    const int32_t state = m_state.GetState();
    ASSERTMSG(m_state.ValidateState(state), "m_state.ValidateState(state)");
    // The assertion alone is not relied on: the state is used below as an index and a shift count,
    // so an invalid one must not get past here.
    if (!m_state.ValidateState(state))
        return;
    Retarget();
    // The value STORE_STATES counts as a next state here, and that is how a completed form enables
    // its button.
    const bool hasNext = m_state.GetNextState() != UiInterfaceState::STATE_NONE;
    for (int32_t code = 0; code < STORE_CONTROLS; ++code) {
        const StoreControl& row = kControls[code];
        uint32_t child = Child(code);
        if (row.states & Bit(state)) {
            // The frame system gives the focus only to a frame that is enabled and not
            // faded out: a page that fades in takes it when its fade ends, one already
            // shown at once, after it was enabled.
            const bool focus = row.focus && !FrameIsAncestor(child, FrameGetFocus());
            const uint32_t focusFlag = focus ? (uint32_t)FRAME_FADE_FOCUS : 0u;
            if (child) {
                // A byNext button is shown but stays disabled until the state has a next one.
                // Enabling comes before the fade and the focus, as the focus needs an enabled
                // frame.
                FrameEnable(child, !row.byNext || hasNext);
                // Unlike a new child, an existing one is faded without FRAME_FADE_FROM_SOURCE,
                // since it may already be visible when Apply runs again for the same page.
                FrameFadeOpacity(child, 0, 1, kFadeSeconds, focusFlag);
            } else {
                // Rows without a class of their own take it from the seams under the same child
                // code, so the seams must be filled before the first page is applied.
                FrameProc proc = row.proc ? row.proc : StoreGetSeams()->pages[code];
                child = FrameCreate(m_frameId, 0, code, proc, nullptr, row.name);
                FrameSetDepthLayer(child, row.depth);
                FrameEnable(child, !row.byNext || hasNext);
                FrameFadeOpacity(child, 0, 1, kFadeSeconds, FRAME_FADE_FROM_SOURCE | focusFlag);
                // Done only at creation. Repeating it at each Apply would subclass the same child
                // again.
                if (row.panel)
                    FrameSubclass(child, StorePanelProc, 0);
            }
            if (focus)
                FrameSetFocus(child);
        } else if (child) {
            // A child that leaves the page is faded out and disabled but not destroyed, so it
            // keeps what was typed. SendCreate relies on this when it reads the account form while
            // the login form is showing.
            FrameFadeOpacity(child, 1, 0, kFadeSeconds, 0);
            FrameEnable(child, 0);
        }
    }
    if (state == STORE_STATE_LINK || state == STORE_STATE_LINK_LOGIN)
        FrameBroadcastMessage(STORE_MSG_LINK_RESET, nullptr, nullptr);
    // The base form is opened first and the state's own form over it, so this order must stay.
    // States without a form use the base alone.
    FrameFormOpen(m_frameId, u"Store-Base");
    if (kStateForms[state])
        FrameFormOpen(m_frameId, kStateForms[state]);
    // Asks for a new paint, in which OnPaint rebuilds the overlay for the new state.
    FrameInvalidateContent(m_frameId);
}

void CStoreFrame::ChangeAndApply(int32_t state) {
    // The layout runs only when ChangeState reports a change.
    if (m_state.ChangeState(state))
        Apply();
}

void CStoreFrame::SetNext(int32_t next) {
    // An unchanged next state costs no layout. Forms report their validity again and again, and
    // each Apply restarts fades and opens forms.
    if (m_state.GetNextState() == next)
        return;
    if (next == m_state.GetState()) {
        LogMsgAnsi(LOG_ERROR, "Store: state %d cannot follow itself", next);
        return;
    }
    m_state.SetNextState(next);
    Apply();
}

void CStoreFrame::GoBack() {
    // Checked before the move, so a press on a page without a way back is logged and changes
    // nothing.
    if (m_state.GetPrevState() == UiInterfaceState::STATE_NONE) {
        LogMsgAnsi(LOG_ERROR, "Store: state %d has no page to go back to", m_state.GetState());
        return;
    }
    const int32_t state = m_state.GoBack();
    Apply();
    // The cart may have changed since the category page was left, so its forward link and the nav
    // bar's cart button are worked out again.
    if (state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST)
        RefreshCheckout();
}

void CStoreFrame::ActGoNext(const FrameMsgNotify*) {
    // The next state may be none or STORE_STATES. Neither is a valid current state, and both stop
    // here.
    if (!m_state.ValidateState(m_state.GetNextState()))
        return; // 11 only enables a forward button whose press is a request
    m_state.GoNext();
    Apply();
}

void CStoreFrame::RefreshCheckout() {
    // Brings the forward link, the subtotal and the nav bar's cart button in line with the cart.
    // Called after each cart change, category change and item list. On pages other than the
    // checkout, the start page and the category pages it does nothing.
    const int32_t state = m_state.GetState();
    const bool browsing = state >= STORE_STATE_START_PAGE && state <= STORE_STATE_STORE_LAST;
    if (CartIsPayable(&m_cart)) {
        if (state == STORE_STATE_CHECKOUT)
            SendChild(STORE_CHILD_CHECKOUT, CHILD_MSG_71, nullptr);
        if (browsing) {
            SendChild(STORE_CHILD_NAV_BAR, CHILD_MSG_73, (void*)1);
            int32_t target = STORE_STATE_CHECKOUT;
            // A player without a linked account is sent to the link page before the checkout. Its
            // form is cleared, and the completeness flag with it, so the two agree.
            if (m_accountState != 2) {
                m_linkFormComplete = 0;
                SendChild(STORE_CHILD_LINK, CHILD_MSG_70, nullptr);
                target = STORE_STATE_LINK;
            }
            SetNext(target);
        }
        return;
    }
    // An emptied cart leaves nothing to pay, so the checkout closes itself. A cart that has
    // entries but is not payable stays on the page with its purchase button disabled below.
    if (state == STORE_STATE_CHECKOUT && m_cart.m_entries.Count() == 0) {
        GoBack();
        SendChild(STORE_CHILD_CHECKOUT, CHILD_MSG_71, nullptr);
    }
    // The state was read before GoBack, so after leaving an emptied checkout this still runs and
    // clears the next state of the page gone back to.
    if (state == STORE_STATE_CHECKOUT || browsing) {
        SetNext(-1);
        SendChild(STORE_CHILD_NAV_BAR, CHILD_MSG_73, (void*)0);
    }
}

void CStoreFrame::Close() {
    // Input stops at once, the frame is destroyed when the fade ends, and the parent is told right
    // away without waiting for the fade.
    FrameEnable(m_frameId, 0);
    FrameFadeOpacity(m_frameId, 1, 0, kFadeSeconds, FRAME_FADE_DESTROY);
    FrameNotifyParent(m_frameId, 6, nullptr, nullptr);
}

void CStoreFrame::PayByPhone() {
    // Recorded even when the player must link first, so that OnItemList can go on to the phone
    // page afterwards.
    m_phoneRequested = 1;
    int32_t target = STORE_STATE_PHONE_PAY;
    if (m_accountState != 2) {
        m_linkFormComplete = 0;
        SendChild(STORE_CHILD_LINK, CHILD_MSG_70, nullptr);
        target = STORE_STATE_LINK;
    }
    // Without this, SetNext would refuse a state that follows itself, and the GoNext below would
    // follow whatever next state was left.
    if (target == m_state.GetState())
        return; // already on that page: nothing to go to
    SetNext(target);
    m_state.GoNext();
    Apply();
}

void CStoreFrame::ShowCategory(uint32_t category) {
    // There are two categories, 0 and 1. The number comes with a broadcast and is added to a state
    // below, so a larger one would leave the range of states.
    if (category > 1) {
        LogMsgAnsi(LOG_ERROR, "Store: no category %u", category);
        return;
    }
    // The promo is left by its own back link first, so it does not become part of the way back
    // from the category page.
    if (m_state.GetState() == STORE_STATE_PROMO)
        GoBack();
    ChangeAndApply(STORE_STATE_STORE_START + (int32_t)category);
    RefreshCheckout();
    // Sent after the page is applied, so a receiver that asks for the category with
    // STORE_MSG_CATEGORY_QUERY gets the new one.
    FrameBroadcastMessage(STORE_MSG_CATEGORY_SHOWN, (const void*)(uintptr_t)category, nullptr);
}

// Returns true when the message is dealt with. On false, StoreProc passes it on to the
// controller's binding, which serves the general frame messages.
bool CStoreFrame::OnStoreMessage(uint32_t msgId, void* msg, void* result) {
    switch (msgId) {
        case UI_MSG_LEAVE_GAME:
            Close();
            return true;
        case STORE_MSG_CART_ADDED:
        case STORE_MSG_CART_REMOVED:
        case STORE_MSG_CART_QUANTITY:
            RefreshCheckout();
            return true;
        case STORE_MSG_CART_QUERY:
            if (result)
                *(CShopCart**)result = &m_cart;
            return true;
        case STORE_MSG_CATEGORY_QUERY: {
            const int32_t state = m_state.GetState();
            ASSERTMSG(state >= STORE_STATE_STORE_START, "currentState >= STORE_STATE_STORE_START");
            ASSERTMSG(state <= STORE_STATE_STORE_LAST, "currentState <= STORE_STATE_STORE_LAST");
            // Off the category pages the result is left as the sender set it.
            if (result && state >= STORE_STATE_STORE_START && state <= STORE_STATE_STORE_LAST)
                *(uint32_t*)result = (uint32_t)(state - STORE_STATE_STORE_START);
            return true;
        }
        case STORE_MSG_PRODUCT_SHOWN:
            m_selectedProduct = (uint32_t)(uintptr_t)msg;
            // Only the backdrop depends on the announced product, so the layout is not applied
            // again.
            Retarget();
            return true;
        case STORE_MSG_PAY_BY_PHONE:
            PayByPhone();
            return true;
        case STORE_MSG_CHECKOUT_BUSY:
            // The frame is disabled and shows the same wait box as a purchase, which
            // OnPurchaseResult removes.
            FrameEnable(m_frameId, 0);
            CreateWaitBox(STORE_CHILD_WAIT_PURCHASE, kWaitPurchaseStyles);
            return true;
        case STORE_MSG_SHOW_CATEGORY:
            ShowCategory((uint32_t)(uintptr_t)msg);
            return true;
        case kMsgSetState:
            // The message carries three numbers: state, next and previous. An invalid state is
            // ignored, and a next or previous equal to the state is left out, so no page links to
            // itself.
            if (const int32_t* states = (const int32_t*)msg; states && m_state.ValidateState(states[0])) {
                m_state.Init(STORE_STATES, states[0]);
                if (states[1] != UiInterfaceState::STATE_NONE && states[1] != states[0])
                    m_state.SetNextState(states[1]);
                if (states[2] != states[0])
                    m_state.SetPrevOf(states[0], states[2]);
                Apply();
            }
            return true;
        case kMsgView:
            if (msg && result) {
                Fill((StoreFrameView*)msg);
                *(uint32_t*)result = 1;
            }
            return true;
        case STORE_MSG_SHOW_PROMO:
            // The promo can open from any page, and its way back is set to the start page whatever
            // page was showing.
            m_state.SetState(STORE_STATE_PROMO);
            m_state.SetPrevOf(STORE_STATE_PROMO, STORE_STATE_START_PAGE);
            Apply();
            return true;
        default:
            return false;
    }
}

// ---- notifications ----------------------------------------------------------------------------

void CStoreFrame::OnNotify(void* record) {
    const FrameMsgNotify* n = (const FrameMsgNotify*)record;
    if (!n)
        return;
    // Taken before the action runs, since the action may change the state. Returning after the
    // first match also keeps a second row from being tested against the new state.
    const uint32_t stateBit = Bit(m_state.GetState());
    for (const StoreNotifyRow& row : kNotifyRows) {
        if (row.child != n->childCode || row.notifyId != n->notifyId || !(row.states & stateBit))
            continue;
        (this->*row.action)(n);
        if (row.click)
            StorePlayClick();
        return;
    }
}

void CStoreFrame::ActCheckoutLeave(const FrameMsgNotify*) {
    // The checkout is faded out while the question is up. The box's notification 10 closes the
    // store.
    if (const uint32_t checkout = Child(STORE_CHILD_CHECKOUT))
        FrameFadeOpacity(checkout, 1, 0, kFadeSeconds, 0);
    DlgMsgCreate create = {TextMakeCoded(kTextLeaveCheckout)};
    const uint32_t box = CreateBox(STORE_CHILD_LEAVE_QUESTION, kLeaveQuestionStyles, UiDlgMsgProc, &create);
    FrameSendMessage(box, DLG_MSG_BUTTON_77, (void*)TextMakeCoded(kTextButton23), nullptr);
}

void CStoreFrame::ActReceiptContinue(const FrameMsgNotify*) {
    CartClear(&m_cart);
    m_state.SetState(STORE_STATE_START_PAGE);
    // SetState may land on a start page that still has a forward link from before the purchase.
    // The cart is now empty, so the link is removed before the layout.
    if (m_state.GetNextState() != UiInterfaceState::STATE_NONE)
        m_state.SetNextState(UiInterfaceState::STATE_NONE);
    Apply();
    SendChild(STORE_CHILD_CATALOGUE, CHILD_MSG_70, nullptr);
}

void CStoreFrame::ActLinkChoice(const FrameMsgNotify* n) {
    // A value of zero means the player wants a new account, anything else an existing one. Both
    // choices show the same link page, and the next state decides which forward button works.
    if (!n->notifyData) {
        ChangeAndApply(STORE_STATE_LINK);
        SetNext(STORE_STATE_CREATE_NEW);
    } else {
        ChangeAndApply(STORE_STATE_LINK_LOGIN);
        // Uses the remembered completeness, so a player who switches to a new account and back
        // need not fill in the form again.
        SetNext(m_linkFormComplete ? STORE_STATES : -1);
    }
}

void CStoreFrame::ActLinkValid(const FrameMsgNotify* n) {
    m_linkFormComplete = n->notifyData ? 1 : 0;
    // A report from the login form also selects the existing-account choice, so the state is moved
    // before its next state is set.
    ChangeAndApply(STORE_STATE_LINK_LOGIN);
    SetNext(m_linkFormComplete ? STORE_STATES : -1);
}

void CStoreFrame::ActLogoOrPromo(const FrameMsgNotify*) {
    // Closes the promo, or goes from a category page to the start page. On other pages the press
    // does nothing.
    const int32_t state = m_state.GetState();
    if (state == STORE_STATE_PROMO)
        GoBack();
    else if (state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST)
        ChangeAndApply(STORE_STATE_START_PAGE);
}

void CStoreFrame::ActPhoneFailed(const FrameMsgNotify* n) {
    // The phone page is left first, so the error box stands over the page the player came from.
    GoBack();
    // The phone page's reply record (the information reply, 92 bytes), when it gave one.
    ShowError(STORE_CHILD_ERROR_PHONE, STORE_REPLY_PHONE_INFO, n->notifyData, n->notifyData ? 92 : 0);
}

void CStoreFrame::ActNavCheckout(const FrameMsgNotify*) {
    // This button leads to the ordinary checkout, so an earlier wish to pay by phone must not
    // redirect the player after linking.
    m_phoneRequested = 0;
    if (m_accountState == 2) {
        // Sets the link directly and not through SetNext, so the layout runs once, after the move.
        // On the checkout page itself no link is made, and the test below returns.
        if (m_state.GetNextState() != STORE_STATE_CHECKOUT && m_state.GetState() != STORE_STATE_CHECKOUT)
            m_state.SetNextState(STORE_STATE_CHECKOUT);
        if (m_state.GetNextState() != STORE_STATE_CHECKOUT)
            return;
        m_state.GoNext();
        Apply();
        // Sent after Apply, because that is what creates the checkout page the first time.
        SendChild(STORE_CHILD_CHECKOUT, CHILD_MSG_71, nullptr);
    } else {
        m_linkFormComplete = 0;
        if (m_state.GetState() == STORE_STATE_LINK)
            return;
        if (m_state.GetNextState() != STORE_STATE_LINK)
            m_state.SetNextState(STORE_STATE_LINK);
        m_state.GoNext();
        Apply();
    }
}

void CStoreFrame::ActNavLeave(const FrameMsgNotify*) {
    // An empty cart needs no question. Otherwise the discard question is asked, and its
    // notification 11 only empties the cart: the store stays open.
    if (m_cart.m_entries.Count() == 0) {
        Close();
        return;
    }
    DlgMsgCreate create = {TextMakeCoded(kTextDiscardCart)};
    const uint32_t box = CreateBox(STORE_CHILD_DISCARD_QUESTION, kDiscardQuestionStyles, UiDlgMsgProc, &create);
    FrameSendMessage(box, DLG_MSG_BUTTON_78, (void*)TextMakeCoded(kTextButton25), nullptr);
    FrameSendMessage(box, DLG_MSG_BUTTON_76, (void*)TextMakeCoded(kTextButton26), nullptr);
}

void CStoreFrame::ActFlyerTarget(const FrameMsgNotify* n) {
    const uint32_t navBar = Child(STORE_CHILD_NAV_BAR);
    // The sender passes a rectangle to be filled. Without one, or without a nav bar, there is
    // nothing to answer and the rectangle stays as it was.
    if (!navBar || !n->notifyParam)
        return;
    FrameRect area = {};
    if (!FrameSendMessage(navBar, CHILD_MSG_71, nullptr, &area))
        return;
    FrameVec2 low, high;
    // The nav bar gives the cart area in its own coordinates. Both corners are mapped into those
    // of the frame that asked, bottom left as the low point and top right as the high one.
    FrameMapPoint(&low, navBar, FrameVec2{area.left, area.bottom}, n->childId);
    FrameMapPoint(&high, navBar, FrameVec2{area.right, area.top}, n->childId);
    *(FrameRect*)n->notifyParam = FrameRect{low.x, low.y, high.x, high.y};
}

void CStoreFrame::ActDiscardCart(const FrameMsgNotify*) {
    CartClear(&m_cart);
    SendChild(STORE_CHILD_NAV_BAR, CHILD_MSG_72, nullptr);
}

void CStoreFrame::ActRequestBoxClose(const FrameMsgNotify*) {
    const int32_t state = m_state.GetState();
    // In the link states the failed request was the shop open or the login, so the store closes.
    // On other pages the player goes on, and the frame disabled by the request must be enabled
    // again.
    if (state == STORE_STATE_LINK || state == STORE_STATE_LINK_LOGIN)
        Close();
    else
        FrameEnable(m_frameId, 1);
}

void CStoreFrame::ActRequestBoxRetry(const FrameMsgNotify*) {
    // One error box serves three requests, so the state tells which one to repeat. The link state
    // is also the starting state, so a retry there repeats the shop open.
    switch (m_state.GetState()) {
        case STORE_STATE_CREATE_LOGIN:
            SendCreate();
            break;
        case STORE_STATE_LINK:
            OpenShop();
            break;
        case STORE_STATE_LINK_LOGIN:
            SendLink();
            break;
        default:
            break;
    }
}

// ---- requests ---------------------------------------------------------------------------------

void CStoreFrame::OpenShop() {
    // A retry replaces the old cancel box. The box stays until OnRequestResult removes it, and its
    // notification 7 closes the store.
    DestroyChild(STORE_CHILD_NET_CANCEL);
    FrameCreate(m_frameId, 0, STORE_CHILD_NET_CANCEL, DlgNetCancelProc, nullptr, nullptr);
    GcStoreRequest29(m_shopToken);
}

void CStoreFrame::RequestItems() {
    if (m_accountState == 2)
        GcStoreGetCatalogue();
    else
        GcStoreGetCatalogueAlt();
}

// A text field of a page's record, cut inside its field and terminated.
template <unsigned N>
struct Field {
    // N comes from the source array, and one more character is reserved for the terminator. A
    // field of 16 characters filled to its last still gives a proper string of 16.
    explicit Field(const char16_t (&text)[N]) {
        memcpy(chars, text, sizeof(text));
        chars[N] = 0;
    }
    char16_t chars[N + 1];
};

void CStoreFrame::SendPurchase() {
    FrameEnable(m_frameId, 0);
    StorePurchaseRecord r;
    // The checkout page fills the record by message. Cleared first, it reads as zeros if the page
    // does not exist or leaves fields alone.
    memset(&r, 0, sizeof(r));
    SendChild(STORE_CHILD_CHECKOUT, CHILD_MSG_70, nullptr, &r);
    CreateWaitBox(STORE_CHILD_WAIT_PURCHASE, kWaitPurchaseStyles);
    // The count comes from the page's record and is held to 100 before it goes out with the two
    // arrays.
    const unsigned count = r.itemCount <= 100 ? r.itemCount : 100;
    const uint32_t values[5] = {0, r.cardType, r.issueNumber, r.startMonth, r.startYear};
    const Field name(r.cardholderName);
    const Field street(r.streetAddress);
    const Field city(r.city);
    const Field state(r.stateCode);
    const Field country(r.countryCode);
    const Field card(r.cardNumber);
    const Field postal(r.postalCode);
    const Field expiry(r.expiry);
    const Field other(r.otherState);
    const Field province(r.province);
    const Field bank1(r.bankField1);
    const Field bank2(r.bankField2);
    const Field bank3(r.bankField3);
    const Field security(r.securityCode);
    // The request takes the texts by position, so this order is part of its contract. The pointers
    // lead into the local copies above, which must live until the call returns.
    const char16_t* const texts[14] = {name.chars,   street.chars, city.chars,     state.chars, country.chars,
                                       card.chars,   postal.chars, expiry.chars,   other.chars, province.chars,
                                       bank1.chars,  bank2.chars,  bank3.chars,    security.chars};
    GcStoreCheckout(count, r.productIds, r.quantities, values, texts);
}

void CStoreFrame::SendCreate() {
    FrameEnable(m_frameId, 0);
    StoreAccountRecord r;
    memset(&r, 0, sizeof(r));
    // Two pages fill one record, the account form first and the login form second. Both exist by
    // now, as the login page is reached from the account page and hidden children are kept.
    SendChild(STORE_CHILD_CREATE_NEW, CHILD_MSG_70, nullptr, &r);
    SendChild(STORE_CHILD_CREATE_LOGIN, CHILD_MSG_70, nullptr, &r);
    CreateWaitBox(STORE_CHILD_WAIT_ACCOUNT, kWaitCreateStyles);
    const uint32_t values[5] = {r.birthYear, r.birthMonth, r.birthDay, r.optIn, r.acceptTerms};
    const Field login(r.loginName);
    const Field password(r.password);
    const Field free(r.freeText);
    const Field shortText(r.shortText);
    const Field first(r.firstName);
    const Field last(r.lastName);
    const Field a1(r.address1);
    const Field a2(r.address2);
    const Field city(r.city);
    const Field state(r.stateCode);
    const Field region(r.region);
    const Field country(r.countryCode);
    const Field reserved(r.reserved);
    const Field postal(r.postalCode);
    const Field phone(r.phone);
    const Field email(r.email);
    // Matched by position, as in SendPurchase: a new text cannot be put between two others here
    // without changing the request too.
    const char16_t* const texts[16] = {login.chars, password.chars, free.chars,    shortText.chars,
                                       first.chars, last.chars,     a1.chars,      a2.chars,
                                       city.chars,  state.chars,    region.chars,  country.chars,
                                       reserved.chars, postal.chars, phone.chars,  email.chars};
    GcStoreSubmitForm(values, texts);
    // Marks that an account is on its way, so the item list that follows leads on to the payment
    // and not to the start page.
    m_accountState = 1;
}

void CStoreFrame::SendLink() {
    FrameEnable(m_frameId, 0);
    // The link page fills the name into the first 36 characters and the password into
    // the last 16, each cut and terminated inside its field.
    char16_t buffer[STORE_LINK_CHARS];
    memset(buffer, 0, sizeof(buffer));
    SendChild(STORE_CHILD_LINK, CHILD_MSG_71, nullptr, buffer);
    // Terminates both halves whatever the page wrote, so the name cannot run on into the password,
    // nor the password past the buffer.
    buffer[STORE_LINK_NAME_CHARS - 1] = 0;
    buffer[STORE_LINK_CHARS - 1] = 0;
    CreateWaitBox(STORE_CHILD_WAIT_ACCOUNT, kWaitLinkStyles);
    GcStoreRequest36(buffer, buffer + STORE_LINK_NAME_CHARS);
    m_accountState = 1;
}

void CStoreFrame::ShowError(int32_t code, uint32_t messageId, const void* record, uint32_t bytes) {
    // The error texts read their kind's whole layout: a shorter reply (the shop open's is
    // one word) reads as zeros beyond its end.
    uint8_t copy[UI_ERROR_REPLY_MAX_BYTES] = {};
    // Copies at most the buffer's size and leaves zeros behind a shorter record. A reply of 4
    // bytes sets the first word alone.
    if (record)
        memcpy(copy, record, bytes < sizeof(copy) ? bytes : sizeof(copy));
    DestroyChild(code);
    UiErrorTextFrameCreate(m_frameId, code, messageId, copy);
}

// ---- replies ----------------------------------------------------------------------------------

void CStoreFrame::OnServerMessage(void* record) {
    const FrameMsgServer* server = (const FrameMsgServer*)record;
    if (!server)
        return;
    const uint8_t* payload = (const uint8_t*)server->payload;
    // A missing payload counts as 0 bytes, so the size tests below refuse it before a handler
    // reads it.
    const uint32_t bytes = payload ? server->bytes : 0;
    switch (server->code) {
        case STORE_REPLY_REQUEST:
            // In this switch, break means a wrong size and leads to the log line below, while a
            // handled or unknown code returns.
            if (bytes != 4 && bytes != 8)
                break;
            OnRequestResult(payload, bytes);
            return;
        case STORE_REPLY_ITEMS:
            if (bytes != sizeof(StoreItemList))
                break;
            OnItemList(payload);
            return;
        // An ordinary purchase and a phone payment answer with the same record and take the same
        // path.
        case STORE_REPLY_PURCHASE:
        case STORE_REPLY_PHONE_PAY:
            if (bytes != STORE_PURCHASE_REPLY_BYTES)
                break;
            OnPurchaseResult(payload);
            return;
        default:
            return;
    }
    LogMsgAnsi(LOG_ERROR, "Store: reply %u of %u bytes has not its record's size; ignored", server->code, bytes);
}

void CStoreFrame::OnRequestResult(const uint8_t* reply, uint32_t bytes) {
    // One reply code answers the shop open, the account creation and the login, so both boxes that
    // may be waiting are removed.
    DestroyChild(STORE_CHILD_NET_CANCEL);
    DestroyChild(STORE_CHILD_WAIT_ACCOUNT);
    const uint32_t result = Word(reply, 0);
    switch (result) {
        case STORE_REPLY_LINKED:
            GcStoreGetCatalogue();
            // A value of 1 is kept, because OnItemList still needs it to go on to the payment. It
            // becomes 2 there.
            if (m_accountState != 1)
                m_accountState = 2;
            break;
        case STORE_REPLY_NOT_LINKED:
            GcStoreGetCatalogueAlt();
            m_accountState = 0;
            break;
        case STORE_REPLY_BUSY:
            // The billing box has no retry row in the notification table: its only answer enables
            // the frame again.
            ShowError(STORE_CHILD_ERROR_BILLING, STORE_REPLY_REQUEST, reply, bytes);
            break;
        default:
            ShowError(STORE_CHILD_ERROR_REQUEST, STORE_REPLY_REQUEST, reply, bytes);
            break;
    }
}

void CStoreFrame::OnItemList(const uint8_t* reply) {
    // Works on its own copy, since the item count may be cut below and the payload is only lent as
    // raw bytes.
    StoreItemList* list = (StoreItemList*)MemAlloc(sizeof(StoreItemList), 0, __FILE__, __LINE__);
    memcpy(list, reply, sizeof(StoreItemList));
    bool failed = list->result != 0;
    // Every price record is indexed by the currency: a list in an unknown one is no list.
    if (!failed && list->currency >= STORE_CURRENCIES) {
        LogMsgAnsi(LOG_ERROR, "Store: item list in currency %u; handled as a failed list", list->currency);
        failed = true;
    }
    if (failed) {
        // Shows the error from the reply as received. No page is applied and the frame is not
        // enabled, so the box decides: notification 6 closes the store and 7 asks for the items
        // again.
        ShowError(STORE_CHILD_ERROR_ITEMS, STORE_REPLY_ITEMS, reply, sizeof(StoreItemList));
        MemFree(list);
        return;
    }
    if (list->discount >= 4)
        LogMsgAnsi(LOG_ERROR, "Store: item list with discount kind %u", list->discount);
    if (list->itemCount > STORE_LIST_ITEMS) {
        LogMsgAnsi(LOG_ERROR, "Store: item list of %u items", list->itemCount);
        // Two limits: a count above STORE_LIST_ITEMS is only logged, while one above
        // STORE_LIST_SLOTS is cut, as the record has no more slots to read.
        if (list->itemCount > STORE_LIST_SLOTS)
            list->itemCount = STORE_LIST_SLOTS;
    }
    // The list is freed on the next line, so the cart must take what it needs during this call.
    CartSetPrices(&m_cart, list);
    MemFree(list);
    if (m_accountState == 1) {
        // An account was just created or linked: on to the payment the player asked for,
        // with the start page behind it.
        const int32_t target = m_phoneRequested ? STORE_STATE_PHONE_PAY : STORE_STATE_CHECKOUT;
        ChangeAndApply(target);
        // Replaces the way back to the link page, so the previous button does not return the
        // player to a login already completed.
        m_state.SetPrevOf(target, STORE_STATE_START_PAGE);
        m_accountState = 2;
    } else {
        ChangeAndApply(STORE_STATE_START_PAGE);
    }
    if (m_openPromo == 1) {
        // Cleared before the broadcast. The store subscribes to this message itself, and
        // OnStoreMessage then opens the promo over the page just applied.
        m_openPromo = 0;
        FrameBroadcastMessage(STORE_MSG_SHOW_PROMO, nullptr, nullptr);
    }
    FrameEnable(m_frameId, 1);
    // Comes after the page is settled, because both the forward link and the messages sent depend
    // on the current state.
    RefreshCheckout();
}

void CStoreFrame::OnPurchaseResult(const uint8_t* reply) {
    uint32_t words[STORE_PURCHASE_REPLY_BYTES / 4];
    memcpy(words, reply, sizeof(words));
    if (words[2] >= STORE_CURRENCIES)
        LogMsgAnsi(LOG_ERROR, "Store: purchase reply in currency %u", words[2]);
    DestroyChild(STORE_CHILD_WAIT_PURCHASE);
    uint32_t outcome = 0;
    // On a failure the frame stays disabled and the page stays. The box's answer either enables
    // the frame or sends the purchase again.
    if (words[0] != 0) {
        ShowError(STORE_CHILD_ERROR_PURCHASE, STORE_REPLY_PURCHASE, words, sizeof(words));
    } else {
        ChangeAndApply(STORE_STATE_CONFIRM);
        // The receipt page gets STORE_STATES as its next state. Apply runs a second time only when
        // that link was not there already.
        if (m_state.GetNextState() != STORE_STATES) {
            m_state.SetNextState(STORE_STATES);
            Apply();
        }
        // Sent after the page was applied, which creates the receipt the first time. Sent earlier,
        // the words would be dropped for want of a child.
        SendChild(STORE_CHILD_CONFIRM, CHILD_MSG_70, words);
        CartNotePurchase(&m_cart, words);
        MissionCliResetChapterAccess(); // a purchase may unlock chapters
        FrameEnable(m_frameId, 1);
        outcome = 1;
    }
    // Sent on failure too, with 0, so whoever waits for the purchase learns the end of it in both
    // cases.
    FrameBroadcastMessage(STORE_MSG_PURCHASE_DONE, (const void*)(uintptr_t)outcome, nullptr);
}

// Null when no controller is bound to the frame. The slot is read as the CUiFrame base first and
// only then cast down, because the class has two bases and the addresses may differ.
CStoreFrame* Bound(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<CStoreFrame*>(static_cast<CUiFrame*>(*hdr->param)) : nullptr;
}

} // namespace

// Viewport, rendered and the store's own messages are served here, and the rest goes to the
// binding, which runs the controller's virtual handlers. Viewport and rendered messages end here
// even when no controller is bound.
int32_t StoreProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS: {
            const FrameMsgGetClass* query = (const FrameMsgGetClass*)msg;
            // Adds its style to those already collected, so the bits set by others remain.
            if (query && query->styles)
                *query->styles |= kStyleFillParent;
            return 0;
        }
        case FRAME_MSG_VIEWPORT:
            if (CStoreFrame* store = Bound(hdr))
                store->OnViewport(msg);
            return 0;
        case FRAME_MSG_RENDERED:
            if (CStoreFrame* store = Bound(hdr))
                store->OnRendered(msg);
            return 0;
        default:
            break;
    }
    // Only messages from FRAME_MSG_EX upward are offered to OnStoreMessage. Those it does not know
    // fall through to the binding.
    if (hdr->msgId >= FRAME_MSG_EX && hdr->frameId) {
        if (CStoreFrame* store = Bound(hdr))
            if (store->OnStoreMessage(hdr->msgId, msg, result))
                return 0;
    }
    return UiCtlInstance<CStoreFrame>(hdr, msg, result);
}

// An unknown state is treated as the start page, which ignores the product. Elsewhere a product in
// a range wins over the state: product 14 in a category page gives group 2, model 3. Product 20
// gives the page's own row.
StoreBackdropTarget StoreBackdropChoose(int32_t state, uint32_t selectedProduct) {
    if (state < 0 || state >= STORE_STATES)
        state = STORE_STATE_START_PAGE;
    if (state != STORE_STATE_START_PAGE)
        for (const ProductRange& range : kProductRanges)
            if (selectedProduct >= range.first && selectedProduct <= range.last)
                return kProductGroups[range.group];
    return kBackdropStates[state];
}

// Gives the overlay's rectangle and the texture coordinate at its upper edge, or false when the
// page has none. On a category page 1080 high the quad ends at 1080 - 105 = 975 and vTop is 105 /
// 1080, about 0.097.
bool StoreBackdropOverlayQuad(int32_t state, float width, float height, float rect[4], float* vTop) {
    if (state == STORE_STATE_PROMO || state == STORE_STATE_START_PAGE || state < 0 || state >= STORE_STATES)
        return false;
    const float band = state >= STORE_STATE_STORE_START ? kOverlayBand : 0;
    // Written as negated comparisons, so a size that is not a number is refused as well. This also
    // keeps the division below from a height of 0.
    if (!(height > band) || !(width > 0))
        return false;
    rect[0] = 0, rect[1] = 0, rect[2] = width, rect[3] = height - band;
    *vTop = band / height;
    return true;
}

// A fade of 1 gives 102 and a fade of 0.5 gives 51. The limits are applied before the cast,
// because converting a float outside the range of a byte is undefined.
uint8_t StoreBackdropAlpha(float fade) {
    const float alpha = fade * kModelOpacity * 255;
    return alpha <= 0 ? 0 : alpha >= 255 ? 255 : (uint8_t)alpha;
}

// Fills all entries of the array. The caller takes ownership: the controller closes them in its
// destructor.
void StoreBackdropBuild(HModel models[STORE_BACKDROP_MODELS]) {
    for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i) {
        char16_t path[16];
        FileIdToPath(path, kBackdropModelFiles[i]);
        models[i] = ModelCreate(path, MathVec3{0, 0, 0}, kBackdropBuildFlags, nullptr);
    }
}

void StoreBackdropSetBuildForTests(void (*build)(HModel models[STORE_BACKDROP_MODELS])) {
    // Read once in OnCreate, so it must be set before the store frame is created. Null goes back
    // to the normal build.
    s_backdropBuildForTests = build;
}

// Asks the frame by message, since the controller is private to its binding. The class check comes
// first because another frame's class could read the message number differently.
bool StoreFrameGetView(uint32_t frame, StoreFrameView* view) {
    if (!frame || !view || !FrameIsValid(frame) || !FrameHasClass(frame, StoreProc))
        return false;
    // Stays 0 when no controller is there to answer, and the function then returns false with the
    // view untouched.
    uint32_t filled = 0;
    FrameSendMessage(frame, kMsgView, view, &filled);
    return filled != 0;
}

void StoreFrameSetStateForTests(uint32_t frame, int32_t state, int32_t next, int32_t prev) {
    if (frame && FrameIsValid(frame) && FrameHasClass(frame, StoreProc)) {
        // The order state, next, previous is what the kMsgSetState branch reads. The array lives
        // on the stack, so it serves only for the time of the send.
        const int32_t states[3] = {state, next, prev};
        FrameSendMessage(frame, kMsgSetState, (void*)states, nullptr);
    }
}

// Connects the store to the game's user interface, which holds the procedure and the open function
// as pointers. It must run before the interface is asked to open the store.
void StoreStartup() {
    UiGameSetStoreProc(StoreProc);
    UiGameGetSeams()->storeSetOpen = StoreSetOpen;
}
