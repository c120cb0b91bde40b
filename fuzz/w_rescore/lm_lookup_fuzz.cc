// Fuzz target of the on-disk n-gram lookup over damaged models: three models
// made by the LM converter (orders 3 and 4, and a seeded one) are written
// once; an input picks one (first byte) and flips bytes of its n-gram counts
// and of its unigram, middle and highest-order arrays (5-byte records: a
// 32-bit little-endian position within those regions and an XOR mask). The
// damaged file is loaded and every n-gram of the model and a fixed set of
// other word sequences is scored: a code or a score, never a crash, a hang or
// a read outside the file. The bytes are restored after each input.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "log/log_destination.h"
#include "look_up_score.h"
#include "res/general_resource_link.h"
#include "res_loader/lm_res_parser.h"
#include "res_loader/res_loader_lm.h"
#include "res_writer/arpa_reader.h"
#include "res_writer/arpa_synthetic.h"
#include "res_writer/lm_trie_writer.h"
#include "w_rescore/lm_models.h"

namespace {

const size_t kMaxFlips = 64;

struct Model {
  std::string path;
  int fd = -1;
  int order = 0;
  int64_t countsAt = 0, countsLen = 0;  // the n-gram counts
  int64_t trieAt = 0, trieLen = 0;      // unigram records to the end of the file
  std::vector<std::vector<int>> queries;
  ~Model() {
    if (fd >= 0) ::close(fd);
    std::remove(path.c_str());
  }
};

std::unique_ptr<Model> make_model(int index, const std::string& arpa) {
  std::unique_ptr<Model> m(new Model);
  res_writer::ArpaModel model;
  res_writer::LmConversion conv;
  std::string err;
  std::vector<std::string> table;
  if (!res_writer::read_arpa(arpa, &model, &err)) return nullptr;
  table = model.vocab;
  table.push_back("#marker");
  if (!res_writer::arpa_to_lm(model, &table, &conv, &err)) return nullptr;
  m->path = "/tmp/lm_lookup_fuzz_" + std::to_string(getpid()) + "_" + std::to_string(index);
  const std::string bytes = res_writer::lm_bytes(conv.spec);
  if (!res_writer::write_lm_file(m->path, conv.spec)) return nullptr;
  m->fd = ::open(m->path.c_str(), O_RDWR | O_CLOEXEC);
  m->order = model.order();
  // Type 2: the parameter block follows the headers, the map and 216 bytes.
  m->countsAt = 472 + 4 * static_cast<int64_t>(conv.spec.word_map.size()) + 76;
  m->countsLen = 8 * m->order;
  const uint64_t c1 = conv.spec.counts[0];
  m->trieAt = m->countsAt + m->countsLen + static_cast<int64_t>((c1 + 1) * 8 + 8) +
              (m->order - 2) * 524288 + 262144;
  m->trieLen = static_cast<int64_t>(bytes.size()) - m->trieAt;
  // Queries: every n-gram of the model, random sequences, the marker.
  for (int k = 0; k < m->order; ++k) {
    const res_writer::ArpaOrder& o = model.orders[k];
    for (size_t i = 0; i < o.size(); ++i) {
      std::vector<int> q(m->order, -1);
      for (int j = 0; j <= k; ++j) q[j] = static_cast<int>(o.words[i * (k + 1) + j]);
      m->queries.push_back(q);
    }
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 100; ++i) {
    std::vector<int> q(m->order, -1);
    for (int j = 0; j <= i % m->order; ++j) q[j] = static_cast<int>(rng() % table.size());
    m->queries.push_back(q);
  }
  return m;
}

std::vector<std::unique_ptr<Model>>& models() {
  static std::vector<std::unique_ptr<Model>> all;
  if (all.empty()) {
    all.push_back(make_model(0, rescore_test::kArpa3));
    all.push_back(make_model(1, rescore_test::kArpa4));
    all.push_back(make_model(2, res_writer::synthetic_arpa(9, {30, 120, 200})));
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (LogDestination::SetLogDestination(-1, nullptr), true);
  (void)quiet;
  std::vector<std::unique_ptr<Model>>& all = models();
  Model* m = all[size == 0 ? 0 : data[0] % all.size()].get();
  if (m == nullptr || m->fd < 0) __builtin_trap();
  // Flip the bytes, remembering the originals.
  std::vector<std::pair<int64_t, uint8_t>> saved;
  const uint64_t span = static_cast<uint64_t>(m->countsLen + m->trieLen);
  for (size_t i = 1; i + 5 <= size && saved.size() < kMaxFlips; i += 5) {
    const uint64_t at =
        (static_cast<uint64_t>(data[i]) | static_cast<uint64_t>(data[i + 1]) << 8 |
         static_cast<uint64_t>(data[i + 2]) << 16 | static_cast<uint64_t>(data[i + 3]) << 24) %
        span;
    const int64_t pos = static_cast<int64_t>(at) < m->countsLen
                            ? m->countsAt + static_cast<int64_t>(at)
                            : m->trieAt + static_cast<int64_t>(at) - m->countsLen;
    uint8_t b;
    if (pread(m->fd, &b, 1, pos) != 1) continue;
    saved.emplace_back(pos, b);
    b ^= data[i + 4];
    if (pwrite(m->fd, &b, 1, pos) != 1) __builtin_trap();
  }
  VELM_OXA::ResLoader_Lm loader(nullptr);
  VELM_OXA::Res* res = nullptr;
  RES_SET key = VELM_OXA::make_res_set(1, "LM");
  loader.create_res(res, key, m->path.c_str());
  if (loader.load(res, m->path.c_str(), 0, 1, key, nullptr, 0) == 0) {
    const auto* lm = static_cast<const VELM_OXA::LMResParser*>(
        static_cast<VELM_OXA::GeneralResourceLink*>(res)->pInnerRes);
    VELM_OXA::LookUpScore lookup;
    if (lookup.start(lm, lm->order()) == 0 && lookup.open_file() == 0) {
      for (const std::vector<int>& q : m->queries) {
        short score = 0;
        lookup.LMNgramProb(q.data(), &score);
      }
    }
  }
  loader.unload(res);
  // Restore in reverse order, so a byte flipped twice gets its original back.
  for (size_t i = saved.size(); i-- > 0;)
    if (pwrite(m->fd, &saved[i].second, 1, saved[i].first) != 1) __builtin_trap();
  return 0;
}
