// Loaders and inner objects that stand in for the real ones in the manager's
// tests: a byte-keeping loader, a container that adds sections through the
// manager, and a grammar network double (FsaNet) with the gnrlResBase calls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "res/general_resource_link.h"
#include "res/gnrl_res_base.h"
#include "res/res_errors.h"
#include "res/res_info_table.h"
#include "res/res_mgr.h"
#include "res_loader/factroy_res_loader.h"
#include "res_loader/res_loader.h"
#include "res_loader/res_loader_creater.h"

namespace fake {

// Types with a fake loader (none of them has a real one).
const char kPlain[] = "HMM_8K";      // FakeLoader
const char kPlain2[] = "HMM_16K";    // FakeLoader
const char kContainer[] = "HMM_FB";  // FakeContainerLoader, adds WORDSYMS sections
const char kSection[] = "WORDSYMS";  // FakeLoader
const char kNoLoader[] = "IVEC";     // in the table, no loader

struct Inner {
  std::string bytes;
  int payloadOffset = 0;
  int dialect = 0;
  std::string md5arg;
};

inline std::atomic<int>& unload_count() {
  static std::atomic<int> n{0};
  return n;
}

// Keeps the bytes it was given; data starting with "FAIL" is refused, data
// starting with "NOMEM" runs out of memory and data starting with "THROW"
// throws something that is not a standard exception.
class FakeLoader : public VELM_OXA::ResLoader {
 public:
  explicit FakeLoader(VELM_OXA::Res_mgr* m) : ResLoader(m) {}
  int load_imp(VELM_OXA::Res*& res, const char* data, uint64_t size, RES_SET const&,
               VELM_OXA::Res const**, int, int payloadOffset, char* md5,
               SV_DIALECT dialect) override {
    auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(res);
    if (link == nullptr) return res_err::kBadRes;
    if (size >= 4 && std::memcmp(data, "FAIL", 4) == 0) return res_err::kBadRes;
    if (size >= 5 && std::memcmp(data, "NOMEM", 5) == 0) throw std::bad_alloc();
    if (size >= 5 && std::memcmp(data, "THROW", 5) == 0) throw 5;
    std::unique_ptr<Inner> in(new Inner);
    in->bytes.assign(data, size);
    in->payloadOffset = payloadOffset;
    in->dialect = dialect;
    if (md5 != nullptr) in->md5arg = md5;
    link->pInnerRes = in.release();
    return 0;
  }
  void unload(VELM_OXA::Res* res) override {
    auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(res);
    if (link == nullptr) return;
    delete static_cast<Inner*>(link->pInnerRes);
    delete link;
    ++unload_count();
  }
};

// Data "SUBS:n" adds n sections of type WORDSYMS with automatic ids.
class FakeContainerLoader : public VELM_OXA::ResLoader {
 public:
  explicit FakeContainerLoader(VELM_OXA::Res_mgr* m) : ResLoader(m) {}
  int load_imp(VELM_OXA::Res*& res, const char* data, uint64_t size, RES_SET const&,
               VELM_OXA::Res const**, int, int, char*, SV_DIALECT) override {
    auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(res);
    if (link == nullptr || size < 6 || std::memcmp(data, "SUBS:", 5) != 0) return res_err::kBadRes;
    int n = std::atoi(std::string(data + 5, size - 5).c_str());
    for (int i = 0; i < n; ++i) {
      RES_SET k = VELM_OXA::make_res_set(VELM_OXA::Factroy_ResLoader::get_inst().next_sub_res_id(),
                                         kSection);
      const char bytes[] = "section";
      int rc = pResMgr->Res_addM(k, bytes, sizeof bytes - 1, nullptr, 0, 0, nullptr, 255);
      if (rc != 0) return rc;
      if (!link->add_sub_res(pResMgr->Res_query(k))) return res_err::kBadRes;
    }
    link->pInnerRes = new Inner;
    return 0;
  }
  void unload(VELM_OXA::Res* res) override {
    auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(res);
    if (link == nullptr) return;
    delete static_cast<Inner*>(link->pInnerRes);
    link->pInnerRes = nullptr;
    for (int i = 0; i < link->nSubResCount; ++i) {
      pResMgr->Res_delete(link->pSubResLinks[i]->get_res_set());
    }
    delete link;
    ++unload_count();
  }
};

// Stands in for the compiled grammar network: slots "main" and "second", a
// text body, save writes the body; each update is recorded with its slot.
class FsaNet : public gnrlResBase {
 public:
  explicit FsaNet(std::string body) : body_(std::move(body)) {}
  int set_ResParam(const char* name, const char* value) override {
    if (std::strcmp(name, "slot_name") != 0) return 15113;
    if (std::strcmp(value, "main") != 0 && std::strcmp(value, "second") != 0) return 15114;
    slot_ = value;
    return 0;
  }
  int get_ResParam(const char* name, char* buffer, int length) override {
    if (std::strcmp(name, "FSA_para_res_size") != 0) return 15113;
    std::string t = std::to_string(body_.size());
    if (static_cast<int>(t.size()) >= length) return 15110;
    std::memcpy(buffer, t.c_str(), t.size() + 1);
    return 0;
  }
  int updateRes(const void* data, int length) override {
    gate().wait();
    if (length == 5 && std::memcmp(data, "THROW", 5) == 0) throw 5;
    if (slot_.empty()) return 15316;
    body_.assign(static_cast<const char*>(data), length);
    updates_.push_back(slot_ + ":" + body_);
    return 0;
  }
  int saveRes(char* buffer, int length, int& written) override {
    gate().wait();
    if (length < static_cast<int>(body_.size())) return 15110;
    std::memcpy(buffer, body_.data(), body_.size());
    written = static_cast<int>(body_.size());
    return 0;
  }
  void* getInnerRes() const override { return const_cast<FsaNet*>(this); }
  int getResLanguageType() override { return 1; }
  const std::string& body() const { return body_; }
  // "slot:text" of each update, in order.
  const std::vector<std::string>& updates() const { return updates_; }

