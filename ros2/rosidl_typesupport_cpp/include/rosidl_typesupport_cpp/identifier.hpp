// The identifier that the handles of every generated C++ type support library
// carry ("rosidl_typesupport_cpp"); the dispatcher compares requests against it.
#ifndef ROSIDL_TYPESUPPORT_CPP__IDENTIFIER_HPP_
#define ROSIDL_TYPESUPPORT_CPP__IDENTIFIER_HPP_

#include "rosidl_typesupport_cpp/visibility_control.h"

namespace rosidl_typesupport_cpp {

ROSIDL_TYPESUPPORT_CPP_PUBLIC extern const char* const typesupport_identifier;

}  // namespace rosidl_typesupport_cpp

#endif  // ROSIDL_TYPESUPPORT_CPP__IDENTIFIER_HPP_
