// AvCharAnim: the character animation table, the weapon styles and the animation sets.
//
// A set indexes one model file's sequences by key (runs of equal keys form groups) and
// remembers, per (weapon style, animation), which group answered, so each pair is
// resolved once per set. Sets are shared by every model of the same file name (compared
// without case) and kept by the cache for 60 s after their last user; purges run at
// most every 15 s. Cache entries hold 0 for unresolved, 0xFFFF for no sequence and
// group + 1 otherwise, so every group of a large model (more than 255 groups) is
// found and a group 0 is remembered too. Game thread only.
#include "Game/AgentView/AvLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Has to be 0, because m_styleCache starts zero-filled and a new set must read as wholly
// unresolved.
constexpr uint16_t CACHE_UNRESOLVED = 0;
constexpr uint16_t CACHE_NONE = 0xFFFF;
// The last group index is then 0xFFFD, stored as 0xFFFE, so no real group can be read back as
// CACHE_NONE.
constexpr uint32_t MAX_GROUPS = 0xFFFE; // entries keep group + 1 below 0xFFFF
constexpr uint32_t PURGE_INTERVAL_MS = 15000;
constexpr uint32_t IDLE_LIFETIME_MS = 60000;
constexpr unsigned STYLE_PREFERENCES = 8;

// One style: the letter that goes into its sequence keys, and the styles to borrow from, best
// first. The order holds row numbers of kStyles, and its first entry is the row's own number; the
// exact-style lookup and CharAnimFindVariant both rely on that.
struct WeaponStyle {
    char letter;
    uint8_t order[STYLE_PREFERENCES];
};
// The row position is the style number used throughout, so a moved or inserted row means
// renumbering every order list.
const WeaponStyle kStyles[CHAR_WEAPON_STYLES] = {
    {'u', {0, 1, 9, 5, 3, 4, 8, 7}}, {'s', {1, 9, 5, 0, 3, 4, 8, 7}},  {'w', {2, 1, 9, 5, 0, 3, 4, 7}},
    {'h', {3, 4, 2, 1, 9, 0, 8, 7}}, {'b', {4, 1, 2, 9, 0, 3, 8, 7}},  {'t', {5, 1, 7, 8, 0, 4, 3, 9}},
    {'p', {6, 3, 4, 0, 1, 8, 7, 9}}, {'r', {7, 1, 2, 8, 9, 0, 4, 3}},  {'c', {8, 7, 1, 2, 9, 0, 3, 4}},
    {'d', {9, 1, 2, 5, 0, 3, 8, 4}}, {'y', {10, 3, 8, 2, 1, 0, 7, 9}}, {'a', {11, 5, 1, 8, 2, 7, 3, 9}},
};

