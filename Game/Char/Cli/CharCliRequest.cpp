// CharCliRequest: the request operations of the character client: the guards that
// stand in front of the senders (a living controlled character, the cancel of its
// current movement and action, the map kind) and the record each request hands to the
// game connection. The windows call these with their own arguments, so counts and
// ranges the requests bound are assertions.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstHero.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Mission/Cli/MissionCli.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kHotKeys = 8; // keys of a skill bar

// Sends {id, words...}: every field of these requests is one word of the record.
uint32_t Send(uint32_t id, std::initializer_list<uint32_t> words) {
    // There is room for the id and nine words, and no check in the loop. The longest request,
    // CharCliGuildTabard, passes eight; a longer one needs a larger array.
    uint32_t record[10] = {id};
    uint32_t n = 1;
    for (uint32_t w : words)
        record[n++] = w;
    // The size is in bytes and covers only the words in use: an id with two words is 12 bytes. The
    // 0 returned after it means that the request was handed over, not that the server agreed.
    CharCliSend(4 * n, record);
    return 0;
}

// Null covers both a missing context and a context without a controlled character.
CCharCliChar* Controlled() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->playerControlledChar : nullptr;
}

// 0 when a controlled character lives; else the operation's result.
uint32_t GuardAlive() {
    const CCharCliChar* self = Controlled();
    if (!self)
        return CHAR_REQUEST_ERR_NO_CHAR;
    // The result for a dead character is built from its status, not taken from a fixed code:
    // status 0x10 gives 0xFFFFFFFE. Callers should test for nonzero and not compare with one
    // value.
    if (self->m_status & CHAR_STATUS_DEAD)
        return ~(self->m_status >> 4);
    return 0;
}

// Carries the bits of the float unchanged, as a word of the record: 1.0f becomes 0x3F800000. A
// plain conversion would send 1 and lose the fraction.
uint32_t WordOf(float f) {
    uint32_t w;
    memcpy(&w, &f, 4);
    return w;
}

// An outpost is map kind 0; the operations that need one report any other kind.
uint32_t GuardOutpost() {
    // The kind doubles as the refusal, so callers return it as it is and 0 lets them go on.
    return MissionCliGetMap();
}

uint32_t GuardGameMap() {
    const uint32_t kind = MissionCliGetMap();
    if (kind == 1)
        return 0;
    // Kind 0 needs a code of its own, because a returned 0 would read as permission. Other kinds
    // are reported as themselves: kind 2 refuses with 2.
    return kind ? kind : CHAR_REQUEST_ERR_NOT_GAME_MAP;
}

void Cancel() {
    if (CCharCliChar* self = Controlled())
        self->StopMoving();
}

// Copies text into a field of room units: truncated, always terminated.
void CopyText(char16_t* field, uint32_t room, const char16_t* text) {
    // Clearing the whole field first gives the terminator and also keeps leftover stack bytes out
    // of records that are not initialised. A unit is two bytes, hence 2 * room.
    memset(field, 0, 2 * room);
    // The last unit is never written, so a field of 6 holds at most 5 units of text. A null text
    // leaves the field empty.
    for (uint32_t i = 0; text && text[i] && i + 1 < room; ++i)
        field[i] = text[i];
}

} // namespace

uint32_t CharCliSetAiMode(uint32_t agent, uint32_t mode) {
    ASSERTMSG(mode < CHAR_AI_MODES, "mode < CHAR_AI_MODES");
    // The range is tested again after the assertion, so that a bad mode sends nothing even if the
    // assertion returns. The other bounded requests do the same.
    if (mode >= CHAR_AI_MODES)
        return CHAR_REQUEST_ERR_NO_CHAR;
    return Send(20, {agent, mode});
}

// This request and several others here have no guard: they go out whatever the map kind is and
// whether or not a character is controlled.
uint32_t CharCliCommandTarget(uint32_t agent, uint32_t target) {
    return Send(21, {agent, target});
}

uint32_t CharCliCommandCancel(uint32_t agent) {
    return Send(22, {agent});
}

