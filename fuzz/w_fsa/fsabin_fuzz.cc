// Fuzz target of the saved grammar network reader. The harness reseals each
// input (maker magic, stored size, dependency digest and file digest
// recomputed) so that the bytes reach the section parser instead of failing
// the digest check. An image that loads must keep its node ids in range,
// save again at its queried size, and reload to the same bytes; a slot
// update of the loaded network must leave a network that saves and loads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fsa/fsa_net.h"
#include "fsa_writer/fsabin_image.h"
#include "fsa_writer/fsabin_sample.h"
#include "fsa_writer/lexicon_fixture.h"

namespace {

const LexiconFixture& lexicon() {
  static std::unique_ptr<LexiconFixture> lex = [] {
    std::string err;
    std::unique_ptr<LexiconFixture> l =
        make_lexicon(fsabin_sample::kTriphones, fsabin_sample::kWords, &err);
    if (l == nullptr) std::abort();
    return l;
  }();
  return *lex;
}

std::unique_ptr<FsaNet> fresh() {
  std::unique_ptr<FsaNet> n(new FsaNet);
  n->setRes(lexicon().words.get(), lexicon().triphones.get(), nullptr);
  n->setDependencyDigest(fsabin_sample::kDigest);
  return n;
}

std::string save(FsaNet& n) {
  const int size = n.get_fsa_res_size();
  std::string out(static_cast<size_t>(size), '\0');
  int written = 0;
  if (n.saveRes(&out[0], size, written) != 0 || written != size) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string image(reinterpret_cast<const char*>(data), size);
  fsa_image::reseal(&image, fsabin_sample::kDigest);
  std::unique_ptr<FsaNet> net = fresh();
  if (net->buildFsaNetFromSaveRes(image.empty() ? nullptr : image.data(), image.size()) != 0)
    return 0;
  const FsaRes& r = *net->fsaRes();
  if (r.nodes.empty() ? r.nodeCount != 0 : r.nodeCount != static_cast<int32_t>(r.nodes.size()) - 1)
    std::abort();
  for (const tagFsaTriphoneNetNode& node : r.nodes)
    for (const tagFsaTriphoneNetArc* a = node.arcs; a != nullptr; a = a->next)
      if ((a->packed & tagFsaTriphoneNetArc::kNodeMask) >= static_cast<uint64_t>(r.nodeCount))
        std::abort();
  for (const WordNetNodeMin& node : r.wordNet)
    for (const WordNetArcMin& a : node)
      if (a.to < 0 || static_cast<size_t>(a.to) >= r.wordNet.size()) std::abort();
  const std::string saved = save(*net);
  std::unique_ptr<FsaNet> again = fresh();
  if (again->buildFsaNetFromSaveRes(saved.data(), saved.size()) != 0) std::abort();
  if (save(*again) != saved) std::abort();

  for (const std::string& slot : again->fsaRes()->slotNames) {
    if (again->set_ResParam("slot_name", slot.c_str()) != 0) continue;
    const char text[] = "ab|c|zz;c;";
    again->updateRes(text, sizeof text - 1);
    const std::string updated = save(*again);
    std::unique_ptr<FsaNet> third = fresh();
    if (third->buildFsaNetFromSaveRes(updated.data(), updated.size()) != 0) std::abort();
    break;
  }
  return 0;
}
