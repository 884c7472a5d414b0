// The part texture cache, the painting of parts into a model's composite textures and
// the components: separate entries for the half-resolution companion, the doubled
// companion standing in for a missing file until it arrives, parts without
// rectangles, undyed armour without a dye mask, out-of-range values from outside, and
// the layers of a guild emblem in their order and blend modes.
#include "Tests/Game/Composite/CpsTestFixture.h"

#include "Game/Const/Programmer/ConstGuild.h"

#include <cstdio>

namespace CpsTexTestLocal {

namespace {

// Most tests here follow one path: build an archive in memory, load a small table of part records
// from it, then ask the cache, a component or the painter for work and look at the result.
// Painting only queues changes on the composite textures, so a test can inspect the queue at once
// or call Settle to run it and then read texels. Checks on a queue must therefore come before
// Settle, and checks on pictures after it. The fixture is used unchanged, and its teardown empties
// the cache and tables, so entry counts start afresh.
class CpsTexTest : public CpsTest {};

constexpr uint32_t RED = 0xFFFF0000, WHITE = 0xFFFFFFFF;
// A half-resolution companion lives at the file's id plus one, so these ids must not be adjacent:
// 0x5001 belongs to kArmour and 0x5101 to kFace.
constexpr uint32_t kArmour = 0x5000, kMask = 0x5010, kFace = 0x5100;

// Record 1: a face (not an item) whose armour layer is kFace; record 2: an armour piece
// of component 4 (type 16) without a dye mask; record 3: the same with one.
CpsWriterFile PartsFile() {
    CpsWriterFile f;
    f.tables = {CpsWriterTable{}};
    // A record's index is the id given to ComponentSetup, so an empty record fills index 0. In
    // each map, key 0 is the geometry file, 1 the armour layer and 2 the dye mask.
    f.records = {CpsWriterRecord{}, CpsWriterPart(10, 0, {{0, 0x100}, {1, kFace}}),
                 CpsWriterPart(16, 0, {{0, 0x200}, {1, kArmour}}),
                 CpsWriterPart(16, 0, {{0, 0x300}, {1, kArmour}, {2, kMask}})};
    return f;
}

TEST_F(CpsTexTest, HalfResolutionRequestsAreEntriesOfTheirOwn) {
    CArchiveBuilder builder;
    CpsWriterAddPartTexture(&builder, kArmour, 32, 16, [](unsigned, unsigned) { return RED; });
    LoadData(PartsFile().Bytes(), builder);
    // Starts true so that the false expected below proves the call wrote it.
    bool placeholder = true;
    HGrTexture half = Keep(CpsCacheGetTexture(kArmour, CPS_CACHE_HALF, &placeholder));
    EXPECT_FALSE(placeholder);
    HGrTexture full = Keep(CpsCacheGetTexture(kArmour, CPS_CACHE_PLACEHOLDER, &placeholder));
    EXPECT_FALSE(placeholder) << "the file is there";
    HGrTexture plain = Keep(CpsCacheGetTexture(kArmour, CPS_CACHE_FILE, nullptr));
    HGrTexture halfAgain = Keep(CpsCacheGetTexture(kArmour, CPS_CACHE_HALF, nullptr));
    // The data behind the handles is compared, since that is what shows whether two requests share
    // an entry.
    EXPECT_NE(GrTextureDataOf(half), GrTextureDataOf(full));
    EXPECT_EQ(GrTextureDataOf(full), GrTextureDataOf(plain)) << "modes 0 and 2 share the file's entry";
    EXPECT_EQ(GrTextureDataOf(half), GrTextureDataOf(halfAgain));
    // Four requests leave two entries: one for the file itself, used by both full-size modes, and
    // one for the companion.
    EXPECT_EQ(CpsCacheCountForTests(), 2u);
    ASSERT_TRUE(EndFramesUntilLoaded(GrTextureDataOf(half)));
    ASSERT_TRUE(EndFramesUntilLoaded(GrTextureDataOf(full)));
    EXPECT_EQ(GrTextureDataOf(half)->m_dims.x, 16u) << "the companion f + 1";
    EXPECT_EQ(GrTextureDataOf(full)->m_dims.x, 32u);
    CpsCacheClear();
    EXPECT_EQ(CpsCacheCountForTests(), 0u);
}

TEST_F(CpsTexTest, AMissingFileIsTheDoubledCompanionUntilItArrivesAndThePollSwapsItIn) {
    CArchiveBuilder builder;
    builder.AddFile(kFace + 1, 0, CpsWriterTexture(32, 16, [](unsigned x, unsigned) { return x < 16 ? RED : WHITE; }));
    LoadData(PartsFile().Bytes(), builder);
    CpsComponent component;
    ComponentInit(&component);
    bool pending = false;
    ComponentSetup(&component, 1, 0, 0, &pending);
    EXPECT_TRUE(pending);
    EXPECT_EQ(component.flags & CPS_COMPONENT_PLACEHOLDERS, CPS_COMPONENT_PLACEHOLDER0) << "texture 0 only";
    ASSERT_TRUE(component.texture[0]);
    CIGrTexture2dData* stand = GrTextureDataOf(component.texture[0]);
    EXPECT_EQ(stand->m_dims.x, 64u) << "twice the companion's size";
    EXPECT_EQ(stand->m_dims.y, 32u);
    // A 32 x 16 image has levels 32, 16, 8, 4, 2 and 1 wide, which makes six; doubling it to 64 x
    // 32 adds one on top.
    EXPECT_EQ(stand->m_levels, 7u) << "the companion's six levels and one more";
    bool placeholder = false;
    HGrTexture again = Keep(CpsCacheGetTexture(kFace, CPS_CACHE_PLACEHOLDER, &placeholder));
    EXPECT_TRUE(placeholder) << "and says so";
    EXPECT_EQ(GrTextureDataOf(again), stand);
    // Polled before the file is written, to show that a poll without news keeps the component
    // waiting and leaves the flag set.
    EXPECT_TRUE(ComponentPoll(&component, &pending)) << "still missing";
    EXPECT_TRUE(pending);

    ArchiveWrite(kFace, CpsWriterTexture(64, 32, [](unsigned x, unsigned) { return x < 32 ? RED : WHITE; }));
    HGrTexture real = Keep(CpsCacheGetTexture(kFace, CPS_CACHE_FILE, &placeholder));
    EXPECT_FALSE(placeholder);
    EXPECT_NE(GrTextureDataOf(real), stand) << "the entry was replaced";
    // pending is still true from the earlier poll, so the false expected next shows that a
    // finished poll resets it.
    EXPECT_FALSE(ComponentPoll(&component, &pending));
    EXPECT_FALSE(pending);
    EXPECT_EQ(component.flags & CPS_COMPONENT_PLACEHOLDERS, 0u) << "the placeholder flag is cleared";
    EXPECT_EQ(GrTextureDataOf(component.texture[0]), GrTextureDataOf(real));
    ComponentClear(&component);
}

TEST_F(CpsTexTest, APartWithoutRectanglesPaintsNothing) {
    CArchiveBuilder builder;
    CpsWriterAddPartTexture(&builder, kArmour, 32, 32, [](unsigned, unsigned) { return RED; });
    LoadData(PartsFile().Bytes(), builder);
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS];
    HModel model = BlitModel(0, blits);
    HGrTexture part = Keep(CpsCacheGetTexture(kArmour, CPS_CACHE_FILE, nullptr));
    // Any texture serves as the mask here; what matters is that one is passed, because the masked
    // call takes the path that needs the bounds.
    HGrTexture mask = Keep(CpsCacheGetTexture(kArmour, CPS_CACHE_HALF, nullptr));
    const ConstColorShift dye = {0, 1, 3, 1, 1};
    // Loads and earlier changes must finish first, or the pictures saved next could differ later
    // for reasons unrelated to the blits, and the queues would not start empty.
    Settle();
    const std::vector<uint32_t> before[2] = {Texels(blits[0]), Texels(blits[1])};
    // Profession 0 paints nothing of component 7 into the skin and armour layers.
    CpsTexBlitComponent(model, part, 0, 0, CPS_BLIT_SKIN, 7, 0, 1);
    Composite::ITextureBlit(model, part, 0, 1, CPS_BLIT_ARMOR, 7, 0, 0, &dye, nullptr);
    // Cleared so that the message looked for below can only come from the masked call.
    s_log.clear();
    Composite::ITextureBlit(model, part, 0, 1, CPS_BLIT_ARMOR, 7, 0, 0, &dye, mask);
    EXPECT_TRUE(Logged("MathRectIsValid(rect)")) << "the bounds of no rectangle are inverted";
    uint32_t bounds[4];
    CpsTexGetBlitBounds(0, 0, CPS_BLIT_SKIN, 7, bounds);
    // With no rectangle to widen them, the bounds stay at left 512, top 256, right 0, bottom 0.
    // Left exceeds right, which is the state the validity check reports.
    EXPECT_EQ(std::vector<uint32_t>(bounds, bounds + 4), (std::vector<uint32_t>{512, 256, 0, 0}));
    // Looked at before Settle, which would drain the queues and hide a change that had been added
    // by mistake.
    for (unsigned slot = 0; slot < 3; ++slot)
        EXPECT_EQ(GrTextureDataOf(blits[slot])->m_modHead, nullptr) << slot;
    Settle();
    for (unsigned slot = 0; slot < 2; ++slot)
        EXPECT_TRUE(Texels(blits[slot]) == before[slot]) << slot;
}

TEST_F(CpsTexTest, ArmourWithoutADyeMaskIsPaintedUndyedEvenWithADye) {
    CArchiveBuilder builder;
    // Component 4's armour rectangle is (256, 128, 512, 256): a 256 x 128 part.
    CpsWriterAddPartTexture(&builder, kArmour, 256, 128, [](unsigned, unsigned) { return RED; });
    CpsWriterAddPartTexture(&builder, kMask, 256, 128, [](unsigned, unsigned) { return WHITE; });
    LoadData(PartsFile().Bytes(), builder);
    struct Case {
        uint32_t id;
        bool dyed;
    } cases[] = {{2, false}, {3, true}};
    for (const Case& c : cases) {
        HGrTexture blits[MODEL_NUM_TEX_BLITIDS];
        // Each case gets new composite textures, so paint from the undyed case cannot show up in
        // the dyed one.
        HModel model = BlitModel(0, blits);
        CpsComponent component;
        ComponentInit(&component);
        ComponentSetup(&component, c.id, 0, 0, nullptr);
        // The flag comes from the record having a mask and is already set before any dye is given.
        EXPECT_EQ((component.flags & CPS_COMPONENT_DYED) != 0, c.dyed) << c.id;
        // Both cases get the same dye, so the mask is the only thing that can make their results
        // differ.
        ComponentSetDye(&component, 0, 1, 3.0f, 1, 1);
        ComponentApply(&component, model, 0, 0, 4, 0);
        Settle();
        const std::vector<uint32_t> armour = Texels(blits[CPS_BLIT_ARMOR]);
        // Texels are indexed as row * 512 + column. Column 400, row 200 lies in the rectangle
        // (256, 128, 512, 256), while column 100, row 100 lies outside it. Alpha is cut off so
        // that only colour is compared.
        const uint32_t inside = armour[200 * 512 + 400] & 0xFFFFFF, outside = armour[100 * 512 + 100] & 0xFFFFFF;
        EXPECT_EQ(outside, 0u) << c.id;
        if (c.dyed)
            EXPECT_NE(inside, RED & 0xFFFFFF) << "the dye turned it";
        else
            EXPECT_EQ(inside, RED & 0xFFFFFF) << "undyed";
        ComponentClear(&component);
    }
}

TEST_F(CpsTexTest, OutOfRangeValuesFromOutsideAreLoggedAndPaintNothing) {
    CArchiveBuilder builder;
    CpsWriterAddPartTexture(&builder, kArmour, 32, 32, [](unsigned, unsigned) { return RED; });
    LoadData(PartsFile().Bytes(), builder);
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS];
    HModel model = BlitModel(0, blits);
    HGrTexture part = Keep(CpsCacheGetTexture(kArmour, CPS_CACHE_FILE, nullptr));
    // Each row breaks a single argument and leaves the others at 0, so the expected line can be
    // traced to that one check.
    struct Case {
        unsigned profession, slot, component, resolution;
        const char* line;
    } cases[] = {
        {11, 0, 0, 0, "profession < CHAR_PROFESSIONS"},
        {0, 6, 0, 0, "blitId < MODEL_NUM_TEX_BLITIDS"},
        {0, 0, 8, 0, "component < COMPOSITE_COMPONENTS"},
        {0, 0, 0, 2, "resolution < arrsize(s_scaleR)"},
    };
    for (const Case& c : cases) {
        s_log.clear();
        CpsTexBlitComponent(model, part, c.profession, 0, c.slot, c.component, c.resolution, 0);
        EXPECT_TRUE(Logged(c.line)) << c.line;
        // Without this the second call could pass on the line logged by the first; both entry
        // points must check for themselves.
        s_log.clear();
        Composite::ITextureBlit(model, part, c.profession, 0, c.slot, c.component, c.resolution, 0, nullptr, nullptr);
        EXPECT_TRUE(Logged(c.line)) << c.line;
    }
    // No frame has ended since the calls, so a blit that slipped past the checks would still be
    // waiting here.
    for (unsigned slot = 0; slot < 3; ++slot)
        EXPECT_EQ(GrTextureDataOf(blits[slot])->m_modHead, nullptr) << slot;
    s_log.clear();
    EXPECT_EQ(CpsCacheGetTexture(0, CPS_CACHE_FILE, nullptr), nullptr);
    EXPECT_TRUE(Logged("fileId"));
    CpsComponent component;
    ComponentInit(&component);
    // Starts true so that the false expected at the end shows it was written.
    bool overlay = true;
    s_log.clear();
    EXPECT_EQ(ComponentGetGeometry(&component, &overlay), 0u);
    EXPECT_TRUE(Logged("m_id"));
    // The third argument picks the sex and the fourth the half resolution. Record 2 names a
    // geometry file only in slot 0, so the female request yields 0 and the male one 0x200.
    ComponentSetup(&component, 2, 1, 0, nullptr);
    EXPECT_EQ(ComponentGetGeometry(&component, &overlay), 0u) << "no female geometry";
    ComponentSetup(&component, 2, 0, 1, nullptr);
    EXPECT_EQ(ComponentGetGeometry(&component, &overlay), 0x200u);
    EXPECT_FALSE(overlay);
    EXPECT_EQ(component.flags & CPS_COMPONENT_HALF, (uint32_t)CPS_COMPONENT_HALF);
    ComponentClear(&component);
}

