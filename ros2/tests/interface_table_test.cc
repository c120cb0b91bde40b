// Every message and service type of the package, driven by its introspection
// records: the records against the expected definitions (names, type ids,
// sequence flags, nested types, sizes and offsets of a natural layout), then
// the C functions of each type (create, fill, copy, compare, change each leaf,
// destroy; the sequence functions) and a serialiser round trip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "interface_types.h"
#include "introspection_walk.h"
#include "rosidl_runtime_c/message_initialization.h"
#include "rosidl_runtime_c/service_type_support_struct.h"
#include "rosidl_typesupport_introspection_c/identifier.h"
#include "rosidl_typesupport_introspection_c/service_introspection.h"

namespace ros2_test {
namespace {

// Looks up and calls the generated getter for a full C name such as
// "tavi_speech_interface__msg__Task". Nested types of other packages go through it too, so their
// introspection functions must be loaded in the process as well. When the getter is missing the
// result is nullptr, and exported() has by then recorded the failure.
const rosidl_message_type_support_t* introspection_handle(const std::string& c_name) {
  auto getter = reinterpret_cast<MessageGetter>(
      exported("rosidl_typesupport_introspection_c__get_message_type_support_handle__" + c_name));
  return getter ? getter() : nullptr;
}

// The twelve C functions of one type.
struct Family {
  // Messages and sequences are passed as void*, so one struct serves every type, but the compiler
  // no longer notices a message handed to a seq_ function or the reverse.
  bool (*init)(void*);
  void (*fini)(void*);
  bool (*are_equal)(const void*, const void*);
  bool (*copy)(const void*, void*);
  void* (*create)();
  void (*destroy)(void*);
  bool (*seq_init)(void*, size_t);
  void (*seq_fini)(void*);
  void* (*seq_create)(size_t);
  void (*seq_destroy)(void*);
  bool (*seq_are_equal)(const void*, const void*);
  bool (*seq_copy)(const void*, void*);

