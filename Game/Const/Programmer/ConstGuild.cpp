// ConstGuild: service costs, emblems and capes.
#include "Game/Const/Programmer/ConstGuild.h"

#include "Game/Const/ConstLocal.h"
#include "Game/Const/Programmer/ConstGuildContent.h"

namespace {

// Serves guild service prices and the images for emblems and capes from constant tables. An
// out-of-range service costs 0, whereas an out-of-range image index falls back to entry 0, so
// image callers get a real entry.
const uint32_t s_serviceCost[] = {1000,   10000, 100000, 50000, 100000, 100000, 25000, 50000,
                                  100000, 10000, 25000,  10000, 10000,  10000,  10000};
static_assert(arrsize(s_serviceCost) == GUILD_SERVICES);

constexpr ConstContent::GuildImages s_images = ConstContent::MakeGuildImages();

} // namespace

void ConstGuildGetService(unsigned service, uint32_t* cost, uint32_t* second) {
    ASSERT(service < GUILD_SERVICES);
    *cost = service < GUILD_SERVICES ? s_serviceCost[service] : 0;
    *second = 0;
}

unsigned ConstGuildGetValidEmblemCount() {
    // Reserved emblems are left out of this count, yet ConstEmblemGetFileId still accepts their
    // indexes.
    return ConstEmblemGetCount() - GUILD_EMBLEMS_RESERVED;
}

unsigned ConstEmblemGetCount() {
    return GUILD_EMBLEMS;
}

uint32_t ConstEmblemGetFileId(unsigned index) {
    return s_images.emblem[index < GUILD_EMBLEMS ? index : 0];
}

unsigned ConstCapeGetShapeCount() {
    return GUILD_CAPE_SHAPES;
}

const ConstCapeShape* ConstCapeGetShape(unsigned index) {
    // The pointer refers to static storage: it is not null, stays valid, and must not be freed.
    return &s_images.shape[index < GUILD_CAPE_SHAPES ? index : 0];
}

unsigned ConstCapeGetTrimCount() {
    return GUILD_CAPE_TRIMS;
}

uint32_t ConstCapeGetTrim(unsigned index) {
    return s_images.trim[index < GUILD_CAPE_TRIMS ? index : 0];
}
