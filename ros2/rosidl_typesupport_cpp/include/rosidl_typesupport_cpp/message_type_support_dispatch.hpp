// Handle function of every generated C++ message type support handle: finds
// the handle of the concrete type support named by an identifier.
#ifndef ROSIDL_TYPESUPPORT_CPP__MESSAGE_TYPE_SUPPORT_DISPATCH_HPP_
#define ROSIDL_TYPESUPPORT_CPP__MESSAGE_TYPE_SUPPORT_DISPATCH_HPP_

#include "rosidl_runtime_c/message_type_support_struct.h"
#include "rosidl_typesupport_cpp/visibility_control.h"

namespace rosidl_typesupport_cpp {

// Returns `handle` itself when `identifier` is its own; otherwise loads, once,
// the library of the package's type support named `identifier` and returns what
// its getter for the type returns. NULL when the identifier is not in the map,
// the library or the getter is missing, or an argument is NULL.
ROSIDL_TYPESUPPORT_CPP_PUBLIC
const rosidl_message_type_support_t* get_message_typesupport_handle_function(
    const rosidl_message_type_support_t* handle, const char* identifier);

}  // namespace rosidl_typesupport_cpp

#endif  // ROSIDL_TYPESUPPORT_CPP__MESSAGE_TYPE_SUPPORT_DISPATCH_HPP_
