// GmChat: the chat text rule (which scripts a territory may send) and the chat
// filter (masking listed words in place).
//
// Both work on texts typed by players or received from others: they stay within the
// destination's capacity and the text's terminator whatever the text holds. The
// filter's word list is a trie of 10-byte nodes (ChatFilterTrie.h), the program's
// own compiled in at build time; a node's child range is checked against the node
// count before it is searched, so a damaged list can only fail to match.
#include "Net/GameLib/ChatFilterTrie.h"
#include "Net/GameLib/GameLib.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Services/CharClass.h"

#include <initializer_list>

namespace {

#include "ChatFilterWords.inc"

// ---- chat text rule ---------------------------------------------------------------
constexpr unsigned CHAT_TERRITORIES = 8;
constexpr int SCRIPT_CONTROL = 0;
constexpr int SCRIPT_IDEOGRAPH = 11;

constexpr uint32_t Scripts(std::initializer_list<int> scripts) {
    uint32_t mask = 0;
    for (int script : scripts)
        mask |= 1u << script;
    return mask;
}

struct TerritoryScripts {
    uint32_t scripts;
    uint8_t cjkMask;
};
const TerritoryScripts s_territoryScripts[CHAT_TERRITORIES] = {
    {Scripts({1, 2, 3, 4}), 0},
    {Scripts({1, 2, 4, 5, 6, 10, 11, 12, 13, 14, 16}), 0x03},
    {Scripts({1, 2, 3, 4}), 0},
    {Scripts({1, 2, 4, 5, 6, 9, 11, 13, 14, 16}), 0x10},
    {Scripts({1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 14, 15, 16}), 0x0C},
    {Scripts({1, 2, 4, 6, 11, 13, 14, 16}), 0xC0},
    {Scripts({1, 2, 4, 6, 11, 13, 14, 16}), 0xC0},
    {0xFFFFFFFF, 0xFF},
};

// ---- chat filter ------------------------------------------------------------------
constexpr unsigned FILTER_CURSORS = 17;

struct FilterTrie {
    const uint8_t* nodes;
    unsigned nodeCount;
    unsigned rootCount;
};
FilterTrie s_trie = {s_builtInNodes, s_builtInNodeCount, s_builtInRootCount};

struct FilterNode {
    char16_t ch;
    unsigned firstChild;
    unsigned childCount;
    uint8_t actions[CHAT_FILTER_LEVELS];
};

FilterNode ReadNode(const FilterTrie& trie, unsigned index) {
    const uint8_t* p = trie.nodes + (size_t)index * CHAT_FILTER_NODE_BYTES;
    FilterNode node;
    node.ch = (char16_t)(p[0] | p[1] << 8);
    node.firstChild = (unsigned)(p[2] | p[3] << 8);
    node.childCount = (unsigned)(p[4] | p[5] << 8);
    for (unsigned level = 0; level < CHAT_FILTER_LEVELS; ++level)
        node.actions[level] = p[6 + level];
    return node;
}

// Binary search among the children first .. first + count - 1; -1 when absent or when
// the range lies outside the trie.
int FindChild(const FilterTrie& trie, unsigned first, unsigned count, char16_t ch) {
    if (first > trie.nodeCount || count > trie.nodeCount - first)
        return -1;
    unsigned low = first, high = first + count;
    while (low < high) {
        unsigned middle = low + (high - low) / 2;
        char16_t key = ReadNode(trie, middle).ch;
        if (key == ch)
            return (int)middle;
        if (key < ch)
            low = middle + 1;
        else
            high = middle;
    }
    return -1;
}

struct FilterCursor {
    bool active;
    bool atWordStart;  // the start followed a word break or the text's start
    bool crossedBreak; // a word break lies between the start and here
    unsigned start;
    bool matched;
    unsigned matchEnd; // last position of the longest match so far
    unsigned firstChild;
    unsigned childCount;
};

// Masks the letters of a cursor's match; word breaks inside it stay as they are.
void MaskMatch(char16_t* text, const FilterCursor& cursor) {
    for (unsigned i = cursor.start; i <= cursor.matchEnd; ++i)
        if (!ChatFilterIsBreak(ChatFilterFold(text[i])))
            text[i] = u'-';
}

} // namespace

