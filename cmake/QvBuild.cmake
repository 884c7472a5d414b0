# Discovery and flags for the whole tree.
#
# - every folder under Base, Engine, Net, Game, Platform and External that holds
#   .cpp/.c files is one static library named after its path (Base/Rtl -> Base_Rtl);
# - Base/Os/Posix/OsEntry.cpp is the process entry and goes into Qv.exe only;
# - every folder under Tests (but Support, Fixtures and Peers, which are libraries)
#   is one GoogleTest executable registered with CTest;
# - every Fuzz/<name>.cpp is a libFuzzer target; in normal builds it is linked with
#   a replay main and replays Fuzz/corpus/<name>/ under CTest;
# - every Bench/<name>.cpp is a Google Benchmark program;
# - Tools/ holds generators that run during the build.

include_directories(${CMAKE_SOURCE_DIR})

# ---- flags ----------------------------------------------------------------------
# Results must be the same on every run: no contraction into FMA, no fast math.
add_compile_options(-ffp-contract=off -fno-fast-math -fno-strict-aliasing)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-class-memaccess>)
endif()
if(QV_WERROR)
  add_compile_options(-Werror)
endif()
if(QV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# Static libraries are thin: the archive names the objects in the build tree instead of
# holding a copy of each (sanitizer objects are large), which the linker reads directly.
# GNU ar writes the symbol index as it adds the objects, so no ranlib pass follows: it
# read every object a second time to write the same index.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "")
endforeach()
if(QV_FUZZ)
  # Every finding stops the run, undefined behaviour included, so libFuzzer keeps the
  # input that caused it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  # A failed assertion ends a fuzz run by a signal libFuzzer catches, so that the input
  # that reached it is written out like any crash's (a plain exit would lose it).
  set_source_files_properties(${CMAKE_SOURCE_DIR}/Base/Os/Posix/Exe/ErrDump/ErrDump.cpp
                              PROPERTIES COMPILE_DEFINITIONS QV_ASSERT_ABORTS=1)
endif()

find_package(Threads REQUIRED)

# ---- unity files ----------------------------------------------------------------
# scripts/unity-groups decides which sources compile together; qv_unity_sources writes
# each group of two or more into a unity file of the build tree that names its sources
# from the checkout's root ("#include \"Game/Main/X.cpp\""), found through the root's
# include path. The file's text is then the same in every checkout, and with ccache's
# base folder so is its compile command: a fresh clone reuses what any other checkout
# compiled. A source of a group of one compiles as itself.
function(qv_unity_groups batch)
  find_program(QV_PYTHON3 python3 REQUIRED)
  execute_process(COMMAND ${QV_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/unity-groups ${batch} ${ARGN}
                  OUTPUT_VARIABLE rows RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scripts/unity-groups failed (${rc})")
  endif()
  string(REPLACE "\n" ";" rows "${rows}")
  foreach(row ${rows})
    if(row MATCHES "^([^ ]+) ([0-9]+) (.+)$")
      set_property(SOURCE ${CMAKE_MATCH_3} PROPERTY QV_UNITY_GROUP "${CMAKE_MATCH_1}_${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/unity-groups)
endfunction()

function(qv_unity_sources target)
  get_target_property(srcs ${target} SOURCES)
  set(groups)
  foreach(src ${srcs})
    get_property(group SOURCE ${src} PROPERTY QV_UNITY_GROUP)
    if(group)
      list(APPEND groups ${group})
      list(APPEND members_${group} ${src})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group ${groups})
    list(LENGTH members_${group} count)
    if(count LESS 2)
      continue()
    endif()
    set(text "// Made by the build from scripts/unity-groups: these sources compile together.\n")
    foreach(src ${members_${group}})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
      string(APPEND text "#include \"${rel}\"\n")
      list(REMOVE_ITEM srcs ${src})
    endforeach()
    # Written only when its text changes, so a new configure recompiles only the groups
    # that changed.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/Unity/${group}.cpp CONTENT "${text}")
    list(APPEND srcs ${CMAKE_BINARY_DIR}/Unity/${group}.cpp)
    # A group's sources share their options (sources with options of their own are
    # grouped apart), which the unity file takes over.
    list(GET members_${group} 0 first)
    get_property(opts SOURCE ${first} PROPERTY COMPILE_OPTIONS)
    if(opts)
      set_property(SOURCE ${CMAKE_BINARY_DIR}/Unity/${group}.cpp PROPERTY COMPILE_OPTIONS ${opts})
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${srcs})
endfunction()

# ---- module libraries ---------------------------------------------------------
set(QV_MODULE_ROOTS Base Engine Net Game Platform External)
set(QV_ENTRY_SOURCE ${CMAKE_SOURCE_DIR}/Base/Os/Posix/OsEntry.cpp)
set(QV_MODULE_SOURCES)
foreach(root ${QV_MODULE_ROOTS})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${root}/*.cpp ${CMAKE_SOURCE_DIR}/${root}/*.c)
  list(APPEND QV_MODULE_SOURCES ${found})
endforeach()
list(REMOVE_ITEM QV_MODULE_SOURCES ${QV_ENTRY_SOURCE})
# The login-client stand-in is a shared object the program loads, never links.
list(FILTER QV_MODULE_SOURCES EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/Platform/LoginClient/")
# So is the EAX stand-in OpenAL library that the sound engine's tests bind.
list(FILTER QV_MODULE_SOURCES EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/Platform/Eax/")
# And the stand-in interactive-music library.
list(FILTER QV_MODULE_SOURCES EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/Platform/Artistry/")
# And the stand-in path-finding library.
list(FILTER QV_MODULE_SOURCES EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/Platform/PathEngine/")

set(QV_MODULE_DIRS)
foreach(src ${QV_MODULE_SOURCES})
  get_filename_component(dir ${src} DIRECTORY)
  list(APPEND QV_MODULE_DIRS ${dir})
endforeach()
list(REMOVE_DUPLICATES QV_MODULE_DIRS)
list(SORT QV_MODULE_DIRS)

# Each library's sources compile in unity files of up to QV_MODULES_UNITY sources, grouped
# by scripts/unity-groups as the tests' are (see there): sources whose file-local names
# would meet, or whose headers declare a name another one defines for itself, stay apart.
# The reference rasteriser's inner loops (rasterising, texture sampling, the shader
# interpreters) draw every golden picture, and the picture suites spent most of the test
# run in them at -O1 under the sanitizers. They compile at -O2 in the sanitizer build too,
# still instrumented; the pictures stay the same bit for bit (no contraction, no fast math).
set(QV_OPTIMISED_SOURCES
  Platform/D3d9/PlatD3d9Raster.cpp
  Platform/D3d9/PlatD3d9Sample.cpp
  Platform/D3d9/PlatD3d9ShaderRun.cpp
  Platform/D3d9/PlatD3d9PixelShaderRun.cpp
)
list(TRANSFORM QV_OPTIMISED_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/")
if(QV_SANITIZE)
  set_source_files_properties(${QV_OPTIMISED_SOURCES} PROPERTIES COMPILE_OPTIONS -O2)
endif()

if(QV_MODULES_UNITY)
  set(QV_MODULE_UNITY_ARGS)
  foreach(src ${QV_MODULE_SOURCES})
    get_filename_component(dir ${src} DIRECTORY)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    string(REPLACE "/" "_" lib ${rel})
    # Sources with options of their own group only among themselves.
    get_property(opts SOURCE ${src} PROPERTY COMPILE_OPTIONS)
    if(opts)
      string(APPEND lib "_Own")
    endif()
    list(APPEND QV_MODULE_UNITY_ARGS "${lib}=${src}")
  endforeach()
  qv_unity_groups(${QV_MODULES_UNITY} ${QV_MODULE_UNITY_ARGS})
endif()

set(QV_MODULE_LIBS)
foreach(dir ${QV_MODULE_DIRS})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  string(REPLACE "/" "_" lib ${rel})
  set(srcs ${QV_MODULE_SOURCES})
  list(FILTER srcs INCLUDE REGEX "^${dir}/[^/]+$")
  add_library(${lib} STATIC ${srcs})
  target_link_libraries(${lib} PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
  if(QV_MODULES_UNITY)
    qv_unity_sources(${lib})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # File-local types in one source, used by a type of another: GCC warns as if
      # they came from a header.
      target_compile_options(${lib} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
  list(APPEND QV_MODULE_LIBS ${lib})
endforeach()

# ---- build-time generators ------------------------------------------------------
# The chat filter's word list is compiled into the node array the filter walks.
set(QV_GENERATED_DIR ${CMAKE_BINARY_DIR}/Generated)
add_executable(ChatFilterTrieGen Tools/ChatFilterTrieGen.cpp Net/GameLib/ChatFilterTrie.cpp)
add_custom_command(
  OUTPUT ${QV_GENERATED_DIR}/ChatFilterWords.inc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_GENERATED_DIR}
  COMMAND ChatFilterTrieGen ${CMAKE_SOURCE_DIR}/Net/GameLib/ChatFilterWords.txt
          ${QV_GENERATED_DIR}/ChatFilterWords.inc
  DEPENDS ChatFilterTrieGen ${CMAKE_SOURCE_DIR}/Net/GameLib/ChatFilterWords.txt
  COMMENT "Compiling the chat filter's word list"
  VERBATIM)
target_sources(Net_GameLib PRIVATE ${QV_GENERATED_DIR}/ChatFilterWords.inc)
target_include_directories(Net_GameLib PRIVATE ${QV_GENERATED_DIR})

# The download dialogs' artwork is drawn by a program of ours and compressed with the
# program's own compressor (it links the base and platform libraries only, which
# never wait for anything above them).
add_executable(DownloadArtGen Tools/DownloadArtGen.cpp)
set(QV_BASE_LIBS ${QV_MODULE_LIBS})
list(FILTER QV_BASE_LIBS INCLUDE REGEX "^(Base|Platform)_")
target_link_libraries(DownloadArtGen PRIVATE "$<LINK_GROUP:RESCAN,${QV_BASE_LIBS}>" Threads::Threads ${CMAKE_DL_LIBS})
add_custom_command(
  OUTPUT ${QV_GENERATED_DIR}/DownloadArt.inc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_GENERATED_DIR}
  COMMAND DownloadArtGen ${QV_GENERATED_DIR}/DownloadArt.inc
  DEPENDS DownloadArtGen
  COMMENT "Drawing the download dialogs' artwork"
  VERBATIM)
target_sources(Game_Download PRIVATE ${QV_GENERATED_DIR}/DownloadArt.inc)
target_include_directories(Game_Download PRIVATE ${QV_GENERATED_DIR})

# The built-in font's glyph data is drawn by the dialog windows' bitmap font and
# encoded by the test fixtures' glyph encoder. The result is kept in the sources:
# only the target "regen_default_font", which nothing else depends on, rewrites it.
add_executable(FntDefaultGen EXCLUDE_FROM_ALL Tools/FntDefaultGen.cpp)
target_link_libraries(FntDefaultGen PRIVATE "$<LINK_GROUP:RESCAN,${QV_BASE_LIBS}>" Threads::Threads ${CMAKE_DL_LIBS})
add_custom_target(regen_default_font
  COMMAND FntDefaultGen ${CMAKE_SOURCE_DIR}/Engine/Gr/GrFontDefaultData.cpp
  DEPENDS FntDefaultGen
  COMMENT "Regenerating the built-in font's glyph data"
  VERBATIM)

# Caller-first seams make the module libraries refer to each other in both
# directions; a rescanned link group resolves them regardless of order.
function(qv_link_modules target)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${QV_MODULE_LIBS}>"
                        Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

include(${CMAKE_SOURCE_DIR}/cmake/QvContentPack.cmake)

# ---- the executable -------------------------------------------------------------
# The entry calls up only through the program's face, and the base and platform
# layers need nothing above them: the layers above link first, then the floor as a
# group of its own, which a linker that keeps to the order (not mold) never lets reach
# back up. The layer check (scripts/layer-check) proves it on the archives' symbols.
add_executable(Qv.exe ${QV_ENTRY_SOURCE})
set(QV_UPPER_LIBS ${QV_MODULE_LIBS})
list(REMOVE_ITEM QV_UPPER_LIBS ${QV_BASE_LIBS})
target_link_libraries(Qv.exe PRIVATE "$<LINK_GROUP:RESCAN,${QV_UPPER_LIBS}>"
                      "$<LINK_GROUP:RESCAN,${QV_BASE_LIBS}>" Threads::Threads ${CMAKE_DL_LIBS})

# ---- tests ------------------------------------------------------------------------
# The test program that holds a test folder's suites, by the folder's own name
# (Tests/Engine/Sound/Mp3: Tests_Engine_Sound_Mp3): that name, or the program that
# gathers the folder; empty when the folder holds no tests.
function(qv_test_program own outvar)
  get_property(exe GLOBAL PROPERTY QV_TEST_PROGRAM_${own})
  set(${outvar} "${exe}" PARENT_SCOPE)
endfunction()

function(qv_dir_libraries base prefix outvar)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${base}/*.cpp)
  set(dirs)
  set(unity_args)
  foreach(src ${srcs})
    get_filename_component(d ${src} DIRECTORY)
    list(APPEND dirs ${d})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${d})
    string(REPLACE "/" "_" lib ${rel})
    list(APPEND unity_args "${lib}=${src}")
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  # The fixture and peer libraries compile in unity files as the module libraries do.
  if(QV_MODULES_UNITY AND unity_args)
    qv_unity_groups(${QV_MODULES_UNITY} ${unity_args})
  endif()
  set(libs)
  foreach(d ${dirs})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${d})
    string(REPLACE "/" "_" lib ${rel})
    set(s ${srcs})
    list(FILTER s INCLUDE REGEX "^${d}/[^/]+$")
    add_library(${lib} STATIC ${s})
    if(QV_MODULES_UNITY)
      qv_unity_sources(${lib})
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${lib} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
      endif()
    endif()
    list(APPEND libs ${lib})
  endforeach()
  set(${outvar} ${libs} PARENT_SCOPE)
endfunction()

# The stand-in login-client library, which the peer program serves to the client (and
# the portal tests store in their archives).
function(qv_login_client_library name)
  add_library(${name} MODULE ${ARGN} Platform/LoginClient/LoginClient.cpp)
  target_link_libraries(${name} PRIVATE Threads::Threads)
  # Unique symbols would keep the library mapped after its unload.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
endfunction()

function(qv_peer_program peer_libs)
  add_executable(QvPeer ${ARGN} Tools/QvPeer.cpp)
  target_link_libraries(QvPeer PRIVATE "$<LINK_GROUP:RESCAN,${peer_libs}>" GTest::gtest)
  qv_link_modules(QvPeer)
  # It serves the library built beside it as the login-client library file.
  add_dependencies(QvPeer QvLoginClient)
endfunction()

# `make run` serves the release client with the peer program, so the release build
# makes it too (outside its default target) when GoogleTest, which the peers use, is there.
if(NOT QV_TESTS AND NOT QV_FUZZ)
  find_package(GTest QUIET)
  if(GTest_FOUND)
    qv_dir_libraries(${CMAKE_SOURCE_DIR}/Tests/Peers Peers QV_PEER_LIBS)
    foreach(l ${QV_PEER_LIBS})
      target_link_libraries(${l} PUBLIC GTest::gtest)
      set_target_properties(${l} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endforeach()
    qv_login_client_library(QvLoginClient EXCLUDE_FROM_ALL)
    qv_peer_program("${QV_PEER_LIBS}" EXCLUDE_FROM_ALL)
    qv_content_pack(EXCLUDE_FROM_ALL Tests/Fixtures/StringFileWriter.cpp Tests/Fixtures/ArchiveBuilder.cpp
                    Tests/Fixtures/ModelFileWriter.cpp Tests/Fixtures/ChunkFileWriter.cpp
                    Tests/Fixtures/MapFileWriter.cpp Tests/Fixtures/TerrainChunkWriter.cpp
                    Tests/Fixtures/PathChunkWriter.cpp)
  endif()
endif()

# One CTest test per GoogleTest suite of a test program, listed when ctest starts
# (cmake/QvSuiteTests.cmake says why). Tests/SlowSuites.txt names the suites that
# should start first.
# Test programs start once per suite, and a position-independent program of this size
# spends most of its start-up applying about a million relocations (the sanitizers'
# metadata, vtables): linked at a fixed address they are resolved by the linker. The
# objects stay position-independent, so the libraries' objects are shared with the
# client's own link.
function(qv_test_link_fixed target)
  target_link_options(${target} PRIVATE -no-pie)
endfunction()

function(qv_suite_tests exe)
  # Programs whose suites still lean on what another left behind keep one suite a process
  # (Tests/UnbatchedPrograms.txt; `make whole-programs` shows which still need it).
  set(batch ${QV_TEST_BATCH})
  file(STRINGS ${CMAKE_SOURCE_DIR}/Tests/UnbatchedPrograms.txt unbatched REGEX "^[^#]")
  if(exe IN_LIST unbatched)
    set(batch 1)
  endif()
  # Named after the batch size, so that a new size makes the lists anew.
  set(base "${CMAKE_BINARY_DIR}/${exe}_suites_b${batch}")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"if(EXISTS \"$<TARGET_FILE:${exe}>\")
  set(QV_SUITE_EXE \"$<TARGET_FILE:${exe}>\")
  set(QV_SUITE_FILE \"${base}.cmake\")
  set(QV_SUITE_WORKDIR \"${CMAKE_BINARY_DIR}\")
  set(QV_SUITE_ENV \"QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}\")
  set(QV_SUITE_COSTS \"${QV_SLOW_SUITES}\")
  set(QV_SUITE_BATCH \"${batch}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/QvSuiteTests.cmake\")
else()
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
  # The list is made as soon as the program is linked, beside the rest of the build,
  # rather than one program after another when ctest starts.
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DQV_SUITE_EXE=$<TARGET_FILE:${exe}>" "-DQV_SUITE_FILE=${base}.cmake"
            "-DQV_SUITE_WORKDIR=${CMAKE_BINARY_DIR}" "-DQV_SUITE_COSTS=${QV_SLOW_SUITES}"
            "-DQV_SUITE_ENV=QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "-DQV_SUITE_BATCH=${batch}"
            -DQV_SUITE_LIST_ONLY=ON
            -P ${CMAKE_SOURCE_DIR}/cmake/QvSuiteTests.cmake
    VERBATIM)
endfunction()

if(QV_TESTS AND NOT QV_FUZZ)
  find_package(GTest REQUIRED)
  enable_testing()

  add_library(Tests_Support STATIC
    Tests/Support/TestSupport.cpp Tests/Support/TestMain.cpp)
  target_link_libraries(Tests_Support PUBLIC GTest::gtest GTest::gmock)

  qv_dir_libraries(${CMAKE_SOURCE_DIR}/Tests/Fixtures Fixtures QV_FIXTURE_LIBS)
  qv_dir_libraries(${CMAKE_SOURCE_DIR}/Tests/Peers Peers QV_PEER_LIBS)
  foreach(l ${QV_FIXTURE_LIBS} ${QV_PEER_LIBS})
    target_link_libraries(${l} PUBLIC GTest::gtest)
    # The writers of test data and the test servers keep both sanitizers, but their
    # address checks are calls and their scopes are not poisoned, as in the suites'
    # own sources below: the model writer's long builders of records compile in three
    # quarters of the time, and every overflow of their buffers is still caught.
    if(QV_SANITIZE)
      target_compile_options(${l} PRIVATE -fno-sanitize-address-use-after-scope
        --param=asan-instrumentation-with-call-threshold=0)
    endif()
  endforeach()
  # Pictures drawn by the OpenGL executor are compared with their goldens within a
  # tolerance, which reads the golden PNG.
  find_library(QV_TEST_PNG png REQUIRED)
  target_link_libraries(Tests_Fixtures PUBLIC ${QV_TEST_PNG})

  add_library(Tests_Pch OBJECT Tests/Support/Pch.cpp)
  target_link_libraries(Tests_Pch PUBLIC GTest::gtest GTest::gmock)
  # With the standard headers a hundred suites include beside it, parsed once too.
  target_precompile_headers(Tests_Pch PUBLIC Tests/Support/Pch.h <chrono> <filesystem> <fstream> <thread>)
  # The suites' own code (GoogleTest's expanded macros, mostly) compiles in half the
  # time unoptimised and runs a small share of each test; the code under test keeps
  # its optimisation. The precompiled header must be built with the same flags.
  if(QV_TESTS_UNOPTIMISED)
    target_compile_options(Tests_Pch PRIVATE -O0)
  endif()
  # The suites' own sources keep the address sanitizer but not the undefined-behaviour
  # one, whose checks on GoogleTest's expanded macros cost a third of their compile time
  # and much of each test program's start-up (its per-check records). The code under
  # test, the fixtures and the peers keep both. Unoptimised, every temporary of an
  # expanded macro is a stack object the address sanitizer poisons at its scope's end
  # and every access gets its check inline: without the scope poisoning, and with the
  # checks as calls, the suites compile in about two thirds of the time, and every
  # overflow of their buffers is still caught (a use after a scope ended is caught in
  # the code under test only).
  if(QV_SANITIZE)
    set(QV_TEST_SOURCE_SANITIZE -fno-sanitize=undefined -fno-sanitize-address-use-after-scope
        --param=asan-instrumentation-with-call-threshold=0)
    target_compile_options(Tests_Pch PRIVATE ${QV_TEST_SOURCE_SANITIZE})
  endif()

  file(GLOB_RECURSE test_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Tests/*.cpp)
  list(FILTER test_srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/Tests/(Support|Fixtures|Peers)/")
  # Every test program links nearly the whole system (the start-up tables reach it), so
  # a link costs about eight seconds of a core whatever the program holds, and the small
  # folders' programs were mostly link. A folder named here gathers the test folders
  # below it into one program named after it, but for those named here themselves; a
  # folder with no named folder above it is a program of its own. Each suite still runs
  # in a process of its own (cmake/QvSuiteTests.cmake), so suites of one program meet
  # only in its static start-up. Kept apart: programs with process-wide set-up of their
  # own (the desktop tests' X server), and those whose suites share names with
  # another's. qv_test_program gives the program of a folder's old name.
  set(QV_TEST_PROGRAM_ROOTS
    Tests/Base/Os/Posix
    Tests/Engine/Gr Tests/Engine/Gr/Dx9 Tests/Engine/Gr/Img
    Tests/Engine/Map Tests/Engine/Map/Environment Tests/Engine/Map/Path Tests/Engine/Map/Props
    Tests/Engine/Map/Terrain Tests/Engine/Map/Zones
    Tests/Engine/Services
    Tests/Engine/Sound
    Tests/Game Tests/Game/Account Tests/Game/AgentView Tests/Game/Char Tests/Game/Composite
    Tests/Game/Const Tests/Game/Download Tests/Game/Item Tests/Game/Main Tests/Game/Mission
    Tests/Game/Net/Cli Tests/Game/Pref
    Tests/Game/Ui Tests/Game/Ui/Char Tests/Game/Ui/CharCreate Tests/Game/Ui/Controls
    Tests/Game/Ui/Loading Tests/Game/Ui/Login Tests/Game/Ui/Root
    Tests/Net
    Tests/Platform Tests/Platform/WindowDesktop Tests/Game/Main/Desktop
  )
  set(test_dirs)
  set(test_programs)
  foreach(src ${test_srcs})
    get_filename_component(d ${src} DIRECTORY)
    list(APPEND test_dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES test_dirs)
  foreach(d ${test_dirs})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${d})
    set(root ${rel})
    while(NOT root IN_LIST QV_TEST_PROGRAM_ROOTS AND root MATCHES "/")
      get_filename_component(root ${root} DIRECTORY)
    endwhile()
    if(NOT root IN_LIST QV_TEST_PROGRAM_ROOTS)
      set(root ${rel})
    endif()
    string(REPLACE "/" "_" own ${rel})
    string(REPLACE "/" "_" exe ${root})
    set(QV_TEST_PROGRAM_${own} ${exe})
    set_property(GLOBAL PROPERTY QV_TEST_PROGRAM_${own} ${exe})
    list(APPEND test_programs ${exe})
    list(APPEND test_program_dirs_${exe} ${d})
  endforeach()
  list(REMOVE_DUPLICATES test_programs)
  # Tests/SlowSuites.txt as the suites' lists read it, a gathered folder's old program
  # name in its rows read as its program's (rows written before a gathering still count).
  set(QV_SLOW_SUITES ${CMAKE_BINARY_DIR}/SlowSuites.txt)
  file(STRINGS ${CMAKE_SOURCE_DIR}/Tests/SlowSuites.txt slow_rows REGEX "^[^#]")
  set(slow_text "")
  foreach(row IN LISTS slow_rows)
    if(row MATCHES "^(Tests_[A-Za-z0-9_]+)(\\..*)$")
      set(slow_rest "${CMAKE_MATCH_2}")
      if(QV_TEST_PROGRAM_${CMAKE_MATCH_1})
        set(row "${QV_TEST_PROGRAM_${CMAKE_MATCH_1}}${slow_rest}")
      endif()
    endif()
    string(APPEND slow_text "${row}\n")
  endforeach()
  set(slow_old "")
  if(EXISTS ${QV_SLOW_SUITES})
    file(READ ${QV_SLOW_SUITES} slow_old)
  endif()
  if(NOT slow_old STREQUAL slow_text)
    file(WRITE ${QV_SLOW_SUITES} "${slow_text}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Tests/SlowSuites.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Tests/UnbatchedPrograms.txt)
  # Each program's sources compile in unity files of up to QV_TESTS_UNITY sources: the
  # suites' own code is mostly the same GoogleTest and library templates, generated once
  # per file and unity file, not once per source. scripts/unity-groups keeps sources that
  # define the same file-local names apart. The groups are made when CMake configures
  # (a test source added or removed does that); an edit that gives two sources of one
  # group the same name fails to compile, naming both: `cmake --preset dev` regroups.
  # A suite whose code after its includes sits in a namespace named after its file
  # (FooTest.cpp: "namespace FooTestLocal") meets no other source's names, so it joins
  # any group; each unit costs about eight seconds of a core before its first test.
  if(QV_TESTS_UNITY)
    set(QV_UNITY_ARGS)
    foreach(src ${test_srcs})
      get_filename_component(d ${src} DIRECTORY)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${d})
      string(REPLACE "/" "_" own ${rel})
      list(APPEND QV_UNITY_ARGS "${QV_TEST_PROGRAM_${own}}=${src}")
    endforeach()
    qv_unity_groups(${QV_TESTS_UNITY} ${QV_UNITY_ARGS})
  endif()
  foreach(exe ${test_programs})
    set(s)
    foreach(d ${test_program_dirs_${exe}})
      set(in_dir ${test_srcs})
      list(FILTER in_dir INCLUDE REGEX "^${d}/[^/]+$")
      list(APPEND s ${in_dir})
    endforeach()
    add_executable(${exe} ${s})
    target_precompile_headers(${exe} REUSE_FROM Tests_Pch)
    if(QV_TESTS_UNITY)
      qv_unity_sources(${exe})
      # Fixtures in anonymous namespaces are the suites' normal form; in a unity file
      # GCC takes them for a header's and warns that the tests derive from them.
      target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
    endif()
    if(QV_TESTS_UNOPTIMISED)
      target_compile_options(${exe} PRIVATE -O0)
    endif()
    target_compile_options(${exe} PRIVATE ${QV_TEST_SOURCE_SANITIZE})
    target_link_libraries(${exe} PRIVATE
      "$<LINK_GROUP:RESCAN,Tests_Support;${QV_FIXTURE_LIBS};${QV_PEER_LIBS}>"
      GTest::gtest GTest::gmock)
    qv_link_modules(${exe})
    qv_test_link_fixed(${exe})
    qv_suite_tests(${exe})
  endforeach()
  # The picture device's tests read presented frames back with an independent PNG reader.
  find_library(QV_TEST_PNG png REQUIRED)
  qv_test_program(Tests_Platform_D3d9 program)
  target_link_libraries(${program} PRIVATE ${QV_TEST_PNG})
  # Golden-picture suites drawn again by the OpenGL executor (Tests/OpenGlSuites.txt says
  # which and why some are left out). Without EGL the forced executor falls back to the
  # rasteriser, which matches its own goldens, so these pass on a machine without GL too.
  file(STRINGS ${CMAKE_SOURCE_DIR}/Tests/OpenGlSuites.txt opengl_suites REGEX "^[^#]")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Tests/OpenGlSuites.txt)
  foreach(row IN LISTS opengl_suites)
    if(NOT row MATCHES "^([^ ]+) +([^ ]+) +([^ ]+)$")
      message(FATAL_ERROR "Tests/OpenGlSuites.txt: not a program, name and filter: ${row}")
    endif()
    set(opengl_program ${CMAKE_MATCH_1})
    if(QV_TEST_PROGRAM_${CMAKE_MATCH_1})
      set(opengl_program ${QV_TEST_PROGRAM_${CMAKE_MATCH_1}})
    endif()
    set(opengl_name ${opengl_program}.OpenGl.${CMAKE_MATCH_2})
    set(opengl_filter ${CMAKE_MATCH_3})
    if(TARGET ${opengl_program})
      add_test(NAME ${opengl_name} COMMAND ${opengl_program} --gtest_filter=${opengl_filter}
               WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
      set_tests_properties(${opengl_name} PROPERTIES ENVIRONMENT
                           "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QV_D3D9_EXECUTOR=opengl;LP_NUM_THREADS=2")
    endif()
  endforeach()

  # The presenter's tests read the desktop back with Xlib and press keys with XTest;
  # nothing but that test program links them (the presenter loads SDL2 at run time).
  qv_test_program(Tests_Platform_WindowDesktop program)
  if(program)
    find_library(QV_TEST_X11 X11 REQUIRED)
    find_library(QV_TEST_XTST Xtst REQUIRED)
    target_link_libraries(${program} PRIVATE ${QV_TEST_X11} ${QV_TEST_XTST})
  endif()

  # A tiny outside library (a C file, so no test folder picks it up), written out and
  # loaded by the network client's loader tests from beside the test programs.
  add_library(Tests_SampleLib MODULE Tests/Fixtures/SampleLib/SampleLib.c)
  # The stand-in login-client library, whole and lacking one function, which the
  # portal tests store in their archive as the library's file.
  qv_login_client_library(QvLoginClient)
  qv_login_client_library(QvLoginClientLacking)
  target_compile_definitions(QvLoginClientLacking PRIVATE LOGIN_CLIENT_LACKS_CANCEL)
  # The EAX stand-in OpenAL library over the system's, whole and without
  # "alSpeedOfSound", bound by the sound engine's OpenAL tests from beside them.
  add_library(QvEax SHARED Platform/Eax/PlatEax.cpp)
  add_library(QvEaxLacking SHARED Platform/Eax/PlatEax.cpp)
  target_compile_definitions(QvEaxLacking PRIVATE PLAT_EAX_LACKS_SPEED_OF_SOUND)
  foreach(l QvEax QvEaxLacking)
    target_link_libraries(${l} PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${l} PRIVATE -fno-gnu-unique)
    endif()
  endforeach()
  # The stand-in interactive-music library, whole and without one export each; the
  # sound tests copy it as "ds_Veldrun.dll" into the folder their registry names.
  add_library(QvArtistry MODULE Platform/Artistry/PlatArtistry.cpp)
  add_library(QvArtistryNoVolume MODULE Platform/Artistry/PlatArtistry.cpp)
  target_compile_definitions(QvArtistryNoVolume PRIVATE PLAT_ARTISTRY_LACKS_GET_VOLUME)
  add_library(QvArtistryNoDestroy MODULE Platform/Artistry/PlatArtistry.cpp)
  target_compile_definitions(QvArtistryNoDestroy PRIVATE PLAT_ARTISTRY_LACKS_DESTROY)
  foreach(l QvArtistry QvArtistryNoVolume QvArtistryNoDestroy)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${l} PRIVATE -fno-gnu-unique)
    endif()
  endforeach()
  qv_test_program(Tests_Engine_Sound program)
  if(program)
    add_dependencies(${program} QvArtistry QvArtistryNoVolume QvArtistryNoDestroy)
  endif()
  # The stand-in path-finding library, whole, without its factory export and without its
  # path entries; the map tests copy a build as "PathEngine.dll" into a folder of their own.
  add_library(QvPathEngine MODULE Platform/PathEngine/PlatPathEngine.cpp)
  add_library(QvPathEngineNoOrdinal MODULE Platform/PathEngine/PlatPathEngine.cpp)
  target_compile_definitions(QvPathEngineNoOrdinal PRIVATE PLAT_PE_NO_ORDINAL)
  add_library(QvPathEngineNoPaths MODULE Platform/PathEngine/PlatPathEngine.cpp)
  target_compile_definitions(QvPathEngineNoPaths PRIVATE PLAT_PE_NO_PATHS)
  foreach(l QvPathEngine QvPathEngineNoOrdinal QvPathEngineNoPaths)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${l} PRIVATE -fno-gnu-unique)
    endif()
  endforeach()
  qv_test_program(Tests_Engine_Map_PathEngine program)
  if(program)
    add_dependencies(${program} QvPathEngine QvPathEngineNoOrdinal QvPathEngineNoPaths)
  endif()
  qv_test_program(Tests_External_Src_Tonal program)
  if(program)
    add_dependencies(${program} QvEax QvEaxLacking)
  endif()
  qv_test_program(Tests_Game_Net_Cli program)
  if(program)
    add_dependencies(${program} Tests_SampleLib QvLoginClient QvLoginClientLacking)
  endif()
  qv_test_program(Tests_Game_Ui_Login_EndToEnd program)
  if(program)
    add_dependencies(${program} QvLoginClient)
  endif()
  # The mission client's end-to-end test logs in with a password through it.
  qv_test_program(Tests_Game_Mission program)
  if(program)
    add_dependencies(${program} QvLoginClient)
  endif()
  qv_test_program(Tests_Game_Ui_Game_EndToEnd program)
  if(program)
    add_dependencies(${program} QvLoginClient)
  endif()

  # The file, authentication and game peers as a program for runs of the whole client;
  # built beside the tests and never linked into Qv.exe.
  qv_peer_program("${QV_PEER_LIBS}")
  # The whole-process tests start the client and the peer program some hundred times:
  # linked at a fixed address in the test build too, each start skips the relocations
  # that were a tenth of its CPU time. The release build's client stays position-independent.
  qv_test_link_fixed(QvPeer)
  qv_test_link_fixed(Qv.exe)
  qv_content_pack()
  target_link_libraries(Tools_ContentPack PUBLIC "$<LINK_GROUP:RESCAN,Tests_Support;${QV_FIXTURE_LIBS}>")
  # The sample content set written once a build beside the peer program, which reads it
  # at each start instead of making it again (the whole-process tests start it some
  # forty times; under the sanitizers making the set is a third of a start). Written
  # after the peer program is linked: the peer takes only a set newer than itself.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/ContentPackSet/index
                     COMMAND ContentPack ${CMAKE_BINARY_DIR}/ContentPackSet >/dev/null
                     DEPENDS ContentPack QvPeer
                     COMMENT "Writing the sample content set beside the peer program")
  add_custom_target(ContentPackSet DEPENDS ${CMAKE_BINARY_DIR}/ContentPackSet/index)
  qv_test_program(Tests_Game_Main program)
  if(program)
    add_dependencies(${program} QvPeer ContentPackSet)
    target_link_libraries(${program} PRIVATE Tools_ContentPack)
  endif()
  # The whole client on a private X server: Xlib reads back what a window manager sees,
  # and XTest types as a player does.
  qv_test_program(Tests_Game_Main_Desktop program)
  if(program)
    add_dependencies(${program} QvPeer ContentPackSet Qv.exe)
    find_library(QV_TEST_X11 X11 REQUIRED)
    find_library(QV_TEST_XTST Xtst REQUIRED)
    # The content set's own sounds are what a click must sound like.
    target_link_libraries(${program} PRIVATE ${QV_TEST_X11} ${QV_TEST_XTST} Tools_ContentPack)
  endif()

  # The model file dump command, built beside the tests (the model tests run it on a
  # writer-made archive and loose file); never linked into Qv.exe.
  add_executable(ModelDump Tools/ModelDump.cpp)
  qv_link_modules(ModelDump)
  qv_test_program(Tests_Engine_Model program)
  if(program)
    add_dependencies(${program} ModelDump)
  endif()

  # The golden pictures' rewriter (scripts/golden-recompress builds and runs it): the
  # tests' PNG writer behind a command; never linked into Qv.exe.
  add_executable(PngRewrite EXCLUDE_FROM_ALL Tools/PngRewrite.cpp)
  qv_link_modules(PngRewrite)
endif()

# ---- fuzz targets ----------------------------------------------------------------
set(fuzz_decls "")
set(fuzz_rows "")
# Targets that drive a message connection encrypt their input with the peer's cipher.
set(QV_FUZZ_PEER_TARGETS AuthCmd GameCmd msgconn AgentMsg CharCli)
list(APPEND QV_FUZZ_PEER_TARGETS PartyMsgs)
list(APPEND QV_FUZZ_PEER_TARGETS GuildMsgs)
list(APPEND QV_FUZZ_PEER_TARGETS PartySearchMsgs)
list(APPEND QV_FUZZ_PEER_TARGETS UiPartyRows)
list(APPEND QV_FUZZ_PEER_TARGETS GadgetMsgs)
list(APPEND QV_FUZZ_PEER_TARGETS MissionSubMsgs)
list(APPEND QV_FUZZ_PEER_TARGETS ItemMsgs TradeMsgs MissionCache MissionManifest MissionMsgs ReconnectRecord UiError)
set(QV_FUZZ_PEER_SOURCES ${CMAKE_SOURCE_DIR}/Tests/Peers/PeerConstData.cpp
    ${CMAKE_SOURCE_DIR}/Tests/Peers/PeerCrypt.cpp)
file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Fuzz/*.cpp)
foreach(src ${fuzz_srcs})
  get_filename_component(name ${src} NAME_WE)
  if(QV_FUZZ)
    add_executable(Fuzz_${name} ${src})
    target_link_options(Fuzz_${name} PRIVATE -fsanitize=fuzzer)
    if(name IN_LIST QV_FUZZ_PEER_TARGETS)
      target_sources(Fuzz_${name} PRIVATE ${QV_FUZZ_PEER_SOURCES})
    endif()
    qv_link_modules(Fuzz_${name})
  elseif(QV_TESTS)
    # Every target goes into one replay program, its entry points renamed after its
    # file: the replay main needs the whole system's start-up, and linking that once
    # per target made the sanitizer build many gigabytes larger.
    set_source_files_properties(${src} PROPERTIES COMPILE_DEFINITIONS
      "LLVMFuzzerTestOneInput=QvFuzzOne_${name};LLVMFuzzerInitialize=QvFuzzInit_${name}")
    string(APPEND fuzz_decls "extern \"C\" int QvFuzzOne_${name}(const uint8_t*, size_t);\n"
           "extern \"C\" __attribute__((weak)) int QvFuzzInit_${name}(int*, char***);\n")
    string(APPEND fuzz_rows "    {\"${name}\", QvFuzzOne_${name}, QvFuzzInit_${name}},\n")
    add_test(NAME Fuzz_${name}.replay
             COMMAND FuzzReplay ${name} ${CMAKE_SOURCE_DIR}/Fuzz/corpus/${name})
  endif()
endforeach()
if(QV_TESTS AND NOT QV_FUZZ)
  file(GENERATE OUTPUT ${QV_GENERATED_DIR}/FuzzReplayTable.cpp CONTENT
"// Made by the build from the list of fuzz targets.
#include \"Tests/Support/FuzzReplay.h\"

${fuzz_decls}
const FuzzReplayTarget g_fuzzReplayTargets[] = {
${fuzz_rows}};
const unsigned g_fuzzReplayTargetCount = sizeof(g_fuzzReplayTargets) / sizeof(g_fuzzReplayTargets[0]);
")
  # The targets compile in unity files as the module libraries do, each include between
  # the macros that give its entry points their names (scripts/unity-groups sets those
  # names aside).
  set(fuzz_replay_srcs ${fuzz_srcs})
  if(QV_MODULES_UNITY)
    set(fuzz_args)
    foreach(src ${fuzz_srcs})
      list(APPEND fuzz_args "FuzzReplay=${src}")
    endforeach()
    find_program(QV_PYTHON3 python3 REQUIRED)
    execute_process(COMMAND ${QV_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/unity-groups
                            --renamed=LLVMFuzzerTestOneInput,LLVMFuzzerInitialize ${QV_MODULES_UNITY} ${fuzz_args}
                    OUTPUT_VARIABLE rows RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "scripts/unity-groups failed (${rc})")
    endif()
    string(REPLACE "\n" ";" rows "${rows}")
    set(fuzz_groups)
    foreach(row ${rows})
      if(row MATCHES "^FuzzReplay ([0-9]+) (.+)$")
        list(APPEND fuzz_groups ${CMAKE_MATCH_1})
        list(APPEND fuzz_group_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES fuzz_groups)
    foreach(group ${fuzz_groups})
      list(LENGTH fuzz_group_${group} count)
      if(count LESS 2)
        continue()
      endif()
      set(text "// Made by the build from scripts/unity-groups: these fuzz targets compile together.\n")
      foreach(src ${fuzz_group_${group}})
        get_filename_component(name ${src} NAME_WE)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
        string(APPEND text "#define LLVMFuzzerTestOneInput QvFuzzOne_${name}\n"
               "#define LLVMFuzzerInitialize QvFuzzInit_${name}\n"
               "#include \"${rel}\"\n"
               "#undef LLVMFuzzerTestOneInput\n"
               "#undef LLVMFuzzerInitialize\n")
        list(REMOVE_ITEM fuzz_replay_srcs ${src})
      endforeach()
      file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/Unity/FuzzReplay_${group}.cpp CONTENT "${text}")
      list(APPEND fuzz_replay_srcs ${CMAKE_BINARY_DIR}/Unity/FuzzReplay_${group}.cpp)
    endforeach()
  endif()
  add_executable(FuzzReplay ${fuzz_replay_srcs} Tests/Support/FuzzReplayMain.cpp
                 ${QV_GENERATED_DIR}/FuzzReplayTable.cpp ${QV_FUZZ_PEER_SOURCES})
  if(QV_MODULES_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(FuzzReplay PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  # The targets' own code splits the input and calls the code under test, which keeps its
  # optimisation and both sanitizers: like the suites' own sources, it compiles
  # unoptimised with the lighter address checks, in half the time (the fuzz build
  # proper, with clang, keeps every check on it).
  if(QV_TESTS_UNOPTIMISED)
    target_compile_options(FuzzReplay PRIVATE -O0)
  endif()
  target_compile_options(FuzzReplay PRIVATE ${QV_TEST_SOURCE_SANITIZE})
  qv_link_modules(FuzzReplay)
  qv_test_link_fixed(FuzzReplay)
  # The fuzz build compiles with clang; its headers are parsed with clang here (seconds,
  # not a second build), so a construct only GCC takes fails the test command.
  add_test(NAME ClangSyntax COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/clang-syntax)
  set_tests_properties(ClangSyntax PROPERTIES SKIP_RETURN_CODE 77)
  # The base and platform layers stand on nothing above them: no include of a higher
  # layer in their sources, no call into one from their libraries.
  add_test(NAME LayerCheck COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/layer-check ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  # The tests added here (not a test program's suites) that Tests/SlowSuites.txt names
  # start first on a clean build too.
  file(STRINGS ${QV_SLOW_SUITES} slow_rows REGEX "^[^#]")
  foreach(row IN LISTS slow_rows)
    if(row MATCHES "^([^ ]+) +([0-9.]+)$")
      set(slow_name "${CMAKE_MATCH_1}")
      set(slow_cost "${CMAKE_MATCH_2}")
      if(TEST "${slow_name}")
        set_tests_properties("${slow_name}" PROPERTIES COST ${slow_cost})
      endif()
    endif()
  endforeach()
endif()

# ---- benchmarks ------------------------------------------------------------------
# A benchmark built whole takes the tests' fixture sources it needs (the release tree has
# no fixture library). Where benchmarks are only compiled, the test build's fixture
# library compiles those sources already: once is enough.
function(qv_bench_fixtures target)
  if(QV_BENCH_LINK)
    list(TRANSFORM ARGN PREPEND "${CMAKE_SOURCE_DIR}/Tests/Fixtures/")
    target_sources(${target} PRIVATE ${ARGN})
  endif()
endfunction()
# The first header a benchmark includes unconditionally that is not installed, or
# nothing: the test build checks a benchmark only where all its headers are there, since
# the reference libraries beside which the benchmarks run are installed by `make bench`.
# Headers included under a condition (#if, #ifdef) follow the condition's own test.
function(qv_bench_missing_header src out)
  file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|endif|include)")
  set(depth 0)
  set(${out} "" PARENT_SCOPE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*if")
      math(EXPR depth "${depth} + 1")
    elseif(line MATCHES "^[ \t]*#[ \t]*endif")
      math(EXPR depth "${depth} - 1")
    elseif(depth EQUAL 0 AND line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(header ${CMAKE_MATCH_1})
      # The standard library's headers have no extension and no folder.
      if(header MATCHES "[./]")
        string(MAKE_C_IDENTIFIER "${header}" var)
        find_file(QV_BENCH_HEADER_${var} ${header}
                  PATHS ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} PATH_SUFFIXES "" pixman-1 bullet)
        if(NOT QV_BENCH_HEADER_${var})
          set(${out} ${header} PARENT_SCOPE)
          return()
        endif()
      endif()
    endif()
  endforeach()
endfunction()
# What a benchmark's check compiles with beyond its source, as one string: benchmarks
# whose strings are the same can be checked in one unit.
function(qv_bench_settings target out)
  set(key)
  foreach(prop COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES LINK_LIBRARIES SOURCES
               EXCLUDE_FROM_ALL)
    get_target_property(value ${target} ${prop})
    if(prop STREQUAL "SOURCES")
      list(LENGTH value value)
    endif()
    string(APPEND key "${prop}=${value};")
  endforeach()
  set(${out} "${key}" PARENT_SCOPE)
endfunction()
if(QV_BENCH AND NOT QV_FUZZ)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    # Reference libraries the benchmarks compare against; whichever are installed.
    set(QV_BENCH_REFS)
    foreach(ref z deflate zstd lz4 ssl crypto nettle gmp lmdb sqlite3 squish uv openal pixman-1 mpg123 mad rubberband SoundTouch turbojpeg embree3 geos_c)
      find_library(QV_REF_${ref} ${ref})
      if(QV_REF_${ref})
        list(APPEND QV_BENCH_REFS ${QV_REF_${ref}})
      endif()
    endforeach()
    find_path(QV_PIXMAN_INCLUDE pixman.h PATH_SUFFIXES pixman-1)
    file(GLOB bench_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Bench/*.cpp)
    set(QV_BENCH_TARGETS)
    set(bench_skipped)
    if(NOT QV_BENCH_LINK)
      # Where the benchmarks are only checked, Google Benchmark's header is parsed once
      # for all of them.
      file(CONFIGURE OUTPUT ${QV_GENERATED_DIR}/BenchPch.cpp
           CONTENT "// Carrier of the benchmarks' precompiled header.\n")
      add_library(Bench_Pch OBJECT ${QV_GENERATED_DIR}/BenchPch.cpp)
      target_link_libraries(Bench_Pch PRIVATE benchmark::benchmark)
      target_compile_options(Bench_Pch PRIVATE -O0 -g0 -fno-sanitize=all)
      target_precompile_headers(Bench_Pch PRIVATE <benchmark/benchmark.h> <vector>)
    endif()
    foreach(src ${bench_srcs})
      get_filename_component(name ${src} NAME_WE)
      if(NOT QV_BENCH_LINK)
        qv_bench_missing_header(${src} missing)
        if(missing)
          list(APPEND bench_skipped "Bench_${name} (${missing})")
          continue()
        endif()
      endif()
      if(QV_BENCH_LINK)
        add_executable(Bench_${name} ${src})
        target_link_libraries(Bench_${name} PRIVATE benchmark::benchmark ${QV_BENCH_REFS})
        qv_link_modules(Bench_${name})
      else()
        # Checked by the compiler, so a change that breaks a benchmark fails the build,
        # but neither linked nor compiled to code: the test build never runs them, and
        # seventy programs that each hold the whole system, built with the sanitizers,
        # cost it a third of its time. The release build compiles and links them whole.
        add_library(Bench_${name} OBJECT ${src})
        target_link_libraries(Bench_${name} PRIVATE benchmark::benchmark)
        target_compile_options(Bench_${name} PRIVATE -O0 -g0 -fno-sanitize=all)
        target_precompile_headers(Bench_${name} REUSE_FROM Bench_Pch)
        set_target_properties(Bench_${name} PROPERTIES
          CXX_COMPILER_LAUNCHER "sh;${CMAKE_SOURCE_DIR}/scripts/syntax-only")
      endif()
      if(QV_PIXMAN_INCLUDE)
        target_include_directories(Bench_${name} SYSTEM PRIVATE ${QV_PIXMAN_INCLUDE})
      endif()
      list(APPEND QV_BENCH_TARGETS Bench_${name})
      if(NOT QV_BENCH_LINK AND NOT DEFINED QV_BENCH_PLAIN)
        qv_bench_settings(Bench_${name} QV_BENCH_PLAIN)
      endif()
    endforeach()
    if(bench_skipped)
      list(JOIN bench_skipped ", " skipped)
      message(STATUS "Benchmarks not checked, their reference libraries are not installed "
                     "(`make bench` installs them): ${skipped}")
    endif()
    # The text benchmark renders the same glyphs with FreeType beside ours (never
    # linked into Qv.exe); without FreeType it runs our side alone.
    find_package(Freetype QUIET)
    if(TARGET Bench_GrFontBench AND FREETYPE_FOUND)
      target_link_libraries(Bench_GrFontBench PRIVATE Freetype::Freetype)
      target_compile_definitions(Bench_GrFontBench PRIVATE QV_BENCH_FREETYPE=1)
    endif()
    # The mesh reduction runs beside meshoptimizer's simplifier.
    find_library(QV_MESHOPT meshoptimizer)
    if(TARGET Bench_MeshReduce AND QV_MESHOPT)
      target_link_libraries(Bench_MeshReduce PRIVATE ${QV_MESHOPT})
      target_compile_definitions(Bench_MeshReduce PRIVATE QV_BENCH_MESHOPT=1)
    endif()
    # The terrain's triangulation runs beside the same simplifier.
    if(TARGET Bench_TerrainTriangulate AND QV_MESHOPT)
      target_link_libraries(Bench_TerrainTriangulate PRIVATE ${QV_MESHOPT})
      target_compile_definitions(Bench_TerrainTriangulate PRIVATE QV_BENCH_MESHOPT=1)
    endif()
    # ... and beside OpenMesh's quadric decimater.
    find_path(QV_OPENMESH_INCLUDE OpenMesh/Tools/Decimater/DecimaterT.hh)
    find_library(QV_OPENMESH_CORE OpenMeshCore)
    find_library(QV_OPENMESH_TOOLS OpenMeshTools)
    if(TARGET Bench_MeshReduce AND QV_OPENMESH_INCLUDE AND QV_OPENMESH_CORE AND QV_OPENMESH_TOOLS)
      target_include_directories(Bench_MeshReduce SYSTEM PRIVATE ${QV_OPENMESH_INCLUDE})
      target_link_libraries(Bench_MeshReduce PRIVATE ${QV_OPENMESH_TOOLS} ${QV_OPENMESH_CORE})
      target_compile_definitions(Bench_MeshReduce PRIVATE QV_BENCH_OPENMESH=1)
      # Its property containers trip GCC 12's flow analysis inside the standard library.
      target_compile_options(Bench_MeshReduce PRIVATE -Wno-maybe-uninitialized)
    endif()
    # The model expansion runs on files made by the tests' model file writer (built into
    # the program, since the release preset has no test fixtures), beside meshoptimizer's
    # buffer decoders.
    if(TARGET Bench_ModelBloat)
      qv_bench_fixtures(Bench_ModelBloat ModelFileWriter.cpp ChunkFileWriter.cpp ArchiveBuilder.cpp)
      if(QV_MESHOPT)
        target_link_libraries(Bench_ModelBloat PRIVATE ${QV_MESHOPT})
        target_compile_definitions(Bench_ModelBloat PRIVATE QV_BENCH_MESHOPT=1)
      endif()
    endif()
    # The game view's frame draws on the tests' recording back-end entry, over a map made
    # by the tests' map writer (both built in, as for ModelBloat).
    if(TARGET Bench_GmViewBench)
      qv_bench_fixtures(Bench_GmViewBench GrRecordingEntry.cpp MapFileWriter.cpp ChunkFileWriter.cpp
                        TerrainChunkWriter.cpp)
    endif()
    # The dolls draw on the tests' recording back-end entry, their figure written by the
    # tests' model file writer (both built in).
    if(TARGET Bench_GmDollBench)
      qv_bench_fixtures(Bench_GmDollBench GrRecordingEntry.cpp ModelFileWriter.cpp ChunkFileWriter.cpp
                        ArchiveBuilder.cpp)
    endif()
    # The effects bar's frame draws on the tests' recording back-end entry (built in).
    if(TARGET Bench_GmEffectBench)
      qv_bench_fixtures(Bench_GmEffectBench GrRecordingEntry.cpp)
    endif()
    # The number floaters draw on the tests' recording entry as well.
    if(TARGET Bench_AtFloatersBench)
      qv_bench_fixtures(Bench_AtFloatersBench GrRecordingEntry.cpp)
    endif()
    # So do the compass's dots, drawers and minimap.
    if(TARGET Bench_CompassBench)
      qv_bench_fixtures(Bench_CompassBench GrRecordingEntry.cpp)
    endif()
    # So do the name plates, party marks and speech bubbles.
    if(TARGET Bench_AtNamePlatesBench)
      qv_bench_fixtures(Bench_AtNamePlatesBench GrRecordingEntry.cpp)
    endif()
    # The status panels draw on the tests' recording back-end entry (built in, as for
    # ModelBloat).
    if(TARGET Bench_GmAgentStatusBench)
      qv_bench_fixtures(Bench_GmAgentStatusBench GrRecordingEntry.cpp)
    endif()
    # The composite rebuild runs on pieces made by the tests' model file writer (built
    # in, as for ModelBloat), beside assimp's vertex joining and mesh merging.
    if(TARGET Bench_ModelCombine)
      qv_bench_fixtures(Bench_ModelCombine ModelFileWriter.cpp ChunkFileWriter.cpp ArchiveBuilder.cpp)
      find_path(QV_ASSIMP_INCLUDE assimp/BaseImporter.h)
      find_library(QV_ASSIMP assimp)
      if(QV_ASSIMP_INCLUDE AND QV_ASSIMP)
        target_include_directories(Bench_ModelCombine SYSTEM PRIVATE ${QV_ASSIMP_INCLUDE})
        target_link_libraries(Bench_ModelCombine PRIVATE ${QV_ASSIMP})
        target_compile_definitions(Bench_ModelCombine PRIVATE QV_BENCH_ASSIMP=1)
      endif()
    endif()
    # The frames' text layout runs beside ICU's line break iterator.
    find_path(QV_ICU_INCLUDE unicode/ubrk.h)
    find_library(QV_ICU_UC icuuc)
    if(TARGET Bench_TextLayoutBench AND QV_ICU_INCLUDE AND QV_ICU_UC)
      target_include_directories(Bench_TextLayoutBench SYSTEM PRIVATE ${QV_ICU_INCLUDE})
      target_link_libraries(Bench_TextLayoutBench PRIVATE ${QV_ICU_UC})
      target_compile_definitions(Bench_TextLayoutBench PRIVATE QV_BENCH_ICU=1)
    endif()
    add_custom_target(bench_all)
    # Bullet's soft body runs beside the cloth; never linked elsewhere.
    find_path(QV_BULLET_INCLUDE btBulletDynamicsCommon.h PATH_SUFFIXES bullet)
    find_library(QV_BULLET_SOFT BulletSoftBody)
    find_library(QV_BULLET_DYNAMICS BulletDynamics)
    find_library(QV_BULLET_COLLISION BulletCollision)
    find_library(QV_BULLET_MATH LinearMath)
    if(TARGET Bench_GrClothBench AND QV_BULLET_INCLUDE AND QV_BULLET_SOFT AND QV_BULLET_DYNAMICS
       AND QV_BULLET_COLLISION AND QV_BULLET_MATH)
      target_include_directories(Bench_GrClothBench SYSTEM PRIVATE ${QV_BULLET_INCLUDE})
      target_compile_definitions(Bench_GrClothBench PRIVATE QV_HAVE_BULLET)
      target_link_libraries(Bench_GrClothBench PRIVATE ${QV_BULLET_SOFT} ${QV_BULLET_DYNAMICS}
                            ${QV_BULLET_COLLISION} ${QV_BULLET_MATH})
    endif()
    # The terrain queries run beside Bullet's heightfield.
    if(TARGET Bench_TerrainQueries AND QV_BULLET_INCLUDE AND QV_BULLET_COLLISION AND QV_BULLET_MATH)
      target_include_directories(Bench_TerrainQueries SYSTEM PRIVATE ${QV_BULLET_INCLUDE})
      target_compile_definitions(Bench_TerrainQueries PRIVATE QV_HAVE_BULLET)
      target_link_libraries(Bench_TerrainQueries PRIVATE ${QV_BULLET_COLLISION} ${QV_BULLET_MATH})
    endif()
    # The map queries run beside Bullet's heightfield too.
    if(TARGET Bench_MapQueries AND QV_BULLET_INCLUDE AND QV_BULLET_COLLISION AND QV_BULLET_MATH)
      target_include_directories(Bench_MapQueries SYSTEM PRIVATE ${QV_BULLET_INCLUDE})
      target_compile_definitions(Bench_MapQueries PRIVATE QV_HAVE_BULLET)
      target_link_libraries(Bench_MapQueries PRIVATE ${QV_BULLET_COLLISION} ${QV_BULLET_MATH})
    endif()
  endif()
endif()

# ---- the MP3 decoder's reference --------------------------------------------------
# libmpg123 decodes the same files beside ours in the MP3 tests; it is never linked
# into Qv.exe.
qv_test_program(Tests_Engine_Sound_Mp3 program)
if(program)
  find_library(QV_MPG123 mpg123 REQUIRED)
  target_link_libraries(${program} PRIVATE ${QV_MPG123})
endif()
# libjpeg-turbo decodes the JPEG writer's files in the image tests; never linked into
# Qv.exe.
qv_test_program(Tests_Engine_Gr_Img program)
if(program)
  find_library(QV_TURBOJPEG turbojpeg REQUIRED)
  target_link_libraries(${program} PRIVATE ${QV_TURBOJPEG})
endif()
# And the screenshots the root frame's key writes.
foreach(own Tests_Game_Ui_Root Tests_Game_Ui_Root_EndToEnd)
  qv_test_program(${own} exe)
  if(exe)
    find_library(QV_TURBOJPEG turbojpeg REQUIRED)
    target_link_libraries(${exe} PRIVATE ${QV_TURBOJPEG})
  endif()
endforeach()
# The MP3 benchmark encodes its material with the tests' fixture maker, built in
# directly so the release tree (without the test libraries) has it too.
if(TARGET Bench_Mp3Decode)
  qv_bench_fixtures(Bench_Mp3Decode Mp3Fixtures.cpp)
endif()
# The pre-game scene benchmark writes its scene's models with the tests' model file writer.
if(TARGET Bench_PregameBench)
  qv_bench_fixtures(Bench_PregameBench ModelFileWriter.cpp ChunkFileWriter.cpp ArchiveBuilder.cpp)
endif()
# The map query benchmark writes its prop model with the tests' model file writer.
if(TARGET Bench_MapQueries)
  qv_bench_fixtures(Bench_MapQueries ModelFileWriter.cpp ChunkFileWriter.cpp ArchiveBuilder.cpp)
endif()
# The terrain codec benchmark encodes its heights with the tests' terrain chunk writer.
if(TARGET Bench_TerrainCodec)
  qv_bench_fixtures(Bench_TerrainCodec TerrainChunkWriter.cpp)
endif()
# The present benchmark starts its own Xvfb (the tests' fixture, built in directly) and
# puts the same frames on it with Xlib as the reference.
if(TARGET Bench_WindowPresent)
  find_library(QV_BENCH_X11 X11)
  if(QV_BENCH_X11)
    qv_bench_fixtures(Bench_WindowPresent XvfbServer.cpp)
    target_link_libraries(Bench_WindowPresent PRIVATE ${QV_BENCH_X11})
  else()
    set_target_properties(Bench_WindowPresent PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endif()
# The rasteriser's benchmark draws the same scene with Mesa's llvmpipe through EGL.
if(TARGET Bench_RasterBench)
  find_library(QV_EGL EGL)
  find_library(QV_GLESV2 GLESv2)
  if(QV_EGL AND QV_GLESV2)
    target_link_libraries(Bench_RasterBench PRIVATE ${QV_EGL} ${QV_GLESV2})
  else()
    set_target_properties(Bench_RasterBench PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endif()
# The animation, material and impostor benchmarks write their models with the tests' model writer.
foreach(bench Bench_MdlAnimBench Bench_MdlTexBench Bench_MdlImpostorBench)
  if(TARGET ${bench})
    qv_bench_fixtures(${bench} ModelFileWriter.cpp ChunkFileWriter.cpp ArchiveBuilder.cpp)
  endif()
endforeach()
# The vertex-shader benchmark writes its program as text through the tests' assembler.
if(TARGET Bench_VsInterpreterBench)
  qv_bench_fixtures(Bench_VsInterpreterBench VsAssembler.cpp)
endif()
# The path benchmarks run beside CGAL's trapezoidal-map point location (headers; its
# exact numbers need GMP and MPFR) when CGAL is installed.
function(qv_bench_cgal target)
  find_path(QV_CGAL_INCLUDE CGAL/Arr_trapezoid_ric_point_location.h)
  find_library(QV_MPFR mpfr)
  find_library(QV_GMP gmp)
  # Only where benchmarks are built whole: CGAL's templates take longer to compile than
  # the rest of the benchmark, and the test build only checks that our side compiles.
  if(QV_CGAL_INCLUDE AND QV_MPFR AND QV_GMP AND QV_BENCH_LINK)
    target_compile_definitions(${target} PRIVATE QV_BENCH_CGAL=1)
    target_link_libraries(${target} PRIVATE ${QV_MPFR} ${QV_GMP})
  endif()
endfunction()
# The visibility grid runs beside GDAL's viewshed on the same window, when GDAL is
# installed; GDAL is linked to this benchmark alone, never to the client.
if(TARGET Bench_MapVisBench)
  find_path(QV_GDAL_INCLUDE gdal_alg.h PATH_SUFFIXES gdal)
  find_library(QV_GDAL gdal)
  if(QV_GDAL_INCLUDE AND QV_GDAL)
    target_compile_definitions(Bench_MapVisBench PRIVATE QV_BENCH_GDAL=1)
    target_include_directories(Bench_MapVisBench SYSTEM PRIVATE ${QV_GDAL_INCLUDE})
    if(QV_BENCH_LINK)
      target_link_libraries(Bench_MapVisBench PRIVATE ${QV_GDAL})
    endif()
  endif()
endif()
# The path location benchmark writes its maps with the tests' path chunk writer.
if(TARGET Bench_PathLocate)
  qv_bench_fixtures(Bench_PathLocate PathChunkWriter.cpp)
  qv_bench_cgal(Bench_PathLocate)
endif()
# The path build benchmark makes its outlines with the tests' outline writer.
if(TARGET Bench_PathBuild)
  qv_bench_fixtures(Bench_PathBuild OutlineWriter.cpp PathChunkWriter.cpp)
  qv_bench_cgal(Bench_PathBuild)
endif()
# The sight query benchmark builds its scenes with the tests' sight chunk writer.
if(TARGET Bench_SightQuery)
  qv_bench_fixtures(Bench_SightQuery PathChunkWriter.cpp SightChunkWriter.cpp)
endif()
# The path search benchmark runs beside Detour on a navmesh Recast builds from the same
# walkable area, when both are installed.
if(TARGET Bench_PathFind)
  qv_bench_fixtures(Bench_PathFind PathChunkWriter.cpp)
  find_path(QV_DETOUR_INCLUDE recastnavigation/DetourNavMeshQuery.h)
  find_library(QV_DETOUR Detour)
  find_library(QV_RECAST Recast)
  if(QV_DETOUR_INCLUDE AND QV_DETOUR AND QV_RECAST)
    target_compile_definitions(Bench_PathFind PRIVATE QV_BENCH_DETOUR=1)
    if(QV_BENCH_LINK)
      target_link_libraries(Bench_PathFind PRIVATE ${QV_DETOUR} ${QV_RECAST})
    endif()
  endif()
endif()
# The path chunk's plane build from a terrain runs beside Recast's navmesh build of the
# same terrain, when Recast is installed; the sight builder has no reference.
if(TARGET Bench_PathBloat)
  qv_bench_fixtures(Bench_PathBloat HeightFieldWriter.cpp)
  find_path(QV_RECAST_INCLUDE recastnavigation/Recast.h)
  find_library(QV_RECAST Recast)
  if(QV_RECAST_INCLUDE AND QV_RECAST)
    target_compile_definitions(Bench_PathBloat PRIVATE QV_BENCH_RECAST=1)
    if(QV_BENCH_LINK)
      target_link_libraries(Bench_PathBloat PRIVATE ${QV_RECAST})
    endif()
  endif()
endif()
if(TARGET Bench_SightBuild)
  qv_bench_fixtures(Bench_SightBuild HeightFieldWriter.cpp HeightFieldModels.cpp ModelFileWriter.cpp
                    ChunkFileWriter.cpp ArchiveBuilder.cpp)
endif()

# ---- benchmark checks in unity files ----------------------------------------------
# Where benchmarks are only checked, most of a check's time goes to the headers (the
# standard library's, the modules' a benchmark runs): the benchmarks that compile with
# nothing of their own (no reference library's folder or switch) are checked in unity
# files of up to QV_MODULES_UNITY, grouped by scripts/unity-groups as the tests' sources
# are, each one's main renamed around its include. Such a benchmark's own target stays,
# out of the default build: `cmake --build build/dev --target Bench_X` checks it alone.
if(TARGET Bench_Pch AND QV_MODULES_UNITY)
  set(bench_args)
  foreach(target ${QV_BENCH_TARGETS})
    qv_bench_settings(${target} key)
    get_target_property(src ${target} SOURCES)
    # A library's header may define macros by common words (zlib's FAR) that would reach
    # the project's headers in the benchmarks after it, which scripts/unity-groups does not
    # read: a benchmark that includes one, under any condition, is checked alone. The C
    # library's and the system's own headers are read by the modules too.
    file(STRINGS ${src} foreign REGEX "^[ \t]*#[ \t]*include[ \t]*<[^>]*[./]")
    list(FILTER foreign EXCLUDE REGEX "<(benchmark/benchmark|sys/[a-z_]+|arpa/inet|netinet/[a-z_]+|assert|ctype|errno|float|limits|math|signal|stdarg|stddef|stdint|stdio|stdlib|string|strings|time|wchar|inttypes|unistd|fcntl|dlfcn|pthread|poll|dirent|sched|netdb|malloc|endian|libgen)\\.h>")
    if(key STREQUAL QV_BENCH_PLAIN AND NOT foreign)
      list(APPEND bench_args "BenchCheck=${src}")
    else()
      add_dependencies(bench_all ${target})
    endif()
  endforeach()
  find_program(QV_PYTHON3 python3 REQUIRED)
  execute_process(COMMAND ${QV_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/unity-groups
                          --renamed=main ${QV_MODULES_UNITY} ${bench_args}
                  OUTPUT_VARIABLE rows RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scripts/unity-groups failed (${rc})")
  endif()
  string(REPLACE "\n" ";" rows "${rows}")
  set(bench_groups)
  foreach(row ${rows})
    if(row MATCHES "^BenchCheck ([0-9]+) (.+)$")
      list(APPEND bench_groups ${CMAKE_MATCH_1})
      list(APPEND bench_group_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES bench_groups)
  foreach(group ${bench_groups})
    list(LENGTH bench_group_${group} count)
    if(count LESS 2)
      get_filename_component(name ${bench_group_${group}} NAME_WE)
      add_dependencies(bench_all Bench_${name})
      continue()
    endif()
    set(text "// Made by the build from scripts/unity-groups: these benchmarks are checked together.\n")
    foreach(src ${bench_group_${group}})
      get_filename_component(name ${src} NAME_WE)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
      string(APPEND text "#define main QvBenchMain_${name}\n" "#include \"${rel}\"\n" "#undef main\n")
      set_target_properties(Bench_${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endforeach()
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/Unity/BenchCheck_${group}.cpp CONTENT "${text}")
    add_library(BenchCheck_${group} OBJECT ${CMAKE_BINARY_DIR}/Unity/BenchCheck_${group}.cpp)
    target_link_libraries(BenchCheck_${group} PRIVATE benchmark::benchmark)
    target_compile_options(BenchCheck_${group} PRIVATE -O0 -g0 -fno-sanitize=all
                         $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    target_precompile_headers(BenchCheck_${group} REUSE_FROM Bench_Pch)
    set_target_properties(BenchCheck_${group} PROPERTIES
      CXX_COMPILER_LAUNCHER "sh;${CMAKE_SOURCE_DIR}/scripts/syntax-only")
    if(QV_PIXMAN_INCLUDE)
      target_include_directories(BenchCheck_${group} SYSTEM PRIVATE ${QV_PIXMAN_INCLUDE})
    endif()
    add_dependencies(bench_all BenchCheck_${group})
  endforeach()
elseif(TARGET bench_all)
  add_dependencies(bench_all ${QV_BENCH_TARGETS})
endif()
