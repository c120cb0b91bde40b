/*
 * Turns the part of a lattice reachable from node 0 into text and writes it to a file. Both public
 * functions pass a line formatter to one shared template, which does the walk, the size cap and
 * the file handling, so they differ only in how an arc is printed. The text gathers in memory and
 * is written after the walk.
 */
#include "lattice_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <unordered_set>

#include "log/logging.h"
#include "rescore/w_rescore_api.h"
#include "util/saturate.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

namespace {

const size_t kMaxBytes = 16u << 20;

const char* word_text(const WordSymsRes* syms, int id) {
  // Both the declared count and the vector's real size bound the id, and a null entry also gives
  // the dash, so %s never gets a null pointer.
  if (syms == nullptr || id < 0 || id >= syms->wordCount ||
      static_cast<size_t>(id) >= syms->words.size() || syms->words[id] == nullptr)
    return "-";
  return syms->words[id];
}

// Writes one line per arc reached; `line` formats an arc of node n.
template <class Line>
int dump(const LatticeVelm<int>* lattice, const char* path, Line line) {
  if (lattice == nullptr || path == nullptr) return rescore_err::kInvParaVal;
  // The mode applies only on creation: an existing file is emptied but keeps its permissions.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    LOG(ERROR) << "dump lattice | cannot create " << path << error_ret(rescore_err::kInvParaVal);
    return rescore_err::kInvParaVal;
  }
  std::string out;
  std::unordered_set<int32_t> queued{0};
  std::deque<int32_t> queue{0};
  // The size is tested between nodes, so one node's arcs can overshoot the cap; the resize below
  // trims the excess.
  while (!queue.empty() && out.size() < kMaxBytes) {
    const int32_t n = queue.front();
    queue.pop_front();
    if (n == lattice->nEndNode) continue;
    for (const LatticeVelmArc<int>* a = lattice->get_node(n).pFirstArc; a != nullptr;
         a = a->pNext) {
      char buf[512];
      const int len = line(buf, sizeof buf, n, *a);
      // snprintf returns the untruncated length: for 600, the 511 bytes that fit are appended,
      // without the terminator.
      if (len > 0) out.append(buf, static_cast<size_t>(len) < sizeof buf ? len : sizeof buf - 1);
      // Marking a node when it is queued expands it once however many arcs reach it, so cycles end
      // too.
      if (a->nToNode >= 0 && queued.insert(a->nToNode).second) queue.push_back(a->nToNode);
    }
  }
  if (out.size() > kMaxBytes) out.resize(kMaxBytes);
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t w = ::write(fd, out.data() + done, out.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  ::close(fd);
  return 0;
}

}  // namespace

int print_latticeA(void* lattice, const WordSymsRes* syms, const char* path) {
  return dump(static_cast<const LatticeVelm<int>*>(lattice), path,
              [&](char* buf, size_t size, int n, const LatticeVelmArc<int>& a) {
                return std::snprintf(
                    buf, size, "%d  %d  %d  %s  %f  %f  %f\n", n, a.nToNode, a.nWordId,
                    word_text(syms, a.nWordId), static_cast<double>(a.fAcScore),
                    static_cast<double>(a.fLmScore), static_cast<double>(a.fScore));
              });
}

int dump_lattice(const LatticeVelm<int>* lattice, const WordSymsRes* syms, const char* path) {
  return dump(lattice, path, [&](char* buf, size_t size, int n, const LatticeVelmArc<int>& a) {
    return std::snprintf(buf, size, "%-8d %-8d %d|%s|%d|%d|%d\n", n, a.nToNode, a.nWordId,
                         word_text(syms, a.nWordId), sp::trunc_sat<int>(a.fAcScore),
                         sp::trunc_sat<int>(a.fLmScore), sp::trunc_sat<int>(a.fScore));
  });
}

}  // namespace VELM_OXA
