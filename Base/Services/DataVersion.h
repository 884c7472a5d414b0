// DataVersion: upgrading a stored blob through a table of per-version conversions
// until it reaches the current version (preference data, mission score records).
//
// Guarantees: the output array always ends holding the blob of the version returned;
// a version the table cannot upgrade, a conversion that fails, or a blob that claims
// a version beyond the target stops the walk there, and the table is never read at or
// beyond the target version.
#pragma once

#include <cstdint>

template <class T>
class TArray;

// Writes the next version's blob into output (given empty); false when it cannot.
typedef bool (*DataVersionUpgradeProc)(unsigned bytes, const void* data, void* context, TArray<uint8_t>* output);

// table[v] upgrades version v to v + 1 (null: v cannot be upgraded); it needs entries
// for fromVersion up to toVersion - 1. data must not lie inside output. Returns the
// version reached, whose blob output then holds.
unsigned DataVersionUpgrade(unsigned bytes, const void* data, unsigned fromVersion, unsigned toVersion,
                            const DataVersionUpgradeProc* table, void* context, TArray<uint8_t>* output);
