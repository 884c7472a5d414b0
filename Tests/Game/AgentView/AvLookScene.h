// AvLookScene: the characters' looks and the world's other views in one scripted game.
// The server's movement messages add a player character (agent 1, this client's), two
// monsters (2 and 3), a chest gadget (10) and the chest's loot (11); through the
// agent-view API, as the character, item and gadget clients call it, the player and
// monster 2 equip a sword and a shield, the chest opens and drops its loot, the player
// picks it up, monster 2 is transformed and reverted, monster 3 takes a team colour,
// the player shows a guild cape, map flag 2 is placed and the interface sets up a
// mannequin. 200 frames of 16 ms (3.2 s) watched from one eye; five moments are kept.
//
// Every model is a writer-made file with a texture of its own, written into the
// default archive by Prepare: the figures (a person, a green beast, a purple giant the
// beast turns into) hold the sword and shield at the composite's hand points; the
// chest, the loot, its drop effect and marker and flag 2's banner are small boxes.
// Needs an item client, a character client and an interactive context.
#pragma once

#include "Game/AgentView/AvCharLocal.h"
#include "Game/AgentView/AvGadgetLocal.h"
#include "Base/Rtl/File.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Engine/Model/Model.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"
#include "Game/Gadget/Cli/GadgetCli.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Game/Mission/Mission.h"
#include "Tests/Engine/Agent/AgentMinute.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/KmetWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace AvLookScene {

inline constexpr unsigned FRAMES = 200;
inline constexpr uint32_t FRAME_MS = 16;
inline constexpr uint32_t OWN_PLAYER = 7;
inline constexpr uint32_t HOSTILE_TOKEN = 9;
inline constexpr uint32_t PERSON_CLASS = CHAR_CLASS_MONSTER_BASE + 1;
inline constexpr uint32_t BEAST_CLASS = CHAR_CLASS_MONSTER_BASE + 2;
inline constexpr uint32_t GIANT_CLASS = CHAR_CLASS_MONSTER_BASE + 3;
inline constexpr uint32_t CHEST_GADGET = 3;
inline constexpr AgentId PLAYER = 1, BEAST = 2, GUARD = 3, CHEST = 10, LOOT = 11;
inline constexpr uint32_t SWORD_ITEM = 7, SHIELD_ITEM = 8, LOOT_ITEM = 9;
inline constexpr uint32_t TEAM_COLOUR = 3;
inline constexpr uint16_t GUILD = 5;
inline constexpr unsigned MANNEQUIN = 4;
inline constexpr uint32_t FLAG = 2;
// The moments kept: armed and standing; the loot dropping; the pick-up with the beast
// transformed; reverted with the flag placed; the end.
inline constexpr unsigned MOMENTS[5] = {30, 72, 108, 150, FRAMES - 1};
inline const float EYE[3] = {5000, 4620, -250};
inline const float TARGET[3] = {5000, 5000, -110};

// The files the scene writes.
inline constexpr uint32_t PERSON_FILE = 0x7B01, BEAST_FILE = 0x7B02, GIANT_FILE = 0x7B03, CHEST_FILE = 0x7B04,
                          LOOT_FILE = 0x7B05, SWORD_FILE = 0x7B06, SHIELD_FILE = 0x7B07;
inline constexpr uint32_t TEXTURE_BASE = 0x7B10; // one texture per model, in the order of Models()
inline constexpr uint32_t FLAG_FILE = 254696;    // map flag 2's model
inline constexpr uint32_t EFFECTS_FILE = 0x7B30;  // the model effects: the team colour's variant 10 tints

// The composite's hand points: the main hand (sword, link 1) and the shield arm (link 3).
inline constexpr uint32_t MAIN_HAND_KEY = 0x5F19EA9B, SHIELD_KEY = 0x002AE38F;

