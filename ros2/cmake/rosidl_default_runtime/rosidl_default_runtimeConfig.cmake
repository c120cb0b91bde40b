# The runtime that the installed interface packages link against: Debian's
# rosidl runtime and introspection libraries and the C++ type support
# dispatcher installed beside the packages. Every package's configuration finds
# it before it imports its libraries.
if(_rosidl_default_runtime_CONFIG_INCLUDED)
  return()
endif()
set(_rosidl_default_runtime_CONFIG_INCLUDED TRUE)

find_package(rosidl_runtime_c REQUIRED)
find_package(rosidl_runtime_cpp REQUIRED)
find_package(rosidl_typesupport_interface REQUIRED)
find_package(rosidl_typesupport_introspection_c REQUIRED)
find_package(rosidl_typesupport_introspection_cpp REQUIRED)
find_package(rosidl_typesupport_cpp REQUIRED)
