// GmDmgMonitor: the damage monitor: the skills that recently damaged the controlled
// character, one row per skill with its icon (popping in, with the skill's tooltip), its
// name and the number of hits; a row fades out a few seconds after its last hit and is
// then reused by the next skill.
//
// Guarantees: a skill has at most one row; a hit finds its row, else an empty row, else
// a new row while one more fits, else takes over the row that aged longest; with no row
// at all (a monitor too low for one) the hit is dropped and only the help guide hears of
// the skill. Rows that no longer fit after a resize are removed from the end. A row under
// the pointer, and every row while the controlled character is dead, keeps its opacity.
// Damage records come from the agent views (that is, from the server): a skill without
// a row in the skill table is logged and ignored.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmTipSkill.h"
#include "Game/Ui/UiIcon.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace GmDmgMonitorLocal {

constexpr uint32_t LIST_STYLES = 0, ITEM_STYLES = 0;
constexpr uint32_t NAME_STYLES = 256, COUNT_STYLES = 0x8101, FLOATER_STYLES = 256;
constexpr int32_t ITEM_TEXT_STYLE = 7;
constexpr uint32_t TEXT_MSG_COLOR = 74, TEXT_MSG_FONT_FLAGS = 75, TEXT_FONT_FLAGS = 16;
constexpr uint32_t TEXT_COLOR = 0xffff8080;
constexpr uint32_t ICON_MOUSE_FLAGS = 16;
// ICON_HALF is the centre of the icon's box, 32 / 2 = 16, and feeds the position keys.
// GmDmgMonitorRowHeight adds the same 32 as a literal, so a new icon size must be changed there
// too.
constexpr float ICON_SIZE = 32, ICON_HALF = 16, COUNT_MIN_WIDTH = 25, NAME_MIN_WIDTH = 100;
constexpr float RIGHT_QUARTER = 0.75f;
constexpr float TOOLTIP_OFFSET = 32;

// One row's controller. GmDmgMonitorItemProc makes it on create, registers it under its frame id
// and closes its image list on destroy. The row outlives its skill: when it has faded, skill goes
// back to 0 and the frame waits in the list for the next one.
struct Item final : public CCtlInstance {
    // Starts at 1 because filling a row is itself the first hit. The count text stays hidden until
    // GM_DMG_ITEM_MSG_HIT raises this to 2.
    uint32_t hits = 1;
    HFrameImageList imageList = nullptr;
    uint32_t imageIndex = 0;
    // Seconds since the row was last set. Age adds to it on each rendered frame and
    // GmDmgMonitorItemSet puts it back to 0.
    float age = 0;
    uint32_t amount = 0;
    uint32_t skill = 0; // 0: an empty row
};

// The size is kept because damage arrives between layouts, and GmDmgMonitorOnDamage must know then
// whether one more row fits.
struct Monitor final : public CCtlInstance {
    // Both are 0 until the first FRAME_MSG_SIZE. A height of 0 fits no row, so hits that come
    // before it add none.
    float lastWidth = 0, lastHeight = 0;
    // Counts up for every row added, so a row removed after a resize does not leave its code to a
    // later one. MonitorLayout removes rows by this code.
    int32_t nextItemCode = 0;
};

// The controllers by frame id: a row's procedure is found from the monitor's walk.
std::map<uint32_t, Item*>& Items() {
    // The map is allocated once and not deleted, so it outlasts the destruction of static objects
    // at exit. It does not own the controllers; the frames' destroy messages end those.
    static std::map<uint32_t, Item*>* s_items = new std::map<uint32_t, Item*>();
    return *s_items;
}
// Null means that the frame is no live row. The item procedure then leaves the message to the
// default handler, and Rows leaves the frame out.
Item* ItemOf(uint32_t frameId) {
    auto it = Items().find(frameId);
    return it == Items().end() ? nullptr : it->second;
}
std::map<uint32_t, Monitor*>& Monitors() {
    static std::map<uint32_t, Monitor*>* s_monitors = new std::map<uint32_t, Monitor*>();
    return *s_monitors;
}
Monitor* MonitorOf(uint32_t frameId) {
    auto it = Monitors().find(frameId);
    return it == Monitors().end() ? nullptr : it->second;
}