// Keeps the key's bits but gives them the signed type of the row, where real keys stand beside
// small negative ids such as -3, which AvSeqFallback receives like the others.
constexpr int32_t K(uint32_t key) {
    return (int32_t)key;
}
constexpr int32_t NONE = -1;
// id: keys, priority, exact style, flags cleared on leaving, flags set, keeps 0x20, blend.
const CharAnimRow kRows[CHAR_ANIMATIONS] = {
    {{K(0x33E48DF5), NONE}, 0x0, 0, 0x0, 0x0, false, 0},
    {{K(0x33E48D3C), NONE}, 0x0, 0, 0x0, 0x0, false, 0},
    {{K(0x33E46F23), NONE}, 0x0, 0, 0x0, 0x0, false, 0},
    {{K(0x3712868A), NONE}, 0x1, 0, 0x0, 0x0, true, 0},
    {{K(0x372F7BDC), NONE}, 0x10, 0, 0x0, 0x0, false, 4},
    {{K(0x370D234D), K(0x33E3FEA7)}, 0x10, 0, 0x0, 0x0, false, 4},
    {{K(0x33E46E31), NONE}, 0x10, 0, 0x0, 0x0, false, 4},
    {{K(0x37128598), NONE}, 0x11, 0, 0x0, 0x0, true, 4},
    {{K(0x31B7057B), NONE}, 0x18, 0, 0x0, 0x0, false, 4},
    {{K(0x372F7CCE), NONE}, 0x18, 0, 0x0, 0x0, false, 4},
    {{K(0x300025FB), NONE}, 0x18, 0, 0x0, 0x0, false, 4},
    {{K(0x370D243F), NONE}, 0x18, 0, 0x0, 0x0, false, 4},
    {{-3, NONE}, 0x20, 0, 0x2, 0x0, false, 4},
    {{-3, NONE}, 0x20, 0, 0x2, 0x0, false, 0},
    {{K(0x3001CE8E), NONE}, 0x30, 0, 0x0, 0x0, false, 4},
    {{K(0x30022D0D), NONE}, 0x30, 0, 0x0, 0x0, false, 4},
    {{K(0x33BBD495), NONE}, 0x30, 0, 0x0, 0x0, false, 4},
    {{K(0x365BE353), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x337428C9), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x3712C1C2), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x372C6088), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x365BD0E4), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x37136D6F), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x372D0C35), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x365BEA51), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x304ED229), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x304FEF53), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x371386DC), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x372D25A2), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x35A3BF31), K(0x00000000)}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x365BF223), K(0x37316AC3)}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x36FF1A97), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x304FEF10), NONE}, 0x40, 0, 0x8, 0x0, false, 0},
    {{K(0x35B1C59C), NONE}, 0x50, 0, 0x0, 0x0, false, 4},
    {{K(0x33D7112B), K(0x300F0B66)}, 0x50, 0, 0x400, 0x0, false, 4},
    {{K(0x3712868A), NONE}, 0x110, 0, 0x0, 0x20, false, 0},
    {{K(0x30321B82), NONE}, 0x110, 0, 0x1, 0x0, false, 0},
    {{K(0x3158BD67), NONE}, 0x110, 0, 0x1, 0x0, false, 0},
    {{K(0x36557AF2), NONE}, 0x110, 0, 0x1, 0x0, false, 0},
    {{K(0x3719E6E0), NONE}, 0x110, 0, 0x1, 0x0, false, 0},
    {{K(0x305EA15B), NONE}, 0x110, 0, 0x0, 0x0, false, 0},
    {{K(0x337C96C1), NONE}, 0x120, 0, 0x0, 0x20, false, 4},
    {{K(0x3001DCFE), NONE}, 0x120, 0, 0x0, 0x20, false, 4},
    {{K(0x3011E7B1), NONE}, 0x120, 0, 0x0, 0x20, false, 4},
    {{K(0x34D2901F), NONE}, 0x120, 1, 0x0, 0x20, false, 4},
    {{-4, NONE}, 0x120, 0, 0x0, 0x0, false, 4},
    {{K(0x34249693), NONE}, 0x120, 0, 0x1, 0x0, false, 4},
    {{K(0x35621277), NONE}, 0x120, 0, 0x1, 0x0, false, 4},
    {{K(0x30398267), NONE}, 0x120, 0, 0x1, 0x0, false, 4},
    {{K(0x3160244C), NONE}, 0x120, 0, 0x1, 0x0, false, 4},
    {{K(0x305009BE), NONE}, 0x120, 0, 0x1, 0x0, false, 4},
    {{K(0x3176ABA3), NONE}, 0x120, 0, 0x1, 0x0, false, 4},
    {{K(0x37306E37), K(0x30500FF1)}, 0x120, 0, 0x1, 0x0, false, 4},
    {{K(0x338019B5), NONE}, 0x180, 0, 0x0, 0x0, false, 4},
    {{K(0x36738A6D), NONE}, 0x180, 0, 0x0, 0x0, false, 4},
    {{K(0x338019B5), K(0x36D2D133)}, 0x200, 0, 0x410, 0x0, false, 4},
    {{K(0x3001EFF5), NONE}, 0x201, 0, 0x410, 0x0, false, 4},
    {{K(0x33E47BF0), NONE}, 0x200, 0, 0x410, 0x0, false, 0},
    {{K(0x33D7112B), K(0x300F0B66)}, 0x201, 0, 0x410, 0x0, false, 4},
    {{-2, NONE}, 0x300, 0, 0x0, 0x0, false, 4},
    {{-2, NONE}, 0x300, 0, 0x0, 0x0, false, 0},
    {{K(0x30213BC4), NONE}, 0x500, 0, 0x0, 0x0, false, 7},
    {{K(0x30213BC4), NONE}, 0x500, 0, 0x400, 0x0, false, 4},
};

