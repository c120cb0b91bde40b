// Grammar object: binding of the symbol tables and the resource parameters.
#include "fsa/fsa_net.h"

#include <cstdio>
#include <cstring>

#include "fsa_codes.h"
#include "log/logging.h"
#include "util/murmur_hash.h"
#include "wfst/triphone_syms_base.h"
#include "wfst/word_syms_res.h"

FsaNet::FsaNet()
    : phoneArcPool(new FixElementMemPool<tagFsaPhoneNetArc>(FsaRes::kPoolBlock, 1, 1)),
      updateSlotIndex_(0),
      updateSlotKey_(0),
      dependencyDigest_(nullptr),
      wordSyms_(nullptr),
      triphoneSyms_(nullptr),
      g2p_(nullptr),
      g2pConverter_(new Fst_g2p),
      extendWordCounter_(0),
      fsaRes_(new FsaRes),
      silPhoneId_(-1),
      silTriphoneId_(-1),
      blankTriphoneId_(-1),
      languageType_(FSA_LANGUAGE_NONE) {
  std::memset(updateSlotName_, 0, sizeof updateSlotName_);
}

FsaNet::~FsaNet() {
  wordHashTable.clear();
  fsaRes_.reset();
  g2pConverter_.reset();
}

void FsaNet::setRes(void* wordSyms, void* triphoneSyms, void* g2p) {
  wordSyms_ = static_cast<const WordSymsRes*>(wordSyms);
  triphoneSyms_ = static_cast<const TriphoneSymsBase*>(triphoneSyms);
  g2p_ = static_cast<const G2pRes*>(g2p);
  extendWordCounter_ = wordSyms_ != nullptr ? wordSyms_->wordCount : 0;
  if (triphoneSyms_ != nullptr) {
    silPhoneId_ = triphoneSyms_->get_phone("sil");
    silTriphoneId_ = triphoneSyms_->get_siltriphoneID();
    blankTriphoneId_ = triphoneSyms_->get_blanktriphoneID();
  } else {
    silPhoneId_ = silTriphoneId_ = blankTriphoneId_ = -1;
  }
}

int FsaNet::set_ResParam(const char* key, const char* value) {
  if (key == nullptr || std::strcmp(key, "slot_name") != 0) return fsa_err::kParamNotSupported;
  if (value == nullptr) value = "";
  const uint64_t length = std::strlen(value);
  const uint64_t hash = MurmurHash::MurmurHash64A(value, length, 0);
  if (length >= static_cast<uint64_t>(kSlotNameSize) || wordHashTable.count(hash) == 0) {
    // The update key follows the name only when the name is accepted.
    LOG(ERROR) << "set_ResParam | Update failed, slot: <" << fsa_log::excerpt(value, length)
               << "> not exist in that net" << error_ret(fsa_err::kNoSlot);
    return fsa_err::kNoSlot;
  }
  updateSlotKey_ = hash;
  std::memcpy(updateSlotName_, value, length + 1);
  LOG(INFO) << "set_ResParam | set slot_name_to_update: <" << fsa_log::excerpt(value, length)
            << "> success";
  return 0;
}

int FsaNet::get_ResParam(const char* key, char* buf, int len) {
  if (key == nullptr ||
      (std::strcmp(key, "FSA_para_res_size") != 0 && std::strcmp(key, "FSABIN_para_res_size") != 0))
    return fsa_err::kParamNotSupported;
  char text[32];
  int n = std::snprintf(text, sizeof text, "%d", get_fsa_res_size());
  if (buf == nullptr || len <= 0 || n >= len) return fsa_err::kBufTooSmall;
  std::memcpy(buf, text, static_cast<size_t>(n) + 1);
  return 0;
}
