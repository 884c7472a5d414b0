// GuildCliTestSupport: a guild client of its own for each test (fresh guild and mission
// contexts in slots 15 and 17 of the test's event context), the game server's messages
// encoded by the game peer's codec and decoded by the message layer into the module's
// records, the UI messages as text lines a person reads, the records the module sends
// and the log lines.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Fuzz/FuzzSession.h"
#include "Game/Comm/CommCli.h"
#include "Game/Guild/Cli/GuildCliLocal.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Peers/GamePeer.h"
#include "Tests/Support/LogCapture.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace GuildCliTestSupportLocal {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

// A GUID whose sixteen bytes are all n: lines print it as "g<n>".
inline PeerBytes Guid(uint8_t n) {
    return PeerBytes(16, n);
}
inline PeerField GuidField(uint8_t n) {
    return AuthPeer::Blob(Guid(n));
}

// Turns a text into plain ASCII for the lines: units outside 0x20 to 0x7E become '?'. A null
// pointer prints as "null", which keeps it apart from an empty string.
inline std::string Narrow(const char16_t* text) {
    if (!text)
        return "null";
    std::string out;
    for (; *text; ++text)
        out += *text >= 0x20 && *text < 0x7F ? (char)*text : '?';
    return out;
}

// A coded text as its words: a person reads the string ids and the arguments.
inline std::string CodedWords(const char16_t* text) {
    // No text at all prints as "none", an empty one as nothing.
    if (!text)
        return "none";
    std::string out;
    char hex[16];
    for (; *text; ++text) {
        if (!out.empty())
            out += ' ';
        // Printable characters are quoted and other units printed in hex, so 0x108 followed by A
        // gives "0x108 'A'". A space counts as a code here and prints as 0x20, since a bare one
        // would be lost among the separators.
        if (*text > 0x20 && *text < 0x7F)
            out += "'" + std::string(1, (char)*text) + "'";
        else {
            snprintf(hex, sizeof hex, "0x%x", (unsigned)*text);
            out += hex;
        }
    }
    return out;
}

// The first byte is enough because the tests' GUIDs repeat one byte. Two GUIDs that differ only
// later would print alike.
inline std::string GuidText(const uint8_t* guid) {
    return guid ? "g" + std::to_string(guid[0]) : "null";
}

