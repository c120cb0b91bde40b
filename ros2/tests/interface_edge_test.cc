// Edge cases of the generated C functions, introspection getters and C++ type
// support handles: sequence growth and capacity, float comparison, resize
// accessors, empty requests, signed fields, failing allocations (through a
// replacement of the default allocator), the invariant assertions, the C++
// identifiers and maps, the action handles and the type support dispatch.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "action_msgs/msg/goal_status_array.hpp"
#include "action_msgs/srv/cancel_goal.hpp"
#include "interface_types.h"
#include "introspection_walk.h"
#include "rcutils/allocator.h"
#include "rosidl_runtime_c/string_functions.h"
#include "rosidl_typesupport_cpp/action_type_support.hpp"
#include "rosidl_typesupport_cpp/identifier.hpp"
#include "rosidl_typesupport_cpp/message_type_support.hpp"
#include "rosidl_typesupport_cpp/message_type_support_dispatch.hpp"
#include "rosidl_typesupport_cpp/service_type_support.hpp"
#include "rosidl_typesupport_cpp/service_type_support_dispatch.hpp"
#include "rosidl_typesupport_cpp/type_support_map.h"
#include "rosidl_typesupport_introspection_c/identifier.h"
#include "rosidl_typesupport_introspection_c/service_introspection.h"
#include "rosidl_typesupport_introspection_cpp/identifier.hpp"
#include "rosidl_typesupport_introspection_cpp/message_introspection.hpp"
#include "sensor_msgs/msg/detail/image__rosidl_typesupport_introspection_c.h"
#include "tavi_speech_interface/action/detail/followcfg__rosidl_typesupport_introspection_c.h"
#include "tavi_speech_interface/action/detail/robot_cmd__rosidl_typesupport_introspection_c.h"
#include "tavi_speech_interface/action/followcfg.h"
#include "tavi_speech_interface/action/followcfg.hpp"
#include "tavi_speech_interface/action/robot_cmd.h"
#include "tavi_speech_interface/action/robot_cmd.hpp"
#include "tavi_speech_interface/action/robotcfg.h"
#include "tavi_speech_interface/action/robotcfg.hpp"
#include "tavi_speech_interface/msg/detail/follow_image_info__rosidl_typesupport_introspection_c.h"
#include "tavi_speech_interface/msg/detail/task__rosidl_typesupport_introspection_c.h"
#include "tavi_speech_interface/msg/exec_step.h"
#include "tavi_speech_interface/msg/follow_image_info.h"
#include "tavi_speech_interface/msg/pcm_stream.h"
#include "tavi_speech_interface/msg/target_vel_info.h"
#include "tavi_speech_interface/msg/task.h"
#include "tavi_speech_interface/msg/task.hpp"
#include "tavi_speech_interface/msg/task_step.h"
#include "tavi_speech_interface/msg/wakeup.hpp"
#include "tavi_speech_interface/srv/assistant_abort.h"
#include "tavi_speech_interface/srv/assistant_ctrl.h"
#include "tavi_speech_interface/srv/assistant_ctrl.hpp"
#include "tavi_speech_interface/srv/set_diy_word.h"
#include "tavi_speech_interface/srv/set_nr_mode.h"
#include "tavi_speech_interface/srv/set_wake_event.h"

// ---------------------------------------------------------------------------
// The default allocator of this program: plain malloc, with a countdown that
// makes one chosen allocation fail. The generated code and the runtime's
// string functions fetch the allocator through this function, which the
// program's own definition replaces.
namespace {
// Number of allocations that may still succeed before one is made to fail. A negative value
// switches the mechanism off, which is the state outside a FailAllocation scope.
std::atomic<long> g_fail_countdown{-1};
// Forced failures since the latest FailAllocation was constructed; a genuine out-of-memory result
// from malloc is not counted.
std::atomic<long> g_failures{0};

// Takes one step of the countdown per allocation. Starting from 2, the calls see 2, 1 and 0: the
// first two succeed, the third fails and leaves -1, so later allocations succeed again. Exactly
// one allocation fails per arming.
bool should_fail() {
  long n = g_fail_countdown.load();
  while (n >= 0) {
    // The weak exchange may fail because another thread moved the counter, or spuriously. It then
    // reloads n, and the loop condition tests the fresh value again, so two threads cannot both
    // consume the same step.
    if (g_fail_countdown.compare_exchange_weak(n, n - 1)) {
      if (n == 0) {
        ++g_failures;
        return true;
      }
      return false;
    }
  }
  return false;
}
void* test_allocate(size_t size, void*) { return should_fail() ? nullptr : std::malloc(size); }
void test_deallocate(void* p, void*) { std::free(p); }
// A forced failure leaves p untouched, as a failing realloc does, so the caller still owns the old
// block and must free it.
void* test_reallocate(void* p, size_t size, void*) {
  return should_fail() ? nullptr : std::realloc(p, size);
}
void* test_zero_allocate(size_t n, size_t size, void*) {
  return should_fail() ? nullptr : std::calloc(n, size);
}

// Fails allocation number `n` (0 = the next) of the code run in its scope.
struct FailAllocation {
  // The failure count is cleared before the countdown is armed, so failed() speaks only of this
  // scope. The state is global: nested or concurrent scopes would overwrite each other's
  // countdown.
  explicit FailAllocation(long n) {
    g_failures = 0;
    g_fail_countdown = n;
  }
  // Disarms even when the countdown was never used up; otherwise the remainder would strike an
  // unrelated allocation after the scope.
  ~FailAllocation() { g_fail_countdown = -1; }
  // False means that the scope made at most n allocations, so number n was never reached. The
  // exhaustive loops below use this as their end condition.
  bool failed() const { return g_failures > 0; }
};
}  // namespace

