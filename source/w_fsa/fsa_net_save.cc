// Saved form of a compiled grammar ("FSABIN"): its exact size, the writer
// into a caller's buffer and the reader that rebuilds the grammar from it.
//
// The image is a file header followed by twelve sections, each a 128-byte
// header and its payload, all integers little-endian. Hash tables are written
// in ascending key order (and set elements ascending), so one grammar always
// gives the same bytes. The reader trusts nothing in the image: every header
// must lie inside it, every count must fit the bytes left, and every node id
// must name a node that exists.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fsa/fsa_net.h"
#include "fsa_codes.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "res/res_header_v2.h"
#include "util/md5.h"
#include "wfst/word_syms_res.h"

namespace {

// Size of the file header and of each section header alike, so an image whose payloads are all
// empty is 13 headers, 13 * 128 = 1664 bytes.
const uint64_t kHeader = Res_Header_V2::kSize;
const int kSections = 12;
// Indexed by Section, so the two lists must keep the same order. The reader finds a section by its
// position, not by this name.
const char* const kSectionNames[kSections] = {"DependCheck",
                                              "SlotName",
                                              "WordHash",
                                              "TriphoneNet",
                                              "LNodeInfo",
                                              "RNodeInfo",
                                              "LeftSlotHash",
                                              "RightSlotHash",
                                              "WordNet",
                                              "SlotLRNode",
                                              "SlotNodeid2WordNodeid",
                                              "ExtendWord"};
// The values are the order of the sections in the image, so moving or inserting one changes the
// format. The reader also leans on this order: node ids, slot indexes and word-net ids are checked
// against sections read earlier.
enum Section {
  kDependCheck,
  kSlotName,
  kWordHash,
  kTriphoneNet,
  kLNodeInfo,
  kRNodeInfo,
  kLeftSlotHash,
  kRightSlotHash,
  kWordNet,
  kSlotLRNode,
  kSlotNodeMap,
  kExtendWord
};
// 2 + 8 bytes, stored back to back without alignment, so this is the image's size and not that of
// the arc in memory.
const uint64_t kArcBytes = 10;  // weight i16, packed word u64
// node 4, two phones of 2, two labels of 4: 16 bytes, as put_trinet writes them.
const uint64_t kTriNetInfoBytes = 16;
// wordId 4, slotIndex 2, padding 2, target 4, weight field 4.
const uint64_t kWordArcBytes = 16;

// Language codes of the "DependCheck" header. 3, 4 and 5 are those older
// readers know; india, main and dialect grammars have codes of their own so
// they come back as what they were.
struct LanguageCode {
  FSA_LANGUAGE_TYPE type;
  uint32_t code;
};
const LanguageCode kLanguageCodes[] = {
    {FSA_LANGUAGE_JAPANESE, 3}, {FSA_LANGUAGE_THAI, 4}, {FSA_LANGUAGE_RUSSIAN, 5},
    {FSA_LANGUAGE_INDIA, 6},    {FSA_LANGUAGE_MAIN, 7}, {FSA_LANGUAGE_DIALECT, 8},
};

// A type missing from the table is saved as 0. No entry has code 0, so the reader then leaves its
// language as it was and savedLanguageType gives FSA_LANGUAGE_NONE.
uint32_t language_code(FSA_LANGUAGE_TYPE type) {
  for (const LanguageCode& c : kLanguageCodes)
    if (c.type == type) return c.code;
  return 0;
}

// The dependency digest as the 32-byte header field: its text, NUL-padded.
void digest_field(const char* digest, char out[32]) {
  // A null digest becomes 32 zero bytes, and one of 32 characters or more fills the field with no
  // NUL at the end. The field therefore has to be compared with memcmp over all 32 bytes, not as a
  // C string.
  std::memset(out, 0, 32);
  if (digest != nullptr) std::memcpy(out, digest, strnlen(digest, 32));
}

// The order in which an unordered table is walked can differ between equal tables, so the writer
// goes through the sorted keys to get repeatable bytes.
template <class Map>
std::vector<typename Map::key_type> sorted_keys(const Map& m) {
  std::vector<typename Map::key_type> keys;
  keys.reserve(m.size());
  for (const auto& kv : m) keys.push_back(kv.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

template <class Set>
std::vector<typename Set::value_type> sorted_elements(const Set& s) {
  std::vector<typename Set::value_type> v(s.begin(), s.end());
  std::sort(v.begin(), v.end());
  return v;
}

// Compares all five fields that put_trinet writes. Two entries that tie give the same 16 bytes, so
// their relative order cannot change the image.
bool trinet_less(const TriNetInfo& a, const TriNetInfo& b) {
  if (a.node != b.node) return a.node < b.node;
  if (a.firstPhone != b.firstPhone) return a.firstPhone < b.firstPhone;
  if (a.secondPhone != b.secondPhone) return a.secondPhone < b.secondPhone;
  if (a.firstLabel != b.firstLabel) return a.firstLabel < b.firstLabel;
  return a.secondLabel < b.secondLabel;
}

// Bytes of the image in order. Without a buffer it only counts; with one it
// never writes past `capacity` (a write that would is dropped and marks the
// sink overrun).
class ImageSink {
 public:
  ImageSink(char* buffer, uint64_t capacity) : buffer_(buffer), capacity_(capacity) {}

  void bytes(const void* p, uint64_t n) {
    if (buffer_ != nullptr) {
      // Written as a subtraction so that pos_ + n cannot wrap; n > capacity_ is tested first
      // because capacity_ - n would wrap otherwise. With capacity 100 and pos 96, 4 bytes fit (96
      // > 96 is false) and 8 do not (96 > 92).
      if (n > capacity_ || pos_ > capacity_ - n) {
        overrun_ = true;
      } else if (n != 0) {
        std::memcpy(buffer_ + pos_, p, n);
      }
    }
    // Advances even when the write was dropped or there is no buffer, so a measuring pass and a
    // writing pass end at the same position.
    pos_ += n;
  }
  void zeros(uint64_t n) {
    if (buffer_ != nullptr && (n > capacity_ || pos_ > capacity_ - n)) overrun_ = true;
    pos_ += n;  // the buffer was zero-filled before writing
  }
  template <class T>
  void put(T v) {
    // The type of v sets the width in the image, which is why callers cast to a fixed-width type
    // before each put.
    bytes(&v, sizeof v);  // the targets are little-endian (checked in res_header_v2.h)
  }
  uint64_t pos() const { return pos_; }
  bool writing() const { return buffer_ != nullptr; }
  bool overrun() const { return overrun_; }
  // Meaningful only when there is a buffer and pos lies inside it; layoutSaveImage calls it after
  // testing writing() and overrun().
  char* at(uint64_t pos) { return buffer_ + pos; }

 private:
  char* buffer_;
  uint64_t capacity_;
  uint64_t pos_ = 0;
  bool overrun_ = false;
};

// Bounds-checked reading of one section's payload.
class Cursor {
 public:
  // Keeps a pointer into the caller's image without copying it, so the image must outlive the
  // cursor.
  Cursor(const char* p, uint64_t n) : p_(p), left_(n) {}
  template <class T>
  bool get(T* out) {
    // On failure neither *out nor the position changes. The copy goes through memcpy because
    // fields in the image need not be aligned.
    if (left_ < sizeof(T)) return false;
    std::memcpy(out, p_, sizeof(T));
    p_ += sizeof(T);
    left_ -= sizeof(T);
    return true;
  }
  bool skip(uint64_t n) {
    if (left_ < n) return false;
    p_ += n;
    left_ -= n;
    return true;
  }
  // A count of records of `record` bytes each; a count of 0 or less is no
  // record, a count the bytes left cannot hold fails.
  bool count(uint64_t record, uint64_t* n) {
    int32_t c = 0;
    if (!get(&c)) return false;
    *n = c <= 0 ? 0 : static_cast<uint64_t>(c);
    // Dividing avoids the overflow that count * record could have. With 50 bytes left and 16-byte
    // records, 50 / 16 = 3, so a count of 3 passes and 4 fails. Once this succeeds, the reads of
    // those records cannot run out of bytes, and the loops below ignore their results for that
    // reason.
    return *n <= left_ / record;
  }
  const char* data() const { return p_; }
  uint64_t left() const { return left_; }
  bool done() const { return left_ == 0; }

 private:
  const char* p_;
  uint64_t left_;
};

// Writes `values` as a count and the values.
template <class T>
void put_counted(ImageSink& out, const std::vector<T>& values) {
  // The int32 count that Cursor::count reads back; the elements follow with the width of T.
  out.put(static_cast<int32_t>(values.size()));
  for (const T& v : values) out.put(v);
}

// Field order and widths must match get_trinet and add up to kTriNetInfoBytes.
void put_trinet(ImageSink& out, const TriNetInfo& t) {
  out.put(static_cast<int32_t>(t.node));
  out.put(static_cast<int16_t>(t.firstPhone));
  out.put(static_cast<int16_t>(t.secondPhone));
  out.put(static_cast<int32_t>(t.firstLabel));
  out.put(static_cast<int32_t>(t.secondLabel));
}

// Reads into fixed-width locals first, so *t is left untouched if the bytes run out and the widths
// do not depend on TriNetInfo's own field types.
bool get_trinet(Cursor& in, TriNetInfo* t) {
  int32_t node, l1, l2;
  int16_t p1, p2;
  if (!in.get(&node) || !in.get(&p1) || !in.get(&p2) || !in.get(&l1) || !in.get(&l2)) return false;
  t->node = node;
  t->firstPhone = p1;
  t->secondPhone = p2;
  t->firstLabel = l1;
  t->secondLabel = l2;
  return true;
}

// Texts each followed by a NUL, then zeros up to a multiple of 4; returns
// the unpadded length.
uint64_t put_texts(ImageSink& out, const std::vector<std::string>& texts) {
  uint64_t n = 0;
  for (const std::string& t : texts) {
    out.bytes(t.c_str(), t.size() + 1);
    n += t.size() + 1;
  }
  // The outer % 4 turns a padding of 4 into 0. The texts "ab" and "c" take 3 + 2 = 5 bytes and get
  // 3 zeros; 8 bytes get none.
  out.zeros((4 - n % 4) % 4);
  return n;
}

// Logs and hands back the code only; whatever was already read stays in the grammar object.
int fail(const char* what) {
  LOG(ERROR) << "buildFsaNetFromSaveRes | " << what << error_ret(fsa_err::kBadGrammar);
  return fsa_err::kBadGrammar;
}

}  // namespace

// Writes the image (or, without a buffer, only measures it). Returns the
// number of bytes laid out; the caller compares it with the buffer's room.
uint64_t FsaNet::layoutSaveImage(char* buffer, uint64_t capacity, bool* overrun) const {
  // Measuring and writing share this one pass, so the size reported and the bytes written come
  // from the same code. A change to a section's layout here needs the matching change in
  // buildFsaNetFromSaveRes.
  ImageSink out(buffer, capacity);
  const FsaRes& net = *fsaRes_;
  out.zeros(kHeader);  // the file header, written last
  for (int s = 0; s < kSections; ++s) {
    const uint64_t headerAt = out.pos();
    // Room for the section header is set aside first and filled after the payload, since the
    // header holds sizes known only then.
    out.zeros(kHeader);
    const uint64_t payloadAt = out.pos();
    uint64_t parsed = 0;
    bool parsedSet = false;
    switch (s) {
      // This section has no payload; its data, the language code and the dependency digest, go
      // into the header fields below.
      case kDependCheck:
        break;
      case kSlotName:
        // The unpadded length is recorded as the parsed size because the reader takes each NUL as
        // the end of a name. With 5 bytes of text padded to 8, reading all 8 would add three empty
        // slot names and upset the slot index check.
        parsed = put_texts(out, net.slotNames);
        parsedSet = true;
        break;
      case kWordHash:
        for (uint64_t key : sorted_keys(wordHashTable)) {
          out.put(key);
          put_counted(out, sorted_elements(wordHashTable.at(key)));
        }
        break;
      case kTriphoneNet:
        // All nodes are written, the spare last one included, because the reader takes the node
        // count to be one less than the number of records.
        for (const tagFsaTriphoneNetNode& node : net.nodes) {
          // The count written is that of the arcs written.
          uint32_t n = 0;
          for (const tagFsaTriphoneNetArc* a = node.arcs; a != nullptr; a = a->next) ++n;
          // The low byte of info is kept and the arc count goes above it: a low byte of 0x02 with
          // 3 arcs gives 0x302, and the reader gets 3 back from info >> 8.
          out.put(static_cast<uint32_t>((node.info & 0xFFu) | n << 8));
          for (const tagFsaTriphoneNetArc* a = node.arcs; a != nullptr; a = a->next) {
            out.put(static_cast<int16_t>(a->weight));
            out.put(static_cast<uint64_t>(a->packed));
          }
          // An odd count is rounded up with one empty arc slot, so 3 arcs take 4 + 4 * 10 = 44
          // bytes. The reader skips that slot.
          if (n % 2 != 0) out.zeros(kArcBytes);
        }
        break;
      case kLNodeInfo:
      case kRNodeInfo: {
        const std::unordered_map<uint64_t, TriNetInfoSet>& table =
            s == kLNodeInfo ? leftBorderContexts : rightBorderContexts;
        for (uint64_t key : sorted_keys(table)) {
          const TriNetInfoSet& set = table.at(key);
          std::vector<TriNetInfo> v(set.begin(), set.end());
          std::sort(v.begin(), v.end(), trinet_less);
          out.put(key);
          out.put(static_cast<int32_t>(v.size()));
          for (const TriNetInfo& t : v) put_trinet(out, t);
        }
        break;
      }
      case kLeftSlotHash:
      case kRightSlotHash: {
        const auto& table = s == kLeftSlotHash ? leftSlotHash : rightSlotHash;
        for (uint64_t key : sorted_keys(table)) {
          out.put(key);
          put_counted(out, sorted_elements(table.at(key)));
        }
        break;
      }
      case kWordNet:
        // A node's id is its position among the records, so a node without arcs still writes its
        // count of 0.
        for (const WordNetNodeMin& node : net.wordNet) {
          out.put(static_cast<int32_t>(node.size()));
          for (const WordNetArcMin& a : node) {
            out.put(static_cast<int32_t>(a.wordId));
            out.put(static_cast<uint16_t>(a.slotIndex));
            // Fills the 16-bit slot index up to 4 bytes; the reader skips the same 2 bytes.
            out.zeros(2);
            out.put(static_cast<int32_t>(a.to));
            out.zeros(4);  // the weight is not kept: 0
          }
        }
        break;
      case kSlotLRNode:
        for (uint64_t key : sorted_keys(slotLRNodeTable)) {
          const std::vector<tagSlotLeftRightNode>& pairs = slotLRNodeTable.at(key);
          out.put(key);
          out.put(static_cast<int32_t>(pairs.size()));
          // The pairs keep the order of the vector, unlike the set elements, and the reader
          // appends them in that order.
          for (const tagSlotLeftRightNode& p : pairs) {
            out.put(static_cast<int32_t>(p.left));
            out.put(static_cast<int32_t>(p.right));
          }
        }
        break;
      case kSlotNodeMap:
        // Plain 8-byte pairs with no count; the section's size gives their number.
        for (int32_t key : sorted_keys(net.slotNodeMap)) {
          out.put(key);
          out.put(static_cast<int32_t>(net.slotNodeMap.at(key)));
        }
        break;
      case kExtendWord:
        // The unpadded length is dropped here, so the parsed size takes in the padding zeros. The
        // reader stops at the first empty text instead.
        put_texts(out, net.extendWords);
        break;
    }
    const uint64_t stored = out.pos() - payloadAt;
    if (!parsedSet) parsed = stored;
    if (out.writing() && !out.overrun()) {
      Res_Header_V2 h;
      h.init(kSectionNames[s]);
      h.set_payload(stored, parsed, out.at(payloadAt), stored);
      // Comes after set_payload so that the dependency digest is what ends up in this header's md5
      // field.
      if (s == kDependCheck) {
        h.language = language_code(languageType_);
        digest_field(dependencyDigest_, h.md5);
      }
      h.write(out.at(headerAt));
    }
  }
  const uint64_t total = out.pos();
  if (out.writing() && !out.overrun()) {
    // Has to come after all sections, because its payload is everything behind the file header,
    // the section headers included.
    Res_Header_V2 h;
    h.init("FSABIN");
    h.set_payload(total - kHeader, 0, out.at(kHeader), total - kHeader);
    h.write(out.at(0));
  }
  if (overrun != nullptr) *overrun = out.overrun();
  return total;
}

int FsaNet::get_fsa_res_size() const {
  const uint64_t n = layoutSaveImage(nullptr, 0, nullptr);
  // A size beyond int is reported as INT_MAX. saveRes compares the full 64-bit size, so a buffer
  // of that length is still refused for such a grammar.
  return n > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

int FsaNet::saveRes(char* buf, int len, int& outLen) {
  // Stays 0 on each failing return and is set only once the image is complete.
  outLen = 0;
  // Measured before the buffer is touched, so a buffer that is null or too small is left as it
  // was.
  const uint64_t need = layoutSaveImage(nullptr, 0, nullptr);
  if (buf == nullptr || len < 0 || need > static_cast<uint64_t>(len)) {
    LOG(ERROR) << "saveRes | mem is not enough, save fsa res need " << need << " only give " << len
               << error_ret(fsa_err::kBufTooSmall);
    return fsa_err::kBufTooSmall;
  }
  // ImageSink::zeros only moves the position, so paddings and unkept fields rely on this fill.
  // Bytes past the image are left alone.
  std::memset(buf, 0, need);
  bool overrun = false;
  // The capacity is the measured size rather than len, so a second pass that laid out more than
  // the first shows up as an overrun.
  const uint64_t written = layoutSaveImage(buf, need, &overrun);
  if (overrun || written != need) {
    LOG(ERROR) << "saveRes | Res save fail" << error_ret(fsa_err::kSaveSize);
    return fsa_err::kSaveSize;
  }
  outLen = static_cast<int>(need);
  return 0;
}

// Looks only at the DependCheck header, which sits directly behind the file header, so the
// language can be learned without building the grammar. The checks of the whole image are left to
// buildFsaNetFromSaveRes.
FSA_LANGUAGE_TYPE FsaNet::savedLanguageType(const char* data, uint64_t size) {
  Res_Header_V2 h;
  // The size test comes first so that size - kHeader cannot wrap and both headers are present.
  if (data == nullptr || size < 2 * kHeader ||
      Res_Header_V2::read(data + kHeader, size - kHeader, &h) != 0)
    return FSA_LANGUAGE_NONE;
  for (const LanguageCode& c : kLanguageCodes)
    if (c.code == h.language) return c.type;
  return FSA_LANGUAGE_NONE;
}

// Expects an empty grammar object: names, nodes and word-net nodes are appended, while ids in the
// image count from 0. The dependency digest must already be set, since it is compared with the
// saved one.
int FsaNet::buildFsaNetFromSaveRes(const char* data, uint64_t size) {
  PerfLogRpt timer("buildFsaNetFromSaveRes");
  Res_Header_V2 file;
  if (data == nullptr || Res_Header_V2::read(data, size, &file) != 0 || !file.has_magic())
    return fail("Check resHeader failed, fsa res format not valid");
  // The payload size must fit a signed 32-bit integer and account for the whole image: 1664 bytes
  // in all need a payload size of 1536. Cut-off images and extra bytes at the end both fail.
  const int32_t storedTotal = static_cast<int32_t>(file.payload_size);
  if (storedTotal < 0 || static_cast<uint64_t>(storedTotal) + kHeader != size)
    return fail("Check resSize failed, fsa res not valid");
  if (!file.md5_matches(data + kHeader, size - kHeader))
    return fail("Check md5 failed, fsa res not valid");

  // Section headers and payload bounds.
  struct Span {
    // One section as found in the image; payload points into the caller's data, and parsed is how
    // much of it to interpret.
    Res_Header_V2 h;
    const char* payload;
    uint64_t parsed;
  };
  Span spans[kSections];
  uint64_t at = kHeader;
  for (int s = 0; s < kSections; ++s) {
    if (size - at < kHeader) return fail("Check section header failed, fsa res not valid");
    Res_Header_V2::read(data + at, size - at, &spans[s].h);
    const uint64_t room = size - at - kHeader;
    const uint64_t stored = spans[s].h.payload_size;
    const uint64_t parsed = spans[s].h.restored_size;
    // stored <= room keeps `at` from passing size, so the subtractions in the next round cannot
    // wrap. parsed <= stored keeps the section readers, which go by parsed, inside their own
    // payload.
    if (stored > room || parsed > stored)
      return fail("Check section size failed, fsa res not valid");
    spans[s].payload = data + at + kHeader;
    spans[s].parsed = parsed;
    // Steps over the stored size, padding included, to reach the next header.
    at += kHeader + stored;
  }

  char expect[32];
  digest_field(dependencyDigest_, expect);
  // The grammar loads only against the same dependency it was saved with. A null digest matches
  // only a field of 32 zero bytes.
  if (std::memcmp(expect, spans[kDependCheck].h.md5, 32) != 0)
    return fail("Check dependency failed, wfst depend is incorrect");
  for (const LanguageCode& c : kLanguageCodes)
    if (c.code == spans[kDependCheck].h.language) languageType_ = c.type;

  FsaRes& net = *fsaRes_;

  {  // Slot names: NUL-terminated texts; a last one without NUL ends at the size.
    const char* p = spans[kSlotName].payload;
    const char* end = p + spans[kSlotName].parsed;
    while (p < end) {
      const char* nul = static_cast<const char*>(std::memchr(p, 0, end - p));
      const char* stop = nul != nullptr ? nul : end;
      net.slotNames.emplace_back(p, stop - p);
      // Steps over the NUL if there was one; otherwise p becomes end and the loop finishes.
      p = stop + (nul != nullptr ? 1 : 0);
    }
  }

  {
    Cursor in(spans[kWordHash].payload, spans[kWordHash].parsed);
    while (!in.done()) {
      uint64_t key = 0, n = 0;
      if (!in.get(&key) || !in.count(8, &n))
        return fail("Read slot-wordhash map failed, fsa res not valid");
      auto& set = wordHashTable[key];
      // If a key comes twice in the image, the later record replaces the earlier one.
      set.clear();
      for (uint64_t i = 0; i < n; ++i) {
        uint64_t h = 0;
        in.get(&h);
        set.insert(h);
      }
    }
  }

  {
    const char* what = "Read triphone net failed, fsa res not valid";
    Cursor in(spans[kTriphoneNet].payload, spans[kTriphoneNet].parsed);
    while (!in.done()) {
      uint32_t info = 0;
      if (!in.get(&info)) return fail(what);
      const uint64_t n = info >> 8;
      // Counts the empty slot behind an odd number of arcs, so for 3 arcs 40 bytes must be left.
      const uint64_t slots = n + (n % 2);
      if (slots > in.left() / kArcBytes) return fail(what);
      tagFsaTriphoneNetNode node;
      node.info = info;
      node.arcs = nullptr;
      // The image does not carry this flag, so each loaded node starts as not removed.
      node.removed = false;
      tagFsaTriphoneNetArc* last = nullptr;
      for (uint64_t i = 0; i < n; ++i) {
        int16_t w = 0;
        uint64_t packed = 0;
        in.get(&w);
        in.get(&packed);
        // Arcs come from the network's own pool; the node only links to them.
        tagFsaTriphoneNetArc* a = net.arcPool->Malloc();
        a->weight = w;
        a->packed = packed;
        a->next = nullptr;
        if (last == nullptr)
          node.arcs = a;
        else
          last->next = a;
        // Appending at the tail keeps the saved arc order, which the writer follows when the
        // grammar is saved again.
        last = a;
      }
      if (n % 2 != 0) in.skip(kArcBytes);
      // Arc targets are not checked yet, because an arc may point to a node further on in the
      // image.
      net.nodes.push_back(node);
    }
    // The last node is the spare; a grammar object that was never compiled
    // saves no node at all.
    net.nodeCount = net.nodes.empty() ? 0 : static_cast<int32_t>(net.nodes.size() - 1);
    // Every target must be a node of the network (the spare is not one).
    for (const tagFsaTriphoneNetNode& node : net.nodes)
      for (const tagFsaTriphoneNetArc* a = node.arcs; a != nullptr; a = a->next)
        if ((a->packed & tagFsaTriphoneNetArc::kNodeMask) >= static_cast<uint64_t>(net.nodeCount))
          return fail(what);
  }

  // Has to follow the triphone net, whose node count bounds the ids here.
  for (int s : {kLNodeInfo, kRNodeInfo}) {
    const char* what = s == kLNodeInfo
                           ? "Read triphone net left node info failed, fsa res not valid"
                           : "Read triphone net right node info failed, fsa res not valid";
    std::unordered_map<uint64_t, TriNetInfoSet>& table =
        s == kLNodeInfo ? leftBorderContexts : rightBorderContexts;
    Cursor in(spans[s].payload, spans[s].parsed);
    while (!in.done()) {
      uint64_t key = 0, n = 0;
      if (!in.get(&key) || !in.count(kTriNetInfoBytes, &n)) return fail(what);
      TriNetInfoSet& set = table[key];
      set.clear();
      for (uint64_t i = 0; i < n; ++i) {
        TriNetInfo t;
        get_trinet(in, &t);
        // The spare node is outside nodeCount, so a context naming it is refused as well.
        if (t.node < 0 || t.node >= net.nodeCount) return fail(what);
        set.insert(t);
      }
    }
  }

  for (int s : {kLeftSlotHash, kRightSlotHash}) {
    const char* what = s == kLeftSlotHash ? "Read left slot hash failed, fsa res not valid"
                                          : "Read right slot hash failed, fsa res not valid";
    auto& table = s == kLeftSlotHash ? leftSlotHash : rightSlotHash;
    Cursor in(spans[s].payload, spans[s].parsed);
    while (!in.done()) {
      uint64_t key = 0, n = 0;
      if (!in.get(&key) || !in.count(8, &n)) return fail(what);
      auto& set = table[key];
      set.clear();
      for (uint64_t i = 0; i < n; ++i) {
        uint64_t h = 0;
        in.get(&h);
        set.insert(h);
      }
    }
  }

  {
    const char* what = "Read wordnet failed, fsa res not valid";
    Cursor in(spans[kWordNet].payload, spans[kWordNet].parsed);
    while (!in.done()) {
      uint64_t n = 0;
      if (!in.count(kWordArcBytes, &n)) return fail(what);
      net.wordNet.emplace_back();
      WordNetNodeMin& node = net.wordNet.back();
      node.reserve(n);
      for (uint64_t i = 0; i < n; ++i) {
        int32_t wordId = 0, to = 0;
        uint16_t slot = 0;
        int16_t weight = 0;
        in.get(&wordId);
        in.get(&slot);
        in.skip(2);
        in.get(&to);
        // Takes the low 2 bytes of the 4-byte weight field and skips the rest. saveRes writes that
        // field as 0.
        in.get(&weight);
        in.skip(2);
        WordNetArcMin a;
        a.wordId = wordId;
        a.slotIndex = slot;
        a.to = to;
        a.weight = weight;
        node.push_back(a);
      }
    }
    // Targets name word-net nodes; slot indexes name slots (255: none).
    const int64_t count = static_cast<int64_t>(net.wordNet.size());
    const uint64_t slots = net.slotNames.size();
    for (const WordNetNodeMin& node : net.wordNet)
      for (const WordNetArcMin& a : node)
        if (a.to < 0 || a.to >= count || (a.slotIndex != 255 && a.slotIndex >= slots))
          return fail(what);
  }

  {
    const char* what = "Read slot hash failed, fsa res not valid";
    Cursor in(spans[kSlotLRNode].payload, spans[kSlotLRNode].parsed);
    while (!in.done()) {
      uint64_t key = 0, n = 0;
      if (!in.get(&key) || !in.count(8, &n)) return fail(what);
      std::vector<tagSlotLeftRightNode>& pairs = slotLRNodeTable[key];
      pairs.clear();
      pairs.reserve(n);
      for (uint64_t i = 0; i < n; ++i) {
        tagSlotLeftRightNode p;
        int32_t l = 0, r = 0;
        in.get(&l);
        in.get(&r);
        p.left = l;
        p.right = r;
        pairs.push_back(p);
      }
    }
  }

  {
    const char* what = "Read slotnet failed, fsa res not valid";
    // With a whole number of 8-byte pairs the two reads in the loop cannot fail, so their results
    // are not tested.
    if (spans[kSlotNodeMap].parsed % 8 != 0) return fail(what);
    Cursor in(spans[kSlotNodeMap].payload, spans[kSlotNodeMap].parsed);
    while (!in.done()) {
      int32_t key = 0, value = 0;
      in.get(&key);
      in.get(&value);
      // Values are word-net node ids, so the WordNet section must have been read before this one.
      if (value < 0 || static_cast<uint64_t>(value) >= net.wordNet.size()) return fail(what);
      net.slotNodeMap[key] = value;
    }
  }

  {
    const char* p = spans[kExtendWord].payload;
    const char* end = p + spans[kExtendWord].parsed;
    uint64_t added = 0;
    // This section's parsed size includes its padding, so an empty text marks the end of the list.
    while (p < end && *p != 0) {
      const char* nul = static_cast<const char*>(std::memchr(p, 0, end - p));
      const char* stop = nul != nullptr ? nul : end;
      net.extendWords.emplace_back(p, stop - p);
      ++added;
      p = stop + (nul != nullptr ? 1 : 0);
    }
    // Adds to the counter rather than setting it, so words counted before loading stay counted.
    extendWordCounter_ += static_cast<int32_t>(added);
  }

  // The sentence marker ids are not in the image; they are looked up in the attached word table.
  // Without a table they keep the values they had.
  if (wordSyms_ != nullptr) {
    net.startWordId = wordSyms_->get("<s>", 3);
    net.endWordId = wordSyms_->get("</s>", 4);
  }
  // recountTriphoneNet adds to these totals, so they must be cleared before the call.
  net.arcCount = 0;
  net.finalNodeCount = 0;
  net.finalNodes.clear();
  recountTriphoneNet();
  return 0;
}

// Counts the arcs and collects the nodes without any as final nodes. Nodes with 2, 0 and 1 arcs
// plus the spare give arcCount 3, finalNodeCount 1 and finalNodes {1}, provided the totals started
// at zero.
void FsaNet::recountTriphoneNet() {
  FsaRes& r = *fsaRes_;
  // Stops at nodeCount so that the spare node, which has a record of its own, is not taken for a
  // final one.
  for (int32_t i = 0; i < r.nodeCount && static_cast<size_t>(i) < r.nodes.size(); ++i) {
    const int32_t n = r.nodes[static_cast<size_t>(i)].arcCount();
    r.arcCount += n;
    if (n == 0) {
      ++r.finalNodeCount;
      r.finalNodes.push_back(i);
    }
  }
}
