# Writes SUM, the checksum by which the compile cache (ccache with
# pch_external_checksum) knows the precompiled header PCH, compiled from
# HEADER: the header's compile command (from COMMANDS, the build's
# compile_commands.json) and the header preprocessed with its macro
# definitions, both with the source tree's path ROOT and the build tree's
# path BUILD taken out. The header file itself records the paths of its build,
# so it differs between clones of the same sources; its checksum does not,
# and the objects compiled with it are found again from another clone.
# Usage: cmake -DPCH=... -DHEADER=... -DCOMMANDS=... -DROOT=... -DBUILD=... -DSUM=... -P oxa_pch_sum.cmake
if(NOT EXISTS "${PCH}")
  message(FATAL_ERROR "No precompiled header ${PCH}")
endif()
file(READ "${COMMANDS}" commands)
string(FIND "${commands}" "\"file\": \"${HEADER}\"" at)
if(at LESS 0)
  message(FATAL_ERROR "No compile command of ${HEADER} in ${COMMANDS}")
endif()
string(SUBSTRING "${commands}" 0 ${at} before)
string(FIND "${before}" "\"command\": \"" start REVERSE)
string(FIND "${before}" "\"directory\": \"" dir_start REVERSE)
math(EXPR start "${start} + 12")
string(SUBSTRING "${before}" ${start} -1 command)
string(REGEX REPLACE "\",[ \t\r\n]*$" "" command "${command}")
math(EXPR dir_start "${dir_start} + 14")
string(SUBSTRING "${before}" ${dir_start} -1 dir)
string(REGEX REPLACE "\",.*" "" dir "${dir}")
separate_arguments(args UNIX_COMMAND "${command}")
# The same compile, preprocessing only, macro definitions kept.
set(pp_args "")
set(skip FALSE)
foreach(a IN LISTS args)
  if(skip)
    set(skip FALSE)
  elseif(a STREQUAL "-o")
    set(skip TRUE)
  elseif(NOT a STREQUAL "-c")
    list(APPEND pp_args "${a}")
  endif()
endforeach()
execute_process(COMMAND ${pp_args} -E -P -dD WORKING_DIRECTORY "${dir}"
  OUTPUT_VARIABLE pp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Preprocessing ${HEADER} failed")
endif()
set(text "${command}\n${pp}")
string(REPLACE "${BUILD}" "<build>" text "${text}")
string(REPLACE "${ROOT}" "<source>" text "${text}")
string(SHA256 sum "${text}")
file(WRITE "${SUM}" "${sum}\n")
