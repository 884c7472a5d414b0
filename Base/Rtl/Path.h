// Path: the portable path operations: joining a folder and a name, taking the
// folder, the name or the extension off a path, giving a path an extension, and
// the program's folder.
//
// Every function splits its source with PathSplit and composes with PathMake
// (Base/Os/Posix/OsPath.h), so their rules apply: '\' composed and '/' accepted,
// each part at most 255 characters, the extension the last '.' after the last
// separator. The result is terminated and cut at dstChars - 1 characters; dst may
// be the source buffer.
#pragma once

void PathJoin(char16_t* dst, const char16_t* folder, const char16_t* name, unsigned dstChars);
void PathGetDir(char16_t* dst, const char16_t* src, unsigned dstChars);   // drive and folder, with its separator
void PathGetName(char16_t* dst, const char16_t* src, unsigned dstChars);  // name and extension
void PathStripExt(char16_t* dst, const char16_t* src, unsigned dstChars); // all but the extension
// src with its extension replaced ('.' added when ext lacks it; "" removes it).
void PathSetExt(char16_t* dst, const char16_t* src, const char16_t* ext, unsigned dstChars);
// src unchanged when it has an extension, else with ext added.
void PathDefaultExt(char16_t* dst, const char16_t* src, const char16_t* ext, unsigned dstChars);
// The running executable's drive and folder, ending with '\' (empty when unknown).
void PathGetProgramDir(char16_t* dst, unsigned dstChars);