// C linkage gives this definition the symbol name that C callers refer to. The struct starts
// uninitialised, so each field has to be set; state can be null because the four functions ignore
// it.
extern "C" rcutils_allocator_t rcutils_get_default_allocator(void) {
  rcutils_allocator_t a;
  a.allocate = test_allocate;
  a.deallocate = test_deallocate;
  a.reallocate = test_reallocate;
  a.zero_allocate = test_zero_allocate;
  a.state = nullptr;
  return a;
}
// ---------------------------------------------------------------------------

// Whether the C code of this build keeps its assertions (c_assertions.c).
extern "C" bool ros2_test_c_assertions_on(void);

namespace ros2_test {
namespace {

// ASSERT_TRUE needs a function returning void, and it leaves only this helper: after a failed
// assignment the calling test carries on.
void set(rosidl_runtime_c__String* s, const char* text) {
  ASSERT_TRUE(rosidl_runtime_c__String__assign(s, text));
}

// A Task with `steps` filled steps.
tavi_speech_interface__msg__Task* make_task(size_t steps) {
  // No result is checked here, so call this outside a FailAllocation scope, where a null Task
  // would be dereferenced. The new Task has no step buffer, so initialising the sequence in place
  // loses nothing. Step ids count from 1, and the caller destroys the Task.
  auto* t = tavi_speech_interface__msg__Task__create();
  rosidl_runtime_c__String__assign(&t->task_id, "task");
  tavi_speech_interface__msg__TaskStep__Sequence__init(&t->steps, steps);
  for (size_t i = 0; i < steps; ++i) {
    t->steps.data[i].step_id = static_cast<int32_t>(i + 1);
    rosidl_runtime_c__String__assign(&t->steps.data[i].description, "step description");
  }
  return t;
}

TEST(ScalarTypes, CreateZeroesInitKeepsValuesFiniDoesNothing) {
  auto* v = tavi_speech_interface__msg__TargetVelInfo__create();
  auto* e = tavi_speech_interface__msg__ExecStep__create();
  ASSERT_NE(v, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(v->max_linear_vel, 0.0f);
  EXPECT_EQ(v->goal_dist_tol, 0.0f);
  EXPECT_EQ(e->step_id, 0);
  EXPECT_EQ(e->status, 0);
  e->step_id = 5;
  e->status = -3;
  // For a message of plain scalars init writes nothing: the zeroes seen above come from create.
  // Code that puts such a message on the stack must zero it before calling init, as the 5 and -3
  // surviving here show.
  EXPECT_TRUE(tavi_speech_interface__msg__ExecStep__init(e));
  tavi_speech_interface__msg__ExecStep__fini(e);
  EXPECT_EQ(e->step_id, 5);
  EXPECT_EQ(e->status, -3);

  // Services of scalars and the empty requests: init keeps what is there.
  tavi_speech_interface__srv__SetNrMode_Request nr{42};
  tavi_speech_interface__srv__SetWakeEvent_Response wake{true};
  tavi_speech_interface__srv__AssistantAbort_Request abort_req{7};
  EXPECT_TRUE(tavi_speech_interface__srv__SetNrMode_Request__init(&nr));
  EXPECT_TRUE(tavi_speech_interface__srv__SetWakeEvent_Response__init(&wake));
  EXPECT_TRUE(tavi_speech_interface__srv__AssistantAbort_Request__init(&abort_req));
  EXPECT_EQ(nr.vs_nr_mode, 42);
  EXPECT_TRUE(wake.current);
  EXPECT_EQ(abort_req.structure_needs_at_least_one_member, 7);
  tavi_speech_interface__msg__TargetVelInfo__destroy(v);
  tavi_speech_interface__msg__ExecStep__destroy(e);
}

TEST(FloatFields, NaNIsUnequalToItselfAndZeroesOfBothSignsAreEqual) {
  tavi_speech_interface__msg__TargetVelInfo a{}, b{};
  // Negative and positive zero have different bit patterns but compare equal, so a bytewise
  // comparison of the structs would fail here.
  b.goal_dist_tol = -0.0f;
  EXPECT_TRUE(tavi_speech_interface__msg__TargetVelInfo__are_equal(&a, &b));
  a.goal_dist_tol = std::nanf("");
  // The same address is passed twice on purpose: a shortcut returning true for identical pointers
  // would break this expectation.
  EXPECT_FALSE(tavi_speech_interface__msg__TargetVelInfo__are_equal(&a, &a));
  tavi_speech_interface__msg__ExecStep x{1, -1}, y{1, 1};
  EXPECT_FALSE(tavi_speech_interface__msg__ExecStep__are_equal(&x, &y));
}

TEST(Sequences, EmptyAndCapacityDoNotTakePartInEquality) {
  tavi_speech_interface__msg__ExecStep__Sequence a, b;
  ASSERT_TRUE(tavi_speech_interface__msg__ExecStep__Sequence__init(&a, 0));
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.capacity, 0u);
  ASSERT_TRUE(tavi_speech_interface__msg__ExecStep__Sequence__init(&b, 0));
  EXPECT_TRUE(tavi_speech_interface__msg__ExecStep__Sequence__are_equal(&a, &b));
  // After fini the sequence is back in the empty state, with null data, which is why the same
  // variable can be initialised again below.
  tavi_speech_interface__msg__ExecStep__Sequence__fini(&a);
  EXPECT_EQ(a.data, nullptr);

  // Equal elements, capacity 5 against 2.
  ASSERT_TRUE(tavi_speech_interface__msg__ExecStep__Sequence__init(&a, 5));
  ASSERT_TRUE(tavi_speech_interface__msg__ExecStep__Sequence__init(&b, 2));
  // Lowering size by hand leaves a buffer of five slots with two live elements. The buffer is
  // still described by capacity, which must not be changed this way.
  a.size = 2;
  a.data[0] = {1, 2};
  b.data[0] = {1, 2};
  a.data[3] = {9, 9};  // beyond size: not compared
  EXPECT_TRUE(tavi_speech_interface__msg__ExecStep__Sequence__are_equal(&a, &b));
  // Element 0 still matches, but sizes 2 and 1 already make the sequences unequal.
  b.size = 1;
  EXPECT_FALSE(tavi_speech_interface__msg__ExecStep__Sequence__are_equal(&a, &b));
  b.size = 2;
  tavi_speech_interface__msg__ExecStep__Sequence__fini(&a);
  tavi_speech_interface__msg__ExecStep__Sequence__fini(&b);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0u);