// The files of shape 3, design 5 and emblem 40, as DXT5 like the game's.
CArchiveBuilder EmblemFiles() {
    CArchiveBuilder builder;
    const uint32_t files[] = {ConstCapeGetShape(3)->fileId[0], ConstCapeGetShape(3)->fileId[1], ConstCapeGetTrim(5),
                              ConstEmblemGetFileId(40)};
    // All four files share one opaque gradient: x << 10 puts four times x in green, up to 252 at x
    // = 63, and y goes into blue.
    for (uint32_t file : files)
        CpsWriterAddPartTexture(
            &builder, file, 64, 64, [](unsigned x, unsigned y) { return 0xFF000000 | x << 10 | y; }, true);
    return builder;
}

// The changes queued on a texture, one a line; the changes queued on the source of a
// blended blit follow it, indented.
std::string Chain(CIGrTexture2dData* data, const std::string& indent = "") {
    std::string text;
    char line[160];
    for (GrModRecord* r = data->m_modHead; r;) {
        // A change is linked into the queues of both its source and its target. The link that
        // belongs to this texture must be followed, since the other leads into another texture's
        // queue.
        GrModLink* link = r->m_linkSource.data == data ? &r->m_linkSource : &r->m_linkTarget;
        // Records where this texture is only the source are stepped over: they change some other
        // texture. This also keeps a blended blit from being listed again under its own source.
        if (r->m_linkTarget.data == data) {
            switch (r->m_modType) {
            case GR_MOD_BLT:
                snprintf(line, sizeof(line), "blt mode %u at %u,%u\n", r->args.blt.flags, r->args.blt.destX,
                         r->args.blt.destY);
                text += indent + line;
                // Only the outermost call descends, so sources are shown one level deep and the
                // recursion ends. The source's changes print after the blit that uses them.
                if (r->source && r->source->m_modHead && indent.empty())
                    text += Chain(r->source, indent + "  ");
                break;
            case GR_MOD_ADJUST_COLOR:
                snprintf(line, sizeof(line), "adjust %.3f %.3f %.3f %.3f %.3f\n", r->args.adjust.brightness,
                         r->args.adjust.contrast, r->args.adjust.hue, r->args.adjust.saturation,
                         r->args.adjust.value);
                text += indent + line;
                break;
            case GR_MOD_UNPACK:
                snprintf(line, sizeof(line), "unpack %u\n", r->args.variant);
                text += indent + line;
                break;
            case GR_MOD_COPY:
                text += indent + "copy\n"; // the instance's own data, made on its first change
                break;
            default:
                // An unexpected kind of change still leaves a line, so it breaks the comparison
                // instead of passing unseen.
                snprintf(line, sizeof(line), "change %u\n", r->m_modType);
                text += indent + line;
            }
        }
        r = link->next;
    }
    return text;
}