  // t is the full C name that MessageType::c_name() returns. A lookup that fails records a test
  // failure through exported(), leaves its pointer null and lets the constructor carry on with the
  // rest.
  explicit Family(const std::string& t) {
    init = reinterpret_cast<decltype(init)>(exported(t + "__init"));
    fini = reinterpret_cast<decltype(fini)>(exported(t + "__fini"));
    are_equal = reinterpret_cast<decltype(are_equal)>(exported(t + "__are_equal"));
    copy = reinterpret_cast<decltype(copy)>(exported(t + "__copy"));
    create = reinterpret_cast<decltype(create)>(exported(t + "__create"));
    destroy = reinterpret_cast<decltype(destroy)>(exported(t + "__destroy"));
    seq_init = reinterpret_cast<decltype(seq_init)>(exported(t + "__Sequence__init"));
    seq_fini = reinterpret_cast<decltype(seq_fini)>(exported(t + "__Sequence__fini"));
    seq_create = reinterpret_cast<decltype(seq_create)>(exported(t + "__Sequence__create"));
    seq_destroy = reinterpret_cast<decltype(seq_destroy)>(exported(t + "__Sequence__destroy"));
    seq_are_equal =
        reinterpret_cast<decltype(seq_are_equal)>(exported(t + "__Sequence__are_equal"));
    seq_copy = reinterpret_cast<decltype(seq_copy)>(exported(t + "__Sequence__copy"));
  }
};

// Layout of every T__Sequence: data, size, capacity.
struct AnySequence {
  // The element type is erased, so stepping through data needs the stride from the record's
  // size_of_. Order and types of the three members must stay as they are, because the result of
  // seq_create is cast to this struct.
  void* data;
  size_t size;
  size_t capacity;
};

std::string namespace_of(const MessageType& t) { return "tavi_speech_interface__" + t.folder; }

// Each TEST_P below runs once for every entry of message_types(), so a type added to the table is
// tested without further code.
class MessageTypes : public ::testing::TestWithParam<MessageType> {};

TEST_P(MessageTypes, RecordsMatchTheDefinition) {
  const MessageType& t = GetParam();
  const rosidl_message_type_support_t* h = introspection_handle(t.c_name());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h, introspection_handle(t.c_name())) << "a second call returns the same handle";
  EXPECT_STREQ(h->typesupport_identifier, rosidl_typesupport_introspection_c__identifier);
  const Members* m = members_of(h);
  EXPECT_STREQ(m->message_namespace_, namespace_of(t).c_str());
  EXPECT_STREQ(m->message_name_, t.name.c_str());
  // Fatal, because the loop below indexes members_ by the table's field count and would run past
  // the end of a shorter record.
  ASSERT_EQ(m->member_count_, t.fields.size());
  // The table holds no sizes or offsets, so the expected ones are worked out from the record's own
  // member list.
  const Layout layout = natural_layout(m);
  EXPECT_EQ(m->size_of_, layout.size);
  for (size_t i = 0; i < t.fields.size(); ++i) {
    const Field& want = t.fields[i];
    const Member& got = m->members_[i];
    SCOPED_TRACE(t.name + "." + want.name);
    EXPECT_STREQ(got.name_, want.name.c_str());
    EXPECT_EQ(got.type_id_, want.type_id);
    EXPECT_EQ(got.is_array_, want.is_array);
    // The table's field notation cannot express bounds, fixed lengths or defaults, so these stay
    // empty for every member. An unbounded sequence therefore shows as is_array_ set with
    // array_size_ 0.
    EXPECT_EQ(got.string_upper_bound_, 0u);
    EXPECT_EQ(got.array_size_, 0u);
    EXPECT_FALSE(got.is_upper_bound_);
    EXPECT_EQ(got.default_value_, nullptr);
    EXPECT_EQ(got.offset_, layout.offsets[i]);
    // Sequences carry all accessors; other members none.
    EXPECT_EQ(got.size_function != nullptr, want.is_array);
    EXPECT_EQ(got.get_function != nullptr, want.is_array);
    EXPECT_EQ(got.get_const_function != nullptr, want.is_array);
    EXPECT_EQ(got.resize_function != nullptr, want.is_array);
    // 18 is the id parse_fields() gives to message types, the one case with a nested handle. The
    // null check is fatal because members_of() is applied to that handle next.
    if (want.type_id == 18) {
      ASSERT_NE(got.members_, nullptr);
      // Compared by address: the member must point to the very handle that the nested type's own
      // getter returns.
      EXPECT_EQ(got.members_, introspection_handle(want.nested));
      const Members* n = members_of(got.members_);
      // Joins the two parts again, for example "std_msgs__msg" and "Float64MultiArray" to
      // "std_msgs__msg__Float64MultiArray".
      EXPECT_EQ(std::string(n->message_namespace_) + "__" + n->message_name_, want.nested);
    } else {
      EXPECT_EQ(got.members_, nullptr);
    }
  }
}

TEST_P(MessageTypes, FunctionsCreateCopyCompareAndDestroy) {
  const MessageType& t = GetParam();
  const Members* m = members_of(introspection_handle(t.c_name()));
  const Family fn(t.c_name());
  ASSERT_NE(fn.seq_copy, nullptr);

  void* a = fn.create();
  void* b = fn.create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(is_initial(a, m));
  EXPECT_TRUE(fn.are_equal(a, b));
  fill(a, m, 1);
  EXPECT_FALSE(fn.are_equal(a, b));
  // The source comes first and the destination second, so b takes over the filled values of a.
  ASSERT_TRUE(fn.copy(a, b));
  EXPECT_TRUE(fn.are_equal(a, b));
  EXPECT_TRUE(fn.are_equal(b, a));

  // Every leaf takes part in the comparison, and copy restores it.
  const size_t leaves = count_leaves(b, m);
  // Counted on b after the copy, when it holds filled data. Each field must give at least one
  // leaf, otherwise the loop below would pass over a field unnoticed.
  EXPECT_GE(leaves, t.fields.size());
  for (size_t k = 0; k < leaves; ++k) {
    const std::string leaf = mutate_leaf(b, m, k);
    EXPECT_FALSE(fn.are_equal(a, b)) << "changed " << leaf;
    EXPECT_FALSE(fn.are_equal(b, a)) << "changed " << leaf;
    // Brings b back to equality before the next round, so that each inequality comes from leaf k
    // alone. A failed copy ends the test, since later rounds would start from a message that
    // already differs.
    ASSERT_TRUE(fn.copy(a, b));
    EXPECT_TRUE(fn.are_equal(a, b)) << "copied back " << leaf;
  }

  EXPECT_FALSE(fn.init(nullptr));
  EXPECT_FALSE(fn.are_equal(a, nullptr));
  EXPECT_FALSE(fn.are_equal(nullptr, a));
  EXPECT_FALSE(fn.copy(nullptr, a));
  EXPECT_FALSE(fn.copy(a, nullptr));
  // fini and destroy return nothing, so for null the check is simply that the call comes back.
  fn.fini(nullptr);
  fn.destroy(a);
  fn.destroy(b);
  fn.destroy(nullptr);

  // The introspection init and fini functions on the caller's memory.
  void* raw = std::calloc(1, m->size_of_);
  // This init function works in place and returns no status, so is_initial() has to judge the
  // result.
  m->init_function(raw, ROSIDL_RUNTIME_C_MSG_INIT_ALL);
  EXPECT_TRUE(is_initial(raw, m));
  fill(raw, m, 2, 3);
  // Releases what the message owns but not the block itself, which came from calloc. It must run
  // before free, while the members can still be read.
  m->fini_function(raw);
  std::free(raw);
}

TEST_P(MessageTypes, SequencesCopyAndCompareElementwise) {
  const MessageType& t = GetParam();
  const Members* m = members_of(introspection_handle(t.c_name()));
  const Family fn(t.c_name());
  ASSERT_NE(fn.seq_copy, nullptr);

  auto* src = static_cast<AnySequence*>(fn.seq_create(3));
  // An empty sequence has no data block, so the copy below has to grow the destination from 0 to 3
  // elements.
  auto* dst = static_cast<AnySequence*>(fn.seq_create(0));
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  EXPECT_EQ(src->size, 3u);
  EXPECT_EQ(src->capacity, 3u);
  EXPECT_EQ(dst->data, nullptr);
  EXPECT_EQ(dst->size, 0u);
  EXPECT_EQ(dst->capacity, 0u);
  for (size_t i = 0; i < 3; ++i) {
    void* e = static_cast<char*>(src->data) + i * m->size_of_;
    EXPECT_TRUE(is_initial(e, m));
    // Seeds 1, 2 and 3 fill the three elements.
    fill(e, m, static_cast<uint32_t>(i + 1));
  }
  // Differs already by size, 3 against 0.
  EXPECT_FALSE(fn.seq_are_equal(src, dst));
  ASSERT_TRUE(fn.seq_copy(src, dst));
  EXPECT_EQ(dst->size, 3u);
  EXPECT_EQ(dst->capacity, 3u);
  EXPECT_TRUE(fn.seq_are_equal(src, dst));
  // Changes the first leaf of the last element, at offset 2 * size_of_. The sizes are equal now,
  // so the comparison can only fail by reaching that element.
  mutate_leaf(static_cast<char*>(dst->data) + 2 * m->size_of_, m, 0);
  EXPECT_FALSE(fn.seq_are_equal(src, dst));
  EXPECT_FALSE(fn.seq_init(nullptr, 1));
  EXPECT_FALSE(fn.seq_copy(src, nullptr));
  EXPECT_FALSE(fn.seq_are_equal(nullptr, dst));
  fn.seq_fini(nullptr);
  fn.seq_destroy(src);
  fn.seq_destroy(dst);
  fn.seq_destroy(nullptr);
}

// A test serialiser walking the records writes the message and reads it back
// into a fresh one: what a middleware publishes and another node receives.
TEST_P(MessageTypes, SerialiserRoundTrip) {
  const MessageType& t = GetParam();
  const Members* m = members_of(introspection_handle(t.c_name()));
  const Family fn(t.c_name());
  ASSERT_NE(fn.create, nullptr);
  void* sent = fn.create();
  void* received = fn.create();
  fill(sent, m, 7, 3);
  const std::string bytes = serialize(sent, m);
  ASSERT_TRUE(deserialize(bytes, received, m));
  EXPECT_TRUE(fn.are_equal(sent, received));
  // Writing the received message again must give the same bytes, a check that does not rely on
  // are_equal.
  EXPECT_EQ(serialize(received, m), bytes);
  // A cut message is refused, whatever it has filled in by then.
  if (!bytes.empty()) {
    // The emptiness check above keeps size() - 1 from wrapping. With 40 bytes, 39 are passed on
    // and must be refused; destroy then has to cope with a partly filled message.
    void* cut = fn.create();
    EXPECT_FALSE(deserialize(bytes.substr(0, bytes.size() - 1), cut, m));
    fn.destroy(cut);
  }
  fn.destroy(sent);
  fn.destroy(received);
}

// The folder and type name form the test name, such as "msg_Task" or "action_RobotCmd_Goal".
// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllTypes, MessageTypes, ::testing::ValuesIn(message_types()),
                         [](const ::testing::TestParamInfo<MessageType>& info) {
                           return info.param.folder + "_" + info.param.name;
                         });

