// Loader of "LM" resources: header, word map, parameter block and counts;
// the tables stay in the file and are located, not read.
#include "res_loader/res_loader_lm.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>

#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "res/res_errors.h"
#include "util/regular_file.h"

namespace VELM_OXA {

namespace {

// Opens a language model file, checks its header, reads the small parts into an LMResParser and
// works out where the large tables begin. load finds the parameter block from the model type and
// then calls parser_lm_res_parameter, which reads the block and the counts and adds up the table
// sizes. Table positions are absolute file offsets, with the resource offset and the key's skip
// included. The helpers refuse sums that overflow, so damaged counts end in an error and not in a
// wrapped position. unload deletes the parser object and the link.
const int kHeaderSize = 128;
const int64_t kType1ParamPos = 344;
// This is 344 plus the 128 bytes of a second header. The word map's size is added on top, so a map
// of 400 bytes puts the parameter block at 872. Both positions count from the start of the
// resource.
const int64_t kType2ParamPos = 472;
const int64_t kQuantTable = 262144;         // 65536 floats
const int64_t kMiddleQuantTables = 524288;  // two tables per middle order

uint64_t read_u64le(const unsigned char* p) {
  uint64_t v = 0;
  // Starting at the last byte makes the result independent of the host's byte order: bytes 01 02
  // followed by six zeros give 0x0201, which is 513.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// 0 for 0, else the position of the highest set bit plus one.
int significant_bits(uint64_t x) {
  // For example 1 gives 1, 8 gives 4 and 255 gives 8: the width needed to store any value from 0
  // up to x.
  int n = 0;
  while (x != 0) {
    ++n;
    x >>= 1;
  }
  return n;
}

// a += b and a += b * c, refusing results that leave int64.
bool add_to(int64_t& a, uint64_t b) {
  // A value above INT64_MAX would turn negative in the cast and move the position backwards, so it
  // is refused first. After a false result from the addition below, a may hold a wrapped value and
  // must not be used.
  if (b > static_cast<uint64_t>(INT64_MAX)) return false;
  return !__builtin_add_overflow(a, static_cast<int64_t>(b), &a);
}
bool add_product(int64_t& a, uint64_t b, uint64_t c) {
  uint64_t p;
  if (__builtin_mul_overflow(b, c, &p)) return false;
  return add_to(a, p);
}

std::string name_field(const unsigned char* header) {
  const char* name = reinterpret_cast<const char*>(header + 4);
  // The field may fill all 32 bytes without a terminator, so the length is bounded here and not
  // left to the string constructor.
  return std::string(name, strnlen(name, 32));
}

void pre_cache(FILE* f) {
  LOG(INFO) << "load | "
            << "pre_cache_rescore in.";
  std::rewind(f);
  char block[512];
  // The bytes are thrown away; reading them brings the file into the system's page cache. The loop
  // ends at the first short block and leaves the position at the end of the file, so load must
  // seek afterwards.
  while (std::fread(block, 1, sizeof block, f) == sizeof block) {
  }
  LOG(INFO) << "load | "
            << "pre_cache_rescore out.";
}

}  // namespace

int ResLoader_Lm::load_imp(Res*&, const char*, uint64_t, RES_SET const&, Res const**, int, int,
                           char*, SV_DIALECT) {
  // The manager refuses "LM" adds from memory before they get here.
  return 0;
}

int ResLoader_Lm::load(Res*& res, const char* file, uint64_t offset, uint64_t size,
                       RES_SET const& key, Res const**, int) {
  PerfLogRpt perf("load");
  if (size == 0) {
    LOG(ERROR) << "load | ResLoader_Lm::load | the length of the file to be read should be "
                  "greater than 0"
               << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "load | ResLoader_Lm::load | LM link should not be NULL"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  if (file == nullptr) {
    LOG(ERROR) << "load | "
               << " para file is NULL. "
               << "OxaErr_Res_InvParaVal=" << res_err::kInvParaVal;
    return res_err::kInvParaVal;
  }
  FILE* f = sp::fopen_regular(file);
  if (f == nullptr) {
    LOG(ERROR) << "load | ResLoader_Lm::load | open file failed, file_url = " << file
               << error_ret(res_err::kNotExist);
    return res_err::kNotExist;
  }
  struct stat st;
  // A failed fstat counts as an empty file, which makes the later bounds checks refuse the model.
  const int64_t file_size = fstat(fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  const CFG_OXA_RES* cfg = pResCfg != nullptr ? pResCfg : &CFG_OXA_RES::get_inst();
  if (cfg->wres_param_is_pre_cache_rescore) pre_cache(f);

  int64_t start = 0;
  // A negative skip is refused first, because add_to takes an unsigned value. start is the base
  // for all later positions: offset 1000 with a skip of 24 gives 1024.
  if (key.nSkip < 0 || !add_to(start, offset) || !add_to(start, key.nSkip) ||
      fseeko(f, static_cast<off_t>(start), SEEK_SET) != 0) {
    std::fclose(f);
    LOG(ERROR) << "load | ResLoader_Lm::load | fseek failed, offset = " << offset
               << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  unsigned char header[kHeaderSize];
  if (std::fread(header, 1, kHeaderSize, f) != kHeaderSize) {
    std::fclose(f);
    LOG(ERROR) << "load | ResLoader_Lm::load | fread failed" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  // Seven bytes take in the terminating zero, so a longer name that merely begins with COMMON does
  // not match.
  if (std::memcmp(header + 104, "COMMON", 7) != 0) {
    std::fclose(f);
    LOG(ERROR) << "load | ResLoader_Lm::load | LM res type wrong, do not support type: "
               << name_field(header) << error_ret(res_err::kNotSupported);
    return res_err::kNotSupported;
  }
  LMResParser* lm = new LMResParser(start);
  const char* url = link->get_url();
  // An equal length is refused too, since strcpy also needs room for the terminator. Until the
  // link takes lm over, the error paths have to delete it themselves.
  if (std::strlen(url) >= static_cast<size_t>(kLmPathSize)) {
    delete lm;
    std::fclose(f);
    LOG(ERROR) << "load | ResLoader_Lm::load | file url too long, file url =" << url
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  std::strcpy(lm->szPath, url);
  lm->nLmType = header[60];

  int64_t position = 0;
  if (lm->nLmType == 1) {
    position = kType1ParamPos;
  } else if (lm->nLmType == 2) {
    unsigned char second[kHeaderSize];
    bool ok = std::fread(second, 1, kHeaderSize, f) == kHeaderSize;
    // Only the low 32 bits of the field count, read as a signed number. A value with bit 31 set
    // becomes negative and is refused below.
    const int32_t map_size = static_cast<int32_t>(static_cast<uint32_t>(read_u64le(second + 96)));
    // The map lies inside the file: refuse before a buffer of its size exists.
    ok = ok && map_size >= 0 && start + kHeaderSize * 2 + map_size <= file_size;
    if (ok) {
      // Up to three trailing bytes are read but not decoded: a map of 10 bytes gives 2 entries. A
      // map with no full entry allocates no array.
      const uint32_t n = static_cast<uint32_t>(map_size) / 4;
      std::vector<unsigned char> bytes(static_cast<size_t>(map_size));
      ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
      if (ok && n > 0) {
        lm->pWordMap = new uint32_t[n];
        lm->nWordMapSize = n;
        for (uint32_t i = 0; i < n; ++i) {
          const unsigned char* p = &bytes[4 * static_cast<size_t>(i)];
          lm->pWordMap[i] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        }
      }
    }
    if (!ok) {
      delete lm;
      std::fclose(f);
      LOG(ERROR) << "load | ResLoader_Lm::load | fread failed" << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
    position = kType2ParamPos + map_size;
  } else {
    // Another type has no layout that rescoring could read.
    const int type = lm->nLmType;
    delete lm;
    std::fclose(f);
    LOG(ERROR) << "load | ResLoader_Lm::load | LM res type wrong, do not support lm type: " << type
               << error_ret(res_err::kNotSupported);
    return res_err::kNotSupported;
  }
  // From here the link owns lm, which is why a failed parse below returns without deleting it;
  // unload frees it.
  link->pInnerRes = lm;
  int rc = parser_lm_res_parameter(lm, f, start, position, file_size);
  std::fclose(f);
  if (rc == 0)
    LOG(INFO) << "load | "
              << "ResLoader_Lm::load | LM reslink load success";
  return rc;
}

int ResLoader_Lm::parser_lm_res_parameter(LMResParser* lm, FILE* f, int64_t& sectionOffset,
                                          int64_t& position, int64_t fileSize) {
  const char* fn = "parser_lm_res_parameter | ResLoader_Lm::parser_lm_res_parameter function | ";
  int64_t at = sectionOffset;
  // The sum is checked before the seek, and an overflow is reported through the same branch as a
  // failed seek.
  int seek = add_to(at, static_cast<uint64_t>(position))
                 ? fseeko(f, static_cast<off_t>(at), SEEK_SET)
                 : -1;
  if (seek != 0) {
    LOG(ERROR) << fn << "fseek err, ret = " << seek << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  if (std::fread(lm->paramBlock, 1, kLmParamBlockSize, f) != kLmParamBlockSize) {
    LOG(ERROR) << fn << "fread err, nread = " << 0 << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  const int order = lm->paramBlock[0];
  // Order is the first entry of the parameter block, and that many 8-byte counts follow the block.
  // counts[i] belongs to the (i + 1)-grams, so counts[0] is the number of single words.
  lm->counts.assign(order, 0);
  for (int i = 0; i < order; ++i) {
    unsigned char b[8];
    if (std::fread(b, 1, 8, f) != 8) {
      LOG(ERROR) << fn << "fread err, nread =" << 0 << error_ret(res_err::kInvParaVal);
      return res_err::kInvParaVal;
    }
    lm->counts[i] = read_u64le(b);
  }
  if (order == 0) {
    LOG(ERROR) << fn << "fread err, nread =" << 0 << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  // The table layout starts with order 2 (one quantisation table for N).
  if (order < 2) {
    LOG(ERROR) << fn << "LM order should be at least 2, order = " << order
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  // The caller's position is moved past the block and the counts, 24 bytes for order 3, and then
  // marks where the tables begin. p walks on from there, and each table start is noted before that
  // table's size is added.
  position += kLmParamBlockSize + 8 * order;
  const uint64_t count1 = lm->counts[0];
  int64_t p = sectionOffset + position;
  int64_t pos[LMResParser::kPosCount];
  bool ok = true;
  pos[LMResParser::kVocab] = p;
  ok = ok && add_product(p, count1, 8) && add_to(p, 8);
  pos[LMResParser::kQuant] = p;
  // Order 3 has one middle order, so this part takes 8 + 524288 + 262144 = 786440 bytes. Order 2
  // has none and takes 262152.
  ok =
      ok && add_to(p, 8) && add_product(p, order - 2, kMiddleQuantTables) && add_to(p, kQuantTable);
  pos[LMResParser::kUnigram] = p;
  // The limit on count1 is tested before 2 is added, because the sum would otherwise wrap to a
  // tiny table.
  ok = ok && count1 < UINT64_MAX - 2 && add_product(p, count1 + 2, 16);
  pos[LMResParser::kMiddle] = p;
  const int count1_bits = significant_bits(static_cast<uint32_t>(count1));
  // Middle array k holds the k-grams; an entry's extension index points into
  // the next order, so it is as wide as that order's count.
  for (int k = 2; ok && k <= order - 1; ++k) {
    // The middle arrays have one entry more than their count. A count of UINT64_MAX wraps to zero
    // here, and the next line catches it.
    const uint64_t entries = lm->counts[k - 1] + 1;
    ok = entries != 0;
    // With 1000 single words, 2000 pairs and 5000 triples, k = 2 gives 10 + 32 + 13 = 55 bits for
    // an entry. The 2001 entries take 110055 bits, rounded up to 13757 bytes, and 8 more bytes
    // follow.
    const uint64_t bits = static_cast<uint8_t>(count1_bits + 32 + significant_bits(lm->counts[k]));
    uint64_t total;
    ok = ok && !__builtin_mul_overflow(bits, entries, &total) && total <= UINT64_MAX - 7 &&
         add_to(p, (total + 7) / 8) && add_to(p, 8);
  }
  pos[LMResParser::kHighest] = p;
  // Every table starts inside the file.
  if (!ok || p > fileSize) {
    LOG(ERROR) << fn << "LM tables lie outside the file, file size = " << fileSize
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  // The positions are copied only after all checks have passed, so a refused file leaves tablePos
  // as it was.
  for (int i = 0; i < LMResParser::kPosCount; ++i) lm->tablePos[i] = pos[i];
  return 0;
}

void ResLoader_Lm::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "unload | ResLoader_Lm::unload | LM reslink should not be NULL";
    return;
  }
  // An empty link is logged but still deleted below, so both branches end with the link gone.
  if (link->pInnerRes == nullptr) {
    LOG(ERROR) << "unload | ResLoader_Lm::unload | LM res should not be NULL";
  } else {
    delete static_cast<LMResParser*>(link->pInnerRes);
    link->pInnerRes = nullptr;
    LOG(INFO) << "unload | "
              << "unload lm res success";
  }
  delete link;
}

}  // namespace VELM_OXA
