# Extension of rosidl_generate_interfaces, run right after rosidl_generator_c:
# appends to the C generator's command the two fixes of a growing sequence copy
# that sequence_growth_fixes.py describes.
set(_growth_fix_output "${CMAKE_CURRENT_BINARY_DIR}/rosidl_generator_c/${PROJECT_NAME}")
set(_growth_fix_first "")
set(_growth_fix_sources "")
foreach(_abs_idl_file ${rosidl_generate_interfaces_ABS_IDL_FILES})
  get_filename_component(_parent_folder "${_abs_idl_file}" DIRECTORY)
  get_filename_component(_parent_folder "${_parent_folder}" NAME)
  get_filename_component(_idl_name "${_abs_idl_file}" NAME_WE)
  string_camel_case_to_lower_case_underscore("${_idl_name}" _header_name)
  if(NOT _growth_fix_first)
    # The first output of the C generator's command.
    set(_growth_fix_first "${_growth_fix_output}/${_parent_folder}/${_header_name}.h")
  endif()
  list(APPEND _growth_fix_sources
    "${_growth_fix_output}/${_parent_folder}/detail/${_header_name}__functions.c")
endforeach()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT "${_growth_fix_first}" APPEND
  COMMAND Python3::Interpreter "${rosidl_default_generators_DIR}/sequence_growth_fixes.py"
          ${_growth_fix_sources}
  DEPENDS "${rosidl_default_generators_DIR}/sequence_growth_fixes.py")
