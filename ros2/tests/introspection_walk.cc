// Introspection-driven fill, leaf visit and serialiser; see introspection_walk.h.
#include "introspection_walk.h"

#include <cstring>
#include <stdexcept>

#include "rosidl_runtime_c/string.h"
#include "rosidl_runtime_c/string_functions.h"
#include "rosidl_typesupport_introspection_c/field_types.h"

namespace ros2_test {
namespace {

// Width in bytes of a fixed-size value. Strings and nested messages end in the throw, so callers
// sort out both kinds before asking.
size_t scalar_size(uint8_t type_id) {
  switch (type_id) {
    case rosidl_typesupport_introspection_c__ROS_TYPE_BOOLEAN:
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT8:
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT8:
      return 1;
    case rosidl_typesupport_introspection_c__ROS_TYPE_FLOAT:
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT32:
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT32:
      return 4;
    case rosidl_typesupport_introspection_c__ROS_TYPE_DOUBLE:
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT64:
      return 8;
    default:
      throw std::invalid_argument("type id " + std::to_string(type_id));
  }
}

bool is_message(const Member& f) {
  return f.type_id_ == rosidl_typesupport_introspection_c__ROS_TYPE_MESSAGE;
}
bool is_string(const Member& f) {
  return f.type_id_ == rosidl_typesupport_introspection_c__ROS_TYPE_STRING;
}
// An array with array_size_ 0 is unbounded; with is_upper_bound_ set, array_size_ is only a limit.
// Both kinds are sequence structures with a length of their own, while a plain array of 5 has its
// 5 elements inline in the message.
bool is_dynamic(const Member& f) {
  return f.is_array_ && (f.array_size_ == 0 || f.is_upper_bound_);
}

// members_ of a nested field points to a type support handle, not to the member table itself,
// hence the step through members_of.
const Members* nested(const Member& f) { return members_of(f.members_); }

// A field that is no array counts as one element, so the walkers below need a single loop for
// plain fields, fixed arrays and sequences. size_function is called for dynamic fields only.
size_t element_count(const Member& f, const void* field) {
  if (!f.is_array_) return 1;
  return is_dynamic(f) ? f.size_function(field) : f.array_size_;
}

// For a field that is no array the field address is itself the element and the index plays no
// part; the accessor functions are used for arrays only.
const void* element(const Member& f, const void* field, size_t i) {
  return f.is_array_ ? f.get_const_function(field, i) : field;
}
void* element(const Member& f, void* field, size_t i) {
  return f.is_array_ ? f.get_function(field, i) : field;
}

const void* field_of(const void* msg, const Member& f) {
  return static_cast<const char*>(msg) + f.offset_;
}
void* field_of(void* msg, const Member& f) { return static_cast<char*>(msg) + f.offset_; }

// Writes a scalar of the member's type holding `v` (v > 0).
void set_scalar(void* p, uint8_t type_id, uint32_t v) {
  switch (type_id) {
    case rosidl_typesupport_introspection_c__ROS_TYPE_BOOLEAN:
      *static_cast<bool*>(p) = true;
      break;
    case rosidl_typesupport_introspection_c__ROS_TYPE_FLOAT:
      *static_cast<float*>(p) = static_cast<float>(v) + 0.5f;
      break;
    case rosidl_typesupport_introspection_c__ROS_TYPE_DOUBLE:
      *static_cast<double*>(p) = static_cast<double>(v) + 0.25;
      break;
    // v % 100 is 0..99, so the result lies in -100..-1: it fits the type and cannot be zero. For v
    // = 1001 it is -2.
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT8:
      *static_cast<int8_t*>(p) = static_cast<int8_t>(-static_cast<int>(v % 100) - 1);
      break;
    // The result lies in 1..250, so it cannot wrap to zero; v = 1001 gives 2.
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT8:
      *static_cast<uint8_t*>(p) = static_cast<uint8_t>(v % 250 + 1);
      break;
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT32:
      *static_cast<int32_t*>(p) = -static_cast<int32_t>(v);
      break;
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT32:
      *static_cast<uint32_t*>(p) = v;
      break;
    // Both 32-bit halves get a value: v = 1001 puts 1001 in the low half and 2002 in the high
    // half, so losing either half shows up.
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT64:
      *static_cast<uint64_t*>(p) = (uint64_t{v} << 33) + v;
      break;
    default:
      throw std::invalid_argument("type id " + std::to_string(type_id));
  }
}

// Changes the value in place. Type ids other than boolean, float and double take the integer path,
// so strings and messages must be filtered out before the call. A float has to be small enough for
// adding 1 to register, that is below 2^24.
void change_scalar(void* p, uint8_t type_id) {
  switch (type_id) {
    case rosidl_typesupport_introspection_c__ROS_TYPE_BOOLEAN:
      *static_cast<bool*>(p) = !*static_cast<bool*>(p);
      break;
    case rosidl_typesupport_introspection_c__ROS_TYPE_FLOAT:
      *static_cast<float*>(p) += 1.0f;
      break;
    case rosidl_typesupport_introspection_c__ROS_TYPE_DOUBLE:
      *static_cast<double*>(p) += 1.0;
      break;
    default: {
      // Integers: flip the lowest bit of the first byte (little and big endian
      // alike change the value).
      unsigned char* b = static_cast<unsigned char*>(p);
      b[0] ^= 1;
    }
  }
}

// Compares bytes, not values, so a floating point -0.0 does not count as zero.
bool scalar_is_zero(const void* p, uint8_t type_id) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < scalar_size(type_id); ++i)
    if (b[i] != 0) return false;
  return true;
}

