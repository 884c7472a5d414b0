// ContentPackArt: the interface pictures of the sample content set, drawn here as 32-bit
// TGA files by the fixtures' image writer: framed panels for dialogs, fields and
// buttons (a border that survives the controls' nine-way slicing), an arrow for the
// pointers and a small diamond for the bullets. Each picture has the size its control
// expects; the others are 64 x 64. The creation pages' cards are small paintings made
// of shapes: landscapes for the ways to play and the campaigns, crossed swords for
// duels, and a star of its own for each profession. The regions' landscapes are the
// loading screen's pictures and the select screen's card backgrounds; both screens'
// bands along the bottom fade from clear into a dark panel under a gold line.
#include "Tools/ContentPack.h"
#include "Tools/ContentPackMesh.h"

#include "Game/Const/ConstMission.h"
#include "Game/Ui/Char/UiChar.h"
#include "Game/Ui/Loading/LdFrame.h"
#include "Game/Ui/UiArt.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace {

std::vector<uint8_t> Tga(unsigned w, unsigned h, const std::function<uint32_t(unsigned x, unsigned y)>& argb) {
    return ContentPackTga(w, h, argb);
}

uint32_t Mix(uint32_t a, uint32_t b, unsigned t, unsigned of) {
    uint32_t out = 0;
    for (unsigned k = 0; k < 32; k += 8) {
        const unsigned ca = (a >> k) & 0xFF, cb = (b >> k) & 0xFF;
        out |= ((ca * (of - t) + cb * t) / of) << k;
    }
    return out;
}

// A panel: a two-pixel edge, a dark line inside it, and a fill that darkens downwards.
std::vector<uint8_t> Panel(unsigned w, unsigned h, uint32_t fill, uint32_t edge) {
    return Tga(w, h, [=](unsigned x, unsigned y) {
        const unsigned d = std::min(std::min(x, y), std::min(w - 1 - x, h - 1 - y));
        if (d < 2)
            return edge;
        if (d == 2)
            return 0xFF000000u;
        return Mix(fill, fill & 0xFF000000u, y, h * 3);
    });
}

// The pointer: a white arrow with a black outline, its tip at the top left.
std::vector<uint8_t> Arrow() {
    return Tga(32, 32, [](unsigned x, unsigned y) -> uint32_t {
        const bool inside = y < 20 && x * 3 <= y * 2 + 1;
        const bool tail = y >= 12 && y < 24 && x >= 5 + (y - 12) / 3 && x < 8 + (y - 12) / 3;
        const bool body = inside || tail;
        const bool near = (y < 21 && x <= y + 1 && x * 3 <= y * 2 + 4) ||
                          (y >= 11 && y < 25 && x + 1 >= 5 + (y - 12) / 3 && x < 9 + (y - 12) / 3);
        if (body)
            return 0xFFFFFFFFu;
        return near ? 0xFF000000u : 0u;
    });
}

std::vector<uint8_t> Diamond(unsigned side, uint32_t colour) {
    return Tga(side, side, [=](unsigned x, unsigned y) -> uint32_t {
        const int c = (int)side / 2;
        return std::abs((int)x - c) + std::abs((int)y - c) < c ? colour : 0u;
    });
}

struct ArtRow {
    uint32_t id;
    unsigned w, h;
    uint32_t fill, edge;
};

constexpr uint32_t kDialog = 0xF0182030, kGold = 0xFFC8A050, kField = 0xFF0C0E12, kGrey = 0xFF6A7080;
constexpr uint32_t kButton = 0xFF5A4020, kButtonLit = 0xFF7A5A2C, kButtonOff = 0xFF3A3A3A;

