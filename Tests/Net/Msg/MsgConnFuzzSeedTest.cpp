// Writes the seed corpus of the msgconn fuzz target with the peer's encoder and
// cipher. Disabled in normal runs; regenerate the corpus with
//   Tests_Net_Msg --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it). The enabled test checks
// that every seed of the encrypted mode still decodes with the peer's codec.
#include "Net/Const/NetConst.h"
#include "Tests/Net/Msg/MsgConnTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <random>

namespace MsgConnFuzzSeedTestLocal {

namespace {

// Input layout of the target: mode and split count, split positions, bytes.
PeerBytes Seed(bool encrypted, const std::vector<uint16_t>& cuts, const PeerBytes& bytes) {
    PeerBytes s = {(uint8_t)((encrypted ? 1 : 0) | cuts.size() << 1)};
    for (uint16_t cut : cuts) {
        s.push_back((uint8_t)cut);
        s.push_back((uint8_t)(cut >> 8));
    }
    s.insert(s.end(), bytes.begin(), bytes.end());
    return s;
}

PeerField W(uint32_t value) {
    PeerField f;
    f.w[0] = value;
    return f;
}

std::vector<PeerMsg> EveryRow(uint32_t seed, uint32_t maxItems) {
    std::mt19937 rng(seed);
    std::vector<PeerMsg> msgs;
    for (const PeerTestChannel::Row& row : PeerTestChannel::kRows)
        if (row.cmds[0] < 20)
            msgs.push_back(PeerRandomMsg(rng, PeerDesc{row.cmds, row.count}, maxItems));
    return msgs;
}

} // namespace

TEST(MsgConnFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/msgconn/";
    auto write = [&](const char* name, const PeerBytes& bytes) {
        ASSERT_TRUE(TestWriteFile(dir + name, std::string(bytes.begin(), bytes.end()))) << name;
    };

    const PeerBytes rows = EncodeAll(EveryRow(1, 3));
    write("enc-every-row", Seed(true, {}, rows));
    write("enc-every-row-split", Seed(true, {1, 7, 60, 61, 200, 333}, rows));
    std::vector<PeerField> items = {W(MSG_FIELD_MAX_STRUCT_COUNT)};
    for (uint32_t k = 0; k < MSG_FIELD_MAX_STRUCT_COUNT; ++k)
        items.push_back(W(k));
    write("enc-items-max", Seed(true, {3}, EncodeAll({PeerMsg{10, items}, PeerMsg{14, {W(1)}}})));
    PeerField text;
    text.text = std::u16string(137, u'q');
    write("enc-string-137", Seed(true, {}, EncodeAll({PeerMsg{7, {text}}})));
    text.text.push_back(u'q');
    write("enc-string-138", Seed(true, {}, EncodeAll({PeerMsg{7, {text}}})));
    write("enc-unknown-id", Seed(true, {}, {13, 0, 14, 0, 1, 2, 3, 4}));

    // Handshake mode: the key reply, then messages under the key it completes.
    COfflineServer server;
    PeerBytes handshake = COfflineServer::KeyReply();
    const PeerBytes cipher = server.Encrypt(EncodeAll(EveryRow(2, 2)));
    handshake.insert(handshake.end(), cipher.begin(), cipher.end());
    write("hs-reply-and-messages", Seed(false, {}, handshake));
    write("hs-reply-split", Seed(false, {1, 11, 23}, handshake));
    write("hs-error-record", Seed(false, {}, {2, 9, 0x78, 0x56, 0x34, 0x12, 1, 2, 3}));
    write("hs-type-3", Seed(false, {}, {3, 4, 0, 0}));
}

TEST(MsgConnFuzzSeeds, EncryptedSeedsDecodeWithThePeersCodec) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::filesystem::path dir = std::filesystem::path(root) / "Fuzz/corpus/msgconn";
    unsigned seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("enc-every-row", 0) != 0)
            continue;
        std::string contents;
        ASSERT_TRUE(TestReadFile(entry.path().string(), &contents));
        const PeerBytes seed(contents.begin(), contents.end());
        const size_t skip = 1 + 2 * ((seed[0] >> 1) & 15);
        size_t at = skip;
        while (at < seed.size()) {
            PeerMsg msg;
            size_t used = 0;
            std::string why;
            ASSERT_EQ(PEER_DECODE_OK,
                      PeerDecode(TestRow, nullptr, false, seed.data() + at, seed.size() - at, &used, &msg, &why))
                << name << " at " << at << ": " << why;
            at += used;
        }
        ++seen;
    }
    EXPECT_NE(0u, seen) << "the seeds are in the tree";
}

} // namespace MsgConnFuzzSeedTestLocal
