// GmApi: what the game UI shell asks of the in-game view: the in-game window contexts
// (game view, help guide, person lists, and the tournament, guild and observer
// windows), the camera's field of view and rotation speed, and the value tables of the
// skill-list and party-sort prefs.
//
// STAND-IN: until the in-game view exists, GmApiSeams.cpp serves these calls: the
// contexts and the camera record their calls, and the pair lists answer the small
// tables the preference store's mapped value prefs need (list kinds 0, 16, 17, 18).
// The real module replaces GmApiSeams.cpp and the seam section of this header.
#pragma once

#include <cstdint>

// Create, destroy and reset (after an account change) the in-game window contexts.
void GmContextCreate();
void GmContextDestroy();
void GmContextReset();
// The automated-tournament, guild and observer windows' contexts.
void AtnContextCreate();
void GuildContextCreate();
void ObContextCreate();
// The game camera's field of view (degrees) and rotation speed (a factor).
void GmApiCamSetFovDegrees(float degrees);
void GmApiCamSetSensitivity(float sensitivity);
// The {internal, stored} pairs of a list kind; both outputs stay 0 for other kinds.
struct PrefMapping;
void GmApiGetPairList(unsigned listKind, const PrefMapping** pairs, unsigned* count);

// The coded description of a skill; extra is passed through (the concise offer gives 1
// for the concise form, 0 for the full one). The stand-in answers a literal naming the
// skill and the form.
const char16_t* GmApiSkillGetDescription(uint32_t skill, uint32_t extra);

// ---- stand-in seam (tests) --------------------------------------------------------------
// The calls in order, each a short name ("GmContextCreate", "AtnContextCreate", ...);
// the camera calls carry their value.
struct GmApiSeamCall {
    const char* name;
    float value;
};
unsigned GmApiSeamCount();
const GmApiSeamCall* GmApiSeamGet(unsigned index); // null past the end
void GmApiSeamReset();
