# Registers the C++ type support generator as an extension of
# rosidl_generate_interfaces. Find it after rosidl_generator_cpp (and the
# introspection generators): extensions run in the order they were found.
# The runtime target rosidl_typesupport_cpp::rosidl_typesupport_cpp is made by
# ../CMakeLists.txt in the same build; installed (share/rosidl_typesupport_cpp
# with cmake/ and bin/ as here), it is imported from the exports beside this file.
if(_rosidl_typesupport_cpp_CONFIG_INCLUDED)
  return()
endif()
set(_rosidl_typesupport_cpp_CONFIG_INCLUDED TRUE)

get_filename_component(_rosidl_typesupport_cpp_ROOT "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
set(rosidl_typesupport_cpp_BIN "${_rosidl_typesupport_cpp_ROOT}/bin/rosidl_typesupport_cpp")
set(rosidl_typesupport_cpp_GENERATOR_FILES "${_rosidl_typesupport_cpp_ROOT}/bin/type_support_writer.py")

find_package(ament_cmake_core QUIET REQUIRED)
find_package(rosidl_cmake REQUIRED)
find_package(rosidl_runtime_c REQUIRED)
find_package(rosidl_typesupport_interface REQUIRED)
if(NOT TARGET rosidl_typesupport_cpp::rosidl_typesupport_cpp)
  include("${CMAKE_CURRENT_LIST_DIR}/rosidl_typesupport_cppTargets.cmake")
endif()
ament_register_extension("rosidl_generate_idl_interfaces" "rosidl_typesupport_cpp"
  "rosidl_typesupport_cpp_generate_interfaces.cmake")
