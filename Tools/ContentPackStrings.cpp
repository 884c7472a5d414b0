// ContentPackStrings: the string files of the sample content set: English words for the
// texts of the start-up and pre-game screens, written as plain records by the fixtures'
// string writer, and the licence agreement's text. Every language the client registers gets the same English files, so
// that a player who picks another language still reads words, not blanks. A file holds
// the client's 1,024 strings from k x 1,024 on; only files holding a text are made.
#include "Tools/ContentPack.h"

#include "Game/Const/ConstText.h"
#include "Tests/Fixtures/FormFileWriter.h"
#include "Tests/Fixtures/StringFileWriter.h"

#include <iterator>

namespace {

constexpr uint32_t kStringsPerFile = 1024;
// The languages whose string files the client registers.
constexpr unsigned kLanguages[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};

struct Text {
    uint32_t id;
    const char16_t* text;
};

// clang-format off
const Text s_texts[] = {
    // The login frame, its dialog and control.
    {171, u"Email"},
    {172, u"Password"},
    {173, u"Log In"},
    {174, u"Create Account"},
    {175, u"Remember email"},
    {177, u"Forgot password?"},
    {1345, u"Options"},
    {33250, u"News"},
    {47364, u"Territory"},
    {82770, u"Network check"},
    {89218, u"Account"},
    {292, u"Licence Agreement"},
    {58760, u"Security Card"},
    {311, u"Rename Character"},
    {333, u"Email Validation"},
    // The character select.
    {447, u"Create"},
    {448, u"Delete"},
    {449, u"Account"},
    {450, u"Log Out"},
    {451, u"Play"},
    {87533, u"Rename"},
    {36213, u"Sort by"},
    {33901, u"My order"}, // the sort modes: the player's own order, the server's, by kind of play
    {33903, u"Name"},
    {34767, u"Kind"},
    {71971, u"Online"}, // the status the player appears with to friends
    {71968, u"Away"},
    {71969, u"Do not disturb"},
    {71970, u"Offline"},
    {41843, u"Characters: %num2% of %num1%"},
    {455, u"Last seen in %str1%"},
    {8, u"%str1%"}, // a text of its own: the information panel's name, a news title, the server's address
    {33141, u"Visit the Veldrun store"}, // the store's offer beside the list
    {456, u"Adventurer"},
    {457, u"Duellist"},
    {458, u"Level %num1%"},
    {460, u"This character cannot be played"},
    {511, u"the wilds"},
    {469, u"Delete %str1% for ever? Type the character's name to confirm."},
    {444, u"Cancel"},
    {445, u"Rename"},
    {446, u"Choose a new name for %str1%."},
    // The character creation: its steps, their titles and labels.
    {348, u"Campaign"},
    {349, u"Profession"},
    {351, u"Sex"},
    {346, u"Appearance"},
    {347, u"Body"},
    {350, u"Name"},
    {362, u"Choose your campaign"},
    {364, u"Choose a profession"},
    {366, u"Choose your character's sex"},
    {360, u"Choose an appearance"},
    {361, u"Choose a body shape"},
    {365, u"Name your character"},
    {438, u"Drag with the right mouse button to turn the view; roll the wheel to come closer."},
    {418, u"Height"},
    {379, u"Choose a way to play"},
    {380, u"Adventure"}, // the cards' captions, short enough for a card
    {382, u"Duels"},
    {27, u"Back"},
    {28, u"Next"},
    {409, u"Show headgear"},
    {359, u"Enter a name"},
    {415, u"Hair style"},
    {416, u"Hair colour"},
    {419, u"Face"},
    {420, u"Female"},
    {421, u"Male"},
    // Message boxes, questions and the licence dialog.
    {23, u"OK"},
    {24, u"Cancel"},
    {25, u"Yes"},
    {26, u"No"},
    {60, u"OK"},
    {82, u"Licence Agreement"},
    {83, u"I Agree"},
    {84, u"I Disagree"},
    {1145, u"Do you want to quit Veldrun?"},
    {1862, u"Screenshot saved."},
    {1863, u"The screenshot could not be saved."},
    {58772, u"Exit to Character Select"},
    {68604, u"This link opens a web page outside the game. Open it?"},
    {68605, u"Do not ask again"},
    // Error boxes: the frame around every error text (the text, then its three-digit
    // code), the server's address after it, and the texts of the refusals the sample
    // servers give (wrong credentials, names the rules refuse or that are taken, a
    // request the server cannot serve, any code without a text of its own).
    {1240, u"%str1%\n\nError %str2%"},
    {1241, u"%str1%\n\nServer: %str2%"},
    {1261, u"The email address or password is incorrect."},
    {1262, u"The server could not carry out the request. Please try again later."},
    {1272, u"Something went wrong. Please try again."},
    {1273, u"The name %str1% is not allowed."},
    {1274, u"The name %str1% is already taken."},
    {1275, u"The name %str1% cannot be used."},
    // The loading screen.
    {680, u"Loading..."},
    {683, u"Connecting to the game server..."},
    {684, u"Loading the map..."},
    {685, u"Entering the world..."},
    // The game view's heads-up windows: a bar's number, the experience bar's level and
    // its button for an attribute point to spend.
    {4, u"%num1%"},
    {821, u"Level %num1%"},
    {822, u"+"},
    // The chat window: its tabs and filter buttons by channel, the boxes' placeholders
    // and the hints of a line that cannot be sent.
    {722, u"All"},
    {723, u"Guild"},
    {724, u"Team"},
    {725, u"Team"},
    {726, u"Trade"},
    {727, u"Whisper"},
    {16194, u"Alliance"},
    {716, u"Emotes"},
    {717, u"Guild"},
    {718, u"All"},
    {719, u"Team"},
    {720, u"Team"},
    {721, u"Trade"},
    {27504, u"Alliance"},
    {728, u"Press Enter to chat"},
    {729, u"Whisper a message"},
    {730, u"Name"},
    {713, u"The line is too long to send."},
    {714, u"The line holds characters that cannot be sent."},
    {715, u"The line holds letters of a script that cannot be sent here."},
    // The quest log: its title, the abandon button with its question and the reasons it
    // cannot be pressed, the headers over the list and the details, the list's groups
    // (the current mission's, the primary quests, a category's side quests and its
    // other quests) and entries (the quest whose marker is set, the mission's own
    // entry), and the summary line over a quest's details.
    {1116, u"Quest Log"},
    {1117, u"Abandon"},
    {1118, u"Abandon this quest? Its progress will be lost."},
    {1119, u"Quests can only be abandoned in an outpost."},
    {1120, u"Quests"},
    {1121, u"%str1% (Active)"},
    {1122, u"Mission Objectives"},
    {1123, u"Current Mission: %str1%"},
    {1124, u"Primary Quests"},
    {1125, u"%str1%"},
    {1126, u"%str1%"},
    {1127, u"%str1% in %str2%"},
    {1128, u"Details"},
    {71288, u"%str1% (Side Quests)"},
    {73947, u"This quest cannot be abandoned."},
    // The login control's territories, the hide button, the support link.
    {47369, u"America"},
    {47368, u"Europe"},
    {47759, u"Asia"},
    {50513, u"Hide"},
    {1130, u"Interface returns in a moment"},
    {59044, u"Support"},
    // The message of the day: a header and its body for each season of the year...
    {99835, u"The New Year Lanterns"},
    {99836, u"Lanterns hang over every harbour. Bring one home for luck in the year to come."},
    {99837, u"Spring Tide Fair"},
    {99838, u"The spring fair is open on the river banks: games, music and a market of seeds."},
    {99839, u"Day of Small Jokes"},
    {99840, u"Nothing anyone says today should be believed. Not even this."},
    {99841, u"Festival of Blossoms"},
    {99842, u"The orchards are in flower. Walk the blossom path and gather petals for the weavers."},
    {99843, u"The Long Rains"},
    {99844, u"The rains have come early. Fishermen report strange catches near the old pier."},
    {99845, u"Midsummer Bonfires"},
    {99846, u"Bonfires burn on the hills from dusk to dawn. Dance around them while they last."},
    {99847, u"Harvest Moon Markets"},
    {99848, u"Traders from the south have arrived with spices, cloth and tall stories."},
    {99849, u"The Wandering Circus"},
    {99850, u"Acrobats and beast tamers camp outside the city walls for two weeks only."},
    {99851, u"Autumn Races"},
    {99852, u"Riders gather for the autumn races. Place your bets at the stables."},
    {99853, u"Night of Masks"},
    {99854, u"Put on a mask and walk the streets at night: no one will know who you are."},
    {99855, u"The Grey Fog"},
    {99856, u"A thick fog has rolled in from the sea. Keep a lamp lit and stay on the roads."},
    {99857, u"Feast of Thanks"},
    {99858, u"The long tables are set in the great hall. Everyone is welcome at the feast."},
    {99859, u"Winter Festival"},
    {99860, u"Snow has fallen over Tolhaven. Warm your hands at the festival fires and trade gifts with friends."},
    // ...and for the places of the week, in two rotations.
    {100057, u"This week: the Salt Marshes"},
    {100058, u"Herons and smugglers share the marshes. Explore them this week for double rewards."},
    {100059, u"This week: the Amber Hills"},
    {100060, u"The amber mines are open to visitors. Mind the deep shafts."},
    {100061, u"This week: the Sunken Library"},
    {100062, u"Divers have found a way into the drowned library. Its books are still dry."},
    {100063, u"This week: the Iron Gate"},
    {100064, u"The old fortress gate stands open again. Its guards want volunteers."},
    {100065, u"This week: the Glass Desert"},
    {100066, u"The desert glitters in the sun. Carry water and follow the cairns."},
    {100067, u"This week: the High Pass"},
    {100068, u"Caravans need escorts through the snowy pass before the road closes."},
    {100069, u"Featured: the Lighthouse Isle"},
    {100070, u"The lighthouse keeper has not been seen for days. Someone should row out and look."},
    {100071, u"Featured: the Copper Woods"},
    {100072, u"Autumn never ends in the copper woods. Hunters say the deer there are golden."},
    {100073, u"Featured: the Stone Circle"},
    {100074, u"The standing stones hum at night. Scholars are paying for notes."},
    {100075, u"Featured: the River Docks"},
    {100076, u"Barges crowd the docks. Work is easy to find and easier to lose."},
    {100077, u"Featured: the Old Mill"},
    {100078, u"The mill wheel turns with no water under it. The miller will not say why."},
    {100079, u"Featured: the Frozen Lake"},
    {100080, u"Skaters race across the lake every evening. The ice is thick, they say."},
    {100081, u"Featured: the Red Cliffs"},
    {100082, u"Climbers have found nests of fire birds on the red cliffs."},
    {100083, u"Featured: the Market Town"},
    {100084, u"Every stall is open this week, and the prices are fair for once."},
    {100085, u"Featured: the Ruined Abbey"},
    {100086, u"Bells ring in the ruined abbey, though its tower fell long ago."},
};
// clang-format on

} // namespace

