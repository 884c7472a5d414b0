// CompassMarker: the character module's map markers on the compass. A marker meant for
// the compass (flag bit 1) shows when it needs no exploration (bit 0), when the whole
// map is revealed, when there is no explored grid, or when its block of the grid is
// explored. Its icon, coloured by its colour record, is drawn once into a cell of an
// icon page (16 cells of 32 x 32); every frame the shown markers become quads, on the
// rim when far and fading out towards the centre. The compass asks it which marker lies
// under a point and which lies near a world point.
//
// Guarantees: a marker id from the server at or above COMPASS_MARKER_ID_LIMIT is logged
// and ignored (the entries are indexed by id); a marker whose block lies outside the
// grid, or whose world-map pixel is negative, is not shown; a missing colour record is
// logged and the icon drawn as it is; entries of markers that are gone are never drawn,
// hit or found.
#include "Game/Ui/Game/Compass/CompassLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kLayerMarkers = 9;
constexpr uint32_t kPageSize = 128, kCell = 32, kCellsPerPage = 16;
constexpr uint32_t kFvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr float kInner = 0.328125f, kRimBand = 0.078125f;

} // namespace

// r is the distance from the centre in the disc's units. Opacity rises from 0 at the centre to 158
// at COMPASS_QUEST_FADE, holds, then climbs over kRimBand: halfway through the band it is 158.1 +
// 16.575, floored to 174, and at its end 191, the value used beyond the rim.
uint32_t CompassMarkerAlpha(float r, bool hovered) {
    if (hovered)
        return 255;
    if (r > COMPASS_RADIUS)
        return 191;
    if (r > kInner)
        return (uint32_t)std::floor(158.1f + 33.15f * (r - kInner) / kRimBand);
    if (r < COMPASS_QUEST_FADE)
        return (uint32_t)std::floor(158.1f * r / COMPASS_QUEST_FADE);
    return 158;
}

CompassMarker::CompassMarker(const CompassRect& rect) : m_rect(rect) {
    const CompassSources* s = CompassGetSources();
    // m_region is where the map lies in the pixels of the explored grid. Shown adds a marker's
    // offset to its corner.
    if (s->fullyRevealed()) {
        float world[4] = {0, 0, 0, 0};
        s->mapRect(world);
        const float w = std::floor((world[2] - world[0]) / COMPASS_MAP_PIXEL);
        const float h = std::floor((world[3] - world[1]) / COMPASS_MAP_PIXEL);
        m_region = CompassPixelRect{0, 0, w > 0 ? (int32_t)std::min(w, 1.0e9f) : 0, h > 0 ? (int32_t)std::min(h, 1.0e9f) : 0};
    } else if (const ConstMissionClientData* row = s->missionRow()) {
        const int32_t* area = s->missionMap() == 0 ? row->rect : row->rect2;
        m_region = CompassPixelRect{area[0], area[1], area[2], area[3]};
    }
    // Takes in the markers that exist already; later ones need a call to Refresh.
    uint32_t iterator = 0;
    CharCliMarker marker;
    while (s->markerEnum(&iterator, &marker))
        Refresh(marker.id);
}

CompassMarker::~CompassMarker() {
    for (CompassIconPage& page : m_pages) {
        HandleCloseSafe(page.model);
        HandleCloseSafe(page.dynaset);
        HandleCloseSafe(page.texture);
    }
}

// Id 0 stands for no marker. The record is fetched anew on each call, so callers see the marker's
// present position, and out may be null when only the answer matters.
bool CompassMarker::Exists(uint32_t marker, CharCliMarker* out) const {
    CharCliMarker ignored;
    return marker && CompassGetSources()->marker(marker, out ? out : &ignored);
}