// Walks the message depth first and numbers what it meets: next is the number the coming element
// receives, count the length given to each sequence.
struct Filler {
  uint32_t next;
  size_t count;

  void message(void* msg, const Members* m) {
    for (uint32_t i = 0; i < m->member_count_; ++i) member(msg, m->members_[i]);
  }
  void member(void* msg, const Member& f) {
    void* field = field_of(msg, f);
    // The resize has to come before the loop, because element_count and the element addresses are
    // read from the resized sequence. Fixed arrays keep their length.
    if (is_dynamic(f) && !f.resize_function(field, count))
      throw std::runtime_error("resize failed");
    for (size_t i = 0, n = element_count(f, field); i < n; ++i) value(element(f, field, i), f);
  }
  void value(void* p, const Member& f) {
    // The number is taken before the type is looked at, so a nested message uses one up itself: if
    // it draws 1003, a plain scalar at its start gets 1004.
    const uint32_t v = next++;
    if (is_message(f)) {
      message(p, nested(f));
    } else if (is_string(f)) {
      const std::string text = "s" + std::to_string(v);
      if (!rosidl_runtime_c__String__assign(static_cast<rosidl_runtime_c__String*>(p),
                                            text.c_str()))
        throw std::runtime_error("string assign failed");
    } else {
      set_scalar(p, f.type_id_, v);
    }
  }
};

// Visits leaves in order; stops at leaf `target` and changes it.
struct Mutator {
  size_t seen = 0;
  size_t target;
  std::string path;
  bool done = false;

  explicit Mutator(size_t t) : target(t) {}

  // Counts the leaf it is asked about and says whether that is the target. As the counter moves
  // within the test, it must be called once per leaf: with target 2 the first two calls return
  // false and the third true.
  bool hit() { return !done && seen++ == target; }

  void message(void* msg, const Members* m, const std::string& prefix) {
    // Testing done in this loop and in the element loop ends the walk at every nesting level once
    // a leaf has been changed.
    for (uint32_t i = 0; i < m->member_count_ && !done; ++i) {
      const Member& f = m->members_[i];
      member(field_of(msg, f), f, prefix + f.name_);
    }
  }
  void member(void* field, const Member& f, const std::string& name) {
    // The length of a sequence is a leaf and comes before its elements, in the order Counter uses.
    // is_dynamic is tested first so that other fields do not advance the counter here.
    if (is_dynamic(f) && hit()) {
      const size_t n = f.size_function(field);
      // Growing by one changes the length even when the sequence is empty. The leaf is then
      // reported as, for example, "steps.size".
      f.resize_function(field, n + 1);
      path = name + ".size";
      done = true;
      return;
    }
    for (size_t i = 0, n = element_count(f, field); i < n && !done; ++i) {
      const std::string at = f.is_array_ ? name + "[" + std::to_string(i) + "]" : name;
      void* p = element(f, field, i);
      // A nested message is not a leaf itself: it only extends the path with a dot and passes the
      // walk on, without a call to hit().
      if (is_message(f)) {
        message(p, nested(f), at + ".");
      } else if (hit()) {
        if (is_string(f)) {
          auto* s = static_cast<rosidl_runtime_c__String*>(p);
          // Builds the new text in a separate string first, so the source of the assignment is not
          // the buffer being assigned to.
          const std::string text = std::string(s->data, s->size) + "x";
          rosidl_runtime_c__String__assign(s, text.c_str());
        } else {
          change_scalar(p, f.type_id_);
        }
        path = at;
        done = true;
      }
    }
  }
};

