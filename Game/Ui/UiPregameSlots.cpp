// UiPregameSlots: the pre-game scene's character slots: one character model per slot
// of the select screen's list and one for the character being created, each dressed in
// the equipment its summary names.
//
// A slot keeps its character model through a handle of its own (one reference), so the
// scene's release and the slot operations close it like any handle. Equipment whose
// model files are not yet in the archive is asked of the downloader; until the files
// are there the character wears the starter outfit, and a once-a-second pass (frame
// timer 1) dresses it properly. The record a slot is added from is the server's: its
// name is read within its 20 characters, its summary length is checked by the summary
// parse (a length above the record's 64-byte field is an invalid summary), and an
// invalid summary is logged and shows the character with defaults.
#include "Game/Ui/UiPregameLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Download/Download.h"
#include "Game/Ui/Char/UiChar.h"

struct UiPregameDeferred {
    int32_t slot;
    UiChSummary summary; // a copy, with its own item array
};

namespace {

constexpr uint32_t PG_CHAR_KEY = HandleKey('u', 'c', 'h', 'm');
constexpr uint32_t PG_DOWNLOAD_FLAGS = 0x10;
constexpr uint32_t PG_STARTER_COLOR = 14;
constexpr uint32_t PG_ITEM_TYPE_WEAPON = 17;
constexpr uint32_t PG_ITEM_TYPE_OFFHAND = 19;
constexpr unsigned PG_FIELD_PROFESSION = 3;
constexpr unsigned PG_FIELD_KIND = 4;
constexpr uint32_t PG_KINDS_SHOWN = 3; // appearance kinds a character is drawn with
constexpr unsigned PG_RECORD_BYTES = 132;
constexpr unsigned PG_RECORD_LENGTH = 4;
constexpr unsigned PG_RECORD_NAME = 24;
constexpr unsigned PG_RECORD_SUMMARY = 64;
constexpr unsigned PG_NAME_CHARS = 20;
constexpr unsigned PG_MODEL_FLOOR_MARK = 1; // the mark under the shown character
constexpr unsigned PG_MODEL_SPOT = 5;       // the spot's disc, sized to the body being made

UiChModel* s_pgUpdating; // the model whose variant was just updated: its next append steps it

uint32_t PgLe32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The record's name within its 20 characters, terminated.
void PgRecordName(const uint8_t* record, char16_t out[PG_NAME_CHARS + 1]) {
    for (unsigned i = 0; i < PG_NAME_CHARS; ++i)
        out[i] = (char16_t)(record[PG_RECORD_NAME + 2 * i] | record[PG_RECORD_NAME + 2 * i + 1] << 8);
    out[PG_NAME_CHARS] = 0;
}

// Names are compared within the slot's 20 characters.
bool PgSameName(const char16_t* a, const char16_t* b) {
    return StrCmp(a, b, PG_NAME_CHARS) == 0;
}

// An empty name is no character: it never finds an empty slot.
int32_t PgFindSlot(const UiPregameScene* scene, const char16_t* name) {
    if (!name || !name[0])
        return -1;
    for (unsigned i = 0; i < scene->charSlots.Count(); ++i)
        if (PgSameName(scene->charSlots[i].name, name))
            return (int32_t)i;
    return -1;
}

UiChModel* PgSlotChar(const UiPregameScene* scene, int32_t slot) {
    if (slot < 0 || (unsigned)slot >= scene->charSlots.Count())
        return nullptr;
    return PgSlotsCharOf(scene->charSlots[(unsigned)slot].model);
}

// The slot's model goes on the spot, facing the camera's way, idling from list 1.
void PgStandOnSpot(const UiPregameScene* scene, UiChModel* m) {
    UiChModelPlace(m, scene->cam.anchor, scene->cam.facing);
    const uint32_t idle = UI_CH_SEQ_LIST1;
    UiChModelSetSequenceList(m, 1, 1, &idle);
    UiChModelMarkIdleRestart(m);
}

// The item composites of a summary and whether all their files are in the archive;
// with request, the missing ones are asked of the downloader.
bool PgFilesPresent(const UiChSummary& s, bool request) {
    TArray<uint32_t> ids;
    for (const UiChSummaryItem& item : s.items)
        if (CpsIsItemComposite(item.compositeId))
            ArrayAdd(&ids, item.compositeId);
    TArray<uint32_t> files;
    if (ids.Count())
        CpsGetManifest(ids.Count(), ids.Data(), &files);
    if (request && files.Count())
        DownloadRequestFiles(files.Count(), files.Data(), PG_DOWNLOAD_FLAGS);
    for (uint32_t file : files)
        if (!FileArchiveExists(nullptr, file, 0))
            return false;
    return true;
}

uint32_t PgStarterChapter(const UiChSummary& s) {
    if (s.chapter)
        return s.chapter;
    if (const uint32_t chapter = ConstCharGetProfChapter(UiChSummaryGetProfession(&s)))
        return chapter;
    return 1;
}

void PgDress(UiPregameScene* scene, int32_t slot, UiChModel* m, const UiChSummary& s) {
    if (PgFilesPresent(s, true)) {
        const uint32_t profession = CharCliAppearanceDecode(PG_FIELD_PROFESSION, s.appearance);
        for (const UiChSummaryItem& item : s.items) {
            const uint32_t type = CpsGetType(item.compositeId);
            if (!s.display && (type == PG_ITEM_TYPE_WEAPON || type == PG_ITEM_TYPE_OFFHAND))
                continue;
            if (CpsIsItemComposite(item.compositeId))
                UiChModelAddItem(m, item.compositeId, item.color, item.extra);
            else if (type == PG_ITEM_TYPE_WEAPON && !m->m_linked &&
                     CpsMatchesTypeProfession(item.compositeId, profession, PG_ITEM_TYPE_WEAPON))
                UiChModelLinkItem(m, item.compositeId);
        }
        return;
    }
    if (!scene->listDeferred.Count())
        FrameSetTimer(scene->frame, UI_PREGAME_TIMER_DEFERRED, 1.0f);
    UiPregameDeferred* entry = new UiPregameDeferred;
    entry->slot = slot;
    UiChSummaryReset(&entry->summary);
    entry->summary.appearance = s.appearance;
    entry->summary.chapter = s.chapter;
    MemCopy(entry->summary.location, s.location, sizeof(s.location));
    for (const UiChSummaryItem& item : s.items)
        ArrayAdd(&entry->summary.items, item);
    entry->summary.level = s.level;
    entry->summary.mapId = s.mapId;
    entry->summary.locationCode = s.locationCode;
    entry->summary.pvp = s.pvp;
    entry->summary.secondary = s.secondary;
    entry->summary.display = s.display;
    ArrayAdd(&scene->listDeferred, entry);
    UiChModelDressStarter(m, PgStarterChapter(s), PG_STARTER_COLOR);
}

void PgReleaseSlot(UiPregameSlot* slot) {
    HandleCloseSafe(slot->model);
    slot->model = nullptr;
    MemZero(slot->name, sizeof(slot->name));
}

// A handle record names its key: only our own key is looked up, so an engine model in a
// slot is never reported as a mismatch.
bool PgIsCharHandle(HModel model) {
    return model && ((const HandleRec*)model)->accessKey == PG_CHAR_KEY;
}

} // namespace