  // Even for zero elements create allocates the sequence struct itself, so the result is non-null
  // and needs destroy although its data is null.
  auto* empty = tavi_speech_interface__msg__ExecStep__Sequence__create(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->data, nullptr);
  EXPECT_EQ(empty->size, 0u);
  tavi_speech_interface__msg__ExecStep__Sequence__destroy(empty);
}

TEST(Sequences, CopyGrowsToExactlyTheSourceSizeAndNeverShrinks) {
  struct Case {
    size_t dest_capacity, dest_size;
    size_t want_capacity;
    bool keeps_buffer;
  };
  // The source has 3 elements. Capacity 5 has room and stays 5, capacity 2 or 0 grows to exactly
  // 3, and capacity 3 fits without a new buffer. The size before the copy plays no part in that
  // choice.
  const Case cases[] = {{5, 1, 5, true}, {2, 2, 3, false}, {0, 0, 3, false}, {3, 3, 3, true}};
  auto* src = tavi_speech_interface__msg__TaskStep__Sequence__create(3);
  for (size_t i = 0; i < 3; ++i) {
    src->data[i].step_id = static_cast<int32_t>(10 + i);
    set(&src->data[i].description, "from the source");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "capacity " << c.dest_capacity);
    tavi_speech_interface__msg__TaskStep__Sequence dst;
    ASSERT_TRUE(tavi_speech_interface__msg__TaskStep__Sequence__init(&dst, c.dest_capacity));
    // Fills slots up to capacity, not just up to dest_size. In the first case four of the five
    // strings then lie beyond size 1, so a copy or fini that looked only at size would lose them.
    for (size_t i = 0; i < c.dest_capacity; ++i)
      set(&dst.data[i].description, "old text to be finalised");
    // Reduced only after the slots are filled, so the strings past the new size remain allocated.
    dst.size = c.dest_size;
    const void* before = dst.data;
    ASSERT_TRUE(tavi_speech_interface__msg__TaskStep__Sequence__copy(src, &dst));
    EXPECT_EQ(dst.size, 3u);
    EXPECT_EQ(dst.capacity, c.want_capacity);
    // Checked in one direction only: when the buffer grows, the allocator may extend it in place
    // or move it, so the address proves nothing.
    if (c.keeps_buffer) EXPECT_EQ(dst.data, before);
    EXPECT_TRUE(tavi_speech_interface__msg__TaskStep__Sequence__are_equal(src, &dst));
    // Elements between size and capacity are finalised too (ASan sees leaks).
    tavi_speech_interface__msg__TaskStep__Sequence__fini(&dst);
  }
  tavi_speech_interface__msg__TaskStep__Sequence__destroy(src);

  // Copying a one-step Task into a Task with five steps keeps capacity five.
  auto* one = make_task(1);
  auto* five = make_task(5);
  // The nested sequence follows the same rule as a sequence copied directly: size drops from 5 to
  // 1 while the four spare slots stay allocated until the Task is destroyed.
  ASSERT_TRUE(tavi_speech_interface__msg__Task__copy(one, five));
  EXPECT_EQ(five->steps.size, 1u);
  EXPECT_EQ(five->steps.capacity, 5u);
  EXPECT_TRUE(tavi_speech_interface__msg__Task__are_equal(one, five));
  tavi_speech_interface__msg__Task__destroy(one);
  tavi_speech_interface__msg__Task__destroy(five);
}

