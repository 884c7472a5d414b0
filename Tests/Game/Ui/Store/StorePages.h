// StorePages: the placeholder pages of the store frame's later rows (categories, the
// navigation bar, checkout, receipt, account, link, phone, promotion, start and catalogue
// pages). A placeholder records the messages it gets (from 70 up, with their value),
// answers the store's queries from a script (the purchase record the checkout page
// fills, the account record of the account pages, the link page's name and password as
// its edit boxes would give them, the navigation bar's cart area) and sends the
// notifications a test asks of it, as the page would. One set at a time, UI thread.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Game/Ui/Store/Store.h"
#include "Game/Ui/Store/StoreLocal.h"

#include <cstring>
#include <string>
#include <vector>

namespace StorePages {

struct Received {
    int32_t code;
    uint32_t msgId;
    uintptr_t value;
    bool operator==(const Received&) const = default;
};

struct Answers {
    StorePurchaseRecord purchase = {};
    StoreAccountRecord account = {};
    std::u16string linkName = u"buyer", linkPassword = u"secret";
    FrameRect cartArea = {10, 20, 110, 60};
};

inline std::vector<Received> s_received;
inline Answers s_answers;
// A page shows itself as a plain quad of its own colour (made on first use).
inline HGrMaterial s_materials[STORE_CONTROLS] = {};
inline uint32_t Color(int32_t code) {
    return 0xFF404040u | (((uint32_t)code * 0x9E3779B1u) >> 8 & 0xBFBFBF);
}

// Copies as an edit box's get-text does: at most chars - 1 characters, always terminated.
inline void EditText(char16_t* out, unsigned chars, const std::u16string& text) {
    const size_t n = text.size() < chars - 1 ? text.size() : chars - 1;
    memcpy(out, text.data(), 2 * n);
    out[n] = 0;
}

inline int32_t PageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const int32_t code = FrameGetCode(hdr->frameId);
    if (hdr->msgId == FRAME_MSG_PAINT && msg && (((const FrameMsgPaint*)msg)->layers & 1) && code >= 0 &&
        code < STORE_CONTROLS) {
        if (!s_materials[code])
            s_materials[code] = GrBuildSolidMaterial(Color(code), 0x3E0, 0);
        const FrameRect& r = ((const FrameMsgPaint*)msg)->frameRect;
        const float rect[4] = {r.left, r.bottom, r.right, r.top};
        FrameSetContentMaterial(hdr->frameId, rect, s_materials[code], FrameVec2{1, 1}, FrameVec2{0, 0}, 0, nullptr);
    }
    if (hdr->msgId < FRAME_MSG_EX || hdr->msgId >= 0x10000000)
        return FrameDefProc(hdr, msg, result);
    s_received.push_back({code, hdr->msgId, (uintptr_t)msg});
    if (!result)
        return 0;
    if (code == STORE_CHILD_CHECKOUT && hdr->msgId == 70) {
        *(StorePurchaseRecord*)result = s_answers.purchase;
    } else if (code == STORE_CHILD_CREATE_NEW && hdr->msgId == 70) {
        // The details page fills everything but the login, the password and the terms.
        StoreAccountRecord* r = (StoreAccountRecord*)result;
        const StoreAccountRecord& a = s_answers.account;
        char16_t login[36], password[16];
        memcpy(login, r->loginName, sizeof(login));
        memcpy(password, r->password, sizeof(password));
        const uint32_t terms = r->acceptTerms;
        *r = a;
        memcpy(r->loginName, login, sizeof(login));
        memcpy(r->password, password, sizeof(password));
        r->acceptTerms = terms;
    } else if (code == STORE_CHILD_CREATE_LOGIN && hdr->msgId == 70) {
        StoreAccountRecord* r = (StoreAccountRecord*)result;
        memcpy(r->loginName, s_answers.account.loginName, sizeof(r->loginName));
        memcpy(r->password, s_answers.account.password, sizeof(r->password));
        r->acceptTerms = s_answers.account.acceptTerms;
    } else if (code == STORE_CHILD_LINK && hdr->msgId == 71) {
        char16_t* buffer = (char16_t*)result;
        EditText(buffer, STORE_LINK_NAME_CHARS, s_answers.linkName);
        EditText(buffer + STORE_LINK_NAME_CHARS, STORE_LINK_PASSWORD_CHARS, s_answers.linkPassword);
    } else if (code == STORE_CHILD_NAV_BAR && hdr->msgId == 71) {
        *(FrameRect*)result = s_answers.cartArea;
        return 1;
    }
    return 0;
}

// The rows whose class is a later page.
inline const int32_t kPageRows[] = {STORE_CHILD_CATEGORIES, STORE_CHILD_CHECKOUT,   STORE_CHILD_CONFIRM,
                                    STORE_CHILD_CREATE_LOGIN, STORE_CHILD_CREATE_NEW, STORE_CHILD_LINK,
                                    STORE_CHILD_PHONE,      STORE_CHILD_PROMO,      STORE_CHILD_NAV_BAR,
                                    STORE_CHILD_START_PAGE, STORE_CHILD_CATALOGUE};

// The pages' materials go (before the device does).
inline void Release() {
    for (HGrMaterial& material : s_materials) {
        HandleCloseSafe(material);
        material = nullptr;
    }
}

inline void Install() {
    Release();
    s_received.clear();
    s_answers = Answers{};
    for (int32_t code : kPageRows)
        StoreGetSeams()->pages[code] = PageProc;
}

// The page's notification to the store, as the page sends it; false when the page does
// not exist.
inline bool Notify(uint32_t store, int32_t code, uint32_t notifyId, uintptr_t data = 0, void* extra = nullptr) {
    const uint32_t child = FrameGetChild(store, code);
    if (!child)
        return false;
    FrameNotifyParent(child, notifyId, (void*)data, extra);
    return true;
}

// What the pages got since the last call, then forgotten.
inline std::vector<Received> Take() {
    std::vector<Received> out;
    out.swap(s_received);
    return out;
}

} // namespace StorePages
