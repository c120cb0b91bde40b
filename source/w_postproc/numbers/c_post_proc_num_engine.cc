// The number engine: passes over the ranks of a sentence's network, the
// steps of one pass, the class-wide grammar and the parser makers.
#include "postproc/c_post_proc_num_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <utility>

#include "c_post_proc_num_parse.h"
#include "log/logging.h"
#include "post_proc_num_parsers.h"
#include "postproc/nlp_imp.h"
#include "postproc/nlp_res_imp.h"
#include "util/regular_file.h"
#include "util/text_encoding.h"

namespace VELM_OXA {

// Owned here and shared by all engines. Loading and releasing replace it without a lock, so
// neither may run while a sentence is being processed.
nlp_res* CPostProcNumEngine::pNumRes = nullptr;
// The bytes handed to res_create. Both LoadResource and ReleaseResource delete pNumRes before they
// touch this buffer.
std::vector<uint8_t> CPostProcNumEngine::s_pNumberGram;
// Labels that are switched on: ParseSemanticResult drops a span whose label is not in the set.
std::set<std::string> CPostProcNumEngine::s_setProcNumSemantic;
std::unordered_set<uint64_t> CPostProcNumEngine::replace_hash;
std::unordered_map<uint64_t, uint64_t> CPostProcNumEngine::replace_2wordhash;
int CPostProcNumEngine::replace_maxlen = 0;
bool CPostProcNumEngine::num_res_add_success = false;
bool CPostProcNumEngine::not_rep_res_add_success = false;

namespace {

// Marks a character that could not be decoded. It keeps its place in m_units so that indexes still
// line up, and a span covering it is dropped.
const uint16_t kNoUnit = 0xFFFD;

// Not owned: the factory must outlive its use by CreateObject. While it is null, the built-in
// makers are used.
std::atomic<INumParseFactory*> g_parseFactory{nullptr};

// Languages whose words are joined by "-" in the pass text.
bool WordLanguage(LanguageType language) {
  return language == PP_LANG_ENGLISH || language == PP_LANG_RUSSIAN ||
         language == PP_LANG_SPANISH || language == PP_LANG_ARABIC || language == PP_LANG_THAI;
}

bool NumberLanguage(LanguageType language) {
  return language == PP_LANG_CHINESE || language == PP_LANG_JAPANESE || WordLanguage(language);
}

// The bytes of `path` from `offset` to its end into `bytes`: false when the
// file does not open, `offset` is at or past its end, memory runs out or the
// read comes short.
bool ReadFrom(const char* path, unsigned int offset, std::vector<uint8_t>& bytes) {
  if (path == nullptr) return false;
  const int fd = sp::open_regular(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  // Demands at least one byte after the offset, so an empty remainder counts as a failure.
  bool ok = fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(offset);
  if (ok) {
    const size_t n = static_cast<size_t>(st.st_size - static_cast<off_t>(offset));
    try {
      bytes.resize(n);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    size_t got = 0;
    while (ok && got < n) {
      const ssize_t r = pread(fd, bytes.data() + got, n - got, static_cast<off_t>(offset + got));
      // An interrupted read is retried. A return of 0 means the file ended before the size fstat
      // gave, and the count check after the loop then reports failure.
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    ok = ok && got == n;
  }
  ::close(fd);
  return ok;
}

// The unit of the character of `len` bytes at `p` (inside a NUL-terminated
// text), or U+FFFD when it is not exactly one character of the language.
uint16_t DecodeCharacter(const char* p, int len, LanguageType language) {
  const uint8_t b0 = static_cast<uint8_t>(p[0]);
  if (b0 < 0x80) return len == 1 ? b0 : kNoUnit;
  if (language == PP_LANG_CHINESE) {
    uint16_t out[2] = {0, 0};
    if (len == 2 && gbk2unicode::gbk2wchar(p, 2, out, 2) == 1 && out[0] != 0) return out[0];
    return kNoUnit;
  }
  uint16_t unit = 0;
  const int used = utf8ucs2(p, &unit);
  // ASCII was handled above, so a valid sequence here has at least two bytes. It must also use up
  // exactly `len` bytes, or the character table and the text disagree.
  return used >= 2 && used == len && unit != 0 ? unit : kNoUnit;
}

}  // namespace

std::string CPostProcNumParse::itostr(long value) {
  return std::to_string(static_cast<long long>(value));
}

// Puts a comma before each group of three digits counted from the right, with the sign left out of
// the grouping. 1234567 becomes "1,234,567"; for -123456 the test i > lead prevents a comma right
// after the sign, giving "-123,456".
std::string CPostProcNumParse::GroupedStr(long value) {
  const std::string digits = itostr(value);
  const size_t lead = !digits.empty() && digits[0] == '-' ? 1 : 0;
  std::string out = digits.substr(0, lead);
  for (size_t i = lead; i < digits.size(); ++i) {
    if (i > lead && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The first row with the label wins, so the order of rows matters if a label repeats. Without a
// match `out` keeps what it held.
void CPostProcNumParse::CallByLabel(const LabelHandler* rows, size_t count,
                                    const std::string& label, const std::string& text,
                                    std::string& out) {
  for (size_t i = 0; i < count; ++i) {
    if (label == rows[i].label) {
      rows[i].handler(text, out);
      return;
    }
  }
}

void SetNumParseFactory(INumParseFactory* factory) { g_parseFactory.store(factory); }

CPostProcNumEngine::CPostProcNumEngine()
    : IPostProcEngine(pp_bit::kNum), m_positions(cn::ONEBEST_BUFFSIZE, 0) {}
CPostProcNumEngine::~CPostProcNumEngine() = default;

int CPostProcNumEngine::Process(cn::CnNet& net, ConfigInfo cfg, LanguageType lang,
                                InterfaceType itf, bool& carry, std::string& carryText, bool isLast,
                                bool isFirst) {
  return ProcessLogged("Num", net, cfg, lang, itf, carry, carryText, isLast, isFirst);
}

int CPostProcNumEngine::Reset() { return 0; }

// Makes one pass per rank k, taking the number of ranks from slot 1; a net of fewer than three
// slots is left alone. Each pass writes the text of rank k, finds its numbers and puts the
// replacements back into the same rank. An error ends the loop at once, and the updates of earlier
// ranks stay in the net.
int CPostProcNumEngine::GetProcessResult(cn::CnNet& net, ConfigInfo, LanguageType language,
                                         InterfaceType, bool&, std::string&, bool, bool) {
  std::vector<cn::CnUpdateItem> items;
  for (size_t k = 0; net.size() >= 3 && k < net[1].size(); ++k) {
    // m_charStart still describes the previous text here, so only the entries that text used are
    // zeroed. This has to come before TransCnToString refills both.
    std::fill(m_positions.begin(),
              m_positions.begin() + static_cast<std::ptrdiff_t>(m_charStart.size()), 0);
    items.clear();
    const int cell = static_cast<int>(k);
    int ret = cn::TransCnToString(net, language, m_text, m_positions.data(), cell, &m_charStart);
    if (ret != 0) {
      LOG(ERROR) << "IPostProcEngine::Process | TransCnToString failed." << error_ret(ret);
      return ret;
    }
    // Added after the position tables are made, so they do not count this "-". GetResult accounts
    // for the shift through m_lead.
    if (WordLanguage(language)) m_text.insert(m_text.begin(), '-');
    ret = GetResult(m_text, m_charStart, language, m_positions.data(), items);
    if (ret != 0) {
      LOG(ERROR) << "IPostProcEngine::Process | GetProcessResult failed." << error_ret(ret);
      return ret;
    }
    // An item over a slot without cell k would erase that slot's other cells.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const cn::CnUpdateItem& item) {
                                 // nEnd is exclusive, hence the - 1. ParseSemanticResult lets no
                                 // empty item through, so this index never falls before nBegin.
                                 const int first = m_positions[item.nBegin];
                                 const int last = m_positions[item.nEnd - 1];
                                 for (int s = first; s <= last; ++s)
                                   if (net[static_cast<size_t>(s)].size() <= k) return true;
                                 return false;
                               }),
                items.end());
    LOG(INFO) << "GetProcessResult | IPostProcEngine::Process | oCnUpdate size = " << items.size();
    if (!items.empty()) {
      std::string labels;
      for (const cn::CnUpdateItem& item : items) labels += item.szSemantic + " ";
      LOG(INFO) << "GetProcessResult | IPostProcEngine::Process | oCnUpdate labels: " << labels;
    }
    ret = cn::UpdateCnNet(net, items, language, m_positions.data(), static_cast<int>(m_text.size()),
                          cell);
    if (ret != 0) {
      LOG(ERROR) << "IPostProcEngine::Process | UpdateCnNet failed." << error_ret(ret);
      return ret;
    }
  }
  return 0;
}

// Runs the steps in a fixed order: decode the text to units, match the grammar, turn spans into
// items, compute replacements, apply the exclusions. An unsupported language or an unloaded
// grammar is not an error and gives 0 with no items. After a failing step `items` is empty, so the
// caller never sees half-processed ones.
int CPostProcNumEngine::GetResult(const std::string& text, const std::vector<int>& charStart,
                                  LanguageType language, const int* positions,
                                  std::vector<cn::CnUpdateItem>& items) {
  items.clear();
  if (!NumberLanguage(language) || pNumRes == nullptr || !pNumRes->loaded()) return 0;

  // The unit form: the added "-", then one unit per position-table character.
  m_lead = WordLanguage(language) ? 1 : 0;
  m_units.clear();
  if (m_lead != 0) m_units.push_back('-');
  if (text.size() < static_cast<size_t>(m_lead)) return 0;
  const size_t bodyBytes = text.size() - static_cast<size_t>(m_lead);
  // A last character starting at or past the end of the body would get no bytes below, so such a
  // table yields no items.
  if (!charStart.empty() && static_cast<size_t>(charStart.back()) >= bodyBytes) return 0;
  for (size_t c = 0; c < charStart.size(); ++c) {
    const size_t from = static_cast<size_t>(charStart[c]);
    const size_t to = c + 1 < charStart.size() ? static_cast<size_t>(charStart[c + 1]) : bodyBytes;
    // Each character adds exactly one unit, decodable or not, so character c is always unit c +
    // m_lead. For "-ab" with starts {0, 1} the units are '-', 'a', 'b', and character 0 is unit 1.
    m_units.push_back(
        DecodeCharacter(text.c_str() + m_lead + from, static_cast<int>(to - from), language));
  }
  // Decides before a matcher is built whether the sentence needs number work; 0 ends the call
  // successfully with no items.
  if (NeedDoNumProcess(std::wstring(m_units.begin(), m_units.end()), language) == 0) return 0;

  std::vector<SemanticOut> spans;
  int ret = GetSemanticResult(spans, language);
  if (ret != 0) {
    LOG(ERROR) << "CPostProcNumEngine::GetProcessResult | GetSemanticResult err." << error_ret(ret);
    return ret;
  }
  ret = ParseSemanticResult(language, positions, items, spans);
  if (ret != 0) {
    items.clear();
    LOG(ERROR) << "CPostProcNumEngine::GetProcessResult | ParseSemanticResult err."
               << error_ret(ret);
    return ret;
  }
  ret = ProcessResult(items, language);
  if (ret != 0) {
    // ProcessResult may already have put finished items back before it failed, so they are
    // discarded.
    items.clear();
    LOG(ERROR) << "CPostProcNumEngine::GetProcessResult | ProcessResult err." << error_ret(ret);
    return ret;
  }
  // Comes last because only now do the items carry their replacement text.
  ret = ExclusionList(items, language);
  if (ret != 0) {
    items.clear();
    LOG(ERROR) << "CPostProcNumEngine::GetProcessResult | ExclusionList err." << error_ret(ret);
    return ret;
  }
  return 0;
}

int CPostProcNumEngine::GetSemanticResult(std::vector<SemanticOut>& spans, LanguageType language) {
  spans.clear();
  // The terminating 0 goes into a copy, because ParseSemanticResult takes the number of characters
  // from the size of m_units.
  std::vector<uint16_t> input(m_units);
  input.push_back(0);
  nlp_kernal matcher;
  if (matcher.GPSetText(input.data(), language) != 0) {
    LOG(ERROR) << "num normalize avoid, sentence too long" << error_ret(-1);
    return -1;
  }
  matcher.GParseText(input.data(), pNumRes, language);
  matcher.GPGetResult(&spans);
  return 0;
}

// Converts spans, which count units, into items, which count characters, and drops those that
// cannot be replaced. Ends are exclusive in both.
int CPostProcNumEngine::ParseSemanticResult(LanguageType language, const int* positions,
                                            std::vector<cn::CnUpdateItem>& items,
                                            const std::vector<SemanticOut>& spans) {
  const int units = static_cast<int>(m_units.size());
  const int chars = units - m_lead;
  // These languages accept only whole words; Thai gets the leading "-" but not this check. Suppose
  // "ten-six" has slots 1 1 1 1 2 2 2. A span over characters 0 to 3 (end exclusive) passes, as
  // slot(3) is 1 and slot(4) is 2. One over 0 to 2 ends inside the word, as slot(2) and slot(3)
  // are both 1, and is dropped.
  const bool wordCheck = language == PP_LANG_ENGLISH || language == PP_LANG_RUSSIAN ||
                         language == PP_LANG_SPANISH || language == PP_LANG_ARABIC;
  // Slot of character c, 0 beyond the text.
  auto slot = [&](int c) { return c >= 0 && c < chars ? positions[c] : 0; };
  for (const SemanticOut& span : spans) {
    if (s_setProcNumSemantic.count(span.label) == 0) continue;
    if (span.begin < 0 || span.end > units || span.begin >= span.end) continue;
    if (std::find(m_units.begin() + span.begin, m_units.begin() + span.end, kNoUnit) !=
        m_units.begin() + span.end)
      continue;
    // A span from the added "-" begins at the first character.
    const int b = std::max(span.begin - m_lead, 0);
    // With m_lead 1, units 0 to 4 become characters 0 to 3. A span over the added "-" alone, units
    // 0 to 1, becomes 0 to 0 and is dropped by the next test.
    const int e = span.end - m_lead;
    if (e <= b) continue;
    // Words begin where the slot changes, and end before their "-".
    if (wordCheck &&
        ((b > 0 && slot(b - 1) == slot(b)) || (slot(e + 1) != 0 && slot(e + 1) == slot(e))))
      continue;
    cn::CnUpdateItem item;
    item.nBegin = b;
    item.nEnd = e;
    item.szOriText = span.text;
    item.szSemantic = span.label;
    items.push_back(std::move(item));
  }
  return 0;
}

// Moves the items aside and puts back, in their old order, only those with a usable replacement.
// If there is no parser for the language, none come back and the call still succeeds.
int CPostProcNumEngine::ProcessResult(std::vector<cn::CnUpdateItem>& items, LanguageType language) {
  std::vector<cn::CnUpdateItem> found;
  found.swap(items);
  if (found.empty()) return 0;
  std::unique_ptr<CPostProcNumParse> parser = CreateObject(language);
  if (parser == nullptr) return 0;
  for (cn::CnUpdateItem& item : found) {
    const int ret = parser->GetNumProcFunction(item.szSemantic, item.szOriText, item.szReplace);
    if (ret != 0) {
      LOG(ERROR) << "CPostProcNumEngine::ProcessResult | GetNumProcFunction err." << error_ret(ret);
      return ret;
    }
    if (item.szReplace.empty()) continue;
    // Word languages drop a replacement that changes nothing; in Chinese and Japanese an identical
    // replacement is kept as an item.
    if (WordLanguage(language) && item.szReplace == item.szOriText) continue;
    items.push_back(std::move(item));
  }
  return 0;
}

// An installed factory takes over completely: if it returns null, the built-in makers are not
// tried.
std::unique_ptr<CPostProcNumParse> CPostProcNumEngine::CreateObject(LanguageType language) {
  if (INumParseFactory* factory = g_parseFactory.load()) return factory->Make(language);
  switch (language) {
    case PP_LANG_CHINESE:
      return NewNumParseChinese();
    case PP_LANG_ENGLISH:
      return NewNumParseEnglish();
    case PP_LANG_RUSSIAN:
      return NewNumParseRussian();
    case PP_LANG_JAPANESE:
      return NewNumParseJapanese();
    case PP_LANG_SPANISH:
      return NewNumParseSpanish();
    case PP_LANG_ARABIC:
      return NewNumParseArabic();
    case PP_LANG_THAI:
      return NewNumParseThai();
    default:
      return nullptr;
  }
}

// Replaces the grammar with the bytes of `path` from `offset` on. Any failure goes through
// ReleaseResource, so the previous grammar is gone as well and the label set is empty; GetResult
// then returns no items.
int CPostProcNumEngine::LoadResource(const char* path, unsigned int offset) {
  std::vector<uint8_t> bytes;
  if (!ReadFrom(path, offset, bytes)) {
    ReleaseResource();
    LOG(ERROR) << (path != nullptr ? path : "NULL") << error_ret(pp_err::kFileOpen);
    return pp_err::kFileOpen;
  }
  // The old grammar goes before its bytes are swapped out. Those bytes then sit in the local
  // vector and are freed on return.
  delete pNumRes;
  pNumRes = nullptr;
  s_pNumberGram.swap(bytes);
  pNumRes = new nlp_res;
  const int ret = pNumRes->res_create(s_pNumberGram.data(), s_pNumberGram.size());
  if (ret != 0) {
    ReleaseResource();
    LOG(ERROR) << "CPostProcNumEngine::LoadResource | the number grammar does not load"
               << error_ret(ret);
    return ret;
  }
  // A successful load leaves the label set as it was, so labels may be switched on before or after
  // it.
  LOG(INFO) << "CPostProcNumEngine::LoadResource | " << s_pNumberGram.size() << " bytes, "
            << s_setProcNumSemantic.size() << " labels on";
  return 0;
}

int CPostProcNumEngine::ReleaseResource() {
  delete pNumRes;
  pNumRes = nullptr;
  // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
  // capacity. Repeated calls do no harm, since deleting a null pointer does nothing. The replace
  // tables and the success flags are not reset here.
  std::vector<uint8_t>().swap(s_pNumberGram);
  s_setProcNumSemantic.clear();
  return 0;
}

}  // namespace VELM_OXA
