# Build helpers shared by every module, test, benchmark and fuzz target.
#
# oxa_add_subdirectories()
#   Adds every subfolder of the current folder that has a CMakeLists.txt, in
#   name order.
# oxa_add_module(NAME [NEON] SOURCES ... [DEPS module ...] [LIBS lib ...])
#   Object library oxa_<NAME>; NAME is the module's folder name without the
#   w_ prefix (the engine's own modules keep its name: w_oxa, w_oxa_flush,
#   w_oxa_base). SOURCES lists every source, relative to the module's folder.
#   DEPS are the modules it may use (their usage requirements and,
#   transitively, their objects when a test links it): every module whose
#   symbols its objects take must be reached through them, and they form no
#   circle (the test module_graph_test checks both, cmake/module_graph.py).
#   NEON: the module has NEON kernels (see oxa_neon_kernels).
# oxa_add_test(NAME SOURCES ... [MODULES m ...] [NO_DEPS] [LIBS ...] [LABELS ...])
#   One gtest executable, registered as one CTest test. MODULES are linked with
#   their dependency closure, unless NO_DEPS (then exactly those, so a test can
#   supply fakes of the neighbours). Label "threads" puts it in the TSan leg.
# oxa_add_bench / oxa_add_fuzz: the same for benchmarks and fuzz targets
#   (oxa_add_fuzz also takes NO_DEPS).

set(OXA_INCLUDE_DIR ${CMAKE_SOURCE_DIR}/include)

