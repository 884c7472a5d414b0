// MissionCliTestSupport: a mission client of its own for each test: a fresh context in
// slot 17 of the test's event context, a data archive under the test's root, the
// preferences up, the network client's account data as at start, and recorders for
// the module's UI messages, the records it sends, the steps of its module reset and
// its log lines.
#pragma once

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Mission/Mission.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Pref/Pref.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/UiMsgRecorder.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace MissionCliTestSupportLocal {

// The record owns a copy of its bytes, so a test can read it long after the observer call that
// delivered it has returned.
struct SentRecord {
    uint32_t id;
    std::vector<uint8_t> bytes; // the whole record, id word first
    // Reads a 32-bit word in host order; index 0 is the id. A word that does not lie wholly inside
    // the record reads as 0: with 10 bytes, Word(1) ends at 8 and is read, while Word(2) would end
    // at 12 and gives 0. A test that expects 0 should therefore also know the record's size.
    uint32_t Word(unsigned index) const {
        uint32_t w = 0;
        if (4 * index + 4 <= bytes.size())
            memcpy(&w, bytes.data() + 4 * index, 4);
        return w;
    }
};

// The recorders are plain globals because the observers and the frame procedure are bare functions
// without a fixture pointer. They outlive a test, so SetUp empties them.
inline std::vector<SentRecord> s_sent;
inline std::vector<std::string> s_resetSteps;
// What the map-load subscriber does with the accept word (the test sets it on purpose).
inline uint32_t s_acceptMapLoad = 1;
// Shallow copies: the accept member still holds the sender's pointer, so read the values here but
// do not follow that pointer later.
inline std::vector<MissionCliMapLoad> s_mapLoads;

// The byte count covers the id word too, and must be at least 4, since the id is copied out before
// the size is used.
inline void RecordSent(uint32_t bytes, const void* record) {
    SentRecord sent;
    memcpy(&sent.id, record, 4);
    sent.bytes.assign((const uint8_t*)record, (const uint8_t*)record + bytes);
    s_sent.push_back(sent);
}

// Answers the map load during the call itself by writing through the message's accept pointer.
// Other messages, and a map load without data, fall through to the default procedure.
inline int32_t MapLoadProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == UI_MSG_MISSION_MAP_LOAD && msg) {
        MissionCliMapLoad* load = (MissionCliMapLoad*)msg;
        s_mapLoads.push_back(*load);
        *load->accept = s_acceptMapLoad;
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

class MissionCliTest : public FrameTest {
protected:
    void SetUp() override {
        // The archive is made the default before any property context is current.
        const std::string path = TestTempDir() + "/Qv.dat";
        // Widens byte by byte, which is right for an ASCII path; a multi-byte character would be
        // split into several units.
        const std::u16string wide(path.begin(), path.end());
        uint32_t error = 0;
        m_archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
        FrameTest::SetUp();
        // A fatal failure in the base SetUp leaves that function alone, so it has to be looked for
        // here before going on.
        if (HasFatalFailure())
            return;
        // TearDown here does not take the preferences down, so a later test in the same process
        // may find them already up.
        if (!PrefIsInitialized())
            PrefInitialize();
        GcAccountResetForTests();
        // The slot's present context is destroyed before a new one takes its place; the other
        // order would lose the only pointer to it.
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
        s_sent.clear();
        s_resetSteps.clear();
        s_mapLoads.clear();
        s_acceptMapLoad = 1;
        // The observers go in after the context is rebuilt and the lists are emptied, so a test
        // starts with no records left by its own setup.
        MissionCliSetSendObserver(RecordSent);
        MissionCliSetResetObserver([](const char* step) { s_resetSteps.push_back(step); });
        // The map load is missing from this list on purpose: it needs an answer through its accept
        // pointer, which MapLoadProc gives from a frame of its own.
        m_recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{
            {UI_MSG_MISSION_CHAPTERS, 1},
            {UI_MSG_MISSION_PLAYER_FLAGS, 1},
            {UI_MSG_MISSION_393, 1},
            {UI_MSG_MISSION_394, 1},
            {UI_MSG_MISSION_395, 1},
            {UI_MSG_MISSION_403, 2},
            {UI_MSG_MISSION_432, 3},
            {UI_MSG_MISSION_TEXT, 0},
            {UI_MSG_MISSION_DISTRICT, 0},
            {UI_MSG_MISSION_CLOSED, 1},
            {UI_MSG_MISSION_CONNECT, 3},
            {UI_MSG_MISSION_REQUEST_RESULT, 4},
        });
        m_mapFrame = FrameCreate(0, 0, 0, MapLoadProc, nullptr, nullptr);
        FrameSubscribe(m_mapFrame, UI_MSG_MISSION_MAP_LOAD);
        m_log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        m_log.reset();
        m_recorder.reset();
        // Both observers are removed before the transactions and the account data are reset, so
        // that cleanup adds nothing to the lists.
        MissionCliSetSendObserver(nullptr);
        MissionCliSetResetObserver(nullptr);
        GcTransDestroyAll();
        GcAccountResetForTests();
        FrameTest::TearDown();
        // Closed last because it was opened before the base SetUp. The check is needed because the
        // test framework runs TearDown even when opening the archive failed.
        if (m_archive)
            HandleClose(m_archive);
    }

    // Steps the event context (its timers) and makes its property context current again.
    void Pump(uint32_t ms) {
        AdvanceMs(ms);
        EventPump(Now(), 1);
        PropContextSet(m_context->property);
    }
    static MissionCliContext& Ctx() { return *MissionCliGetContext(); }
    std::vector<UiMsgRecord>& Messages() { return m_recorder->Messages(); }
    // Returns copies in order of arrival, which stay valid when more messages are recorded.
    std::vector<UiMsgRecord> MessagesOf(uint32_t id) {
        std::vector<UiMsgRecord> out;
        for (const UiMsgRecord& m : Messages())
            if (m.id == id)
                out.push_back(m);
        return out;
    }
    // Ids come in sending order, so comparing the whole list also proves that nothing else was
    // sent.
    static std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        for (const SentRecord& s : s_sent)
            ids.push_back(s.id);
        return ids;
    }
    static bool Logged(const char* part) {
        for (const std::string& line : g_logged)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    // A received message's record handed to its row's handler (the rows' own order).
    static uint32_t Deliver(const void* record) {
        // The record must begin with its id word. This path skips the wire decoding, so the rows'
        // limits on strings and counts are not applied here.
        const uint32_t id = *(const uint32_t*)record;
        const GcGameModuleRows* rows = MissionCliGetRows();
        for (uint32_t i = 0; i < rows->recvCount; ++i)
            if (rows->recvRows[i].cmds[0] == id)
                return rows->recvRows[i].dispatch(record, nullptr);
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // added and 0 returned.
        ADD_FAILURE() << "no row " << id;
        return 0;
    }
    // Posted results, as the network client posts them.
    static void PostMapResult(uint32_t code, uint32_t key, uint32_t mission, const uint8_t address[24],
                              uint32_t serverValue, uint32_t word6 = 0) {
        // The address fills bytes 56 to 79 and the server value the last word, 80 to 83. Bytes 16
        // to 55 stay zero, as does the address when null is passed.
        uint8_t r[84] = {};
        StoreLe32(r, code);
        StoreLe32(r + 4, key);
        StoreLe32(r + 8, mission);
        StoreLe32(r + 12, word6);
        if (address)
            memcpy(r + 56, address, 24);
        StoreLe32(r + 80, serverValue);
        MissionCliOnPosted(MISSION_POST_MAP_RESULT, r, sizeof(r));
    }
    static void PostConnectResult(uint32_t code, const uint8_t address[24] = nullptr) {
        // Bytes 4 to 11 and 36 to 47 stay zero; the address lies between them, at 12 to 35.
        uint8_t r[48] = {};
        StoreLe32(r, code);
        if (address)
            memcpy(r + 12, address, 24);
        MissionCliOnPosted(MISSION_POST_CONNECT_RESULT, r, sizeof(r));
    }
    static void PostClosed(uint32_t reason) {
        uint8_t r[4];
        StoreLe32(r, reason);
        MissionCliOnPosted(MISSION_POST_CLOSED, r, sizeof(r));
    }
    // A loopback address record for 127.0.0.octet:port.
    static std::vector<uint8_t> Address(uint8_t octet, uint16_t port) {
        ExeAddr a = {};
        const std::string text = "127.0.0." + std::to_string(octet);
        const std::u16string wide(text.begin(), text.end());
        ExeAddrFromString(&a, wide.c_str(), port);
        std::vector<uint8_t> out(24);
        GcAddrStore(out.data(), &a);
        return out;
    }
    // The first mission whose map type is type (MISSIONS when none).
    static uint32_t MissionOfMapType(uint32_t type) {
        // Callers must compare the result with MISSIONS before using it as an id, since that value
        // is one past the last.
        for (uint32_t m = 0; m < MISSIONS; ++m)
            if (ConstMissionGetClientData(m)->type == type)
                return m;
        return MISSIONS;
    }
    static bool ArchiveHas(uint32_t fileId) { return FileArchiveExists(nullptr, fileId, 0); }
    static void ArchivePut(uint32_t fileId, const std::vector<uint8_t>& bytes) {
        uint32_t error = 0;
        HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, &error);
        // A failure here leaves this helper but not the calling test, which goes on without the
        // file.
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    static std::vector<uint8_t> ArchiveGet(uint32_t fileId) {
        uint32_t error = 0;
        HFile file = FileOpenId(fileId, FILE_OPEN_READ, &error);
        // A file that cannot be opened and a file without bytes both give an empty result;
        // ArchiveHas can tell them apart.
        if (!file)
            return {};
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        std::vector<uint8_t> out;
        if (data) {
            // The bytes are copied while the lock is held, because the pointer belongs to the
            // lock.
            out.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
            FileUnlock(file, data);
        }
        HandleClose(file);
        return out;
    }

    HArchive m_archive = nullptr;
    uint32_t m_mapFrame = 0;
    // Held by pointer so that TearDown can end the recorder at a chosen point, before the base
    // fixture goes.
    std::unique_ptr<UiMsgRecorder> m_recorder;
    std::unique_ptr<LogCapture> m_log;
};

} // namespace MissionCliTestSupportLocal
