// FileIdGate: ids from outside pass unless 0, and each gate logs its first refusal only,
// whatever the other gates did.
#include "Base/Rtl/FileIdGate.h"
#include "Base/Rtl/Log.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace FileIdGateTestLocal {

namespace {

// Captures log text in a shared list while two gates take a mixed run of accepted and refused ids,
// then counts the captured lines. The list must be cleared before the sink is added, since it
// outlives the test.
std::vector<std::string> s_lines;

void Sink(int, const char16_t* text) {
    std::string narrow;
    for (const char16_t* c = text; *c; ++c)
        narrow.push_back((char)*c);
    s_lines.push_back(narrow);
}

unsigned Count(const std::string& text) {
    unsigned n = 0;
    for (const std::string& line : s_lines)
        n += line.find(text) != std::string::npos;
    return n;
}

} // namespace

TEST(FileIdGate, ZeroIsRefusedAndEachKindLogsItsFirstRefusalOnly) {
    s_lines.clear();
    ASSERT_TRUE(LogAddSink(Sink));
    FileIdGate map{"Test: map load"}, sound{"Test: sound"};
    struct Step {
        FileIdGate* gate;
        uint32_t fileId;
        bool accepted;
    } steps[] = {{&map, 4242, true}, {&map, 0, false},         {&map, 0, false},  {&sound, 1, true},
                 {&sound, 0, false}, {&map, 0xFFFFFFFF, true}, {&sound, 0, false}};
    for (const Step& s : steps)
        EXPECT_EQ(FileIdAccept(s.gate, s.fileId), s.accepted) << s.gate->kind << " " << s.fileId;
    // Removed before the checks, so nothing logged later lands in s_lines.
    LogRemoveSink(Sink);
    EXPECT_EQ(Count("Test: map load: file id 0 names no file"), 1u);
    EXPECT_EQ(Count("Test: sound: file id 0 names no file"), 1u);
    // Four steps pass id 0, two for each gate, yet two lines in all were logged, so repeats and
    // accepted ids stay silent.
    EXPECT_EQ(s_lines.size(), 2u);
}

} // namespace FileIdGateTestLocal