// ---- slots --------------------------------------------------------------------------------------

UiChModel* PgSlotsCharOf(HModel model) {
    return PgIsCharHandle(model) ? static_cast<UiChModel*>(HandleGetObject(model, PG_CHAR_KEY)) : nullptr;
}

HModel UiPregameCharModelHandle(UiChModel* model) {
    return model ? (HModel)HandleCreate(model, "HUiChModel", PG_CHAR_KEY, nullptr, nullptr) : nullptr;
}

UiChModel* UiPregameSlotCharModel(unsigned index) {
    const UiPregameScene* scene = UiPregameScenePtr();
    return scene ? PgSlotChar(scene, (int32_t)index) : nullptr;
}

void PgSlotsAdd(const UiPregameSlotAddMsg* msg) {
    UiPregameScene* scene = UiPregameScenePtr();
    if (!scene)
        return;
    UiPregameSlot slot = {};
    if (!msg || !msg->record || !msg->model) {
        ArrayAdd(&scene->charSlots, slot);
        return;
    }
    UiChModel* m = msg->model;
    slot.model = UiPregameCharModelHandle(m);
    char16_t name[PG_NAME_CHARS + 1];
    PgRecordName(msg->record, name);
    MemCopy(slot.name, name, sizeof(slot.name));
    const int32_t index = (int32_t)ArrayAdd(&scene->charSlots, slot);
    PgStandOnSpot(scene, m);

    UiChSummary summary;
    uint32_t error = 0;
    // The parse refuses a length above the record's 64-byte field before reading.
    if (!UiChSummaryParse(&summary, PgLe32(msg->record + PG_RECORD_LENGTH), msg->record + PG_RECORD_SUMMARY,
                          &error) ||
        error) {
        LogMsg(LOG_ERROR, u"Character summary invalid for '%s'.  Please log in with this character to correct the problem.",
               name);
        UiChSummaryReset(&summary);
    }
    UiChModelSetAppearance(m, CharCliAppearanceDecode(PG_FIELD_KIND, summary.appearance) < PG_KINDS_SHOWN
                                  ? summary.appearance
                                  : 0);
    PgDress(scene, index, m, summary);
}

