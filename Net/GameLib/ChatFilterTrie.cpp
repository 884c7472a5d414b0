// ChatFilterTrie: folding and the breadth-first layout of the filter's word trie.
#include "Net/GameLib/ChatFilterTrie.h"

#include <map>
#include <memory>

namespace {

// Halfwidth katakana U+FF66 to U+FF9F as offsets from U+3041 (hiragana, with the
// sound marks at +90 and +91).
const uint8_t s_halfwidthKana[] = {
    81, 0,  2,  4,  6,  8,  66, 68, 70, 34, 91, 1,  3,  5,  7,  9,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34,
    37, 39, 41, 42, 43, 44, 45, 46, 49, 52, 55, 58, 61, 62, 63, 64, 65, 67, 69, 71, 72, 73, 74, 75, 76, 78, 82, 90, 91,
};
static_assert(sizeof(s_halfwidthKana) == 0xFF9F - 0xFF66 + 1, "one entry per halfwidth katakana");

// Both ends are inclusive.
struct Range {
    char16_t first;
    char16_t last;
};
const Range s_breaks[] = {
    {0x0020, 0x002F}, {0x003A, 0x0040}, {0x005B, 0x0060}, {0x007B, 0x00BF},
    {0x3000, 0x301F}, {0x2010, 0x2670}, {0xFF61, 0xFF65},
};

// The map keeps siblings in ascending character order, and the finished layout inherits that
// order; the binary search in FindChild depends on it.
struct BuildNode {
    std::map<char16_t, std::unique_ptr<BuildNode>> children;
    uint8_t actions[CHAT_FILTER_LEVELS] = {};
    bool isWord = false;
};

void PutLe16(uint8_t* p, unsigned value) {
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
}

} // namespace

char16_t ChatFilterFold(char16_t ch) {
    // Fullwidth forms become ASCII first, so the later steps see them too: U+FF21 becomes 'A' and
    // then 'a', U+FF01 becomes '!' and then a space.
    if (ch >= 0xFF01 && ch <= 0xFF5E)
        ch = (char16_t)(ch - 0xFEE0);
    if (ch >= 'A' && ch <= 'Z')
        return (char16_t)(ch + 32);
    for (const Range& range : s_breaks)
        if (ch >= range.first && ch <= range.last)
            return u' ';
    if (ch >= 0x30A1 && ch <= 0x30F6)
        return (char16_t)(ch - 0x60);
    // One unit always gives one unit, so text positions stay valid for masking. U+FF71 is entry
    // 11, offset 1, giving U+3042; a sound mark after it stays a separate character.
    if (ch >= 0xFF66 && ch <= 0xFF9F)
        return (char16_t)(0x3041 + s_halfwidthKana[ch - 0xFF66]);
    return ch;
}

bool ChatFilterTrieBuild(const std::vector<ChatFilterWord>& words, std::vector<uint8_t>* nodes, unsigned* rootCount,
                         std::string* error) {
    BuildNode root;
    for (size_t w = 0; w < words.size(); ++w) {
        const ChatFilterWord& entry = words[w];
        std::string which = "word " + std::to_string(w + 1);
        if (entry.word.empty()) {
            *error = which + " is empty";
            return false;
        }
        BuildNode* node = &root;
        for (char16_t ch : entry.word) {
            // The break test is needed as well, because a space folds to itself. The filter skips
            // breaks and stops at NUL, so a word holding either could never match.
            if (ch == 0 || ChatFilterFold(ch) != ch || ChatFilterIsBreak(ch)) {
                *error = which + " holds a character that is not in folded form";
                return false;
            }
            // Words with a common beginning share these nodes; the map creates a null entry the
            // first time a character is seen.
            std::unique_ptr<BuildNode>& child = node->children[ch];
            if (!child)
                child = std::make_unique<BuildNode>();
            node = child.get();
        }
        // Only the same full word is refused; "ab" and "abc" may both be listed, in either order.
        if (node->isWord) {
            *error = which + " is listed twice";
            return false;
        }
        for (unsigned level = 0; level < CHAT_FILTER_LEVELS; ++level) {
            if (entry.actions[level] >= CHAT_FILTER_ACTIONS) {
                *error = which + " has an action above 4";
                return false;
            }
            node->actions[level] = entry.actions[level];
        }
        node->isWord = true;
    }

    // Breadth first: the root's children first, then the children of each node in
    // the order the nodes were placed, so every family is contiguous and sorted.
    std::vector<const BuildNode*> order;
    std::vector<char16_t> chars;
    std::vector<unsigned> firstChild;
    for (const auto& [ch, child] : root.children) {
        order.push_back(child.get());
        chars.push_back(ch);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        // Taken before the children are appended, so it is the index the first of them will get.
        // For "ab", "ac" and "b", nodes 0 and 1 are 'a' and 'b'; 'a' then gets first child 2, and
        // its children land at 2 and 3.
        firstChild.push_back(order[i]->children.empty() ? 0 : (unsigned)order.size());
        for (const auto& [ch, child] : order[i]->children) {
            order.push_back(child.get());
            chars.push_back(ch);
        }
        // Checked before anything is written, so a failed build leaves nodes and rootCount
        // untouched.
        if (order.size() > CHAT_FILTER_MAX_NODES) {
            *error = "the trie has more nodes than 16-bit indexes reach";
            return false;
        }
    }

    // Zero filling also sets the unused tenth byte, so equal word lists give identical arrays.
    nodes->assign(order.size() * CHAT_FILTER_NODE_BYTES, 0);
    for (size_t i = 0; i < order.size(); ++i) {
        uint8_t* p = nodes->data() + i * CHAT_FILTER_NODE_BYTES;
        PutLe16(p, chars[i]);
        PutLe16(p + 2, firstChild[i]);
        PutLe16(p + 4, (unsigned)order[i]->children.size());
        for (unsigned level = 0; level < CHAT_FILTER_LEVELS; ++level)
            p[6 + level] = order[i]->actions[level];
    }
    *rootCount = (unsigned)root.children.size();
    return true;
}