uint32_t CharCliRequest31(uint32_t a) {
    return Send(31, {a});
}

uint32_t CharCliEffectRequest32(uint32_t a, uint32_t b) {
    return Send(32, {a, b});
}

uint32_t CharCliEffectRequest33(uint32_t a, uint32_t b) {
    return Send(33, {a, b});
}

uint32_t CharCliSendCallAgent(uint32_t code, uint32_t agent) {
    return Send(34, {code, agent});
}

uint32_t CharCliSkillMonitorRequest(uint32_t a, uint32_t b) {
    return Send(35, {a, b});
}

uint32_t CharCliWeaponSetRequest(uint32_t a, uint32_t b, uint32_t c) {
    return Send(36, {a, b, c});
}

uint32_t CharCliCoreAction37(uint32_t agent, uint32_t a) {
    if (const uint32_t refused = GuardGameMap())
        return refused;
    // A weaker test than GuardAlive: a character has to exist, but a dead one passes.
    if (!Controlled())
        return CHAR_REQUEST_ERR_NO_CHAR;
    // The cancel comes after the guards, so a refused action leaves the character's current
    // movement alone, and before the send, so the action starts from a stopped character.
    Cancel();
    return Send(37, {agent, a});
}

uint32_t CharCliRequest39() {
    if (const uint32_t refused = GuardAlive())
        return refused;
    return Send(39, {});
}

uint32_t CharCliEffectRequest40(uint32_t a) {
    // Only the presence of a character is required; its being dead does not refuse the request.
    if (!Controlled())
        return CHAR_REQUEST_ERR_NO_CHAR;
    return Send(40, {a});
}

uint32_t CharCliRequest43Value(uint32_t a, uint32_t b) {
    // Depends on the map kind alone: the request passes without a controlled character and cancels
    // nothing.
    if (const uint32_t refused = GuardGameMap())
        return refused;
    return Send(43, {a, b});
}

uint32_t CharCliRequest46(uint32_t a) {
    return Send(46, {a});
}

uint32_t CharCliItemRequest47(uint32_t a) {
    return Send(47, {a});
}

uint32_t CharCliItemRequest48(uint32_t a, uint32_t b) {
    return Send(48, {a, b});
}

uint32_t CharCliWeaponSetSelect(uint32_t slot) {
    return Send(49, {slot});
}

uint32_t CharCliCoreAction50(uint32_t a) {
    // Needs a living character but accepts every map kind, unlike CharCliCoreAction37. The
    // requests that follow this pattern differ mainly in whether they also cancel.
    if (const uint32_t refused = GuardAlive())
        return refused;
    Cancel();
    return Send(50, {a});
}

uint32_t CharCliCoreAction56(uint32_t agent, uint32_t a) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    Cancel();
    return Send(56, {agent, a});
}

uint32_t CharCliNpcDialogAnswer(uint32_t answer) {
    // No cancel here: answering needs a living character but does not stop its walking.
    if (const uint32_t refused = GuardAlive())
        return refused;
    return Send(58, {answer});
}

uint32_t CharCliSkillPlace(uint32_t a) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    return Send(59, {a});
}

uint32_t CharCliCoreAction62(uint32_t agent, uint32_t a) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    Cancel();
    return Send(62, {agent, a});
}

uint32_t CharCliDeckRequest(uint32_t a, uint32_t b) {
    return Send(64, {a, b});
}

uint32_t CharCliRequest65(uint32_t a) {
    return Send(65, {a});
}

uint32_t CharCliMapRequest66(uint32_t a) {
    return Send(66, {a});
}

uint32_t CharCliRequest67(uint32_t a) {
    return Send(67, {a});
}

uint32_t CharCliCoreAction72(uint32_t agent) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    Cancel();
    return Send(72, {agent});
}

uint32_t CharCliTraderRequest(uint32_t a) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    return Send(74, {a});
}

uint32_t CharCliCoreAction80(uint32_t agent, uint32_t a) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    Cancel();
    return Send(80, {agent, a});
}

