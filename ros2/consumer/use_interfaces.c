/* Uses the speech interface package from C: a message (FollowImageInfo, which
 * nests sensor_msgs images with their std_msgs header and builtin_interfaces
 * stamp), a service (AssistantCtrl) and an action (RobotCmd, whose goal request
 * carries a unique_identifier_msgs UUID), through the C message functions and
 * the member tables of the C introspection library. Prints what it built and
 * exits 0 when every check holds. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "rosidl_runtime_c/primitives_sequence_functions.h"
#include "rosidl_runtime_c/string_functions.h"
#include "rosidl_typesupport_introspection_c/message_introspection.h"
#include "rosidl_typesupport_introspection_c/service_introspection.h"
#include "tavi_speech_interface/action/detail/robot_cmd__rosidl_typesupport_introspection_c.h"
#include "tavi_speech_interface/action/robot_cmd.h"
#include "tavi_speech_interface/msg/detail/follow_image_info__rosidl_typesupport_introspection_c.h"
#include "tavi_speech_interface/msg/exec_step.h"
#include "tavi_speech_interface/msg/follow_image_info.h"
#include "tavi_speech_interface/msg/task_step.h"
#include "tavi_speech_interface/srv/assistant_ctrl.h"
#include "tavi_speech_interface/srv/detail/assistant_ctrl__rosidl_typesupport_introspection_c.h"

/* Exercises the generated C interfaces in three independent steps, one each for a message, a
   service and an action. Each step creates its objects, fills them, compares the introspection
   tables with what it expects, prints a summary and destroys the objects. The steps share only the
   failure counter, which main turns into the exit code. */
typedef rosidl_typesupport_introspection_c__MessageMembers Members;
typedef rosidl_typesupport_introspection_c__ServiceMembers ServiceMembers;

static int failures = 0;

/* Records a failure and carries on, so code that depends on the condition needs its own guard. The
   condition is evaluated exactly once and in every build, unlike assert under NDEBUG, which is why
   calls with side effects such as assign and init may stand inside it. The do-while form makes the
   macro a single statement. */
#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                   \
    }                                                                               \
  } while (0)

/* The handle's data is an untyped pointer, so the cast holds only for message handles of the
   introspection type support. Nested message fields carry such a handle in members_, which lets
   callers walk from a message to the types inside it. */
static const Members* members_of(const rosidl_message_type_support_t* handle) {
  return (const Members*)handle->data;
}

static void use_message(void) {
  tavi_speech_interface__msg__FollowImageInfo* info =
      tavi_speech_interface__msg__FollowImageInfo__create();
  tavi_speech_interface__msg__FollowImageInfo* copy =
      tavi_speech_interface__msg__FollowImageInfo__create();
  CHECK(info != NULL && copy != NULL);
  /* CHECK does not leave the function, so this return is what keeps the code below from
     dereferencing null. */
  if (info == NULL || copy == NULL) {
    return;
  }
  /* Points into info and owns nothing, so it must not be used after info is destroyed; the printf
     below still reads through it. */
  sensor_msgs__msg__Image* rgb = &info->rgb_image;
  rgb->header.stamp.sec = 1700000000;
  CHECK(rosidl_runtime_c__String__assign(&rgb->header.frame_id, "camera"));
  CHECK(rosidl_runtime_c__String__assign(&rgb->encoding, "rgb8"));
  rgb->width = 4;
  rgb->height = 2;
  /* Bytes per row: three channels of one byte for rgb8, so 3 * 4 = 12, and the two rows need 24
     bytes of data. */
  rgb->step = 3 * rgb->width;
  CHECK(rosidl_runtime_c__uint8__Sequence__init(&rgb->data, rgb->step * rgb->height));
  for (size_t i = 0; i < rgb->data.size; ++i) {
    rgb->data.data[i] = (uint8_t)(i * 7);
  }
  CHECK(tavi_speech_interface__msg__FollowImageInfo__copy(info, copy));
  CHECK(tavi_speech_interface__msg__FollowImageInfo__are_equal(info, copy));
  /* Shows that the copy is deep and that comparison reaches the pixel data: byte 5 goes from 35 to
     34 in the copy alone. If both messages shared one buffer, they would still compare equal. */
  copy->rgb_image.data.data[5] ^= 1;
  CHECK(!tavi_speech_interface__msg__FollowImageInfo__are_equal(info, copy));

  /* The macro yields the name of a getter function, and the trailing parentheses call it to obtain
     the handle. */
  const Members* m = members_of(ROSIDL_TYPESUPPORT_INTERFACE__MESSAGE_SYMBOL_NAME(
      rosidl_typesupport_introspection_c, tavi_speech_interface, msg, FollowImageInfo)());
  /* Members are looked up by position, so reordering or adding fields in the message definition
     means changing the index here and in the next line. */
  CHECK(m->member_count_ == 2 && strcmp(m->members_[1].name_, "rgb_image") == 0);
  const Members* image = members_of(m->members_[1].members_);
  CHECK(strcmp(image->message_namespace_, "sensor_msgs__msg") == 0);
  CHECK(strcmp(image->message_name_, "Image") == 0);
  printf("message %s: %s.%s %ux%u %s from \"%s\", %zu bytes\n", m->message_name_,
         image->message_namespace_, image->message_name_, (unsigned)rgb->width,
         (unsigned)rgb->height, rgb->encoding.data, rgb->header.frame_id.data, rgb->data.size);
  tavi_speech_interface__msg__FollowImageInfo__destroy(info);
  tavi_speech_interface__msg__FollowImageInfo__destroy(copy);
}

