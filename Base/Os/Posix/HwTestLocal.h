// HwTestLocal: the self-test's computation and budgeting, shared by the module, the
// table generator and the tests.
#pragma once

#include <cstdint>

constexpr uint32_t HW_TEST_BLOCK_ELEMENTS = 65536;
constexpr uint32_t HW_TEST_BLOCKS = 8;
constexpr uint32_t HW_TEST_PASSES = 1024;
constexpr uint32_t HW_TEST_MIN_STEPS = 10;

// Fills a block with 1.0, 2.0, ... 65,536.0, from its last element down.
void HwTestFillBlock(double* block);
// One check pass over a block: 1,024 rounds that mix the state with the elements and
// rewrite four of them. Returns the new state.
uint32_t HwTestCheckBlock(double* block, uint32_t state);
// The steps of a call: the measured rate applied to the budget (at most
// HW_TEST_MAX_BUDGET_MS; 64-bit, kept within 32 bits), at least 10.
uint32_t HwTestStepsFor(uint32_t totalUnits, uint32_t totalMs, uint32_t budgetMs);
// Adds a call's steps and milliseconds to the totals; when either sum would wrap, both
// start again from 0 first.
void HwTestAddTotals(uint32_t* totalUnits, uint32_t* totalMs, uint32_t steps, uint32_t ms);

// The expected states, the first 8 being those the computation is known to give.
extern const uint32_t g_hwTestExpected[HW_TEST_PASSES];
