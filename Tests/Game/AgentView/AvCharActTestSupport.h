// AvCharActTestSupport: character views of the real kind over a writer-made figure whose
// sequences carry the keys of the animations the tests play (weapon style 'u'), with
// their events (1 the hit, 2 and 6 the feet, 19 the release, 21 the end); the trace of
// triggers and actions, the seam calls, and the skill messages the views broadcast.
#pragma once

#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Engine/Frame/Frame.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using IAgentView::CCharView;

// Keys of the character animation table.
constexpr uint32_t kKeyIdle = 0x33E46F23;      // 2
constexpr uint32_t kKeyAlertIdle = 0x3712868A; // 3 and 35
constexpr uint32_t kKeyAlertIdle2 = 0x37128598; // 7
constexpr uint32_t kKeyWalk = 0x365BE353;      // 17
constexpr uint32_t kKeyRun = 0x365BEA51;       // 24
constexpr uint32_t kKeyPickUp = 0x35B1C59C;    // 33
constexpr uint32_t kKeyCastSelf = 0x30321B82;  // 36
constexpr uint32_t kKeyAttack = 0x337C96C1;    // 41
constexpr uint32_t kKeyQuick = 0x3001DCFE;     // 42
constexpr uint32_t kKeyCastLong = 0x30398267;  // 48
constexpr uint32_t kKeyCastShort = 0x37306E37; // 52
constexpr uint32_t kKeyChannelStart = 0x3001EFF5; // 56
constexpr uint32_t kKeyChannelLoop = 0x33E47BF0;  // 57
constexpr uint32_t kKeyChannelEnd = 0x33D7112B;   // 58
constexpr uint32_t kKeyDeath = 0x30213BC4;        // 61 and 62
constexpr uint32_t kEmoteId = 0x5EED0001;         // an emote's own id, no style variant
constexpr uint32_t kEmoteTwoId = 0x5EED0002;

// A sequence of the figure: key (given its style letter unless raw), length and events.
struct AvActSeq {
    uint32_t key;
    float seconds;
    std::vector<std::pair<uint8_t, float>> events; // {event id, time}
    bool raw = false;
};

inline uint32_t AvActStyled(uint32_t key) {
    return CharAnimStyleKey(key, CharAnimStyleLetter(0));
}

inline MdlDesc AvActFigure(std::vector<AvActSeq> seqs) {
    MdlDesc d;
    MdlDescLayeredMtl layered;
    layered.record = MdlLayeredMtl{0, 0, 0, 0, 0};
    layered.layers = {MdlDescLayer{0, 0, 0, 0, 0, 0}};
    d.geometry.layered = {layered};
    MdlDescGeoset g;
    g.material = 0;
    for (const auto& p : std::vector<std::array<float, 3>>{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}})
        g.vertices.push_back({{p[0], p[1], p[2]}, {0, 0}, {0, 0}, {0, 0}});
    g.levels[0] = {0, 1, 2};
    g.groupRuns = {3};
    g.groupBones = {1};
    g.boneTable = {0};
    d.geometry.geosets = {g};
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    d.textures = {u"figure.dds"};
    for (AvActSeq& s : seqs)
        if (!s.raw)
            s.key = AvActStyled(s.key);
    std::sort(seqs.begin(), seqs.end(), [](const AvActSeq& a, const AvActSeq& b) { return a.key < b.key; });
    for (const AvActSeq& s : seqs) {
        const uint8_t first = (uint8_t)d.skeleton.seqEvents.size();
        for (const auto& e : s.events)
            d.skeleton.seqEvents.push_back({(uint32_t)std::lround(e.second * 100000.0f), e.first});
        d.skeleton.sequences.push_back(MdlPackedSequence{s.key, 0, (uint32_t)std::lround(s.seconds * 100000.0f), first,
                                                         (uint8_t)d.skeleton.seqEvents.size(), 1.0f, 0});
    }
    return d;
}

// A figure with every sequence the tests play, each 1 s long unless given.
inline std::vector<AvActSeq> AvActSequences(float hit = 0.3f) {
    return {
        {kKeyIdle, 1.0f, {}},
        {kKeyAlertIdle, 1.0f, {}},
        {kKeyAlertIdle2, 1.0f, {}},
        {kKeyWalk, 1.0f, {{2, 0.25f}, {6, 0.75f}}},
        {kKeyRun, 1.0f, {{2, 0.2f}, {6, 0.6f}}},
        {kKeyPickUp, 1.0f, {{1, 0.4f}}},
        {kKeyCastSelf, 1.0f, {}},
        {kKeyAttack, 1.0f, {{1, hit}}},
        {kKeyQuick, 1.0f, {{1, hit}}},
        {kKeyCastLong, 1.0f, {{1, 0.5f}}},
        {kKeyCastShort, 0.5f, {{1, 0.25f}}},
        {kKeyChannelStart, 1.0f, {}},
        {kKeyChannelLoop, 1.0f, {}},
        {kKeyChannelEnd, 1.0f, {}},
        {kKeyDeath, 2.0f, {}},
        {kEmoteId, 2.0f, {}, true},
        {kEmoteTwoId, 1.0f, {}, true},
    };
}