// Must stay in ascending order, because Build looks keys up here with a binary search.
const uint32_t kSpecialKeys[6] = {0x3036F616, 0x313AC9D1, 0x358F8A7B, 0x48A1B171, 0x5E4178FF, 0xBEC590C6};

// A run of neighbouring sequences with one key: first is the model's own sequence index, so it
// stays valid after the groups are sorted.
struct SeqGroup {
    uint32_t key;
    uint32_t first;
    uint32_t count;
};

} // namespace

// One reference belongs to the cache and one to each user, so a count of 1 means that nobody uses
// the set.
class CharAnimSet : public CHandleObject {
public:
    // Already folded; it must stay equal to the key in byName, since Destroy erases the entry by
    // it.
    std::u16string m_fileName;
    // Indexed by style + CHAR_WEAPON_STYLES * animation. Entries are positions in m_groups, so
    // m_groups may not be reordered once a lookup has run.
    uint16_t m_styleCache[CHAR_ANIMATIONS * CHAR_WEAPON_STYLES] = {};
    std::vector<SeqGroup> m_groups; // sorted by key
    std::vector<uint32_t> m_specialKeys;
    std::vector<uint32_t> m_attachKeys; // sorted
    // True exactly while the set is in the cache's idle list; the two must change together.
    bool m_idle = false;
    // Written when the set becomes idle, and only read for sets in the idle list.
    uint32_t m_lastUse = 0;
};

