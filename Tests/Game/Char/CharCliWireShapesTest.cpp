// The field shapes of the character client's rows 48 to 252 on the wire: hex fixtures
// written from the protocol (strings at N - 1 and N units, counted lists at 0, N and
// N + 1, the repeated items of 119 at 0, 32 and 33, a map position, a float carried
// in a u32) go through the real receive path whole and split at every byte boundary;
// every split gives what the whole stream gives (the same UI messages, or the same
// refusal).
#include "Tests/Game/Char/CharCliTestSupport.h"
#include "Tests/Game/Char/CharCliUiText.h"

#include "Fuzz/FuzzSession.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace CharCliWireShapesTestLocal {

using CharCliUiTextLocal::CharCliUiText;
using Lines = std::vector<std::string>;

std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char ch : hex)
        if (isxdigit((unsigned char)ch))
            digits.push_back(ch);
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back((uint8_t)std::stoul(digits.substr(i, 2), nullptr, 16));
    return out;
}
std::string Times(unsigned n, const std::string& hex) {
    std::string out;
    for (unsigned i = 0; i < n; ++i)
        out += hex;
    return out;
}
std::string U16(unsigned v) {
    char text[8];
    snprintf(text, sizeof text, "%02x%02x", v & 0xFF, (v >> 8) & 0xFF);
    return text;
}

class CharCliWireShapesTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        if (HasFatalFailure())
            return;
        GcGameCmdRegister();
        m_ui = std::make_unique<CharCliUiText>();
    }
    void TearDown() override {
        m_ui.reset();
        GcGameCmdUnregister();
        CharCliTest::TearDown();
    }
    // The UI lines of the stream received in two parts cut at `cut` (0: whole), and
    // whether the connection refused it.
    std::pair<Lines, bool> Run(std::vector<uint8_t> stream, size_t cut) {
        m_ui->lines.clear();
        uint8_t context[8] = {};
        MsgConn* conn = FuzzSession::Open(GC_KIND_GAME, context, &stream);
        bool refused = false;
        if (!cut) {
            refused = !MsgConnReceive(conn, stream.data(), (uint32_t)stream.size(), context);
        } else {
            refused = !MsgConnReceive(conn, stream.data(), (uint32_t)cut, context);
            refused = refused || !MsgConnReceive(conn, stream.data() + cut, (uint32_t)(stream.size() - cut), context);
        }
        MsgConnDestroy(conn, false, 0);
        // A refused stream may have left a piece behind; the next case starts clean.
        ArrayClear(&Ctx()->accumIntList[0]);
        return {m_ui->lines, refused};
    }
    std::unique_ptr<CharCliUiText> m_ui;
};

TEST_F(CharCliWireShapesTest, EveryShapeGivesTheSameRecordsWholeAndSplit) {
    struct Case {
        const char* what;
        std::string hex;
        Lines ui;
        bool refused;
    };
    const std::string n31 = Times(31, "6e00"), n32 = Times(32, "6e00");
    const std::string item = "0500"
                             "01"
                             "02000000"
                             "03000000"
                             "01"; // {b 5, c 1, d 2, e 3, f 1}
    std::string sixteen;
    for (unsigned i = 1; i <= 16; ++i)
        sixteen += U16(i) + "0000";
    const Case cases[] = {
        {"wchar[32] at 31 units",
         "fc00 1f00" + n31 + "03",
         {"0x1000006D {3, \"" + std::string(31, 'n') + "\"}"},
         false},
        {"wchar[32] at 32 units", "fc00 2000" + n32 + "03", {}, true},
        {"count16<=16 at 0", "8300 0000  8400 07", {"0x100000B6 {7, 0, null}"}, false},
        {"count16<=16 at 16",
         "8300 1000" + sixteen + "8400 07",
         {"0x100000B6 {7, 16, [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16]}"},
         false},
        {"count16<=16 at 17", "8300 1100" + sixteen + "11000000 8400 07", {}, true},
        {"struct8<=32 at 0", "7700 04 00", {"0x100000B5 {4, 0}"}, false},
        {"struct8<=32 at 32", "7700 04 20" + Times(32, item), {}, false},
        {"struct8<=32 at 33", "7700 04 21" + Times(33, item), {}, true},
        {"pos", "6600 0000a040 0000c040 0200", {"0x1000009F {5, 6, 2, 0}"}, false},
        {"u32 (f)", "4400 0000003f 00000040", {"0x10000070 {0.5, 2}"}, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> stream = Hex(c.hex);
        const auto whole = Run(stream, 0);
        EXPECT_EQ(whole.second, c.refused) << c.what;
        if (std::string(c.what) == "struct8<=32 at 32") {
            ASSERT_EQ(whole.first.size(), 1u) << c.what;
            EXPECT_EQ(whole.first[0].rfind("0x100000B5 {4, 32, [5, 0, 20, 1, 0, 2, 3, 0, 2]", 0), 0u);
        } else {
            EXPECT_EQ(whole.first, c.ui) << c.what;
        }
        for (size_t cut = 1; cut < stream.size(); ++cut) {
            const auto split = Run(stream, cut);
            EXPECT_EQ(split, whole) << c.what << ", cut at " << cut;
            if (split != whole)
                break;
        }
    }
}

} // namespace CharCliWireShapesTestLocal

namespace CharCliWireShapesTestLocal {

// The fuzz target's record-mode seed: every receive row once, in row order, with one
// element in each count and one unit in each string (bit 7 of byte 0 picks the mode).
std::vector<uint8_t> RecordSeed() {
    const GcGameModuleRows* rows = CharCliGetRows();
    std::vector<uint8_t> seed = {0x80};
    for (uint32_t r = 0; r < rows->recvCount; ++r) {
        const MsgDesc& row = rows->recvRows[r];
        seed.push_back((uint8_t)r);
        for (uint32_t i = 1; i < row.count; ++i) {
            const uint32_t type = MSG_FIELD_TYPE_GET(row.cmds[i]);
            if (type == MSG_FIELD_DWORD || type == MSG_FIELD_INT || type == MSG_FIELD_FLOAT) {
                seed.insert(seed.end(), {(uint8_t)(r + 1), 0, 0, 0});
            } else if (type == MSG_FIELD_VEC2 || type == MSG_FIELD_VEC3) {
                for (uint32_t k = 0; k < type; ++k)
                    seed.insert(seed.end(), {0, 0, 0x80, 0x3F}); // 1.0
            } else if (type == MSG_FIELD_STRING) {
                seed.insert(seed.end(), {1, 'a', 0});
            } else if (type == MSG_FIELD_ARRAY_SIZE) {
                seed.push_back(1);
                seed.insert(seed.end(), (size_t)1 << MSG_FIELD_INDEX_GET(row.cmds[i]), 1);
                ++i;
            } else if (type == MSG_FIELD_STRUCT) {
                seed.push_back(1);
            }
        }
    }
    return seed;
}

TEST(CharCliRecordSeed, TheRecordSeedCoversEveryRow) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root) << "QV_SOURCE_DIR names the worktree";
    const std::string path = std::string(root) + "/Fuzz/corpus/CharCli/every-row-records";
    const std::vector<uint8_t> seed = RecordSeed();
    if (getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)seed.data(), (std::streamsize)seed.size());
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, seed);
}

} // namespace CharCliWireShapesTestLocal
