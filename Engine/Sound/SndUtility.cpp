// SndUtility: sound categories.
//
// A category groups sounds under one volume offset, one reverb send and one allowed
// count of playing sounds that follows the load factor. Categories come from the
// category init file (a UTF-16 profile from the data archive, one section a category)
// and live, by id, for the whole run. A category nobody defined is made on first use:
// with the built-in counts when no file was read, with every value 0 (its sounds never
// play) when a file was read and left it out.
//
// The file comes from outside: its numbers are clamped on reading so that the sums of
// the attenuation rule and the count formula stay inside 32 bits, a sound type beyond
// the five types is refused, and a section whose name does not fit is skipped. Game
// thread only.
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Engine/Sound/SndLocal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t CATEGORY_MAX_VOLUME = 100000;
constexpr int32_t CATEGORY_MAX_COUNT = 65535;
constexpr int32_t CATEGORY_DEFAULT_EFFECTS = -10000;
// Categories made on first use when no file was read.
constexpr int32_t CATEGORY_UNREAD_MIN = 4;
constexpr int32_t CATEGORY_UNREAD_ALLOWED = 8;
constexpr int32_t CATEGORY_UNREAD_MAX = 12;

struct CategoryState {
    bool fileRead;
    bool solo;     // some category has Solo set
    uint32_t file; // archive id of the last file asked for (0: none or a disk path)
    unsigned loads;
};
CategoryState s_cat;

THash<SndCategory>& Categories() {
    static THash<SndCategory> s_categories(HASH_OFFSET(SndCategory, m_link));
    return s_categories;
}

// Letter codes: j/k, q/v and x/z share a code.
const uint8_t s_letterCode[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                                  12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};

int32_t Clamp(int32_t value, int32_t limit) {
    return value < -limit ? -limit : value > limit ? limit : value;
}

SndCategory* Create(uint32_t id, const char* name) {
    SndCategory* category = new SndCategory;
    category->m_id = id;
    HashLinkInit(&category->m_link);
    if (name)
        snprintf(category->m_name, sizeof(category->m_name), "%s", name);
    Categories().Add(category, HashKeyDword(id));
    return category;
}

void ReadSection(HProfile profile, const char16_t* section) {
    char name[SND_CATEGORY_NAME_CHARS];
    if (StrLen(section) >= SND_CATEGORY_NAME_CHARS) {
        LogMsg(LOG_ERROR, u"Sound: Category name '%s' is longer than seven characters", section);
        return;
    }
    for (unsigned i = 0;; ++i) {
        // Only lower-case letters count in the id; other characters count as 0, so a
        // character beyond ASCII stands in the name as '?'.
        name[i] = section[i] < 0x80 ? (char)section[i] : '?';
        if (!section[i])
            break;
    }
    uint32_t id = SndCategoryId(name);
    SndCategory* category = SndCategoryFindExisting(id);
    if (!category)
        category = Create(id, name);
    category->m_volume = Clamp(ProfileGetInt(profile, section, u"Volume", 0, 0), CATEGORY_MAX_VOLUME);
    category->m_effects =
        Clamp(ProfileGetInt(profile, section, u"Effects", CATEGORY_DEFAULT_EFFECTS, 0), CATEGORY_MAX_VOLUME);
    category->m_minSounds = Clamp(ProfileGetInt(profile, section, u"MinSounds", 4, 0), CATEGORY_MAX_COUNT);
    category->m_maxSounds = Clamp(ProfileGetInt(profile, section, u"MaxSounds", 8, 0), CATEGORY_MAX_COUNT);
    category->m_allowed = category->m_maxSounds;
    int32_t type = ProfileGetInt(profile, section, u"SoundType", 0, 0);
    if (type < 0 || type >= (int32_t)SND_NUM_TYPES) {
        LogMsg(LOG_ERROR, u"Sound: Category '%s' has sound type %d, which does not exist", section, type);
        type = 0;
    }
    category->m_soundType = (uint32_t)type;
    category->m_3dMode = (uint32_t)ProfileGetInt(profile, section, u"3DMode", 0, 0);
    category->m_solo = ProfileGetInt(profile, section, u"Solo", 0, 0) ? 1 : 0;
    category->m_mute = ProfileGetInt(profile, section, u"Mute", 0, 0) ? 1 : 0;
    if (category->m_solo)
        s_cat.solo = true;
}

} // namespace

