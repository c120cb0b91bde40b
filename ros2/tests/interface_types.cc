// Expected definitions, field for field; see interface_types.h.
#include "interface_types.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace ros2_test {
namespace {

// Forms the first part of every C name built here. The tests spell the same prefix out as a
// literal, so the two must change together.
const char kPackage[] = "tavi_speech_interface";

// A field list as text: "name:type ..." with the types
// i8 i32 u8 u64 f32 bool str u8[] and message types (other packages'
// "pkg/Name", this package's "Name", with [] for a sequence).
std::vector<Field> parse_fields(const std::string& folder, const std::string& text) {
  // Items are split at whitespace and keep their order, which matters because the tests compare
  // fields with the record by index. Empty text gives an empty list.
  std::vector<Field> fields;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    // The first colon separates name and type, so a type may contain a slash but the name no
    // colon.
    const auto colon = item.find(':');
    Field f{item.substr(0, colon), 0, false, ""};
    std::string type = item.substr(colon + 1);
    // The length check keeps size() - 2 from wrapping and requires a type before the brackets.
    // "u8[]" becomes is_array with type "u8", and the chain below then gives it id 8, the same as
    // a single u8.
    if (type.size() > 2 && type.compare(type.size() - 2, 2, "[]") == 0) {
      f.is_array = true;
      type.resize(type.size() - 2);
    }
    if (type == "bool")
      f.type_id = 6;
    else if (type == "u8")
      f.type_id = 8;
    else if (type == "i8")
      f.type_id = 9;
    else if (type == "i32")
      f.type_id = 13;
    else if (type == "u64")
      f.type_id = 14;
    else if (type == "f32")
      f.type_id = 1;
    else if (type == "str")
      f.type_id = 16;
    else {
      // Whatever is not a basic type above counts as a message name, including a misspelt one;
      // that shows only when the records are compared. "std_msgs/Float64MultiArray" becomes
      // "std_msgs__msg__Float64MultiArray", while "TaskStep" in folder msg becomes
      // "tavi_speech_interface__msg__TaskStep".
      f.type_id = 18;
      const auto slash = type.find('/');
      f.nested = slash == std::string::npos
                     ? std::string(kPackage) + "__" + folder + "__" + type
                     : type.substr(0, slash) + "__msg__" + type.substr(slash + 1);
    }
    fields.push_back(f);
  }
  return fields;
}

// One row of the table. Rows with fewer texts leave the remaining pointers null, so only the texts
// that belong to the kind may be read; an empty list has to be written as "".
struct Def {
  const char* kind;
  const char* name;
  const char* a;  // msg: fields; srv: request; action: goal
  const char* b;  // srv: response; action: result
  const char* c;  // action: feedback
};

