"""C++ type support sources for the interfaces of one package.

Per message type N of folder P the source holds, local to the library, the
identifier list, the getter-name list, the library slots and the map of the two
concrete type supports (fastrtps, introspection), and the handle; it exports
the specialisation of rosidl_typesupport_cpp::get_message_type_support_handle
and the C-named getter. Services do the same with `service` in the names.
An action's source adds its handle, filled at the first call of its getter.
The sources name the C++ types of rosidl_generator_cpp through declarations
of their own instead of including the type headers, which keeps them cheap
to compile; the names and template parameters are those of the headers.
"""
import json
import os
import pathlib

from rosidl_parser.definition import Action
from rosidl_parser.definition import IdlLocator
from rosidl_parser.definition import Message
from rosidl_parser.definition import Service
from rosidl_parser.parser import parse_idl_file
from rosidl_pycommon import convert_camel_case_to_lower_case_underscore

# The concrete type supports that every map names, in this order.
TYPE_SUPPORTS = ('rosidl_typesupport_fastrtps_cpp', 'rosidl_typesupport_introspection_cpp')


class Writer:

    def __init__(self, package, folder, stem):
        self.package = package
        self.folder = folder
        self.stem = stem
        self.records = []   # inside namespace <package>::<folder>::rosidl_typesupport_cpp
        self.getters = []   # specialisations in namespace rosidl_typesupport_cpp
        self.c_getters = []  # extern "C" getters
        self.declarations = []  # of the C++ types, in namespace <package>::<folder>

    def cpp_type(self, name, kind='message'):
        if kind == 'message':
            return '::%s::%s::%s_<std::allocator<void>>' % (self.package, self.folder, name)
        return '::%s::%s::%s' % (self.package, self.folder, name)

    def declare(self, name, kind):
        if kind == 'message':
            self.declarations.append('template<class ContainerAllocator>\nstruct %s_;' % name)
        else:
            self.declarations.append('struct %s;' % name)

    def c_name(self, name):
        return '%s__%s__%s' % (self.package, self.folder, name)

    def add_type(self, name, kind):
        """Records, handle and getters of one message (kind 'message') or service."""
        handle_type = 'rosidl_%s_type_support_t' % kind
        self.declare(name, kind)
        cpp_type = self.cpp_type(name, kind)
        symbols = ',\n    '.join(
            '"%s__get_%s_type_support_handle__%s"' % (ts, kind, self.c_name(name))
            for ts in TYPE_SUPPORTS)
        idents = ',\n    '.join('"%s"' % ts for ts in TYPE_SUPPORTS)
        count = len(TYPE_SUPPORTS)
        self.records.append(f"""\
typedef struct _{name}_type_support_ids_t
{{
  const char * typesupport_identifier[{count}];
}} _{name}_type_support_ids_t;

static const _{name}_type_support_ids_t _{name}_{kind}_typesupport_ids = {{
  {{
    {idents}
  }}
}};

typedef struct _{name}_type_support_symbol_names_t
{{
  const char * symbol_name[{count}];
}} _{name}_type_support_symbol_names_t;

static const _{name}_type_support_symbol_names_t _{name}_{kind}_typesupport_symbol_names = {{
  {{
    {symbols}
  }}
}};

typedef struct _{name}_type_support_data_t
{{
  void * data[{count}];
}} _{name}_type_support_data_t;

static _{name}_type_support_data_t _{name}_{kind}_typesupport_data = {{
  {{nullptr, nullptr}}
}};

static const type_support_map_t _{name}_{kind}_typesupport_map = {{
  {count},
  "{self.package}",
  &_{name}_{kind}_typesupport_ids.typesupport_identifier[0],
  &_{name}_{kind}_typesupport_symbol_names.symbol_name[0],
  &_{name}_{kind}_typesupport_data.data[0],
}};

static const {handle_type} {name}_{kind}_type_support_handle = {{
  ::rosidl_typesupport_cpp::typesupport_identifier,
  reinterpret_cast<const type_support_map_t *>(&_{name}_{kind}_typesupport_map),
  ::rosidl_typesupport_cpp::get_{kind}_typesupport_handle_function,
}};
""")
        ns = '::%s::%s::rosidl_typesupport_cpp' % (self.package, self.folder)
        self.getters.append(f"""\
template<>
ROSIDL_TYPESUPPORT_CPP_PUBLIC
const {handle_type} *
get_{kind}_type_support_handle<{cpp_type}>()
{{
  return &{ns}::{name}_{kind}_type_support_handle;
}}
""")
        self.c_getters.append(f"""\
ROSIDL_TYPESUPPORT_CPP_PUBLIC
const {handle_type} *
rosidl_typesupport_cpp__get_{kind}_type_support_handle__{self.c_name(name)}()
{{
  return ::rosidl_typesupport_cpp::get_{kind}_type_support_handle<{cpp_type}>();
}}
""")

    def add_service(self, service):
        self.add_type(service.request_message.structure.namespaced_type.name, 'message')
        self.add_type(service.response_message.structure.namespaced_type.name, 'message')
        self.add_type(service.namespaced_type.name, 'service')

    def add_action(self, action):
        name = action.namespaced_type.name
        for message in (action.goal, action.result, action.feedback):
            self.add_type(message.structure.namespaced_type.name, 'message')
        self.add_service(action.send_goal_service)
        self.add_service(action.get_result_service)
        self.add_type(action.feedback_message.structure.namespaced_type.name, 'message')
        self.records.append(f"""\
// Zero until the first call of the action's getter fills it.
static rosidl_action_type_support_t {name}_action_type_support_handle = {{
  nullptr, nullptr, nullptr, nullptr, nullptr}};
""")
        self.declare(name, 'action')
        ns = '::%s::%s::rosidl_typesupport_cpp' % (self.package, self.folder)
        action_type = self.cpp_type(name, 'action')
        send_goal = self.cpp_type(action.send_goal_service.namespaced_type.name, 'service')
        get_result = self.cpp_type(action.get_result_service.namespaced_type.name, 'service')
        feedback = self.cpp_type(action.feedback_message.structure.namespaced_type.name)
        self.getters.append(f"""\
template<>
ROSIDL_TYPESUPPORT_CPP_PUBLIC
const rosidl_action_type_support_t *
get_action_type_support_handle<{action_type}>()
{{
  // Filled once, at the first call; the initialisation of a function-local
  // static is thread-safe, so concurrent first calls see a complete handle.
  static const rosidl_action_type_support_t * const handle = [] {{
      rosidl_action_type_support_t & h = {ns}::{name}_action_type_support_handle;
      h.goal_service_type_support = get_service_type_support_handle<{send_goal}>();
      h.result_service_type_support = get_service_type_support_handle<{get_result}>();
      h.cancel_service_type_support =
        get_service_type_support_handle<::action_msgs::srv::CancelGoal>();
      h.feedback_message_type_support = get_message_type_support_handle<{feedback}>();
      h.status_message_type_support =
        get_message_type_support_handle<
        ::action_msgs::msg::GoalStatusArray_<std::allocator<void>>>();
      return &h;
    }}();
  return handle;
}}
""")
        self.c_getters.append(f"""\
ROSIDL_TYPESUPPORT_CPP_PUBLIC
const rosidl_action_type_support_t *
rosidl_typesupport_cpp__get_action_type_support_handle__{self.c_name(name)}()
{{
  return ::rosidl_typesupport_cpp::get_action_type_support_handle<{action_type}>();
}}
""")

    def source(self, idl_path, has_action):
        includes = [
            'cstddef',
            'iosfwd',  # declares std::allocator
            'rosidl_runtime_c/message_type_support_struct.h',
            'rosidl_runtime_c/service_type_support_struct.h',
            'rosidl_typesupport_cpp/identifier.hpp',
            'rosidl_typesupport_cpp/message_type_support.hpp',
            'rosidl_typesupport_cpp/message_type_support_dispatch.hpp',
            'rosidl_typesupport_cpp/service_type_support.hpp',
            'rosidl_typesupport_cpp/service_type_support_dispatch.hpp',
            'rosidl_typesupport_cpp/type_support_map.h',
            'rosidl_typesupport_cpp/visibility_control.h',
        ]
        if has_action:
            includes += [
                'rosidl_runtime_c/action_type_support_struct.h',
                'rosidl_typesupport_cpp/action_type_support.hpp',
            ]
        lines = ['// generated from %s by the rosidl_typesupport_cpp generator' % idl_path,
                 '// do not edit', '']
        lines += ['#include <%s>' % i if '/' not in i else '#include "%s"' % i
                  for i in includes]
        if has_action:
            # The types of action_msgs that every action handle names, and
            # their getters in that package's C++ type support library.
            lines += ['', 'namespace action_msgs', '{', 'namespace srv', '{',
                      'struct CancelGoal;', '}  // namespace srv', 'namespace msg', '{',
                      'template<class ContainerAllocator>', 'struct GoalStatusArray_;',
                      '}  // namespace msg', '}  // namespace action_msgs', '',
                      'namespace rosidl_typesupport_cpp', '{', 'template<>',
                      'const rosidl_service_type_support_t *',
                      'get_service_type_support_handle<::action_msgs::srv::CancelGoal>();',
                      'template<>', 'const rosidl_message_type_support_t *',
                      'get_message_type_support_handle<',
                      '  ::action_msgs::msg::GoalStatusArray_<std::allocator<void>>>();',
                      '}  // namespace rosidl_typesupport_cpp']
        lines += ['', 'namespace %s' % self.package, '{', '', 'namespace %s' % self.folder,
                  '{', '']
        lines += self.declarations
        lines += ['', 'namespace rosidl_typesupport_cpp', '{', '']
        lines += ['\n'.join(self.records)]
        lines += ['}  // namespace rosidl_typesupport_cpp', '',
                  '}  // namespace %s' % self.folder, '',
                  '}  // namespace %s' % self.package, '',
                  'namespace rosidl_typesupport_cpp', '{', '']
        lines += ['\n'.join(self.getters)]
        lines += ['}  // namespace rosidl_typesupport_cpp', '', 'extern "C"', '{', '']
        lines += ['\n'.join(self.c_getters)]
        lines += ['}  // extern "C"', '']
        return '\n'.join(lines)


def write_source(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def generate(arguments_file):
    with open(arguments_file, 'r', encoding='utf-8') as f:
        args = json.load(f)
    package = args['package_name']
    output_dir = pathlib.Path(args['output_dir'])
    for idl_tuple in args.get('idl_tuples', []):
        base, relative = idl_tuple.rsplit(':', 1)
        locator = IdlLocator(base, relative)
        idl_file = parse_idl_file(locator)
        folder = str(pathlib.PurePosixPath(relative).parent)
        stem = convert_camel_case_to_lower_case_underscore(
            pathlib.PurePosixPath(relative).stem)
        writer = Writer(package, folder, stem)
        content = idl_file.content
        for message in content.get_elements_of_type(Message):
            writer.add_type(message.structure.namespaced_type.name, 'message')
        for service in content.get_elements_of_type(Service):
            writer.add_service(service)
        actions = content.get_elements_of_type(Action)
        for action in actions:
            writer.add_action(action)
        text = writer.source(os.path.join(package, relative), bool(actions))
        write_source(output_dir / folder / ('%s__type_support.cpp' % stem), text)