// A model file of the sequences in the default archive, each stream as the loader asks.
inline void AvActWriteModel(uint32_t fileId, std::vector<AvActSeq> seqs) {
    AvWriteModel(fileId, AvActFigure(std::move(seqs)));
}

struct AvSkillMessage {
    uint32_t id;
    uint32_t words[4];
};

class AvCharActTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        UseRealCharViews();
        RandomSetSeeds(11, 22); // the fidgets' draws
        const uint32_t listener = FrameCreate(0, 0, 0, SkillListener, nullptr, nullptr);
        for (uint32_t id : {AV_MSG_SKILL_EXECUTED, AV_MSG_SKILL_CANCELLED, AV_MSG_SKILL_TIMING})
            FrameSubscribe(listener, id);
        SkillMessages().clear();
        AvCharTraceClear();
        AvCharTraceSetRecording(true);
        AvSeamSetRecording(true);
        const uint32_t words[5] = {0, 0, 0, 0, 0};
        CharCliNpcClassSet(1, words, 2, 5, nullptr);
    }
    void TearDown() override {
        AvCharTraceSetRecording(false);
        AvCharTraceClear();
        AvTest::TearDown();
    }

    // A model of the sequences, read from a loose file.
    HModel Figure(const std::vector<AvActSeq>& seqs) {
        const std::string posix = TestTempDir() + "/figure" + std::to_string(m_figures++) + ".mdl";
        EXPECT_TRUE(TestWriteFile(posix, MdlWriteLooseFile(AvActFigure(seqs))));
        char16_t path[MAX_PATH] = {};
        EXPECT_TRUE(OsPathFromPosix(posix.c_str(), path, MAX_PATH));
        HModel model = ModelCreate(path, MathVec3{0, 0, 0}, 0, nullptr);
        EXPECT_TRUE(model);
        m_models.push_back(model);
        return model;
    }
    // A monster (or player) standing at (x, y) facing +x, drawn with the figure, idle.
    CCharView* Char(AgentId agent, const std::vector<AvActSeq>& seqs = AvActSequences(), float x = 1000,
                    float y = 1000, uint32_t player = 0) {
        AddAgent(agent, x, y);
        if (player)
            AvCharCreatePlayer(agent, CHAR_CLASS_MONSTER_BASE + 1, player);
        else
            AvCharCreate(agent, CHAR_CLASS_MONSTER_BASE + 1);
        CCharView* view = AvCharFind(agent);
        EXPECT_TRUE(view);
        if (!view)
            return nullptr;
        view->SetModel(Figure(seqs));
        view->AdoptAnimSet();
        view->PlayAnimation(view->ChooseIdleAnimation());
        AvCharSetAttackSpeed(agent, 1.0f, 1.0f);
        return view;
    }
    // One frame: the update, then the render of every view, none culled.
    static void Frame(float seconds) {
        AvUpdate(seconds);
        TArray<HGrModel> list;
        for (unsigned i = 0; i < ManagerGetViewCount(); ++i)
            if (IAgentView::CAgentView* view = ManagerGetView(i))
                view->CollectModels(false, seconds, &list);
        ArrayClear(&list);
    }
    // The trace lines that start with the word after the time, without their time when
    // asked.
    static std::vector<std::string> Trace(const std::string& word, bool withTime = true) {
        std::vector<std::string> lines;
        for (unsigned i = 0; i < AvCharTraceCount(); ++i) {
            const std::string line = AvCharTraceLine(i);
            const size_t space = line.find(' ');
            if (line.compare(space + 1, word.size() + 1, word + " ") == 0)
                lines.push_back(withTime ? line : line.substr(space + 1));
        }
        return lines;
    }
    static bool Traced(const std::string& text) {
        for (unsigned i = 0; i < AvCharTraceCount(); ++i)
            if (std::string(AvCharTraceLine(i)).find(text) != std::string::npos)
                return true;
        return false;
    }
    static unsigned SeamCount(const std::string& name) {
        unsigned n = 0;
        for (const std::string& call : SeamCalls())
            n += call == name;
        return n;
    }
    static std::vector<AvSkillMessage>& SkillMessages() {
        static std::vector<AvSkillMessage> s_messages;
        return s_messages;
    }
    static float F(uint32_t bits) {
        float f;
        memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    static int32_t SkillListener(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId < FRAME_MSG_EX || !msg)
            return FrameDefProc(hdr, msg, result);
        AvSkillMessage record = {hdr->msgId, {}};
        memcpy(record.words, msg, hdr->msgId == AV_MSG_SKILL_TIMING ? 16 : 8);
        SkillMessages().push_back(record);
        return 0;
    }
    unsigned m_figures = 0;
};

} // namespace
