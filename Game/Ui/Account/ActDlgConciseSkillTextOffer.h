// ActDlgConciseSkillTextOffer: the one-time offer of concise skill descriptions, child
// 7 of the "Game" frame while the account flag pref 37 (the offer) is set. It shows one
// skill's description in both forms and stores the player's answer in flag pref 50;
// either answer clears the offer, so the Game frame does not create it again.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr unsigned PREF_FLAG_CONCISE_SKILL_TEXT_OFFER = 37;
constexpr unsigned PREF_FLAG_CONCISE_SKILL_TEXT = 50;
constexpr uint32_t ACT_CONCISE_EXAMPLE_SKILL = 345;
constexpr float ACT_CONCISE_MIN_WIDTH = 400;

enum : int32_t {
    ACT_CONCISE_CHILD_BTN_CONCISE = 0,
    ACT_CONCISE_CHILD_BTN_FULL = 1,
    ACT_CONCISE_CHILD_QUESTION = 2,
    ACT_CONCISE_CHILD_CONCISE_EXAMPLE = 3,
    ACT_CONCISE_CHILD_FULL_EXAMPLE = 4,
};

// The dialog's procedure; the Game frame gets 6 after "concise" and 7 after "full".
int32_t ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, void* msg, void* result);