uint32_t CharCliRequest81(uint32_t a, uint32_t b) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    // This one takes no agent, yet it stops the character like the core actions do.
    Cancel();
    return Send(81, {a, b});
}

uint32_t CharCliNpcRequest82(uint32_t a) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    return Send(82, {a});
}

uint32_t CharCliNpcRequest84(uint32_t a) {
    return Send(84, {a});
}

uint32_t CharCliAttribTipRequest(uint32_t a, uint32_t b) {
    return Send(86, {a, b});
}

uint32_t CharCliTitleSelect(uint32_t title) {
    return Send(87, {title});
}

uint32_t CharCliTitleClear() {
    return Send(88, {});
}

uint32_t CharCliSkillCaptureRequest() {
    return Send(89, {});
}

uint32_t CharCliSkillCaptureSelect(uint32_t a) {
    return Send(90, {a});
}

uint32_t CharCliRequest43(uint32_t a) {
    // The same request with its second word fixed at 1, so the game map guard applies here too.
    return CharCliRequest43Value(a, 1);
}

void CharCliCompassDraw(uint32_t a, uint32_t n, const int32_t (*knots)[2]) {
    ASSERTMSG(n <= CHAR_COMPASS_KNOTS, "knotCount <= arrsize(message.knotData)");
    // The loop below writes n entries into the record's fixed array, so a larger count must not
    // get past this point.
    if (n > CHAR_COMPASS_KNOTS)
        return;
    CharCliReq42 record = {42, a, n, {}};
    // Packs a knot into one word, the second coordinate in the upper half and the first in the
    // lower. The mask stops a negative first coordinate from overwriting the upper half: {-2, 3}
    // becomes 0x0003FFFE. Only 16 bits of each survive.
    for (uint32_t i = 0; i < n; ++i)
        record.knotData[i] = ((uint32_t)knots[i][1] << 16) | ((uint32_t)knots[i][0] & 0xFFFF);
    // The full record goes out whatever n is; the unused knots are zero from the initialiser.
    CharCliSend(sizeof(record), &record);
}

uint32_t CharCliGuildRegister(uint32_t a, const char16_t* name, const char16_t* tag) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    CharCliReq53 record;
    record.id = 53;
    record.a = a;
    // The room passed here has to match the length of the record's field. The name keeps at most
    // 31 units and the tag 5; longer texts are cut without an error.
    CopyText(record.name, 32, name);
    CopyText(record.tag, 6, tag);
    CharCliSend(sizeof(record), &record);
    return 0;
}

uint32_t CharCliAcctNameRequest(uint32_t a, const char16_t* text) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    CharCliReq77 record;
    record.id = 77;
    record.a = a;
    // At most 121 units of the text are sent, followed by the terminator.
    CopyText(record.text, 122, text);
    CharCliSend(sizeof(record), &record);
    return 0;
}

void CharCliVote(const char16_t* name, uint32_t vote) {
    ASSERTMSG(vote < CHAR_VOTES, "vote < CHAR_VOTES");
    // There is no result to return, so a vote out of range is simply not sent.
    if (vote >= CHAR_VOTES)
        return;
    CharCliReq191 record;
    record.id = 191;
    CopyText(record.name, 32, name);
    record.vote = vote;
    CharCliSend(sizeof(record), &record);
}

uint32_t CharCliReportPosition() {
    if (const uint32_t refused = GuardAlive())
        return refused;
    CharCliContext* c = CharCliGetContext();
    MapPoint point = {};
    AgentGetPosition(&point, c->playerControlledChar->m_agent);
    CharCliMapPoint& last = c->lastSentPos;
    // A move of less than 1 on both axes in the same plane is not worth a message and counts as
    // success. The comparison is with the last reported point, so small steps add up: two steps of
    // 0.6 along one axis make 1.2, and the second is sent.
    if (std::fabs(point.x - last.x) < 1 && std::fabs(point.y - last.y) < 1 && point.plane == last.plane)
        return 0;
    // Must be updated only when a report goes out. Updating it on each call would let a slow walk
    // go unreported for good.
    last = CharCliMapPoint{point.x, point.y, point.plane, point.pathHint};
    // A reported position counts as movement: the object watches its velocity again.
    c->playerControlledChar->NoteMovement();
    CharCliSendPosition(point.x, point.y, point.plane);
    return 0;
}

