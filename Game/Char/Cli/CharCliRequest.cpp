// CharCliRequest: the request operations of the character client: the guards that
// stand in front of the senders (a living controlled character, the cancel of its
// current movement and action, the map kind) and the record each request hands to the
// game connection. The windows call these with their own arguments, so counts and
// ranges the requests bound are assertions.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Game/Mission/Cli/MissionCli.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Sends {id, words...}: every field of these requests is one word of the record.
uint32_t Send(uint32_t id, std::initializer_list<uint32_t> words) {
    uint32_t record[8] = {id};
    uint32_t n = 1;
    for (uint32_t w : words)
        record[n++] = w;
    CharCliSend(4 * n, record);
    return 0;
}

CCharCliChar* Controlled() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->playerControlledChar : nullptr;
}

// 0 when a controlled character lives; else the operation's result.
uint32_t GuardAlive() {
    const CCharCliChar* self = Controlled();
    if (!self)
        return CHAR_REQUEST_ERR_NO_CHAR;
    if (self->m_status & CHAR_STATUS_DEAD)
        return ~(self->m_status >> 4);
    return 0;
}

uint32_t GuardGameMap() {
    const uint32_t kind = MissionCliGetMap();
    if (kind == 1)
        return 0;
    return kind ? kind : CHAR_REQUEST_ERR_NOT_GAME_MAP;
}

void Cancel() {
    if (CCharCliChar* self = Controlled())
        self->StopMoving();
}

// Copies text into a field of room units: truncated, always terminated.
void CopyText(char16_t* field, uint32_t room, const char16_t* text) {
    memset(field, 0, 2 * room);
    for (uint32_t i = 0; text && text[i] && i + 1 < room; ++i)
        field[i] = text[i];
}

} // namespace

uint32_t CharCliSetAiMode(uint32_t agent, uint32_t mode) {
    ASSERTMSG(mode < CHAR_AI_MODES, "mode < CHAR_AI_MODES");
    if (mode >= CHAR_AI_MODES)
        return CHAR_REQUEST_ERR_NO_CHAR;
    return Send(20, {agent, mode});
}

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
    if (!Controlled())
        return CHAR_REQUEST_ERR_NO_CHAR;
    Cancel();
    return Send(37, {agent, a});
}

uint32_t CharCliRequest39() {
    if (const uint32_t refused = GuardAlive())
        return refused;
    return Send(39, {});
}

uint32_t CharCliEffectRequest40(uint32_t a) {
    if (!Controlled())
        return CHAR_REQUEST_ERR_NO_CHAR;
    return Send(40, {a});
}

uint32_t CharCliRequest43Value(uint32_t a, uint32_t b) {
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
    return CharCliRequest43Value(a, 1);
}

void CharCliCompassDraw(uint32_t a, uint32_t n, const int32_t (*knots)[2]) {
    ASSERTMSG(n <= CHAR_COMPASS_KNOTS, "knotCount <= arrsize(message.knotData)");
    if (n > CHAR_COMPASS_KNOTS)
        return;
    CharCliReq42 record = {42, a, n, {}};
    for (uint32_t i = 0; i < n; ++i)
        record.knotData[i] = ((uint32_t)knots[i][1] << 16) | ((uint32_t)knots[i][0] & 0xFFFF);
    CharCliSend(sizeof(record), &record);
}

uint32_t CharCliGuildRegister(uint32_t a, const char16_t* name, const char16_t* tag) {
    if (const uint32_t refused = GuardAlive())
        return refused;
    CharCliReq53 record;
    record.id = 53;
    record.a = a;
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
    CopyText(record.text, 122, text);
    CharCliSend(sizeof(record), &record);
    return 0;
}

void CharCliVote(const char16_t* name, uint32_t vote) {
    ASSERTMSG(vote < CHAR_VOTES, "vote < CHAR_VOTES");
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
    if (std::fabs(point.x - last.x) < 1 && std::fabs(point.y - last.y) < 1 && point.plane == last.plane)
        return 0;
    last = CharCliMapPoint{point.x, point.y, point.plane, point.pathHint};
    CharCliSendPosition(point.x, point.y, point.plane);
    return 0;
}
