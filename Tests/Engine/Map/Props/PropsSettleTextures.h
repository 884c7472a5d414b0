// PropsSettleTextures: the props picture tests' wait for their models' textures.
#pragma once

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Engine/Model/MdlModelLocal.h"

#include <gtest/gtest.h>

#include <vector>

// Whether every texture of the model (with `blits`, its blit textures too) has its bits.
inline bool PropsModelTexturesReady(HModel handle, bool blits = false) {
    const CModel* model = (const CModel*)HandleGetObject(handle, MODEL_HANDLE_KEY);
    if (!model)
        return true;
    std::vector<HGrTexture> textures;
    if (blits)
        textures.assign(model->m_blitTexs, model->m_blitTexs + MODEL_NUM_TEX_BLITIDS);
    for (uint32_t i = 0; model->m_geom && model->m_geom->m_baseTexs && i < model->m_geom->m_textureCount; ++i)
        textures.push_back(model->m_geom->m_baseTexs[i]);
    for (HGrTexture texture : textures) {
        CIGrTexture2dData* data = texture ? GrTextureDataOf(texture) : nullptr;
        if (data && !data->IsReady())
            return false;
    }
    return true;
}

// Lets the texture reads run until ready() holds, as frames a moment later would.
template <class Ready>
void PropsWaitForTextures(const Ready& ready) {
    for (unsigned i = 0; i < 2000 && !ready(); ++i) {
        GrTextureEndFrame();
        ExeSleep(1);
    }
    EXPECT_TRUE(ready());
}

// Waits until every texture of every prop model of the current map has its bits (with
// `blits`, the models' blit textures too), then lets the queued colour changes run, as
// frames a moment later would.
inline void PropsSettleTextures(bool blits = false) {
    PropsWaitForTextures([blits] {
        const MapContext* map = MapGetContext();
        if (!map || !map->props)
            return true;
        for (IProps::Prop* prop : ((Props*)map->props)->propArray)
            if (prop->model && !PropsModelTexturesReady(prop->model, blits))
                return false;
        return true;
    });
    for (unsigned i = 0; i < 8; ++i)
        GrTextureEndFrame();
}
