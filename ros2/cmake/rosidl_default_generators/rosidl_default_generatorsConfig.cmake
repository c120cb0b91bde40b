# The generators that rosidl_generate_interfaces runs in this build, found in
# their run order: the adapter (.msg/.srv/.action to .idl), the C and C++
# generators, the C and C++ introspection generators, then the C++ type support
# generator of ros2/rosidl_typesupport_cpp. Right after the C generator runs a
# fix-up of its output (sequence_growth_fixes.py).
if(_rosidl_default_generators_CONFIG_INCLUDED)
  return()
endif()
set(_rosidl_default_generators_CONFIG_INCLUDED TRUE)

find_package(ament_cmake_core REQUIRED)
find_package(rosidl_adapter REQUIRED)
find_package(rosidl_cmake REQUIRED)
find_package(rosidl_generator_c REQUIRED)
ament_register_extension("rosidl_generate_idl_interfaces" "rosidl_default_generators"
  "sequence_growth_fixes.cmake")
find_package(rosidl_generator_cpp REQUIRED)
find_package(rosidl_typesupport_introspection_c REQUIRED)
find_package(rosidl_typesupport_introspection_cpp REQUIRED)
find_package(rosidl_typesupport_cpp REQUIRED)
