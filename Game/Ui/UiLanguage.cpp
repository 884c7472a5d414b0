// UiLanguage: the interface's text language (use 0) and audio language (use 1), with a
// temporary alternate per use that overrides the chosen one, the rule of which
// languages a use may take in the current situation, and the registration of every
// language's string files with the text engine.
//
// Guarantees: a refused language changes nothing; a change of the chosen text language
// reaches the preference, the text engine, the network client, the URL language, the
// game server and the frames once, and setting the same language again tells nobody.
// Invalid values and uses are reported and the call goes on with the value given.
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Services/Url.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstText.h"
#include "Game/Download/Download.h"
#include "Game/Lang/LangApi.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"

namespace {

constexpr int32_t UI_LANGUAGES = 18;
constexpr int32_t UI_LANGUAGE_NAME_MARK = 7; // shown with string 2573 in language lists
constexpr int32_t UI_LANGUAGE_NET_MAX = 10;  // the network client knows languages up to 10
constexpr uint32_t UI_STRINGS_PER_FILE = 1024;
constexpr uint32_t UI_STRING_FILE_FLAGS = 16;
// The order the string files are registered in.
constexpr int32_t s_registerOrder[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};

int32_t s_chosen[LANGUAGE_USES] = {-1, -1};
int32_t s_alternate[LANGUAGE_USES] = {-1, -1};

bool ValidateLanguage(int32_t language) {
    return language >= 0 && language < UI_LANGUAGES;
}

bool IsTerritory5or6(int territory) {
    return territory == 5 || territory == 6;
}

// Step 1: the languages of a use.
bool BaseAccepts(int32_t language, uint32_t use) {
    if (use == 0)
        return language != 7;
    if (use == 1)
        return (language >= 0 && language <= 5) || language == 7;
    return false;
}

bool Permit(int32_t language, uint32_t use, uint32_t* reason) {
    uint32_t why = UI_LANGUAGE_REASON_NONE;
    bool ok = false;
    const uint32_t state = UiGetState();
    if (!BaseAccepts(language, use)) {
        why = UI_LANGUAGE_REASON_USE;
    } else if (state == 1 || state == UI_STATE_NONE) {
        // Before login only the installed territory is known.
        if (IsTerritory5or6(InstallGetTerritory()))
            ok = language == 7 || (use == 1 && language == 0);
        else
            ok = true;
    } else if (MissionCliIsGameMaster()) {
        ok = true;
    } else if (state == 6 && (language > 10 || language == 6)) {
        why = UI_LANGUAGE_REASON_STORE;
    } else if (IsTerritory5or6(GcGetAccountTerritory())) {
        ok = language == 7 || (language == 0 && use == 1);
        if (!ok)
            why = UI_LANGUAGE_REASON_TERRITORY;
    } else if (language == 7) {
        why = UI_LANGUAGE_REASON_TERRITORY_ONLY;
    } else {
        ok = true;
    }
    if (reason)
        *reason = ok ? UI_LANGUAGE_REASON_NONE : why;
    return ok;
}

// What depends on the text language: the preference, the text engine, the network
// client, the URLs, the game server and the frames.
void ApplyTextLanguage(int32_t language) {
    PrefSetValue(UI_PREF_VALUE_LANGUAGE, (uint32_t)language);
    TextSetLanguage((unsigned)language);
    if (language <= UI_LANGUAGE_NET_MAX)
        GcSetLanguage((uint32_t)language);
    UrlSetLanguage(language);
    MissionCliSetLanguageA((uint32_t)language);
    FrameSetLanguage((uint32_t)language, 0);
}

void ApplyAudioLanguage(int32_t language) {
    MissionCliSetLanguageB((uint32_t)language);
    PrefSetValue(UI_PREF_VALUE_LANGUAGE_AUDIO, (uint32_t)language);
}

// The text engine and the frames show an alternate (flag word 3 for English, else 2).
void ShowAlternate(int32_t language) {
    TextSetLanguage((unsigned)language);
    FrameSetLanguage((uint32_t)language, language == 0 ? 3 : 2);
}

void CheckUse(uint32_t use) {
    ASSERTMSG(use < LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
}

} // namespace

int32_t UiLanguageGet(uint32_t use) {
    CheckUse(use);
    if (use >= LANGUAGE_USES)
        return -1;
    return s_alternate[use] >= 0 ? s_alternate[use] : s_chosen[use];
}

int32_t UiLanguageGetChosen(uint32_t use) {
    CheckUse(use);
    return use < LANGUAGE_USES ? s_chosen[use] : -1;
}

int32_t UiLanguageGetDefault() {
    const int32_t system = OsGetUserLanguage();
    if (Permit(system, 0, nullptr))
        return system;
    for (int32_t language = 0; language <= 10; ++language)
        if (Permit(language, 0, nullptr))
            return language;
    return system;
}

bool UiLanguageHasNameMark(int32_t language) {
    return language == UI_LANGUAGE_NAME_MARK;
}

int UiLanguageCanSet(int32_t language, uint32_t use, uint32_t* reason) {
    return Permit(language, use, reason) ? 1 : 0;
}

int UiLanguageTrySet(int32_t language, uint32_t use, uint32_t* reason) {
    if (!Permit(language, use, reason))
        return 0;
    UiLanguageSet(language, use);
    return 1;
}

void UiLanguageSet(int32_t language, uint32_t use) {
    ASSERTMSG(ValidateLanguage(language), "ValidateLanguage(language)");
    CheckUse(use);
    if (use >= LANGUAGE_USES || language == s_chosen[use])
        return;
    s_chosen[use] = language;
    s_alternate[use] = -1;
    if (use == 0)
        ApplyTextLanguage(language);
    else
        ApplyAudioLanguage(language);
}

void UiLanguageSetAlternate(int32_t primary, int32_t alternate, uint32_t use) {
    ASSERTMSG(ValidateLanguage(primary), "ValidateLanguage(primaryLanguage)");
    ASSERTMSG(ValidateLanguage(alternate), "ValidateLanguage(alternateLanguage)");
    CheckUse(use);
    if (use >= LANGUAGE_USES)
        return;
    const int32_t current = UiLanguageGet(use);
    const int32_t wanted = primary != current ? primary : alternate;
    if (wanted == current || !Permit(wanted, use, nullptr))
        return;
    s_alternate[use] = wanted;
    if (use == 0)
        ShowAlternate(wanted);
}

void UiLanguageApplyDefaultAlternate() {
    const int32_t language = UiLanguageGetDefault();
    UiLanguageSetAlternate(language, language, 0);
}

void UiLanguageBeginAlternate() {
    const int32_t defaultLanguage = UiLanguageGetDefault();
    ASSERTMSG(ValidateLanguage(defaultLanguage), "ValidateLanguage(defaultLanguage)");
    const int32_t current = UiLanguageGet(0);
    int32_t alternate;
    if (current != 0)
        alternate = 0; // English
    else if (defaultLanguage == 0)
        return;
    else
        alternate = defaultLanguage;
    if (!Permit(alternate, 0, nullptr))
        return;
    s_alternate[0] = alternate;
    ShowAlternate(alternate);
}

void UiLanguageEndAlternate() {
    if (s_alternate[0] >= 0 && ValidateLanguage(s_chosen[0]) && Permit(s_chosen[0], 0, nullptr)) {
        s_alternate[0] = -1;
        TextSetLanguage((unsigned)s_chosen[0]);
        FrameSetLanguage((uint32_t)s_chosen[0], 2);
    }
    if (s_alternate[1] >= 0 && ValidateLanguage(s_chosen[1]) && Permit(s_chosen[1], 1, nullptr))
        s_alternate[1] = -1;
}

void UiLanguageReset() {
    const int32_t defaultLanguage = UiLanguageGetDefault();
    ASSERTMSG(ValidateLanguage(defaultLanguage), "ValidateLanguage(defaultLanguage)");
    // The default is stored without the rule: after login in territories 5 and 6 it
    // may be the only language there is.
    if (defaultLanguage != s_chosen[0]) {
        s_chosen[0] = defaultLanguage;
        s_alternate[0] = -1;
        ApplyTextLanguage(defaultLanguage);
    }
    const int32_t audio = LangGetTextLanguage(s_chosen[0]);
    if (audio != s_chosen[1]) {
        s_chosen[1] = audio;
        s_alternate[1] = -1;
        ApplyAudioLanguage(audio);
    }
}

void UiLanguageRegisterStringFiles() {
    TextSetDownloadProc(UiLanguageRequestStringFile, UI_STRINGS_PER_FILE);
    for (int32_t language : s_registerOrder)
        TextSetLanguageFiles((unsigned)language, TEXT_FILES_PER_LANGUAGE, ConstTextGetFileIds((unsigned)language));
}

void UiLanguageRequestStringFile(uint32_t fileId) {
    DownloadRequestFiles(1, &fileId, UI_STRING_FILE_FLAGS);
}

void UiLanguageResetForTests(int32_t textLanguage, int32_t audioLanguage) {
    s_chosen[0] = textLanguage;
    s_chosen[1] = audioLanguage;
    s_alternate[0] = s_alternate[1] = -1;
}
