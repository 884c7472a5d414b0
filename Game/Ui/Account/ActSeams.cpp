// ActSeams: what the login frame asks of the dialogs that follow a login and of the
// message-of-the-day panel until their own modules exist (see Account.h). Each default
// frame records its creation and passes every message on; a test plays the player's
// answer with FrameNotifyParent.
#include "Game/Ui/Account/AccountLocal.h"
#include "Game/Ui/Account/ActDlgChooseAcct.h"
#include "Game/Ui/Account/ActDlgEula.h"
#include "Game/Ui/Account/ActDlgValidation.h"
#include "Game/Ui/Account/ActMatrixCard.h"
#include "Game/Ui/Account/ActMotd.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstText.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/DiagLib/DiagLib.h"

namespace {

constexpr unsigned ACT_SEAM_CREATES = 64;
ActLoginSeamCreate s_actSeamCreates[ACT_SEAM_CREATES];
unsigned s_actSeamCreateCount;
unsigned s_actSeamMatrixAnswers;

} // namespace

int32_t ActLoginSeamRecordProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE && s_actSeamCreateCount < ACT_SEAM_CREATES)
        s_actSeamCreates[s_actSeamCreateCount++] = {FrameGetCode(hdr->frameId),
                                                    msg ? (uintptr_t) * (void**)msg : 0,
                                                    (hdr->styles & FRAME_STYLE_HIDDEN) != 0};
    return FrameDefProc(hdr, msg, result);
}

namespace {

uint32_t ActSeamEulaVersion(unsigned territory) {
    const ConstEulaData* row = ConstEulaGet(territory);
    return row ? row->value : 0;
}

// The server takes at most 9 characters of the answer.
void ActSeamMatrixAnswer(const char16_t* answer) {
    ++s_actSeamMatrixAnswers;
    char16_t cut[ACT_MATRIX_ANSWER_SENT + 1] = {};
    StrCopy(cut, answer ? answer : u"", ACT_MATRIX_ANSWER_SENT + 1);
    GcLoginRequest50(cut);
    ActWipe(cut, sizeof(cut));
}

// The hello value is the region once the server has said hello; any other status
// means not yet known.
int32_t ActSeamAuthRegion() {
    uint32_t region = 0;
    return GcGetHelloValue(&region) == 0 ? (int32_t)region : -1;
}

const char16_t* ActSeamCurrentAccountName() {
    return nullptr;
}

const char16_t* ActSeamCurrentCharacterName() {
    return CharCliPlayerGetName(MissionCliGetPlayerId());
}

const ActLoginSeams s_actSeamDefaults = {
    {ActDlgEulaProc, nullptr, ActMatrixCardProc, ActCtlChangeEmailProc, ActDlgValidationErrorProc, ActDlgChooseAcctProc,
     ActDlgAuthCodeProc},
    ActMotdProc,
    ActSeamEulaVersion,
    ActSeamMatrixAnswer,
    ActSeamAuthRegion,
    DiagRun,
    GcPortalGetAccountList,
    ActSeamCurrentAccountName,
    ActSeamCurrentCharacterName,
};
ActLoginSeams s_actSeams = s_actSeamDefaults;

} // namespace

ActLoginSeams* ActLoginGetSeams() {
    return &s_actSeams;
}

void ActLoginSeamsReset() {
    s_actSeams = s_actSeamDefaults;
    s_actSeamCreateCount = 0;
    s_actSeamMatrixAnswers = 0;
}

unsigned ActLoginSeamCreateCount() {
    return s_actSeamCreateCount;
}

const ActLoginSeamCreate* ActLoginSeamCreateGet(unsigned index) {
    return index < s_actSeamCreateCount ? &s_actSeamCreates[index] : nullptr;
}

unsigned ActLoginSeamMatrixAnswers() {
    return s_actSeamMatrixAnswers;
}