// The three questions Age asks before it fades a row, in the order observer, controlled character
// dead, frame under the pointer.
const GmDmgMonitorSources s_defaults = {
    MissionCliIsObserver,
    [] {
        // With no controlled agent, or one that has no character, the answer is "not dead", so the
        // rows fade as usual.
        const AgentId agent = AvGetControlledAgent();
        if (!agent || !AvCharExists(agent))
            return false;
        AvCharStats stats = {};
        AvCharGetStats(agent, &stats);
        return (stats.status & CHAR_STATUS_DEAD) != 0;
    },
    FrameGetPointerFocus,
};
// The table in use, a copy of the defaults that tests may replace. s_defaults has to stay defined
// above it, since initialisation follows the order of definition.
GmDmgMonitorSources s_sources = s_defaults;

// The icon's tracks: it stays centred in its 32 x 32 box for 2.25 s while it pops from 8
// to 48 and settles at 32.
const GmEffectScalarKey s_opacityKeys[] = {{0, 0, 1.0f}};
const GmEffectPositionKey s_positionKeys[] = {
    {0.00f, GM_EFFECT_KEY_CUBIC, ICON_HALF, ICON_HALF}, {0.05f, GM_EFFECT_KEY_CUBIC, ICON_HALF, ICON_HALF},
    {0.10f, GM_EFFECT_KEY_CUBIC, ICON_HALF, ICON_HALF}, {0.15f, GM_EFFECT_KEY_CUBIC, ICON_HALF, ICON_HALF},
    {0.20f, GM_EFFECT_KEY_CUBIC, ICON_HALF, ICON_HALF}, {0.25f, GM_EFFECT_KEY_CUBIC, ICON_HALF, ICON_HALF},
    {0.30f, GM_EFFECT_KEY_CUBIC, ICON_HALF, ICON_HALF}, {0.35f, GM_EFFECT_KEY_CUBIC, ICON_HALF, ICON_HALF},
    {0.40f, GM_EFFECT_KEY_CUBIC, ICON_HALF, ICON_HALF}, {0.45f, GM_EFFECT_KEY_CUBIC, ICON_HALF, ICON_HALF},
};
// CreateIcon gives the floater a size of 1 by 1, so these scales are the icon's edge length: 8 at
// the start, 48 at key time 0.05 and 32, which is ICON_SIZE, from 0.1 on.
const GmEffectScalarKey s_scaleKeys[] = {
    {0, 0, 8.0f}, {0.05f, GM_EFFECT_KEY_CUBIC, 48.0f}, {0.1f, GM_EFFECT_KEY_CUBIC, 32.0f}};

// The monitor stands in the right quarter of the screen: tooltips open to the left.
bool StandsRight(uint32_t item) {
    // The row's parent is the list and the list's parent is the monitor. If either link is missing
    // the row counts as standing on the left.
    const uint32_t list = FrameGetParent(item);
    const uint32_t monitor = list ? FrameGetParent(list) : 0;
    if (!monitor)
        return false;
    const FrameRect monitorRect = FrameGetFrameRect(monitor);
    const FrameRect itemRect = FrameGetFrameRect(item);
    // The test adds one row width to the monitor's left edge. On a screen 1600 wide the limit is
    // 1200: with rows 200 wide, a monitor at 1100 gives 1300 and stands right, one at 900 gives
    // 1100 and does not.
    return monitorRect.left + (itemRect.right - itemRect.left) > RIGHT_QUARTER * FrameGetScreenDims().x;
}

// Writes the number only. Whether the text is visible is decided by the RESET and HIT messages.
void SetCountText(uint32_t item, uint32_t hits) {
    if (const uint32_t count = FrameGetChild(item, GM_DMG_ITEM_CHILD_COUNT))
        CtlTextSetCodedText(count, TextMakeCodedParams(GM_DMG_MONITOR_COUNT_TEXT, {TextParamNumber(PARAM_NUM1, hits)}));
}

// Declared ahead because GmDmgMonitorItemSet uses it before its definition.
uint32_t CreateIcon(uint32_t frameId, HGrModel model, const float rect[4]);