inline std::string Script() {
    using AgentMinute::Format;
    struct Placed {
        AgentId id;
        float x, y;
        uint32_t token;
    };
    const Placed placed[] = {{PLAYER, 4830, 4990, 0},
                             {BEAST, 5060, 4960, HOSTILE_TOKEN},
                             {GUARD, 5210, 5030, HOSTILE_TOKEN},
                             {CHEST, 4950, 5110, 0},
                             {LOOT, 4950, 5070, 0}};
    std::string text = "0 31 time=1000\n";
    for (const Placed& p : placed)
        text += Format("0 32 agent=%u creationValue=%u def=1 flags=0 position=%.0f,%.0f facing=0,-1 facingMode=1 "
                       "maxSpeed=200 moveSpeed=1 boundingRadius=20 teamToken=%u teamRadius=5 targetPoint=inf,inf "
                       "segmentPoint=inf,inf\n",
                       p.id, p.id * 10, (double)p.x, (double)p.y, p.token);
    for (uint32_t t = 100; t <= FRAMES * FRAME_MS; t += 100)
        text += Format("%u 30 time=100\n", t);
    return text;
}

// ---- the models ----------------------------------------------------------------------------------
// A box of the model, both windings of each face lit by its outward normal, mapped to a
// band of the model's texture.
struct Box {
    float lo[3], hi[3];
    float v0, v1;
};