// The UI message as a line: a short name and its payload.
inline std::string GuildUiLine(uint32_t id, const void* msg) {
    // A payload comes in one of three forms, and each case has to pick the right one: plain words
    // in place, a pointer to a record, or a structure in place. Reading one form as another gives
    // garbage, so a changed payload needs a change here.
    const uint32_t* w = (const uint32_t*)msg;
    // The first n words, each after a space: for a result with cookie 3 and code 12 the line
    // becomes "result 3 12". A null payload adds nothing.
    const auto words = [&](unsigned n) {
        std::string s;
        for (unsigned i = 0; msg && i < n; ++i)
            s += " " + std::to_string(w[i]);
        return s;
    };
    // For messages whose payload holds the address of a record. The cases that use it dereference
    // the result at once, so those messages must come with a record.
    const auto pointer = [&]() { return msg ? *(const void* const*)msg : nullptr; };
    switch (id) {
        case UI_MSG_GUILD_ALLIANCE_ADDED: {
            const GuildAllianceEntry* e = (const GuildAllianceEntry*)pointer();
            return "alliance+ index " + std::to_string(e->guildIndex) + " value " + std::to_string(e->value) +
                   " rank " + std::to_string(e->allianceRank) + " " + GuidText(e->guid);
        }
        case UI_MSG_GUILD_ALLIANCE_REMOVED:
            return "alliance- index" + words(1);
        case UI_MSG_GUILD_ALLIANCE_CLEARED:
            return "alliance cleared";
        case UI_MSG_GUILD_OWN_SET: {
            const GuildUiOwnGuild* o = (const GuildUiOwnGuild*)msg;
            std::string cape;
            for (uint32_t v : o->cape)
                cape += " " + std::to_string(v);
            return "own guild \"" + Narrow(o->name) + "\" [" + Narrow(o->tag) + "] cape" + cape;
        }
        case UI_MSG_GUILD_OWN_RESET:
            return "own guild reset";
        case UI_MSG_GUILD_HOLDERS:
            return "holders done";
        case UI_MSG_GUILD_LOADED:
            return "loaded";
        case UI_MSG_GUILD_RANK:
            return "rank" + words(1);
        case UI_MSG_GUILD_INFO_FULL:
            return "full info" + words(1);
        case UI_MSG_GUILD_INFO:
            return "info" + words(1);
        case UI_MSG_GUILD_NUMBER3:
            return "number3" + words(1);
        case UI_MSG_GUILD_EVENT: {
            const GuildEvent* e = (const GuildEvent*)pointer();
            return "event " + std::to_string(e->index) + " value " + std::to_string(e->value) + " \"" +
                   Narrow(e->text) + "\"";
        }
        case UI_MSG_GUILD_FACTION:
            return "faction" + words(2);
        case UI_MSG_GUILD_INVITATION_ADDED: {
            const GuildInvitation* i = (const GuildInvitation*)pointer();
            return "invitation+ " + std::to_string(i->id) + " kind " + std::to_string(i->kind) + " \"" +
                   Narrow(i->guildName) + "\" [" + Narrow(i->tag) + "] by \"" + Narrow(i->inviterName) + "\" " +
                   GuidText(i->guid);
        }
        case UI_MSG_GUILD_INVITATION_REMOVED:
            return "invitation-" + words(1);
        case UI_MSG_GUILD_STATUS:
            return "status" + words(2);
        case UI_MSG_GUILD_MEMBER_ADDED: {
            const GuildMember* m = (const GuildMember*)pointer();
            return "member+ " + std::to_string(m->id) + " \"" + Narrow(m->name) + "\" as \"" + Narrow(m->charName) +
                   "\" rank " + std::to_string(m->rank) + " status " + std::to_string(m->status);
        }
        case UI_MSG_GUILD_MEMBER_REMOVED:
            return "member-" + words(1);
        // The payload is a structure that points to the member. The member already has its new
        // values, so the old status travels beside it and the line shows the change, for example
        // "status 0->2".
        case UI_MSG_GUILD_MEMBER_UPDATED: {
            const GuildUiMemberUpdate* u = (const GuildUiMemberUpdate*)msg;
            return "member updated " + std::to_string(u->member->id) + " \"" + Narrow(u->member->name) +
                   "\" as \"" + Narrow(u->member->charName) + "\" note \"" + Narrow(u->member->note) + "\" rank " +
                   std::to_string(u->member->rank) + " status " + std::to_string(u->previousStatus) + "->" +
                   std::to_string(u->member->status);
        }
        case UI_MSG_GUILD_HOME_MAP:
            return "home map" + words(1);
        case UI_MSG_GUILD_ANNOUNCEMENT: {
            const GuildUiAnnouncement* a = (const GuildUiAnnouncement*)msg;
            return "announcement \"" + Narrow(a->text) + "\" by \"" + Narrow(a->author) + "\"";
        }
        case UI_MSG_GUILD_NUMBER1:
            return "number1" + words(1);
        case UI_MSG_GUILD_NUMBER2:
            return "number2" + words(1);
        case UI_MSG_GUILD_RESULT:
            return "result" + words(2);
        case UI_MSG_GUILD_307:
            return "307";
        // Only the start of the chat payload is described, the type and the text. The text is
        // printed with CodedWords because it is made of string ids and arguments, which Narrow
        // would turn into question marks.
        case UI_MSG_CHAT_LINE: {
            const struct {
                uint32_t commType;
                const char16_t* text;
            }* chat = (decltype(chat))msg;
            return "chat " + std::to_string(chat->commType) + ": " + CodedWords(chat->text);
        }
        // An id without a case still gives a line, so an unexpected message breaks a comparison
        // instead of vanishing.
        default:
            return "ui " + std::to_string(id);
    }
}

// Takes in all ids from the first guild message to the last without listing them, so a new one
// placed between the two is subscribed to at once. One added outside that range has to be added
// here by hand. The chat line lies apart from it.
inline std::vector<uint32_t> GuildUiIds() {
    std::vector<uint32_t> ids;
    for (uint32_t id = UI_MSG_GUILD_ALLIANCE_ADDED; id <= UI_MSG_GUILD_307; ++id)
        ids.push_back(id);
    ids.push_back(UI_MSG_CHAT_LINE);
    return ids;
}