// Fills a row from a record, both for a new skill and for another hit of the skill it already
// shows. It leaves hits alone, so the caller sends RESET before it or HIT after it, and the icon
// is built anew each time, which makes it pop again.
void GmDmgMonitorItemSet(Item* item, const GmDamageRecord& record) {
    const uint32_t frameId = item->m_frameId;
    // A reused row has faded almost to nothing, and a row hit again may be half faded; both come
    // back to full opacity with a fresh age.
    FrameSetOpacity(frameId, 1);
    item->age = 0;
    // The amount is replaced, not added. GmDmgMonitorOnDamage has already summed it for a repeated
    // skill.
    item->amount = record.amount;
    item->skill = record.skill;
    // A skill beyond the table yields null here, and the name below falls back to string id 3.
    const ConstSkillData* row = record.skill < SKILLS ? ConstSkillGet(record.skill) : nullptr;
    if (const uint32_t name = FrameGetChild(frameId, GM_DMG_ITEM_CHILD_NAME))
        CtlTextSetCodedText(name, TextMakeCoded(row ? row->text[0] : 3));
    // The old icon goes before the new one is made, because both use the child code
    // GM_DMG_ITEM_CHILD_ICON and later lookups find the icon by that code.
    if (const uint32_t old = FrameGetChild(frameId, GM_DMG_ITEM_CHILD_ICON))
        FrameDestroy(old);
    HGrModel model = nullptr;
    float rect[4] = {0, 0, 1, 1};
    if (item->imageList) {
        // The skill is drawn into the row's image list first; the material asked for next is taken
        // from that same list entry.
        UiIconDrawSkill(item->imageList, item->imageIndex, record.skill, 0);
        FrameVec2 texRect[2] = {}, dims = {};
        HGrMaterial material = GmCtlSkIconMaterial(texRect, item->imageList, item->imageIndex, &dims);
        if (material) {
            // The model covers the icon's own part of its texture; the floater is told the same.
            rect[0] = texRect[0].x;
            rect[1] = texRect[0].y;
            rect[2] = texRect[1].x;
            rect[3] = texRect[1].y;
            model = GmEffectBuildImageModel(material, rect);
            // Our reference to the material ends here; from now on only the model is carried
            // further.
            HandleClose(material);
        }
    }
    // Without the icon's picture there is nothing to pop; the row shows its texts.
    const uint32_t icon = model ? CreateIcon(frameId, model, rect) : 0;
    // Closed after CreateIcon, which passes the model on to the floater. It may be null when there
    // was no material.
    HandleCloseSafe(model);
    if (icon) {
        // Sets this one flag and clears all others. The row and its texts have every mouse flag
        // cleared, so the icon is the part that gets the tooltip and that Age compares with the
        // pointer's focus.
        FrameSetMouseFlags(icon, ICON_MOUSE_FLAGS, ~ICON_MOUSE_FLAGS);
        const TipSkillMsgCreate tip = {record.skill, 0, TipSkillMsgCreate::POWER_RANGE, 0, 0};
        FrameSetTooltip(icon, 0, GmTipSkillProc, (void*)&tip, sizeof(tip));
        const bool right = StandsRight(frameId);
        // Holds until the layout requested below runs; GmDmgMonitorItemLayout then sets the
        // placement again, with an offset.
        FrameSetTooltipPlacement(icon, right ? 12 : 10, right ? 10 : 12, FrameVec2{0, 0});
    }
    SetCountText(frameId, item->hits);
    // The icon was just created and has no margins yet, so the row must be laid out again even
    // though its size is the same.
    FrameInvalidateLayout(frameId);
}

// The rectangle must be the one the model was built with. The key arrays are file statics, so the
// pointers handed over stay valid for as long as the floater lives.
uint32_t CreateIcon(uint32_t frameId, HGrModel model, const float rect[4]) {
    GmEffectFloaterCreate create = {};
    create.model = model;
    std::copy(rect, rect + 4, create.texRect);
    create.size[0] = create.size[1] = 1;
    create.opacityKeys = s_opacityKeys;
    create.opacityCount = (uint32_t)std::size(s_opacityKeys);
    create.positionKeys = s_positionKeys;
    create.positionCount = (uint32_t)std::size(s_positionKeys);
    create.scaleKeys = s_scaleKeys;
    create.scaleCount = (uint32_t)std::size(s_scaleKeys);
    return FrameCreate(frameId, FLOATER_STYLES, GM_DMG_ITEM_CHILD_ICON, GmEffectFloaterProc, &create, nullptr);
}