static void use_service(void) {
  tavi_speech_interface__srv__AssistantCtrl_Request* request =
      tavi_speech_interface__srv__AssistantCtrl_Request__create();
  tavi_speech_interface__srv__AssistantCtrl_Response* response =
      tavi_speech_interface__srv__AssistantCtrl_Response__create();
  CHECK(request != NULL && response != NULL);
  if (request == NULL || response == NULL) {
    return;
  }
  request->is_normal = true;
  request->start = true;
  request->start_wait_ms = 300;
  CHECK(rosidl_runtime_c__String__assign(&request->inquiry_text, "what time is it"));
  CHECK(rosidl_runtime_c__String__assign(&response->event_id, "event-1"));

  /* A service has its own handle type, whose data points at a ServiceMembers table holding one
     member table for the request and one for the response. */
  const rosidl_service_type_support_t* handle = ROSIDL_TYPESUPPORT_INTERFACE__SERVICE_SYMBOL_NAME(
      rosidl_typesupport_introspection_c, tavi_speech_interface, srv, AssistantCtrl)();
  const ServiceMembers* s = (const ServiceMembers*)handle->data;
  CHECK(strcmp(s->service_name_, "AssistantCtrl") == 0);
  CHECK(s->request_members_ != NULL && s->response_members_ != NULL);
  /* The same test again, because the CHECK above only counts the failure and the block reads both
     tables. */
  if (s->request_members_ != NULL && s->response_members_ != NULL) {
    /* Ties the table to the struct this program was compiled with: introspection code reaches
       fields by offset, so both must agree on the layout. */
    CHECK(s->request_members_->size_of_ == sizeof(*request));
    printf("service %s: request of %u fields (\"%s\"), response of %u (\"%s\")\n", s->service_name_,
           (unsigned)s->request_members_->member_count_, request->inquiry_text.data,
           (unsigned)s->response_members_->member_count_, response->event_id.data);
  }
  tavi_speech_interface__srv__AssistantCtrl_Request__destroy(request);
  tavi_speech_interface__srv__AssistantCtrl_Response__destroy(response);
}

static void use_action(void) {
  tavi_speech_interface__action__RobotCmd_SendGoal_Request* goal =
      tavi_speech_interface__action__RobotCmd_SendGoal_Request__create();
  tavi_speech_interface__action__RobotCmd_FeedbackMessage* feedback =
      tavi_speech_interface__action__RobotCmd_FeedbackMessage__create();
  CHECK(goal != NULL && feedback != NULL);
  if (goal == NULL || feedback == NULL) {
    return;
  }
  /* Gives the 16 bytes the recognisable values a0 to af, so the summary line shows a0..af when the
     id is intact. */
  for (int i = 0; i < 16; ++i) {
    goal->goal_id.uuid[i] = (uint8_t)(0xa0 + i);
  }
  tavi_speech_interface__msg__Task* task = &goal->goal.task;
  CHECK(rosidl_runtime_c__String__assign(&task->task_id, "fetch"));
  /* Creates both steps in an initialised state, which the string assignment in the loop relies on. */
  CHECK(tavi_speech_interface__msg__TaskStep__Sequence__init(&task->steps, 2));
  for (size_t i = 0; i < task->steps.size; ++i) {
    task->steps.data[i].step_id = (int32_t)(i + 1);
    CHECK(rosidl_runtime_c__String__assign(&task->steps.data[i].description, "walk"));
  }
  /* Feedback names the goal it belongs to by carrying the same id. */
  memcpy(feedback->goal_id.uuid, goal->goal_id.uuid, sizeof(goal->goal_id.uuid));
  /* The outer feedback is the part of the wrapper message beside goal_id; the inner one is that
     part's own field, a sequence of ExecStep. */
  CHECK(tavi_speech_interface__msg__ExecStep__Sequence__init(&feedback->feedback.feedback, 1));
  feedback->feedback.feedback.data[0].step_id = 1;
  feedback->feedback.feedback.data[0].status = 2;

  /* Sending a goal is a service underneath the action, so its handle is read the same way as that
     of AssistantCtrl. */
  const rosidl_service_type_support_t* handle = ROSIDL_TYPESUPPORT_INTERFACE__SERVICE_SYMBOL_NAME(
      rosidl_typesupport_introspection_c, tavi_speech_interface, action, RobotCmd_SendGoal)();
  const ServiceMembers* s = (const ServiceMembers*)handle->data;
  CHECK(strcmp(s->service_name_, "RobotCmd_SendGoal") == 0);
  CHECK(s->request_members_ != NULL && s->request_members_->member_count_ == 2);
  if (s->request_members_ != NULL && s->request_members_->member_count_ == 2) {
    /* The request has two members, goal_id and goal; index 0 is the id, whose nested handle leads
       to the UUID message's table. */
    const Members* uuid = members_of(s->request_members_->members_[0].members_);
    CHECK(strcmp(uuid->message_namespace_, "unique_identifier_msgs__msg") == 0);
    printf("action RobotCmd: goal %s.%s %02x..%02x, task \"%s\" of %zu steps, feedback of %zu\n",
           uuid->message_namespace_, uuid->message_name_, goal->goal_id.uuid[0],
           goal->goal_id.uuid[15], task->task_id.data, task->steps.size,
           feedback->feedback.feedback.size);
  }
  tavi_speech_interface__action__RobotCmd_SendGoal_Request__destroy(goal);
  tavi_speech_interface__action__RobotCmd_FeedbackMessage__destroy(feedback);
}

/* A failed check in one step does not stop the next, so one run reports the failures of all three
   before the exit code is chosen. */
int main(void) {
  use_message();
  use_service();
  use_action();
  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  return 0;
}
