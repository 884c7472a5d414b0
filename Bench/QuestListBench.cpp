// The quest list sorting itself as names decode: 100 quests in 20 groups are listed with
// their names still coded, then every entry's and every group's decoded name arrives, in
// a random order, each one moving its entry or group to its place. Timed: from the first
// arrival until the whole list is in order. Beside it: the same 120 names sorted once with
// std::sort (entries within their groups, then the groups), the work a list that waited
// for every name would do. Nothing is asserted; the ratio is printed at the end.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Fuzz/FuzzFrames.h"
#include "Game/Ui/Game/Quest/QuestLocal.h"

#include "Bench/BenchArchive.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kQuests = 100, kGroups = 20;

FuzzFrames s_frames;
std::vector<std::u16string> s_names, s_categories; // decoded names, by quest and by group
std::vector<std::u16string> s_codedNames, s_codedCategories;

void BuildNames() {
    if (!s_names.empty())
        return;
    std::mt19937 random(5);
    static const char* const kSyllables[] = {"ar", "bel", "cor", "dun", "esk", "fal", "gor", "hal", "ith", "jor"};
    auto name = [&](unsigned parts) {
        std::string text;
        for (unsigned p = 0; p < parts; ++p)
            text += kSyllables[random() % std::size(kSyllables)];
        text[0] = (char)(text[0] - 'a' + 'A');
        return std::u16string(text.begin(), text.end());
    };
    for (uint32_t g = 0; g < kGroups; ++g) {
        s_categories.push_back(name(2) + u" " + (char16_t)(u'A' + g));
        s_codedCategories.push_back(TextMakeCodedParams(8, {TextParamText(PARAM_STR1, s_categories.back().c_str())}));
    }
    for (uint32_t q = 0; q < kQuests; ++q) {
        s_names.push_back(name(3));
        s_codedNames.push_back(TextMakeCodedParams(8, {TextParamText(PARAM_STR1, s_names.back().c_str())}));
    }
}

// ---- the store the list reads ----
uint32_t Enum(uint32_t* iterator) {
    return *iterator < kQuests ? (*iterator)++ + 1 : CHAR_QUEST_NONE;
}
void GetText(uint32_t id, CharCliQuestText* out) {
    const uint32_t q = id - 1;
    *out = CharCliQuestText{s_codedCategories[q % kGroups].c_str(), s_codedNames[q].c_str(), (q % 7 == 0) ? 4u : 0u};
}
bool GetDesc(uint32_t, CharCliQuestDesc* out) {
    *out = CharCliQuestDesc{u"", u"", u"", 0};
    return false;
}
bool GetActive(uint32_t* quest, CharCliPoint*, uint32_t*) {
    if (quest)
        *quest = 0;
    return false;
}
uint32_t Zero() {
    return 0;
}
uint32_t Request(uint32_t) {
    return 0;
}
uint32_t NoObjective(uint32_t*) {
    return CHAR_QUEST_NONE;
}
void NoObjectiveText(uint32_t, CharCliQuestLogText* out) {
    *out = CharCliQuestLogText{u"", 0};
}
uint32_t NoName(uint32_t) {
    return TEXT_STRING_ID_NONE;
}
const QuestSources s_sources = {Enum,    GetText,     GetDesc,         GetActive, Request, Zero,  Request,
                                Request, NoObjective, NoObjectiveText, Zero,      Zero,    NoName};

