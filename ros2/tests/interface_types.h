// The definitions of the speech interface package as the tests expect them,
// written out independently of the generators: every message, service and
// action with its fields, and the 82 message types and 27 service types that
// they make; and the lookup of exported functions by name. Used by the table,
// round-trip and edge tests.
#ifndef ROS2_TESTS_INTERFACE_TYPES_H_
#define ROS2_TESTS_INTERFACE_TYPES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "rosidl_runtime_c/message_type_support_struct.h"
#include "rosidl_runtime_c/service_type_support_struct.h"

namespace ros2_test {

// One field: its name, introspection type id, whether it is an unbounded
// sequence, and for type id 18 the nested type as "<package>__<folder>__<Name>".
struct Field {
  std::string name;
  uint8_t type_id;
  bool is_array;
  std::string nested;
};

struct MessageType {
  std::string folder;  // "msg", "srv" or "action"
  std::string name;    // "Wakeup", "AssistantCtrl_Request", "Followcfg_Goal"
  std::vector<Field> fields;
  // "tavi_speech_interface__<folder>__<name>"
  std::string c_name() const;
};

struct ServiceType {
  std::string folder;  // "srv" or "action"
  std::string name;    // "AssistantCtrl", "Followcfg_SendGoal"
  std::string request;
  std::string response;
  std::string c_name() const;
};

// The 82 message types in the order of the package's source files.
const std::vector<MessageType>& message_types();
// The 27 service types.
const std::vector<ServiceType>& service_types();
// The three action names.
const std::vector<std::string>& action_names();

const MessageType& message_type(const std::string& name);

// Getters as the generated libraries export them.
using MessageGetter = const rosidl_message_type_support_t* (*)();
using ServiceGetter = const rosidl_service_type_support_t* (*)();

// The address of an exported function of the loaded libraries; a missing one
// is a test failure (and NULL).
void* exported(const std::string& name);

}  // namespace ros2_test

#endif  // ROS2_TESTS_INTERFACE_TYPES_H_
