# What `cmake --install` lays out, in three components:
#   runtime      libw_oxa.so.<version> and its SONAME link
#   development  the public headers under include/w_oxa/ (with the named
#                codes, engine_errors.h, and settings, cfg_oxa_fields.h), the link name
#                libw_oxa.so, the CMake package (w_oxaConfig.cmake: imported
#                target w_oxa::w_oxa) and w_oxa.pc for pkg-config
#   en           the English resources under share/w_oxa/en: the acoustic and
#                voice activity models, oxa.cfg, Kestrum.cfg, the demo grammar
#                and the lexicon, which the build writes from Debian's CMUdict
# Paths follow GNUInstallDirs; every installed file names the others relative
# to itself, so an installed tree can be moved.

set(OXA_EN_DICT /usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict CACHE FILEPATH
    "Pronunciation dictionary (CMUdict text) the installed English lexicon is written from")
set(OXA_INSTALL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/w_oxa)
set(OXA_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/w_oxa)
set(OXA_INSTALL_EN_DIR ${CMAKE_INSTALL_DATADIR}/w_oxa/en)

# The headers an application compiles against, relative to include/: every
# header that declares an exported entry point, the engine's named codes and
# settings (engine_err, the keys with their defaults), and what they include
# from include/, transitively. The engine's internals stay out.
function(oxa_public_headers out)
  file(GLOB_RECURSE all RELATIVE ${OXA_INCLUDE_DIR} ${OXA_INCLUDE_DIR}/*.h)
  set(todo w_oxa/engine_errors.h w_oxa/cfg_oxa_fields.h)
  foreach(h ${all})
    file(STRINGS ${OXA_INCLUDE_DIR}/${h} marks REGEX "^[^#/]*(OXA_EXPORT|visibility\\(\"default\"\\))")
    if(marks)
      list(APPEND todo ${h})
    endif()
  endforeach()
  set(result "")
  while(todo)
    list(POP_FRONT todo h)
    if(NOT h IN_LIST result)
      list(APPEND result ${h})
      file(STRINGS ${OXA_INCLUDE_DIR}/${h} lines REGEX "^#include \"")
      foreach(line ${lines})
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" inc "${line}")
        if(EXISTS ${OXA_INCLUDE_DIR}/${inc})
          list(APPEND todo ${inc})
        endif()
      endforeach()
    endif()
  endwhile()
  list(SORT result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Called once libw_oxa is defined (oxa_finish_shared_library).
function(oxa_install)
  target_include_directories(w_oxa INTERFACE $<BUILD_INTERFACE:${OXA_INCLUDE_DIR}>
                                             $<INSTALL_INTERFACE:${OXA_INSTALL_INCLUDE_DIR}>)
  target_compile_features(w_oxa INTERFACE cxx_std_17)
  target_link_libraries(w_oxa INTERFACE Threads::Threads)

  # Built files the components copy; a tree built only in part (the lexicon
  # is not among oxa_demo's prerequisites) is refused before anything is
  # copied, naming what to build.
  set(built "runtime:$<TARGET_FILE:w_oxa>" "development:$<TARGET_LINKER_FILE:w_oxa>")
  if(EXISTS ${OXA_EN_DICT} AND NOT (CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR))
    list(APPEND built "en:${CMAKE_BINARY_DIR}/models/en/lexicon.bin")
  endif()
  set(every "")
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.21)
    set(every ALL_COMPONENTS)
  endif()
  install(CODE "
    set(missing \"\")
    set(built \"${built}\")
    foreach(entry IN LISTS built)
      string(REGEX MATCH \"^[a-z]+\" component \"\${entry}\")
      string(REGEX REPLACE \"^[a-z]+:\" \"\" file \"\${entry}\")
      if((NOT CMAKE_INSTALL_COMPONENT OR CMAKE_INSTALL_COMPONENT STREQUAL component)
         AND NOT EXISTS \"\${file}\")
        string(APPEND missing \" \${file}\")
      endif()
    endforeach()
    if(missing)
      message(FATAL_ERROR \"${CMAKE_BINARY_DIR} lacks what it installs:\${missing}; \"
        \"nothing was installed. Build them first: \"
        \"cmake --build ${CMAKE_BINARY_DIR} --target w_oxa en_lexicon\")
    endif()" ${every})

  install(TARGETS w_oxa EXPORT w_oxaTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
  oxa_public_headers(headers)
  foreach(h ${headers})
    get_filename_component(area ${h} DIRECTORY)
    install(FILES ${OXA_INCLUDE_DIR}/${h} DESTINATION ${OXA_INSTALL_INCLUDE_DIR}/${area}
            COMPONENT development)
  endforeach()

  include(CMakePackageConfigHelpers)
  set(gen ${CMAKE_BINARY_DIR}/package)
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/w_oxaConfig.cmake.in
    ${gen}/w_oxaConfig.cmake INSTALL_DESTINATION ${OXA_INSTALL_CMAKE_DIR}
    PATH_VARS OXA_INSTALL_EN_DIR)
  write_basic_package_version_file(${gen}/w_oxaConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(EXPORT w_oxaTargets NAMESPACE w_oxa:: DESTINATION ${OXA_INSTALL_CMAKE_DIR}
          COMPONENT development)
  install(FILES ${gen}/w_oxaConfig.cmake ${gen}/w_oxaConfigVersion.cmake
          DESTINATION ${OXA_INSTALL_CMAKE_DIR} COMPONENT development)

  # pkg-config: the prefix is named from the file's own folder
  # (${pcfiledir}/../.. under lib/pkgconfig), so the paths pkg-config gives
  # follow the tree wherever it was installed or moved to. A folder given as
  # an absolute path stays absolute. The libraries libw_oxa links go to
  # Libs.private, for a static link.
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  if(IS_ABSOLUTE ${pc_dir})
    set(PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  else()
    file(RELATIVE_PATH up /prefix/${pc_dir} /prefix)
    string(REGEX REPLACE "/$" "" up "${up}")
    set(PC_PREFIX "\${pcfiledir}/${up}")
  endif()
  set(PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(PC_INCLUDEDIR ${OXA_INSTALL_INCLUDE_DIR})
  set(PC_EN_DIR ${OXA_INSTALL_EN_DIR})
  foreach(var PC_LIBDIR PC_INCLUDEDIR PC_EN_DIR)
    if(NOT IS_ABSOLUTE ${${var}})
      set(${var} "\${prefix}/${${var}}")
    endif()
  endforeach()
  set(PC_LIBS_PRIVATE "")
  foreach(lib ${SNAPPY_LIB} ${SPEEXDSP_LIB})
    get_filename_component(name ${lib} NAME_WE)
    string(REGEX REPLACE "^lib" "-l" name ${name})
    string(APPEND PC_LIBS_PRIVATE " ${name}")
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/w_oxa.pc.in ${gen}/w_oxa.pc @ONLY)
  install(FILES ${gen}/w_oxa.pc DESTINATION ${pc_dir} COMPONENT development)

  set(en ${CMAKE_SOURCE_DIR}/models/en)
  install(FILES ${en}/en-am.bin ${en}/en-vad.bin ${en}/oxa.cfg ${en}/Kestrum.cfg ${en}/commands.fsa
          DESTINATION ${OXA_INSTALL_EN_DIR} COMPONENT en)
  if(NOT EXISTS ${OXA_EN_DICT})
    message(WARNING "No ${OXA_EN_DICT} (Debian package pocketsphinx-en-us; OXA_EN_DICT): the "
                    "installed English resources will lack the lexicon")
  elseif(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(WARNING "A cross build without CMAKE_CROSSCOMPILING_EMULATOR cannot run en_resources: "
                    "the installed English resources will lack the lexicon")
  else()
    set(lexicon ${CMAKE_BINARY_DIR}/models/en/lexicon.bin)
    # en_resources runs under the emulator when cross-built.
    add_custom_command(OUTPUT ${lexicon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/models/en
      COMMAND en_resources --dict ${OXA_EN_DICT} --lexicon ${lexicon}
      DEPENDS en_resources ${OXA_EN_DICT}
      COMMENT "English lexicon for the installed resources")
    add_custom_target(en_lexicon ALL DEPENDS ${lexicon})
    install(FILES ${lexicon} DESTINATION ${OXA_INSTALL_EN_DIR} COMPONENT en)
  endif()
endfunction()