// Lays out icon, count and name from the outer edge inwards, mirrored when the monitor stands
// right. With a font height of 16 and a width of 200, the icon takes the first 32, the count
// begins at 8 + 32 = 40 and the name at 56.
void GmDmgMonitorItemLayout(uint32_t frameId, float width, float height) {
    if (width <= 0 || height <= 0)
        return;
    const bool right = StandsRight(frameId);
    const float font = FrameGetFontHeight(frameId);
    FrameRect margins = {0, 0, width, height};
    // Half a font height is left free at the bottom. Since a row is font / 2 + 32 high, exactly
    // the icon's 32 remain above it.
    FrameMarginsInset(font / 2, FRAME_MARGINS_BOTTOM, &margins);
    if (const uint32_t icon = FrameGetChild(frameId, GM_DMG_ITEM_CHILD_ICON)) {
        FrameSetTooltipPlacement(icon, right ? 12 : 10, right ? 12 : 10,
                                 FrameVec2{right ? -TOOLTIP_OFFSET : TOOLTIP_OFFSET, 0});
        FrameMarginsParams params = {
            FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT, ICON_SIZE, ICON_SIZE, 0, 0, 0, 0};
        FrameSetMargins(icon, right ? 24 : 20, &margins, &params);
    }
    const uint32_t side = right ? FRAME_MARGINS_RIGHT : FRAME_MARGINS_LEFT;
    FrameMarginsInset(font / 2 + ICON_SIZE, side, &margins);
    if (const uint32_t count = FrameGetChild(frameId, GM_DMG_ITEM_CHILD_COUNT)) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_MIN, COUNT_MIN_WIDTH, 0, 0, 0, 0, 0};
        FrameSetMargins(count, right ? 138 : 134, &margins, &params);
    }
    FrameMarginsInset(font, side, &margins);
    if (const uint32_t name = FrameGetChild(frameId, GM_DMG_ITEM_CHILD_NAME)) {
        // In a row 200 wide with a font height of 16 the name has 200 - 56 = 144 and is shown; at
        // 150 it has 94, less than 100, and is hidden rather than squeezed.
        const bool fits = margins.right - margins.left >= NAME_MIN_WIDTH;
        FrameShow(name, fits ? 1 : 0);
        if (fits)
            FrameSetMargins(name, right ? 10 : 6, &margins, nullptr);
    }
}

// Name and count are made alike and differ only in styles and child code. All their mouse flags
// are cleared.
uint32_t MakeText(uint32_t item, uint32_t styles, int32_t code) {
    const uint32_t text = FrameCreate(item, styles, code, CtlTextProc, nullptr, nullptr);
    FrameSetTextStyle(text, ITEM_TEXT_STYLE);
    FrameSendMessage(text, TEXT_MSG_FONT_FLAGS, (void*)(uintptr_t)TEXT_FONT_FLAGS, nullptr);
    FrameSendMessage(text, TEXT_MSG_COLOR, (void*)(uintptr_t)TEXT_COLOR, nullptr);
    FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
    return text;
}

// Runs on each rendered frame of a row. The tests below only hold the fade back; the age has
// already grown by then, so a row released after its time is up starts to fade at once.
void Age(Item* item, float elapsed) {
    const uint32_t frameId = item->m_frameId;
    item->age += elapsed;
    // Comes before the early returns, so empty and held rows invalidate their content as well.
    FrameInvalidateContent(frameId);
    if (!item->skill)
        return;
    // An observer skips the death test: the rows then fade whatever the state of the controlled
    // character is.
    if (!s_sources.isObserver() && s_sources.controlledIsDead())
        return;
    const uint32_t icon = FrameGetChild(frameId, GM_DMG_ITEM_CHILD_ICON);
    if (icon && s_sources.pointerFocus() == icon)
        return;
    if (item->age <= GM_DMG_MONITOR_SHOW_SECONDS)
        return;
    // The fade is linear and takes GM_DMG_MONITOR_FADE_SECONDS from full opacity to 0. It works
    // from the current opacity, so a fade that was interrupted goes on from where it stopped.
    const float opacity = std::max(0.0f, FrameGetOpacity(frameId) - elapsed / GM_DMG_MONITOR_FADE_SECONDS);
    FrameSetOpacity(frameId, opacity);
    // Marks the row as empty but keeps its frame. Amount and hits stay as they were until RESET
    // and SET overwrite them.
    if (opacity < GM_DMG_MONITOR_EMPTY_OPACITY)
        item->skill = 0;
}