TEST_F(CpsTexTest, TheEmblemPaintsItsLayersInOrderWithTheirBlendModes) {
    const CpsTabard tabard = {0x12, 0x34, 0x56, 3, 5, 40, 7};
    LoadData(PartsFile().Bytes(), EmblemFiles());
    HGrTexture dest = Keep(CpsTexCreate(CPS_BLIT_EMBLEM, 0, 0));
    GrTextureSetModifyThrottle(1);
    GrTextureResetModifyCost();
    // The frame's budget is spent, so every change waits in its queue.
    const ImgDims four = {4, 4};
    // The budget is spent on a separate texture, so these adjustments do not appear in the queue
    // of dest.
    HGrTexture spender = Keep(GrTextureCreate(GrSolidImage(GR_FORMAT_ARGB8888, four, 3, WHITE), GR_FORMAT_ARGB8888,
                                              four, 3, GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP));
    // The cap of 1000 keeps the loop finite should the cost never reach the limit.
    for (unsigned i = 0; i < 1000 && GrTextureGetModifyCost() < GrTextureGetModifyLimit(); ++i)
        GrTextureAdjustColor(spender, 0, 1, 0, 1, 1);
    CpsTexPaintEmblem(dest, 0, 0, &tabard);
    ConstColorShift background, design, emblem;
    ConstColorPackedGuildToShift(0x12, &background);
    ConstColorPackedGuildToShift(0x34, &design);
    ConstColorPackedGuildToShift(0x56, &emblem);
    // Formats with the same three decimals as Chain, so equal values give equal text. It adds no
    // indent, which is why the strings placed before the design and emblem colours end in two
    // spaces.
    auto adjust = [](const ConstColorShift& c) {
        char line[120];
        snprintf(line, sizeof(line), "adjust %.3f %.3f %.3f %.3f %.3f\n", c.shift0, c.shift1, c.angle, c.shift3,
                 c.shift4);
        return std::string(line);
    };
    const std::string expected = "blt mode 0 at 0,0\n" + adjust(background) +
                                 "blt mode 3 at 0,0\n"
                                 "  copy\n"
                                 "  blt mode 4 at 0,0\n  " +
                                 adjust(design) +
                                 "blt mode 5 at 0,0\n"
                                 "blt mode 3 at 0,0\n"
                                 "  copy\n"
                                 "  adjust 0.150 0.500 5.000 1.000 0.200\n"
                                 "  unpack 1\n"
                                 "blt mode 5 at 104,0\n"
                                 "blt mode 3 at 104,0\n"
                                 "  copy\n  " +
                                 adjust(emblem) + "  unpack 1\n";
    // Order matters as much as content here: each layer is blended over what the earlier ones
    // left. The comparison has to come before Settle, which resets the cost every round and so
    // lets the queue run.
    EXPECT_EQ(Chain(GrTextureDataOf(dest)), expected);
    Settle();
}

