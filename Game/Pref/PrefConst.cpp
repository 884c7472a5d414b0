// PrefConst: the preference definition tables and the rules for their values.
//
// Every pref's key name, blob id, location and value rule lives here and nowhere
// else: the store and the stored forms are driven entirely by these rows. The rows
// are part of the stored formats (ids, locations, default key bindings), so they
// never change order. Guarantees: accessors assert their bounds; the clamp
// procedures always return a value their pref accepts.
#include "Game/Pref/Pref.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Os/Posix/OsWindow.h"
#include "Engine/Gr/Gr.h"
#include "Game/Lang/LangApi.h"

namespace {

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

// Both ends are included. A row of 0 to 4294967295 accepts any value.
struct PrefRange {
    uint32_t minimum;
    uint32_t maximum;
};

// Null until PrefRegisterUiMappingProc is called. Every mapped row reaches its table through this
// one procedure, which tells the prefs apart by index.
PrefMappingProc s_uiMappingProc;

// The mapped value prefs belong to the user interface; it registers their tables.
const PrefMapping* PrefUiMappingTable(unsigned pref, unsigned* count) {
    *count = 0;
    // The rows below can name this function at compile time while the real table arrives at run
    // time. Before registration it returns null with a count of 0, which MappingTable reports by
    // assert.
    return s_uiMappingProc ? s_uiMappingProc(pref, count) : nullptr;
}

// Defaults that are not plain numbers.
enum : uint8_t {
    // The first two constants equal the flag values they stand for, so the defaults code can pass
    // a table entry straight to PrefStoreFlag. The other two have to be handled before that point.
    PREF_DEFAULT_0 = 0,
    PREF_DEFAULT_1 = 1,
    PREF_DEFAULT_KEPT = 2,   // an account flag that starts at 0 and the defaults leave alone
    PREF_DEFAULT_DEVICE = 3, // from the recommended graphics settings
};
// The three markers sit near the top of the 32-bit range, where no row has a plain default. This
// one means the first internal value of the pref's mapping table, which PrefSetValueFirstMapped
// looks up.
constexpr uint32_t PREF_VALUE_DEFAULT_MAPPED = 0xFFFFFFF0u;
// Handled outside the table loops: PrefSetLocalDefaults stores the user's language into both
// language prefs before it walks the rows.
constexpr uint32_t PREF_VALUE_DEFAULT_USER_LANGUAGE = 0xFFFFFFF1u;
// Replaced by the recommended texture detail when the local defaults are applied.
constexpr uint32_t PREF_VALUE_DEFAULT_DEVICE = 0xFFFFFFF2u;

// Rows share these lists. The store keeps a position in the list, so inserting or reordering
// entries would change the meaning of the positions.
const int32_t s_values3[] = {0, 1, 2};
const int32_t s_values4[] = {0, 1, 2, 3};
const int32_t s_values5[] = {0, 1, 2, 3, 4};
// Here position and value differ: value -1 is index 0 and the default value 0 is index 1. Code
// that mixes up the two works for the other lists and fails for this one.
const int32_t s_valuesUiScale[] = {-1, 0, 1, 2};

// Each row gives a name, the number of values, the list, the id and the location. The count is
// written by hand and has to match the length of the list, since EnumIndexOf and
// PrefStoreEnumIndex use it as their bound.
const PrefEnumInfo s_enumInfo[] = {
    {u"CharSortOrder", 3, s_values3, 7, PREF_LOCATION_LOCAL}, {u"MultiSample", 5, s_values5, 3, PREF_LOCATION_LOCAL},
    {u"Reflections", 4, s_values4, 0, PREF_LOCATION_LOCAL},   {u"ShaderQuality", 4, s_values4, 6, PREF_LOCATION_LOCAL},
    {u"ShadowQuality", 5, s_values5, 2, PREF_LOCATION_LOCAL}, {u"TerrainQuality", 5, s_values5, 1, PREF_LOCATION_LOCAL},
    {u"UiScale", 4, s_valuesUiScale, 5, PREF_LOCATION_LOCAL}, {u"FpsLimit", 4, s_values4, 8, PREF_LOCATION_LOCAL},
};
// Default value of each enum; -100 marks one taken from the graphics settings.
constexpr int32_t PREF_ENUM_DEFAULT_DEVICE = -100;
// Holds values, not indexes; PrefStoreEnum looks up the index. The marked rows get their number
// from PrefGetGraphicsDefaults by way of EnumDefault.
const int32_t s_enumDefault[] = {0, 0, PREF_ENUM_DEFAULT_DEVICE, 3, PREF_ENUM_DEFAULT_DEVICE, PREF_ENUM_DEFAULT_DEVICE,
                                 0, 0};

// Email lacks the case flag, so replacing it with the same address in other letter case leaves the
// stored text as it was. None of the rows has a filter, so text is stored as given, up to the slot
// size.
const PrefStringInfo s_stringInfo[] = {
    {u"Email", 0, nullptr, 0, PREF_LOCATION_LOCAL},
    {u"SlotOrder", PREF_STRING_CASE_SENSITIVE, nullptr, 1, PREF_LOCATION_ACCT},
    {u"SecurityCharacterName", PREF_STRING_CASE_SENSITIVE, nullptr, 2, PREF_LOCATION_LOCAL},
};

// The pref index is the row number, while the id is separate and follows no row order: row 0 has
// id 72. Rows of the local location carry a name, and account and character rows have none and are
// told apart by id. The defaults table below is matched by position, so both tables must be edited
// together.
const PrefFlagInfo s_flagInfo[] = {
    {nullptr, 72, PREF_LOCATION_ACCT},                         // 0
    {nullptr, 73, PREF_LOCATION_ACCT},                         // 1
    {nullptr, 17, PREF_LOCATION_ACCT},                         // 2
    {nullptr, 16, PREF_LOCATION_ACCT},                         // 3
    {nullptr, 31, PREF_LOCATION_ACCT},                         // 4
    {nullptr, 35, PREF_LOCATION_ACCT},                         // 5
    {nullptr, 18, PREF_LOCATION_ACCT},                         // 6
    {nullptr, 19, PREF_LOCATION_ACCT},                         // 7
    {nullptr, 20, PREF_LOCATION_ACCT},                         // 8
    {nullptr, 21, PREF_LOCATION_ACCT},                         // 9
    {nullptr, 22, PREF_LOCATION_ACCT},                         // 10
    {nullptr, 36, PREF_LOCATION_CHAR},                         // 11
    {nullptr, 58, PREF_LOCATION_CHAR},                         // 12
    {nullptr, 10, PREF_LOCATION_CHAR},                         // 13
    {nullptr, 11, PREF_LOCATION_CHAR},                         // 14
    {nullptr, 12, PREF_LOCATION_CHAR},                         // 15
    {nullptr, 13, PREF_LOCATION_CHAR},                         // 16
    {nullptr, 48, PREF_LOCATION_ACCT},                         // 17
    {nullptr, 76, PREF_LOCATION_ACCT},                         // 18
    {u"LanguageAudioMatchText", 49, PREF_LOCATION_LOCAL},      // 19
    {u"AutoHideUi", 40, PREF_LOCATION_LOCAL},                  // 20
    {nullptr, 9, PREF_LOCATION_ACCT},                          // 21
    {nullptr, 5, PREF_LOCATION_ACCT},                          // 22
    {nullptr, 3, PREF_LOCATION_ACCT},                          // 23
    {nullptr, 47, PREF_LOCATION_ACCT},                         // 24
    {nullptr, 38, PREF_LOCATION_ACCT},                         // 25
    {nullptr, 37, PREF_LOCATION_ACCT},                         // 26
    {nullptr, 63, PREF_LOCATION_ACCT},                         // 27
    {nullptr, 64, PREF_LOCATION_ACCT},                         // 28
    {nullptr, 65, PREF_LOCATION_ACCT},                         // 29
    {nullptr, 66, PREF_LOCATION_ACCT},                         // 30
    {nullptr, 67, PREF_LOCATION_ACCT},                         // 31
    {nullptr, 68, PREF_LOCATION_ACCT},                         // 32
    {nullptr, 69, PREF_LOCATION_ACCT},                         // 33
    {nullptr, 70, PREF_LOCATION_ACCT},                         // 34
    {nullptr, 71, PREF_LOCATION_ACCT},                         // 35
    {nullptr, 30, PREF_LOCATION_ACCT},                         // 36
    {nullptr, 79, PREF_LOCATION_ACCT},                         // 37
    {nullptr, 53, PREF_LOCATION_ACCT},                         // 38
    {nullptr, 54, PREF_LOCATION_ACCT},                         // 39
    {nullptr, 55, PREF_LOCATION_ACCT},                         // 40
    {nullptr, 56, PREF_LOCATION_ACCT},                         // 41
    {nullptr, 57, PREF_LOCATION_ACCT},                         // 42
    {nullptr, 52, PREF_LOCATION_ACCT},                         // 43
    {u"PostProcess", 1, PREF_LOCATION_LOCAL},                  // 44
    {u"EmailAddress", 15, PREF_LOCATION_LOCAL},                // 45
    {u"Windowed", 2, PREF_LOCATION_LOCAL},                     // 46
    {nullptr, 4, PREF_LOCATION_ACCT},                          // 47
    {nullptr, 6, PREF_LOCATION_CHAR},                          // 48
    {nullptr, 7, PREF_LOCATION_CHAR},                          // 49
    {nullptr, 77, PREF_LOCATION_ACCT},                         // 50
    {nullptr, 43, PREF_LOCATION_ACCT},                         // 51
    {nullptr, 42, PREF_LOCATION_ACCT},                         // 52
    {nullptr, 50, PREF_LOCATION_ACCT},                         // 53
    {u"SoundEax", 34, PREF_LOCATION_LOCAL},                    // 54
    {u"SoundGlobalFocus", 39, PREF_LOCATION_LOCAL},            // 55
    {u"SoundHardware3d", 33, PREF_LOCATION_LOCAL},             // 56
    {nullptr, 60, PREF_LOCATION_ACCT},                         // 57
    {nullptr, 75, PREF_LOCATION_ACCT},                         // 58
    {nullptr, 14, PREF_LOCATION_ACCT},                         // 59
    {nullptr, 78, PREF_LOCATION_ACCT},                         // 60
    {nullptr, 25, PREF_LOCATION_ACCT},                         // 61
    {nullptr, 26, PREF_LOCATION_ACCT},                         // 62
    {nullptr, 27, PREF_LOCATION_ACCT},                         // 63
    {nullptr, 28, PREF_LOCATION_ACCT},                         // 64
    {u"VerticalSync", 29, PREF_LOCATION_LOCAL},                // 65
    {nullptr, 8, PREF_LOCATION_ACCT},                          // 66
    {u"WarnOnUrlLaunchGeneric", 61, PREF_LOCATION_LOCAL},      // 67
    {u"WarnOnUrlLaunchWiki", 62, PREF_LOCATION_LOCAL},         // 68
    {nullptr, 41, PREF_LOCATION_ACCT},                         // 69
    {nullptr, 74, PREF_LOCATION_ACCT},                         // 70
    {u"MarketplaceDelistWarning", 80, PREF_LOCATION_LOCAL},    // 71
    {u"MarketplaceOverdraftWarning", 81, PREF_LOCATION_LOCAL}, // 72
    {u"SealedC0", 82, PREF_LOCATION_LOCAL},                    // 73
    {u"SealedC1", 83, PREF_LOCATION_LOCAL},                    // 74
    {u"SealedC2", 84, PREF_LOCATION_LOCAL},                    // 75
    {u"SealedC3", 85, PREF_LOCATION_LOCAL},                    // 76
    {u"SealedC4", 86, PREF_LOCATION_LOCAL},                    // 77
    {u"SoundOptimizeStereo", 87, PREF_LOCATION_LOCAL},         // 78
    {nullptr, 88, PREF_LOCATION_ACCT},                         // 79
    {u"PortalAuth", 89, PREF_LOCATION_LOCAL},                  // 80
    {u"DisablePortal", 90, PREF_LOCATION_LOCAL},               // 81
    {u"PlayerResolution", 91, PREF_LOCATION_LOCAL},            // 82
    {u"WindowedFullscreen", 92, PREF_LOCATION_LOCAL},          // 83
    {u"NoLod", 93, PREF_LOCATION_LOCAL},                       // 84
    {nullptr, 94, PREF_LOCATION_ACCT},                         // 85
    {nullptr, 95, PREF_LOCATION_ACCT},                         // 86
    {nullptr, 96, PREF_LOCATION_ACCT},                         // 87
    {nullptr, 97, PREF_LOCATION_ACCT},                         // 88
    {nullptr, 98, PREF_LOCATION_ACCT},                         // 89
    {nullptr, 99, PREF_LOCATION_ACCT},                         // 90
    {nullptr, 100, PREF_LOCATION_ACCT},                        // 91
    {nullptr, 101, PREF_LOCATION_ACCT},                        // 92
    {u"EnableGamepad", 102, PREF_LOCATION_LOCAL},              // 93
};
// Default of each flag, by row.
const uint8_t s_flagDefault[] = {
    PREF_DEFAULT_0,    PREF_DEFAULT_0,    PREF_DEFAULT_0,      PREF_DEFAULT_0,    PREF_DEFAULT_0,    PREF_DEFAULT_0,
    PREF_DEFAULT_0,    PREF_DEFAULT_0,    PREF_DEFAULT_0,      PREF_DEFAULT_0,    PREF_DEFAULT_0,    PREF_DEFAULT_1,
    PREF_DEFAULT_1,    PREF_DEFAULT_1,    PREF_DEFAULT_1,      PREF_DEFAULT_1,    PREF_DEFAULT_1,    PREF_DEFAULT_KEPT,
    PREF_DEFAULT_1,    PREF_DEFAULT_1,    PREF_DEFAULT_0,      PREF_DEFAULT_1,    PREF_DEFAULT_0,    PREF_DEFAULT_1,
    PREF_DEFAULT_1,    PREF_DEFAULT_KEPT, PREF_DEFAULT_KEPT,   PREF_DEFAULT_KEPT, PREF_DEFAULT_KEPT, PREF_DEFAULT_KEPT,
    PREF_DEFAULT_KEPT, PREF_DEFAULT_KEPT, PREF_DEFAULT_KEPT,   PREF_DEFAULT_KEPT, PREF_DEFAULT_KEPT, PREF_DEFAULT_KEPT,
    PREF_DEFAULT_0,    PREF_DEFAULT_0,    PREF_DEFAULT_0,      PREF_DEFAULT_0,    PREF_DEFAULT_0,    PREF_DEFAULT_0,
    PREF_DEFAULT_0,    PREF_DEFAULT_0,    PREF_DEFAULT_DEVICE, PREF_DEFAULT_1,    PREF_DEFAULT_1,    PREF_DEFAULT_1,
    PREF_DEFAULT_1,    PREF_DEFAULT_0,    PREF_DEFAULT_1,      PREF_DEFAULT_0,    PREF_DEFAULT_0,    PREF_DEFAULT_0,
    PREF_DEFAULT_0,    PREF_DEFAULT_0,    PREF_DEFAULT_0,      PREF_DEFAULT_1,    PREF_DEFAULT_1,    PREF_DEFAULT_1,
    PREF_DEFAULT_0,    PREF_DEFAULT_1,    PREF_DEFAULT_1,      PREF_DEFAULT_1,    PREF_DEFAULT_1,    PREF_DEFAULT_1,
    PREF_DEFAULT_0,    PREF_DEFAULT_1,    PREF_DEFAULT_1,      PREF_DEFAULT_KEPT, PREF_DEFAULT_1,    PREF_DEFAULT_1,
    PREF_DEFAULT_1,    PREF_DEFAULT_1,    PREF_DEFAULT_1,      PREF_DEFAULT_1,    PREF_DEFAULT_1,    PREF_DEFAULT_1,
    PREF_DEFAULT_0,    PREF_DEFAULT_1,    PREF_DEFAULT_0,      PREF_DEFAULT_0,    PREF_DEFAULT_0,    PREF_DEFAULT_0,
    PREF_DEFAULT_0,    PREF_DEFAULT_0,    PREF_DEFAULT_0,      PREF_DEFAULT_0,    PREF_DEFAULT_0,    PREF_DEFAULT_0,
    PREF_DEFAULT_0,    PREF_DEFAULT_0,    PREF_DEFAULT_KEPT,   PREF_DEFAULT_0,
};
// Each row gives a name, flags, id, location, clamp procedure and mapping procedure. Names may
// repeat, as the two DistrictLastVisitedLanguage rows do, but ids may not, because FindById stops
// at the first match. A strict row needs a clamp procedure, which PrefSetValue asserts. The ranges
// and defaults below are matched to these rows by position.
const PrefValueInfo s_valueInfo[] = {
    {u"AutoTournPartySort", 0, 27, PREF_LOCATION_ACCT, nullptr, PrefUiMappingTable},                 // 0
    {u"ChatState", 0, 16, PREF_LOCATION_LOCAL, nullptr, nullptr},                                    // 1
    {u"ChatTab", 0, 14, PREF_LOCATION_LOCAL, nullptr, nullptr},                                      // 2
    {u"DistrictLastVisitedLanguage", 0, 29, PREF_LOCATION_ACCT, nullptr, nullptr},                   // 3
    {u"DistrictLastVisitedLanguage", 0, 30, PREF_LOCATION_ACCT, nullptr, nullptr},                   // 4
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 31, PREF_LOCATION_ACCT, nullptr, nullptr},   // 5
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 32, PREF_LOCATION_ACCT, nullptr, nullptr},   // 6
    {u"FloaterScale", PREF_VALUE_STRICT, 21, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},          // 7
    {u"FullscreenGamma", 0, 15, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},                       // 8
    {u"InventoryBag", PREF_VALUE_STRICT, 12, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},          // 9
    {u"Language", PREF_VALUE_STRICT, 0, PREF_LOCATION_LOCAL, PrefClampLanguage, nullptr},            // 10
    {u"LanguageAudio", PREF_VALUE_STRICT, 20, PREF_LOCATION_LOCAL, PrefClampLanguageAudio, nullptr}, // 11
    {u"LastDevice", PREF_VALUE_STRICT, 13, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},            // 12
    {u"Refresh", 0, 1, PREF_LOCATION_LOCAL, nullptr, nullptr},                                       // 13
    {u"ScreenSizeX", 0, 2, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},                            // 14
    {u"ScreenSizeY", 0, 3, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},                            // 15
    {u"SkillListFilterRarity", 0, 24, PREF_LOCATION_ACCT, nullptr, PrefUiMappingTable},              // 16
    {u"SkillListSortMethod", 0, 25, PREF_LOCATION_ACCT, nullptr, PrefUiMappingTable},                // 17
    {u"SkillListViewMode", 0, 26, PREF_LOCATION_ACCT, nullptr, PrefUiMappingTable},                  // 18
    {u"SoundQuality", PREF_VALUE_STRICT, 17, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},          // 19
    {u"StorageBagPage", 0, 23, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},                        // 20
    {u"Territory", 0, 22, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},                             // 21
    {u"TextureLod", 0, 4, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},                             // 22
    {u"TexFilterMode", 0, 28, PREF_LOCATION_LOCAL, nullptr, nullptr},                                // 23
    {u"VolBackground", PREF_VALUE_STRICT, 9, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},          // 24
    {u"VolDialog", PREF_VALUE_STRICT, 18, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},             // 25
    {u"VolEffect", PREF_VALUE_STRICT, 10, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},             // 26
    {u"VolMusic", PREF_VALUE_STRICT, 11, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},              // 27
    {u"VolUi", PREF_VALUE_STRICT, 19, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},                 // 28
    {u"Vote", 0, 33, PREF_LOCATION_ACCT, nullptr, nullptr},                                          // 29
    {u"WindowPosX", 0, 5, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},                             // 30
    {u"WindowPosY", 0, 6, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},                             // 31
    {u"WindowSizeX", 0, 7, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},                            // 32
    {u"WindowSizeY", 0, 8, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},                            // 33
    {u"SealedSeed", 0, 34, PREF_LOCATION_LOCAL, nullptr, nullptr},                                   // 34
    {u"SealedCount", 0, 35, PREF_LOCATION_LOCAL, nullptr, nullptr},                                  // 35
    {u"CameraFov", 0, 36, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},                             // 36
    {u"CameraRotationSpeed", 0, 37, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},                   // 37
    {u"ScreenBorderless", 0, 38, PREF_LOCATION_LOCAL, nullptr, nullptr},                             // 38
    {u"VolMaster", PREF_VALUE_STRICT, 39, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},             // 39
    {u"ClockMode", PREF_VALUE_STRICT, 40, PREF_LOCATION_ACCT, PrefClampValue, nullptr},              // 40
};
// The range of each value pref that PrefClampValue applies, by row.
const PrefRange s_valueRange[] = {
    {0u, 4294967295u},
    {0u, 4294967295u},
    {0u, 4294967295u},
    {0u, 4294967295u},
    {0u, 4294967295u},
    {0u, 4294967295u},
    {0u, 4294967295u},
    {0u, 100u},
    {0u, 229376u},
    {0u, 5u},
    {0u, 4294967295u},
    {0u, 4294967295u},
    {0u, 65535u},
    {0u, 4294967295u},
    {640u, 4294967295u},
    {480u, 4294967295u},
    {0u, 4294967295u},
    {0u, 4294967295u},
    {0u, 4294967295u},
    {0u, 4u},
    {0u, 14u},
    {0u, 6u},
    {0u, 2u},
    {0u, 4294967295u},
    {0u, 100u},
    {0u, 100u},
    {0u, 100u},
    {0u, 100u},
    {0u, 100u},
    {0u, 4294967295u},
    {0u, 2147483647u},
    {0u, 2147483647u},
    {20u, 4294967295u},
    {20u, 4294967295u},
    {0u, 4294967295u},
    {0u, 4294967295u},
    {50u, 100u},
    {25u, 175u},
    {0u, 4294967295u},
    {0u, 4294967295u},
    {0u, 2u},
};
// Default of each value pref, by row.
const uint32_t s_valueDefault[] = {
    PREF_VALUE_DEFAULT_MAPPED,
    0u,
    0u,
    18u,
    7u,
    18u,
    7u,
    50u,
    0u,
    1u,
    PREF_VALUE_DEFAULT_USER_LANGUAGE,
    PREF_VALUE_DEFAULT_USER_LANGUAGE,
    0u,
    0u,
    1024u,
    768u,
    PREF_VALUE_DEFAULT_MAPPED,
    PREF_VALUE_DEFAULT_MAPPED,
    PREF_VALUE_DEFAULT_MAPPED,
    2u,
    0u,
    0u,
    PREF_VALUE_DEFAULT_DEVICE,
    0u,
    75u,
    75u,
    75u,
    75u,
    75u,
    0u,
    0u,
    0u,
    1024u,
    768u,
    0u,
    0u,
    75u,
    100u,
    2u,
    100u,
    0u,
};
// The second number is the id and the last the flags that DefaultWindow reads: rows 0 to 50 start
// visible, the rest hidden. Row 70 belongs to the local location and row 93 to the character; a
// change of any other window marks the account location.
const PrefWindowInfo s_windowInfo[] = {
    {0, 49, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 0
    {0, 50, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 1
    {0, 55, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 2
    {0, 44, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 3
    {0, 3, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},   // 4
    {0, 58, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 5
    {0, 103, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT}, // 6
    {0, 0, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},   // 7
    {0, 77, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 8
    {0, 78, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 9
    {0, 7, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},   // 10
    {0, 82, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 11
    {0, 5, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},   // 12
    {0, 48, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 13
    {0, 56, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 14
    {0, 76, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 15
    {0, 54, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 16
    {0, 53, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 17
    {0, 57, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 18
    {0, 59, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 19
    {0, 10, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 20
    {0, 6, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},   // 21
    {0, 60, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 22
    {0, 4, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},   // 23
    {0, 45, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 24
    {0, 61, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 25
    {0, 29, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 26
    {0, 62, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 27
    {0, 11, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 28
    {0, 13, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 29
    {0, 12, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 30
    {0, 8, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},   // 31
    {0, 63, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 32
    {0, 9, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},   // 33
    {0, 1, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},   // 34
    {0, 14, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 35
    {0, 15, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 36
    {0, 28, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 37
    {0, 18, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 38
    {0, 19, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 39
    {0, 20, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 40
    {0, 90, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 41
    {0, 21, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 42
    {0, 22, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 43
    {0, 23, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 44
    {0, 47, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 45
    {0, 24, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 46
    {0, 25, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 47
    {0, 80, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 48
    {0, 26, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 49
    {0, 27, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE_BY_DEFAULT},  // 50
    {0, 68, PREF_LOCATION_ACCT, 0},                               // 51
    {0, 69, PREF_LOCATION_ACCT, 0},                               // 52
    {0, 70, PREF_LOCATION_ACCT, 0},                               // 53
    {0, 31, PREF_LOCATION_ACCT, 0},                               // 54
    {0, 17, PREF_LOCATION_ACCT, 0},                               // 55
    {0, 39, PREF_LOCATION_ACCT, 0},                               // 56
    {0, 81, PREF_LOCATION_ACCT, 0},                               // 57
    {0, 32, PREF_LOCATION_ACCT, 0},                               // 58
    {0, 33, PREF_LOCATION_ACCT, 0},                               // 59
    {0, 93, PREF_LOCATION_ACCT, 0},                               // 60
    {0, 89, PREF_LOCATION_ACCT, 0},                               // 61
    {0, 34, PREF_LOCATION_ACCT, 0},                               // 62
    {0, 42, PREF_LOCATION_ACCT, 0},                               // 63
    {0, 35, PREF_LOCATION_ACCT, 0},                               // 64
    {0, 46, PREF_LOCATION_ACCT, 0},                               // 65
    {0, 36, PREF_LOCATION_ACCT, 0},                               // 66
    {0, 91, PREF_LOCATION_ACCT, 0},                               // 67
    {0, 51, PREF_LOCATION_ACCT, 0},                               // 68
    {0, 65, PREF_LOCATION_ACCT, 0},                               // 69
    {0, 66, PREF_LOCATION_LOCAL, 0},                              // 70
    {0, 85, PREF_LOCATION_ACCT, 0},                               // 71
    {0, 30, PREF_LOCATION_ACCT, 0},                               // 72
    {0, 16, PREF_LOCATION_ACCT, 0},                               // 73
    {0, 84, PREF_LOCATION_ACCT, 0},                               // 74
    {0, 86, PREF_LOCATION_ACCT, 0},                               // 75
    {0, 87, PREF_LOCATION_ACCT, 0},                               // 76
    {0, 88, PREF_LOCATION_ACCT, 0},                               // 77
    {0, 79, PREF_LOCATION_ACCT, 0},                               // 78
    {0, 37, PREF_LOCATION_ACCT, 0},                               // 79
    {0, 64, PREF_LOCATION_ACCT, 0},                               // 80
    {0, 38, PREF_LOCATION_ACCT, 0},                               // 81
    {0, 92, PREF_LOCATION_ACCT, 0},                               // 82
    {0, 52, PREF_LOCATION_ACCT, 0},                               // 83
    {0, 83, PREF_LOCATION_ACCT, 0},                               // 84
    {0, 71, PREF_LOCATION_ACCT, 0},                               // 85
    {0, 72, PREF_LOCATION_ACCT, 0},                               // 86
    {0, 73, PREF_LOCATION_ACCT, 0},                               // 87
    {0, 74, PREF_LOCATION_ACCT, 0},                               // 88
    {0, 75, PREF_LOCATION_ACCT, 0},                               // 89
    {0, 40, PREF_LOCATION_ACCT, 0},                               // 90
    {0, 67, PREF_LOCATION_ACCT, 0},                               // 91
    {0, 43, PREF_LOCATION_ACCT, 0},                               // 92
    {0, 94, PREF_LOCATION_CHAR, 0},                               // 93
    {0, 95, PREF_LOCATION_ACCT, 0},                               // 94
    {0, 96, PREF_LOCATION_ACCT, 0},                               // 95
    {0, 97, PREF_LOCATION_ACCT, 0},                               // 96
    {0, 98, PREF_LOCATION_ACCT, 0},                               // 97
    {0, 99, PREF_LOCATION_ACCT, 0},                               // 98
    {0, 100, PREF_LOCATION_ACCT, 0},                              // 99
    {0, 101, PREF_LOCATION_ACCT, 0},                              // 100
    {0, 102, PREF_LOCATION_ACCT, 0},                              // 101
};
// The position is the slot, and PrefStoreKeyBindings takes the table as a whole, so an entry can
// be changed in place but not inserted or removed. Several slots may hold the same number.
const uint32_t s_defaultKeys[] = {
    137, 148, 208, 160, 147, 5,   6,   7,   8,   175, 158, 11,  12,  149, 195, 192, 174, 161, 190, 19,  // slots 0-
    136, 128, 149, 23,  24,  25,  26,  27,  172, 162, 163, 173, 129, 130, 131, 132, 178, 179, 180, 181, // slots 20-
    184, 228, 141, 135, 116, 116, 116, 116, 48,  164, 165, 166, 167, 168, 169, 170, 171, 57,  116, 116, // slots 40-
    116, 116, 116, 116, 116, 162, 194, 147, 163, 146, 160, 186, 138, 139, 218, 143, 142, 140, 185, 189, // slots 60-
    191, 145, 183, 172, 159, 182, 188, 173, 177, 253, 144, 91,  92,  93,  94,  95,  96,  97,  98,  99,  // slots 80-
    100, 101, 102, 103, 104, 136, 106, 116, 116, 116, 110, 111, 116, 187, 116, 187, 116,                // slots 100-
};

// The arrays take their size from their rows, so these checks turn a missing or extra row into a
// build error. They cannot see two rows that were swapped; the order has to be kept by hand.
static_assert(arrsize(s_enumInfo) == PREF_ENUMS && arrsize(s_enumDefault) == PREF_ENUMS, "enum rows");
static_assert(arrsize(s_flagInfo) == PREF_FLAGS && arrsize(s_flagDefault) == PREF_FLAGS, "flag rows");
static_assert(arrsize(s_stringInfo) == PREF_STRINGS, "string rows");
// Three tables describe one value pref, so a new pref needs a row in each, at the same position.
static_assert(arrsize(s_valueInfo) == PREF_VALUES && arrsize(s_valueRange) == PREF_VALUES &&
                  arrsize(s_valueDefault) == PREF_VALUES,
              "value rows");
static_assert(arrsize(s_windowInfo) == PREF_WINDOWS, "window rows");
// PrefSetAccountDefaults passes this table on with KEYS as its count, so a shorter one would be
// read past its end.
static_assert(arrsize(s_defaultKeys) == KEYS, "key rows");

// Scans the rows in order and returns the first match. The index is set in both cases, to the row
// when found and to count when not, so a caller that ignores the result holds an index out of
// range rather than a wrong pref.
template <class T>
bool FindById(const T* rows, unsigned count, uint32_t id, unsigned* index, T* info) {
    for (unsigned i = 0; i < count; ++i) {
        if (rows[i].id == id) {
            *index = i;
            // The copy is optional: a caller that needs just the index passes null.
            if (info)
                *info = rows[i];
            return true;
        }
    }
    *index = count;
    return false;
}

// Finds the next row of a location, starting with the row at the index itself. The caller starts
// at 0 and adds one after each hit, or it gets the same row again. For the local strings, 0 gives
// row 0, then 1 gives row 2, and 3 ends the walk with false.
template <class T>
bool NextInLocation(const T* rows, unsigned count, unsigned location, unsigned* index, T* info) {
    for (unsigned i = *index; i < count; ++i) {
        if (rows[i].location == location) {
            *index = i;
            if (info)
                *info = rows[i];
            return true;
        }
    }
    *index = count;
    return false;
}

} // namespace

// ---- accessors -----------------------------------------------------------------------------

const PrefEnumInfo& PrefGetEnumInfo(unsigned pref) {
    // Asserts, and where execution goes on falls back to row 0, so the reference is valid for any
    // index. The caller still has to check the bound before it uses the index on its own arrays,
    // as PrefSetEnum does.
    ASSERTMSG(pref < arrsize(s_enumInfo), "pref < arrsize(s_enumInfo)");
    return s_enumInfo[pref < PREF_ENUMS ? pref : 0];
}
const PrefFlagInfo& PrefGetFlagInfo(unsigned pref) {
    ASSERTMSG(pref < arrsize(s_flagInfo), "pref < arrsize(s_flagInfo)");
    // Row 0 is a real account flag, so a caller that ignores the bound would act on that flag's
    // location.
    return s_flagInfo[pref < PREF_FLAGS ? pref : 0];
}
const PrefStringInfo& PrefGetStringInfo(unsigned pref) {
    ASSERTMSG(pref < arrsize(s_stringInfo), "pref < arrsize(s_stringInfo)");
    return s_stringInfo[pref < PREF_STRINGS ? pref : 0];
}
const PrefValueInfo& PrefGetValueInfo(unsigned pref) {
    ASSERTMSG(pref < arrsize(s_valueInfo), "pref < arrsize(s_valueInfo)");
    // Row 0 is a mapped account pref. The Store and Set functions for values therefore return on a
    // bad index before they use the clamp or mapping procedure found here.
    return s_valueInfo[pref < PREF_VALUES ? pref : 0];
}
const PrefWindowInfo& PrefGetWindowInfo(unsigned pref) {
    ASSERTMSG(pref < arrsize(s_windowInfo), "pref < arrsize(s_windowInfo)");
    // DefaultWindow and the window setters take the default visibility and the location from here.
    return s_windowInfo[pref < PREF_WINDOWS ? pref : 0];
}

bool PrefFindFlagInfo(uint32_t id, unsigned* index, PrefFlagInfo* info) {
    // Finds the pref index for an id, which is the step needed when a record names its pref by id.
    return FindById(s_flagInfo, PREF_FLAGS, id, index, info);
}
bool PrefFindValueInfo(uint32_t id, unsigned* index, PrefValueInfo* info) {
    return FindById(s_valueInfo, PREF_VALUES, id, index, info);
}
bool PrefFindWindowInfo(uint32_t id, unsigned* index, PrefWindowInfo* info) {
    return FindById(s_windowInfo, PREF_WINDOWS, id, index, info);
}

bool PrefNextEnumInfo(unsigned location, unsigned* index, PrefEnumInfo* info) {
    // The five walkers share one protocol: start the index at 0, call until the result is false,
    // and add one after each hit.
    return NextInLocation(s_enumInfo, PREF_ENUMS, location, index, info);
}
bool PrefNextFlagInfo(unsigned location, unsigned* index, PrefFlagInfo* info) {
    return NextInLocation(s_flagInfo, PREF_FLAGS, location, index, info);
}
bool PrefNextStringInfo(unsigned location, unsigned* index, PrefStringInfo* info) {
    return NextInLocation(s_stringInfo, PREF_STRINGS, location, index, info);
}
bool PrefNextValueInfo(unsigned location, unsigned* index, PrefValueInfo* info) {
    // The copied row includes the clamp and mapping procedures, but these take the pref index, so
    // the index has to be kept beside the row.
    return NextInLocation(s_valueInfo, PREF_VALUES, location, index, info);
}
bool PrefNextWindowInfo(unsigned location, unsigned* index, PrefWindowInfo* info) {
    return NextInLocation(s_windowInfo, PREF_WINDOWS, location, index, info);
}

const uint32_t* ConstKeyGetDefaultBindings() {
    // Returns the table itself, with KEYS entries and no terminator.
    return s_defaultKeys;
}

// Has to run before PrefInitialize for the mapped defaults to take effect: PrefSetValueFirstMapped
// stores nothing while the table is empty. Registering later does not go back over values already
// stored.
void PrefRegisterUiMappingProc(PrefMappingProc proc) {
    s_uiMappingProc = proc;
}

// ---- clamp procedures ------------------------------------------------------------------------

uint32_t PrefClampValue(unsigned pref, uint32_t value) {
    // The index selects the range row, so the pref being set has to be passed, not its id.
    ASSERTMSG(pref < arrsize(s_valueRange), "pref < arrsize(s_valueRange)");
    if (pref >= PREF_VALUES)
        return value;
    // Out of range on either side goes to the minimum, not to the nearer bound.
    const PrefRange& range = s_valueRange[pref];
    // CameraFov accepts 50 to 100, so 120 becomes 50. A volume of -1 arrives as 4294967295, is
    // above 100 and becomes 0. The minimum itself lies in range, so clamping a second time changes
    // nothing, which PrefSetValue needs because strict values are clamped twice.
    if (value < range.minimum || value > range.maximum)
        return range.minimum;
    return value;
}

uint32_t PrefClampLanguage(unsigned, uint32_t value) {
    constexpr uint32_t LANG_LAST_PLAIN = 10;
    constexpr uint32_t LANG_EXTRA = 17;
    // Accepts 0 to 10 and 17; 12, for example, is replaced by the system's language. The
    // replacement is not trusted either and goes through the support check below.
    if (value != LANG_EXTRA && value > LANG_LAST_PLAIN)
        value = (uint32_t)OsGetUserLanguage();
    // A language without support ends as 0, whether it was asked for or came from the system.
    return LangSupportsAlternate((int)value) ? value : 0;
}

uint32_t PrefClampLanguageAudio(unsigned, uint32_t value) {
    // The upper bound comes first because a larger number would turn negative in the cast to int.
    // What passes must also have its own text.
    if (value <= 0x7FFFFFFFu && LangHasOwnText((int)value))
        return value;
    // Falls back to the text language that belongs to the system's language, not to the language
    // that was asked for.
    return (uint32_t)LangGetTextLanguage(OsGetUserLanguage());
}

// ---- recommended graphics settings --------------------------------------------------------

void PrefGetGraphicsDefaults(bool fromDevice, PrefGraphicsDefaults* out) {
    // Derives recommended settings from a capability word, the video memory and two shader
    // metrics. Defaults are worked out with fromDevice false, so they do not need a device.
    ASSERTMSG(out, "out");
    if (!out)
        return;
    uint32_t caps = 0;
    uint64_t memory = 0;
    // Without a device both metrics stay at 1. That path can then give reflections 0 or 2 but not
    // 1 or 3, and postProcessCapable stays 0 because it needs more than 1.
    uint32_t p = 1, v = 1;
    if (fromDevice) {
        caps = GrDeviceGetMetric(0, GR_METRIC_CAPS);
        memory = GrDeviceGetMetric(0, GR_METRIC_VIDEO_MEMORY);
        p = GrDeviceGetMetric(0, GR_METRIC_SHADER_P);
        v = GrDeviceGetMetric(0, GR_METRIC_SHADER_V);
    } else {
        // Without a device: the adapter's capability word, whose bits the device
        // publishes as its capability metric (not the driver compatibility flags).
        uint32_t adapterMemory = 0;
        // The adapter reports memory in 32 bits, so the size is received in its own variable and
        // widened afterwards. Both variables start at 0, which leads to the lowest settings if
        // nothing is filled in.
        GrGetAdapterCaps(0, 0, 0, nullptr, &caps, &adapterMemory);
        memory = adapterMemory;
    }
    // Bytes to whole MiB, rounded down: 33554432 bytes give 32, and one byte less gives 31, which
    // already misses the reflections limit.
    const uint64_t mib = memory >> 20;
    const bool hw = (caps & 0x100) != 0;
    const bool shaderPixel = (caps & 0x8000) != 0;

    *out = PrefGraphicsDefaults{};
    // Below the limit the field keeps the 0 from the line above. With 32 MiB or more the level
    // follows the metric: 0 gives 1, 1 gives 2, anything higher gives 3.
    if (hw && mib >= 32)
        out->reflections = v < 1 ? 1 : v == 1 ? 2 : 3;
    if (hw && mib >= 16) {
        // With enough memory the lowest terrain level is kept for the case where both metrics are
        // 0. Level 3 needs 33 MiB and the 0x8000 capability; at exactly 32 MiB the result is 2.
        if (p == 0 && v == 0)
            out->terrainQuality = 1;
        else
            out->terrainQuality = (mib >= 33 && shaderPixel) ? 3 : 2;
    } else {
        out->terrainQuality = 1;
    }
    // The limit is strict, unlike that for reflections: 32 MiB gets the lower shadow level and 33
    // MiB the higher one.
    out->shadowQuality = (mib > 32 && v > 0) ? 2 : 1;
    // Both bits of 0x808000 have to be set, so the masked word is compared with the whole mask; a
    // plain non-zero test would accept one of them. As an example, capabilities 0x808100 with 256
    // MiB and no device give reflections 2, terrain 3, shadows 2 and post-processing 1.
    out->postProcess = ((caps & 0x808000) == 0x808000 && mib >= 64 && p >= 1) ? 1 : 0;
    out->postProcessCapable = ((caps & 0x808000) == 0x808000 && p > 1) ? 1 : 0;
    // A higher number goes with less memory: up to 8 MiB gives 2, up to 16 gives 1, more gives 0.
    // The result is stored in TextureLod, whose range is 0 to 2.
    out->textureDetail = mib <= 8 ? 2 : mib <= 16 ? 1 : 0;
}

// ---- defaults ------------------------------------------------------------------------------

void PrefSetAccountDefaults() {
    // Kept flags are skipped so that a reset for another account leaves their current value alone.
    // Passing their marker on would store 2, which counts as set.
    for (unsigned flag = 0; flag < PREF_FLAGS; ++flag) {
        if (s_flagInfo[flag].location != PREF_LOCATION_ACCT || s_flagDefault[flag] == PREF_DEFAULT_KEPT)
            continue;
        // All defaults are stored with mark false. Otherwise applying them would make the location
        // dirty and schedule a write of the defaults over what was saved.
        PrefStoreFlag(flag, s_flagDefault[flag], false);
    }
    for (unsigned pref = 0; pref < PREF_STRINGS; ++pref)
        if (s_stringInfo[pref].location == PREF_LOCATION_ACCT)
            PrefStoreString(pref, u"", false);
    // This loop touches just the prefs whose default comes from a mapping table. The plain
    // defaults of the four last visited districts are applied by PrefSetLocalDefaults, so an
    // account reset leaves those districts as they are.
    for (unsigned pref = 0; pref < PREF_VALUES; ++pref) {
        if (s_valueInfo[pref].location != PREF_LOCATION_ACCT)
            continue;
        if (s_valueDefault[pref] == PREF_VALUE_DEFAULT_MAPPED)
            PrefSetValueFirstMapped(pref, false);
    }
    // The default of this pref is a plain 0, which the loop above passes over, so it is set by
    // name.
    PrefStoreValue(PREF_VALUE_CLOCK_MODE, 0, false);
    // The bindings have no definition row of their own. Storing them also updates the frame's
    // remap table when they differ from the current ones.
    PrefStoreKeyBindings(KEYS, s_defaultKeys, false);
}

void PrefSetCharacterDefaults() {
    // Of the character prefs this resets the flags; the one character window is covered by
    // PrefResetWindows, which PrefInitialize and PrefResetAccountChar call first. Table entries
    // are passed on unchecked, so a character row may hold only the plain 0 or 1.
    for (unsigned flag = 0; flag < PREF_FLAGS; ++flag)
        if (s_flagInfo[flag].location == PREF_LOCATION_CHAR)
            PrefStoreFlag(flag, s_flagDefault[flag], false);
}

// The graphics prefs are answered before the table is read, because their rows hold the marker
// -100. A new device-dependent enum needs its own case here, or the marker would be returned as if
// it were a value.
static int32_t EnumDefault(unsigned pref, const PrefGraphicsDefaults& graphics) {
    if (pref >= PREF_ENUMS)
        return 0;
    if (pref == PREF_ENUM_REFLECTIONS)
        return (int32_t)graphics.reflections;
    if (pref == PREF_ENUM_TERRAIN_QUALITY)
        return (int32_t)graphics.terrainQuality;
    if (pref == PREF_ENUM_SHADOW_QUALITY)
        return (int32_t)graphics.shadowQuality;
    return s_enumDefault[pref];
}

int32_t PrefGetEnumDefault(unsigned pref) {
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    PrefGraphicsDefaults graphics;
    // Uses the adapter path, as PrefSetLocalDefaults does, so both give the same default on the
    // same machine. The adapter is asked on each call, so a caller that needs many defaults should
    // not loop over this.
    PrefGetGraphicsDefaults(false, &graphics);
    return EnumDefault(pref, graphics);
}

// The value pref of the game window's kind (0 framed, 1 and 2 borderless).
constexpr unsigned VALUE_SCREEN_BORDERLESS = 38;

void PrefSetLocalDefaults() {
    const uint32_t user = (uint32_t)OsGetUserLanguage();
    // Both stores go through the clamp procedures of their rows, so a system language the game
    // does not support is replaced before it is kept. The two prefs can end up different, because
    // the rules for text and audio differ.
    PrefStoreValue(PREF_VALUE_LANGUAGE, user, false);
    PrefStoreValue(PREF_VALUE_LANGUAGE_AUDIO, user, false);

    PrefGraphicsDefaults graphics;
    // Fetched once and used for the enums, the post-processing flag and the texture detail, so
    // these come from the same reading of the adapter.
    PrefGetGraphicsDefaults(false, &graphics);
    // Every enum row belongs to the local location, so no location test is needed; an account enum
    // would need one here. The index is found from the value, which for UiScale turns 0 into index
    // 1.
    for (unsigned pref = 0; pref < PREF_ENUMS; ++pref)
        PrefStoreEnum(pref, EnumDefault(pref, graphics), false);
    for (unsigned flag = 0; flag < PREF_FLAGS; ++flag) {
        if (s_flagInfo[flag].location != PREF_LOCATION_LOCAL)
            continue;
        // The post-processing row is the one that carries the device marker. The marker has to be
        // replaced here, since 3 would count as a set flag whatever the hardware reports.
        uint32_t value = s_flagDefault[flag] == PREF_DEFAULT_DEVICE ? graphics.postProcess : s_flagDefault[flag];
        PrefStoreFlag(flag, value, false);
    }
    for (unsigned pref = 0; pref < PREF_STRINGS; ++pref)
        if (s_stringInfo[pref].location == PREF_LOCATION_LOCAL)
            PrefStoreString(pref, u"", false);
    // Writes the table default of the borderless pref, 2, which the desktop case after the loop
    // then replaces with 0; moving that case before the loop would undo it.
    for (unsigned pref = 0; pref < PREF_VALUES; ++pref) {
        const uint32_t value = s_valueDefault[pref];
        if (value == PREF_VALUE_DEFAULT_USER_LANGUAGE || value == PREF_VALUE_DEFAULT_MAPPED)
            continue; // set above, or an account pref
        // Local rows take their table number or the recommended texture detail, and still pass
        // through their clamp, so a default outside its own range would become the minimum. The
        // branch below adds rows 3 to 6, which are account prefs and would otherwise get no
        // default.
        if (s_valueInfo[pref].location == PREF_LOCATION_LOCAL)
            PrefStoreValue(pref, value == PREF_VALUE_DEFAULT_DEVICE ? graphics.textureDetail : value, false);
        else if (pref >= 3 && pref <= 6)
            PrefStoreValue(pref, value, false); // the districts last visited
    }
    // On a desktop the game window of a first start is an ordinary window with the
    // desktop's frame, which the player moves, sizes and closes as any other; the
    // borderless kinds cover the screen and leave only the window manager's keys to
    // leave them. A kind the player chose is read over this from the stored values.
    if (OsWindowOnDesktop())
        PrefStoreValue(VALUE_SCREEN_BORDERLESS, 0, false);
}
