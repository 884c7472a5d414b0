// ContentPackHud: the pictures of the game view's heads-up windows in the sample content
// set: the health and energy bars' fills, frames, flags and rate arrows, the experience
// bar's fill and frame, the tip panels behind clocks and meters, the target's close
// button and status dots, the effects bar's count and percentage plates, and the
// compass's face, minimap filler, ring, spot, path, backdrop, buttons and flag icons,
// and the chat window's state button, its tabs and the tab strips' panels.
// Each has the size its window cuts it by; plain shapes in the interface's dark blue
// and gold.
#include "Tools/ContentPack.h"
#include "Tools/ContentPackMesh.h"

#include "Game/Ui/Controls/UiCtlProgress.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/Game/GmApi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr uint32_t kGold = 0xFFC8A050, kPanel = 0xF0182030, kInk = 0xFF101010;

// Art ids the windows read that no public header names.
constexpr uint32_t kTipPanel = 143005, kTipPanelLit = 284000;
constexpr uint32_t kEffectCount = 193167, kEffectUp = 32745, kEffectDown = 32746, kEffectMission = 293028;
constexpr uint32_t kCompassPath = 50465, kCompassSpot = 50468, kCompassRing = 49225;
constexpr uint32_t kCompassBackdrop = 256680, kCompassButtons = 256681, kCompassIcons = 256682;
constexpr uint32_t kCompassRim = 143016, kCompassInner = 143015, kCompassGloss = 143017, kCompassFiller = 9153;
constexpr uint32_t kChatState = 143014, kChatTab = 134756;

std::vector<uint8_t> Tga(unsigned w, unsigned h, const std::function<uint32_t(unsigned x, unsigned y)>& argb) {
    return ContentPackTga(w, h, argb);
}

// A bar's fill: the colour, lighter along the top rows and darker along the bottom ones,
// in the first `columns` columns (the rest clear: the bar cuts its end from them).
std::vector<uint8_t> Fill(unsigned w, unsigned h, uint32_t colour, unsigned columns) {
    return Tga(w, h, [=](unsigned x, unsigned y) -> uint32_t {
        if (x >= columns)
            return 0u;
        if (y < h / 4)
            return ContentPackShade(colour, 130) | 0xFF000000u;
        return y >= h * 3 / 4 ? ContentPackShade(colour, 70) | 0xFF000000u : colour;
    });
}

// A square ring of a colour round a clear middle.
std::vector<uint8_t> Ring(unsigned side, unsigned width, uint32_t colour) {
    return Tga(side, side, [=](unsigned x, unsigned y) {
        const bool ring = x < width || y < width || x >= side - width || y >= side - width;
        return ring ? colour : 0u;
    });
}

// A panel: a gold edge round a dark fill.
std::vector<uint8_t> Plate(unsigned side, uint32_t fill) {
    return Tga(side, side, [=](unsigned x, unsigned y) {
        const unsigned d = std::min(std::min(x, y), std::min(side - 1 - x, side - 1 - y));
        return d < 2 ? kGold : fill;
    });
}

// Distance of texel (x, y) of a cell of side n from the cell's centre, in cells.
float FromCentre(unsigned x, unsigned y, unsigned n) {
    const float dx = ((float)(x % n) + 0.5f) / (float)n - 0.5f, dy = ((float)(y % n) + 0.5f) / (float)n - 0.5f;
    return std::sqrt(dx * dx + dy * dy);
}

