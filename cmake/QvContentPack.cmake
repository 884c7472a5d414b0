# The sample content set the peer program serves (Tools/ContentPack*.cpp), made by the
# fixtures' writers, and the ContentPack program that writes it to a folder; neither is
# linked into Qv.exe. The test build links the fixtures' libraries; the release build,
# which has none, hands the few writer sources the set needs to qv_content_pack. The
# fonts are rendered from DejaVu Sans (fonts-dejavu-core) by stb_truetype (libstb-dev);
# the sounds are encoded by lame.
set(QV_CONTENT_PACK_SOURCES Tools/ContentPack.cpp Tools/ContentPackArt.cpp Tools/ContentPackFont.cpp Tools/ContentPackHud.cpp
    Tools/ContentPackForms.cpp Tools/ContentPackLooks.cpp Tools/ContentPackMesh.cpp Tools/ContentPackScene.cpp
    Tools/ContentPackStrings.cpp Tools/ContentPackSound.cpp Tools/ContentPackWorld.cpp)

# qv_content_pack([EXCLUDE_FROM_ALL] [writer sources...]), once QvPeer exists.
function(qv_content_pack)
  set(exclude)
  set(extra ${ARGN})
  if("${ARGV0}" STREQUAL "EXCLUDE_FROM_ALL")
    set(exclude EXCLUDE_FROM_ALL)
    list(REMOVE_AT extra 0)
  endif()
  add_library(Tools_ContentPack STATIC ${exclude} ${QV_CONTENT_PACK_SOURCES} ${extra})
  target_link_libraries(Tools_ContentPack PUBLIC GTest::gtest "$<LINK_GROUP:RESCAN,${QV_MODULE_LIBS}>"
                        Threads::Threads ${CMAKE_DL_LIBS})
  target_link_libraries(QvPeer PRIVATE Tools_ContentPack)
  add_executable(ContentPack ${exclude} Tools/ContentPackMain.cpp)
  target_link_libraries(ContentPack PRIVATE Tools_ContentPack)
endfunction()