// ---- skill use ------------------------------------------------------------------------------
uint32_t CharCliSkillUse(uint32_t target, uint32_t hotKey, uint32_t b, uint32_t c) {
    ASSERTMSG(hotKey < kHotKeys, "hotKey < CHAR_SKILL_HOTKEYS");
    if (hotKey >= kHotKeys)
        return CHAR_REQUEST_ERR_NO_SKILL;
    // All refusals come before the first side effect, so a skill that cannot be used neither stops
    // the character nor leaves a pending entry.
    if (const uint32_t refused = GuardGameMap())
        return refused;
    if (const uint32_t refused = GuardAlive())
        return refused;
    uint32_t skill = 0, copy = 0;
    // target names the agent whose bar is read and who gets the pending entry below. It is not
    // part of the record, which carries the skill and its copy instead of the key.
    if (!CharCliSkillGetHotKey(target, hotKey, &skill, &copy))
        return CHAR_REQUEST_ERR_NO_SKILL;
    // The skill bar's own reason is passed on unchanged; 0 means that the key can be used.
    if (const uint32_t busy = SkillBarCheckUse(target, hotKey))
        return busy;
    const ConstSkillData* row = CharCliSkillRow(skill);
    if (!row)
        return CHAR_REQUEST_ERR_NO_SKILL;
    // A shift by 32 or more is undefined for a 32-bit word, so such chapters become 0. Chapter 3
    // gives bit 8.
    const uint32_t chapterBit = row->chapter < 32 ? 1u << row->chapter : 0;
    if (!CharCliChapterAllowed(chapterBit))
        return chapterBit ? chapterBit : CHAR_REQUEST_ERR_NOT_SENT;
    if (row->type == 0 || row->type == 17)
        return CHAR_REQUEST_ERR_NOT_SENT;
    // Stances and the like go on beside what the character is doing.
    const bool keepsAction = row->type == 3 || row->type == 15 || row->type == 16 || row->type == 20 ||
                             (row->flags & CHAR_SKILL_FLAG_NO_CANCEL);
    if (!keepsAction)
        Cancel();
    // Entered before the send, so the pending entry is already in place when the request leaves.
    SkillPendingAdd(target, skill, copy);
    // Type 14 has a message of its own; both messages carry the same four words.
    return Send(row->type == 14 ? 38 : 69, {skill, copy, b, c});
}

// ---- walking --------------------------------------------------------------------------------
namespace {

// A refused move stops the character; when the map no longer takes its position, the
// agents are out of step with the server and start over from what it says.
void MoveRefused(CCharCliChar* self) {
    Cancel();
    MapPoint position = {};
    // The position is read after the stop, so the test is about where the character now stands and
    // not where it was heading.
    AgentGetPosition(&position, self->m_agent);
    if (!MapIsPointWalkable(position))
        AgentResyncAll();
}

bool InsideMap(float x, float y) {
    float rect[4];
    MapGetRect(rect);
    // The lower edges belong to the map and the upper ones do not: with edges 0 and 100, 0 is
    // inside and 100 outside. An infinite or NaN coordinate fails a comparison, so the point of a
    // quest without a marker is refused as well.
    return x >= rect[0] && y >= rect[1] && x < rect[2] && y < rect[3];
}

} // namespace

uint32_t CharCliWalkKind(float forward, float side) {
    static const uint32_t kKinds[3][3] = {
        {5, 4, 6}, // backward: side < 0, 0, > 0
        {7, 1, 8}, // neither
        {2, 1, 3}, // forward
    };
    // Only the signs matter, turned into row and column 0, 1 or 2. Backward with side 0.5 is row
    // 0, column 2, kind 6. With neither axis pressed the result is 1, the same as straight
    // forward.
    const int f = forward > 0 ? 2 : forward < 0 ? 0 : 1;
    const int s = side > 0 ? 2 : side < 0 ? 0 : 1;
    return kKinds[f][s];
}

