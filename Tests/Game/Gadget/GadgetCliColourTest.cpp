// The team colours of props: the procedure the gadget client hands the map for
// team-coloured props (message 271), run on real textures. Teams come from the mission
// client's team records (messages 428 and 429, handed to its receive rows): a team whose
// party has a colour tints a gradient with that colour's record; a guild team's emblem
// is painted into a cape texture when the prop asks for the emblem, and its colour tints
// otherwise; a team the table does not know is logged and leaves the texture as it was.
// The textures are read back after their queued changes ran and laid out into a
// picture that equals Golden/TeamColours.png. Then message 271 through the map: props of
// an empty map take the procedure with the message's word as their texture key, and
// their models' blit textures, read back, equal Golden/TeamProps.png. QV_UPDATE_GOLDEN=1
// writes both anew; look at them before committing.
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Composite/CpsTestFixture.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Engine/Model/MdlModelLocal.h"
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

// Message 271 through the map: the props hand their model's blit texture and the
// message's word to the procedure, which reads the word as the team. A prop of the
// plain team shows its texture in blit slot 1 tinted (the emblem is asked only for slot
// 2); a prop of the guild team shows the guild's emblem in slot 2; a prop whose
// procedure 271 cleared (word 0) keeps its texture. The three blit textures equal the
// golden picture Golden/TeamProps.png, and the plain team's equals that team's tint of
// the same texture.
MdlDesc PropModel(uint8_t slot) {
    MdlDesc d = MdlTestDesc();
    for (MdlDescLayeredMtl& m : d.geometry.layered)
        for (MdlDescLayer& layer : m.layers)
            layer.blit = (uint8_t)(slot + 1); // the file's code: slot + 1
    d.geometry.header.blitSlotFlag = 1;
    return d;
}

TEST_F(GadgetCliColourTest, MessageTwoSeventyOneColoursThePropsOfTheTeamItNames) {
    LoadData(EmptyParts().Bytes(), CapeFiles());
    // The props' texture: 256 x 128 of warm bands over a grey ramp, compressed as the
    // game's are (the emblem's layers blend into compressed textures only).
    const ImgFileBytes dds = CpsWriterTextureDxt5(256, 128, [](unsigned x, unsigned y) {
        const unsigned grey = 40 + x * 3 / 4;
        return (y / 32) % 2 ? Argb(grey, grey / 2 + 40, 40) : Argb(grey, grey, grey);
    });
    Loose("stone.dds", std::string(dds.begin(), dds.end()));
    const std::u16string slot1 = Loose("slot1.mdl", PropModel(1)), slot2 = Loose("slot2.mdl", PropModel(2));

    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    Props* props = ((MapContext*)PropContextGetSlot(PROP_SLOT_MAP))->props;
    const std::u16string* files[3] = {&slot1, &slot2, &slot1};
    for (uint32_t i = 0; i < 3; ++i) {
        PropRecord record{};
        record.position[0] = 100.0f * (float)i;
        record.scale = 1;
        PropsAddProp(props, PropsCreateProp(props, i, files[i]->c_str(), record));
    }
    const uint16_t ids[3][2] = {{41, 0}, {42, 1}, {43, 2}};
    PropsSetIdTable(props, 3, ids);
    const uint32_t messages[][3] = {{271, 41, kRedTeam}, {271, 42, kGuildTeam}, {271, 43, kRedTeam}, {271, 43, 0}};
    for (const uint32_t* m : messages) {
        const GcGameModuleRows* rows = GadgetCliGetRows();
        for (uint32_t i = 0; i < rows->recvCount; ++i) {
            if (rows->recvRows[i].cmds[0] == 271) {
                EXPECT_EQ(rows->recvRows[i].dispatch(m, nullptr), 1u);
            }
        }
    }
    std::vector<std::vector<uint32_t>> shown;
    for (uint32_t i = 0; i < 3; ++i) {
        IProps::Prop* prop = props->propArray[i];
        PropsCreatePropModel(props, prop); // as when it is first seen
        ASSERT_TRUE(prop->model) << i;
    }
    Settle();
    for (uint32_t i = 0; i < 3; ++i) {
        const CModel* model = Rec(props->propArray[i]->model);
        const HGrTexture blit = model->m_blitTexs[i == 1 ? 2 : 1];
        ASSERT_TRUE(blit) << i;
        shown.push_back(Texels(blit));
    }
    // The plain team's tint of the same texture, straight from the procedure.
    HGrTexture own = Keep(GrTextureCreateFromFile(Loose("stone.dds", std::string(dds.begin(), dds.end())).c_str(),
                                                  GR_TEXTURE_ENABLE_MODIFICATION));
    Settle();
    const std::vector<uint32_t> plain = Texels(own);
    GadgetCliTeamColour(own, kRedTeam, 0);
    Settle();
    EXPECT_EQ(shown[0], Texels(own)) << "the word of 271 is the team";
    EXPECT_EQ(shown[2], plain) << "271 with 0 clears the procedure";
    EXPECT_NE(shown[1], plain);

    std::vector<uint32_t> sheet;
    for (const std::vector<uint32_t>& texture : shown)
        sheet.insert(sheet.end(), texture.begin(), texture.end());
    EXPECT_EQ(D3dCompareGolden("Tests/Game/Gadget/Golden/TeamProps.png", D3dOpaqueBytes(sheet), 256, 3 * 128, false),
              "");
    MapDestroy();
}

} // namespace

} // namespace GadgetCliColourTestLocal
