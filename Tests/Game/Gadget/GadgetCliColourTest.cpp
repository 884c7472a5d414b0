// The team colours of props: the procedure the gadget client hands the map for
// team-coloured props (message 271), run on real textures. Teams come from the mission
// client's team records (messages 428 and 429, handed to its receive rows): a team whose
// party has a colour tints a gradient with that colour's record; a guild team's emblem
// is painted into a cape texture when the prop asks for the emblem, and its colour tints
// otherwise; a team the table does not know is logged and leaves the texture as it was.
// The textures are read back after their queued changes ran and laid one above the
// other into a picture that equals Golden/TeamColours.png (QV_UPDATE_GOLDEN=1 writes it
// anew; look at it before committing).
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Composite/CpsTestFixture.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Game/Const/Programmer/ConstGuild.h"
#include "Game/Gadget/Cli/GadgetCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Mission/Cli/MissionCliParts.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"

#include <algorithm>
#include <functional>

namespace GadgetCliColourTestLocal {

namespace {

constexpr uint32_t kRedTeam = 10, kGuildTeam = 20, kUnknownTeam = 99;
constexpr uint32_t kRedParty = 1, kGuildParty = 2;
constexpr uint32_t kSize = 64;

uint32_t Argb(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
    return a << 24 | (r & 255) << 16 | (g & 255) << 8 | (b & 255);
}

// The emblem's shape (base and pattern), trim and emblem files, as the cape painting
// reads them.
CArchiveBuilder CapeFiles() {
    CArchiveBuilder b;
    auto dxt = [&b](uint32_t id, uint32_t w, uint32_t h, std::function<uint32_t(unsigned, unsigned)> c) {
        CpsWriterAddPartTexture(&b, id, w, h, c, true);
    };
    const ConstCapeShape* shape = ConstCapeGetShape(3);
    dxt(shape->fileId[0], 256, 128, [](unsigned x, unsigned y) {
        const bool inside = x >= 16 && x < 240 && y < 112 + (x < 128 ? x : 255 - x) / 16;
        return inside ? Argb(220, 220, 220) : Argb(0, 0, 0, 0);
    });
    dxt(shape->fileId[1], 256, 128, [](unsigned x, unsigned) { return Argb(255, 255, 255, x % 64 < 16 ? 255 : 0); });
    dxt(ConstCapeGetTrim(5), 256, 128, [](unsigned, unsigned y) { return Argb(255, 255, 255, y > 80 ? 255 : 0); });
    dxt(ConstEmblemGetFileId(40), 64, 64, [](unsigned x, unsigned y) {
        const int dx = (int)x - 32, dy = (int)y - 32;
        return Argb(255, 255, 255, dx * dx + dy * dy < 24 * 24 ? 255 : 0);
    });
    return b;
}

CpsWriterFile EmptyParts() {
    CpsWriterFile f;
    f.tables = {CpsWriterTable{}};
    f.records = {CpsWriterRecord{}};
    return f;
}

class GadgetCliColourTest : public CpsTest {
protected:
    void SetUp() override {
        CpsTest::SetUp();
        if (HasFatalFailure())
            return;
        m_ownMission = PropContextGetSlot(PROP_SLOT_MISSION);
        PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
        // A plain team of colour 3; a guild team of colour 5 with an emblem.
        Deliver(MissionRecTeam{428, kRedParty, kRedTeam, 0, 3, 1, {}});
        Deliver(MissionRecTeam{428, kGuildParty, kGuildTeam, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_EMBLEM, 5, 2, {}});
        MissionRecTeamGuild guild = {429, kGuildParty, {0x23, 0x7A, 0xC4, 3, 5, 40, 7}, 0, 0, {}, {}};
        StrCopy(guild.name, u"Guild", 32);
        Deliver(guild);
    }
    void TearDown() override {
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, m_ownMission);
        CpsTest::TearDown();
    }
    template <class T>
    static void Deliver(const T& record) {
        const GcGameModuleRows* rows = MissionCliGetRows();
        for (uint32_t i = 0; i < rows->recvCount; ++i)
            if (rows->recvRows[i].cmds[0] == record.id) {
                EXPECT_EQ(rows->recvRows[i].dispatch(&record, nullptr), 1u);
                return;
            }
        ADD_FAILURE() << "no row " << record.id;
    }
    // A modifiable texture of warm and cool bands over a grey ramp.
    HGrTexture Gradient() {
        const ImgDims dims = {kSize, kSize};
        void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        uint32_t* texels = (uint32_t*)bits[0];
        for (unsigned y = 0; y < kSize; ++y)
            for (unsigned x = 0; x < kSize; ++x) {
                const unsigned grey = 60 + 3 * x;
                texels[y * kSize + x] = (y / 16) % 2 ? Argb(grey, grey / 2 + 40, 40) : Argb(grey, grey, grey);
            }
        HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, GR_TEXTURE_ENABLE_MODIFICATION);
        GrImageFree(bits);
        return Keep(texture);
    }
    static bool Logged(const std::string& text) {
        return std::any_of(s_log.begin(), s_log.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    void* m_ownMission = nullptr;
};

TEST_F(GadgetCliColourTest, TeamsTintOrPaintTheirPropsTextures) {
    LoadData(EmptyParts().Bytes(), CapeFiles());
    ASSERT_TRUE(MissionCliValidateTeam(kRedTeam));
    ASSERT_TRUE(MissionCliTeamGetEmblem(kGuildParty));
    HGrTexture plain = Gradient();
    Settle();
    const std::vector<uint32_t> untouched = Texels(plain);

    HGrTexture red = Gradient();
    GadgetCliTeamColour(red, kRedTeam, 0);
    HGrTexture redAskingEmblem = Gradient();
    GadgetCliTeamColour(redAskingEmblem, kRedTeam, 1); // no emblem: tinted all the same
    HGrTexture guildTinted = Gradient();
    GadgetCliTeamColour(guildTinted, kGuildTeam, 0);
    HGrTexture cape = Keep(CpsTexCreate(CPS_BLIT_EMBLEM, 0, 0));
    GadgetCliTeamColour(cape, kGuildTeam, 1);
    s_log.clear();
    HGrTexture unknown = Gradient();
    GadgetCliTeamColour(unknown, kUnknownTeam, 1);
    EXPECT_TRUE(Logged("MissionCliValidateTeam(teamToken)"));
    EXPECT_TRUE(Logged("the team has no colour"));
    Settle();

    EXPECT_EQ(Texels(unknown), untouched) << "a team the table does not know leaves the texture";
    EXPECT_NE(Texels(red), untouched);
    EXPECT_EQ(Texels(redAskingEmblem), Texels(red)) << "a team without an emblem is tinted";
    EXPECT_NE(Texels(guildTinted), Texels(red)) << "each team its own colour";

    // Top to bottom: untouched, colour 3, the guild's colour 5, side by side; then the
    // painted cape.
    const CIGrTexture2dData* capeData = GrTextureDataOf(cape);
    const uint32_t width = std::max<uint32_t>(3 * kSize, capeData->m_dims.x), height = kSize + capeData->m_dims.y;
    std::vector<uint32_t> sheet((size_t)width * height, 0xFF000000);
    const std::vector<uint32_t>* row[3] = {&untouched, nullptr, nullptr};
    const std::vector<uint32_t> redTexels = Texels(red), guildTexels = Texels(guildTinted);
    row[1] = &redTexels;
    row[2] = &guildTexels;
    for (unsigned i = 0; i < 3; ++i)
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                sheet[(size_t)y * width + i * kSize + x] = (*row[i])[(size_t)y * kSize + x];
    const std::vector<uint32_t> capeTexels = Texels(cape);
    for (uint32_t y = 0; y < capeData->m_dims.y; ++y)
        for (uint32_t x = 0; x < capeData->m_dims.x; ++x)
            sheet[(size_t)(kSize + y) * width + x] = capeTexels[(size_t)y * capeData->m_dims.x + x];
    EXPECT_EQ(D3dCompareGolden("Tests/Game/Gadget/Golden/TeamColours.png", D3dOpaqueBytes(sheet), width, height, false),
              "");
}

} // namespace

} // namespace GadgetCliColourTestLocal