// The invariant checks are the generated code's assertions: a build of the C
// code with NDEBUG (Release, RelWithDebInfo) has none, and finalising such a
// sequence then frees a pointer it does not own.
TEST(Sequences, BrokenInvariantsStopTheProcess) {
  // Without assertions the first case would go on to free the address of a stack variable, so the
  // test has to be skipped, not merely expected to pass.
  if (!ros2_test_c_assertions_on()) {
    GTEST_SKIP() << "the generated C code is built with NDEBUG: no invariant assertions to check";
  }
  tavi_speech_interface__msg__ExecStep dummy{};
  struct Case {
    tavi_speech_interface__msg__ExecStep* data;
    size_t size, capacity;
    const char* text;
  };
  // A non-null buffer demands a positive capacity, and a null one demands size 0 and capacity 0.
  // Each case breaks one of these rules, and its text is the assertion expected to stop the
  // process. Rewording the generated assertions means changing these strings too.
  const Case cases[] = {{&dummy, 0, 0, "array->capacity > 0"},
                        {nullptr, 1, 0, "0 == array->size"},
                        {nullptr, 0, 1, "0 == array->capacity"}};
  for (const Case& c : cases) {
    tavi_speech_interface__msg__ExecStep__Sequence s{c.data, c.size, c.capacity};
    // The call runs in a child process, so the abort does not end the test program. The text is
    // matched as a regular expression against the child's error output.
    EXPECT_DEATH(tavi_speech_interface__msg__ExecStep__Sequence__fini(&s), c.text);
  }
}

TEST(Accessors, ResizeDiscardsEveryElement) {
  const auto* task = ros2_test::members_of(
      rosidl_typesupport_introspection_c__get_message_type_support_handle__tavi_speech_interface__msg__Task());
  // Fields are addressed by position: index 3 is steps, whose address is handed to the accessors
  // below. Inserting a field before it in the message shifts this index.
  const auto& steps = task->members_[3];
  auto* t = make_task(2);
  EXPECT_EQ(steps.size_function(&t->steps), 2u);
  // The accessors return the address of the element inside the sequence, not a copy, so writes
  // through it change the message.
  EXPECT_EQ(steps.get_function(&t->steps, 1), &t->steps.data[1]);
  EXPECT_EQ(steps.get_const_function(&t->steps, 0), &t->steps.data[0]);
  // The first round asks for the size the sequence already has, and must still replace the
  // elements. The second grows from 2 to 3 and must not carry over the old ones.
  for (size_t n : {size_t{2}, size_t{3}}) {
    ASSERT_TRUE(steps.resize_function(&t->steps, n));
    ASSERT_EQ(t->steps.size, n);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(t->steps.data[i].step_id, 0);
      EXPECT_EQ(t->steps.data[i].description.size, 0u);
    }
    // Leaves a mark for the next round, where step_id must read 0 again; without it, a resize that
    // kept old elements could go unnoticed.
    t->steps.data[0].step_id = 99;
  }
  tavi_speech_interface__msg__Task__destroy(t);

  // The action's step lists: resize to 2 gives fresh steps, to 0 no buffer.
  const auto* result = ros2_test::members_of(
      rosidl_typesupport_introspection_c__get_message_type_support_handle__tavi_speech_interface__action__RobotCmd_Result());
  auto* r = tavi_speech_interface__action__RobotCmd_Result__create();
  ASSERT_TRUE(tavi_speech_interface__msg__ExecStep__Sequence__init(&r->output, 3));
  for (size_t i = 0; i < 3; ++i) r->output.data[i] = {static_cast<int32_t>(i + 1), 4};
  // Shrinking from 3 to 2 discards as well: the ids 1 and 2 that would fit are gone, and the new
  // elements are zero.
  ASSERT_TRUE(result->members_[0].resize_function(&r->output, 2));
  ASSERT_EQ(r->output.size, 2u);
  EXPECT_EQ(r->output.data[0].step_id, 0);
  EXPECT_EQ(r->output.data[1].status, 0);
  ASSERT_TRUE(result->members_[0].resize_function(&r->output, 0));
  EXPECT_EQ(r->output.data, nullptr);
  tavi_speech_interface__action__RobotCmd_Result__destroy(r);
}

TEST(NewMessages, HoldInitialisedEmptyFields) {
  auto* pcm = tavi_speech_interface__msg__PCMStream__create();
  EXPECT_EQ(pcm->ts, 0u);
  EXPECT_EQ(pcm->data.size, 0u);
  EXPECT_EQ(pcm->data.capacity, 0u);
  auto* task = tavi_speech_interface__msg__Task__create();
  // An empty string and an empty sequence differ: the string owns a buffer holding its terminator,
  // while the sequence has null data and no capacity.
  EXPECT_NE(task->task_id.data, nullptr);
  EXPECT_EQ(task->task_id.size, 0u);
  EXPECT_EQ(task->steps.data, nullptr);
  EXPECT_EQ(task->steps.capacity, 0u);
  auto* two = make_task(2);
  // The destination has no step buffer yet, so the copy has to allocate one, sized to the two
  // source steps.
  ASSERT_TRUE(tavi_speech_interface__msg__Task__copy(two, task));
  EXPECT_EQ(task->steps.capacity, 2u);
  auto* goal = tavi_speech_interface__action__Followcfg_Goal__create();
  EXPECT_STREQ(goal->request.data, "");
  auto* resp = tavi_speech_interface__action__Robotcfg_SendGoal_Response__create();
  auto* res = tavi_speech_interface__action__Followcfg_GetResult_Response__create();
  EXPECT_FALSE(resp->accepted);
  EXPECT_EQ(res->status, 0);
  // init on finalised memory keeps the scalar fields.
  tavi_speech_interface__action__Robotcfg_SendGoal_Response__fini(resp);
  tavi_speech_interface__action__Followcfg_GetResult_Response__fini(res);
  // Written between fini and init, while the struct memory is still allocated, so that a zeroing
  // init would show up below. Init is needed again in any case, because destroy finalises the
  // message a second time.
  resp->accepted = true;
  res->status = 3;
  EXPECT_TRUE(tavi_speech_interface__action__Robotcfg_SendGoal_Response__init(resp));
  EXPECT_TRUE(tavi_speech_interface__action__Followcfg_GetResult_Response__init(res));
  EXPECT_TRUE(resp->accepted);
  EXPECT_EQ(res->status, 3);
  tavi_speech_interface__action__Robotcfg_SendGoal_Response__destroy(resp);
  tavi_speech_interface__action__Followcfg_GetResult_Response__destroy(res);
  tavi_speech_interface__action__Followcfg_Goal__destroy(goal);
  tavi_speech_interface__msg__Task__destroy(two);
  tavi_speech_interface__msg__Task__destroy(task);
  tavi_speech_interface__msg__PCMStream__destroy(pcm);
}

