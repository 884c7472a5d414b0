// CrProfession: the profession page of character creation (state 1): the professions
// of the chosen chapter on a card-select carousel, with the highlighted profession's name
// and description. The cards follow the context: a new chapter or sex rebuilds them, a
// new profession rewrites the texts. A card chosen asks the context for its profession;
// a double click also moves on to the sex page. Everything runs on the game thread.
#include "Game/Ui/Game/CharCreate/CharCreate.h"
#include "Game/Ui/Game/CharCreate/CrPagesLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/UiCardSelect.h"

namespace {

// Fills a carousel with the professions the context allows and keeps two texts in step with the
// context's current profession. CrProfessionProc hands messages to a CCrProfession instance, whose
// OnCreate makes the children, subscribes to the context's messages and writes the first texts.
// Later changes come in through OnClassMessage, which picks between Build and UpdateText. A click
// travels the other way: OnNotify turns the card index into a profession through m_professions and
// asks the context for it. That array and the cards must therefore be filled together, in the same
// order.
enum : int32_t {
    PROF_CAROUSEL = 0,
    PROF_DESCRIPTION = 1,
    PROF_NAME = 2,
};
constexpr uint32_t kProfLast = 10;
constexpr uint32_t kProfCardTexFlags = 32, kProfCardMtlFlags = 384;
const float kProfCardUv[4] = {0, 0, 0.8984375f, 0.876953f};
// Indexed by profession - 1, as is s_profDescription: profession 1 takes entry 0, profession 10
// takes entry 9.
const uint32_t s_profArt[kProfLast] = {164455, 164451, 164447, 164449, 164445,
                                       164443, 164441, 164453, 205464, 205462};
const uint32_t s_profDescription[kProfLast] = {425, 428, 429, 430, 431, 432, 426, 427, 31546, 31547};
constexpr float kProfDescriptionY = 68;
constexpr unsigned kProfCodedArg = 10;

// "Name" is shown in the languages whose description does not name the profession.
bool ProfNameShown(unsigned language) {
    return language == 1 || language == 6 || language == 7 || language == 8;
}

class CCrProfession final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer);
    void OnCreate(void* record) override;
    void OnLanguage(void* record) override;
    void OnNotify(void* record) override;
    void OnShow(void* record) override;
    void OnSize(void* record) override;

    void Build();
    void UpdateText();
    void ShowName(unsigned language);

    CrContext* m_context = nullptr;
    // The profession behind each card, by card index; OnNotify relies on it to read a selection.
    TArray<uint32_t> m_professions{16};
};

void CCrProfession::Build() {
    const uint32_t chapter = m_context ? CrContextGetChapter(m_context) : 0;
    const uint32_t carousel =
        CrPageCreateCarousel(m_frameId, PROF_CAROUSEL, 0.332962f, 1.3f, 0, 0.988989f, 1.0f, chapter == 1 ? 8 : 10);
    // The new carousel counts its cards from 0 again, so the old index mapping has to go with the
    // old cards.
    ArrayClear(&m_professions);
    if (!m_context)
        return;
    for (uint32_t profession = 1; profession <= kProfLast; ++profession) {
        if (!CrContextProfessionAllowed(m_context, profession))
            continue;
        // Professions that are not allowed leave no gap, so index and profession drift apart. With
        // 1, 2 and 4 allowed, profession 4 gets card index 2, while its art still comes from entry
        // 3.
        const unsigned index = ArrayAdd(&m_professions, profession);
        CrPageAddArtCard(carousel, index, s_profArt[profession - 1], kProfCardTexFlags, kProfCardMtlFlags,
                         kProfCardUv, TextMakeCoded(ConstCharGetProfessionCardText(profession)));
        if (profession == 1)
            FrameSendMessage(carousel, UI_CARD_SELECT_MSG_SET_SELECTED, (void*)(uintptr_t)index, nullptr);
    }
}

void CCrProfession::UpdateText() {
    const uint32_t profession = m_context ? CrContextGetProfession(m_context) : 0;
    const uint32_t name = FrameGetChild(m_frameId, PROF_NAME);
    const uint32_t description = FrameGetChild(m_frameId, PROF_DESCRIPTION);
    // Without a context the profession is 0. That, like a number above 10, blanks both texts and
    // never reaches the description table.
    if (profession < 1 || profession > kProfLast) {
        CtlTextSetCodedText(name, nullptr);
        CtlTextSetCodedText(description, nullptr);
        return;
    }
    // Owns the coded name, which is used twice: as the name text and as the parameter inside the
    // description. It has to outlive both calls.
    TArray<char16_t> coded;
    TextMakeCodedInto(&coded, ConstCharGetProfession(profession));
    CtlTextSetCodedText(name, coded.Data());
    CtlTextSetCodedText(description, TextMakeCodedParams(s_profDescription[profession - 1],
                                                          {TextParamCoded(kProfCodedArg, coded.Data())}));
}