namespace {

struct Cache {
    // 0 means that no purge has run yet.
    uint32_t lastPurge = 0;
    std::vector<CharAnimSet*> idle; // oldest first
    std::unordered_map<std::u16string, CharAnimSet*> byName;
    unsigned builds = 0;
};
Cache* s_cache;

// Created on first use and freed by CharAnimShutdown; a call after that starts an empty cache.
Cache& TheCache() {
    if (!s_cache)
        s_cache = new Cache();
    return *s_cache;
}

std::u16string Folded(const char16_t* name) {
    std::u16string folded(name);
    for (char16_t& c : folded) {
        // Only A to Z are folded; accented and other letters still have to match exactly.
        if (c >= u'A' && c <= u'Z')
            c = (char16_t)(c - u'A' + u'a');
    }
    return folded;
}

void Unidle(CharAnimSet* set) {
    if (!set->m_idle)
        return;
    std::vector<CharAnimSet*>& idle = TheCache().idle;
    // The erase needs the find to succeed, which the m_idle test above ensures.
    idle.erase(std::find(idle.begin(), idle.end(), set));
    set->m_idle = false;
}

// The cache's reference goes with the set.
void Destroy(CharAnimSet* set) {
    // The entry goes first, while the set that owns the name string is still alive.
    TheCache().byName.erase(set->m_fileName);
    // The set is deleted directly rather than through a release, so the count is zeroed by hand.
    set->m_refCount.store(0);
    delete set;
}

// Runs only from CharAnimSetGet and CharAnimSetRelease, so an idle set can outlive its 60 s until
// the next such call.
void Purge() {
    Cache& cache = TheCache();
    const uint32_t now = TimeGetMs();
    // The signed difference survives the wrap of the millisecond counter: from 0xFFFFFF00 to 0x100
    // gives 512 ms.
    if (cache.lastPurge && (int32_t)(now - cache.lastPurge) < (int32_t)PURGE_INTERVAL_MS)
        return;
    // A clock reading of 0 is stored as 1, since 0 would read as never purged.
    cache.lastPurge = now ? now : 1;
    for (size_t i = 0; i < cache.idle.size();) {
        CharAnimSet* set = cache.idle[i];
        if ((int32_t)(now - set->m_lastUse) > (int32_t)IDLE_LIFETIME_MS) {
            // The next set slides into position i, so i is not advanced here.
            cache.idle.erase(cache.idle.begin() + (ptrdiff_t)i);
            set->m_idle = false;
            Destroy(set);
        } else {
            ++i;
        }
    }
}

// Returns the set without setting its reference count; CharAnimSetGet does that once the set is in
// the cache.
CharAnimSet* Build(HModel model, const std::u16string& name, bool special) {
    CharAnimSet* set = new CharAnimSet();
    set->m_fileName = name;
    TArray<uint32_t> keys;
    ModelGetSequenceIds(model, &keys);
    for (unsigned i = 0; i < keys.Count(); ++i) {
        // Only neighbours merge: ids A, A, B give {A, first 0, count 2} and {B, first 2, count 1}.
        // This comes before the limit check, so a run that has begun is still counted in full.
        if (!set->m_groups.empty() && set->m_groups.back().key == keys[i]) {
            ++set->m_groups.back().count;
            continue;
        }
        if (set->m_groups.size() >= MAX_GROUPS) {
            LogMsgAnsi(1, "AgentView: model %S has more than %u sequence groups; the rest are not indexed",
                       (const char16_t*)name.c_str(), (unsigned)MAX_GROUPS);
            break;
        }
        set->m_groups.push_back(SeqGroup{keys[i], i, 1});
    }
    ArrayClear(&keys);
    // FindKey and FindGroup search by halving and need this order. Being stable, the sort leaves
    // separate runs of one key in model order, so the earliest run is the one found.
    std::stable_sort(set->m_groups.begin(), set->m_groups.end(),
                     [](const SeqGroup& a, const SeqGroup& b) { return a.key < b.key; });
    if (special) {
        for (const SeqGroup& group : set->m_groups) {
            // The remainder recovers the letter digit that CharAnimStyleKey added. Base key
            // 0x30000000 with 'e' gives 0x30000004, and its remainder is 4; keys with another
            // digit skip the search.
            if ((group.key - 0x30000000u) % 23u == 4u &&
                std::binary_search(std::begin(kSpecialKeys), std::end(kSpecialKeys), group.key))
                set->m_specialKeys.push_back(group.key);
        }
    }
    TArray<uint32_t> attach;
    ModelGetActionPointKeys(model, &attach);
    set->m_attachKeys.assign(attach.Data(), attach.Data() + attach.Count());
    ArrayClear(&attach);
    std::sort(set->m_attachKeys.begin(), set->m_attachKeys.end());
    ++TheCache().builds;
    return set;
}

// Stores the group of the style key in the entry; false when the model has none.
bool FindKey(CharAnimSet* set, unsigned entry, unsigned style, uint32_t key) {
    // The style here is the one being tried, while the entry belongs to the style that was asked
    // for, so a borrowed group is remembered under the asker.
    const uint32_t styleKey = CharAnimStyleKey(key, kStyles[style].letter);
    auto it = std::lower_bound(set->m_groups.begin(), set->m_groups.end(), styleKey,
                               [](const SeqGroup& g, uint32_t k) { return g.key < k; });
    if (it == set->m_groups.end() || it->key != styleKey)
        return false;
    set->m_styleCache[entry] = (uint16_t)(it - set->m_groups.begin() + 1);
    return true;
}

// Takes a finished style key and leaves the style cache alone, unlike FindKey. The pointer is good
// only while the set lives.
const SeqGroup* FindGroup(const CharAnimSet* set, uint32_t key) {
    auto it = std::lower_bound(set->m_groups.begin(), set->m_groups.end(), key,
                               [](const SeqGroup& g, uint32_t k) { return g.key < k; });
    return it != set->m_groups.end() && it->key == key ? &*it : nullptr;
}

} // namespace

const CharAnimRow* CharAnimGetRow(unsigned animation) {
    return animation < CHAR_ANIMATIONS ? &kRows[animation] : nullptr;
}

uint32_t CharAnimStyleKey(uint32_t key, char letter) {
    const int c = (unsigned char)letter;
    // Packs 26 letters into digits 0 to 22, so that 23 * key + digit keeps the letters of one key
    // apart. Three letters share a digit: k with j (9), v with q (15) and z with x (21). For
    // example 'u' is 20 - 1 = 19 and 'y' is 24 - 2 = 22.
    const int d = c - 'a' - (c >= 'k') - (c >= 'v') - 4 * (c == 'v') - (c >= 'z') - (c == 'z');
    // Unsigned arithmetic wraps on purpose: 23 * 0x30000000 is cut to 0x50000000, and the
    // subtraction brings it back to 0x30000000, so style keys start where base keys do.
    return 23u * key + (uint32_t)d - 0x20000000u;
}

