// CPostProcCnOutput: writes a post-processed network as the result text of a
// request, JSON or plain text. Every session holds one. Time: linear in the
// network's text.
#pragma once

#include <cstdint>
#include <string>

#include "postproc/post_proc_cn_net.h"
#include "postproc/post_proc_types.h"

namespace VELM_OXA {

// outputtype of ConfigInfo: 0 JSON, 1 plain text; any other gives "".
typedef int32_t RsltOutputType;

class CPostProcCnOutput {
 public:
  virtual ~CPostProcCnOutput() = default;

  // Writes `net` into `out` in the form `type`; words get a blank in front
  // (but in slot 1) for languages 1 and 14 when the engines did not run
  // (`bDoPostProc` false). Another type leaves `out` as it is. `prefix` is
  // not read. Returns 0.
  int TransCnToRslt(const cn::CnNet& net, const std::string& prefix, LanguageType language,
                    RsltOutputType type, std::string& out, bool bDoPostProc);

  // {"sc":"0","ws":[...]} with one object per cell of the inner slots:
  // score ("%.3f", always with a point), word, label, empty pinyin and
  // "start-end"; words and labels escaped for JSON.
  void CnToJson(const cn::CnNet& net, std::string& out, bool bSpaces);
  // The cells of the inner slots, each "word" or "word[label]", joined with
  // nothing between them (a blank in front but in slot 1 with `bSpaces`).
  void CnToPlainTextSent(const cn::CnNet& net, std::string& out, bool bSpaces);
};

}  // namespace VELM_OXA
