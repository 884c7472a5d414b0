// GmTrophyModel: a completion screen's trophy for the suites that draw it: a lit box
// standing on the origin on one bone that leans it sideways, across the eye the screen
// looks from, as its one sequence plays, so that two moments of the animation look
// different; and a texture of one colour for it.
#pragma once

#include "Tests/Engine/Map/Props/PropsBoxModel.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <string>

// A 4 x 4 ARGB texture file of one colour.
inline ImgFileBytes GmTrophyTexture(uint32_t argb) {
    ImgFileBytes pixels;
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned k = 0; k < 4; ++k)
            pixels.push_back((uint8_t)(argb >> (8 * k)));
    return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4, 4), pixels);
}

// A box of half width w and height h, its texture lit, leaning from upright to `lean`
// radians about y (the screen's eye looks along y) over the sequence's seconds.
inline MdlDesc GmTrophyDesc(const std::u16string& texture, uint32_t sequence, float seconds, float w, float h,
                            double lean) {
    MdlDesc d = PropsTestBoxModel(texture, w, h, false);
    MdlDescLayeredMtl lit;
    lit.record = MdlLayeredMtl{0, 0, 0, 0, 0};
    lit.layers = {MdlDescLayer{0x0A, 0, 0, 0, 0, 0}}; // the texture modulated by the lit vertex colour
    d.geometry.layered = {lit};
    const uint32_t end = (uint32_t)(seconds * 100000.0f);
    MdlDescBone bone;
    for (unsigned k = 0; k <= 2; ++k) {
        const uint32_t t = end / 2 * k;
        bone.positions.push_back({t, {0, 0, 0}});
        bone.rotations.push_back({t, {MdlAngleCode(0), MdlAngleCode(lean * k / 2), MdlAngleCode(0)}});
        bone.scales.push_back({t, {1, 1, 1}});
    }
    d.skeleton.bones = {bone};
    d.skeleton.rootDepth = 1;
    d.skeleton.sequences = {MdlPackedSequence{sequence, 0, end, 0, 0, 1.0f, 0}};
    return d;
}