# Compile options of the test programs' own sources (and of the fakes and
# corpus drivers they link), added after the build type's flags: the engine's
# modules keep the build type's optimisation, the test code (large assertion
# bodies, compiled once per leg) can be built for a quicker compile, for
# example "-O0" in the sanitizer legs.
set(OXA_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options of test sources")
# The same for the benchmarks' own sources: a build that only checks that
# they compile (they are run from a Release build) can build them cheaply.
set(OXA_BENCH_COMPILE_OPTIONS "" CACHE STRING "Extra compile options of benchmark sources")
function(oxa_extra_compile_options target options)
  if(options)
    separate_arguments(opts UNIX_COMMAND "${options}")
    target_compile_options(${target} PRIVATE ${opts})
  endif()
endfunction()
function(oxa_test_compile_options target)
  oxa_extra_compile_options(${target} "${OXA_TEST_COMPILE_OPTIONS}")
endfunction()
function(oxa_bench_compile_options target)
  oxa_extra_compile_options(${target} "${OXA_BENCH_COMPILE_OPTIONS}")
endfunction()
set_property(GLOBAL PROPERTY OXA_MODULES "")
set_property(GLOBAL PROPERTY OXA_THREAD_TESTS "")

function(oxa_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A target with NEON kernels: they are written once with the intrinsics of
# include/simd/neon_intrinsics.h, native on AArch64 and through SIMDe
# elsewhere. OXA_SIMD_NEON makes the kernel selection use them (OXA_SIMD
# NEON); with SCALAR it keeps the scalar references.
function(oxa_neon_kernels target)
  if(OXA_SIMD STREQUAL "NEON")
    target_compile_definitions(${target} PRIVATE OXA_SIMD_NEON)
  endif()
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    if(NOT SIMDE_INCLUDE)
      message(FATAL_ERROR "SIMDe (libsimde-dev) is needed for the NEON kernels on ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
    target_include_directories(${target} PRIVATE ${SIMDE_INCLUDE})
  endif()
endfunction()

function(oxa_add_module name)
  cmake_parse_arguments(A "NEON" "" "SOURCES;DEPS;LIBS" ${ARGN})
  add_library(oxa_${name} OBJECT ${A_SOURCES})
  target_include_directories(oxa_${name} PUBLIC ${OXA_INCLUDE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(oxa_${name} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  set(deps "")
  foreach(d ${A_DEPS})
    list(APPEND deps oxa_${d})
  endforeach()
  target_link_libraries(oxa_${name} PUBLIC ${deps} ${A_LIBS} Boost::boost Threads::Threads)
  set_property(TARGET oxa_${name} PROPERTY OXA_DEPS "${A_DEPS}")
  set_property(TARGET oxa_${name} PROPERTY OXA_LIBS "${A_LIBS}")
  set_property(GLOBAL APPEND PROPERTY OXA_MODULES ${name})
  if(A_NEON)
    oxa_neon_kernels(oxa_${name})
  endif()
  if(OXA_UNITY_BUILD)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL oxa_module_unity oxa_${name})")
  endif()
endfunction()

# OXA_UNITY_BUILD compiles a module's sources in groups of OXA_UNITY_BATCH,
# each group one file of the build tree that includes them: the headers they
# share are parsed once per group (scripts/test.sh's asan and aarch64 trees;
# the tsan tree and every other build compile each source alone, which keeps
# each one complete). The groups include their sources by paths relative to
# the group's file, so the same sources give the same groups in every clone
# and the compile cache finds them again. Sources with options of their own
# (the kernels of one instruction set) stay alone, and so do those marked
# SKIP_UNITY_BUILD_INCLUSION (file-local names that another source of the
# module defines too). Runs at the end of the module's directory, when its
# sources are all known.
option(OXA_UNITY_BUILD "Compile each module's sources in groups" OFF)
set(OXA_UNITY_BATCH 12 CACHE STRING "Sources per group of OXA_UNITY_BUILD")
function(oxa_module_unity target)
  get_target_property(sources ${target} SOURCES)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
  set(kept "")
  set(grouped "")
  foreach(s ${sources})
    get_filename_component(path ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_source_file_property(opts ${s} COMPILE_OPTIONS)
    get_source_file_property(alone ${s} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT path MATCHES "\\.cc$" OR opts OR alone)
      list(APPEND kept ${s})
    else()
      list(APPEND grouped ${path})
    endif()
  endforeach()
  set(groups "")
  list(LENGTH grouped total)
  set(first 0)
  while(first LESS total)
    list(SUBLIST grouped ${first} ${OXA_UNITY_BATCH} part)
    set(text "")
    foreach(path ${part})
      file(RELATIVE_PATH rel ${dir} ${path})
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    list(LENGTH groups n)
    file(CONFIGURE OUTPUT ${dir}/${target}_${n}.cc CONTENT "${text}")
    list(APPEND groups ${dir}/${target}_${n}.cc)
    math(EXPR first "${first} + ${OXA_UNITY_BATCH}")
  endwhile()
  set_property(TARGET ${target} PROPERTY SOURCES ${groups} ${kept})
endfunction()

# Modules named and every module they depend on, each once.
function(oxa_module_closure out)
  set(result "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo m)
    if(NOT m IN_LIST result)
      list(APPEND result ${m})
      get_property(d TARGET oxa_${m} PROPERTY OXA_DEPS)
      list(APPEND todo ${d})
    endif()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The modules a target names: every module for ALL (as the library links
# them), exactly those named with NO_DEPS, else those named and everything
# they depend on.
function(oxa_selected_modules out no_deps)
  if("ALL" IN_LIST ARGN)
    get_property(sel GLOBAL PROPERTY OXA_MODULES)
  elseif(no_deps)
    set(sel ${ARGN})
  else()
    oxa_module_closure(sel ${ARGN})
  endif()
  set(${out} ${sel} PARENT_SCOPE)
endfunction()

function(oxa_link_modules target no_deps)
  oxa_selected_modules(mods "${no_deps}" ${ARGN})
  foreach(m ${mods})
    target_link_libraries(${target} PRIVATE oxa_${m})
  endforeach()
  target_include_directories(${target} PRIVATE ${OXA_INCLUDE_DIR} ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tools)
endfunction()

# libFuzzer binaries link the static libraries of their modules as one group
# (the linker rescans it, whatever the order of the modules' references).
function(oxa_link_static_modules target no_deps)
  oxa_selected_modules(mods "${no_deps}" ${ARGN})
  set(libs "")
  foreach(m ${mods})
    list(APPEND libs oxa_${m}_static)
  endforeach()
  string(REPLACE ";" "," group "${libs}")
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${group}>")
  target_include_directories(${target} PRIVATE ${OXA_INCLUDE_DIR} ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tools)
endfunction()

# The test programs share one precompiled header (tests/test_pch.h:
# GoogleTest and the standard headers most tests include), compiled once per
# build tree with the tests' own options: most of a test's compile is
# otherwise spent parsing those headers. The header is compiled outside the
# compile cache (it records the paths of its build tree); a checksum beside it
# (cmake/oxa_pch_sum.cmake) stands for it in the cache, so the tests compiled
# with it are found again from a fresh clone; scripts/test.sh sets the cache
# up for it. clang reads it by -include-pch; gcc by -include of a copy of the
# header beside it (test_pch.h.gch), and falls back to the header's text
# where the precompiled one does not fit a test's options (-Winvalid-pch says
# so).
option(OXA_TEST_PCH "Compile the test programs with one shared precompiled header" ON)
set(OXA_TEST_PCH_USE "")
function(oxa_add_test_pch)
  if(NOT OXA_TEST_PCH OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang|GNU")
    return()
  endif()
  set(header ${CMAKE_SOURCE_DIR}/tests/test_pch.h)
  set_source_files_properties(${header} PROPERTIES LANGUAGE CXX)
  add_library(oxa_test_pch OBJECT ${header})
  target_link_libraries(oxa_test_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  # Compiled as the test programs' sources are (position independent as an
  # executable's code), as a header.
  set_target_properties(oxa_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF
    CXX_COMPILER_LAUNCHER "")
  if(CMAKE_POSITION_INDEPENDENT_CODE)
    target_compile_options(oxa_test_pch PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(oxa_test_pch PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    set(pch ${CMAKE_CURRENT_BINARY_DIR}/test_pch.h.pch)
    set(use -include-pch ${pch})
  else()
    configure_file(${header} ${CMAKE_CURRENT_BINARY_DIR}/test_pch.h COPYONLY)
    set(pch ${CMAKE_CURRENT_BINARY_DIR}/test_pch.h.gch)
    set(use -include ${CMAKE_CURRENT_BINARY_DIR}/test_pch.h -Winvalid-pch)
  endif()
  target_compile_options(oxa_test_pch PRIVATE -x c++-header)
  oxa_test_compile_options(oxa_test_pch)
  # The object CMake writes for the header is the precompiled header itself;
  # the tests use a copy named as one (.pch, .gch), which the compile cache
  # knows by its checksum.
  set(object ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/oxa_test_pch.dir/test_pch.h${CMAKE_CXX_OUTPUT_EXTENSION})
  add_custom_command(OUTPUT ${pch} ${pch}.sum
    COMMAND ${CMAKE_COMMAND} -E copy ${object} ${pch}
    COMMAND ${CMAKE_COMMAND} -DPCH=${pch} -DHEADER=${header}
      -DCOMMANDS=${CMAKE_BINARY_DIR}/compile_commands.json -DROOT=${CMAKE_SOURCE_DIR}
      -DBUILD=${CMAKE_BINARY_DIR} -DSUM=${pch}.sum -P ${CMAKE_SOURCE_DIR}/cmake/oxa_pch_sum.cmake
    DEPENDS ${object} ${CMAKE_SOURCE_DIR}/cmake/oxa_pch_sum.cmake
    COMMENT "The tests' precompiled header and its checksum" VERBATIM)
  add_custom_target(oxa_test_pch_sum DEPENDS ${pch} ${pch}.sum)
  add_dependencies(oxa_test_pch_sum oxa_test_pch)
  set(OXA_TEST_PCH_USE "${use}" PARENT_SCOPE)
endfunction()

function(oxa_add_test name)
  cmake_parse_arguments(A "NO_DEPS" "" "SOURCES;MODULES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(OXA_TEST_PCH_USE)
    target_compile_options(${name} PRIVATE ${OXA_TEST_PCH_USE})
    add_dependencies(${name} oxa_test_pch_sum)
  endif()
  # Deferred so modules defined later in the tree can be named.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL oxa_link_modules ${name} \"${A_NO_DEPS}\" ${A_MODULES})")
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  oxa_test_compile_options(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ENVIRONMENT "OXA_SOURCE_DIR=${CMAKE_SOURCE_DIR};OXA_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
    if("threads" IN_LIST A_LABELS)
      set_property(GLOBAL APPEND PROPERTY OXA_THREAD_TESTS ${name})
    endif()
  endif()
endfunction()

function(oxa_add_bench name)
  cmake_parse_arguments(A "READS_SOURCES" "" "SOURCES;MODULES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  # READS_SOURCES: the benchmark reads fixtures of the source tree (grammars,
  # word lists) under OXA_SOURCE_DIR; only those carry the tree's path, so the
  # others' objects stay the same in every clone.
  if(A_READS_SOURCES)
    target_compile_definitions(${name} PRIVATE OXA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL oxa_link_modules ${name} \"\" ${A_MODULES})")
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  oxa_bench_compile_options(${name})
endfunction()

# A fuzz target defines LLVMFuzzerTestOneInput. With clang and OXA_LIBFUZZER it
# is a libFuzzer binary (every object of the build then carries the fuzzer's
# coverage counters, see the top CMakeLists.txt); otherwise it is linked with
# a driver. Either way it is registered as a test that runs it once over each
# input of its seed corpus fuzz/corpus/<name>/ (libFuzzer's -runs=0; anything
# it writes goes to a scratch folder of the build). MODULES ALL links every
# module.
option(OXA_LIBFUZZER "Build fuzz targets as libFuzzer binaries (clang only)" OFF)
set_property(GLOBAL PROPERTY OXA_FUZZ_TARGETS "")
function(oxa_add_fuzz name)
  cmake_parse_arguments(A "NO_DEPS" "" "SOURCES;MODULES;LIBS" ${ARGN})
  if(OXA_LIBFUZZER)
    add_executable(${name} ${A_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(call "oxa_link_static_modules ${name} \"${A_NO_DEPS}\"")
    set_property(GLOBAL APPEND PROPERTY OXA_FUZZ_TARGETS ${name})
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus-run)
    add_test(NAME ${name} COMMAND sh -c "mkdir -p \"$1\" && exec \"$0\" -runs=0 \"$1\" \"$2\""
      $<TARGET_FILE:${name}> ${scratch} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(${name} PROPERTIES LABELS "fuzz")
  else()
    # The driver is compiled once and linked into every target.
    if(NOT TARGET oxa_fuzz_corpus_driver)
      add_library(oxa_fuzz_corpus_driver OBJECT ${CMAKE_SOURCE_DIR}/fuzz/corpus_driver.cc)
      oxa_test_compile_options(oxa_fuzz_corpus_driver)
    endif()
    add_executable(${name} ${A_SOURCES} $<TARGET_OBJECTS:oxa_fuzz_corpus_driver>)
    oxa_test_compile_options(${name})
    add_test(NAME ${name} COMMAND ${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(${name} PROPERTIES LABELS "fuzz")
    set(call "oxa_link_modules ${name} \"${A_NO_DEPS}\"")
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ${call} ${A_MODULES})")
  target_link_libraries(${name} PRIVATE ${A_LIBS} Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
endfunction()

# libw_oxa: every module's objects, only the engine's entry points exported.
function(oxa_add_shared_library)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL oxa_finish_shared_library)
endfunction()

function(oxa_finish_shared_library)
  get_property(mods GLOBAL PROPERTY OXA_MODULES)
  add_library(w_oxa SHARED ${CMAKE_SOURCE_DIR}/source/w_oxa_version.cc)
  target_include_directories(w_oxa PRIVATE ${OXA_INCLUDE_DIR})
  foreach(m ${mods})
    target_link_libraries(w_oxa PRIVATE oxa_${m})
  endforeach()
  target_link_options(w_oxa PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/w_oxa.map)
  # clang keeps its sanitizer and fuzzer runtimes out of shared objects: their
  # symbols stay undefined here and are resolved by the executable.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (OXA_SANITIZE OR OXA_LIBFUZZER)))
    target_link_options(w_oxa PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(w_oxa PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/w_oxa.map)
  oxa_install()
  if(OXA_LIBFUZZER)
    # Static libraries of the modules, for the libFuzzer binaries.
    foreach(m ${mods})
      add_library(oxa_${m}_static STATIC $<TARGET_OBJECTS:oxa_${m}>)
      get_property(libs TARGET oxa_${m} PROPERTY OXA_LIBS)
      target_include_directories(oxa_${m}_static INTERFACE
        $<TARGET_PROPERTY:oxa_${m},INTERFACE_INCLUDE_DIRECTORIES>)
      target_link_libraries(oxa_${m}_static INTERFACE ${libs} Boost::boost Threads::Threads)
    endforeach()
    oxa_group_target(fuzz_targets OXA_FUZZ_TARGETS)
  endif()
  oxa_group_target(thread_tests OXA_THREAD_TESTS)
endfunction()

# A custom target `name` that builds every target listed in the global
# property `prop`.
function(oxa_group_target name prop)
  get_property(targets GLOBAL PROPERTY ${prop})
  add_custom_target(${name})
  if(targets)
    add_dependencies(${name} ${targets})
  endif()
endfunction()