void PgSlotsRemoveAll() {
    UiPregameScene* scene = UiPregameScenePtr();
    if (!scene)
        return;
    for (unsigned i = 0; i < scene->charSlots.Count(); ++i) {
        PgReleaseSlot(&scene->charSlots[i]);
        PgSlotsDeferredRemove((int32_t)i);
    }
    ArrayClear(&scene->charSlots);
}

void PgSlotsRemoveByName(const char16_t* name) {
    UiPregameScene* scene = UiPregameScenePtr();
    if (!scene)
        return;
    const int32_t slot = PgFindSlot(scene, name);
    if (slot < 0)
        return;
    if (scene->shownSlot == slot)
        scene->shownSlot = -1;
    PgReleaseSlot(&scene->charSlots[(unsigned)slot]);
    PgSlotsDeferredRemove(slot);
}

void PgSlotsRename(const UiPregameSlotRenameMsg* msg) {
    UiPregameScene* scene = UiPregameScenePtr();
    if (!scene || !msg)
        return;
    // The names come from the server's rename reply: an old name no slot holds
    // changes nothing.
    const int32_t slot = PgFindSlot(scene, msg->oldName);
    if (slot < 0)
        return;
    char16_t* name = scene->charSlots[(unsigned)slot].name;
    MemZero(name, PG_NAME_CHARS * sizeof(char16_t));
    for (unsigned i = 0; i < PG_NAME_CHARS && msg->newName[i]; ++i)
        name[i] = msg->newName[i];
}

void PgSlotsShowByName(const char16_t* name) {
    UiPregameScene* scene = UiPregameScenePtr();
    if (scene)
        PgSlotsShow((uint32_t)PgFindSlot(scene, name));
}

void PgSlotsShow(uint32_t index) {
    UiPregameScene* scene = UiPregameScenePtr();
    if (!scene)
        return;
    if (index != (uint32_t)-1 && index >= scene->charSlots.Count()) {
        ErrAssertFailed("index == (unsigned)-1 || index < m_charSlots.Count()", __FILE__, __LINE__);
        return;
    }
    if ((int32_t)index == scene->shownSlot)
        return;
    scene->shownSlot = (int32_t)index;
    if (HModel model = index == (uint32_t)-1 ? nullptr : scene->charSlots[index].model) {
        MathVec3 position = {0, 0, -60}, facing = {0, 1, 0};
        UiPregameGetSeams()->modelAttachPoint(model, UI_PREGAME_FLOOR_KEY, &position, &facing);
        ModelSetPositionFacing(scene->models[PG_MODEL_FLOOR_MARK], position, facing);
    }
    UiPregameCamReframe(scene, false);
}