// Applies the same leaf rules as Mutator, and the two must change together or the indexes no
// longer match. A sequence of 2 messages with 3 scalars each counts 1 + 2 * 3 = 7 leaves; an empty
// sequence still counts 1.
struct Counter {
  size_t leaves = 0;
  void message(const void* msg, const Members* m) {
    for (uint32_t i = 0; i < m->member_count_; ++i) {
      const Member& f = m->members_[i];
      const void* field = field_of(msg, f);
      if (is_dynamic(f)) ++leaves;
      for (size_t k = 0, n = element_count(f, field); k < n; ++k) {
        if (is_message(f))
          message(element(f, field, k), nested(f));
        else
          ++leaves;
      }
    }
  }
};

bool initial(const void* msg, const Members* m) {
  for (uint32_t i = 0; i < m->member_count_; ++i) {
    const Member& f = m->members_[i];
    const void* field = field_of(msg, f);
    if (is_dynamic(f)) {
      // Every sequence structure starts as {NULL, 0, 0}.
      const unsigned char* b = static_cast<const unsigned char*>(field);
      // Checking all three words also notices a buffer or capacity left behind a size of 0.
      // Elements need no visit, since a sequence that passes has none.
      for (size_t k = 0; k < 3 * sizeof(void*); ++k)
        if (b[k] != 0) return false;
      continue;
    }
    for (size_t k = 0, n = element_count(f, field); k < n; ++k) {
      const void* p = element(f, field, k);
      if (is_message(f)) {
        if (!initial(p, nested(f))) return false;
      } else if (is_string(f)) {
        const auto* s = static_cast<const rosidl_runtime_c__String*>(p);
        // Unlike an empty sequence, an initialised string owns a buffer that holds just the
        // terminator, so a null pointer fails here. That test comes first because the last one
        // reads through the pointer.
        if (s->data == nullptr || s->size != 0 || s->data[0] != '\0') return false;
      } else if (!scalar_is_zero(p, f.type_id_)) {
        return false;
      }
    }
  }
  return true;
}

// Shifting fixes the byte order whatever the host uses: 0x01020304 is written as 04 03 02 01.
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Writes the members in order, without padding, names or type ids, so the bytes can be read back
// only with the same member table. Reader mirrors each step; a change to one needs the same change
// in the other.
struct Writer {
  std::string out;
  void message(const void* msg, const Members* m) {
    for (uint32_t i = 0; i < m->member_count_; ++i) {
      const Member& f = m->members_[i];
      const void* field = field_of(msg, f);
      const size_t n = element_count(f, field);
      // Only a sequence stores its count. The length of a fixed array is known to the reader from
      // the member record.
      if (is_dynamic(f)) put_u32(out, static_cast<uint32_t>(n));
      for (size_t k = 0; k < n; ++k) value(element(f, field, k), f);
    }
  }
  void value(const void* p, const Member& f) {
    if (is_message(f)) {
      message(p, nested(f));
    } else if (is_string(f)) {
      const auto* s = static_cast<const rosidl_runtime_c__String*>(p);
      // The length leaves out the terminator and the text is appended by length, so a zero byte
      // inside a string is written as well.
      put_u32(out, static_cast<uint32_t>(s->size));
      out.append(s->data, s->size);
    } else {
      // Little endian on every target this is built for.
      out.append(static_cast<const char*>(p), scalar_size(f.type_id_));
    }
  }
};

// Reads what Writer wrote. The cursor at does not pass in.size(), because each advance follows a
// check of the bytes left; this keeps in.size() - at from wrapping below zero. The input is held
// by reference and must outlive the reader.
struct Reader {
  const std::string& in;
  size_t at = 0;

