// The C++ type support identifier.
#include "rosidl_typesupport_cpp/identifier.hpp"

namespace rosidl_typesupport_cpp {

const char* const typesupport_identifier = "rosidl_typesupport_cpp";

}  // namespace rosidl_typesupport_cpp