TEST(SignedAndPlaceholderFields, CompareAndCopyByValue) {
  auto* a = tavi_speech_interface__srv__SetDiyWord_Response__create();
  auto* b = tavi_speech_interface__srv__SetDiyWord_Response__create();
  a->status = -1;
  ASSERT_TRUE(tavi_speech_interface__srv__SetDiyWord_Response__copy(a, b));
  // The sign is the point here: in an unsigned byte, -1 would read back as 255 and this comparison
  // would fail.
  EXPECT_EQ(b->status, -1);
  EXPECT_TRUE(tavi_speech_interface__srv__SetDiyWord_Response__are_equal(a, b));
  b->status = -128;
  EXPECT_FALSE(tavi_speech_interface__srv__SetDiyWord_Response__are_equal(a, b));

  auto* r1 = tavi_speech_interface__action__Followcfg_GetResult_Response__create();
  auto* r2 = tavi_speech_interface__action__Followcfg_GetResult_Response__create();
  r1->status = 4;
  r2->status = -1;
  EXPECT_FALSE(tavi_speech_interface__action__Followcfg_GetResult_Response__are_equal(r1, r2));
  // The source comes first and the destination second, so r1 loses its 4 and takes the -1 of r2.
  ASSERT_TRUE(tavi_speech_interface__action__Followcfg_GetResult_Response__copy(r2, r1));
  EXPECT_EQ(r1->status, -1);

  auto* e1 = tavi_speech_interface__srv__AssistantAbort_Request__create();
  auto* e2 = tavi_speech_interface__srv__AssistantAbort_Request__create();
  // A request without fields still has this one placeholder member in C. Create zeroes it, and it
  // takes part in comparison and copying like a real field, so leaving it unset can make two empty
  // requests unequal.
  EXPECT_EQ(e1->structure_needs_at_least_one_member, 0);
  EXPECT_TRUE(tavi_speech_interface__srv__AssistantAbort_Request__are_equal(e1, e2));
  e1->structure_needs_at_least_one_member = 1;
  EXPECT_FALSE(tavi_speech_interface__srv__AssistantAbort_Request__are_equal(e1, e2));
  ASSERT_TRUE(tavi_speech_interface__srv__AssistantAbort_Request__copy(e1, e2));
  EXPECT_TRUE(tavi_speech_interface__srv__AssistantAbort_Request__are_equal(e1, e2));

  tavi_speech_interface__srv__SetDiyWord_Response__destroy(a);
  tavi_speech_interface__srv__SetDiyWord_Response__destroy(b);
  tavi_speech_interface__action__Followcfg_GetResult_Response__destroy(r1);
  tavi_speech_interface__action__Followcfg_GetResult_Response__destroy(r2);
  tavi_speech_interface__srv__AssistantAbort_Request__destroy(e1);
  tavi_speech_interface__srv__AssistantAbort_Request__destroy(e2);
}

// A failed string copy stops the copy at that field: the fields before it are
// copied, those after it keep the destination's values.
TEST(FailedAllocations, CopyStopsAtTheFailingField) {
  auto* src = tavi_speech_interface__srv__AssistantCtrl_Request__create();
  auto* dst = tavi_speech_interface__srv__AssistantCtrl_Request__create();
  *src = tavi_speech_interface__srv__AssistantCtrl_Request{
      true, true, true, 100, 200, src->inquiry_text, 7, true, true, true};
  set(&src->inquiry_text, "a text longer than the destination's buffer");
  {
    // Number 0 fails the first allocation in the scope. The scalars ahead of inquiry_text need no
    // memory, so that is the growth of the destination's string. The long source text was assigned
    // before arming, so it is not affected.
    FailAllocation fail(0);
    EXPECT_FALSE(tavi_speech_interface__srv__AssistantCtrl_Request__copy(src, dst));
    EXPECT_TRUE(fail.failed());
  }
  // The non-zero source values make the stopping point visible: fields ahead of the string hold
  // 100, 200 and true, while the ones after it still have the zeroes from create, not 7 and true.
  EXPECT_TRUE(dst->is_normal && dst->start && dst->stop);
  EXPECT_EQ(dst->start_wait_ms, 100);
  EXPECT_EQ(dst->stop_wait_ms, 200);
  EXPECT_EQ(dst->inquiry_sub_type, 0);
  EXPECT_FALSE(dst->mutiple_wheels || dst->notify_user_abort || dst->silent_wakeup);
  tavi_speech_interface__srv__AssistantCtrl_Request__destroy(src);
  tavi_speech_interface__srv__AssistantCtrl_Request__destroy(dst);
}

