// Dispatch from a generated C++ type support handle to the concrete type
// supports its map names. A type support library is looked for first in the
// folder of this library (where the package's libraries are installed beside
// it), then by the dynamic loader's search (LD_LIBRARY_PATH, the system
// folders).
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>

#include "rosidl_typesupport_cpp/identifier.hpp"
#include "rosidl_typesupport_cpp/message_type_support_dispatch.hpp"
#include "rosidl_typesupport_cpp/service_type_support_dispatch.hpp"
#include "rosidl_typesupport_cpp/type_support_map.h"

namespace rosidl_typesupport_cpp {
namespace {

// Guards the library slots of every map.
std::mutex g_library_mutex;

// "<folder of this library>/", or empty when it cannot be told.
std::string own_folder() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void* load_library(const type_support_map_t* map, size_t index) {
  std::lock_guard<std::mutex> lock(g_library_mutex);
  if (map->data[index] == nullptr) {
    std::string name = "lib";
    name += map->package_name;
    name += "__";
    name += map->typesupport_identifier[index];
    name += ".so";
    static const std::string folder = own_folder();
    void* library = nullptr;
    if (!folder.empty()) {
      library = dlopen((folder + name).c_str(), RTLD_LAZY | RTLD_LOCAL);
    }
    if (library == nullptr) {
      library = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    }
    map->data[index] = library;
  }
  return map->data[index];
}

template <typename TypeSupport>
const TypeSupport* dispatch(const TypeSupport* handle, const char* identifier) {
  if (handle == nullptr || identifier == nullptr || handle->typesupport_identifier == nullptr) {
    return nullptr;
  }
  if (std::strcmp(handle->typesupport_identifier, identifier) == 0) {
    return handle;
  }
  const auto* map = static_cast<const type_support_map_t*>(handle->data);
  if (map == nullptr) {
    return nullptr;
  }
  for (size_t i = 0; i < map->size; ++i) {
    if (std::strcmp(map->typesupport_identifier[i], identifier) != 0) {
      continue;
    }
    void* library = load_library(map, i);
    if (library == nullptr) {
      return nullptr;
    }
    void* symbol = dlsym(library, map->symbol_name[i]);
    if (symbol == nullptr) {
      return nullptr;
    }
    using Getter = const TypeSupport* (*)();
    return reinterpret_cast<Getter>(symbol)();
  }
  return nullptr;
}

}  // namespace

const rosidl_message_type_support_t* get_message_typesupport_handle_function(
    const rosidl_message_type_support_t* handle, const char* identifier) {
  return dispatch(handle, identifier);
}

const rosidl_service_type_support_t* get_service_typesupport_handle_function(
    const rosidl_service_type_support_t* handle, const char* identifier) {
  return dispatch(handle, identifier);
}

}  // namespace rosidl_typesupport_cpp