uint32_t CharCliMoveDirection(const float direction[2], float scale, float forward, float side, bool send) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    CCharCliChar* self = Controlled();
    const uint32_t kind = CharCliWalkKind(forward, side);
    // Walk takes the plain direction, while the target and the record use the scaled one. From
    // (10, 20) with direction (0, 1) and scale 5, the target is (10, 25) and the record carries
    // the offset (0, 5).
    const float scaled[2] = {direction[0] * scale, direction[1] * scale};
    MapPoint current = {};
    AgentGetPosition(&current, self->m_agent);
    const MapPoint target = {current.x + scaled[0], current.y + scaled[1], current.plane, current.pathHint};
    if (!self->Walk(current, direction, target, kind))
        MoveRefused(self);
    // The character has already been moved locally at this point; send only decides whether the
    // server hears of it.
    if (!send)
        return 0;
    // The position is the one read before the walk began, so the server gets a start point and an
    // offset from it. A walk refused locally is still reported.
    CharCliReq60 record = {60, current.x, current.y, current.plane, {scaled[0], scaled[1]}, kind};
    CharCliSend(sizeof(record), &record);
    return 0;
}

uint32_t CharCliMoveToPoint(const CharCliPoint& point) {
    // The point is judged before the character, so one outside the map gives this error even when
    // there is no character or it is dead.
    if (!InsideMap(point.x, point.y))
        return CHAR_REQUEST_ERR_OUTSIDE_MAP;
    if (const uint32_t refused = GuardAlive())
        return refused;
    CCharCliChar* self = Controlled();
    const MapPoint target = {point.x, point.y, point.plane, point.pathHint};
    // The local walk starts without waiting for the server. If it is refused, the character stops,
    // but the request still goes out and its result is returned.
    if (!self->MoveToPoint(target))
        MoveRefused(self);
    return Send(61, {WordOf(point.x), WordOf(point.y), point.plane});
}

uint32_t CharCliMoveInteract(const CharCliPoint& point) {
    if (!InsideMap(point.x, point.y))
        return CHAR_REQUEST_ERR_OUTSIDE_MAP;
    if (const uint32_t refused = GuardAlive())
        return refused;
    // Only the server is asked here: unlike CharCliMoveToPoint, this neither starts nor cancels a
    // local walk.
    return Send(71, {WordOf(point.x), WordOf(point.y), point.plane});
}