// Every allocation of create, sequence create and copy fails in turn: the call
// reports it, nothing leaks (LeakSanitizer), and what it leaves can be
// finalised.
TEST(FailedAllocations, EachAllocationFailingInTurnLeavesNothingBroken) {
  // The fixtures are built before any failure is armed. The grown sequence ends up with three
  // Tasks of three steps each, so copying it passes through nested strings and sequences.
  auto* source = make_task(3);
  auto* grown = tavi_speech_interface__msg__Task__Sequence__create(3);
  for (size_t i = 0; i < 3; ++i)
    ASSERT_TRUE(tavi_speech_interface__msg__Task__copy(source, &grown->data[i]));

  // Runs until a round finishes without reaching allocation n. If the two calls made 10
  // allocations, rounds 0 to 9 would each fail one, and round 10 would succeed and end the loop,
  // so the test adapts when the messages gain fields.
  for (long n = 0;; ++n) {
    SCOPED_TRACE(::testing::Message() << "allocation " << n);
    bool failed;
    {
      FailAllocation fail(n);
      auto* t = tavi_speech_interface__msg__Task__create();
      auto* s = tavi_speech_interface__msg__Task__Sequence__create(2);
      // The failure may fall in either call; the countdown is spent after it, so the other call
      // can still succeed. Each result is therefore released on its own, if it is non-null.
      failed = fail.failed();
      if (t != nullptr) tavi_speech_interface__msg__Task__destroy(t);
      if (s != nullptr) tavi_speech_interface__msg__Task__Sequence__destroy(s);
      if (!failed) EXPECT_TRUE(t != nullptr && s != nullptr);
    }
    if (!failed) break;
  }

  for (long n = 0;; ++n) {
    SCOPED_TRACE(::testing::Message() << "allocation " << n);
    // The destination holds one Task; the copy grows it to three.
    tavi_speech_interface__msg__Task__Sequence dst;
    // A fresh destination is built in each round, outside the failing scope, so a half-finished
    // copy from the previous round cannot influence the next.
    ASSERT_TRUE(tavi_speech_interface__msg__Task__Sequence__init(&dst, 1));
    ASSERT_TRUE(tavi_speech_interface__msg__Task__copy(source, &dst.data[0]));
    bool ok, failed;
    {
      FailAllocation fail(n);
      ok = tavi_speech_interface__msg__Task__Sequence__copy(grown, &dst);
      failed = fail.failed();
    }
    // Holds both ways: a copy that met the failed allocation must report false, and one that did
    // not must report true.
    EXPECT_EQ(ok, !failed);
    if (ok) {
      EXPECT_TRUE(tavi_speech_interface__msg__Task__Sequence__are_equal(grown, &dst));
    } else {
      // Either grown (capacity 3) or, when growing failed, the old capacity;
      // the element that was there is still a valid Task.
      EXPECT_TRUE(dst.capacity == 1 || dst.capacity == 3) << dst.capacity;
      // Size must stay within capacity even after a failed copy, because code that walks the
      // elements relies on slots below size existing.
      EXPECT_GE(dst.capacity, dst.size);
    }
    // Runs after success and failure alike, and before the loop can end. After a failure it also
    // tests that the partly copied destination can be finalised.
    tavi_speech_interface__msg__Task__Sequence__fini(&dst);
    if (!failed) break;
  }
  tavi_speech_interface__msg__Task__Sequence__destroy(grown);
  tavi_speech_interface__msg__Task__destroy(source);
}

TEST(IntrospectionGetters, FillNestedHandlesAndServiceMembers) {
  const auto* follow = members_of(
      rosidl_typesupport_introspection_c__get_message_type_support_handle__tavi_speech_interface__msg__FollowImageInfo());
  const auto* image =
      rosidl_typesupport_introspection_c__get_message_type_support_handle__sensor_msgs__msg__Image();
  // Both image fields refer to the one handle the Image getter returns. The comparison is by
  // address, so an equivalent but separate handle would not do.
  EXPECT_EQ(follow->members_[0].members_, image);
  EXPECT_EQ(follow->members_[1].members_, image);

  const auto* send_goal = members_of(
      rosidl_typesupport_introspection_c__get_message_type_support_handle__tavi_speech_interface__action__Followcfg_SendGoal_Request());
  const auto* goal =
      rosidl_typesupport_introspection_c__get_message_type_support_handle__tavi_speech_interface__action__Followcfg_Goal();
  EXPECT_EQ(send_goal->members_[1].members_, goal);
  EXPECT_STREQ(goal->typesupport_identifier, rosidl_typesupport_introspection_c__identifier);

  const auto* srv =
      rosidl_typesupport_introspection_c__get_service_type_support_handle__tavi_speech_interface__action__RobotCmd_GetResult();
  // A second call must return the same address, so callers may keep the pointer and compare
  // handles by it.
  EXPECT_EQ(
      srv,
      rosidl_typesupport_introspection_c__get_service_type_support_handle__tavi_speech_interface__action__RobotCmd_GetResult());
  const auto* sm =
      static_cast<const rosidl_typesupport_introspection_c__ServiceMembers*>(srv->data);
  // The service must point at the very members struct of its request message, so that either route
  // leads to the same description.
  EXPECT_EQ(
      sm->request_members_,
      members_of(
          rosidl_typesupport_introspection_c__get_message_type_support_handle__tavi_speech_interface__action__RobotCmd_GetResult_Request()));
}