inline MdlDescGeoset Boxes(const std::vector<Box>& boxes) {
    MdlDescGeoset g;
    g.texSets.resize(1);
    for (const Box& b : boxes) {
        for (unsigned axis = 0; axis < 3; ++axis) {
            for (int side = 0; side < 2; ++side) {
                const unsigned a = (axis + 1) % 3, c = (axis + 2) % 3;
                const uint16_t base = (uint16_t)g.vertices.size();
                const float corners[4][2] = {{b.lo[a], b.lo[c]}, {b.hi[a], b.lo[c]}, {b.hi[a], b.hi[c]}, {b.lo[a], b.hi[c]}};
                const float uv[4][2] = {{0, b.v1}, {1, b.v1}, {1, b.v0}, {0, b.v0}};
                for (unsigned k = 0; k < 4; ++k) {
                    MdlDescVertex v{{0, 0, 0}, {}, {0, 0}, {0, 0}};
                    v.pos[axis] = side ? b.hi[axis] : b.lo[axis];
                    v.pos[a] = corners[k][0];
                    v.pos[c] = corners[k][1];
                    float n[3] = {0, 0, 0};
                    n[axis] = side ? 1.0f : -1.0f;
                    // The encoding takes x, y and whether the normal points up (-z).
                    MdlEncodeNormal(n[0], n[1], axis == 2 && side == 0, v.normal);
                    g.vertices.push_back(v);
                    g.texSets[0].push_back(MdlEncodeTexCoord(uv[k][0], uv[k][1]));
                }
                for (uint16_t i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
                    g.levels[0].push_back((uint16_t)(base + i));
            }
        }
    }
    g.groupRuns = {(uint16_t)g.vertices.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    return g;
}

struct Seq {
    uint32_t key;
    float seconds;
    std::vector<std::pair<uint8_t, float>> events; // {event id, time}
};

inline MdlDesc Model(uint32_t textureId, const std::vector<Box>& boxes, std::vector<Seq> seqs,
                     std::vector<MdlActionPoint> points, float height) {
    MdlDesc d;
    MdlDescLayeredMtl layered;
    layered.record = MdlLayeredMtl{0, 0, 0, 0, 0};
    layered.layers = {MdlDescLayer{0, 0, 0, 0, 0, 0}};
    d.geometry.layered = {layered};
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    char16_t texture[4];
    FileIdToPath(texture, textureId);
    d.textures = {texture};
    d.geometry.geosets = {Boxes(boxes)};
    std::sort(points.begin(), points.end(),
              [](const MdlActionPoint& a, const MdlActionPoint& b) { return a.key < b.key; });
    d.skeleton.actionPoints = points;
    d.skeleton.bones[0].flags = (uint32_t)points.size() << 8; // the root bone carries every point
    if (height > 0)
        d.skeleton.cylinders = {MdlCylinder{0, 20, height, 0}, MdlCylinder{1, 20, height, 0}};
    std::sort(seqs.begin(), seqs.end(), [](const Seq& a, const Seq& b) { return a.key < b.key; });
    d.skeleton.sequences.clear();
    d.skeleton.seqEvents.clear();
    for (const Seq& s : seqs) {
        const uint8_t first = (uint8_t)d.skeleton.seqEvents.size();
        for (const auto& e : s.events)
            d.skeleton.seqEvents.push_back({(uint32_t)(e.second * 100000.0f + 0.5f), e.first});
        d.skeleton.sequences.push_back(MdlPackedSequence{s.key, 0, (uint32_t)(s.seconds * 100000.0f + 0.5f), first,
                                                         (uint8_t)d.skeleton.seqEvents.size(), 1.0f, 0});
    }
    return d;
}

// A figure's sequences in the unarmed style and the sword-and-shield one: idle, alert
// idle, and the pick-up with its event 1 at 0.4 s.
inline std::vector<Seq> FigureSequences() {
    std::vector<Seq> seqs;
    for (unsigned style : {0u, 1u})
        for (const Seq& s : {Seq{0x33E46F23, 1.0f, {}}, Seq{0x3712868A, 1.0f, {}}, Seq{0x37128598, 1.0f, {}},
                             Seq{0x35B1C59C, 1.0f, {{1, 0.4f}}}})
            seqs.push_back({CharAnimStyleKey(s.key, CharAnimStyleLetter(style)), s.seconds, s.events});
    return seqs;
}

// A figure of head, body, arms and legs (up is -z), facing +x, the given size; its
// texture's bands: head 0-0.25, body 0.25-0.625, legs 0.625-1.
inline MdlDesc Figure(uint32_t textureId, float size) {
    const float s = size / 160.0f;
    auto box = [s](float x0, float y0, float z0, float x1, float y1, float z1, float v0, float v1) {
        return Box{{x0 * s, y0 * s, z0 * s}, {x1 * s, y1 * s, z1 * s}, v0, v1};
    };
    const std::vector<Box> boxes = {
        box(-12, -14, -160, 12, 14, -128, 0.0f, 0.25f),      // head
        box(-14, -28, -126, 14, 28, -66, 0.25f, 0.625f),     // body
        box(-8, -40, -124, 8, -29, -70, 0.25f, 0.625f),      // arms
        box(-8, 29, -124, 8, 40, -70, 0.25f, 0.625f),
        box(-10, -24, -66, 10, -4, 0, 0.625f, 1.0f),         // legs
        box(-10, 4, -66, 10, 24, 0, 0.625f, 1.0f),
    };
    const std::vector<MdlActionPoint> points = {MdlActionPoint{MAIN_HAND_KEY, {10 * s, 36 * s, -74 * s}, 0, 0},
                                                MdlActionPoint{SHIELD_KEY, {18 * s, -36 * s, -96 * s}, 0, 0}};
    return Model(textureId, boxes, FigureSequences(), points, size);
}

// Every model with its texture's colours.
struct Written {
    uint32_t fileId;
    MdlDesc desc;
    std::function<uint32_t(unsigned x, unsigned y)> colour;
};

// A figure's colours: hair and face, a shirt with a belt, trousers.
inline std::function<uint32_t(unsigned, unsigned)> FigureColours(uint32_t skin, uint32_t shirt, uint32_t legs) {
    return [=](unsigned x, unsigned y) -> uint32_t {
        if (y < 4)
            return y == 0 ? 0xFF402810 : y == 2 && (x == 4 || x == 11) ? 0xFF202020 : skin;
        if (y < 10)
            return y == 9 ? 0xFF302010 : shirt;
        return legs;
    };
}

inline std::vector<Written> Models() {
    const uint32_t t = TEXTURE_BASE;
    const float chest[2][3] = {{-30, -20, -40}, {30, 20, 0}};
    return {
        {PERSON_FILE, Figure(t + 0, 160), FigureColours(0xFFE8B890, 0xFFC03028, 0xFF3050A0)},
        {BEAST_FILE, Figure(t + 1, 150), FigureColours(0xFF60A040, 0xFF407028, 0xFF305020)},
        {GIANT_FILE, Figure(t + 2, 230), FigureColours(0xFFA070D0, 0xFF603090, 0xFF402060)},
        {CHEST_FILE,
         Model(t + 3,
               {Box{{chest[0][0], chest[0][1], chest[0][2]}, {chest[1][0], chest[1][1], chest[1][2]}, 0.5f, 1.0f},
                Box{{-32, -22, -52}, {32, 22, -40}, 0.0f, 0.5f}},
               {{AV_GADGET_SEQ_IDLE, 1.0f, {}}, {AV_GADGET_SEQ_OPEN, 1.0f, {{1, 0.4f}}}}, {}, 0),
         [](unsigned x, unsigned y) -> uint32_t {
             if (y < 8)
                 return x % 5 == 0 ? 0xFFD0A030 : 0xFF8A5A2A; // the lid, banded in brass
             return y % 4 == 0 ? 0xFF4A2A10 : 0xFF7A4A20;
         }},
        {LOOT_FILE,
         Model(t + 4, {Box{{-12, -12, -24}, {12, 12, 0}, 0.0f, 1.0f}}, {{AV_ITEM_SEQ_IDLE, 1.0f, {}}}, {}, 0),
         [](unsigned x, unsigned y) -> uint32_t { return (x + y) % 4 ? 0xFFF0C020 : 0xFFFFF080; }},
        {SWORD_FILE, Model(t + 5, {Box{{-2, -2, -80}, {2, 2, -10}, 0.0f, 0.8f}, Box{{-3, -12, -12}, {3, 12, -8}, 0.8f, 1.0f}},
                           {{0, 1.0f, {}}}, {}, 0),
         [](unsigned, unsigned y) -> uint32_t { return y < 13 ? 0xFFE0E8F0 : 0xFF604020; }},
        {SHIELD_FILE, Model(t + 6, {Box{{-3, -20, -26}, {3, 20, 26}, 0.0f, 1.0f}}, {{0, 1.0f, {}}}, {}, 0),
         [](unsigned x, unsigned y) -> uint32_t {
             const int dx = (int)x * 2 - 15, dy = (int)y * 2 - 15;
             return dx * dx + dy * dy < 60 ? 0xFFE0C040 : 0xFF2040A0;
         }},
        // The drop effect carries the loot at its point 0x8EBF, 40 units up, for 0.5 s.
        {AV_ITEM_DROP_FILE,
         Model(t + 7, {Box{{-20, -20, -4}, {20, 20, 0}, 0.0f, 1.0f}}, {{0, 0.5f, {}}},
               {MdlActionPoint{AV_ITEM_DROP_KEY, {0, 0, -40}, 0, 0}}, 0),
         [](unsigned x, unsigned y) -> uint32_t { return (x / 4 + y / 4) % 2 ? 0xFFFFFFE0 : 0xFFFFD040; }},
        {AV_ITEM_MARKER_FILE, Model(t + 8, {Box{{-16, -16, -2}, {16, 16, 0}, 0.0f, 1.0f}}, {{0, 1.0f, {}}}, {}, 0),
         [](unsigned, unsigned) -> uint32_t { return 0xFF40E0E0; }},
        // Flag 2: a pole with a banner.
        {FLAG_FILE,
         Model(t + 9, {Box{{-2, -2, -140}, {2, 2, 0}, 0.0f, 0.2f}, Box{{-1, 2, -140}, {1, 50, -100}, 0.3f, 1.0f}},
               {{0, 1.0f, {}}}, {}, 0),
         [](unsigned, unsigned y) -> uint32_t { return y < 4 ? 0xFF806040 : 0xFF20C040; }},
    };
}

inline void WriteFile(const char16_t* path, const std::string& bytes) {
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    if (!file)
        return;
    FileWrite(file, bytes.data(), (uint32_t)bytes.size());
    HandleClose(file);
}

// The models and their textures into the default archive.
inline void WriteModels() {
    uint32_t textureId = TEXTURE_BASE;
    for (const Written& w : Models()) {
        const std::pair<uint8_t, std::string> streams[] = {{MDL_STREAM_PACKED, MdlWritePackedFile(w.desc)},
                                                           {MDL_STREAM_EXPANDED, MdlWriteExpandedFile(w.desc)},
                                                           {MDL_STREAM_COLLISION, MdlWriteCollisionFile(w.desc)}};
        for (const auto& [stream, bytes] : streams) {
            char16_t path[16];
            FileIdToPathStream(path, w.fileId, stream);
            WriteFile(path, bytes);
        }
        ImgFileBytes pixels;
        for (unsigned y = 0; y < 16; ++y)
            for (unsigned x = 0; x < 16; ++x) {
                const uint32_t c = w.colour(x, y);
                for (unsigned k = 0; k < 4; ++k)
                    pixels.push_back((uint8_t)(c >> (8 * k)));
            }
        const ImgFileBytes dds = DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 16), pixels);
        char16_t path[16];
        FileIdToPath(path, textureId++);
        WriteFile(path, std::string(dds.begin(), dds.end()));
    }
}