// A decoded text arriving at a text control, as the frame system hands it over.
void Arrive(uint32_t textFrame, const std::u16string& text) {
    if (Frame* frame = textFrame ? g_frameIds.GetRef(textFrame) : nullptr) {
        FrameMsgTextDecoded decoded = {0, text.c_str()};
        FrameDispatch(frame, FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    }
}

struct Arrival {
    uint32_t frame;
    const std::u16string* text;
};

// The list with every quest added and the arrivals its names wait for, shuffled.
uint32_t BuildList(std::mt19937* random, std::vector<Arrival>* out) {
    const uint32_t list = FrameCreate(0, 0, 1, QuestListProc, nullptr, nullptr);
    FrameMove(list, FrameVec2{0, 0}, FrameVec2{400, 2000});
    for (uint32_t id = 1; id <= kQuests; ++id) {
        QuestTag tag = {QUEST_TYPE_CHALLENGE, id};
        FrameSendMessage(list, QUEST_MSG_ADD, &tag, nullptr);
    }
    std::vector<Arrival> arrivals;
    const uint32_t groups = FrameGetChild(list, 0);
    for (uint32_t id = 1; id <= kQuests; ++id) {
        const QuestTag tag = {QUEST_TYPE_CHALLENGE, id};
        for (uint32_t group = FrameGetRelative(groups, FRAME_REL_FIRST, 0); group;
             group = FrameGetRelative(0, FRAME_REL_NEXT, group))
            if (const uint32_t entry = CtlFrameListGetItemFrameId(FrameGetChild(group, 1), QuestTagGetItemCode(tag)))
                arrivals.push_back({FrameGetChild(entry, 1), &s_names[id - 1]});
    }
    for (uint32_t group = FrameGetRelative(groups, FRAME_REL_FIRST, 0); group;
         group = FrameGetRelative(0, FRAME_REL_NEXT, group)) {
        // The group's first quest tells which category it stands for.
        const uint32_t first = FrameGetRelative(FrameGetChild(group, 1), FRAME_REL_FIRST, 0);
        QuestTag tag = QUEST_TAG_NONE;
        FrameSendMessage(first, 74, nullptr, &tag);
        arrivals.push_back(
            {FrameGetChild(FrameGetChild(group, 0), 1), &s_categories[(tag.challengeCode - 1) % kGroups]});
    }
    std::shuffle(arrivals.begin(), arrivals.end(), *random);
    *out = arrivals;
    return list;
}

// The decoded names in list order: groups, each followed by its entries.
std::vector<std::u16string> ListOrder(uint32_t list) {
    std::vector<std::u16string> order;
    auto text = [](uint32_t frame, uint32_t msgId) {
        TArray<char16_t> name;
        FrameSendMessage(frame, msgId, nullptr, &name);
        return std::u16string(name.Count() ? name.Data() : u"");
    };
    for (uint32_t group = FrameGetRelative(FrameGetChild(list, 0), FRAME_REL_FIRST, 0); group;
         group = FrameGetRelative(0, FRAME_REL_NEXT, group)) {
        order.push_back(text(group, 74));
        for (uint32_t entry = FrameGetRelative(FrameGetChild(group, 1), FRAME_REL_FIRST, 0); entry;
             entry = FrameGetRelative(0, FRAME_REL_NEXT, entry))
            order.push_back(text(entry, 73));
    }
    return order;
}

// The same order from the names alone: groups by name, guides first within a group.
std::vector<std::u16string> SortedOrder() {
    std::vector<uint32_t> groups(kGroups);
    for (uint32_t g = 0; g < kGroups; ++g)
        groups[g] = g;
    std::sort(groups.begin(), groups.end(), [](uint32_t a, uint32_t b) { return s_categories[a] < s_categories[b]; });
    std::vector<std::u16string> order;
    for (uint32_t g : groups) {
        order.push_back(s_categories[g]);
        std::vector<std::pair<bool, std::u16string>> entries;
        for (uint32_t q = g; q < kQuests; q += kGroups)
            entries.push_back({q % 7 != 0, s_names[q]});
        std::stable_sort(entries.begin(), entries.end());
        for (const auto& e : entries)
            order.push_back(e.second);
    }
    return order;
}

void ListSortsAsNamesArrive(benchmark::State& state) {
    BuildNames();
    std::mt19937 random(9);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Arrival> arrivals;
        const uint32_t list = BuildList(&random, &arrivals);
        state.ResumeTiming();
        for (const Arrival& a : arrivals)
            Arrive(a.frame, *a.text);
        state.PauseTiming();
        FrameDestroy(list);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (kQuests + kGroups));
}

void StdSortOnce(benchmark::State& state) {
    BuildNames();
    for (auto _ : state) {
        std::vector<std::vector<std::u16string>> byGroup(kGroups);
        for (uint32_t q = 0; q < kQuests; ++q)
            byGroup[q % kGroups].push_back(s_names[q]);
        for (auto& names : byGroup)
            std::sort(names.begin(), names.end());
        std::vector<std::u16string> groups = s_categories;
        std::sort(groups.begin(), groups.end());
        benchmark::DoNotOptimize(groups.data());
        benchmark::DoNotOptimize(byGroup.data());
    }
    state.SetItemsProcessed(state.iterations() * (kQuests + kGroups));
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = BenchMakeScratchDir("QuestListBench");
    if (folder.empty())
        return 1;
    setenv("QV_ROOT", folder.c_str(), 1);
    FuzzFramesStartup();
    ExeIoInitialize();
    // An empty archive of its own: the art of the headers and entries is looked up there
    // and found missing.
    HArchive archive = BenchOpenDefaultArchive(folder);
    if (!archive)
        return 1;
    QuestListStartup();
    FuzzFramesBegin(&s_frames);
    FrameScaleRecompute(1024, 768);
    // The string file the names need is never there, so every decode waits for the
    // arrivals the benchmark hands over itself.
    static char16_t s_missing[8];
    FileIdToPath(s_missing, 0x7F00);
    const char16_t* files[1] = {s_missing};
    TextSetDownloadProc([](uint32_t) {}, 1024);
    TextSetLanguageFiles(0, 1, files);
    QuestSetSources(&s_sources);
    benchmark::RegisterBenchmark("QuestList/sorted-as-names-arrive", ListSortsAsNamesArrive)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("QuestList/std::sort-once", StdSortOnce)->Unit(benchmark::kMicrosecond);
    {
        // Once, before the timing: the list the arrivals leave is in the order of the names.
        BuildNames();
        std::mt19937 random(3);
        std::vector<Arrival> arrivals;
        const uint32_t list = BuildList(&random, &arrivals);
        for (const Arrival& a : arrivals)
            Arrive(a.frame, *a.text);
        printf("the list ended in the names' order: %s\n", ListOrder(list) == SortedOrder() ? "yes" : "NO");
        FrameDestroy(list);
    }
    BenchRunWithRatios(&argc, argv);
    QuestSetSources(nullptr);
    FuzzFramesEnd(&s_frames);
    QuestListShutdown();
    HandleClose(archive);
    StartupShutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return BenchExitCode();
}