// ---------------------------------------------------------------------------
// C++ type support library.

void expect_map(const void* data, const std::string& kind, const std::string& c_name) {
  // Valid only for data of a handle that carries the rosidl_typesupport_cpp identifier; other type
  // supports store a different struct there.
  const auto* map = static_cast<const type_support_map_t*>(data);
  // A wrong size leaves this helper before the loop indexes the lists; the calling test continues
  // with its next type.
  ASSERT_EQ(map->size, 2u);
  EXPECT_STREQ(map->package_name, "tavi_speech_interface");
  // The order matters, since entry i of the map is compared with entry i here. The dispatcher
  // searches by name, but it takes the getter name and the library slot from the same index.
  const char* ids[] = {"rosidl_typesupport_fastrtps_cpp", "rosidl_typesupport_introspection_cpp"};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_STREQ(map->typesupport_identifier[i], ids[i]);
    // The std::string operand makes this a comparison of text, not of pointers. For Wakeup, entry
    // 1 reads
    // rosidl_typesupport_introspection_cpp__get_message_type_support_handle__tavi_speech_interface__msg__Wakeup.
    EXPECT_EQ(map->symbol_name[i],
              std::string(ids[i]) + "__get_" + kind + "_type_support_handle__" + c_name);
  }
}

// Every handle carries the C++ identifier from the moment the library is
// loaded: the getters only return the address.
TEST(CppTypeSupport, EveryHandleHasTheIdentifierAndItsMap) {
  for (const MessageType& t : message_types()) {
    SCOPED_TRACE(t.name);
    // The getter is found by its C symbol name, so this also proves that the library exports it
    // under exactly that name. A missing one would otherwise be called through a null pointer,
    // hence the ASSERT.
    auto getter = reinterpret_cast<MessageGetter>(
        exported("rosidl_typesupport_cpp__get_message_type_support_handle__" + t.c_name()));
    ASSERT_NE(getter, nullptr);
    const rosidl_message_type_support_t* h = getter();
    // This compares addresses: the handle has to point at the dispatcher's own constant, and an
    // equal string stored elsewhere would fail. The text itself is checked once, after the loops.
    EXPECT_EQ(h->typesupport_identifier, rosidl_typesupport_cpp::typesupport_identifier);
    EXPECT_EQ(h->func, &rosidl_typesupport_cpp::get_message_typesupport_handle_function);
    expect_map(h->data, "message", t.c_name());
    EXPECT_EQ(h, getter());
  }
  for (const ServiceType& s : service_types()) {
    SCOPED_TRACE(s.name);
    auto getter = reinterpret_cast<ServiceGetter>(
        exported("rosidl_typesupport_cpp__get_service_type_support_handle__" + s.c_name()));
    ASSERT_NE(getter, nullptr);
    const rosidl_service_type_support_t* h = getter();
    EXPECT_EQ(h->typesupport_identifier, rosidl_typesupport_cpp::typesupport_identifier);
    EXPECT_EQ(h->func, &rosidl_typesupport_cpp::get_service_typesupport_handle_function);
    expect_map(h->data, "service", s.c_name());
  }
  EXPECT_STREQ(rosidl_typesupport_cpp::typesupport_identifier, "rosidl_typesupport_cpp");
  // The C++ template and the exported C function are two ways to one handle, so code using either
  // can compare the results.
  EXPECT_EQ(
      rosidl_typesupport_cpp::get_message_type_support_handle<tavi_speech_interface::msg::Wakeup>(),
      reinterpret_cast<MessageGetter>(exported("rosidl_typesupport_cpp__get_message_type_support_"
                                               "handle__tavi_speech_interface__msg__Wakeup"))());
}

// The caller names the generated service and feedback types, because the expected handles are
// obtained from them at compile time, while the exported getter is looked up at run time from the
// name.
template <typename Action, typename SendGoal, typename GetResult, typename FeedbackMessage>
void expect_action_handle(const rosidl_action_type_support_t* h, const std::string& name) {
  using rosidl_typesupport_cpp::get_message_type_support_handle;
  using rosidl_typesupport_cpp::get_service_type_support_handle;
  using ActionGetter = const rosidl_action_type_support_t* (*)();
  SCOPED_TRACE(name);
  EXPECT_EQ(h, rosidl_typesupport_cpp::get_action_type_support_handle<Action>());
  auto c_getter = reinterpret_cast<ActionGetter>(exported(
      "rosidl_typesupport_cpp__get_action_type_support_handle__tavi_speech_interface__action__" +
      name));
  ASSERT_NE(c_getter, nullptr);
  EXPECT_EQ(h, c_getter());
  // Each slot must hold the same address that the type's own getter gives, so an action adds no
  // second copy of its services and messages.
  EXPECT_EQ(h->goal_service_type_support, get_service_type_support_handle<SendGoal>());
  EXPECT_EQ(h->result_service_type_support, get_service_type_support_handle<GetResult>());
  EXPECT_EQ(h->cancel_service_type_support,
            get_service_type_support_handle<action_msgs::srv::CancelGoal>());
  EXPECT_EQ(h->feedback_message_type_support, get_message_type_support_handle<FeedbackMessage>());
  EXPECT_EQ(h->status_message_type_support,
            get_message_type_support_handle<action_msgs::msg::GoalStatusArray>());
  // The equalities above would also hold if both sides were null; these two checks rule that out
  // for the types taken from action_msgs.
  EXPECT_NE(h->cancel_service_type_support, nullptr);
  EXPECT_NE(h->status_message_type_support, nullptr);
}