// ---- category record ----------------------------------------------------------------------------

int32_t SndCategory::GetVolume() {
    return m_volume;
}
int32_t SndCategory::GetEffects() {
    return m_effects;
}
int32_t SndCategory::GetAllowed() {
    return m_allowed;
}
int32_t SndCategory::GetNumPlaying() {
    return m_playing;
}
void SndCategory::AddPlaying() {
    ++m_playing;
}
void SndCategory::RemovePlaying() {
    ASSERTMSG(m_playing, "m_category->GetNumPlaying()");
    if (m_playing)
        --m_playing;
}
uint32_t SndCategory::GetSoundType() {
    return m_soundType;
}
uint32_t SndCategory::Get3dMode() {
    return m_3dMode;
}
uint32_t SndCategory::GetSolo() {
    return m_solo;
}
uint32_t SndCategory::GetMute() {
    return m_mute;
}
const char* SndCategory::GetName() {
    return m_name;
}

// ---- categories ---------------------------------------------------------------------------------

uint32_t SndCategoryId(const char* name) {
    uint32_t code[7] = {};
    uint32_t factor[7] = {1, 1, 1, 1, 1, 1, 1};
    for (unsigned i = 0; i < 7 && name && name[i]; ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') {
            code[i] = s_letterCode[c - 'a'];
            factor[i] = 23;
        }
    }
    uint32_t id = code[6];
    for (int i = 5; i >= 0; --i)
        id = code[i] + factor[i] * id;
    return SND_CATEGORY_ID_BASE + id;
}

void SndCategoryLoad(const char16_t* path) {
    ++s_cat.loads;
    s_cat.file = path && *path ? ExtractArchiveFileId(path, nullptr) : 0;
    s_cat.fileRead = false;
    HProfile profile = SndProfileOpen(path, "category");
    if (!profile)
        return;
    s_cat.fileRead = true;
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections))
        ReadSection(profile, section);
    HandleClose(sections);
    HandleClose(profile);
}

SndCategory* SndCategoryFindExisting(uint32_t id) {
    return (SndCategory*)HashFindRaw(
        &Categories(), HashKeyDword(id),
        [](const void* e, const void* k) { return ((const SndCategory*)e)->m_id == *(const uint32_t*)k; }, &id);
}

SndCategory* SndCategoryFind(uint32_t id) {
    if (SndCategory* category = SndCategoryFindExisting(id))
        return category;
    SndCategory* category = Create(id, id == SND_CATEGORY_DEFAULT ? "default" : nullptr);
    if (!s_cat.fileRead) {
        category->m_effects = CATEGORY_DEFAULT_EFFECTS;
        category->m_minSounds = CATEGORY_UNREAD_MIN;
        category->m_allowed = CATEGORY_UNREAD_ALLOWED;
        category->m_maxSounds = CATEGORY_UNREAD_MAX;
    }
    return category;
}

void SndCategoryRecount(float loadFactor) {
    for (SndCategory* c = Categories().Head(); c; c = Categories().Next(c)) {
        if (c->m_mute || (s_cat.solo && !c->m_solo)) {
            c->m_allowed = 0;
            continue;
        }
        // Both counts are clamped on reading, so the sum stays far inside a float's
        // exact integers and an int's range.
        float wanted = (float)c->m_minSounds + (float)(c->m_maxSounds - c->m_minSounds) * loadFactor;
        int32_t n = (int32_t)MathRound(wanted);
        if (std::abs(n - c->m_allowed) > 1)
            c->m_allowed = n;
    }
}

void SndCategoryUpdateAll() {
    SndCategoryRecount(SndGetLoadFactor());
}

// The shutdown ends every sound first, so nothing points at a category any more; a
// later start reads the file again or makes them on first use.
void SndCategoryFree() {
    while (SndCategory* c = Categories().Head()) {
        Categories().Remove(c);
        delete c;
    }
    s_cat.fileRead = false;
    s_cat.solo = false;
}

void SndCategoryResetForTests() {
    SndCategoryFree();
    s_cat = CategoryState{};
}

uint32_t SndSeamGetCategoryFile() {
    return s_cat.file;
}

unsigned SndCategoryLoadCount() {
    return s_cat.loads;
}