// The effects file: material variant 10 (a non-player's team colour) marks the material
// list as tinted and adds no layer, so the figure keeps its look (the colour shows in
// the views' flags, not in the picture).
inline void WriteEffects() {
    KmetFile f;
    KmetEffect team;
    team.key = 10;
    team.flags = 0x1; // tint
    f.effects = {team};
    const std::vector<uint8_t> bytes = KmetWrite(f);
    char16_t path[16];
    FileIdToPath(path, EFFECTS_FILE);
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    ModelEffectsStartup(EFFECTS_FILE, nullptr);
}

// ---- the game ------------------------------------------------------------------------------------
// Before the first message: a game map with team colours where this client is player 7,
// the three classes, the chest's record and the items.
// Whether the scene made the gadget client's context (and so ends it).
inline bool& OwnGadgetContext() {
    static bool own = false;
    return own;
}

inline void Prepare() {
    WriteModels();
    WriteEffects();
    MissionStandInTable mission = {};
    mission.map = 1;
    mission.playerId = OWN_PLAYER;
    MissionStandInSet(mission);
    AvMapInit();
    AvSeamSetMissionFlags(true, 0x40000); // a mission with team colours
    for (const auto& [classId, file] : {std::pair{PERSON_CLASS, PERSON_FILE}, std::pair{BEAST_CLASS, BEAST_FILE},
                                        std::pair{GIANT_CLASS, GIANT_FILE}}) {
        const uint32_t words[5] = {file, 0, 0, 0, 0};
        CharCliNpcClassSet(classId - CHAR_CLASS_MONSTER_BASE, words, 2, 5, nullptr);
    }
    // The chest's type, as message 262 would store it, in a gadget client of the scene's
    // own when the game connection has not made one.
    if (!PropContextGetSlot(PROP_SLOT_GADGET)) {
        PropContextSetSlot(PROP_SLOT_GADGET, GadgetCliContextCreate());
        OwnGadgetContext() = true;
    }
    GadgetCliSetType(CHEST_GADGET, CHEST_FILE, 0x2, 100, u"");
    bool existed = false;
    ItemCliItemSetGeneral(ItemCliGetContext(), SWORD_ITEM, SWORD_FILE, 2, 0, 0, 0, 0, 0, 0, &existed);
    ItemCliItemSetGeneral(ItemCliGetContext(), SHIELD_ITEM, SHIELD_FILE, 24, 0, 0, 0, 0, 0, 0, &existed);
    ItemCliItemSetGeneral(ItemCliGetContext(), LOOT_ITEM, LOOT_FILE, 20, 0, 0, 0, 0, 0, 0, &existed);
}

