/*
 * Loads one container file section by section, sending the network to a WfstNet and the tables and
 * the G2P model to the caller's sink. WfstContainerLoader::load opens the reader and load_sections
 * walks the headers in file order, where each section must be read or skipped before the next
 * header can be read. Sections that are not wanted are skipped. The finished network reaches the
 * caller only when everything has succeeded, but sections already given to the sink are not taken
 * back on failure.
 */
#include "wfst/wfst_container_loader.h"

#include <cstring>
#include <new>
#include <vector>

#include "log/logging.h"
#include "res/res_errors.h"
#include "wfst/wfst_section_codec.h"
#include "wfst/word_syms_res.h"

namespace {

int net_error(int code) {
  LOG(ERROR) << "resLoader_wfst::wLoadWfstNetResNew | load net err";
  return code;
}

// Reads and restores the network section into `net`.
int load_network(WfstContainerReader* reader, const WfstSectionInfo& info, bool checkMd5,
                 WfstNet* net) {
  std::unique_ptr<char[]> plain;
  uint64_t plainSize = 0;
  if (info.compressed) {
    // Decompressed straight from the file into the buffer the network
    // keeps: the stored bytes are never held whole.
    int64_t u = reader->compressedPlainLength();
    // The length in the snappy stream must agree with the section header and stay within what the
    // stored size allows. This comes before the allocation, so a damaged length cannot ask for a
    // huge buffer.
    if (u <= 0 || static_cast<uint64_t>(u) != info.plainSize ||
        static_cast<uint64_t>(u) > WfstSectionCodec::maxPlainSize(info.storedSize)) {
      LOG(ERROR) << "Unzip wfst resource failed, data length is 0" << error_ret(res_err::kBadRes);
      return net_error(res_err::kBadRes);
    }
    plain.reset(new (std::nothrow) char[u]);
    if (plain == nullptr || reader->unzipStored(plain.get(), static_cast<uint64_t>(u)) != 0) {
      LOG(ERROR) << "Unzip wfst resource failed, data length is 0" << error_ret(res_err::kBadRes);
      return net_error(res_err::kBadRes);
    }
    plainSize = static_cast<uint64_t>(u);
    // Only compressed networks are unscrambled, and it has to happen before the digest check
    // because info.md5 is compared with the restored bytes.
    WfstSectionCodec::unscramble(plain.get(), plainSize);
  } else {
    // A plain network is read straight into the buffer the network keeps.
    plain.reset(new (std::nothrow) char[info.storedSize + 1]);
    if (plain == nullptr || reader->readStored(plain.get()) != 0) return res_err::kBadRes;
    plainSize = info.storedSize;
  }
  if (checkMd5 && !WfstSectionCodec::md5Matches(plain.get(), plainSize, info.md5)) {
    LOG(ERROR) << "Unzip wfst resource failed, check md5 failed" << error_ret(res_err::kBadRes);
    return net_error(res_err::kBadRes);
  }
  // release hands the buffer to the network, so plain no longer frees it.
  int rc = net->attach(plain.release(), plainSize);
  return rc != 0 ? net_error(rc) : 0;
}

// Sections that go to the sink as they are stored. TRIPHONESYMS counts only when addFsa is set;
// otherwise load_sections skips it.
bool is_table(const WfstSectionInfo& info, const WfstLoadOptions& o) {
  return info.is("WORDSYMS") || info.is("WORDSYMS_MAIN") || info.is("WORDSYMS_DIALECT") ||
         info.is("TRIPHO2STATEID") || info.is("VOWEL2PINYIN") ||
         (info.is("TRIPHONESYMS") && o.addFsa);
}

const char* failure_line(const WfstSectionInfo& info) {
  if (info.is("TRIPHONESYMS")) return "Load triphone syms failed, ret = ";
  if (info.is("TRIPHO2STATEID")) return "Load mapping res failed, ret = ";
  if (info.is("VOWEL2PINYIN")) return "Load vowel2pinyin res faild, ret =";
  if (info.is("G2P")) return "Load g2p res failed, ret = ";
  return "Load word syms failed, ret = ";
}

int load_sections(WfstContainerReader* reader, const WfstLoadOptions& options,
                  WfstSectionSink* sink, WfstNet* net) {
  int subResources = 0;
  bool haveNetwork = false;
  for (int i = 0; i < reader->sectionCount(); ++i) {
    WfstSectionInfo info;
    int rc = reader->nextSection(&info);
    if (rc != 0) return rc;
    bool g2p = info.is("G2P") && options.addG2p;
    if (info.is("WFSTNETRES") && options.addNetwork) {
      // WFSTNETRES may occur once, since there is a single net to attach it to. With addNetwork
      // off it is skipped like an unknown section and repeats do no harm.
      if (haveNetwork) {
        LOG(ERROR) << "wLoadWfstResNew | second network section" << error_ret(res_err::kBadRes);
        return res_err::kBadRes;
      }
      haveNetwork = true;
      rc = load_network(reader, info, options.checkMd5, net);
      if (rc != 0) return rc;
      continue;
    }
    if (!g2p && !is_table(info, options)) {
      rc = reader->skipStored();
      if (rc != 0) return rc;
      continue;
    }
    // Tested before a section is read, so exactly kMaxSubResources sections are accepted and one
    // more fails the load. The network and skipped sections do not count.
    if (subResources == WfstContainerLoader::kMaxSubResources) {
      LOG(ERROR) << "wLoadWfstResNew | more than " << WfstContainerLoader::kMaxSubResources
                 << " sub-resource sections" << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
    // The spare byte is zero and stays so, which puts a NUL behind the section's bytes. It also
    // gives an empty section a valid address.
    std::vector<char> stored(info.storedSize + 1);
    rc = reader->readStored(stored.data());
    if (rc != 0) return rc;
    // The G2P digest is checked even when checkMd5 is off, and over the bytes as stored.
    if (g2p && !WfstSectionCodec::md5Matches(stored.data(), info.storedSize, info.md5)) {
      LOG(ERROR) << "err, load g2p model failed,md5 err" << error_ret(-1);
      return -1;
    }
    const WordSymsRes* words = nullptr;
    rc = sink->addSection(info, stored.data(), info.storedSize, &words);
    if (rc != 0) {
      LOG(ERROR) << failure_line(info) << rc;
      return rc;
    }
    ++subResources;
    // Only the WORDSYMS section sets the sentence start and end ids; the MAIN and DIALECT kinds
    // leave them alone. They become -1 when the sink hands back no word table.
    if (info.is("WORDSYMS")) {
      net->startWordId = words != nullptr ? words->get("<s>", 3) : -1;
      net->endWordId = words != nullptr ? words->get("</s>", 4) : -1;
    }
  }
  return 0;
}

}  // namespace

int WfstContainerLoader::load(const char* path, uint64_t pos, const WfstLoadOptions& options,
                              WfstSectionSink* sink, std::unique_ptr<WfstNet>* net, char* md5Out) {
  try {
    WfstContainerReader reader;
    int rc = reader.open(path, pos);
    if (rc != 0) return rc;
    // md5Out needs room for 33 bytes, the NUL included. It is filled before the sections are read,
    // so it may hold a value even when the load fails later.
    if (md5Out != nullptr) std::memcpy(md5Out, reader.md5(), 33);
    std::unique_ptr<WfstNet> n(new WfstNet());
    rc = load_sections(&reader, options, sink, n.get());
    // Comes after the sections because checkDigest refuses to run until every one of them has been
    // consumed.
    if (rc == 0 && options.checkMd5) rc = reader.checkDigest();
    if (rc != 0) return rc;
    *net = std::move(n);
    return 0;
  } catch (const std::exception& e) {
    LOG(ERROR) << "failed to map file, file_url = " << (path != nullptr ? path : "")
               << ", exception = " << e.what() << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
}
