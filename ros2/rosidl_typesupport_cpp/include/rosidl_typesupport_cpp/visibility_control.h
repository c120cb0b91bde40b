// Export marker of the C++ type support dispatcher and of the generated C++
// type support libraries that use it.
#ifndef ROSIDL_TYPESUPPORT_CPP__VISIBILITY_CONTROL_H_
#define ROSIDL_TYPESUPPORT_CPP__VISIBILITY_CONTROL_H_

#define ROSIDL_TYPESUPPORT_CPP_PUBLIC __attribute__((visibility("default")))

#endif  // ROSIDL_TYPESUPPORT_CPP__VISIBILITY_CONTROL_H_