// The monitor's rows in list order.
std::vector<uint32_t> Rows(uint32_t monitor) {
    // The rows are copied into a vector before anything is sent to them, so callers can change the
    // list while they go through it. Frames being destroyed are left out, or a hit could be given
    // to a row about to vanish.
    std::vector<uint32_t> rows;
    const uint32_t list = FrameGetChild(monitor, GM_DMG_CHILD_LIST);
    for (uint32_t item = list ? FrameGetRelative(list, FRAME_REL_FIRST, 0) : 0; item;
         item = FrameGetRelative(list, FRAME_REL_NEXT, item))
        if (FrameIsValid(item) && !FrameIsDestroying(item) && ItemOf(item))
            rows.push_back(item);
    return rows;
}

// The size is stored before the list is looked up, since GmDmgMonitorOnDamage measures its free
// space by it.
void MonitorLayout(Monitor* m, float width, float height) {
    m->lastWidth = width;
    m->lastHeight = height;
    const uint32_t list = FrameGetChild(m->m_frameId, GM_DMG_CHILD_LIST);
    if (!list)
        return;
    FrameRect margins = {0, 0, width, height};
    FrameSetMargins(list, 0x60, &margins, nullptr);
    const float rowHeight = GmDmgMonitorRowHeight(FrameGetFontHeight(m->m_frameId));
    // With a font height of 16 a row is 40 high, so a monitor 130 high fits floor(3.25) = 3 rows.
    // The tests keep a zero row height out of the division and a negative height out of the
    // unsigned result.
    const size_t fit = rowHeight > 0 && height > 0 ? (size_t)std::floor(height / rowHeight) : 0;
    const std::vector<uint32_t> rows = Rows(m->m_frameId);
    // Five rows with room for three remove rows[4] and then rows[3]. The loop counts i rather than
    // i - 1 down, so the unsigned index cannot wrap below 0, and it walks the copy taken above.
    for (size_t i = rows.size(); i > fit; --i)
        FrameSendMessage(list, 72, (void*)(intptr_t)FrameGetCode(rows[i - 1]), nullptr);
}

} // namespace GmDmgMonitorLocal

// The row's own size answer, the layout and the test for a further row all use this height and
// have to agree. A font height of 16 gives 8 + 32 = 40.
float GmDmgMonitorRowHeight(float fontHeight) {
    return fontHeight / 2 + 32;
}

