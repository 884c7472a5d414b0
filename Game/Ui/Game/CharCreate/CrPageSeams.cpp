// CrPageSeams: STAND-IN pages of character creation (see CharCreate.h): the appearance
// group, body scale and item colours. Each records the context it was given and what
// reached it.
#include "Game/Ui/Game/CharCreate/CharCreate.h"

#include <map>
#include <string>

namespace {

struct CrSeamPage {
    CrContext* context = nullptr;
};
struct CrSeamState {
    std::map<uint32_t, CrSeamPage> pages;
    std::string log;
};
CrSeamState* s_crSeams;

CrSeamState& Seams() {
    if (!s_crSeams)
        s_crSeams = new CrSeamState();
    return *s_crSeams;
}

// The page procedure of a named page: create keeps the context (the creation argument),
// messages from 70 are logged.
int32_t CrSeamPageProc(const char* page, const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    CrSeamState& seams = Seams();
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            CrSeamPage& record = seams.pages[hdr->frameId];
            record = CrSeamPage{};
            record.context = msg ? *(CrContext**)msg : nullptr;
            seams.log += std::string(page) + " create\n";
            break;
        }
        case FRAME_MSG_DESTROY:
            seams.pages.erase(hdr->frameId);
            break;
        default:
            if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000) {
                seams.log += std::string(page) + " " + std::to_string(hdr->msgId) + "\n";
                return 1;
            }
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

} // namespace

#define CR_SEAM_PAGE(proc, name)                                                                                       \
    int32_t proc(const FrameMsgHdr* hdr, void* msg, void* result) {                                                    \
        return CrSeamPageProc(name, hdr, msg, result);                                                                 \
    }
CR_SEAM_PAGE(CrSeamAppearanceProc, "Appearance")
CR_SEAM_PAGE(CrSeamBodyScaleProc, "BodyScale")
CR_SEAM_PAGE(CrSeamItemColorProc, "ItemColor")
#undef CR_SEAM_PAGE

CrContext* CrPageSeamGetContext(uint32_t page) {
    auto it = Seams().pages.find(page);
    return it == Seams().pages.end() ? nullptr : it->second.context;
}

void CrPageSeamNotify(uint32_t page, uint32_t notifyId) {
    FrameNotifyParent(page, notifyId, nullptr, nullptr);
}

const char* CrPageSeamLog() {
    return Seams().log.c_str();
}

void CrPageSeamReset() {
    Seams().log.clear();
}
