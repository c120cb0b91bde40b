// The map that a generated C++ type support handle carries as its data: per
// concrete type support the identifier, the name of the getter that its library
// exports for the type, and a slot where the dispatcher keeps the library it
// loaded. Read by the dispatcher (type_support_dispatch.cpp).
#ifndef ROSIDL_TYPESUPPORT_CPP__TYPE_SUPPORT_MAP_H_
#define ROSIDL_TYPESUPPORT_CPP__TYPE_SUPPORT_MAP_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct type_support_map_t {
  // Number of entries in each of the three lists.
  const size_t size;
  // Package whose libraries hold the getters ("lib<package>__<identifier>.so").
  const char* package_name;
  const char* const* typesupport_identifier;
  const char* const* symbol_name;
  // Library handles, NULL until the dispatcher loads the library.
  void** data;
} type_support_map_t;

#ifdef __cplusplus
}
#endif

#endif  // ROSIDL_TYPESUPPORT_CPP__TYPE_SUPPORT_MAP_H_