// Sends a hit to the right row. It reads and changes the rows through their messages, not through
// their controllers. Skill 0 is refused at once because it is the mark of an empty row.
void GmDmgMonitorOnDamage(uint32_t monitor, const GmDamageRecord* record) {
    using namespace GmDmgMonitorLocal;
    if (!record || !record->skill)
        return;
    if (record->skill >= SKILLS || !ConstSkillGet(record->skill)) {
        LogMsgAnsi(LOG_ERROR, "GmDmgMonitor: damage by skill %u, which has no row; ignored", record->skill);
        return;
    }
    HelpGuideAddSkill(record->skill);
    const std::vector<uint32_t> rows = Rows(monitor);
    uint32_t empty = 0;
    // The search does not stop at the first empty row: the skill may still be shown further down,
    // and stopping early would give it a second row.
    for (uint32_t row : rows) {
        GmDamageRecord held = {};
        FrameSendMessage(row, GM_DMG_ITEM_MSG_RECORD, nullptr, &held);
        if (held.skill == record->skill) {
            // A row that holds 30 and is hit for 12 is set to 42.
            const GmDamageRecord summed = {held.amount + record->amount, record->skill};
            // SET restores opacity, age and icon while the count is still the old one; HIT then
            // raises it, say from 1 to 2, writes it and shows it. RESET is not sent here, as it
            // would lose the count.
            FrameSendMessage(row, GM_DMG_ITEM_MSG_SET, (void*)&summed, nullptr);
            FrameSendMessage(row, GM_DMG_ITEM_MSG_HIT, nullptr, nullptr);
            return;
        }
        if (!held.skill && !empty)
            empty = row;
    }
    if (empty) {
        // RESET has to come first: SET writes the count text from hits, which must be back at 1 by
        // then.
        FrameSendMessage(empty, GM_DMG_ITEM_MSG_RESET, nullptr, nullptr);
        FrameSendMessage(empty, GM_DMG_ITEM_MSG_SET, (void*)record, nullptr);
        return;
    }
    Monitor* m = MonitorOf(monitor);
    const uint32_t list = FrameGetChild(monitor, GM_DMG_CHILD_LIST);
    const float rowHeight = GmDmgMonitorRowHeight(FrameGetFontHeight(monitor));
    // With rows 40 high and a monitor 130 high, two rows leave room for a third, since 3 * 40 =
    // 120 fits; a fourth would need 160. This point is reached only when no row is empty.
    if (m && list && m->lastHeight >= (float)(rows.size() + 1) * rowHeight) {
        // The record travels as the create parameter, and the new row fills itself from it in its
        // create message.
        CtlFrameListAddItem(list, ITEM_STYLES, m->nextItemCode++, GmDmgMonitorItemProc, (void*)record);
        return;
    }
    // The row that aged longest takes the new skill; with no row at all there is none to
    // take, and the hit is dropped (the next layout that fits a row shows later hits).
    uint32_t oldest = 0;
    // Starts below any real age, so a row set this very frame, with age 0, can still be chosen. Of
    // rows of equal age the first in the list wins.
    float oldestAge = -1;
    for (uint32_t row : rows) {
        float age = 0;
        FrameSendMessage(row, GM_DMG_ITEM_MSG_AGE, nullptr, &age);
        if (age > oldestAge) {
            oldestAge = age;
            oldest = row;
        }
    }
    if (!oldest)
        return;
    FrameSendMessage(oldest, GM_DMG_ITEM_MSG_RESET, nullptr, nullptr);
    FrameSendMessage(oldest, GM_DMG_ITEM_MSG_SET, (void*)record, nullptr);
}

// False for a frame that is no row or for a null out. An emptied row reports skill 0 but still the
// amount and hits of its last skill.
bool GmDmgMonitorItemGetState(uint32_t item, GmDmgMonitorItemState* out) {
    using namespace GmDmgMonitorLocal;
    const Item* i = ItemOf(item);
    if (!i || !out)
        return false;
    *out = {i->skill, i->amount, i->hits, i->age, FrameGetOpacity(item)};
    return true;
}

// The table is copied, so the caller's need not outlive the call. Null brings the defaults back.
void GmDmgMonitorSetSources(const GmDmgMonitorSources* sources) {
    GmDmgMonitorLocal::s_sources = sources ? *sources : GmDmgMonitorLocal::s_defaults;
}

// This is the live table, not a copy: what is written through it counts from the next time a row
// ages.
GmDmgMonitorSources* GmDmgMonitorGetSources() {
    return &GmDmgMonitorLocal::s_sources;
}