inline void Unprepare() {
    ModelEffectsStartup(0, nullptr);
    AvSeamSetMissionFlags(false, 0);
    if (OwnGadgetContext()) {
        GadgetCliContextDestroy(PropContextGetSlot(PROP_SLOT_GADGET));
        PropContextSetSlot(PROP_SLOT_GADGET, nullptr);
        OwnGadgetContext() = false;
    }
}

// A player character of a scene without composite data wears its class's figure in
// place of the player composite it builds.
inline void WearClassFigure(AgentId agent, uint32_t classId) {
    IAgentView::CCharView* view = AvCharFind(agent);
    const CharClassData* record = CharCliGetClassData(classId);
    if (!view || !record || !record->wordA)
        return;
    char16_t path[16];
    FileIdToPath(path, record->wordA);
    HModel model = ModelCreate(path, view->m_position, 0, nullptr);
    if (!model)
        return;
    view->SetModel(model);
    HandleClose(model);
    view->AdoptAnimSet();
    view->PlayAnimation(view->ChooseIdleAnimation());
}

// The view of an agent the server added, as the clients make it.
inline void Create(AgentId agent) {
    switch (agent) {
    case PLAYER:
        AvCharCreatePlayer(agent, PERSON_CLASS, OWN_PLAYER);
        WearClassFigure(agent, PERSON_CLASS);
        break;
    case BEAST:
    case GUARD:
        AvCharCreate(agent, BEAST_CLASS);
        break;
    case CHEST:
        AvGadgetCreate(agent, CHEST_GADGET);
        break;
    case LOOT:
        AvReserveItemView(CHEST, LOOT); // the chest's loot: shown when it opens
        AvItemCreate(agent, (void*)(uintptr_t)LOOT_ITEM);
        break;
    default:
        break;
    }
}