// In the package's order of source files.
const Def kDefs[] = {
    {"action", "Followcfg", "request:str", "result:str", "feedback:str"},
    {"msg", "Trakerimageinfo", "distance:f32 box_coordinate:std_msgs/Float64MultiArray"},
    {"msg", "FollowImageInfo", "depth_image:sensor_msgs/Image rgb_image:sensor_msgs/Image"},
    {"msg", "TargetVelInfo",
     "max_linear_vel:f32 max_angular_vel:f32 target_linear_vel:f32 target_angular_vel:f32 "
     "goal_dist_tol:f32"},
    {"action", "Robotcfg", "request:str", "result:str", "feedback:str"},
    {"action", "RobotCmd", "task:msg/Task", "output:msg/ExecStep[]", "feedback:msg/ExecStep[]"},
    {"msg", "AssistantEvent", "status:i32 description:str msg:str section_id:str"},
    {"msg", "ContinueMove", "event:str x:i32 y:i32 z:i32 pitch:i32 yaw:i32 roll:i32"},
    {"msg", "ExecStep", "step_id:i32 status:i32"},
    {"msg", "IotControlParam", "name:str value:str"},
    {"msg", "NewUdpConnect", "new_devip_str:str new_remote_port:i32 new_local_port:i32"},
    {"msg", "PCMStream", "ts:u64 data:u8[]"},
    {"msg", "ProperToApp", "device_prope:str"},
    {"msg", "ProprietySet", "cmd:i32 value:i32 exvalue:i32 exmsg:str"},
    {"msg", "RobdogAction", "actiontype:str actionargument:str"},
    {"msg", "RobdogState",
     "robot_state:str robot_vel:str robot_step_state:str robot_state_details:str"},
    {"msg", "Task", "task_id:str actiontype:str actionargument:str steps:TaskStep[]"},
    {"msg", "TaskStep", "step_id:i32 description:str"},
    {"msg", "Wakeup", "uxw_word:str angle:i32 extra_info:str"},
    {"srv", "AssistantAbort", "", "error_code:i32"},
    {"srv", "AssistantCtrl",
     "is_normal:bool start:bool stop:bool start_wait_ms:i32 stop_wait_ms:i32 inquiry_text:str "
     "inquiry_sub_type:i32 mutiple_wheels:bool notify_user_abort:bool silent_wakeup:bool",
     "event_id:str error_code:i32"},
    {"srv", "AssistantQuiet", "enable:bool", "error_code:i32"},
    {"srv", "AssistantSpeechText", "msg:str", "section_id:str error_code:i32"},
    {"srv", "AssistantTakePhoto", "", "error_code:i32"},
    {"srv", "EndPcmPlayer", "str:str", "status:bool"},
    {"srv", "EndVideoStream", "resolution:str", "success:bool"},
    {"srv", "EndWavPlayer", "", "status:bool"},
    {"srv", "GetPcmPlayer", "str:str", "status:bool"},
    {"srv", "GetPlayerStatus", "", "status:str"},
    {"srv", "GetVideoStream", "resolution:str", "success:bool socket_path:str"},
    {"srv", "GetWavPlayer", "", "status:bool"},
    {"srv", "IotControl", "param:str", "error_code:i32"},
    {"srv", "NetCtrl", "data:str", "error_code:i32 result:str"},
    {"srv", "PlayWav", "str:str", "status:bool"},
    {"srv", "SetNrMode", "vs_nr_mode:i32", "vs_nr_mode:i32"},
    {"srv", "SetWakeEvent", "target:bool", "current:bool"},
    {"srv", "SetDiyWord", "wakeup_word:str", "status:i8 enable_ww:str"},
    {"srv", "UploadImage", "file_name:str", "error_code:i32"},
    {"srv", "UploadImageUrl", "file_size:i32", "url:str error_code:i32"},
    {"srv", "PlayFile", "url:str mode:i32", "error_code:i32"},
};

// A field of this package in another folder ("msg/Task" inside an action).
std::vector<Field> fields_of(const std::string& folder, const std::string& text) {
  std::string t = text;
  // Hides the slash from parse_fields(), which would take "msg" for a package name. ":msg/Task"
  // becomes ":@Task", which parses to the nested name "tavi_speech_interface__action__@Task". Each
  // pass removes one match, so the loop ends.
  for (size_t at; (at = t.find(":msg/")) != std::string::npos;) t.replace(at, 5, ":@");
  std::vector<Field> fields = parse_fields(folder, t);
  for (Field& f : fields) {
    // The part up to "@" names the wrong folder and is replaced as a whole, giving
    // "tavi_speech_interface__msg__Task". Other nested names contain no "@" and stay as parsed.
    const auto at = f.nested.find("@");
    if (at != std::string::npos)
      f.nested = std::string(kPackage) + "__msg__" + f.nested.substr(at + 1);
  }
  return fields;
}

// Expands the rows of kDefs into the full set of messages and services, including those that an
// action or service implies. The constructor does all the work, and tables() hands the result out
// as const.
struct Tables {
  std::vector<MessageType> messages;
  std::vector<ServiceType> services;
  std::vector<std::string> actions;

