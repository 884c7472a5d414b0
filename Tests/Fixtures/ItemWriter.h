// ItemWriter: items as the game server describes them, written as messages of the item
// client's protocol: the general part (model file, type, material, dye, formula, flags,
// unit value) and the details (detail value, quantity, base name, modifier words), and
// the modifier words themselves from their fields.
#pragma once

#include "Tests/Peers/GamePeer.h"

#include <cstdint>
#include <string>
#include <vector>

struct ItemFields {
    uint32_t itemId = 0;
    uint32_t fileId = 1000; // bit 31: a content file of the file table
    uint32_t type = 0;
    uint32_t material = 0;
    uint32_t dye = 0;
    uint32_t formulaPlusOne = 0; // 0: no formula
    uint32_t formulaExtra = 0;
    uint32_t flags = 0;
    uint32_t unitValue = 0;
    uint32_t detailValue = 0;
    uint32_t quantity = 1;
    std::u16string name; // a coded text (ItemWriterName) or any text
    std::vector<uint32_t> code; // modifier words, without the terminator
};

// A modifier word: id (bits 20-29), argument (bits 8-17), low byte; bit 19 ends a group,
// bit 18 hides the word.
inline uint32_t ItemWriterWord(uint32_t id, uint32_t arg = 0, uint32_t low8 = 0, bool endGroup = false,
                               bool hidden = false) {
    return (id << 20) | ((arg & 0x3FF) << 8) | (low8 & 0xFF) | (endGroup ? 0x80000u : 0) | (hidden ? 0x40000u : 0);
}
// A word whose bits 0-17 carry one value.
inline uint32_t ItemWriterValueWord(uint32_t id, uint32_t value18) {
    return (id << 20) | (value18 & 0x3FFFF);
}

// Message 352: the general part and the details in one.
inline PeerMsg ItemWriterDetailed(const ItemFields& f) {
    std::vector<PeerField> fields = {GamePeer::U32(f.itemId),  GamePeer::U32(f.fileId),
                                     GamePeer::U32(f.type),    GamePeer::U32(f.material),
                                     GamePeer::U32(f.dye),     GamePeer::U32(f.formulaPlusOne),
                                     GamePeer::U32(f.formulaExtra), GamePeer::U32(f.flags),
                                     GamePeer::U32(f.unitValue), GamePeer::U32(f.detailValue),
                                     GamePeer::U32(f.quantity), GamePeer::Text(f.name)};
    PeerField count;
    count.w[0] = (uint32_t)f.code.size();
    fields.push_back(count);
    for (uint32_t w : f.code)
        fields.push_back(GamePeer::U32(w));
    return GamePeer::Msg(352, fields);
}

// Message 349: the general part only (an item without details).
inline PeerMsg ItemWriterGeneral(const ItemFields& f) {
    return GamePeer::Msg(349, {GamePeer::U32(f.itemId), GamePeer::U32(f.fileId), GamePeer::U32(f.type),
                               GamePeer::U32(f.material), GamePeer::U32(f.dye), GamePeer::U32(f.formulaPlusOne),
                               GamePeer::U32(f.formulaExtra), GamePeer::U32(f.flags), GamePeer::U32(f.unitValue)});
}