void PgSlotsBeginCreation() {
    UiPregameScene* scene = UiPregameScenePtr();
    if (!scene || scene->createSlot < 0)
        return;
    for (int32_t code : {UI_PREGAME_CHILD_CHOOSER, UI_PREGAME_CHILD_SELECT})
        if (const uint32_t child = FrameGetChild(scene->frame, code)) {
            FrameEnable(child, 0);
            FrameShow(child, 0);
        }
    const unsigned count = scene->charSlots.Count();
    if (scene->charCreation < 0) {
        if ((unsigned)scene->createSlot >= count) {
            ErrAssertFailed("m_createSlot < m_charSlots.Count()", __FILE__, __LINE__);
            return;
        }
        scene->charCreation = scene->createSlot;
        if (scene->charSlots[(unsigned)scene->charCreation].model) {
            scene->charCreation = -1;
            for (unsigned i = 0; i < count && scene->charCreation < 0; ++i)
                if (!scene->charSlots[i].model)
                    scene->charCreation = (int32_t)i;
        }
        if (scene->charCreation < 0) {
            ErrAssertFailed("m_charCreation != (unsigned)-1", __FILE__, __LINE__);
            return;
        }
    }
    if ((unsigned)scene->charCreation >= count) {
        ErrAssertFailed("m_charCreation < m_charSlots.Count()", __FILE__, __LINE__);
        return;
    }
    UiChModel* m = UiChModelCreate();
    HandleObjectAddRef(m);
    UiChModelMakePlayerComposite(m);
    PgStandOnSpot(scene, m);
    UiPregameSlot* slot = &scene->charSlots[(unsigned)scene->charCreation];
    PgSlotsDeferredRemove(scene->charCreation);
    PgReleaseSlot(slot);
    slot->model = UiPregameCharModelHandle(m);
    HandleObjectRelease(m); // the slot's handle holds it now
    scene->shownSlot = -1;
}

void PgSlotsSetCreationAppearance(uint32_t appearance) {
    UiPregameScene* scene = UiPregameScenePtr();
    if (!scene)
        return;
    UiChModel* m = PgSlotChar(scene, scene->charCreation);
    if (!m) {
        ErrAssertFailed("model", __FILE__, __LINE__);
        return;
    }
    UiChModelSetAppearance(m, appearance);
    CompositePollPending();
    UiChModelUpdate(m, 0, &scene->renderList);
    ArrayResize(&scene->renderList, scene->renderList.Alloc(), 0);
    if (scene->cam.mode != UI_PREGAME_CAM_CREATE && scene->cam.mode != UI_PREGAME_CAM_CREATE_CLOSE)
        UiPregameCamReframe(scene, false);
    ModelSetScale(scene->models[PG_MODEL_SPOT], UiChModelGetScale(m));
}

void PgSlotsSetCreationItem(uint32_t itemId, uint32_t equipSlot) {
    UiPregameScene* scene = UiPregameScenePtr();
    if (!scene)
        return;
    if (UiChModel* m = PgSlotChar(scene, scene->charCreation))
        UiChModelSetEquipmentItem(m, itemId, equipSlot);
}

void PgSlotsRestartIdle(int32_t slot) {
    const UiPregameScene* scene = UiPregameScenePtr();
    if (UiChModel* m = scene ? PgSlotChar(scene, slot) : nullptr)
        UiChModelMarkIdleRestart(m);
}

// ---- deferred equipment ---------------------------------------------------------------------------