// clang-format off
const ArtRow s_panels[] = {
    // Dialogs: the panel, its bodies, title and close button; borders and their icons.
    {134710, 128, 128, kDialog, kGold},  {134711, 64, 64, kDialog, kGold},   {134712, 64, 64, kDialog, kGold},
    {293020, 64, 64, kDialog, kGold},    {293021, 64, 64, kDialog, kGold},   {158484, 64, 64, kDialog, kGold},
    {134731, 64, 32, kButton, kGold},    {134733, 32, 32, kButton, kGold},   {144524, 64, 64, kDialog, kGrey},
    {156340, 64, 64, kDialog, kGrey},    {134696, 32, 32, kButtonLit, kGold}, {134697, 32, 32, kDialog, kGold},
    {134698, 32, 32, kButton, kGold},    {191395, 64, 64, kDialog, kGrey},   {144535, 64, 64, kDialog, kGold},
    {143762, 64, 32, kButton, kGrey},    {157942, 64, 64, kField, kGrey},
    // Edit fields, unfocused and focused, and the input-method indicators.
    {134716, 32, 16, kField, kGrey},     {134717, 32, 16, kField, kGold},    {8959, 128, 128, kField, kGrey},
    // Buttons: normal, pushed, emphasis, disabled, the other skin; the glow.
    {134705, 64, 32, kButton, kGold},    {134704, 64, 32, kButtonLit, kGold}, {134702, 64, 32, kButtonLit, kGold},
    {195338, 64, 32, kButton, kGold},    {134703, 64, 32, kButtonOff, kGrey}, {134707, 64, 32, kButtonOff, kGrey},
    {134708, 64, 32, kButtonLit, kGrey}, {134709, 64, 32, kButton, kGrey},
    {134700, 64, 32, 0x40C8A050, 0x80C8A050}, {151338, 64, 32, kButton, kGold},
    // Drop lists: the field, open and disabled, and the panel behind the open list's rows.
    {134713, 128, 32, kField, kGold},    {134715, 128, 32, kField, kGold},   {300838, 128, 32, kField, kGrey},
    {134714, 32, 32, kDialog, kGold},
    // Panels, bars and selections of the screens.
    {164437, 64, 64, kDialog, kGold},    {164426, 64, 64, 0xE0101018, kGold}, {122679, 64, 64, 0x40C8A050, kGold},
    {122681, 64, 64, 0x40C8A050, kGold}, {122683, 64, 64, 0x40C8A050, kGold},
    // The login frame's banners, rating panels, borders and the news panel.
    {203267, 64, 64, kDialog, kGold},
    {203268, 64, 64, kDialog, kGold},    {203269, 64, 64, kDialog, kGold},   {203270, 128, 128, kDialog, kGold},
};
// clang-format on

// The pointers: the arrow in each shape the client asks for.
const uint32_t s_cursors[] = {8957, 134682, 134688, 134690, 134692, 134694};

// The login banner: the game's name in gold over a dark panel, with a soft shadow.
std::vector<uint8_t> Banner(unsigned w, unsigned h) {
    unsigned tw = 0, th = 0;
    std::vector<uint8_t> text;
    if (!ContentPackTextCoverage("Veldrun", h * 9 / 16, true, &tw, &th, &text))
        return Panel(w, h, kDialog, kGold);
    const std::vector<uint8_t> panel = Panel(w, h, kDialog, kGold);
    const unsigned left = tw < w ? (w - tw) / 2 : 0, top = th < h ? (h - th) / 2 : 0;
    auto ink = [&](int x, int y) -> unsigned {
        x -= (int)left;
        y -= (int)top;
        return x >= 0 && y >= 0 && x < (int)tw && y < (int)th ? text[(size_t)y * tw + x] : 0u;
    };
    return Tga(w, h, [&](unsigned x, unsigned y) {
        const uint8_t* p = panel.data() + 18 + ((size_t)y * w + x) * 4;
        uint32_t colour = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
        colour = Mix(colour, 0xFF000000u, ink((int)x - 3, (int)y - 3), 255 * 2);
        return Mix(colour, 0xFFF0D080u, ink((int)x, (int)y), 255);
    });
}

// The check box's six looks side by side, 21 x 21 each in a 128 x 32 picture: unchecked,
// unchecked and pushed, checked, checked and pushed, disabled and checked, disabled and
// unchecked. A box with a gold edge (grey when disabled) and a tick drawn as two
// strokes; a pushed box is lit.
std::vector<uint8_t> CheckBoxes() {
    constexpr int kSide = 21;
    return Tga(128, 32, [](unsigned x, unsigned y) -> uint32_t {
        const int look = (int)x / kSide, bx = (int)x % kSide, by = (int)y;
        if (look > 5 || by >= kSide)
            return 0u;
        const bool checked = look == 2 || look == 3 || look == 4;
        const bool pushed = look == 1 || look == 3;
        const bool disabled = look >= 4;
        const int d = std::min(std::min(bx, by), std::min(kSide - 1 - bx, kSide - 1 - by));
        if (d < 2)
            return disabled ? kGrey : kGold;
        // The tick: a short stroke down to the bottom point, a long one up to the right.
        const int px = bx - 9, py = by - 14; // the bottom point
        const bool shortStroke = px >= -5 && px <= 0 && std::abs(py - px) <= 1;
        const bool longStroke = px >= 0 && px <= 7 && std::abs(7 * py + 8 * px) <= 8;
        if (checked && (shortStroke || longStroke))
            return disabled ? 0xFFA0A0A0u : 0xFFF0D080u;
        return pushed ? 0xFF303848u : kField;
    });
}