  // Lets a test hold an update or save inside the call.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    bool inside = false;
    void wait() {
      std::unique_lock<std::mutex> l(m);
      inside = true;
      cv.notify_all();
      cv.wait(l, [this] { return !closed; });
      inside = false;
    }
    void close() {
      std::lock_guard<std::mutex> l(m);
      closed = true;
    }
    void open() {
      std::lock_guard<std::mutex> l(m);
      closed = false;
      cv.notify_all();
    }
    void wait_inside() {
      std::unique_lock<std::mutex> l(m);
      cv.wait(l, [this] { return inside; });
    }
  };
  static Gate& gate() {
    static Gate g;
    return g;
  }

 private:
  std::string body_;
  std::string slot_;
  std::vector<std::string> updates_;
};

class FakeGrammarLoader : public VELM_OXA::ResLoader {
 public:
  explicit FakeGrammarLoader(VELM_OXA::Res_mgr* m) : ResLoader(m) {}
  int load_imp(VELM_OXA::Res*& res, const char* data, uint64_t size, RES_SET const&,
               VELM_OXA::Res const**, int, int, char*, SV_DIALECT) override {
    auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(res);
    if (link == nullptr) return res_err::kBadRes;
    // A grammar text starting with "BAD" does not compile.
    if (size >= 3 && std::memcmp(data, "BAD", 3) == 0) return 15108;
    link->pInnerRes = static_cast<gnrlResBase*>(new FsaNet(std::string(data, size)));
    return 0;
  }
  void unload(VELM_OXA::Res* res) override {
    auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(res);
    if (link == nullptr) return;
    delete static_cast<gnrlResBase*>(link->pInnerRes);
    link->pInnerRes = nullptr;
    delete link;
  }
};

// Enters the fakes before any manager registers the real loaders (the
// first registration of a type number wins).
inline void register_fakes() {
  using namespace VELM_OXA;
  Factroy_ResLoader& f = Factroy_ResLoader::get_inst();
  f.register_creator(WREC_RES_HMM_8K, new ConcreateResLoaderCreate<FakeLoader>);
  f.register_creator(WREC_RES_HMM_16K, new ConcreateResLoaderCreate<FakeLoader>);
  f.register_creator(WREC_RES_HMM_FB, new ConcreateResLoaderCreate<FakeContainerLoader>);
  f.register_creator(WREC_RES_WORDSYMS, new ConcreateResLoaderCreate<FakeLoader>);
  f.register_creator(WREC_RES_MLP_XN, new ConcreateResLoaderCreate<FakeLoader>);
  f.register_creator(WREC_RES_FSA, new ConcreateResLoaderCreate<FakeGrammarLoader>);
}

inline const Inner* inner_of(VELM_OXA::Res* r) {
  auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(r);
  return link == nullptr ? nullptr : static_cast<const Inner*>(link->pInnerRes);
}

}  // namespace fake