void Bars(ContentPackFiles* files) {
    // The stat bars' skins: red for health (5), blue for energy (3), the rest greys and
    // the conditions' own hues.
    static const uint32_t s_skins[10] = {0xFF60A040, 0xFF8040A0, 0xFF606060, 0xFF3060D0, 0xFFA08030,
                                         0xFFC02828, 0xFF30A0A0, 0xFF707070, 0xFF303030, 0xFF505050};
    for (unsigned k = 0; k < 10; ++k)
        (*files)[UI_CTL_PROGRESS_STAT_FILL_FILES[k]] = Fill(16, 16, s_skins[k], 5);
    static const uint32_t s_teams[8] = {0xFFC02020, 0xFF2040C0, 0xFF20A040, 0xFFC0A020,
                                        0xFF8020A0, 0xFF20A0A0, 0xFFC06020, 0xFFA0A0A0};
    (*files)[UI_CTL_PROGRESS_TEAM_FILL_FILE] = Tga(128, 16, [](unsigned x, unsigned) { return s_teams[x / 16]; });
    (*files)[UI_CTL_PROGRESS_STAT_FRAME_FILE] = Ring(16, 3, kGold);
    (*files)[UI_CTL_PROGRESS_STAT_WIDE_FRAME_FILE] = Ring(32, 8, kGold);
    for (uint32_t file : UI_CTL_PROGRESS_STAT_FLAG_FILES)
        (*files)[file] = Ring(16, 3, 0xFFFF4040);
    // The rate arrows: a left and a right pointing triangle.
    (*files)[UI_CTL_PROGRESS_RATE_ARROW_FILE] = Tga(32, 16, [](unsigned x, unsigned y) -> uint32_t {
        const int dy = std::abs((int)y * 2 - 15), dx = (int)(x % 16) * 2;
        const bool left = x < 16 ? dx >= dy + 8 && dx < 28 : 32 - dx >= dy + 8 && dx > 4;
        return left ? 0xFFF0E0A0u : 0u;
    });
    // The experience and meters' fill bar: a white base and marker the bar tints, and a
    // ring of two texels.
    for (uint32_t file : {UI_CTL_PROGRESS_FILL_BASE_FILE, UI_CTL_PROGRESS_FILL_MARKER_FILE})
        (*files)[file] = Tga(16, 16, [](unsigned, unsigned) { return 0xFFFFFFFFu; });
    (*files)[UI_CTL_PROGRESS_FILL_FRAME_FILE] = Ring(16, 2, 0xFFFFFFFF);
    (*files)[kTipPanel] = Plate(32, kPanel);
    (*files)[kTipPanelLit] = Plate(32, 0xF0283850);
}

void Target(ContentPackFiles* files) {
    // The close button's four looks side by side: a cross on a panel, lit when pointed at.
    (*files)[GM_AGENT_SELECTION_CLOSE_ART] = Tga(64, 16, [](unsigned x, unsigned y) -> uint32_t {
        const int cx = (int)(x % 16) - 8, cy = (int)y - 8;
        if (std::abs(std::abs(cx) - std::abs(cy)) <= 1 && std::abs(cx) < 5)
            return 0xFFF0E0C0u;
        return x / 16 == 1 ? 0xFF7A5A2Cu : 0xFF5A4020u;
    });
    (*files)[GM_AGENT_STATUS_DOT_ART] =
        Tga(32, 32, [](unsigned x, unsigned y) { return FromCentre(x, y, 32) < 0.4f ? 0xFF40C040u : 0u; });
    (*files)[GM_AGENT_STATUS_COMBO_ART] =
        Tga(32, 32, [](unsigned x, unsigned y) { return FromCentre(x, y, 32) < 0.4f ? 0xFFE0C040u : 0u; });
    (*files)[GM_AGENT_STATUS_PARTY_FLAG_ART] = Tga(128, 32, [](unsigned x, unsigned y) -> uint32_t {
        const int fx = (int)(x % 32), fy = (int)y;
        if (fx >= 6 && fx < 8 && fy >= 4 && fy < 28)
            return 0xFF806040u;
        return fx >= 8 && fx < 24 - std::abs(fy - 12) && fy >= 4 && fy < 20 ? 0xFFE0E0E0u : 0u;
    });
}

void Effects(ContentPackFiles* files) {
    for (const auto& [file, colour] : {std::pair{kEffectCount, 0xFF707070u}, std::pair{kEffectUp, 0xFF40C040u},
                                       std::pair{kEffectDown, 0xFFC04040u}, std::pair{kEffectMission, 0xFF4070C0u}})
        (*files)[file] = Plate(64, colour);
}

