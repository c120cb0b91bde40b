// Loader of recurrent language models.
#include "res_loader/resloader_rlm.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "log/logging.h"
#include "res/res_errors.h"
#include "res_loader/rlm_header_view.h"
#include "res_loader/rlm_model_res.h"
#include "util/regular_file.h"

namespace VELM_OXA {

namespace {

// Reads a recurrent language model section from a file and turns it into an RlmModelRes on the
// link. load checks the section header, reads the model header alone to learn the data size,
// compares that with the file, and only then reads header and data into one buffer for
// RlmModelRes::parse. unload deletes the model and the link.
const int kSectionPart = 104;  // the part of the section header that is read

// Closes the file, logs and hands the code back, so an error path is a single return. Once the
// file has been closed, null must be passed to avoid a second close.
int fail(FILE* f, const char* what, uint64_t value, int code) {
  if (f != nullptr) std::fclose(f);
  LOG(ERROR) << "load | " << what << value << error_ret(code);
  return code;
}

}  // namespace

int Resloader_Rlm::load_imp(Res*&, const char*, uint64_t, RES_SET const&, Res const**, int, int,
                            char*, SV_DIALECT) {
  // The manager refuses "RLM" adds from memory before they get here.
  return 0;
}

int Resloader_Rlm::load(Res*& res, const char* file, uint64_t offset, uint64_t size, RES_SET const&,
                        Res const**, int) {
  if (file == nullptr || size == 0) {
    LOG(ERROR) << "load | parameter is invalid, file = " << (file != nullptr ? file : "NULL")
               << " ,offset = " << offset << " ,nResSize = " << size
               << error_ret(res_err::kInvParaVal);
    return res_err::kInvParaVal;
  }
  FILE* f = sp::fopen_regular(file);
  if (f == nullptr) {
    LOG(ERROR) << "load | open file failed, file_url = " << file << error_ret(res_err::kNotExist);
    return res_err::kNotExist;
  }
  struct stat st;
  // If fstat fails the size is 0, and the data check below then refuses the file.
  const uint64_t file_size = fstat(fileno(f), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  // The limit keeps the offset positive as an off_t and leaves room for the section part, so the
  // sums built on it cannot wrap.
  if (offset > static_cast<uint64_t>(INT64_MAX) - kSectionPart ||
      fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) {
    return fail(f, "fseek failed, offset = ", offset, res_err::kBadRes);
  }
  char part[kSectionPart];
  if (std::fread(part, 1, kSectionPart, f) != kSectionPart) {
    return fail(f, "fread failed, nResSize = ", kSectionPart, res_err::kBadRes);
  }
  // Both comparisons include the terminating zero, so a longer name with the same beginning does
  // not pass.
  if (std::memcmp(part + 4, "RLM", 4) != 0 || std::memcmp(part + 44, "velmora", 8) != 0) {
    return fail(f, "Parse file header failed", 0, res_err::kBadRes);
  }
  std::vector<char> buf(RlmHeaderView::kHeaderSize);
  if (std::fread(buf.data(), 1, buf.size(), f) != buf.size()) {
    return fail(f, "fread failed, nResSize = ", RlmHeaderView::kHeaderSize, res_err::kBadRes);
  }
  int64_t data_size = 0;
  {
    uint64_t v = 0;
    for (int b = 7; b >= 0; --b) v = (v << 8) | static_cast<uint8_t>(buf[8 + b]);
    // The eight bytes are put together lowest first, but only the low 32 bits are kept, as a
    // signed number. From 2^31 on the size turns negative and is refused.
    data_size = static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  const uint64_t data_pos = offset + kSectionPart + RlmHeaderView::kHeaderSize;
  // The data must be present in the file before a buffer of its size exists.
  if (data_size < 0 || data_pos > file_size ||
      static_cast<uint64_t>(data_size) > file_size - data_pos) {
    return fail(f, "fread failed, nResSize = ",
                RlmHeaderView::kHeaderSize + static_cast<uint64_t>(data_size < 0 ? 0 : data_size),
                res_err::kBadRes);
  }
  // Goes back to the start of the model header, so that the second read puts header and data side
  // by side in the buffer.
  if (fseeko(f, static_cast<off_t>(offset + kSectionPart), SEEK_SET) != 0) {
    return fail(f, "fseek failed, offset = ", offset, res_err::kBadRes);
  }
  buf.resize(RlmHeaderView::kHeaderSize + static_cast<uint64_t>(data_size));
  if (std::fread(buf.data(), 1, buf.size(), f) != buf.size()) {
    return fail(f, "fread failed, nResSize = ", buf.size(), res_err::kBadRes);
  }
  std::fclose(f);
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) return fail(nullptr, "RLM link should not be NULL", 0, res_err::kBadRes);

  RlmModelRes* model = new RlmModelRes;
  // The view is built only after the last resize, which may move the buffer. It refers to memory
  // that is gone when load returns, so the model has to copy whatever it keeps.
  RlmHeaderView view(buf.data(), buf.data() + RlmHeaderView::kHeaderSize,
                     static_cast<uint64_t>(data_size));
  // The path and the absolute data position go along because the model also records where its
  // embedding and output matrices lie in the file.
  int rc = model->parse(view, file, data_pos);
  if (rc != 0) {
    delete model;  // frees the weight block
    LOG(ERROR) << "load | RLM loadres failed" << error_ret(rc);
    return rc;
  }
  link->pInnerRes = model;
  return 0;
}

void Resloader_Rlm::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "unload | ResLoader_Rlm::unload | RLM reslink should not be NULL";
    return;
  }
  // A link without a model is reported, but it is deleted all the same.
  if (link->pInnerRes == nullptr) {
    LOG(ERROR) << "unload | ResLoader_Rlm::unload | RLM res should not be NULL";
  } else {
    delete static_cast<RlmModelRes*>(link->pInnerRes);
    link->pInnerRes = nullptr;
    LOG(INFO) << "unload | "
              << "unload Rlm res success";
  }
  delete link;
}

}  // namespace VELM_OXA