// The row's message handler. Its own GM_DMG_ITEM messages end here with 0, while the frame
// messages go on to the default handler after the row has done its part, except for an answered
// size question.
int32_t GmDmgMonitorItemProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmDmgMonitorLocal;
    if (!hdr->frameId)
        return 0;
    const uint32_t frameId = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // If no controller can be made, the frame is not registered and all its later messages
        // take the default path.
        Item* item = CtlInstanceCreate<Item>(hdr);
        if (!item)
            return FrameDefProc(hdr, msg, result);
        Items()[frameId] = item;
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
        item->imageList = UiIconCreateSkillList(1, 0);
        MakeText(frameId, NAME_STYLES, GM_DMG_ITEM_CHILD_NAME);
        const uint32_t count = MakeText(frameId, COUNT_STYLES, GM_DMG_ITEM_CHILD_COUNT);
        // A skill that has hit once shows no number; the first HIT message reveals the count.
        FrameShow(count, 0);
        // Age is driven by this message alone. Without the subscription the rows would neither age
        // nor fade.
        FrameSubscribe(frameId, FRAME_MSG_RENDERED);
        // On create, msg points to the create parameter, which is itself the record's pointer,
        // hence the double indirection. The row is filled after its texts exist, because
        // GmDmgMonitorItemSet looks the name up among the children.
        const GmDamageRecord* record = msg ? *(const GmDamageRecord* const*)msg : nullptr;
        if (record)
            GmDmgMonitorItemSet(item, *record);
        return FrameDefProc(hdr, msg, result);
    }
    Item* item = ItemOf(frameId);
    if (!item)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // Unregistered before the controller is destroyed, so ItemOf cannot return a dead
            // pointer.
            Items().erase(frameId);
            HandleCloseSafe(item->imageList);
            CtlInstanceDestroy<Item>(hdr);
            break;
        case FRAME_MSG_RENDERED:
            if (msg)
                Age(item, ((const FrameMsgRendered*)msg)->renderElapsed);
            break;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                GmDmgMonitorItemLayout(frameId, size->width, size->height);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // Takes all the width offered and a fixed height. Without a place for the answer the
            // default handler deals with the question.
            if (calc && calc->answer) {
                *calc->answer = FrameVec2{calc->maxDims.x, GmDmgMonitorRowHeight(FrameGetFontHeight(frameId))};
                return 0;
            }
            break;
        }
        // Undoes only what SET leaves alone, the hit count and its visibility.
        case GM_DMG_ITEM_MSG_RESET:
            item->hits = 1;
            if (const uint32_t count = FrameGetChild(frameId, GM_DMG_ITEM_CHILD_COUNT))
                FrameShow(count, 0);
            return 0;
        case GM_DMG_ITEM_MSG_AGE:
            if (result)
                *(float*)result = item->age;
            return 0;
        case GM_DMG_ITEM_MSG_RECORD:
            if (result)
                *(GmDamageRecord*)result = GmDamageRecord{item->amount, item->skill};
            return 0;
        case GM_DMG_ITEM_MSG_HIT:
            // The text is rewritten before it is shown, so the first visible number is already 2.
            ++item->hits;
            SetCountText(frameId, item->hits);
            if (const uint32_t count = FrameGetChild(frameId, GM_DMG_ITEM_CHILD_COUNT))
                FrameShow(count, 1);
            return 0;
        case GM_DMG_ITEM_MSG_SET:
            if (msg)
                GmDmgMonitorItemSet(item, *(const GmDamageRecord*)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// The monitor's message handler: it creates the list, receives the damage and keeps the number of
// rows within its height. The rows age by themselves, through their own subscriptions.
int32_t GmDmgMonitorProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmDmgMonitorLocal;
    if (!hdr->frameId)
        return 0;
    const uint32_t frameId = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (Monitor* created = CtlInstanceCreate<Monitor>(hdr)) {
            Monitors()[frameId] = created;
            FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
            const uint32_t list =
                FrameCreate(frameId, LIST_STYLES, GM_DMG_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
            FrameSetMouseFlags(list, 0, 0xFFFFFFFF);
            // Brings the damage records to this frame; msg is then the GmDamageRecord that is
            // passed to GmDmgMonitorOnDamage.
            FrameSubscribe(frameId, UI_MSG_DAMAGE_OWN);
        }
        return FrameDefProc(hdr, msg, result);
    }
    Monitor* m = MonitorOf(frameId);
    if (!m)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // Taken out of the map before the controller ends, for the same reason as with the
            // rows.
            Monitors().erase(frameId);
            CtlInstanceDestroy<Monitor>(hdr);
            break;
        case UI_MSG_DAMAGE_OWN:
            GmDmgMonitorOnDamage(frameId, (const GmDamageRecord*)msg);
            return 0;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                MonitorLayout(m, size->width, size->height);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