int GmChatTextValidate(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned territory,
                       bool allowAllScripts, uint32_t* failureFlags) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(maxDstChars);
    ASSERT(failureFlags);
    if (!dst || !src || !maxDstChars || !failureFlags) {
        if (failureFlags)
            *failureFlags = GMCHAT_FAIL_TRUNCATED;
        return GMCHAT_RESULT_REFUSED;
    }
    TerritoryScripts allowed = s_territoryScripts[territory < CHAT_TERRITORIES ? territory : 0];
    if (allowAllScripts)
        allowed = {0xFFFFFFFF, 0xFF};

    uint32_t failed = 0;
    bool ended = false;
    for (unsigned i = 0; i < maxDstChars; ++i) {
        char16_t ch = src[i];
        dst[i] = ch;
        if (!ch) {
            ended = true;
            break;
        }
        int script = SpaceFindRange(ch);
        if (script < 0 || script == SCRIPT_CONTROL) {
            dst[i] = u'#';
            failed |= GMCHAT_FAIL_NO_SCRIPT;
        } else if (script == SCRIPT_IDEOGRAPH ? !(CharCjkClass(ch) & allowed.cjkMask)
                                              : !(allowed.scripts & (1u << script))) {
            dst[i] = u'#';
            failed |= GMCHAT_FAIL_NOT_ALLOWED;
        }
    }
    if (!ended) {
        dst[maxDstChars - 1] = 0;
        failed |= GMCHAT_FAIL_TRUNCATED;
    }
    *failureFlags = failed;
    return failed ? GMCHAT_RESULT_REFUSED : GMNAME_RESULT_OK;
}

void ConstFilterChatApply(char16_t* text, unsigned level) {
    ASSERT(text);
    if (!text || !level)
        return;
    unsigned filterLevelIndex = level - 1;
    ASSERTMSG(filterLevelIndex < CHAT_FILTER_LEVELS, "filterLevelIndex < marrsize(FilterRec, level)");
    if (filterLevelIndex >= CHAT_FILTER_LEVELS)
        return;
    const FilterTrie trie = s_trie;

    // The text is folded one character at a time as the walk reaches it, with no
    // working copy: masking only writes positions the walk has already passed, and a
    // masked letter ('-') folds to a word break, so a second mask over it leaves it.
    FilterCursor cursors[FILTER_CURSORS] = {};
    unsigned next = 0;
    bool wordStart = true;
    for (unsigned i = 0;; ++i) {
        char16_t ch = ChatFilterFold(text[i]);
        if (ch && ChatFilterIsBreak(ch)) {
            wordStart = true;
            for (FilterCursor& cursor : cursors)
                cursor.crossedBreak = true;
            continue;
        }
        // The oldest candidate gives way; a match it already found is not lost.
        FilterCursor& fresh = cursors[next];
        next = (next + 1) % FILTER_CURSORS;
        if (fresh.active && fresh.matched)
            MaskMatch(text, fresh);
        fresh = {true, wordStart, false, i, false, 0, 0, trie.rootCount};
        wordStart = false;

        for (FilterCursor& cursor : cursors) {
            if (!cursor.active)
                continue;
            int found = ch ? FindChild(trie, cursor.firstChild, cursor.childCount, ch) : -1;
            if (found < 0) {
                if (cursor.matched)
                    MaskMatch(text, cursor);
                cursor.active = false;
                continue;
            }
            FilterNode node = ReadNode(trie, (unsigned)found);
            cursor.firstChild = node.firstChild;
            cursor.childCount = node.childCount;
            bool record = false;
            switch (node.actions[filterLevelIndex]) {
                case CHAT_FILTER_MATCH_WITHIN_WORD:
                    record = !cursor.crossedBreak;
                    break;
                case CHAT_FILTER_MATCH_ACROSS:
                    record = true;
                    break;
                case CHAT_FILTER_MATCH_WORD_START:
                    record = !cursor.crossedBreak && cursor.atWordStart;
                    break;
                case CHAT_FILTER_MATCH_WHOLE_WORD: {
                    char16_t after = ChatFilterFold(text[i + 1]); // text[i] is not the terminator
                    record = !cursor.crossedBreak && cursor.atWordStart && (!after || ChatFilterIsBreak(after));
                    break;
                }
                default:
                    break;
            }
            if (record) {
                cursor.matched = true;
                cursor.matchEnd = i;
            }
        }
        if (!ch)
            break;
    }
}

void ConstFilterSetTrie(const uint8_t* nodes, unsigned nodeCount, unsigned rootCount) {
    if (nodes)
        s_trie = {nodes, nodeCount, rootCount < nodeCount ? rootCount : nodeCount};
    else
        s_trie = {s_builtInNodes, s_builtInNodeCount, s_builtInRootCount};
}