bool CompassMarker::Shown(const CharCliMarker& m) const {
    if (!(m.b & 2))
        return false;
    const CompassSources* s = CompassGetSources();
    if ((m.b & 1) || s->fullyRevealed())
        return true;
    uint32_t dims[2] = {0, 0};
    s->exploredDims(dims);
    if (!dims[0])
        return true;
    // With an empty region no offset is added, so the block tested is the one at the region's
    // corner.
    float px = (float)m_region.x0, py = (float)m_region.y0;
    if (!m_region.Empty()) {
        float world[4] = {0, 0, 0, 0};
        s->mapRect(world);
        px += (m.x - world[0]) / COMPASS_MAP_PIXEL;
        py += (world[3] - m.y) / COMPASS_MAP_PIXEL;
    }
    // Markers and the grid both come from the server: a block outside it is unexplored.
    if (!(px >= 0) || !(py >= 0))
        return false;
    // One grid bit covers 32 x 32 pixels. The limits are compared as floats, before the casts
    // below, so a huge coordinate is turned away and not converted.
    const float bx = std::floor(px / 32), by = std::floor(py / 32);
    if (bx >= (float)dims[0] || by >= (float)dims[1])
        return false;
    // Bits run row by row. With 40 blocks across, block (5, 2) is bit 2 * 40 + 5 = 85, found in
    // word 2 at bit 21. The word count is checked too, since the data may be shorter than the
    // dimensions say.
    const uint64_t bit = (uint64_t)by * dims[0] + (uint64_t)bx;
    uint32_t words = 0;
    const uint32_t* data = s->exploredBits(&words);
    return data && bit / 32 < words && (data[bit / 32] >> (bit % 32) & 1);
}

void CompassMarker::Refresh(uint32_t id) {
    if (id >= COMPASS_MARKER_ID_LIMIT || id >= CHAR_MARKER_ID_LIMIT) {
        LogMsg(LOG_ERROR, u"Compass: marker id %u is beyond the markers' range; ignored", id);
        return;
    }
    CharCliMarker m;
    // A marker that is gone leaves its entry as it was; the methods that use entries ask Exists
    // again.
    if (!id || !Exists(id, &m))
        return;
    // Skipped ids get entries with marker 0, which the loops pass over. The infinite position
    // keeps a new entry out of HitTest's reach until Update has placed it.
    if (m_entries.size() <= id)
        m_entries.resize(id + 1, CompassMarkerEntry{0, false, COMPASS_ICON_SLOT_NONE, INFINITY, INFINITY});
    CompassMarkerEntry& entry = m_entries[id];
    entry.marker = id;
    entry.shown = Shown(m);
    // A marker meant for the compass but still unexplored goes on and gets its icon now, so
    // RefreshAll can show it later by changing the flag alone.
    if (!entry.shown && !(m.b & 2))
        return;
    if (entry.slot == COMPASS_ICON_SLOT_NONE) {
        // A slot is given once and kept, so refreshing a marker redraws the same cell. Slot 18 is
        // cell 2 of page 1.
        entry.slot = m_nextSlot++;
        if (entry.slot / kCellsPerPage >= m_pages.size()) {
            CompassIconPage page = {{}, nullptr, nullptr, nullptr};
            page.texture = GrTextureCreateEmpty(0, ImgDims{kPageSize, kPageSize}, 0, 0x70);
            page.dynaset = GrDynasetCreate(kFvf, 0);
            const uint32_t op = 7, layerFlags = 0x1E2;
            HGrMaterial material =
                page.texture ? GrMaterialCreate(1, &page.texture, &op, &layerFlags, nullptr, nullptr, 0x3E0, 11) : nullptr;
            if (material && page.dynaset) {
                const void* geometry = page.dynaset;
                page.model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
                if (page.model) {
                    GrModelSetCategory(page.model, 6);
                    GrTransformPush(GR_TRANSFORM_WORLD);
                    GrTransformIdentity(GR_TRANSFORM_WORLD);
                    // The identity is enough, since Update writes vertices already placed in the
                    // frame.
                    GrModelSetTransform(page.model, 0);
                    GrTransformPop(GR_TRANSFORM_WORLD, 1);
                }
            }
            HandleCloseSafe(material);
            // The page is added even when some of its parts could not be made: slot /
            // kCellsPerPage must stay a valid index. Users of a page test the part they need.
            m_pages.push_back(page);
        }
    }
    DrawIcon(m, entry.slot);
}

