// AvFootprintMaterial: the footprints' material record of the shader mode.
#include <cstdint>

extern const uint8_t g_footprintMaterialRecord[];
extern const uint32_t g_footprintMaterialRecordBytes;

const uint8_t g_footprintMaterialRecord[] = {0};
const uint32_t g_footprintMaterialRecordBytes = 0;