// ---- the creation pages' cards ---------------------------------------------------------------

constexpr unsigned kCard = 256;

// A landscape under a sky: the sky from `top` to `horizon`, a round moon or sun, three
// rows of hills each darker towards the front, and a pale path winding to the middle.
struct Landscape {
    uint32_t top, horizon, sun, hillFar, hillNear, path;
};

std::vector<uint8_t> LandscapeCard(const Landscape& l) {
    return Tga(kCard, kCard, [&](unsigned x, unsigned y) {
        const int dx = (int)x - 180, dy = (int)y - 70;
        if (dx * dx + dy * dy < 24 * 24)
            return l.sun;
        for (int row = 0; row <= 2; ++row) { // the nearest row first: it hides those behind it
            const float base = 120.0f + 40.0f * (2 - row);
            const float ridge = base - 18.0f * std::sin(((float)x + 70.0f * row) / (30.0f + 12.0f * row));
            if ((float)y >= ridge && row == 0) {
                const float centre = 128.0f + 40.0f * std::sin((float)y / 22.0f) * ((float)y - ridge) / 90.0f;
                const float half = 3.0f + ((float)y - ridge) / 5.0f;
                if (std::fabs((float)x - centre) < half)
                    return l.path;
            }
            if ((float)y >= ridge)
                return Mix(l.hillNear, l.hillFar, (unsigned)row, 2);
        }
        return Mix(l.top, l.horizon, y, 170);
    });
}

// Two swords crossed over a dark red field: silver blades, gold guards and grips.
std::vector<uint8_t> DuelCard() {
    return Tga(kCard, kCard, [](unsigned x, unsigned y) {
        const float fx = (float)x - 128.0f, fy = (float)y - 128.0f;
        for (int side = -1; side <= 1; side += 2) {
            // Along the blade (u) and across it (v), the blade pointing up and outwards.
            const float u = (-fy + side * fx) * 0.7071f, v = (fx + side * fy) * 0.7071f;
            if (u > -40 && u < 100 && std::fabs(v) < 7 - (u > 80 ? (u - 80) / 3 : 0))
                return std::fabs(v) < 2 ? 0xFFF0F0F8u : 0xFFB8BCC8u;
            if (u > -48 && u <= -40 && std::fabs(v) < 22)
                return 0xFFD8A840u;
            if (u > -80 && u <= -48 && std::fabs(v) < 5)
                return 0xFF8A5A28u;
        }
        return Mix(0xFF6A1418u, 0xFF200608u, (unsigned)std::abs((int)y - 128) + (unsigned)std::abs((int)x - 128), 256);
    });
}

// A profession's emblem: a star of its own number of points in its own colour on a
// dark ground that lightens towards the middle.
std::vector<uint8_t> EmblemCard(unsigned points, uint32_t colour) {
    return Tga(kCard, kCard, [=](unsigned x, unsigned y) {
        const float fx = (float)x - 128.0f, fy = (float)y - 118.0f;
        const float r = std::sqrt(fx * fx + fy * fy), a = std::atan2(fy, fx);
        const float edge = 60.0f + 28.0f * std::cos(a * (float)points);
        if (r < edge)
            return r < edge - 6 ? colour : 0xFFF0D080u;
        return Mix(0xFF303848u, 0xFF0C0E14u, (unsigned)std::min(r, 180.0f), 180);
    });
}

void ContentPackCards(ContentPackFiles* files) {
    // The two ways to play.
    (*files)[164471] = LandscapeCard({0xFF101C40u, 0xFF5A6A9Au, 0xFFF0E8C0u, 0xFF2A4A30u, 0xFF10241Au, 0xFFC8B890u});
    (*files)[164473] = DuelCard();
    // The campaigns: green hills at dawn, a desert at dusk, snowfields by night.
    (*files)[164429] = LandscapeCard({0xFF3A5A9Au, 0xFFF0B070u, 0xFFFFF0C0u, 0xFF4A7A40u, 0xFF1E4020u, 0xFFD8C8A0u});
    (*files)[164431] = LandscapeCard({0xFF402050u, 0xFFE08040u, 0xFFFFD080u, 0xFFC08850u, 0xFF7A5030u, 0xFFE8D0A0u});
    (*files)[205456] = LandscapeCard({0xFF081020u, 0xFF304870u, 0xFFE0E8F0u, 0xFFB0C0D0u, 0xFF708090u, 0xFFF0F4F8u});
    // The professions, in the creation page's order of its art.
    const uint32_t professions[] = {164455, 164451, 164447, 164449, 164445, 164443, 164441, 164453, 205464, 205462};
    const uint32_t colours[] = {0xFFB04030u, 0xFF3070B0u, 0xFF40A050u, 0xFF9050B0u, 0xFFC0A030u,
                                0xFF30A0A0u, 0xFFB06030u, 0xFF808890u, 0xFFA03070u, 0xFF6080C0u};
    for (unsigned k = 0; k < 10; ++k)
        (*files)[professions[k]] = EmblemCard(3 + k % 6, colours[k]);
}

