/*
 * Turns one plain memory block into a network of nodes, final node ids and arcs without copying
 * the tables: the published pointers lead into the block itself. attach takes over the block,
 * checks its header and the three tables that follow back to back, and publishes pointers and
 * counts only at the end. After a 0 result the node and arc indexes are known to be in range. The
 * destructor frees the block.
 */
#include "wfst/wfst_net.h"

#include "log/logging.h"
#include "res/res_errors.h"

namespace {

int32_t read_i32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return static_cast<int32_t>(v);
}

int16_t read_i16(const char* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

int refuse(const char* what) {
  LOG(ERROR) << "WfstNet::attach | " << what << error_ret(res_err::kBadRes);
  return res_err::kBadRes;
}

}  // namespace

WfstNet::~WfstNet() { delete[] netData; }

// Owns `buffer` from the call on, even when it refuses the data, so the caller must not free it;
// it must come from new char[] and not be the block already held.
int WfstNet::attach(char* buffer, uint64_t plainSize) {
  // The word ids may have been set from a word table read before the network.
  int32_t start = startWordId, end = endWordId;
  // The old block has to go before the memset wipes the only pointer to it.
  delete[] netData;
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  startWordId = start;
  endWordId = end;
  netData = buffer;
  netDataSize = plainSize;
  if (buffer == nullptr || plainSize < kWfstNetHeaderSize)
    return refuse("network section too short");
  if (read_i16(buffer) != kWfstNetVersion) {
    LOG(ERROR) << "wfst head version not matched, please check your resource"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  int32_t n = read_i32(buffer + 16);
  int32_t f = read_i32(buffer + 20);
  uint32_t a = static_cast<uint32_t>(read_i32(buffer + 24));
  int32_t h = read_i16(buffer + 28);
  if (n < 0 || f < 0) return refuse("negative node or final count");
  if (h > kWfstMaxLevel) return refuse("highest node level above 15");
  // In 64 bits this sum cannot wrap, even with the largest counts. For n = 2, f = 1, a = 3 the
  // tables need 16 + 4 + 30 = 50 bytes after the header.
  uint64_t need = kWfstNetHeaderSize + 8ull * static_cast<uint64_t>(n) +
                  4ull * static_cast<uint64_t>(f) + 10ull * a;
  if (need > plainSize) return refuse("node, final and arc tables pass the end of the section");

  const WfstNetNode* nd = reinterpret_cast<const WfstNetNode*>(buffer + kWfstNetHeaderSize);
  const int32_t* fin = reinterpret_cast<const int32_t*>(buffer + kWfstNetHeaderSize + 8ull * n);
  const WfstNetArc* arc =
      reinterpret_cast<const WfstNetArc*>(buffer + kWfstNetHeaderSize + 8ull * n + 4ull * f);
  // A negative highest level is accepted and stored as it is, but then only level 0 passes the
  // node check.
  int top = h < 0 ? 0 : h;
  for (int32_t i = 0; i < n; ++i) {
    int lv = nd[i].level();
    if (lv < 0 || lv > top) return refuse("node level outside 0 to the highest level");
    int32_t first = nd[i].firstArc();
    if (first < 0) return refuse("negative first-arc index");
    // `end` is exclusive: first arc 5 with 2 emitting and 1 epsilon arcs gives 8, which fits a
    // table of 8 arcs but not one of 7.
    uint64_t end = static_cast<uint64_t>(first) + nd[i].emittingCount() + nd[i].epsilonCount();
    if (end > a) return refuse("node arcs pass the end of the arc table");
  }
  for (int32_t i = 0; i < f; ++i) {
    int32_t id;
    std::memcpy(&id, fin + i, 4);
    if (id < 0 || id >= n) return refuse("final node id outside the node table");
  }
  for (uint32_t i = 0; i < a; ++i) {
    if (arc[i].nextNode() >= static_cast<uint32_t>(n))
      return refuse("arc target outside the node table");
  }
  // Until here the memset has left the counts at 0, so a refused network looks empty.
  nodes = nd;
  nodeCount = n;
  finalNodes = fin;
  finalNodeCount = f;
  maxLevel = h;
  arcs = arc;
  arcCount = a;
  return 0;
}