// ---- transactions -----------------------------------------------------------------------------
uint32_t CharCliTransact(uint32_t a, uint32_t b, uint32_t giveCount, const uint32_t* giveItems,
                         const uint32_t* giveQuantities, uint32_t c, uint32_t receiveCount,
                         const uint32_t* receiveItems, const uint32_t* receiveQuantities) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    ASSERTMSG(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERTMSG(receiveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "receiveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    // The loops below fill the record's arrays without any further check, so both counts have to
    // be bounded first.
    if (giveCount > CHAR_MAX_TRANSACT_ITEM_COUNT || receiveCount > CHAR_MAX_TRANSACT_ITEM_COUNT)
        return CHAR_REQUEST_ERR_COUNT;
    // Whole stacks need no quantities.
    if (giveQuantities) {
        // Stays true only if every quantity equals the item's full stack, and the loop ends at the
        // first that does not. With stacks of 5 and 10, the quantities 5 and 10 are whole, while 5
        // and 3 are not.
        bool whole = true;
        for (uint32_t i = 0; i < giveCount && whole; ++i)
            whole = giveQuantities[i] == ItemCliGetQuantity(giveItems[i]);
        if (whole)
            giveQuantities = nullptr;
    }
    // The short record has no room for quantities, so it serves only when neither side needs them.
    // Quantities on the receiving side are never reduced and always lead to the longer record.
    if (!giveQuantities && !receiveQuantities) {
        CharCliReq73 record = {};
        record.id = 73;
        record.a = a;
        record.b = b;
        record.giveCount = giveCount;
        for (uint32_t i = 0; i < giveCount; ++i)
            record.give[i] = giveItems[i];
        record.c = c;
        record.receiveCount = receiveCount;
        for (uint32_t i = 0; i < receiveCount; ++i)
            record.receive[i] = receiveItems[i];
        CharCliSend(sizeof(record), &record);
        return 0;
    }
    // A quantity travels as one byte: a larger one would reach the server as another
    // number, so the transaction does not go out at all.
    for (uint32_t i = 0; i < giveCount; ++i) {
        // As a byte, 300 would arrive as 44. Both sides are checked before the record is built, so
        // one bad line stops the whole transaction.
        if (giveQuantities && giveQuantities[i] > 255) {
            LogMsg(2, u"CharCli: CharCliTransact (item %u, quantity %u): quantity past 255", giveItems[i],
                   giveQuantities[i]);
            return CHAR_REQUEST_ERR_QUANTITY;
        }
    }
    for (uint32_t i = 0; i < receiveCount; ++i) {
        if (receiveQuantities && receiveQuantities[i] > 255) {
            LogMsg(2, u"CharCli: CharCliTransact (item %u, quantity %u): quantity past 255", receiveItems[i],
                   receiveQuantities[i]);
            return CHAR_REQUEST_ERR_QUANTITY;
        }
    }
    CharCliReq76 record = {};
    record.id = 76;
    record.a = a;
    record.b = b;
    // The items and their quantities are separate arrays in the record, each with its own count,
    // and the two counts have to agree.
    record.giveCount = record.giveQtyCount = giveCount;
    for (uint32_t i = 0; i < giveCount; ++i) {
        record.give[i] = giveItems[i];
        record.giveQty[i] = (uint8_t)(giveQuantities ? giveQuantities[i] : 1);
    }
    record.c = c;
    record.receiveCount = record.receiveQtyCount = receiveCount;
    for (uint32_t i = 0; i < receiveCount; ++i) {
        record.receive[i] = receiveItems[i];
        // The cast loses nothing, since larger quantities were refused above. Without receive
        // quantities, each line asks for 1.
        record.receiveQty[i] = (uint8_t)(receiveQuantities ? receiveQuantities[i] : 1);
    }
    CharCliSend(sizeof(record), &record);
    return 0;
}

// A quote names items only and has no quantities, so one record form is enough. Nothing is
// cancelled; the guard and the bounds are those of CharCliTransact.
uint32_t CharCliTraderQuote(uint32_t a, uint32_t flag, uint32_t b, uint32_t giveCount, const uint32_t* give,
                            uint32_t c, uint32_t receiveCount, const uint32_t* receive) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    ASSERTMSG(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERTMSG(receiveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "receiveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    if (giveCount > CHAR_MAX_TRANSACT_ITEM_COUNT || receiveCount > CHAR_MAX_TRANSACT_ITEM_COUNT)
        return CHAR_REQUEST_ERR_COUNT;
    CharCliReq75 record = {};
    record.id = 75;
    record.a = a;
    record.flag = flag != 0;
    record.b = b;
    record.giveCount = giveCount;
    for (uint32_t i = 0; i < giveCount; ++i)
        record.give[i] = give[i];
    record.c = c;
    record.receiveCount = receiveCount;
    for (uint32_t i = 0; i < receiveCount; ++i)
        record.receive[i] = receive[i];
    CharCliSend(sizeof(record), &record);
    return 0;
}

// ---- heroes and the mercenary roster ------------------------------------------------------------
namespace {
constexpr uint32_t HERO_UNUSED = 0;
} // namespace

uint32_t CharCliHeroAdd(uint32_t hero) {
    ASSERTMSG(hero < HEROES, "hero < HEROES");
    ASSERTMSG(hero != HERO_UNUSED, "hero != HERO_UNUSED");
    // Valid heroes run from 1 to HEROES - 1, because 0 stands for no hero.
    if (hero >= HEROES || hero == HERO_UNUSED)
        return CHAR_REQUEST_ERR_COUNT;
    // Outside an outpost the map kind itself comes back as the refusal, so the caller can see a
    // value that is not one of the request error codes.
    if (const uint32_t kind = GuardOutpost())
        return kind;
    return Send(29, {hero});
}

uint32_t CharCliHeroKick(uint32_t hero) {
    ASSERTMSG(hero <= HEROES, "hero <= HEROES");
    ASSERTMSG(hero != HERO_UNUSED, "hero != HERO_UNUSED");
    // HEROES itself is accepted here, although CharCliHeroAdd refuses it. MercenarySend uses the
    // same upper bound.
    if (hero > HEROES || hero == HERO_UNUSED)
        return CHAR_REQUEST_ERR_COUNT;
    if (const uint32_t kind = GuardOutpost())
        return kind;
    return Send(30, {hero});
}

namespace {
void MercenarySend(uint32_t hero, uint32_t value) {
    // The hero is kicked from the party before the roster change goes out, but only in an outpost,
    // where a kick is allowed. The roster message follows in any case, even for a hero that fails
    // this test.
    if (hero <= HEROES && hero != HERO_UNUSED && !GuardOutpost())
        Send(30, {hero});
    Send(85, {hero, value});
}
} // namespace

void CharCliMercenaryDisable(uint32_t hero) {
    // The local hero data changes first and does not wait for an answer. The appearance and the
    // value sent are both 0 for a disabled mercenary.
    HeroDisable(hero);
    HeroSetAppearanceFromPlayer(hero, 0);
    MercenarySend(hero, 0);
}

void CharCliMercenaryEnable(uint32_t hero, uint32_t a) {
    CompositeSummary summary = {};
    CpsGetSummary(nullptr, &summary);
    HeroSetAppearanceFromPlayer(hero, summary.appearance);
    // The value is shifted up by one because 0 already means disable: an argument of 0 is sent as
    // 1.
    MercenarySend(hero, a + 1);
}

// ---- vendors and items ----------------------------------------------------------------------------
uint32_t CharCliGuildServiceAdd(uint32_t selection, uint32_t a, uint32_t n, const uint32_t* items) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    ASSERTMSG(n <= 4, "itemCount <= arrsize(message.items)");
    // The record has four item fields, and the loop below relies on this bound.
    if (n > 4)
        return CHAR_REQUEST_ERR_COUNT;
    // The items not given stay zero, and the record goes out at full size whatever n is.
    CharCliReq51 record = {51, selection, a, n, {}};
    for (uint32_t i = 0; i < n; ++i)
        record.items[i] = items[i];
    CharCliSend(sizeof(record), &record);
    return 0;
}

uint32_t CharCliGuildFactionAdjust(uint32_t a, uint32_t b, uint32_t c) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    return Send(52, {a, b, c});
}

