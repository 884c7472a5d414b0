// SndScriptAssembler: compiled sound scripts for tests and fuzz seeds.
//
// The program is text: instructions separated by ',' or new lines, each an opcode
// number followed by its operand where the opcode takes one (0 and 1 a local's number,
// 2 a signed 32-bit value, 7, 8 and 9 a code offset). Any opcode number is accepted, so
// a test can write invalid code; "raw N" puts one byte. "name:" marks the offset of the
// next instruction, and an operand "@name" is that offset. The result is a chunk container
// of type 8 with chunk 1 the strings (UTF-16, each terminated) and chunk 2 the code;
// an empty string list or program leaves its chunk out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The byte code of a program text.
std::string SndScriptAssemble(const std::string& program);
// A script file of the program and the strings.
std::vector<uint8_t> SndScriptFile(const std::string& program, const std::vector<std::u16string>& strings = {});