void PgSlotsDeferredPass() {
    UiPregameScene* scene = UiPregameScenePtr();
    if (!scene)
        return;
    ASSERTMSG(scene->listDeferred.Count(), "m_listDeferred.Head()");
    unsigned kept = 0;
    for (unsigned i = 0; i < scene->listDeferred.Count(); ++i) {
        UiPregameDeferred* entry = scene->listDeferred[i];
        if (!PgFilesPresent(entry->summary, false)) {
            scene->listDeferred[kept++] = entry;
            continue;
        }
        if (UiChModel* m = PgSlotChar(scene, entry->slot)) {
            UiChModelClearItems(m);
            for (const UiChSummaryItem& item : entry->summary.items)
                if (CpsIsItemComposite(item.compositeId))
                    UiChModelAddItem(m, item.compositeId, item.color, item.extra);
        } else {
            ErrAssertFailed("charModel", __FILE__, __LINE__);
        }
        delete entry;
    }
    ArrayResize(&scene->listDeferred, scene->listDeferred.Alloc(), kept);
    if (kept)
        FrameSetTimer(scene->frame, UI_PREGAME_TIMER_DEFERRED, 1.0f);
}

void PgSlotsDeferredRemove(int32_t slot) {
    UiPregameScene* scene = UiPregameScenePtr();
    if (!scene)
        return;
    TArray<UiPregameDeferred*>& list = scene->listDeferred;
    for (unsigned i = 0; i < list.Count(); ++i) {
        if (list[i]->slot != slot)
            continue;
        delete list[i];
        for (unsigned j = i + 1; j < list.Count(); ++j)
            list[j - 1] = list[j];
        ArrayResize(&list, list.Alloc(), list.Count() - 1);
        if (!list.Count())
            FrameKillTimer(scene->frame, UI_PREGAME_TIMER_DEFERRED);
        return;
    }
}

void PgSlotsDeferredClear() {
    if (UiPregameScene* scene = UiPregameScenePtr()) {
        PgSlotsFreeDeferred(scene);
        FrameKillTimer(scene->frame, UI_PREGAME_TIMER_DEFERRED);
    }
}

void PgSlotsFreeDeferred(UiPregameScene* scene) {
    for (UiPregameDeferred* entry : scene->listDeferred)
        delete entry;
    ArrayClear(&scene->listDeferred);
}

unsigned UiPregameDeferredCount() {
    const UiPregameScene* scene = UiPregameScenePtr();
    return scene ? scene->listDeferred.Count() : 0;
}

int32_t UiPregameDeferredSlot(unsigned index) {
    const UiPregameScene* scene = UiPregameScenePtr();
    return scene && index < scene->listDeferred.Count() ? scene->listDeferred[index]->slot : -1;
}

// ---- the character model behind a slot's handle ---------------------------------------------------

bool UiPregameCharMeasure(HModel model, float* height, float* low, float* high) {
    UiChModel* m = PgSlotsCharOf(model);
    if (!m)
        return false;
    UiChModelMeasure(m, height, low, high);
    return *height > 0;
}

void UiPregameCharUpdateVariant(HModel model) {
    if (UiChModel* m = PgSlotsCharOf(model)) {
        UiChModelUpdateVariant(m);
        s_pgUpdating = m;
    }
}

// The scene's update steps each slot's model once a frame (after its variant); its
// drawing asks for the shown model's gathered models again.
bool UiPregameCharAppend(HModel model, float seconds, TArray<HGrModel>* list) {
    UiChModel* m = PgSlotsCharOf(model);
    if (!m)
        return false;
    if (m == s_pgUpdating)
        UiChModelUpdate(m, seconds, list);
    else
        UiChModelAppendModels(m, list);
    s_pgUpdating = nullptr;
    return true;
}

bool UiPregameCharAttachPoint(HModel model, uint32_t key, MathVec3* position, MathVec3* facing) {
    UiChModel* m = PgSlotsCharOf(model);
    if (!m)
        return false;
    TArray<MathVec3> positions, orientations;
    UiChModelGetAttachPoints(m, key, &positions, &orientations);
    if (!positions.Count())
        return false;
    *position = positions[0];
    *facing = orientations.Count() ? orientations[0] : MathVec3{0, 1, 0};
    return true;
}

bool UiPregameCharScale(HModel model, float* scale) {
    UiChModel* m = PgSlotsCharOf(model);
    if (!m)
        return false;
    *scale = UiChModelGetScale(m);
    return true;
}