  void add_service(const std::string& folder, const std::string& name, std::vector<Field> request,
                   std::vector<Field> response) {
    // An empty request still has one u8 member in its C struct, since standard C has no empty
    // structs. AssistantAbort, with request "", thus expects one field. Responses are not padded,
    // so each needs a field in the table.
    if (request.empty()) request.push_back({"structure_needs_at_least_one_member", 8, false, ""});
    messages.push_back({folder, name + "_Request", std::move(request)});
    messages.push_back({folder, name + "_Response", std::move(response)});
    services.push_back({folder, name, name + "_Request", name + "_Response"});
  }

  Tables() {
    for (const Def& d : kDefs) {
      // The kind doubles as the folder part of the C names. Any kind other than "msg" and "srv" is
      // treated as an action.
      const std::string kind = d.kind, name = d.name;
      if (kind == "msg") {
        messages.push_back({kind, name, fields_of(kind, d.a)});
      } else if (kind == "srv") {
        add_service(kind, name, fields_of(kind, d.a), fields_of(kind, d.b));
      } else {
        actions.push_back(name);
        // Prefix for the action's own nested types, so that RobotCmd's goal is
        // "tavi_speech_interface__action__RobotCmd_Goal".
        const std::string own = std::string(kPackage) + "__action__" + name;
        // An action gives eight messages: these three, a request and a response for each of its
        // two services, and the feedback message that wraps the feedback with the goal id.
        messages.push_back({kind, name + "_Goal", fields_of(kind, d.a)});
        messages.push_back({kind, name + "_Result", fields_of(kind, d.b)});
        messages.push_back({kind, name + "_Feedback", fields_of(kind, d.c)});
        // Comes first in both requests and in the feedback message; the order counts, as fields
        // are compared by position.
        const Field goal_id{"goal_id", 18, false, "unique_identifier_msgs__msg__UUID"};
        add_service(
            kind, name + "_SendGoal", {goal_id, {"goal", 18, false, own + "_Goal"}},
            {{"accepted", 6, false, ""}, {"stamp", 18, false, "builtin_interfaces__msg__Time"}});
        add_service(kind, name + "_GetResult", {goal_id},
                    {{"status", 9, false, ""}, {"result", 18, false, own + "_Result"}});
        messages.push_back({kind,
                            name + "_FeedbackMessage",
                            {goal_id, {"feedback", 18, false, own + "_Feedback"}}});
      }
    }
  }
};

const Tables& tables() {
  // Built on the first call and kept until the program ends, so references returned by the
  // accessors below stay valid. Being local, it does not depend on the order in which static
  // objects of different files are set up.
  static const Tables t;
  return t;
}

}  // namespace

// The stem of the type's exported functions: "tavi_speech_interface__msg__Task" with "__init"
// appended names its init function.
std::string MessageType::c_name() const {
  return std::string(kPackage) + "__" + folder + "__" + name;
}
std::string ServiceType::c_name() const {
  return std::string(kPackage) + "__" + folder + "__" + name;
}

const std::vector<MessageType>& message_types() { return tables().messages; }
const std::vector<ServiceType>& service_types() { return tables().services; }
const std::vector<std::string>& action_names() { return tables().actions; }

// Compares the name alone, without the folder, and returns the first match. Derived messages need
// their suffix, as in "RobotCmd_Goal". An unknown name throws instead of returning a null.
const MessageType& message_type(const std::string& name) {
  for (const MessageType& m : message_types())
    if (m.name == name) return m;
  throw std::out_of_range(name);
}

void* exported(const std::string& name) {
  // RTLD_DEFAULT searches the program and the shared libraries loaded with it, so the type support
  // libraries must be linked or loaded globally before the lookup.
  void* p = dlsym(RTLD_DEFAULT, name.c_str());
  // Marks the running test as failed without leaving it, so the caller still receives nullptr and
  // has to deal with it.
  if (p == nullptr) ADD_FAILURE() << "missing symbol " << name;
  return p;
}

}  // namespace ros2_test