// The first calls come from several threads at once; each sees the complete
// handle.
TEST(CppTypeSupport, ActionHandlesAreFilledOnceAtTheFirstCall) {
  namespace act = tavi_speech_interface::action;
  constexpr int kThreads = 6;
  // Acts as a starting line: each thread adds itself and spins until all six have arrived, so the
  // getter calls overlap as closely as possible. A test run earlier in the same process that
  // requested one of these handles would take the first call away from this race.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  // Sized before the threads start, so nothing reallocates. Thread i writes only slots 3i to 3i+2,
  // for example 15 to 17 of the 18 for thread 5, so the writes need no lock.
  std::vector<const rosidl_action_type_support_t*> seen(3 * kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) {
      }
      seen[3 * i] = rosidl_typesupport_cpp::get_action_type_support_handle<act::Followcfg>();
      seen[3 * i + 1] = rosidl_typesupport_cpp::get_action_type_support_handle<act::Robotcfg>();
      seen[3 * i + 2] = rosidl_typesupport_cpp::get_action_type_support_handle<act::RobotCmd>();
      // Looked at inside the thread straight after its call: once the threads are joined, a handle
      // returned too early could already be complete.
      EXPECT_NE(seen[3 * i + 2]->status_message_type_support, nullptr);
    });
  }
  // Joining comes before any read of the vector, since it is what makes the threads' writes
  // visible here.
  for (auto& t : threads) t.join();
  // Thread 0 is the reference: the other five must have received the same three addresses.
  for (int i = 1; i < kThreads; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(seen[3 * i + k], seen[k]);
  // Guards against getters that share one static handle, which the comparison between threads
  // could not reveal.
  EXPECT_NE(seen[0], seen[1]);
  expect_action_handle<act::Followcfg, act::Followcfg_SendGoal, act::Followcfg_GetResult,
                       act::Followcfg_FeedbackMessage>(seen[0], "Followcfg");
  expect_action_handle<act::Robotcfg, act::Robotcfg_SendGoal, act::Robotcfg_GetResult,
                       act::Robotcfg_FeedbackMessage>(seen[1], "Robotcfg");
  expect_action_handle<act::RobotCmd, act::RobotCmd_SendGoal, act::RobotCmd_GetResult,
                       act::RobotCmd_FeedbackMessage>(seen[2], "RobotCmd");
}

// The handle function finds the introspection C++ type support by loading the
// package's library; the fastrtps one is not built, so it gives NULL.
TEST(CppTypeSupport, DispatchFindsIntrospectionAndNotFastrtps) {
  using rosidl_typesupport_cpp::get_message_type_support_handle;
  namespace intro = rosidl_typesupport_introspection_cpp;
  const rosidl_message_type_support_t* wakeup =
      get_message_type_support_handle<tavi_speech_interface::msg::Wakeup>();
  const rosidl_message_type_support_t* task =
      get_message_type_support_handle<tavi_speech_interface::msg::Task>();
  // Asking for the handle's own identifier returns the handle before the map is looked at, so no
  // library is loaded.
  EXPECT_EQ(wakeup->func(wakeup, rosidl_typesupport_cpp::typesupport_identifier), wakeup);
  // The second round finds the library already stored in the map's slot and skips loading, but
  // looks the getter up again. Both the loading path and the stored path must give a usable
  // handle.
  for (int round = 0; round < 2; ++round) {
    const rosidl_message_type_support_t* w = wakeup->func(wakeup, intro::typesupport_identifier);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->typesupport_identifier, intro::typesupport_identifier);
    const auto* wm = static_cast<const intro::MessageMembers*>(w->data);
    EXPECT_STREQ(wm->message_name_, "Wakeup");
    EXPECT_EQ(wm->size_of_, sizeof(tavi_speech_interface::msg::Wakeup));
    const rosidl_message_type_support_t* t = task->func(task, intro::typesupport_identifier);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(static_cast<const intro::MessageMembers*>(t->data)->size_of_,
              sizeof(tavi_speech_interface::msg::Task));
  }
  // Two different ways to null: this identifier is in the map but its library cannot be loaded,
  // whereas the next one matches no entry and falls out of the search loop. A failed load leaves
  // the slot null, so a later request tries again.
  EXPECT_EQ(wakeup->func(wakeup, "rosidl_typesupport_fastrtps_cpp"), nullptr);
  EXPECT_EQ(wakeup->func(wakeup, "no_such_type_support"), nullptr);

  const rosidl_service_type_support_t* ctrl =
      rosidl_typesupport_cpp::get_service_type_support_handle<
          tavi_speech_interface::srv::AssistantCtrl>();
  // Services go through the same dispatch template as messages, with their own handle type and
  // getter signature, so one lookup of each kind of result is enough here.
  const rosidl_service_type_support_t* c = ctrl->func(ctrl, intro::typesupport_identifier);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->typesupport_identifier, intro::typesupport_identifier);
  EXPECT_EQ(ctrl->func(ctrl, "rosidl_typesupport_fastrtps_cpp"), nullptr);
}

}  // namespace
}  // namespace ros2_test
