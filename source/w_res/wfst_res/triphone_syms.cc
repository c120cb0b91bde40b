/*
 * Reads a text list of triphones such as a-b+c and answers lookups from three phone ids to the
 * triphone's place in the list. parse goes over the list twice: first it collects the phone names
 * and numbers them in sorted order, then it enters each triphone in a trie of left and centre
 * phones whose leaves give a slot for the right phone. The ids of one left and centre pair lie
 * side by side in triphoneIds_. load_mem_res has to succeed before the lookups find anything.
 */
#include "wfst/triphone_syms.h"

#include <memory>
#include <set>
#include <string>

#include "log/logging.h"
#include "res/res_errors.h"

namespace {

typedef std::string_view Line;

// The terminated lines of the list as far as it goes: lines end at LF or CR,
// empty lines and one-byte lines other than "-" are dropped, a line of two
// or more bytes starting with '#' or '=' ends the list.
std::vector<Line> list_lines(const char* data, uint64_t size) {
  std::vector<Line> lines;
  uint64_t start = 0;
  for (uint64_t i = 0; i < size; ++i) {
    if (data[i] != '\n' && data[i] != '\r') continue;
    Line line(data + start, i - start);
    // Moves on before any line is dropped, so a dropped line never runs into the next. Bytes after
    // the last line end are not returned.
    start = i + 1;
    // Tested before the length filter, so a lone '#' or '=' is merely dropped and does not end the
    // list.
    if (line.size() > 1 && (line[0] == '#' || line[0] == '=')) break;
    if (line.empty() || (line.size() == 1 && line[0] != '-')) continue;
    lines.push_back(line);
  }
  return lines;
}

// First reading of a triphone line: L before the first '-', C up to the next
// '+', R after it. False for a line that starts with '-' or lacks the '+'.
bool split_first(Line line, Line* l, Line* c, Line* r) {
  size_t dash = line.find('-');
  if (dash == 0) return false;
  size_t plus = line.find('+', dash + 1);
  if (plus == Line::npos) return false;
  *l = line.substr(0, dash);
  *c = line.substr(dash + 1, plus - dash - 1);
  *r = line.substr(plus + 1);
  return true;
}

}  // namespace

TriphoneSyms::TriphoneSyms()
    : phoneCount(0),
      lineBytes(0),
      silPhoneId(-1),
      silTriphoneId(-1),
      blankPhoneId(-1),
      blankTriphoneId(-1),
      triphoneCount(0) {}

TriphoneSyms::~TriphoneSyms() {}

int TriphoneSyms::load_mem_res(const char* data, uint64_t size) {
  int rc = parse(data, size);
  if (rc != 0) {
    // A refused list answers nothing.
    layer1_.reset();
    phoneIndex_.clear();
    phoneNames_.clear();
    phoneCount = triphoneCount = 0;
    silPhoneId = silTriphoneId = blankPhoneId = blankTriphoneId = -1;
  }
  return rc;
}

