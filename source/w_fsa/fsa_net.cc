// Grammar object: binding of the symbol tables and the resource parameters.
#include "fsa/fsa_net.h"

#include <cstdio>
#include <cstring>

#include "fsa_codes.h"
#include "log/logging.h"
#include "util/murmur_hash.h"
#include "wfst/triphone_syms_base.h"
#include "wfst/word_syms_res.h"

// Binds a grammar object to its symbol tables and answers parameters by string key. The table
// pointers start null and the silence and blank ids at -1, and buildFsaNet looks words up through
// the tables, so setRes comes before a compile. The compile fills wordHashTable, against which
// set_ResParam checks a slot name, and droppedEntries_, which get_ResParam hands out as text.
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

// The casts are unchecked, so each pointer must come from exactly the type named here. The
// destructor does not release these tables: they stay the caller's.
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
  // Seed 0 is also what buildFsaNet hashes slot labels with; another seed would miss the slots.
  const uint64_t hash = MurmurHash::MurmurHash64A(value, length, 0);
  // The longest name accepted has kSlotNameSize - 1 bytes, as the copy below takes the closing
  // zero along.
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

std::string FsaNet::droppedText() const {
  std::string out;
  // The unsigned cast keeps bytes from 0x80 up, as in Chinese text, from comparing as negative and
  // turning into blanks.
  auto put = [&out](const std::string& s) {
    // One entry a line, its fields parted by TABs: other control bytes show
    // as blanks.
    for (char c : s) out.push_back(static_cast<uint8_t>(c) < 0x20 ? ' ' : c);
  };
  for (const DroppedSlotEntry& d : droppedEntries_) {
    put(d.slot);
    out.push_back('\t');
    put(d.entry);
    out.push_back('\t');
    put(d.reason);
    out.push_back('\n');
  }
  return out;
}

int FsaNet::get_ResParam(const char* key, char* buf, int len) {
  if (key == nullptr) return fsa_err::kParamNotSupported;
  std::string text;
  if (std::strcmp(key, "FSA_para_res_size") == 0 || std::strcmp(key, "FSABIN_para_res_size") == 0) {
    text = std::to_string(get_fsa_res_size());
  } else if (std::strcmp(key, kDroppedParam) == 0) {
    text = droppedText();
  } else if (std::strcmp(key, kDroppedSizeParam) == 0) {
    // Counts the closing zero: a 20-byte text reports 21, the smallest len that passes the check
    // below.
    text = std::to_string(droppedText().size() + 1);
  } else {
    return fsa_err::kParamNotSupported;
  }
  // Nothing is written on this path, so a short buffer never receives a cut text.
  if (buf == nullptr || len <= 0 || text.size() >= static_cast<size_t>(len))
    return fsa_err::kBufTooSmall;
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return 0;
}