void CompassMarker::DrawIcon(const CharCliMarker& m, uint32_t slot) {
    CompassIconPage& page = m_pages[slot / kCellsPerPage];
    if (!page.texture || !m.c)
        return;
    char16_t path[16];
    FileIdToPath(path, m.c);
    HGrTexture icon = GrTextureCreateFromFile(path, 0x70);
    if (!icon) {
        LogMsg(LOG_ERROR, u"Compass: the icon %u of marker %u cannot be loaded", m.c, m.id);
        return;
    }
    if (m.a) {
        if (const ConstColorShift* colour = CompassGetSources()->colour(m.a))
            GrTextureAdjustColor(icon, colour->shift0, colour->shift1, colour->angle, colour->shift3, colour->shift4);
        else
            LogMsg(LOG_ERROR, u"Compass: marker %u has colour %u, which has no record; its icon keeps its colours",
                   m.id, m.a);
    }
    const uint32_t cell = slot % kCellsPerPage;
    // Cells run four to a row: cell 5 has its corner at (32, 32). Update works out texture
    // coordinates by the same rule, so the two must change together.
    GrTextureBltAll(page.texture, ImgDims{(cell % 4) * kCell, (cell / 4) * kCell}, icon, 0);
    HandleClose(icon);
}

// Works out visibility again for known markers without touching slots or icons.
void CompassMarker::RefreshAll() {
    CharCliMarker m;
    for (CompassMarkerEntry& entry : m_entries)
        if (entry.marker && Exists(entry.marker, &m))
            entry.shown = Shown(m);
}

void CompassMarker::Paint(uint32_t frame) {
    for (CompassIconPage& page : m_pages)
        if (page.model)
            FrameSetContentModels(frame, 1, &page.model, kLayerMarkers);
}

void CompassMarker::Update(const CompassView& view) {
    const float s = std::min(m_rect.x1 - m_rect.x0, m_rect.y1 - m_rect.y0);
    // Half an icon's side: a compass 256 high and wide gives 16, so the 32-pixel cell is drawn at
    // its own size, and it grows with the compass.
    const float half = s * 16 / 256;
    const MathVec2 c = view.centre, r = view.rotation;
    CharCliMarker m;
    for (CompassMarkerEntry& entry : m_entries) {
        if (!entry.marker || !entry.shown || !Exists(entry.marker, &m) || entry.slot == COMPASS_ICON_SLOT_NONE)
            continue;
        float dx = (m.x - c.x) * COMPASS_RADIUS / COMPASS_RANGE, dy = (m.y - c.y) * COMPASS_RADIUS / COMPASS_RANGE;
        const float distance = std::sqrt(dx * dx + dy * dy);
        // A marker beyond the range is pulled back to the rim in its own direction. distance keeps
        // the true value, so the opacity below is still that of a far marker.
        if (distance > COMPASS_RADIUS) {
            dx = dx / distance * COMPASS_RADIUS;
            dy = dy / distance * COMPASS_RADIUS;
        }
        const uint32_t colour = (CompassMarkerAlpha(distance, entry.marker == m_hover) << 24) | 0xFFFFFF;
        // The offset is turned by the view and moved to the frame. The result stays in the entry
        // because HitTest measures against it, so hits follow the last Update.
        entry.x = (r.y * dx - r.x * dy + 0.5f) * s;
        entry.y = (r.x * dx + r.y * dy + 0.5f) * s + m_rect.y0;
        const uint32_t cell = entry.slot % kCellsPerPage;
        const float u0 = (float)((cell % 4) * kCell) / kPageSize, v0 = (float)((cell / 4) * kCell) / kPageSize;
        const float u1 = u0 + (float)kCell / kPageSize, v1 = v0 + (float)kCell / kPageSize;
        std::vector<CompassVertex>& list = m_pages[entry.slot / kCellsPerPage].vertices;
        // Corners go left to right, first at y + half with the icon's top row, then at y - half
        // with its bottom row. The index pattern below relies on this order.
        list.push_back(CompassVertex{entry.x - half, entry.y + half, 0, colour, u0, v0});
        list.push_back(CompassVertex{entry.x + half, entry.y + half, 0, colour, u1, v0});
        list.push_back(CompassVertex{entry.x - half, entry.y - half, 0, colour, u0, v1});
        list.push_back(CompassVertex{entry.x + half, entry.y - half, 0, colour, u1, v1});
    }
    const float low[3] = {0, 0, 0}, high[3] = {256, 256, 256};
    for (CompassIconPage& page : m_pages) {
        if (page.dynaset) {
            const unsigned count = (unsigned)page.vertices.size();
            if (CompassVertex* v = (CompassVertex*)GrDynasetLockVertices(page.dynaset, count))
                std::copy(page.vertices.begin(), page.vertices.end(), v);
            GrDynasetUnlockVertices(page.dynaset, low, high);
            std::vector<uint16_t> indices;
            // Two triangles for each four vertices, sharing the diagonal: b = 4 gives 4, 5, 6 and
            // 6, 5, 7. A page without shown markers gets a count of zero, so last frame's quads
            // don't stay.
            for (uint16_t b = 0; b < count; b += 4)
                for (uint16_t i : {b, (uint16_t)(b + 1), (uint16_t)(b + 2), (uint16_t)(b + 2), (uint16_t)(b + 1),
                                   (uint16_t)(b + 3)})
                    indices.push_back(i);
            GrDynasetSetIndices(page.dynaset, (unsigned)indices.size(), indices.empty() ? nullptr : indices.data());
        }
        // Cleared for pages without a dynaset too, or their lists would grow with every update.
        page.vertices.clear();
    }
}

