# Extension of rosidl_generate_interfaces: writes one <stem>__type_support.cpp
# per interface file and builds them into <target>__rosidl_typesupport_cpp.
if(NOT TARGET ${rosidl_generate_interfaces_TARGET}__rosidl_generator_cpp)
  message(FATAL_ERROR
    "The 'rosidl_generator_cpp' extension must be executed before the "
    "'rosidl_typesupport_cpp' extension.")
endif()

set(_output_path "${CMAKE_CURRENT_BINARY_DIR}/rosidl_typesupport_cpp/${PROJECT_NAME}")
set(_generated_sources "")
foreach(_abs_idl_file ${rosidl_generate_interfaces_ABS_IDL_FILES})
  get_filename_component(_parent_folder "${_abs_idl_file}" DIRECTORY)
  get_filename_component(_parent_folder "${_parent_folder}" NAME)
  get_filename_component(_idl_name "${_abs_idl_file}" NAME_WE)
  string_camel_case_to_lower_case_underscore("${_idl_name}" _stem)
  list(APPEND _generated_sources "${_output_path}/${_parent_folder}/${_stem}__type_support.cpp")
endforeach()

set(_target_dependencies
  "${rosidl_typesupport_cpp_BIN}"
  ${rosidl_typesupport_cpp_GENERATOR_FILES}
  ${rosidl_generate_interfaces_ABS_IDL_FILES})
set(_generator_arguments_file "${CMAKE_CURRENT_BINARY_DIR}/rosidl_typesupport_cpp__arguments.json")
rosidl_write_generator_arguments(
  "${_generator_arguments_file}"
  PACKAGE_NAME "${PROJECT_NAME}"
  IDL_TUPLES "${rosidl_generate_interfaces_IDL_TUPLES}"
  OUTPUT_DIR "${_output_path}"
  TARGET_DEPENDENCIES ${_target_dependencies})

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(
  OUTPUT ${_generated_sources}
  COMMAND Python3::Interpreter
  ARGS ${rosidl_typesupport_cpp_BIN} --generator-arguments-file "${_generator_arguments_file}"
  DEPENDS ${_target_dependencies}
  COMMENT "Generating C++ type support for ROS interfaces"
  VERBATIM)

set(_target_suffix "__rosidl_typesupport_cpp")
set(_target "${rosidl_generate_interfaces_TARGET}${_target_suffix}")
add_library(${_target} SHARED ${_generated_sources})
add_library(${PROJECT_NAME}::${_target} ALIAS ${_target})
if(rosidl_generate_interfaces_LIBRARY_NAME)
  set_target_properties(${_target} PROPERTIES
    OUTPUT_NAME "${rosidl_generate_interfaces_LIBRARY_NAME}${_target_suffix}")
endif()
set_target_properties(${_target} PROPERTIES
  CXX_STANDARD 17
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  COMPILE_OPTIONS "-Wall;-Wextra;-Wpedantic")
target_link_libraries(${_target} PUBLIC
  ${rosidl_generate_interfaces_TARGET}__rosidl_generator_cpp
  rosidl_typesupport_cpp::rosidl_typesupport_cpp
  rosidl_runtime_c::rosidl_runtime_c
  rosidl_typesupport_interface::rosidl_typesupport_interface)
foreach(_pkg_name ${rosidl_generate_interfaces_DEPENDENCY_PACKAGE_NAMES})
  target_link_libraries(${_target} PUBLIC ${${_pkg_name}_TARGETS${_target_suffix}})
endforeach()
add_dependencies(${rosidl_generate_interfaces_TARGET} ${_target})

if(NOT rosidl_generate_interfaces_SKIP_INSTALL)
  install(
    TARGETS ${_target}
    EXPORT ${_target}
    ARCHIVE DESTINATION lib
    LIBRARY DESTINATION lib
    RUNTIME DESTINATION bin)
  rosidl_export_typesupport_targets(${_target_suffix} ${_target})
  ament_export_targets(${_target})
endif()
