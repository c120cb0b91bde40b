/*
 * Turns a processed network into result text. TransCnToRslt picks the writer from the output type,
 * and both writers walk the same cells: the slots between the first and the last, and the cells of
 * a slot one after another. Nothing is kept between calls, and each writer overwrites the caller's
 * string.
 */
#include "c_post_proc_cn_output.h"

#include <charconv>

#include "util/json_escape.h"

namespace VELM_OXA {

namespace {

// "%.3f" in the C locale, whatever the process's locale.
void AppendFixed3(std::string& out, float value) {
  // The longest float has 39 digits before the point, so with sign, point and decimals the
  // conversion cannot run out of room.
  char buf[400];
  auto r =
      std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 3);
  out.append(buf, r.ptr);
}

}  // namespace

int CPostProcCnOutput::TransCnToRslt(const cn::CnNet& net, const std::string&,
                                     LanguageType language, RsltOutputType type, std::string& out,
                                     bool bDoPostProc) {
  const bool spaces = (language == PP_LANG_ENGLISH || language == PP_LANG_ENGLISH2) && !bDoPostProc;
  if (type == 0) {
    CnToJson(net, out, spaces);
  } else if (type == 1) {
    CnToPlainTextSent(net, out, spaces);
  }
  return 0;
}

void CPostProcCnOutput::CnToJson(const cn::CnNet& net, std::string& out, bool bSpaces) {
  out = "{\"sc\":\"0\",\"ws\":[";
  bool first = true;
  // Written as i + 1 < size() because size() - 1 would wrap around for an empty network.
  for (size_t i = 1; i + 1 < net.size(); ++i) {
    for (const cn::PPSlotCell& cell : net[i]) {
      if (!first) out += ',';
      first = false;
      out += "{\"sc\":\"";
      AppendFixed3(out, cell.fScore);
      out += "\",\"w\":\"";
      // The test is on the slot, so a second cell in slot 1 gets no blank either.
      if (bSpaces && i != 1) out += ' ';
      sp::append_json_escaped(out, cell.szWord);
      out += "\",\"label\":\"";
      sp::append_json_escaped(out, cell.szLabel);
      out += "\",\"pinyin\":\"\",\"boundary\":\"";
      out += std::to_string(cell.nStartPos);
      out += '-';
      out += std::to_string(cell.nEndPos);
      out += "\"}";
    }
  }
  out += "]}";
}

void CPostProcCnOutput::CnToPlainTextSent(const cn::CnNet& net, std::string& out, bool bSpaces) {
  out.clear();
  for (size_t i = 1; i + 1 < net.size(); ++i) {
    for (const cn::PPSlotCell& cell : net[i]) {
      if (bSpaces && i != 1) out += ' ';
      out += cell.szWord;
      if (!cell.szLabel.empty()) {
        out += '[';
        out += cell.szLabel;
        out += ']';
      }
    }
  }
}

}  // namespace VELM_OXA