// A texture of a model file may hold a team's emblem in ARGB 8888 rather than DXT5:
// every layer paints into it, and it shows what the block texture shows, within what
// the block coding loses.
TEST_F(CpsTexTest, TheEmblemPaintsIntoAnUncompressedTextureAsIntoABlockOne) {
    const CpsTabard tabard = {0x12, 0x34, 0x56, 3, 5, 40, 7};
    LoadData(PartsFile().Bytes(), EmblemFiles());
    HGrTexture blocks = Keep(CpsTexCreate(CPS_BLIT_EMBLEM, 0, 0));
    // Taken from the block texture so that both pictures have the same texel count and can be
    // compared index by index.
    const ImgDims dims = GrTextureDataOf(blocks)->m_dims;
    HGrTexture pixels = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, dims, 0, 0));
    AssertCapture capture;
    CpsTexPaintEmblem(blocks, 0, 0, &tabard);
    CpsTexPaintEmblem(pixels, 0, 0, &tabard);
    Settle();
    EXPECT_TRUE(capture.Reports().empty());
    // A pair of formats with no blit between them would log this and leave the layer out.
    EXPECT_FALSE(Logged("ProcessBlt(): no blit"));
    const std::vector<uint32_t> want = Texels(blocks), got = Texels(pixels);
    ASSERT_EQ(got.size(), want.size());
    unsigned worst = 0, far = 0;
    // Compares the four 8-bit channels of every texel. Values 200 and 180 differ by 20, which
    // raises worst to at least 20 and counts once in far.
    for (size_t i = 0; i < got.size(); ++i)
        for (unsigned shift = 0; shift < 32; shift += 8) {
            const int a = (got[i] >> shift) & 0xff, b = (want[i] >> shift) & 0xff;
            const unsigned d = (unsigned)(a > b ? a - b : b - a);
            worst = d > worst ? d : worst;
            far += d > 16;
        }
    EXPECT_LE(worst, 48u);
    // far counts channels but the limit comes from texels: 256 x 128 gives 32768 / 50 = 655 of
    // 131072 channels, about half a percent.
    EXPECT_LE(far, got.size() / 50) << "channels off by more than 16 of " << got.size() * 4;
    // Two blank textures would meet both limits above, so this makes sure something was drawn.
    EXPECT_NE(got, std::vector<uint32_t>(got.size(), 0u)) << "painted";
}

