// VnTestItems: made-up items for the vendor suites, answered in place of the item client:
// kind, element, quantity and the marks of every item id a test sets, the player's
// container items, and names: the coded text of string <id>, with a description the test
// chooses (a string id, or none).
#pragma once

#include "Engine/Text/Text.h"
#include "Game/Ui/Game/Vendor/Vendor.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct VnTestItem {
    uint32_t kind = VN_ITEM_KIND_MATERIAL;
    uint32_t element = 41;
    uint32_t quantity = 1;
    bool flag4 = false;
    uint32_t equippedSlot = 9;
    bool inUse = false;
    uint32_t description = 0; // a string id; 0: an empty description
};

class VnTestItems {
public:
    VnTestItems() {
        s_items.clear();
        s_container.clear();
        s_names.clear();
        VnSetItemSources(&s_sources);
    }
    ~VnTestItems() { VnSetItemSources(nullptr); }
    VnTestItems(const VnTestItems&) = delete;
    VnTestItems& operator=(const VnTestItems&) = delete;

    static inline std::map<uint32_t, VnTestItem> s_items;
    static inline std::vector<uint32_t> s_container;
    // Every name call: "<id> <flags> <quantity>".
    static inline std::vector<std::string> s_names;

private:
    static const VnTestItem& Get(uint32_t id) {
        static const VnTestItem none{0xFF, 41, 0, false, 9, false, 0};
        auto it = s_items.find(id);
        return it == s_items.end() ? none : it->second;
    }
    static inline std::u16string s_nameText, s_descText;
    static inline const VnItemSources s_sources = {
        [](uint32_t id) { return Get(id).kind; },
        [](uint32_t id) { return Get(id).element; },
        [](uint32_t id) { return Get(id).quantity; },
        [](uint32_t max, uint32_t* ids, uint32_t* count) {
            *count = 0;
            for (uint32_t id : s_container)
                if (*count < max)
                    ids[(*count)++] = id;
        },
        [](uint32_t id) { return Get(id).flag4; },
        [](uint32_t id) { return Get(id).equippedSlot; },
        [](uint32_t id) { return Get(id).inUse; },
        [](uint32_t id, uint32_t flags, uint32_t quantity, const char16_t** name,
           const char16_t** description) -> const char16_t* {
            s_names.push_back(std::to_string(id) + " " + std::to_string(flags) + " " + std::to_string(quantity));
            s_nameText = TextMakeCoded(id);
            s_descText = Get(id).description ? TextMakeCoded(Get(id).description) : u"";
            *name = s_nameText.c_str();
            *description = s_descText.c_str();
            return *name;
        },
    };
};
