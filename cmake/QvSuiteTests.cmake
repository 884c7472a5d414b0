# Runs at test time (ctest includes it once per test program): lists the program's
# suites and adds one test per suite, which runs that suite's tests in one process.
#
# A test program's start-up (the sanitizers' set-up, the start-up tables, the leak
# scan at exit) costs far more than most tests: one process per suite instead of one
# per test takes most of it out of the test phase, and every test still runs, in its
# own suite's order. A failing suite's output names the failing tests.
#
# Suites without a cost row (the quick ones) share a process, QV_SUITE_BATCH of them at
# a time in the program's own order, since the start-up then costs more than the suites;
# the test is named after all of them ("Tests_Base_Rtl.PriQ+StrTest"), so `ctest -R PriQ`
# still finds it. This needs suites that do not lean on each other's leftovers, which
# `make whole-programs` checks by running every program whole and shuffled.
#
# In: QV_SUITE_EXE, QV_SUITE_FILE (the generated list), QV_SUITE_WORKDIR, QV_SUITE_BATCH,
# QV_SUITE_ENV (the tests' environment), QV_SUITE_COSTS (a file of "program.suite
# seconds" lines: suites known to be slow start first on a clean build; "each" after the
# seconds runs that suite's tests as tests of their own, one process each, so that one
# long suite's parts spread over the cores beside the others instead of holding one; a
# "program.suite.test seconds" line gives one such test a cost of its own).

if(NOT EXISTS "${QV_SUITE_FILE}" OR
   NOT "${QV_SUITE_FILE}" IS_NEWER_THAN "${QV_SUITE_EXE}" OR
   NOT "${QV_SUITE_FILE}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}" OR
   (EXISTS "${QV_SUITE_COSTS}" AND NOT "${QV_SUITE_FILE}" IS_NEWER_THAN "${QV_SUITE_COSTS}"))
  execute_process(COMMAND "${QV_SUITE_EXE}" --gtest_list_tests
                  WORKING_DIRECTORY "${QV_SUITE_WORKDIR}"
                  TIMEOUT 120
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE listing_err
                  RESULT_VARIABLE rc)
  get_filename_component(exe_name "${QV_SUITE_EXE}" NAME)
  if(NOT rc EQUAL 0)
    # The program cannot even list its tests: one failing test says so.
    file(WRITE "${QV_SUITE_FILE}"
         "add_test([==[${exe_name}.ListFailed]==] \"${QV_SUITE_EXE}\" --gtest_list_tests)\n")
  else()
    set(costs "")
    if(EXISTS "${QV_SUITE_COSTS}")
      file(STRINGS "${QV_SUITE_COSTS}" costs REGEX "^[^#]")
    endif()
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(script "")
    set(suite "")
    set(each FALSE)
    set(batch "")
    if(NOT QV_SUITE_BATCH)
      set(QV_SUITE_BATCH 1)
    endif()
    # Writes the suites gathered in `batch` as one test.
    macro(qv_flush_batch)
      if(batch)
        list(JOIN batch "+" joined)
        list(TRANSFORM batch APPEND ".*")
        list(JOIN batch ":" filter)
        string(APPEND script
               "add_test([==[${exe_name}.${joined}]==] \"${QV_SUITE_EXE}\" [==[--gtest_filter=${filter}]==])\n"
               "set_tests_properties([==[${exe_name}.${joined}]==] PROPERTIES WORKING_DIRECTORY \"${QV_SUITE_WORKDIR}\""
               " ENVIRONMENT [==[${QV_SUITE_ENV}]==])\n")
        set(batch "")
      endif()
    endmacro()
    foreach(line IN LISTS lines)
      # A suite line ends with '.', maybe followed by "  # TypeParam = ..."; its tests
      # follow, indented. Disabled suites and tests are left to GoogleTest itself.
      if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        set(each FALSE)
        if(suite MATCHES "^DISABLED_|/DISABLED_")
          set(suite "")
          continue()
        endif()
        # Named after the program too: two programs may hold suites of one name.
        set(name "${exe_name}.${suite}")
        set(cost "")
        foreach(row IN LISTS costs)
          if(row MATCHES "^([^ ]+) +([0-9.]+)( +each)?$" AND CMAKE_MATCH_1 STREQUAL name)
            set(cost " COST ${CMAKE_MATCH_2}")
            if(CMAKE_MATCH_3)
              set(each TRUE)
            endif()
          endif()
        endforeach()
        if(NOT each AND NOT cost)
          list(APPEND batch "${suite}")
          list(LENGTH batch size)
          if(size GREATER_EQUAL QV_SUITE_BATCH)
            qv_flush_batch()
          endif()
        elseif(NOT each)
          string(APPEND script
                 "add_test([==[${name}]==] \"${QV_SUITE_EXE}\" [==[--gtest_filter=${suite}.*]==])\n"
                 "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY \"${QV_SUITE_WORKDIR}\""
                 " ENVIRONMENT [==[${QV_SUITE_ENV}]==]${cost})\n")
        endif()
      elseif(each AND line MATCHES "^  ([^ #][^ ]*)( .*)?$")
        set(test "${suite}.${CMAKE_MATCH_1}")
        if(test MATCHES "\\.DISABLED_")
          continue()
        endif()
        # A test of its own may have a row of its own ("program.suite.test seconds"),
        # which orders it among the suite's others; else it has the suite's.
        set(test_cost "${cost}")
        foreach(row IN LISTS costs)
          if(row MATCHES "^([^ ]+) +([0-9.]+)$" AND CMAKE_MATCH_1 STREQUAL "${exe_name}.${test}")
            set(test_cost " COST ${CMAKE_MATCH_2}")
          endif()
        endforeach()
        string(APPEND script
               "add_test([==[${exe_name}.${test}]==] \"${QV_SUITE_EXE}\" [==[--gtest_filter=${test}]==])\n"
               "set_tests_properties([==[${exe_name}.${test}]==] PROPERTIES WORKING_DIRECTORY \"${QV_SUITE_WORKDIR}\""
               " ENVIRONMENT [==[${QV_SUITE_ENV}]==]${test_cost})\n")
      endif()
    endforeach()
    qv_flush_batch()
    file(WRITE "${QV_SUITE_FILE}" "${script}")
  endif()
endif()
# Made after the link (QV_SUITE_LIST_ONLY), the list is only written; ctest includes it.
if(NOT QV_SUITE_LIST_ONLY)
  include("${QV_SUITE_FILE}")
endif()