// The lines of the running test, or null outside one. The listener formats each message while it
// is being delivered and keeps only the string, so a record that changes or goes away later does
// not alter a line.
inline std::vector<std::string>* s_guildUiLines;
inline int32_t GuildUiListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !s_guildUiLines)
        return FrameDefProc(hdr, msg, result);
    s_guildUiLines->push_back(GuildUiLine(hdr->msgId, msg));
    return 1;
}

struct GuildSent {
    uint32_t id;
    std::vector<uint8_t> bytes; // the whole record, id word first
};
inline std::vector<GuildSent> s_guildSent;
// Installed as the module's send observer. It copies the record, because the pointer belongs to
// the caller, and takes the id from its first word; a record is therefore expected to have at
// least four bytes.
inline void GuildRecordSent(uint32_t bytes, const void* record) {
    GuildSent sent;
    memcpy(&sent.id, record, 4);
    sent.bytes.assign((const uint8_t*)record, (const uint8_t*)record + bytes);
    s_guildSent.push_back(sent);
}

// The fields of 287 (guild information) and 288 (full information).
struct GuildInfoFields {
    // Tests fill the first four members by position, so their order is part of the interface. The
    // others have defaults and are set by name where a test cares about them.
    uint32_t index;
    uint8_t guid;
    std::u16string name, tag;
    uint32_t status = 20;
    uint32_t territory = 1;
    // All different, so that swapped values show. 600 is the only one that does not fit a byte:
    // cut to eight bits it would come out as 88.
    uint32_t cape[7] = {1, 2, 3, 4, 5, 600, 7};
    uint32_t faction = 0, points = 100;
    // Three distinct values for three neighbouring fields of 288, so a mix-up between them is
    // visible in the lines.
    uint32_t number3 = 33, number2 = 22, number1 = 11;
    uint32_t flags = 0;
};
// The order of the fields must follow the message's row, as the codec matches them by position:
// five fields, the seven cape values, then three more, 15 in all. The territory and the three
// numbers are not part of 287.
inline PeerMsg Info287(const GuildInfoFields& f) {
    std::vector<PeerField> fields = {U32(f.index), GuidField(f.guid), Text(f.name), Text(f.tag), U32(f.status)};
    for (uint32_t v : f.cape)
        fields.push_back(U32(v));
    for (uint32_t v : {f.faction, f.points, f.flags})
        fields.push_back(U32(v));
    return Msg(287, fields);
}
// Beyond 287's fields it carries the territory right after the status and the three numbers before
// the flags, in the order 3, 2, 1. That makes 19 fields.
inline PeerMsg Info288(const GuildInfoFields& f) {
    std::vector<PeerField> fields = {U32(f.index),  GuidField(f.guid), Text(f.name),
                                     Text(f.tag),   U32(f.status),     U32(f.territory)};
    for (uint32_t v : f.cape)
        fields.push_back(U32(v));
    for (uint32_t v : {f.faction, f.points, f.number3, f.number2, f.number1, f.flags})
        fields.push_back(U32(v));
    return Msg(288, fields);
}
inline PeerMsg Alliance277(uint32_t index, uint8_t guid, uint32_t rank, uint32_t value = 0) {
    return Msg(277, {U32(index), GuidField(guid), U32(rank), U32(value)});
}
inline PeerMsg Own279(uint32_t index, uint8_t guid, uint32_t rank) {
    return Msg(279, {U32(index), GuidField(guid), U32(rank)});
}
// The kind is the last field on the wire. Tag and inviter are the same in each invitation, so
// tests tell invitations apart by GUID, name and kind.
inline PeerMsg Invitation290(uint8_t guid, const std::u16string& name, uint32_t kind) {
    return Msg(290, {GuidField(guid), Text(name), Text(u"TAG"), Text(u"Inviter"), U32(1), U32(2), U32(kind)});
}
// The parameters are not in wire order: rank comes before status here, but the status is written
// first and the rank last.
inline PeerMsg Member294(const std::u16string& name, uint32_t rank, uint32_t status = 1,
                         const std::u16string& charName = u"") {
    return Msg(294, {Text(name), Text(charName), Text(u"third"), Text(u"note"), U32(0), U32(5), U32(9), U32(status),
                     U32(rank)});
}
inline PeerMsg Holder281(uint32_t location, uint32_t side, const std::u16string& name = u"Holders") {
    return Msg(281, {U32(location), U32(1), U32(side), U32(2), Text(name), Text(u"HOLD"), U32(1), U32(2), U32(3),
                     U32(4), U32(5), U32(6), U32(7)});
}

class GuildCliTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // An ASSERT that fails in the base's SetUp returns only from that function, so without
        // this check the code below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // The base's context may already hold a mission context in this slot, so it is destroyed
        // before a new one takes its place. The character name below is stored only after the new
        // one is in.
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
        MissionCliSetCharacterName(u"Own Name");
        GuildCliContextDestroy(PropContextGetSlot(PROP_SLOT_GUILD));
        PropContextSetSlot(PROP_SLOT_GUILD, GuildCliContextCreate());
        s_guildSent.clear();
        // Set after the list is cleared, so each test starts with no records of an earlier one.
        GuildCliSetSendObserver(GuildRecordSent);
        CommCliSetSendObserver(nullptr);
        s_guildUiLines = &m_ui;
        const uint32_t frame = FrameCreate(0, 0, 0, GuildUiListener, nullptr, nullptr);
        for (uint32_t id : GuildUiIds())
            FrameSubscribe(frame, id);
        GcGameCmdRegister();
        // Created last and released first in TearDown, so it covers the test itself and not the
        // fixture's own set-up and tear-down.
        m_log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        m_log.reset();
        // The connection goes before the commands it was opened with are unregistered.
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        GcGameCmdUnregister();
        s_guildUiLines = nullptr;
        GuildCliSetSendObserver(nullptr);
        GuildCliContextDestroy(PropContextGetSlot(PROP_SLOT_GUILD));
        // Each slot is emptied once its context is destroyed, so that the base's TearDown does not
        // meet a dangling pointer. The guild context goes before the mission context, the reverse
        // of SetUp.
        PropContextSetSlot(PROP_SLOT_GUILD, nullptr);
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, nullptr);
        FrameTest::TearDown();
    }

    static GuildCliContext* Ctx() { return GuildCliGetContext(); }

    // The server's messages as one stream; false when the connection refused them.
    bool Receive(const std::vector<PeerMsg>& messages) {
        // Encodes all messages into one buffer and hands it over in a single call, so message
        // boundaries are found by the client's decoder, not given by the test.
        PeerBytes payload;
        for (const PeerMsg& m : messages) {
            const PeerBytes wire = GamePeer::Encode(m);
            EXPECT_FALSE(wire.empty()) << m.id;
            payload.insert(payload.end(), wire.begin(), wire.end());
        }
        // Each call opens a new connection for its payload and drops the previous one. The guild
        // state lives in the contexts, not in the connection, so a second call builds on what the
        // first one delivered.
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        m_conn = FuzzSession::Open(GC_KIND_GAME, m_connContext, &payload);
        return MsgConnReceive(m_conn, payload.data(), (uint32_t)payload.size(), m_connContext) != 0;
    }
    // Receives the messages and returns the UI lines they caused.
    std::vector<std::string> Ui(const std::vector<PeerMsg>& messages) {
        // Cleared first, so the result has only the lines of these messages. It is returned as a
        // copy, which later messages do not change.
        m_ui.clear();
        EXPECT_TRUE(Receive(messages));
        return m_ui;
    }
    static bool Logged(const char* part) {
        for (const std::string& line : g_logged)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    // The ids in the order of sending. Comparing the whole list checks the count as well, so a
    // request sent twice fails.
    static std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        for (const GuildSent& s : s_guildSent)
            ids.push_back(s.id);
        return ids;
    }

    std::vector<std::string> m_ui;
    MsgConn* m_conn = nullptr;
    uint8_t m_connContext[8] = {};
    std::unique_ptr<LogCapture> m_log;
};

} // namespace GuildCliTestSupportLocal