TEST(InterfaceTypes, CountsAndServiceRecords) {
  // 16 msg entries give 16 messages, 21 srv entries give 42, and 3 actions give 8 each, 24 in all:
  // 82. Services are the 21 plus 2 per action: 27. Both numbers change with kDefs.
  EXPECT_EQ(message_types().size(), 82u);
  ASSERT_EQ(service_types().size(), 27u);
  for (const ServiceType& s : service_types()) {
    SCOPED_TRACE(s.name);
    auto getter = reinterpret_cast<ServiceGetter>(exported(
        "rosidl_typesupport_introspection_c__get_service_type_support_handle__" + s.c_name()));
    ASSERT_NE(getter, nullptr);
    const rosidl_service_type_support_t* h = getter();
    EXPECT_EQ(h, getter());
    EXPECT_STREQ(h->typesupport_identifier, rosidl_typesupport_introspection_c__identifier);
    const auto* sm =
        static_cast<const rosidl_typesupport_introspection_c__ServiceMembers*>(h->data);
    EXPECT_STREQ(sm->service_namespace_, ("tavi_speech_interface__" + s.folder).c_str());
    EXPECT_STREQ(sm->service_name_, s.name.c_str());
    const std::string prefix = "tavi_speech_interface__" + s.folder + "__";
    // Same address again: the service must refer to the records that the message tests above
    // compare field by field.
    EXPECT_EQ(sm->request_members_, members_of(introspection_handle(prefix + s.request)));
    EXPECT_EQ(sm->response_members_, members_of(introspection_handle(prefix + s.response)));
  }
}

}  // namespace
}  // namespace ros2_test
