/*
 * Loads a ready-made binary triphone table and searches it by three phone ids. The section has a
 * 128-byte header, the table, a second 128-byte header and the NUL-separated phone names; the
 * table starts with one head for each left and centre pair, and each head points to its run of
 * entries further on. parse checks every head once, which lets get_triphoneID read entries without
 * checking again. A failed load clears everything, and the lookups then give -1 or null.
 */
#include "wfst/triphsyms_chinese_res.h"

#include "log/logging.h"
#include "res/res_errors.h"

namespace {

const uint64_t kHeaderSize = 128;

uint64_t read_u64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint32_t read_u32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

int refuse(const char* what) {
  LOG(ERROR) << "TriphsymsChineseRes::load_mem_res | " << what << error_ret(res_err::kBadRes);
  return res_err::kBadRes;
}

// Entry fields: right phone as a signed 10-bit value, triphone id as a
// signed 22-bit value; head fields: first entry (23 bits) and count (9).
int entry_right(uint32_t e) {
  int r = static_cast<int>(e & 0x3FF);
  return r >= 0x200 ? r - 0x400 : r;
}
int entry_id(uint32_t e) { return static_cast<int32_t>(e) >> 10; }
// A head of (3 << 23) | 100 means entries 100, 101 and 102, counted from the start of the whole
// table, heads included.
uint32_t head_first(uint32_t h) { return h & 0x7FFFFF; }
uint32_t head_count(uint32_t h) { return h >> 23; }

}  // namespace

TriphsymsChineseRes::TriphsymsChineseRes()
    : phoneCount(0), silTriphoneId(-1), silPhoneId(-1), blankTriphoneId(-1) {}

TriphsymsChineseRes::~TriphsymsChineseRes() {}

int TriphsymsChineseRes::load_mem_res(const char* data, uint64_t size) {
  int rc = parse(data, size);
  if (rc != 0) clear();
  return rc;
}

void TriphsymsChineseRes::clear() {
  triphoneTable_.clear();
  phoneNameBlock_.clear();
  phoneIndex_.clear();
  phoneNames_.clear();
  phoneCount = 0;
  silTriphoneId = silPhoneId = blankTriphoneId = -1;
}

int TriphsymsChineseRes::parse(const char* data, uint64_t size) {
  clear();
  if (data == nullptr || size < 2 * kHeaderSize) return refuse("section too short");
  uint64_t t = read_u64(data + 96);
  // The sizes are compared by subtracting from what is left, so a huge stored value cannot wrap
  // round and pass. The order matters: t has to be accepted before it is used to find p.
  if (t > size - 2 * kHeaderSize || t % 4 != 0) return refuse("look-up table size does not fit");
  uint64_t p = read_u32(data + kHeaderSize + t + 96);
  if (p > size - 2 * kHeaderSize - t) return refuse("phone-name block passes the end");

  triphoneTable_.resize(t / 4);
  if (t > 0) std::memcpy(triphoneTable_.data(), data + kHeaderSize, t);
  phoneNameBlock_.assign(data + 2 * kHeaderSize + t, data + 2 * kHeaderSize + t + p);
  // The extra NUL ends a last name that has none of its own, so strlen stays inside the block.
  phoneNameBlock_.push_back(0);
  for (uint64_t pos = 0; pos < p;) {
    const char* name = phoneNameBlock_.data() + pos;
    size_t len = std::strlen(name);
    // The keys point into phoneNameBlock_, which must not change from here on. A name that occurs
    // twice still takes two ids, but lookup by name gives the first.
    phoneIndex_.emplace(std::string_view(name, len), static_cast<int>(phoneNames_.size()));
    phoneNames_.emplace_back(name, len);
    pos += len + 1;
  }
  phoneCount = static_cast<uint32_t>(phoneNames_.size());

  uint64_t entries = triphoneTable_.size();
  uint64_t heads = static_cast<uint64_t>(phoneCount) * phoneCount;
  if (heads > entries) return refuse("fewer table entries than group heads");
  for (uint64_t i = 0; i < heads; ++i) {
    uint32_t h = triphoneTable_[i];
    if (static_cast<uint64_t>(head_first(h)) + head_count(h) > entries)
      return refuse("group head points past the table");
  }
  // These lookups need phoneCount and the checked heads, so they come last.
  silPhoneId = get_phone("sil");
  silTriphoneId = get_triphoneID(silPhoneId, silPhoneId, silPhoneId);
  int b = get_phone("blank");
  blankTriphoneId = b > 0 ? get_triphoneID(b, b, b) : -1;
  return 0;
}

int TriphsymsChineseRes::get_triphoneID(int left, int centre, int right) const {
  int n = static_cast<int>(phoneCount);
  if (left < 0 || left >= n || centre < 0 || centre >= n) return -1;
  uint32_t h = triphoneTable_[static_cast<uint64_t>(left) * phoneCount + centre];
  int64_t lo = head_first(h), hi = lo + static_cast<int64_t>(head_count(h)) - 1;
  // The binary search relies on the entries of a group rising by right phone, which parse does not
  // check. A count of 0 puts hi below lo and gives -1.
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    uint32_t e = triphoneTable_[mid];
    int r = entry_right(e);
    if (r == right) return entry_id(e);
    if (r < right)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

int TriphsymsChineseRes::get_phone(const char* name, uint64_t length) const {
  if (name == nullptr || phoneIndex_.empty()) return -1;
  auto it = phoneIndex_.find(std::string_view(name, length));
  return it == phoneIndex_.end() ? -1 : it->second;
}

const char* TriphsymsChineseRes::get_phone(int id) const {
  if (id < 0 || static_cast<uint32_t>(id) >= phoneCount) return nullptr;
  return phoneNames_[id].c_str();
}
