// ChatFilterTrie: the folding of chat text and the word trie of the chat filter.
//
// Shared by the filter, by the build-time generator of the program's word list and by
// tests that build tries of their own. Uses the standard library only, so the
// generator links it alone.
//
// A trie is an array of 10-byte nodes, little-endian: child character (u16), index of
// the first child (u16), number of children (u16), the actions for levels 1, 2 and 3
// (u8 each), one unused byte. The root is not stored: its children are nodes 0 to
// rootCount - 1. The children of every node are contiguous and sorted by character.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr unsigned CHAT_FILTER_NODE_BYTES = 10;
constexpr unsigned CHAT_FILTER_LEVELS = 3;
constexpr unsigned CHAT_FILTER_MAX_NODES = 0xFFFF;

// Actions of a node for one level.
enum ChatFilterAction : uint8_t {
    CHAT_FILTER_CONTINUE = 0,
    CHAT_FILTER_MATCH_WITHIN_WORD = 1, // no word break inside the match
    CHAT_FILTER_MATCH_ACROSS = 2,      // word breaks inside are skipped
    CHAT_FILTER_MATCH_WORD_START = 3,  // as 1, starting at a word start
    CHAT_FILTER_MATCH_WHOLE_WORD = 4,  // as 3, ending at a word end
    CHAT_FILTER_ACTIONS
};

// The folded form of one character; every word break folds to U+0020.
char16_t ChatFilterFold(char16_t ch);
inline bool ChatFilterIsBreak(char16_t folded) {
    return folded == u' ';
}

struct ChatFilterWord {
    std::u16string word; // in folded form: no capitals, katakana or word breaks
    uint8_t actions[CHAT_FILTER_LEVELS];
};

// Builds the node array of a word list. False, with a reason, for an empty or
// repeated word, a character that is not in folded form or is NUL, an action above 4,
// or a trie too large for 16-bit indexes.
bool ChatFilterTrieBuild(const std::vector<ChatFilterWord>& words, std::vector<uint8_t>* nodes, unsigned* rootCount,
                         std::string* error);
