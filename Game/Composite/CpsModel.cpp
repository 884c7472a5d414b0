// CpsModel: the composite module's one reach into a model: its blit textures.
#include "Game/Composite/CpsLocal.h"

#include "Engine/Model/Model.h"

HGrTexture CpsModelGetBlitTexture(HModel model, unsigned blitSlot) {
    HGrTexture texture = nullptr;
    if (model)
        ModelGetTextureBlit(model, blitSlot, &texture, nullptr);
    return texture;
}
