// MsgRecord: a receive handler's decoded record read as the handler's own struct.
//
// The message layer hands each receive handler the record its row decoded: the id,
// then one 32-bit slot per scalar field (two per pair, three per triple) and the
// strings and byte arrays at their full room, in row order. A module mirrors that
// layout in a plain struct (checked against MsgDescConstSize beside its row) and reads
// the record through MsgRecordAs.
//
// The read is a copy, not a cast: it does not depend on the buffer's alignment or on
// the record having been written as that struct. Text pointers taken from the result
// point into the copy, so a handler that keeps one binds the copy to a local first:
//   const Rec264 m = MsgRecordAs<Rec264>(record);
#pragma once

#include <cstring>
#include <type_traits>

template <class T>
T MsgRecordAs(const void* record) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>,
                  "a record struct is plain data in the row's layout");
    T value;
    memcpy(&value, record, sizeof(value));
    return value;
}