char CharAnimStyleLetter(unsigned style) {
    return style < CHAR_WEAPON_STYLES ? kStyles[style].letter : 0;
}

// The caller owns one reference to the result and gives it back with CharAnimSetRelease.
// buildSpecialKeys counts only when the set is built; a cached set is returned as it is.
CharAnimSet* CharAnimSetGet(HModel model, bool buildSpecialKeys) {
    if (!model)
        return nullptr;
    // Must come before the search below, because a purge can erase entries of byName and delete
    // the set just found.
    Purge();
    char16_t name[260] = {};
    ModelGetFileName(model, 260, name);
    const std::u16string key = Folded(name);
    Cache& cache = TheCache();
    auto found = cache.byName.find(key);
    CharAnimSet* set;
    if (found != cache.byName.end()) {
        set = found->second;
        // A set in use must leave the idle list, or a later purge would delete it under its user.
        Unidle(set);
        set->m_refCount.fetch_add(1);
    } else {
        set = Build(model, key, buildSpecialKeys);
        cache.byName[key] = set;
        // One reference for the cache and one for the caller.
        set->m_refCount.store(2);
    }
    return set;
}

void CharAnimSetRelease(CharAnimSet* set) {
    if (!set)
        return;
    // Runs while the caller's reference still counts, so this set is not idle and cannot be purged
    // here.
    Purge();
    const int32_t left = set->m_refCount.fetch_sub(1) - 1;
    // A matched release leaves at least the cache's reference; this branch is reached when that
    // one is given up too.
    if (left <= 0) {
        Unidle(set);
        Destroy(set);
    } else if (left == 1 && !set->m_idle) {
        // Only the cache's reference is left, so the idle time starts now. Adding at the back
        // keeps the list in order of age.
        set->m_idle = true;
        set->m_lastUse = TimeGetMs();
        TheCache().idle.push_back(set);
    }
}

bool CharAnimLookup(CharAnimSet* set, unsigned style, unsigned animation, int32_t* key, int32_t* index) {
    *key = -1;
    *index = 0;
    if (!set || style >= CHAR_WEAPON_STYLES || animation >= CHAR_ANIMATIONS)
        return false;
    const unsigned entry = style + CHAR_WEAPON_STYLES * animation;
    // Failures are cached as well, so the search below runs once per pair whatever its outcome.
    if (set->m_styleCache[entry] == CACHE_UNRESOLVED) {
        const CharAnimRow& row = kRows[animation];
        bool found = false;
        // Three nested choices, the first hit winning: the row's key, then its fallbacks, then the
        // styles. A fallback is reached only after the styles allowed for the previous attempt
        // have failed.
        for (unsigned k = 0; k < 2 && !found; ++k) {
            if (row.key[k] == NONE && k == 1)
                break;
            for (unsigned attempt = 0; attempt <= SEQ_FALLBACKS && !found; ++attempt) {
                const int32_t fallback = AvSeqFallback((uint32_t)row.key[k], attempt);
                if (fallback == -1)
                    continue;
                // An exact-style row tries just its own style, order[0], on the first attempt;
                // later attempts may borrow from any style.
                const unsigned n = attempt == 0 && row.exactStyle ? 1 : STYLE_PREFERENCES;
                bool tried[CHAR_WEAPON_STYLES] = {};
                for (unsigned p = 0; p < n && !found; ++p) {
                    const unsigned preferred = kStyles[style].order[p];
                    tried[preferred] = true;
                    found = FindKey(set, entry, preferred, (uint32_t)fallback);
                }
                // Styles missing from the preference list come last, in table order: style 0
                // prefers 0, 1, 9, 5, 3, 4, 8, 7 and then tries 2, 6, 10 and 11. With n of 1 the
                // loop is skipped.
                for (unsigned other = 0; n > 1 && other < CHAR_WEAPON_STYLES && !found; ++other) {
                    if (!tried[other])
                        found = FindKey(set, entry, other, (uint32_t)fallback);
                }
            }
        }
        if (!found)
            set->m_styleCache[entry] = CACHE_NONE;
    }
    const uint16_t cached = set->m_styleCache[entry];
    if (cached == CACHE_NONE)
        return false;
    // The group is cached but the pick within it is not: first 5 with count 3 yields 5, 6 or 7
    // anew on each call.
    const SeqGroup& group = set->m_groups[cached - 1u];
    *key = (int32_t)group.key;
    *index = (int32_t)(group.count < 2 ? group.first : group.first + RandomGet() % group.count);
    return true;
}

