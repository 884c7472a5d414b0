// ContentPackForms: the form file of the sample content set: where the children of the
// start-up and pre-game screens and the game view's heads-up windows sit, keyed by the
// children's names, in a default size (1000 x 1000 for the screens, 1024 x 768 for the
// game view) that the screens stretch to the window. Dialogs keep their own size and
// stay centred; bars and corner buttons keep to their edges.
#include "Tools/ContentPack.h"

#include "Tests/Fixtures/FormFileWriter.h"

#include <initializer_list>

namespace {

// Numbers joined by commas, as a form key's value begins.
std::u16string Numbers(std::initializer_list<int> values) {
    std::u16string text;
    for (int v : values) {
        if (!text.empty())
            text += u',';
        for (char c : std::to_string(v))
            text += (char16_t)c;
    }
    return text;
}

// One control: x, y, width, height and the edges it keeps ("" keeps the centre).
FormFileKey Control(const char16_t* name, int x, int y, int w, int h, const char16_t* letters = u"LT") {
    return FormFileKey{name, Numbers({x, y, w, h}) + u"," + letters};
}

FormFileKey DefSize(int w, int h) {
    return FormFileKey{u"DefSize", Numbers({w, h})};
}

} // namespace

std::vector<uint8_t> ContentPackForms() {
    std::vector<FormFileSection> sections = {
        // The root frame's children and the Game frame inside it fill the screen.
        {u"SCREEN", {DefSize(1000, 1000), Control(u"Root", 0, 0, 1000, 1000, u"LRTB")}},
        {u"UiRoot",
         {DefSize(1000, 1000), Control(u"Game", 0, 0, 1000, 1000, u"LRTB"), Control(u"BtnMin", 916, 4, 24, 24, u"RT"),
          Control(u"BtnRestore", 944, 4, 24, 24, u"RT"), Control(u"BtnExit", 972, 4, 24, 24, u"RT")}},
        {u"UiPregame", {DefSize(1000, 1000), Control(u"DnStat", 20, 20, 240, 24, u"LT")}},
        // The login frame: the dialog in the middle, the news on the left, a bar below.
        {u"ActFrLogin",
         {DefSize(1000, 1000), Control(u"Login", 350, 330, 300, 300, u""),
          Control(u"ChooseAccount", 350, 330, 300, 300, u""), Control(u"MatrixCard", 290, 300, 420, 380, u""),
          Control(u"Eula", 200, 150, 600, 700, u""), Control(u"Rename", 350, 380, 300, 200, u""),
          Control(u"ValidationError", 300, 380, 400, 200, u""), Control(u"Motd", 20, 330, 300, 400, u"L"),
          Control(u"BottomBar", 0, 936, 1000, 64, u"LRB"), Control(u"HideUi", 20, 20, 24, 24, u"LT"),
          Control(u"OptionsBtn", 860, 44, 120, 28, u"RT"), Control(u"RatingKorea", 20, 60, 120, 120, u"LT"),
          Control(u"RatingKoreaReason", 150, 60, 300, 120, u"LT"),
          Control(u"RatingKoreaTxt", 20, 190, 430, 40, u"LT")}},
        {u"ActDlgLogin",
         {DefSize(300, 300), Control(u"Login", 10, 10, 280, 150), Control(u"BtnLogin", 100, 170, 100, 30),
          Control(u"BtnCreate", 10, 210, 130, 20), Control(u"BtnForgot", 160, 210, 130, 20),
          Control(u"BtnNetDiag", 10, 240, 130, 20), Control(u"UrlSupport", 160, 240, 130, 20),
          Control(u"TxtTerritory", 10, 270, 130, 20), Control(u"DrpTerritory", 160, 270, 130, 20),
          Control(u"NetCancel", 50, 100, 200, 100)}},
        {u"ActCtlLogin",
         {DefSize(280, 130), Control(u"TxtAccount", 0, 0, 280, 20), Control(u"EditAccount", 0, 22, 280, 26),
          Control(u"BtnRemember", 0, 52, 280, 20), Control(u"TxtPassword", 0, 76, 280, 20),
          Control(u"EditPassword", 0, 98, 280, 26)}},
        {u"Motd",
         {DefSize(300, 400), Control(u"Announce", 10, 10, 280, 24), Control(u"List", 10, 40, 280, 350, u"LTB")}},
        // The character select: the characters along the bottom, the buttons under them;
        // the sort list and the character count in the top corners, wide enough for
        // their texts in the heading style.
        {u"UiCharSelect",
         {DefSize(1000, 1000), Control(u"Logout", 20, 940, 120, 36, u"LB"), Control(u"Play", 440, 900, 120, 40, u"B"),
          Control(u"PlayNoChar", 440, 900, 120, 40, u"B"), Control(u"CharCreate", 600, 900, 120, 40, u"B"),
          Control(u"CharCreateNoChar", 600, 900, 120, 40, u"B"), Control(u"CharDelete", 760, 900, 120, 40, u"B"),
          Control(u"EditAcct", 860, 940, 120, 36, u"RB"), Control(u"CharRename", 280, 900, 120, 40, u"B"),
          Control(u"StatusOverride", 20, 870, 220, 40, u"LB"), Control(u"Selector", 0, 700, 1000, 180, u"LRB"),
          Control(u"SlotCount", 600, 20, 380, 30, u"RT"), Control(u"Sort", 20, 16, 340, 40, u"LT"),
          Control(u"Info", 700, 100, 280, 300, u"RT"),
          // The store's offer under the sort list at the size its picture, title and
          // button ask for (0 x 0: the box's own), so that its button stays inside it.
          Control(u"Purchase", 20, 70, 0, 0, u"LT")}},
        {u"ActDlgEula",
         {DefSize(600, 700), Control(u"TxtTitle", 20, 16, 560, 32), Control(u"TxtEula", 20, 60, 560, 560, u"LRTB"),
          Control(u"BtnAccept", 160, 640, 130, 36, u"B"), Control(u"BtnDecline", 310, 640, 130, 36, u"B")}},
        {u"DlgReconnect",
         {DefSize(400, 200), Control(u"ImgIcon", 16, 20, 48, 48), Control(u"TxtMessage", 80, 16, 304, 80),
          Control(u"TxtTimer", 80, 100, 304, 24), Control(u"BtnYes", 80, 148, 110, 32, u"LB"),
          Control(u"BtnNo", 210, 148, 110, 32, u"LB")}},
        // The loading screen places its progress bar and the texts under it at the top
        // itself; the map's name goes under them in the top banner, centred, and the game
        // server's address in the banner's right corner.
        {u"Loading",
         {DefSize(1000, 1000), Control(u"Mission", 200, 60, 600, 32, u"T"),
          Control(u"ServerIp", 780, 76, 200, 18, u"RT")}},
        // Character creation: the way to play with its title on top and its buttons in
        // the bottom corners; each step of the creation the same, its steps' list on
        // the left.
        {u"CharCreate-PvpPvm",
         {DefSize(1000, 1000), Control(u"Title", 200, 30, 600, 60, u"T"), Control(u"Back", 30, 920, 150, 44, u"LB"),
          Control(u"Next", 820, 920, 150, 44, u"RB")}},
        // The game view's heads-up windows in a screen of 1024 x 768, each keeping to the
        // edge or corner it sits at: the district, the status and the target along the
        // top, the clock and the compass top right, the monitors down the left, the chat
        // and the menu bottom left (the chat wide enough for its six filters, the skill
        // bars right of it), the health and energy bars at the bottom in the middle, the
        // effects and the experience bar bottom right.
        {u"GmView",
         {DefSize(1024, 768), Control(u"District", 10, 10, 145, 72, u"LT"), Control(u"DnStat", 165, 10, 145, 72, u"LT"),
          Control(u"Target", 372, 10, 279, 83, u"T"), Control(u"StClock", 724, 10, 145, 72, u"RT"),
          Control(u"Compass", 879, 10, 134, 134, u"RT"), Control(u"Bundle", 879, 155, 134, 72, u"RT"),
          Control(u"MissionProgress", 10, 93, 145, 72, u"LT"), Control(u"DamageMonitor", 10, 238, 145, 72, u"LT"),
          Control(u"SkillMonitor", 10, 321, 145, 72, u"LT"), Control(u"Chat", 10, 520, 440, 150, u"LB"),
          Control(u"StartMenuBar", 10, 690, 240, 56, u"LB"), Control(u"SkillWarmup", 460, 580, 144, 52, u"B"),
          Control(u"SkillUpkeep", 620, 580, 144, 52, u"B"), Control(u"SkillBar", 460, 640, 304, 70, u"B"),
          Control(u"StatHealth", 360, 722, 144, 24, u"B"), Control(u"StatEnergy", 520, 722, 144, 24, u"B"),
          Control(u"WeaponBar", 814, 590, 96, 52, u"RB"), Control(u"BtnTrade", 918, 590, 96, 52, u"RB"),
          Control(u"Effects", 814, 654, 200, 56, u"RB"), Control(u"LevelProgress", 814, 722, 200, 24, u"RB")}},
        // The chat window inside its place in the game view (its client area, inside its
        // border): the filter row on top (a sixth of it for each filter's box and label),
        // the log under it taking what height the place has, the tabs under the log, and
        // along the bottom the state button and the message box (with the whisper's name
        // box before it while whispering).
        {u"GmChat",
         {DefSize(428, 142), Control(u"Filters", 0, 0, 428, 16, u"LRT"), Control(u"Log", 0, 16, 428, 76, u"LRTB"),
          Control(u"Tabs", 0, 92, 428, 26, u"LRB"), Control(u"BtnStateSwitch", 0, 120, 28, 22, u"LB")}},
        {u"GmChat-MessageOnly", {DefSize(428, 142), Control(u"EditMessage", 30, 120, 398, 22, u"LRB")}},
        {u"GmChat-NameAndMessage",
         {DefSize(428, 142), Control(u"EditName", 30, 120, 72, 22, u"LB"),
          Control(u"EditMessage", 104, 120, 324, 22, u"LRB")}},
        // The group header of the quest log's, the help guide's and the friends window's
        // lists: the open box (its pictures are 16 x 16) at the left, the name beside it in
        // the heading style taking the rest of the row's width.
        {u"UiCtlGroupHeader",
         {DefSize(240, 32), Control(u"CheckOpen", 4, 8, 16, 16, u"LT"), Control(u"TxtName", 24, 2, 212, 28, u"LRT")}},
        // The friends window's status row: the player's own name in the heading style, then
        // the label and the status list on the same line.
        {u"FriendsListStatus",
         {DefSize(380, 36), Control(u"CharName", 4, 4, 190, 28, u"LT"), Control(u"StatusLabel", 200, 10, 56, 20, u"LT"),
          Control(u"StatusList", 260, 8, 116, 20, u"LT")}},
    };
    for (const char16_t* step : {u"CharCreate-StateChapterSelection", u"CharCreate-StateProfession",
                                 u"CharCreate-StateSex", u"CharCreate-StateAppearance", u"CharCreate-StateBody",
                                 u"CharCreate-StateName"})
        sections.push_back({step,
                            {DefSize(1000, 1000), Control(u"StateTitle", 200, 30, 600, 60, u"T"),
                             Control(u"State", 30, 120, 220, 400, u"LT"), Control(u"StatePrev", 30, 920, 150, 44, u"LB"),
                             Control(u"StateCancel", 30, 920, 150, 44, u"LB"),
                             Control(u"StateNext", 820, 920, 150, 44, u"RB"),
                             Control(u"StateCreate", 820, 920, 150, 44, u"RB")}});
    const std::string bytes = FormFileBytes(sections);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
