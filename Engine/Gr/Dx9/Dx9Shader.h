// Dx9Shader: the back end's shader vocabulary shared by the shader objects, the
// generated-shader cache, the vertex shader generator and the draw path.
//
// Built-in constants are named by small ids: a shader's constant list pairs an id
// with the registers it occupies, and the draw path fills those registers from
// the value the id stands for. Ids from SHADER_CONST_COUNT up are material
// constants (id - SHADER_CONST_COUNT is the core's named-constant index).
#pragma once

#include <cstdint>

// The built-in constant ids, in the order of their names ("grProjection" ..
// "grBones"). The numbers are stored in constant lists; never renumber them.
enum : uint32_t {
    SHADER_CONST_PROJECTION = 0,         // "grProjection"
    SHADER_CONST_VIEW = 1,               // "grView"
    SHADER_CONST_VIEW_PROJ = 2,          // "grViewProj"
    SHADER_CONST_WORLD = 3,              // "grWorld"
    SHADER_CONST_WORLD_VIEW = 4,         // "grWorldView"
    SHADER_CONST_WORLD_VIEW_PROJ = 5,    // "grWorldViewProj"
    SHADER_CONST_LIGHT_AMBIENT = 6,      // "grLightAmbient"
    SHADER_CONST_LIGHT_DIR_DIFFUSE0 = 7, // "grLightDirDiffuse0" .. 7 (7-14)
    SHADER_CONST_LIGHT_DIR_DIR0 = 15,    // "grLightDirDir0" .. 7 (15-22)
    SHADER_CONST_LIGHT_PT_DIFFUSE0 = 23, // "grLightPtDiffuse0" .. 7 (23-30)
    SHADER_CONST_LIGHT_PT_POS0 = 31,     // "grLightPtPos0" .. 7 (31-38)
    SHADER_CONST_TEX_TRANS0 = 39,        // "grTexTrans0" .. 7 (39-46)
    SHADER_CONST_CAMERA_POSITION = 47,   // "grCameraPosition"
    SHADER_CONST_MODEL_COLOR = 48,       // "grModelColor"
    SHADER_CONST_TIME = 49,              // "grTime"
    SHADER_CONST_HAZE_COLOR = 50,        // "grHazeColor"
    SHADER_CONST_HAZE_HEIGHT = 51,       // "grHazeHeight"
    SHADER_CONST_HAZE_PARAMS = 52,       // "grHazeParams"
    SHADER_CONST_BONES = 53,             // "grBones"
    SHADER_CONST_COUNT = 54,             // the number of built-in ids, and "none"
};
