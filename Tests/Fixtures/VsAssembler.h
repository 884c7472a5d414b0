// VsAssembler: turns vs_1_x assembly text, in the spelling the stand-in's
// disassembler prints, back into tokens, so that tests write shaders as text.
//
// One instruction a line: "vs_1_1", "dcl_texcoord1 v8", "def c4, 1, 0.5, 0, 0",
// "mad r1.xyz, -r0.zzzz, c4, c5", "mov r1, c[a0.x + 53]". A source swizzle of one to
// three letters repeats its last letter; blank lines and "//" comments are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One instruction line into its tokens (appended); false with *error for text it
// cannot read.
bool VsAssembleLine(const std::string& line, std::vector<uint32_t>* tokens, std::string* error);
// A whole program: the version line first, the end token appended.
bool VsAssemble(const std::string& text, std::vector<uint32_t>* tokens, std::string* error);
// The same for text a test wrote itself: an empty stream (and a message on standard
// error) when it cannot be read.
std::vector<uint32_t> VsAssembleText(const std::string& text);

// A skinned, lit, fogged program in the shape the shader generator writes: the bone
// index through a0, the skinned position, one directional and one point light, a
// texture set passed through and distance haze into oFog (all four components).
// Inputs v0, v1 (blend indices), v2, v7; constants c0-c9, c12, c13 (its def) and
// the bone block from c53.
const char* VsGeneratorShapedProgram();