// ---- the loading screen and the select screen's cards ----------------------------------------

// A region's landscape: the campaign landscapes in turn.
Landscape RegionLandscape(uint32_t region) {
    static const Landscape s_landscapes[] = {
        {0xFF3A5A9Au, 0xFFF0B070u, 0xFFFFF0C0u, 0xFF4A7A40u, 0xFF1E4020u, 0xFFD8C8A0u},
        {0xFF402050u, 0xFFE08040u, 0xFFFFD080u, 0xFFC08850u, 0xFF7A5030u, 0xFFE8D0A0u},
        {0xFF081020u, 0xFF304870u, 0xFFE0E8F0u, 0xFFB0C0D0u, 0xFF708090u, 0xFFF0F4F8u},
        {0xFF101C40u, 0xFF5A6A9Au, 0xFFF0E8C0u, 0xFF2A4A30u, 0xFF10241Au, 0xFFC8B890u},
    };
    return s_landscapes[region % 4];
}

// The regions the characters' maps lie in, and region 0, the pictures' fallback.
std::set<uint32_t> PlayedRegions() {
    std::set<uint32_t> regions = {0};
    for (uint32_t map : ContentPackCharacterMaps()) {
        const ConstMissionClientData* row = map ? ConstMissionGetClientData(map) : nullptr;
        if (row && row->region < LD_LOADING_PICTURES)
            regions.insert(row->region);
    }
    return regions;
}

// A band along the bottom of a screen, 512 x 256 (left half the left end, right half the
// right end, the middle column stretched): clear at the top, then a gold line over a
// dark panel.
std::vector<uint8_t> Band() {
    return Tga(512, 256, [](unsigned, unsigned y) -> uint32_t {
        if (y < 24)
            return 0u;
        if (y < 30)
            return kGold;
        if (y < 32)
            return 0xFF000000u;
        return Mix(0xF0182030u, 0xF0080A10u, y - 32, 224);
    });
}

void ContentPackRegionArt(ContentPackFiles* files) {
    for (uint32_t region : PlayedRegions()) {
        (*files)[LdPictureFileOf(region)] = LandscapeCard(RegionLandscape(region));
        (*files)[UiChSelectorRegionBackground(region)] = LandscapeCard(RegionLandscape(region));
    }
    (*files)[UI_CH_SELECTOR_DEFAULT_FILE] = LandscapeCard(RegionLandscape(3));
    (*files)[UI_CH_SELECTOR_EMPTY_FILE] = Panel(128, 128, kDialog, kGold);
    (*files)[UI_CH_SELECTOR_BAND_FILE] = Band();
    (*files)[UI_ART_LOADING_BAND_FILE] = Band();
    // The loading screen's banner along the top: a dark strip over a gold line.
    (*files)[LD_BANNER_FILE] = Tga(8, 32, [](unsigned, unsigned y) { return y >= 28 ? kGold : 0xE0101018u; });
}

} // namespace

std::vector<uint32_t> ContentPackCharacterMaps() {
    constexpr unsigned kMaps = 2;
    std::vector<uint32_t> maps;
    for (uint32_t id = 1; id < UI_CH_MAPS && maps.size() < kMaps; ++id) {
        const ConstMissionClientData* row = ConstMissionGetClientData(id);
        if (row && row->chapter == 1 && row->fileId)
            maps.push_back(id);
    }
    maps.resize(kMaps, 0);
    return maps;
}

void ContentPackArt(ContentPackFiles* files) {
    for (const ArtRow& row : s_panels)
        (*files)[row.id] = Panel(row.w, row.h, row.fill, row.edge);
    for (uint32_t id : s_cursors)
        (*files)[id] = Arrow();
    (*files)[192402] = Diamond(16, kGold); // the bullet of marked-up lists
    (*files)[134699] = CheckBoxes();
    ContentPackCards(files);
    ContentPackRegionArt(files);
    (*files)[203265] = Banner(512, 128);
    (*files)[203266] = Banner(512, 256);
}
