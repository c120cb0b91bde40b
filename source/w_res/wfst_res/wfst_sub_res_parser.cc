/*
 * Builds the four lookup tables that go with a network, each from its own compressed section. The
 * four methods follow one path: restore unpacks the section and checks its digest if asked, a new
 * object loads the plain bytes, and ownership moves to the caller. On an error code `*out` keeps
 * its previous value. The plain buffer is local to each call, so a loader must copy what it wants
 * to keep.
 */
#include "wfst/wfst_sub_res_parser.h"

#include "log/logging.h"
#include "res/res_errors.h"
#include "wfst/triphone_syms.h"
#include "wfst/triphsyms_chinese_res.h"
#include "wfst/wfst_section_codec.h"

namespace {

// Plain data of the section, checked against its digest when asked.
int restore(const WfstSubResInput& in, const char* md5Message, std::unique_ptr<char[]>* plain,
            uint64_t* size) {
  // The -1 means that no exact plain size is known here, which leaves only the codec's own upper
  // bound.
  if (WfstSectionCodec::unzip(in.stored, in.storedSize, -1, plain, size) != 0) {
    LOG(ERROR) << "Unzip wfst failed, please check!" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  // The digest covers the unscrambled plain data, so this test can only follow unzip. Without
  // `checkMd5` the digest pointer is not looked at.
  if (in.checkMd5 && !WfstSectionCodec::md5Matches(plain->get(), *size, in.md5)) {
    LOG(ERROR) << md5Message << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  return 0;
}

}  // namespace

int WfstSubResParser::triphones(const WfstSubResInput& in, uint32_t dialect,
                                std::unique_ptr<TriphoneSymsBase>* out) {
  std::unique_ptr<char[]> plain;
  uint64_t size = 0;
  int rc = restore(in, "Unzip triphone resource failed, check md5 failed", &plain, &size);
  if (rc != 0) return rc;
  std::unique_ptr<TriphoneSymsBase> t;
  // Dialect 0 selects the Chinese table class and other values the general one; both load through
  // the same base interface.
  if (dialect == 0)
    t.reset(new TriphsymsChineseRes());
  else
    t.reset(new TriphoneSyms());
  rc = t->load_mem_res(plain.get(), size);
  if (rc == 0) *out = std::move(t);
  return rc;
}

int WfstSubResParser::words(const WfstSubResInput& in, bool buildSplitDictionary,
                            std::unique_ptr<WordSymsRes>* out) {
  std::unique_ptr<char[]> plain;
  uint64_t size = 0;
  int rc = restore(in, "Unzip words syms resource failed, check md5 failed", &plain, &size);
  if (rc != 0) return rc;
  std::unique_ptr<WordSymsRes> w(new WordSymsRes());
  // Must be set before loadMemRes, which reads the flag while parsing to decide whether to build
  // the dictionary.
  w->buildSplitDictionary = buildSplitDictionary;
  rc = w->loadMemRes(plain.get(), size);
  if (rc == 0) *out = std::move(w);
  return rc;
}

int WfstSubResParser::stateMap(const WfstSubResInput& in,
                               std::unique_ptr<TriPhone2StateIdMap>* out) {
  std::unique_ptr<char[]> plain;
  uint64_t size = 0;
  int rc = restore(in, "Unzip triphone2stateID resource failed, check md5 failed", &plain, &size);
  if (rc != 0) return rc;
  std::unique_ptr<TriPhone2StateIdMap> m(new TriPhone2StateIdMap());
  // No load result is examined here, so the error codes of this method come from restore alone.
  m->load(plain.get(), size);
  *out = std::move(m);
  return 0;
}

int WfstSubResParser::pinyin(const WfstSubResInput& in, std::unique_ptr<Vowel2PinyinTable>* out) {
  std::unique_ptr<char[]> plain;
  uint64_t size = 0;
  int rc = restore(in, "Unzip vowel2py resource failed, check md5 failed", &plain, &size);
  if (rc != 0) return rc;
  std::unique_ptr<Vowel2PinyinTable> t(new Vowel2PinyinTable());
  t->load(plain.get(), size);
  *out = std::move(t);
  return 0;
}
