# ros2_add_interface_package(<name> [DEPENDENCIES <package>...]) generates the
# interface package whose definitions are in interfaces/<name>/{msg,srv} with
# the generators of rosidl_default_generators, in a binary folder of its own,
# and makes find_package(<name>) find it: a later package of the same build,
# the speech interface package among them, then depends on it as on an
# installed one.
set(_ros2_interface_package_dir "${CMAKE_CURRENT_LIST_DIR}/interface_package")

function(ros2_add_interface_package name)
  cmake_parse_arguments(ARG "" "" "DEPENDENCIES" ${ARGN})
  set(INTERFACE_PACKAGE_NAME ${name})
  set(INTERFACE_PACKAGE_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/interfaces/${name}")
  set(INTERFACE_PACKAGE_DEPENDENCIES ${ARG_DEPENDENCIES})
  add_subdirectory("${_ros2_interface_package_dir}" "${CMAKE_BINARY_DIR}/interfaces/${name}")
endfunction()
