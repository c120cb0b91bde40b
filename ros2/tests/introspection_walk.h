// Generic operations on a message driven by its C introspection records, as a
// middleware would do them: fill every member, visit every leaf value, and a
// small serialiser that writes a message to bytes and reads it back.
#ifndef ROS2_TESTS_INTROSPECTION_WALK_H_
#define ROS2_TESTS_INTROSPECTION_WALK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rosidl_typesupport_introspection_c/message_introspection.h"

namespace ros2_test {

using Members = rosidl_typesupport_introspection_c__MessageMembers;
using Member = rosidl_typesupport_introspection_c__MessageMember;

const Members* members_of(const rosidl_message_type_support_t* handle);

// Size and alignment of a structure laid out from its members with natural
// alignment (LP64), independent of the generated offsets.
struct Layout {
  size_t size;
  size_t align;
  std::vector<size_t> offsets;  // per member
};
Layout natural_layout(const Members* m);

// Gives every leaf of an initialised message a distinct non-zero value derived
// from `seed`; every sequence gets `count` elements.
void fill(void* msg, const Members* m, uint32_t seed, size_t count = 2);

// True when every leaf holds its initial value (0, false, empty string,
// empty sequence without a buffer).
bool is_initial(const void* msg, const Members* m);

// Number of leaves (scalars, strings, sequence lengths, each element's leaves).
size_t count_leaves(const void* msg, const Members* m);
// Changes leaf `index` (in the order count_leaves counts); returns a
// description of the leaf ("steps[1].description").
std::string mutate_leaf(void* msg, const Members* m, size_t index);

// Test serialiser: little-endian scalars, strings and sequences with a 32-bit
// length. Reading needs an initialised destination; false on short input.
std::string serialize(const void* msg, const Members* m);
bool deserialize(const std::string& bytes, void* msg, const Members* m);

}  // namespace ros2_test

#endif  // ROS2_TESTS_INTROSPECTION_WALK_H_