TEST_F(CpsTexTest, AnEmblemPatternBeyondTheTablePaintsNoPatternLayer) {
    CpsTabard tabard = {0x12, 0x34, 0x56, 3, 5, 40, 14};
    LoadData(PartsFile().Bytes(), EmblemFiles());
    HGrTexture dest = Keep(CpsTexCreate(CPS_BLIT_EMBLEM, 1, 0));
    EXPECT_EQ(GrTextureDataOf(dest)->m_dims.x, 128u) << "half size";
    CpsTexPaintEmblem(dest, 1, 0, &tabard);
    EXPECT_TRUE(Logged("emblem pattern 14"));
    s_log.clear();
    // 200 is out of range as well, yet stays silent: the warning is given once, not once per
    // value. The log was cleared first so that the earlier line does not count.
    tabard.pattern = 200;
    CpsTexPaintEmblem(dest, 1, 0, &tabard);
    EXPECT_FALSE(Logged("emblem pattern")) << "logged once";
    s_log.clear();
    // Neither a team colour nor a tabard is given, so there is nothing to take colours from and
    // the call reports it.
    CpsTexPaintEmblem(dest, 1, 0, nullptr);
    EXPECT_TRUE(Logged("teamColorId || tabard"));
    Settle();
}

} // namespace

} // namespace CpsTexTestLocal