int TriphoneSyms::parse(const char* data, uint64_t size) {
  std::vector<Line> all = data != nullptr ? list_lines(data, size) : std::vector<Line>();
  std::vector<Line> kept;
  std::set<std::string> names;
  lineBytes = 0;
  for (Line line : all) {
    if (line.size() > 1 && line.find('-') != Line::npos) {
      Line l, c, r;
      if (!split_first(line, &l, &c, &r)) {
        // A malformed line is left out before ids are given, so the lines after it move down by
        // one.
        LOG(ERROR) << "error parse triphone:" << line;
        continue;
      }
      names.insert(std::string(l));
      names.insert(std::string(c));
      names.insert(std::string(r));
    } else if (line != "-") {
      // A lone "-" keeps its place in the list, and so its id, but adds no phone name.
      names.insert(std::string(line));
    }
    kept.push_back(line);
    lineBytes += line.size();
  }

  // The buffer gets its full size before any name is copied, because phoneIndex_ and phoneNames_
  // point into it and a later growth would leave them dangling. Each name takes one more byte for
  // its NUL.
  size_t total = 0;
  for (const std::string& n : names) total += n.size() + 1;
  phoneNameBuffer_.resize(total);
  phoneNames_.clear();
  phoneIndex_.clear();
  size_t pos = 0;
  for (const std::string& n : names) {
    std::memcpy(phoneNameBuffer_.data() + pos, n.data(), n.size());
    phoneNameBuffer_[pos + n.size()] = 0;
    // A phone's id is its rank among the sorted names: with a, b and sil in the list, sil gets 2.
    phoneIndex_.emplace(Line(phoneNameBuffer_.data() + pos, n.size()),
                        static_cast<int>(phoneNames_.size()));
    phoneNames_.push_back(phoneNameBuffer_.data() + pos);
    pos += n.size() + 1;
  }
  phoneCount = static_cast<int32_t>(phoneNames_.size());
  triphoneCount = static_cast<int32_t>(kept.size());
  triphoneIds_.assign(kept.size(), 0);
  silPhoneId = get_phone("sil");
  blankPhoneId = get_phone("blank");
  silTriphoneId = -1;
  blankTriphoneId = -1;
  layer1_.reset(new TrieNodeLayer1());
  layer2Nodes_.clear();
  layer3Nodes_.clear();

  int groupL = -1, groupC = -1;
  uint32_t groupBase = 0, groupCount = 0;
  // Entry 0 has an id but enters neither the trie nor the sil and blank ids. A lone "-" can stand
  // only there: further down it would be read as a triphone without a centre, and the list would
  // be refused.
  for (size_t id = 1; id < kept.size(); ++id) {
    Line line = kept[id];
    bool hasL = false, hasC = false, separated = false;
    Line l, c;
    size_t prev = 0;
    // This second reading cuts at every mark, so it can differ from split_first. For a-b-c+d the
    // first pass registers a, b-c and d, while this one looks up b, c and d and refuses the list
    // if b or c is not a phone.
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '-') {
        l = line.substr(prev, i - prev), hasL = true;
      } else if (line[i] == '+') {
        c = line.substr(prev, i - prev), hasC = true;
      } else {
        continue;
      }
      separated = true;
      prev = i + 1;
    }
    Line r = line.substr(prev);
    int rId = get_phone(r.data(), r.size());
    if (!separated) {
      if (r == "sil") silTriphoneId = static_cast<int32_t>(id);
      if (r == "blank") blankTriphoneId = static_cast<int32_t>(id);
      continue;
    }
    int lId = hasL ? get_phone(l.data(), l.size()) : -1;
    int cId = hasC ? get_phone(c.data(), c.size()) : -1;
    if (lId < 0 || cId < 0 || rId < 0) {
      LOG(ERROR) << "parser_triphone id err, phone1_id = " << lId << ", phone2_id = " << cId
                 << ", phone3_id = " << rId << error_ret(res_err::kInvParaVal);
      return res_err::kInvParaVal;
    }
    // Phone ids index the fixed-size tables of the trie nodes, so an id past them must be stopped
    // here. The list itself may name more phones as long as no triphone uses them.
    if (lId >= kMaxPhones || cId >= kMaxPhones || rId >= kMaxPhones) {
      LOG(ERROR) << "TriphoneSyms::load_mem_res | phone id above " << kMaxPhones - 1 << " in line "
                 << line << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
    TrieNodeLayer2*& l2 = layer1_->next[lId];
    if (l2 == nullptr) {
      // Owned before the list grows: a failed growth frees the node.
      std::unique_ptr<TrieNodeLayer2> node(new TrieNodeLayer2());
      layer2Nodes_.push_back(std::move(node));
      l2 = layer2Nodes_.back().get();
    }
    TrieNodeLayer3*& l3 = l2->next[cId];
    if (l3 == nullptr) {
      std::unique_ptr<TrieNodeLayer3> node(new TrieNodeLayer3());
      layer3Nodes_.push_back(std::move(node));
      l3 = layer3Nodes_.back().get();
      // 0xFF marks a right phone as absent, so slots must stay below it and kMaxGroupSize may be
      // at most 255.
      std::memset(l3->position, 0xFF, sizeof l3->position);
      // A new group starts where the last one ended: after a first group of 3 right phones the
      // next has base 3.
      groupBase += groupCount;
      groupCount = 0;
      groupL = lId;
      groupC = cId;
      l2->groupBase[cId] = groupBase;
    } else if (groupL != lId || groupC != cId) {
      LOG(ERROR) << "TriphoneSyms::load_mem_res | lines of the group of " << line
                 << " are not consecutive" << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
    // A repeated triphone ends the reading with success: what was entered before it stays, and the
    // lines after it are not entered.
    if (l3->position[rId] != 0xFF) {
      LOG(ERROR) << "load_mem_res | the triphone item (" << line << ")have been dectecd"
                 << error_ret(0);
      return 0;
    }
    if (groupCount >= static_cast<uint32_t>(kMaxGroupSize)) {
      LOG(ERROR) << "TriphoneSyms::load_mem_res | more than " << kMaxGroupSize
                 << " right phones in the group of " << line << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
    l3->position[rId] = static_cast<uint8_t>(groupCount);
    triphoneIds_[groupBase + groupCount] = static_cast<uint32_t>(id);
    ++groupCount;
  }
  return 0;
}

int TriphoneSyms::get_triphoneID(int left, int centre, int right) const {
  // A sil between two other phones gives the id of the plain "sil" line whatever its neighbours
  // are. With sil on either side the trie is asked instead. After a refused list both sil ids are
  // -1, so this still gives -1.
  if (centre == silPhoneId && left != silPhoneId && right != silPhoneId) return silTriphoneId;
  if (layer1_ == nullptr || left < 0 || left >= kMaxPhones || centre < 0 || centre >= kMaxPhones ||
      right < 0 || right >= kMaxPhones)
    return -1;
  const TrieNodeLayer2* l2 = layer1_->next[left];
  if (l2 == nullptr) return -1;
  const TrieNodeLayer3* l3 = l2->next[centre];
  if (l3 == nullptr || l3->position[right] == 0xFF) return -1;
  return static_cast<int>(triphoneIds_[l2->groupBase[centre] + l3->position[right]]);
}

int TriphoneSyms::get_phone(const char* name, uint64_t length) const {
  if (name == nullptr || phoneIndex_.empty()) return -1;
  auto it = phoneIndex_.find(std::string_view(name, length));
  return it == phoneIndex_.end() ? -1 : it->second;
}

// The pointer leads into phoneNameBuffer_ and holds until the next load.
const char* TriphoneSyms::get_phone(int id) const {
  if (id < 0 || id >= phoneCount) return nullptr;
  return phoneNames_[id];
}
