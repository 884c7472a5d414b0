// TestSupport: what every suite shares.
//
// - Each test runs with QV_ROOT set to a fresh temporary folder of its own
//   (TestTempDir), removed after the test, so no test touches the real home.
// - Input injected into a window that does not exist is refused softly by the window
//   model; a test that does so fails, unless it calls TestAllowRefusedInjections, since an
//   id that names no window is nearly always the test's own mistake.
// - Assertion reports: EXPECT_ASSERT_DEATH checks that a statement ends the process
//   with exit code 1 and the expression text; AssertCapture takes the report hook
//   for a scope and records what was reported, letting the code go on.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The current test's private folder (QV_ROOT points here). Ends without a slash.
const std::string& TestTempDir();

// The current test injects into windows that do not exist on purpose.
void TestAllowRefusedInjections();

// Regular expression matching the report of an assertion with this expression text.
std::string TestAssertRegex(const char* expression);

// Reads a whole file; false when it cannot be opened.
bool TestReadFile(const std::string& path, std::string* contents);
bool TestWriteFile(const std::string& path, const std::string& contents);
bool TestFileExists(const std::string& path);

// Chooses how the death test that follows starts its child, and restores the choice after
// it. A process with one thread forks its child, which runs the statement in the state the
// test built; with more threads a forked child could wait forever on a lock another thread
// held, so the child is a new run of the program up to the statement. Starting the program
// again costs a second of sanitizer and start-up work; a fork costs a few milliseconds.
class TestDeathStyle {
public:
    TestDeathStyle();
    ~TestDeathStyle();
    TestDeathStyle(const TestDeathStyle&) = delete;
    TestDeathStyle& operator=(const TestDeathStyle&) = delete;

private:
    std::string m_saved;
};

// The choice lives as long as the whole statement, which takes "<< message" as any
// expectation does.
#define EXPECT_ASSERT_DEATH(statement, expression)                                                                     \
    if (const TestDeathStyle qvDeathStyle; false) {                                                                    \
    } else                                                                                                             \
        EXPECT_EXIT(statement, ::testing::ExitedWithCode(1), TestAssertRegex(expression))

struct CapturedAssert {
    std::string expression;
    std::string file;
    unsigned line;
};

class AssertCapture {
public:
    AssertCapture();
    ~AssertCapture();
    AssertCapture(const AssertCapture&) = delete;
    AssertCapture& operator=(const AssertCapture&) = delete;

    const std::vector<CapturedAssert>& Reports() const;
    bool Saw(const char* expression) const;

private:
    void* m_previous;
};
