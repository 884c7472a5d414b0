// UiNameCreator: the name entry control, where the player types a character name, a
// guild name or a guild tag.
//
// Beside the edit box it offers the name modes of the account's territory (which
// alphabets a name may use), describes the chosen mode, shows one line per naming rule
// with a pass or fail icon and a summary, and marks the characters the rules refuse as
// they are typed. The rules themselves are the network client's name rules; this
// control only asks them and shows the answers. The name is validated on every change,
// so the valid flag always matches the text shown.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// What is named: the frame's create argument.
enum : uint32_t {
    UI_NAME_CREATOR_CHARACTER = 0,
    UI_NAME_CREATOR_GUILD = 1,
    UI_NAME_CREATOR_TAG = 2,
};
// Children.
enum : int32_t {
    UI_NAME_CREATOR_CHILD_MODES = 0,      // the name-mode drop list
    UI_NAME_CREATOR_CHILD_EDIT = 1,       // the edit box
    UI_NAME_CREATOR_CHILD_MODE_TEXT = 2,  // the chosen mode's description
    UI_NAME_CREATOR_CHILD_MODE_LABEL = 3, // the label of the mode list
    UI_NAME_CREATOR_CHILD_SUMMARY = 4,    // markup text
    UI_NAME_CREATOR_CHILD_RULE_FIRST = 5, // rule line r is child 5 + r
};
constexpr unsigned UI_NAME_RULE_CHECKS = 6;
constexpr unsigned UI_NAME_CREATOR_NAME_CHARS = 33; // the name read from the edit box, at most
constexpr uint32_t UI_NAME_RULE_ART = 112340;       // 64 x 64: four 32 x 32 icons
constexpr uint32_t UI_NAME_RULE_IMAGE_PASS = 1;
constexpr uint32_t UI_NAME_RULE_IMAGE_FAIL = 3;
constexpr uint32_t UI_NAME_MODE_NOT_SET = 5;

// Message 70: the name into the caller's buffer.
struct UiNameCreatorGet {
    uint32_t count; // characters, the terminator included
    char16_t* buffer;
};
enum : uint32_t {
    UI_NAME_CREATOR_MSG_GET = 70,      // msg: UiNameCreatorGet*
    UI_NAME_CREATOR_MSG_LENGTH = 71,   // result: uint32_t*, the name's length in characters
    UI_NAME_CREATOR_MSG_IS_VALID = 72, // result: uint32_t*, 1 when the name is valid
};
// Notifies its parent 6 after each validation that a change of the text or of the mode
// caused. createParam: the creator type (a value).
int32_t UiNameCreatorProc(const FrameMsgHdr* hdr, void* msg, void* result);

// A rule line: a pass or fail icon and the rule's text for the name mode.
struct UiNameRuleCreate {
    uint32_t rulesCheck; // 0 to 5
    uint32_t creatorType;
};
enum : uint32_t {
    UI_NAME_RULE_MSG_MODE = 70, // msg: the name mode as a value (5: not set)
    UI_NAME_RULE_MSG_PASS = 71, // msg: the pass flag as a value
};
enum : int32_t {
    UI_NAME_RULE_CHILD_ICON = 0,
    UI_NAME_RULE_CHILD_TEXT = 1,
};
// createParam: a UiNameRuleCreate.
int32_t UiNameRuleProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the rules the control shows by ----
// The rule line that shows a rule flag, searched in the control's order: 0x1 line 0,
// 0x2 line 1, 0x4 line 3, 0x8 line 4, 0x40 line 5, 0x30 line 2. The mask of the entry
// found goes to *mask; UI_NAME_RULE_CHECKS when no entry meets the flags.
unsigned UiNameRuleCheckFor(uint32_t ruleFlags, uint32_t* mask);
// The string of a rule line for a mode and pass state, and the number it shows (-1 when
// none; the name's length bounds for lines 0 and 1).
uint32_t UiNameRuleTextId(uint32_t creatorType, unsigned rulesCheck, uint32_t nameMode, bool pass);
uint32_t UiNameRuleTextNumber(uint32_t creatorType, unsigned rulesCheck, uint32_t nameMode);