bool CharAnimFindVariant(CharAnimSet* set, unsigned style, uint32_t key, int32_t* index) {
    *index = 0;
    if (!set || style >= CHAR_WEAPON_STYLES)
        return false;
    // Own letter, the two next preferences, then digit 19, which is the letter 'u'. Style 2 thus
    // tries w, s, d and u. No fallbacks are followed and nothing is cached.
    const uint32_t keys[4] = {
        CharAnimStyleKey(key, kStyles[style].letter), CharAnimStyleKey(key, kStyles[kStyles[style].order[1]].letter),
        CharAnimStyleKey(key, kStyles[kStyles[style].order[2]].letter), 23u * key - 0x20000000u + 19u};
    for (uint32_t k : keys) {
        if (const SeqGroup* group = FindGroup(set, k)) {
            *index = (int32_t)group->first;
            return true;
        }
    }
    return false;
}

void CharAnimTransition(unsigned current, unsigned next, uint32_t* set, uint32_t* clear) {
    *set = 0;
    *clear = 0;
    // A bit can land in both masks: going from one row with transient 0x8 to another gives set 0x8
    // and clear 0x28. Such a bit stays on only if clear is applied before set.
    if (next < CHAR_ANIMATIONS) {
        *set = kRows[next].flagsTransient | kRows[next].flagsSet;
        if (!kRows[next].keeps20)
            *clear = 0x20;
    } else {
        *clear = 0x20;
    }
    // What the current row set for its own duration ends with it, even when next is out of range.
    if (current < CHAR_ANIMATIONS)
        *clear |= kRows[current].flagsTransient;
}

bool CharAnimHasAttachKey(const CharAnimSet* set, uint32_t key) {
    return set && std::binary_search(set->m_attachKeys.begin(), set->m_attachKeys.end(), key);
}

int32_t CharAnimRandomSpecial(const CharAnimSet* set) {
    if (!set || set->m_specialKeys.empty())
        return -1;
    // The emptiness test above also prevents a division by zero. A key such as 0xBEC590C6 comes
    // out negative, so callers must compare with -1 and not test the sign.
    return (int32_t)set->m_specialKeys[RandomGet() % set->m_specialKeys.size()];
}

void CharAnimShutdown() {
    if (!s_cache)
        return;
    std::vector<CharAnimSet*> sets;
    for (auto& entry : s_cache->byName)
        sets.push_back(entry.second);
    for (CharAnimSet* set : sets) {
        // Every user must have released its set by now, leaving the cache's reference alone;
        // byName covers idle sets too.
        ASSERTMSG(set->m_refCount.load() == 1, "ptr->GetRefCount() == 1");
        set->m_refCount.store(0);
        delete set;
    }
    delete s_cache;
    s_cache = nullptr;
}

// Reads the raw entry without resolving it; 0 stands for bad arguments as well as for a pair not
// looked up yet.
uint16_t CharAnimGetCacheEntry(const CharAnimSet* set, unsigned style, unsigned animation) {
    if (!set || style >= CHAR_WEAPON_STYLES || animation >= CHAR_ANIMATIONS)
        return 0;
    return set->m_styleCache[style + CHAR_WEAPON_STYLES * animation];
}

// Counts idle sets too, and does not create the cache just to ask.
unsigned CharAnimGetCachedCount() {
    return s_cache ? (unsigned)s_cache->byName.size() : 0;
}

// The counter lives in the cache, so it starts again from 0 after CharAnimShutdown.
unsigned CharAnimGetBuildCount() {
    return s_cache ? s_cache->builds : 0;
}
