/*
 * Loads a word table from a plain section and finds word ids by text. loadMemRes runs parse, which
 * copies the blocks into vectors owned by the object and then sets up pointers into those copies,
 * so the section may be freed afterwards. Because of these pointers the blocks must not be resized
 * once the pointers are taken. A failed parse is followed by clear, so no half-loaded table
 * remains. Sections of kind 3 also carry units, and a flag set beforehand adds a split dictionary.
 */
#include "wfst/word_syms_res.h"

#include <cstring>

#include "log/logging.h"
#include "res/res_errors.h"
#include "util/murmur_hash.h"

namespace {

const uint64_t kHeaderSize = 64;
// An index entry holds a 40-bit text key in its low bits and the word id in the 24 bits above.
const uint64_t kKeyMask = (1ull << 40) - 1;

int32_t read_i32(const char* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// True when [offset, offset + length) lies inside `size` bytes.
bool fits(int64_t offset, int64_t length, uint64_t size) {
  // The offset is tested first so that the subtraction cannot wrap. With size 100 and offset 90,
  // length 10 fits and 11 does not.
  return offset >= 0 && length >= 0 && static_cast<uint64_t>(offset) <= size &&
         static_cast<uint64_t>(length) <= size - static_cast<uint64_t>(offset);
}

int refuse(const char* what) {
  LOG(ERROR) << "WordSymsRes::loadMemRes | " << what << error_ret(res_err::kBadRes);
  return res_err::kBadRes;
}

// GBK numerals for the digits 0 to 9.
const unsigned char kNumerals[10][2] = {{0xC1, 0xE3}, {0xD2, 0xBB}, {0xB6, 0xFE}, {0xC8, 0xFD},
                                        {0xCB, 0xC4}, {0xCE, 0xE5}, {0xC1, 0xF9}, {0xC6, 0xDF},
                                        {0xB0, 0xCB}, {0xBE, 0xC5}};

}  // namespace

WordSymsRes::WordSymsRes() : wordCount(0), hashIndexCount(0), buildSplitDictionary(false) {}

WordSymsRes::~WordSymsRes() {}

// Leaves buildSplitDictionary alone: it is a request by the caller, and parse calls clear before
// reading it.
void WordSymsRes::clear() {
  splitDictionary.reset();
  wordCount = 0;
  hashIndexCount = 0;
  wordTextBlock.clear();
  words.clear();
  hashIndex.clear();
  phoneBlock.clear();
  pronunciations.clear();
  unitStringBlock.clear();
  unitStrings.clear();
  units.clear();
  unitSizeBytes_.clear();
  unitPointers_.clear();
  unitIds_.clear();
}

// A base-257 polynomial cut to 40 bits. Bytes count as unsigned, so GBK bytes add 128 to 255. "AB"
// gives 65 * 257 + 66 = 16771, and an empty text gives 0.
uint64_t WordSymsRes::textKey(const char* word, uint64_t length) {
  uint64_t h = 0;
  for (uint64_t i = 0; i < length; ++i) h = h * 257 + static_cast<uint8_t>(word[i]);
  return h & kKeyMask;
}

// Binary search, which needs the index sorted by ascending key; loading does not sort it. A match
// rests on the key alone. For "AB" an entry (5 << 40) | 16771 returns word id 5; -1 means not
// found.
int WordSymsRes::get(const char* word, uint64_t length) const {
  if (hashIndexCount <= 0 || (word == nullptr && length > 0)) return -1;
  uint64_t key = textKey(word, length);
  int64_t lo = 0, hi = hashIndexCount - 1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    uint64_t k = hashIndex[mid] & kKeyMask;
    if (k == key) return static_cast<int>(hashIndex[mid] >> 40);
    if (k < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// Appends to `out` without clearing it first. With both flags set, "A1" adds "a" and the pair D2
// BB.
int WordSymsRes::convertShuZi2HanZi(const std::string& in, std::string& out, bool convertDigits,
                                    bool lowerCase) {
  for (size_t i = 0; i < in.size(); ++i) {
    const char ch = in[i];
    const uint8_t b = static_cast<uint8_t>(ch);
    // A GBK pair is copied whole: its second byte may look like a capital.
    const uint8_t next = i + 1 < in.size() ? static_cast<uint8_t>(in[i + 1]) : 0;
    // At the end of the text `next` is 0 and fails this test, so a lone lead byte falls through
    // and is copied unchanged.
    if (b >= 0x81 && b <= 0xFE && next >= 0x40 && next <= 0xFE && next != 0x7F) {
      out.push_back(ch);
      out.push_back(in[++i]);
      continue;
    }
    if (convertDigits && b >= '0' && b <= '9') {
      out.push_back(static_cast<char>(kNumerals[b - '0'][0]));
      out.push_back(static_cast<char>(kNumerals[b - '0'][1]));
    } else if (lowerCase && b >= 'A' && b <= 'Z') {
      out.push_back(static_cast<char>(b - 'A' + 'a'));
    } else {
      out.push_back(ch);
    }
  }
  return 0;
}

// parse can stop halfway with some vectors filled, so the cleanup is done here once for its many
// exits.
int WordSymsRes::loadMemRes(const char* data, uint64_t size) {
  int rc = parse(data, size);
  if (rc != 0) clear();
  return rc;
}

int WordSymsRes::parse(const char* data, uint64_t size) {
  clear();
  if (data == nullptr || size < kHeaderSize) return refuse("section shorter than its header");
  int16_t kind;
  std::memcpy(&kind, data + 4, 2);
  int64_t textOff = read_i32(data + 8), lenOff = read_i32(data + 12);
  int64_t indexOff = read_i32(data + 16), phoneOff = read_i32(data + 20);
  int64_t countOff = read_i32(data + 24), advOff = read_i32(data + 28);
  int64_t n = read_i32(data + 44), m = read_i32(data + 48);
  int64_t textSize = read_i32(data + 52), phoneSize = read_i32(data + 56);
  if (n < 0 || m < 0) return refuse("negative word or index count");
  // These checks come before any copy or resize, so the header's counts cannot demand more than
  // the section can back. The 64-bit types keep 8 * m from overflowing.
  if (!fits(textOff, textSize, size) || !fits(lenOff, n, size) || !fits(indexOff, 8 * m, size) ||
      !fits(phoneOff, phoneSize, size) || !fits(countOff, n, size) || !fits(advOff, n, size))
    return refuse("a block passes the end of the section");

  wordTextBlock.assign(data + textOff, data + textOff + textSize);
  words.resize(n);
  uint64_t pos = 0;
  for (int64_t i = 0; i < n; ++i) {
    // A length is one signed byte without the NUL, so a word has at most 127 bytes. Lengths 2 and
    // 3 put the words at 0 and 3 and need 7 bytes of text.
    int len = static_cast<int8_t>(data[lenOff + i]);
    if (len < 0 || pos + len + 1 > static_cast<uint64_t>(textSize) || wordTextBlock[pos + len] != 0)
      return refuse("word text outside the text block or without its NUL");
    words[i] = wordTextBlock.data() + pos;
    pos += len + 1;
  }

  hashIndex.resize(m);
  if (m > 0) std::memcpy(hashIndex.data(), data + indexOff, 8 * m);
  // get returns this id without a further check, so it has to name an existing word.
  for (uint64_t e : hashIndex)
    if (static_cast<int64_t>(e >> 40) >= n) return refuse("index entry names no word");

  // The block size is in bytes and an entry takes two; an odd last byte is ignored.
  uint64_t entries = static_cast<uint64_t>(phoneSize) / 2;
  phoneBlock.resize(entries);
  if (entries > 0) std::memcpy(phoneBlock.data(), data + phoneOff, 2 * entries);
  pronunciations.resize(n);
  uint64_t start = 0;
  for (int64_t i = 0; i < n; ++i) {
    int count = static_cast<int8_t>(data[countOff + i]);
    uint64_t advance = static_cast<uint8_t>(data[advOff + i]);
    if (count < 0 || start + advance > entries)
      return refuse("pronunciations outside the phone block");
    int ends = 0;
    // A reader that walks `count` pronunciations must meet its end marks inside this word's share.
    // With count 2 and marks at positions 1 and 4, an advance of 5 passes while 4 finds only one
    // mark and is refused.
    for (uint64_t j = start; j < start + advance && ends < count; ++j)
      if (phoneBlock[j] == kPronunciationEnd) ++ends;
    if (ends < count) return refuse("pronunciation without its end mark");
    pronunciations[i].phones = phoneBlock.data() + start;
    pronunciations[i].count = static_cast<uint32_t>(count);
    start += advance;
  }

  if (kind == 3) {
    int rc = loadUnits(data, size, read_i32(data + 32), read_i32(data + 36));
    if (rc != 0) return rc;
  }
  wordCount = static_cast<int32_t>(n);
  hashIndexCount = static_cast<int32_t>(m);

  if (buildSplitDictionary) {
    std::vector<uint64_t> hashes;
    uint64_t longest = 0;
    for (const char* w : words) {
      size_t len = std::strlen(w);
      // Empty words stay in the table but do not enter the dictionary.
      if (len == 0) continue;
      if (len > longest) longest = len;
      hashes.push_back(MurmurHash::MurmurHash64A(w, len, 0));
    }
    splitDictionary.reset(new WordSplitDict());
    // Exceeding a limit fails the whole load, not just the dictionary.
    if (!splitDictionary->build(hashes, longest))
      return refuse("word-split dictionary exceeds its bucket or word limits");
  }
  return 0;
}

// Each word's run is k + 1 size bytes followed by the 4-byte ids of its k units. Size byte 0 is
// copied but not used here; bytes 1 to k give the id counts. The word count comes from `words`, so
// parse has to fill that first.
int WordSymsRes::loadUnits(const char* data, uint64_t size, int64_t unitData, int64_t unitCounts) {
  int64_t n = static_cast<int64_t>(words.size());
  int64_t strOff = read_i32(data + 40), strSize = read_i32(data + 60);
  if (!fits(unitCounts, n, size) || !fits(strOff, strSize, size) || !fits(unitData, 0, size))
    return refuse("unit block passes the end of the section");
  unitStringBlock.assign(data + strOff, data + strOff + strSize);
  // Ends the last string even if the section lacks its NUL. It must come before the loop takes
  // pointers, since growing the vector could move the text.
  unitStringBlock.push_back(0);
  for (uint64_t p = 0; p < static_cast<uint64_t>(strSize);) {
    const char* s = unitStringBlock.data() + p;
    unitStrings.push_back(s);
    p += std::strlen(s) + 1;
  }

  // First pass: check every run and size the three stores; second: fill.
  uint64_t p = static_cast<uint64_t>(unitData), sizeBytes = 0, pointers = 0, ids = 0;
  for (int64_t i = 0; i < n; ++i) {
    int k = static_cast<int8_t>(data[unitCounts + i]);
    // `p` never passes `size`, so size - p cannot wrap. A word with k = 2 and id counts 1 and 3
    // uses 3 + 4 + 12 = 19 bytes and adds 3 size bytes, 2 pointers and 4 ids.
    if (k < 0 || static_cast<uint64_t>(k) + 1 > size - p)
      return refuse("unit sizes pass the end of the section");
    const uint8_t* c = reinterpret_cast<const uint8_t*>(data + p);
    p += k + 1;
    for (int j = 1; j <= k; ++j) {
      if (4ull * c[j] > size - p) return refuse("unit ids pass the end of the section");
      p += 4ull * c[j];
      ids += c[j];
    }
    sizeBytes += k + 1;
    pointers += k;
  }
  // Sized once from the first pass; the fill below stores addresses into these vectors, which a
  // later resize could leave dangling.
  unitSizeBytes_.resize(sizeBytes);
  unitPointers_.resize(pointers);
  unitIds_.resize(ids);
  units.resize(n);
  p = static_cast<uint64_t>(unitData);
  uint64_t sb = 0, pp = 0, ii = 0;
  for (int64_t i = 0; i < n; ++i) {
    int k = static_cast<int8_t>(data[unitCounts + i]);
    std::memcpy(unitSizeBytes_.data() + sb, data + p, k + 1);
    units[i].sizes = unitSizeBytes_.data() + sb;
    units[i].units = unitPointers_.data() + pp;
    units[i].unitCount = k;
    p += k + 1;
    for (int j = 1; j <= k; ++j) {
      uint8_t c = unitSizeBytes_[sb + j];
      // A unit without ids copies nothing, yet still gets a pointer, which may be the end of the
      // store and must not be read.
      if (c > 0) std::memcpy(unitIds_.data() + ii, data + p, 4ull * c);
      unitPointers_[pp + j - 1] = unitIds_.data() + ii;
      p += 4ull * c;
      ii += c;
    }
    sb += k + 1;
    pp += k;
  }
  return 0;
}