// What the clients call at the frame, before its update.
inline void Frame(unsigned frame) {
    switch (frame) {
    case 1:
        AvSetControlledAgent(PLAYER);
        AvCharActEquip(PLAYER, 0, SWORD_ITEM);
        AvCharActEquip(PLAYER, 1, SHIELD_ITEM);
        AvCharActEquip(BEAST, 0, SWORD_ITEM);
        AvCharActEquip(BEAST, 1, SHIELD_ITEM);
        break;
    case 40:
        AvGadgetOpen(CHEST, 0); // the loot drops at the open sequence's event 1, 0.4 s on
        break;
    case 95:
        AvCharActPickUp(PLAYER, 0);
        AvItemAttach(LOOT, PLAYER); // held until the pick-up's event
        AvCharTransform(BEAST, GIANT_CLASS);
        break;
    case 130: {
        AvCharRevertTransform(BEAST);
        AvCharSetTeamColour(GUARD, TEAM_COLOUR);
        AvCharSetGuild(PLAYER, GUILD);
        AvCharShowCape(PLAYER, 1);
        AvFlagSet(FLAG, MapPoint{5150, 5150, 0, 0}, 0);
        // The appearance alone: this scene has no composite data for armour to wear.
        AvMannequinSetup(MANNEQUIN, 0x01020304, 0, nullptr, nullptr, nullptr);
        const float at[3] = {4760, 5150, 0}, facing[2] = {0, -1};
        AvMannequinPlace(MANNEQUIN, at, facing);
        break;
    }
    default:
        break;
    }
}

} // namespace AvLookScene