void Compass(ContentPackFiles* files) {
    // The canvas: a ring round the disc, a spot for each agent, a dot of a path.
    (*files)[kCompassRing] = Tga(64, 64, [](unsigned x, unsigned y) {
        const float r = FromCentre(x, y, 64);
        return r > 0.38f && r < 0.46f ? 0xFFFFFFFFu : 0u;
    });
    (*files)[kCompassSpot] =
        Tga(16, 16, [](unsigned x, unsigned y) { return FromCentre(x, y, 16) < 0.45f ? 0xFFFFFFFFu : 0u; });
    (*files)[kCompassPath] =
        Tga(16, 16, [](unsigned x, unsigned y) { return FromCentre(x, y, 16) < 0.3f ? 0xFFFFFFFFu : 0u; });
    // The face over the minimap: a gold rim, an inner ring that turns with the compass
    // and marks north with a notch, and a gloss that multiplies what lies under the
    // whole square, the world in its corners too, by twice its colour times its alpha:
    // an opaque mid-grey, which leaves it as it is.
    (*files)[kCompassRim] = Tga(64, 64, [](unsigned x, unsigned y) -> uint32_t {
        const float r = FromCentre(x, y, 64);
        if (r >= 0.5f)
            return 0u;
        return r > 0.46f ? ContentPackShade(kGold, 70) | 0xFF000000u : r > 0.41f ? kGold : 0u;
    });
    (*files)[kCompassInner] = Tga(64, 64, [](unsigned x, unsigned y) -> uint32_t {
        const float r = FromCentre(x, y, 64);
        const bool notch = y >= 5 && y < 11 && x >= 30 && x < 34;
        return notch || (r > 0.38f && r < 0.40f) ? 0xFFF0E0A0u : 0u;
    });
    (*files)[kCompassGloss] = Tga(4, 4, [](unsigned, unsigned) { return 0xFF808080u; });
    // The minimap beyond any map picture: the interface's dark blue with a lighter dot
    // every 16 pixels, so that the ground under the compass reads as a grid as it turns.
    (*files)[kCompassFiller] =
        Tga(16, 16, [](unsigned x, unsigned y) { return x < 4 && y < 4 ? 0xFF304060u : 0xFF182030u; });
    // The flag buttons' backdrop: a dark band.
    (*files)[kCompassBackdrop] = Tga(64, 64, [](unsigned x, unsigned y) {
        const float r = FromCentre(x, y, 64);
        return r > 0.36f && r < 0.48f ? 0xA0202830u : 0u;
    });
    // The buttons: 27 round buttons of 64 texels, 4 a row, each state's row its colour.
    (*files)[kCompassButtons] = Tga(256, 512, [](unsigned x, unsigned y) -> uint32_t {
        static const uint32_t s_states[7] = {0xFF5A4020, 0xFF7A5A2C, 0xFF30A030, 0xFFE0C040,
                                             0xFFE08020, 0xFF402020, 0xFF2060C0};
        const unsigned image = (y / 64) * 4 + x / 64;
        const float r = FromCentre(x, y, 64);
        if (image >= 27 || r > 0.4f)
            return 0u;
        return r > 0.33f ? kGold : s_states[image / 4];
    });
    // The flag icons: a pennant on a pole, the party's white, the heroes' in colours.
    (*files)[kCompassIcons] = Tga(128, 64, [](unsigned x, unsigned y) -> uint32_t {
        static const uint32_t s_flags[4] = {0xFFFFFFFF, 0xFFFF4040, 0xFF40FF40, 0xFF4040FF};
        const unsigned image = (y / 32) * 4 + x / 32;
        const int fx = (int)(x % 32), fy = (int)(y % 32);
        if (fx >= 8 && fx < 10 && fy >= 4 && fy < 28)
            return kInk;
        return fx >= 10 && fx < 26 - std::abs(fy - 10) && fy >= 4 && fy < 17 ? s_flags[image % 4] : 0u;
    });
}

void Chat(ContentPackFiles* files) {
    // The state button's two faces of 40 x 32, one above the other: a speech bubble on a
    // dark plate while the window is closed, on a lit plate while it is open or typed in.
    (*files)[kChatState] = Tga(64, 64, [](unsigned x, unsigned y) -> uint32_t {
        if (x >= 40)
            return 0u;
        const bool open = y >= 32;
        const int fx = (int)x, fy = (int)(y % 32);
        const int edge = std::min(std::min(fx, fy), std::min(39 - fx, 31 - fy));
        if (edge < 2)
            return kGold;
        // The bubble: an ellipse with a tail down to the left.
        const float ex = ((float)fx - 20.0f) / 13.0f, ey = ((float)fy - 13.0f) / 8.0f;
        const bool bubble = ex * ex + ey * ey <= 1.0f;
        const bool tail = fy >= 19 && fy < 27 && fx >= 12 && fx < 12 + (27 - fy);
        if (bubble || tail)
            return 0xFFF0F0E8u;
        return open ? 0xF0486890u : kPanel;
    });
    // The chat's own checked tab: a lit panel with a gold rim open at the bottom, cut in
    // thirds across.
    (*files)[kChatTab] = Tga(64, 32, [](unsigned x, unsigned y) -> uint32_t {
        const unsigned edge = std::min(std::min(x, y), 63 - x);
        return edge < 2 ? kGold : 0xE0385070u;
    });
    // The game's tabbed pages: the panel behind a page, a tab and a checked tab.
    (*files)[UI_PAGE_ART_STRIP] = Plate(32, kPanel);
    (*files)[UI_PAGE_ART_TAB] = Plate(32, 0xE0202838);
    (*files)[UI_PAGE_ART_TAB_CHECKED] = Plate(32, 0xE0385070);
}

} // namespace

void ContentPackHud(ContentPackFiles* files) {
    Bars(files);
    Target(files);
    Effects(files);
    Compass(files);
    Chat(files);
}
