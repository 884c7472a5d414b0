// MainTexts: the texts start-up hands to other modules from the constant tables: the
// crash dialog's localised texts and the text context's enciphered string ids.
#include "Game/Main/Main.h"
#include "Game/Main/MainLocal.h"

#include "Engine/Text/Text.h"
#include "Game/Const/ConstText.h"
#include "Game/Main/MainCli.h"

namespace {
constexpr unsigned MAIN_ERR_DIALOG_TEXT_FIRST = 42; // embedded texts 42..51
} // namespace

void MainSetErrorDialogTexts() {
    for (unsigned i = 0; i < ERR_DIALOG_TEXTS; ++i)
        ErrSetDialogText(i, ConstTxtEmbGet(MAIN_ERR_DIALOG_TEXT_FIRST + i));
}

void MainSetSecureStrings() {
    TextSetSecureStrings(MAIN_SECURE_STRING_COUNT, ConstTextGetSecureBits());
}
