// Uses the speech interface package from C++: a message (FollowImageInfo), a
// service (AssistantCtrl) and an action (RobotCmd) as C++ types, and their
// C++ type support handles, dispatched at run time to the package's
// introspection type support as the ROS 2 runtime does. Prints what it found
// and exits 0 when every check holds.
#include <cstdio>
#include <cstring>
#include <string>

#include "rosidl_typesupport_cpp/action_type_support.hpp"
#include "rosidl_typesupport_cpp/message_type_support.hpp"
#include "rosidl_typesupport_cpp/service_type_support.hpp"
#include "rosidl_typesupport_introspection_cpp/identifier.hpp"
#include "rosidl_typesupport_introspection_cpp/message_introspection.hpp"
#include "rosidl_typesupport_introspection_cpp/service_introspection.hpp"
#include "tavi_speech_interface/action/robot_cmd.hpp"
#include "tavi_speech_interface/msg/follow_image_info.hpp"
#include "tavi_speech_interface/srv/assistant_ctrl.hpp"

namespace {

namespace intro = rosidl_typesupport_introspection_cpp;
namespace tsi = tavi_speech_interface;

// Shared tally of failed checks. The use functions add to it through check(), and main turns a
// nonzero total into exit status 1.
int failures = 0;

// Records a failure and returns normally, so one bad check does not hide the later ones. A caller
// that goes on to dereference a checked pointer must therefore test it again itself.
void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    ++failures;
  }
}

// The introspection members of a C++ handle, or nullptr when the dispatcher
// cannot find the introspection library.
const intro::MessageMembers* introspect(const rosidl_message_type_support_t* handle) {
  // The handle is passed to its own dispatch function, which needs it to reach the map in its
  // data. The cast below is valid because the returned handle was requested by the C++
  // introspection identifier; the data of the original handle is a type_support_map_t instead.
  const rosidl_message_type_support_t* found = handle->func(handle, intro::typesupport_identifier);
  return found ? static_cast<const intro::MessageMembers*>(found->data) : nullptr;
}

// Service overload of the same lookup. The type of the handle selects it, and with it the struct
// the data is cast to.
const intro::ServiceMembers* introspect(const rosidl_service_type_support_t* handle) {
  const rosidl_service_type_support_t* found = handle->func(handle, intro::typesupport_identifier);
  return found ? static_cast<const intro::ServiceMembers*>(found->data) : nullptr;
}

void use_message() {
  tsi::msg::FollowImageInfo info;
  info.rgb_image.header.frame_id = "camera";
  info.rgb_image.encoding = "rgb8";
  info.rgb_image.width = 4;
  info.rgb_image.height = 2;
  // One row is 4 pixels of 3 bytes, so step is 12, and 2 rows give the 24 bytes assigned below.
  // Change width, height, step and data together.
  info.rgb_image.step = 12;
  info.rgb_image.data.assign(24, 0x5a);
  tsi::msg::FollowImageInfo copy = info;
  check(copy == info, "a copied message equals its source");
  copy.depth_image.encoding = "16UC1";
  check(copy != info, "a changed copy differs");

  const intro::MessageMembers* m = introspect(
      rosidl_typesupport_cpp::get_message_type_support_handle<tsi::msg::FollowImageInfo>());
  check(m != nullptr, "FollowImageInfo has introspection members");
  // check() has only counted the failure, so this return is what prevents the null dereference
  // below.
  if (m == nullptr) {
    return;
  }
  // The count is tested first, so index 1 is read only when the array has two entries.
  check(m->member_count_ == 2 && std::strcmp(m->members_[1].name_, "rgb_image") == 0,
        "FollowImageInfo's second member is rgb_image");
  // Compares the size recorded in the introspection library with the layout this program was
  // compiled with; a difference would mean that the two disagree about the struct.
  check(m->size_of_ == sizeof(tsi::msg::FollowImageInfo), "FollowImageInfo's size");
  std::printf("message %s::%s: %u members, rgb_image %ux%u %s\n", m->message_namespace_,
              m->message_name_, static_cast<unsigned>(m->member_count_),
              static_cast<unsigned>(info.rgb_image.width),
              static_cast<unsigned>(info.rgb_image.height), info.rgb_image.encoding.c_str());
}

void use_service() {
  tsi::srv::AssistantCtrl::Request request;
  request.is_normal = true;
  request.inquiry_text = "what time is it";
  tsi::srv::AssistantCtrl::Response response;
  response.event_id = "event-1";
  // Neither field was assigned above, so this tests what the default constructors leave.
  check(request.start_wait_ms == 0 && response.error_code == 0, "numbers start at zero");

  const intro::ServiceMembers* s = introspect(
      rosidl_typesupport_cpp::get_service_type_support_handle<tsi::srv::AssistantCtrl>());
  check(s != nullptr, "AssistantCtrl has introspection members");
  if (s == nullptr) {
    return;
  }
  check(std::strcmp(s->service_name_, "AssistantCtrl") == 0, "service name");
  check(s->request_members_->size_of_ == sizeof(request), "request size");
  std::printf(
      "service %s::%s: request of %u members (\"%s\"), response of %u\n", s->service_namespace_,
      s->service_name_, static_cast<unsigned>(s->request_members_->member_count_),
      request.inquiry_text.c_str(), static_cast<unsigned>(s->response_members_->member_count_));
}

void use_action() {
  tsi::action::RobotCmd::Goal goal;
  goal.task.task_id = "fetch";
  // The resize must come before the indexed writes; step 0 keeps its default values.
  goal.task.steps.resize(2);
  goal.task.steps[1].step_id = 2;
  goal.task.steps[1].description = "walk";
  tsi::action::RobotCmd::Feedback feedback;
  feedback.feedback.emplace_back();
  feedback.feedback.back().step_id = 2;
  tsi::action::RobotCmd::Impl::SendGoalService::Request send;
  send.goal_id.uuid[0] = 0xa0;
  send.goal = goal;
  check(send.goal == goal, "the goal request holds the goal");

  // An action handle has no members of its own to introspect here: it groups service and message
  // handles, and each of those is dispatched separately.
  const rosidl_action_type_support_t* action =
      rosidl_typesupport_cpp::get_action_type_support_handle<tsi::action::RobotCmd>();
  const intro::ServiceMembers* s = introspect(action->goal_service_type_support);
  const intro::MessageMembers* f = introspect(action->feedback_message_type_support);
  check(s != nullptr && f != nullptr, "RobotCmd's goal service and feedback have members");
  // Both pointers are needed below, so either one missing ends the function.
  if (s == nullptr || f == nullptr) {
    return;
  }
  check(std::strcmp(s->service_name_, "RobotCmd_SendGoal") == 0, "goal service name");
  check(s->request_members_->size_of_ == sizeof(send), "goal request size");
  std::printf("action RobotCmd: %s with %u members, %s; task \"%s\" of %zu steps\n",
              s->service_name_, static_cast<unsigned>(s->request_members_->member_count_),
              f->message_name_, goal.task.task_id.c_str(), goal.task.steps.size());
}

}  // namespace

int main() {
  use_message();
  use_service();
  use_action();
  if (failures != 0) {
    std::fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  return 0;
}