void CCrProfession::ShowName(unsigned language) {
    // The name child is hidden, not removed, so UpdateText can write to it whatever the language.
    FrameShow(FrameGetChild(m_frameId, PROF_NAME), ProfNameShown(language) ? 1 : 0);
}

void CCrProfession::OnCreate(void* record) {
    m_context = record ? *(CrContext* const*)record : nullptr;
    ASSERTMSG(m_context, "msg.createParam");
    const uint32_t description = FrameCreate(m_frameId, 0x24100, PROF_DESCRIPTION, CtlTextProc, nullptr, nullptr);
    FrameSubclass(description, UiCtlTipProc, 0);
    const uint32_t name = FrameCreate(m_frameId, 0x24000, PROF_NAME, CtlTextProc, nullptr, u"Name");
    FrameSubclass(name, UiCtlTipProc, 0);
    FrameSetTextStyle(name, 8);
    Build();
    FrameFormOpen(m_frameId, u"CharCreate-Profession");
    FrameSubscribe(m_frameId, UI_MSG_CR_CHAPTER);
    FrameSubscribe(m_frameId, UI_MSG_CR_PROFESSION);
    FrameSubscribe(m_frameId, UI_MSG_CR_SEX);
    FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE);
    // The subscriptions report later changes only, so the first texts and the name's visibility
    // are set directly, once both children exist.
    UpdateText();
    ShowName(TextGetLanguage());
}

bool CCrProfession::OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
    if (!hdr->frameId ||
        (hdr->msgId != UI_MSG_CR_SEX && hdr->msgId != UI_MSG_CR_CHAPTER && hdr->msgId != UI_MSG_CR_PROFESSION))
        return false;
    *answer = 0;
    CCrProfession* page = static_cast<CCrProfession*>(UiCtlInstanceFromHdr(hdr));
    // With no instance yet, the message still counts as handled, with answer 0.
    if (!page)
        return true;
    // A chapter message only rebuilds the cards, a profession message only rewrites the texts, and
    // a sex message does both.
    if (hdr->msgId != UI_MSG_CR_PROFESSION)
        page->Build();
    if (hdr->msgId != UI_MSG_CR_CHAPTER)
        page->UpdateText();
    return true;
}

void CCrProfession::OnLanguage(void*) {
    ShowName(TextGetLanguage());
}

void CCrProfession::OnNotify(void* record) {
    const FrameMsgNotify* notify = (const FrameMsgNotify*)record;
    if (!notify || notify->childCode != PROF_CAROUSEL || notify->notifyId != UI_CARD_SELECT_NOTIFY_SELECT)
        return;
    const int32_t index = (int32_t)(intptr_t)notify->notifyParam;
    ASSERTMSG(index >= 0 && (unsigned)index < m_professions.Count(), "index < m_professions.Count()");
    // Repeats the asserted range as a real test, so a bad index is dropped even where execution
    // continues past the assertion.
    if (index < 0 || (unsigned)index >= m_professions.Count() || !m_context)
        return;
    // The texts are not touched here; they change when UI_MSG_CR_PROFESSION arrives. The request
    // goes out before the parent is told to move on.
    CrContextRequestProfession(m_context, m_professions[(unsigned)index]);
    if (notify->notifyData)
        FrameNotifyParent(m_frameId, 6, nullptr, nullptr);
}

void CCrProfession::OnShow(void*) {
    if (FrameIsShown(m_frameId))
        FrameSendMessage(FrameGetChild(m_frameId, PROF_CAROUSEL), UI_CARD_SELECT_MSG_RESTART, nullptr, nullptr);
}

void CCrProfession::OnSize(void* record) {
    const FrameMsgSize* size = (const FrameMsgSize*)record;
    const uint32_t description = FrameGetChild(m_frameId, PROF_DESCRIPTION);
    if (!size || !description)
        return;
    // The description may take at most half the page width and is then centred by its fitted size.
    // On a page 800 wide the limit is 400; a text that fits in 300 is placed at x = 250.
    const FrameVec2 fit = FrameCalcFitDims(description, FrameVec2{size->width / 2, size->height});
    FrameMove(description, FrameVec2{(size->width - fit.x) / 2, kProfDescriptionY}, fit);
}

} // namespace

int32_t CrProfessionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CCrProfession>(hdr, msg, result);
}

bool CrProfessionNameShown(unsigned language) {
    return ProfNameShown(language);
}