uint32_t CharCliGuildTabard(uint32_t a, const uint32_t record[7]) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    // The caller must supply seven readable words; they travel in order behind the first argument.
    // With the id this makes nine words of the ten Send has room for.
    return Send(55, {a, record[0], record[1], record[2], record[3], record[4], record[5], record[6]});
}

uint32_t CharCliItemRequest78(uint32_t a, uint32_t b, uint32_t c) {
    return Send(78, {a, b, c});
}

uint32_t CharCliItemRequest79(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Send(79, {a, b, c, d});
}

// ---- selection and character creation ---------------------------------------------------------
uint32_t CharCliSelectRequest(uint32_t target, uint32_t secondary) {
    return Send(192, {target, secondary});
}

uint32_t CharCliCreateRequest(uint32_t chapter, uint32_t profession) {
    // Only the low byte of each value is kept, so 0x103 would be sent as 3.
    return Send(95, {chapter & 0xFF, profession & 0xFF});
}

// ---- the character preference blob ------------------------------------------------------------
uint32_t CharCliPrefStore(uint32_t bytes, const void* data) {
    // Starts as zeros, so the part of data behind the stored bytes is sent as zeros and not as
    // stack contents. The record always goes out whole.
    CharCliReq68 record = {};
    ASSERTMSG(bytes <= sizeof(record.data), "bytes <= sizeof(message.data)");
    // Zero bytes with a null pointer is a valid empty store; a null pointer with a size is
    // refused.
    if (bytes > sizeof(record.data) || (bytes && !data))
        return CHAR_REQUEST_ERR_COUNT;
    if (!Controlled())
        return CHAR_REQUEST_ERR_NO_CHAR;
    record.id = 68;
    record.bytes = bytes;
    if (bytes)
        memcpy(record.data, data, bytes);
    CharCliSend(sizeof(record), &record);
    return 0;
}