  // All or nothing: when fewer than n bytes are left, neither dst nor the cursor changes.
  bool take(void* dst, size_t n) {
    if (in.size() - at < n) return false;
    std::memcpy(dst, in.data() + at, n);
    at += n;
    return true;
  }
  bool get_u32(uint32_t* v) {
    unsigned char b[4];
    if (!take(b, 4)) return false;
    *v = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24);
    return true;
  }
  // Stops at the first failure; members read before it keep their new values, so after false the
  // message may be partly filled.
  bool message(void* msg, const Members* m) {
    for (uint32_t i = 0; i < m->member_count_; ++i) {
      const Member& f = m->members_[i];
      void* field = field_of(msg, f);
      if (is_dynamic(f)) {
        uint32_t n;
        // The count is compared with the bytes left before anything is allocated, which bounds the
        // resize by the input size: with 10 bytes left a count of 11 is refused.
        if (!get_u32(&n) || n > in.size() - at || !f.resize_function(field, n)) return false;
      }
      for (size_t k = 0, n = element_count(f, field); k < n; ++k)
        if (!value(element(f, field, k), f)) return false;
    }
    return true;
  }
  bool value(void* p, const Member& f) {
    if (is_message(f)) return message(p, nested(f));
    if (is_string(f)) {
      uint32_t n;
      if (!get_u32(&n) || n > in.size() - at) return false;
      // The text in the input has no terminator, so the length is passed along.
      const bool ok = rosidl_runtime_c__String__assignn(static_cast<rosidl_runtime_c__String*>(p),
                                                        in.data() + at, n);
      at += n;
      return ok;
    }
    return take(p, scalar_size(f.type_id_));
  }
};

// Rounds v up to a multiple of a, which must not be zero: 13 with a = 8 gives 20 / 8 * 8 = 16, and
// 16 stays 16.
size_t align_up(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Strings and sequences are both a pointer and two size words, 24 bytes aligned to 8 under LP64. A
// scalar is aligned to its own size, and a nested message is laid out recursively through
// natural_layout.
Layout member_layout(const Member& f) {
  if (is_dynamic(f)) return {3 * sizeof(void*), alignof(void*), {}};
  Layout e;
  if (is_message(f))
    e = natural_layout(nested(f));
  else if (is_string(f))
    e = {3 * sizeof(void*), alignof(void*), {}};
  else
    e = {scalar_size(f.type_id_), scalar_size(f.type_id_), {}};
  // Multiplying is enough because an element's size is already a multiple of its alignment; the
  // alignment stays that of one element. Three int32 values take 12 bytes aligned to 4.
  if (f.is_array_) e.size *= f.array_size_;
  return e;
}

}  // namespace

// The cast holds only for a handle of the C introspection type support; other type supports keep
// something else behind data.
const Members* members_of(const rosidl_message_type_support_t* handle) {
  return static_cast<const Members*>(handle->data);
}

// Places each member at the next multiple of its alignment. For uint8, double, int32 the offsets
// are 0, 8 and 16, the end is 20, and the size is rounded up to 24.
Layout natural_layout(const Members* m) {
  size_t offset = 0, align = 1;
  std::vector<size_t> offsets;
  for (uint32_t i = 0; i < m->member_count_; ++i) {
    const Layout l = member_layout(m->members_[i]);
    offset = align_up(offset, l.align);
    offsets.push_back(offset);
    offset += l.size;
    if (l.align > align) align = l.align;
  }
  // The size is rounded to the widest alignment so that structures placed one after another in an
  // array stay aligned.
  return {align_up(offset, align), align, offsets};
}

// Seed 1 starts numbering at 1001 and seed 2 at 2001, so their numbers do not overlap while a
// message uses at most 1000. The added 1 keeps the first number above zero for seed 0, as
// set_scalar requires.
void fill(void* msg, const Members* m, uint32_t seed, size_t count) {
  Filler f{seed * 1000 + 1, count};
  f.message(msg, m);
}

bool is_initial(const void* msg, const Members* m) { return initial(msg, m); }

size_t count_leaves(const void* msg, const Members* m) {
  Counter c;
  c.message(msg, m);
  return c.leaves;
}

// An index not below count_leaves changes nothing and returns an empty string.
std::string mutate_leaf(void* msg, const Members* m, size_t index) {
  Mutator mu(index);
  mu.message(msg, m, "");
  return mu.path;
}

std::string serialize(const void* msg, const Members* m) {
  Writer w;
  w.message(msg, m);
  return w.out;
}

// Bytes left over after the last member count as a failure too.
bool deserialize(const std::string& bytes, void* msg, const Members* m) {
  Reader r{bytes};
  return r.message(msg, m) && r.at == bytes.size();
}

}  // namespace ros2_test