std::u16string ContentPackString(uint32_t stringId) {
    for (const Text& t : s_texts)
        if (t.id == stringId)
            return t.text;
    return {};
}

void ContentPackLicence(ContentPackFiles* files) {
    static const char16_t kText[] =
        u"Veldrun sample content licence\r\n\r\n"
        u"The pictures, texts and fonts you see in this build were made by the Veldrun project for testing and "
        u"demonstration. The fonts are DejaVu Sans, which is free software under its own licence (Bitstream Vera "
        u"and Arev fonts licence).\r\n\r\n"
        u"1. You may run this client against the sample servers that come with it.\r\n"
        u"2. The sample world is small, quiet and imaginary: any likeness to a real game is a coincidence.\r\n"
        u"3. Nothing you type here leaves your machine: the servers listen on loopback addresses only.\r\n\r\n"
        u"Choose I Agree to go on, or I Disagree to return to the login screen.";
    const std::string bytes = FormFileEncode(kText);
    for (uint32_t id : {381417u, 381418u, 381419u, 381420u}) // the licence of each territory's language
        (*files)[id] = std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void ContentPackStrings(ContentPackFiles* files) {
    StringFileSet set;
    set.stringsPerFile = kStringsPerFile;
    for (const Text& t : s_texts)
        set.records[t.id] = StringRecordPlain(t.text);
    std::map<unsigned, bool> used; // the files holding a text
    for (const auto& [index, record] : set.records)
        used[index / kStringsPerFile] = true;
    for (unsigned language : kLanguages) {
        const char16_t* const* paths = ConstTextGetFileIds(language);
        for (const auto& [k, unused] : used) {
            (void)unused;
            if (k >= TEXT_FILES_PER_LANGUAGE || !paths[k])
                continue;
            if (const uint32_t id = ContentPackPathFileId(paths[k]))
                (*files)[id] = set.WholeFile(k);
        }
    }
}