// ---- quests ----------------------------------------------------------------------------------------
namespace {
// Tells whether the log holds the quest; without a context the answer is false, so the requests
// below are refused too.
bool QuestListed(uint32_t quest) {
    CharCliContext* c = CharCliGetContext();
    return c && CharCliQuestFind(c, quest);
}
} // namespace

uint32_t CharCliQuestRequest16(uint32_t quest) {
    const bool listed = QuestListed(quest);
    ASSERTMSG(listed, "context->challengeSortArray.Find(challenge)");
    // A quest missing from the log is never sent to the server. CharCliQuestRequest17 differs from
    // this one only in its message id.
    if (!listed)
        return CHAR_REQUEST_ERR_COUNT;
    return Send(16, {quest});
}

uint32_t CharCliQuestRequest17(uint32_t quest) {
    const bool listed = QuestListed(quest);
    ASSERTMSG(listed, "context->challengeSortArray.Find(challenge)");
    if (!listed)
        return CHAR_REQUEST_ERR_COUNT;
    return Send(17, {quest});
}

uint32_t CharCliQuestSetActiveRequest(uint32_t quest, uint32_t noMarker) {
    const bool listed = QuestListed(quest);
    ASSERTMSG(listed, "context->challengeSortArray.Find(challenge)");
    if (!listed)
        return CHAR_REQUEST_ERR_COUNT;
    // CharCliQuestSetActive has already stored the id when it calls this. It is written here as
    // well, so a direct call also leaves the client with the right active quest.
    if (CharCliContext* c = CharCliGetContext())
        c->activeQuest = quest;
    // Any nonzero noMarker is sent as 1.
    return Send(19, {quest, noMarker != 0});
}

uint32_t CharCliQuestClearActive() {
    if (CharCliContext* c = CharCliGetContext())
        c->activeQuest = 0xFFFFFFFF;
    // The windows drop the active quest at once, before the server answers, and they are told even
    // when there is no context.
    FrameBroadcastMessage(UI_MSG_CHAR_QUEST_ACTIVE_CLEARED, nullptr, nullptr);
    return Send(18, {});
}

// ---- the game view, the compass, the hero orders and the bundle ---------------------------------
uint32_t CharCliSkillHotKeyRequest(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < kHotKeys, "hotKey < CHAR_SKILL_HOTKEYS");
    if (hotKey >= kHotKeys)
        return CHAR_REQUEST_ERR_COUNT;
    // Only the key is checked. The agent goes out as given, and neither the map kind nor a living
    // character is asked for.
    return Send(24, {agent, hotKey});
}

uint32_t CharCliCompassPing(uint32_t a, const CharCliPoint& point) {
    // Pings and points need a game map but no living character, so a dead one can still send them.
    if (const uint32_t refused = GuardGameMap())
        return refused;
    // The coordinates go out as the bits of their floats, while the plane is sent as a plain
    // number.
    return Send(25, {a, WordOf(point.x), WordOf(point.y), point.plane});
}

uint32_t CharCliCompassPoint(const CharCliPoint& point) {
    if (const uint32_t refused = GuardGameMap())
        return refused;
    return Send(26, {WordOf(point.x), WordOf(point.y), point.plane});
}

uint32_t CharCliBundleDrop() {
    const CCharCliChar* self = Controlled();
    if (!self)
        return CHAR_REQUEST_ERR_NO_CHAR;
    // Nothing is sent when there is nothing to drop, and the code differs from that of a missing
    // character. A dead character is not refused here.
    if (!CharCliAgentGetBundle(self->m_agent))
        return CHAR_REQUEST_ERR_NOT_SENT;
    return Send(45, {});
}