CompassMarkerHit CompassMarker::HitTest(FrameVec2 point) {
    // COMPASS_MARKER_HIT is a squared distance with the compass's height as 1, so it is multiplied
    // by the height squared to compare with squared frame distances; no root is needed.
    const float h = m_rect.y1 - m_rect.y0, limit = COMPASS_MARKER_HIT * h * h;
    CompassMarkerHit hit = {0, {0, 0, 0, 0}};
    float best = INFINITY;
    CharCliMarker m;
    for (const CompassMarkerEntry& entry : m_entries) {
        if (!entry.marker || !entry.shown || !Exists(entry.marker, &m))
            continue;
        const float dx = entry.x - point.x, dy = entry.y - point.y, d = dx * dx + dy * dy;
        // The nearest marker wins, and on equal distance the lower id, since only a strictly
        // smaller one replaces it.
        if (d <= limit && d < best) {
            best = d;
            hit = CompassMarkerHit{entry.marker, CharCliPoint{m.x, m.y, m.plane, m.pathHint}};
        }
    }
    return hit;
}

uint32_t CompassMarker::Near(float x, float y) {
    uint32_t found = 0;
    float best = INFINITY;
    CharCliMarker m;
    for (const CompassMarkerEntry& entry : m_entries) {
        if (!entry.marker || !entry.shown || !Exists(entry.marker, &m))
            continue;
        // Compares world positions scaled to the disc's units, so COMPASS_MARKER_HIT applies
        // without the height. It needs no earlier Update and ignores the pull to the rim; on equal
        // distance the higher id wins, unlike in HitTest.
        const float dx = (x - m.x) * COMPASS_RADIUS / COMPASS_RANGE, dy = (y - m.y) * COMPASS_RADIUS / COMPASS_RANGE;
        const float d = dx * dx + dy * dy;
        if (d <= COMPASS_MARKER_HIT && d <= best) {
            best = d;
            found = entry.marker;
        }
    }
    return found;
}

const char16_t* CompassMarker::Name(uint32_t marker) {
    CharCliMarker m;
    // An empty name counts as none, so callers get either null or text with at least one
    // character.
    return Exists(marker, &m) && m.name && *m.name ? m.name : nullptr;
}

CompassMarkers* CompassMarkerCreate(const CompassRect& rect) {
    return new CompassMarker(rect);
}
