// Loader of the number grammar resource: container, dictionary blocks and
// the grammar network (chunks, net core, label dictionary), each field
// checked against the buffer before it is used.
#include "postproc/nlp_res_imp.h"

#include <algorithm>
#include <cstring>

#include "log/logging.h"
#include "nlp_grammar_format.h"

namespace {

using nlp_fmt::I32;
using nlp_fmt::Inside;
using nlp_fmt::U16;
using nlp_fmt::U32;
using nlp_fmt::U64;

// Logs why the network was refused and gives the reason back.
int Refuse(const char* what, int reason) {
  LOG(ERROR) << "nlp Grammar_Init | " << what << error_ret(reason);
  return reason;
}

int RefuseContainer(const char* what) {
  LOG(ERROR) << "nlp Resolve_gram_resouce | " << what << error_ret(-1);
  LOG(ERROR) << "nlp Grammar_Init err" << error_ret(-1);
  return -1;
}

// Which byte offsets of a region start a string of 16-bit units that ends
// with a zero unit inside the region (offsets of either parity).
class TerminatedStrings {
 public:
  // Filled from the end, so the answer for p + 2 is known when p needs it. One pass serves any
  // number of names, even ones that share their tails. For the bytes 41 00 00 00 07, offsets 0, 1
  // and 2 are good; 3 holds a nonzero unit with nothing after it, and 4 has no room for a unit.
  TerminatedStrings(const uint8_t* base, uint64_t size) : ok_(size, 0) {
    for (uint64_t p = size; p-- > 0;) {
      if (p + 2 > size) continue;
      ok_[p] = (U16(base + p) == 0 || (p + 2 < size && ok_[p + 2])) ? 1 : 0;
    }
  }
  bool ok(int64_t offset) const {
    // The 64-bit offset takes both unsigned name offsets and signed output labels; a negative one
    // is refused before the cast could make it large.
    return offset >= 0 && static_cast<uint64_t>(offset) < ok_.size() && ok_[offset] != 0;
  }

 private:
  std::vector<uint8_t> ok_;
};

// The chunks found by the walk over a network, by type (null: not met).
struct Packer {
  // Indexed by the chunk type itself, 1 to 6; entry 0 stays unused.
  const uint8_t* data[7] = {};
  int32_t size[7] = {};
};

// The chunk list after the 92-byte head: 0, 1 (truncated) or 2 (bad type).
int Unpack_grammar_from_buf(const uint8_t* network, uint64_t length, Packer* packer) {
  // Leaves every entry null, which Grammar_Init then refuses as a missing chunk.
  if (length <= nlp_fmt::kNetHeadSize) return 0;  // no chunks
  const uint64_t rest = length - nlp_fmt::kNetHeadSize;
  // Makes sure the first chunk's type and size can be read; the test at the end of the loop does
  // the same for each later chunk.
  if (rest <= nlp_fmt::kChunkHead) return Refuse("chunk list truncated", 1);
  const uint8_t* base = network + nlp_fmt::kNetHeadSize;
  uint64_t o = 0;
  for (;;) {
    const int32_t type = I32(base + o + nlp_fmt::kChunkType);
    if (type < 1 || type > nlp_fmt::kChunkTypes) return Refuse("chunk type outside 1 to 6", 2);
    const int32_t size = I32(base + o + nlp_fmt::kChunkSize);
    // The sign is tested first, because a negative size cast to 64 bits would become huge.
    if (size < 0 ||
        !Inside(rest, o, nlp_fmt::kChunkHead + static_cast<uint64_t>(size) + nlp_fmt::kChunkTail))
      return Refuse("chunk does not fit the network", 1);
    packer->data[type] = base + o + nlp_fmt::kChunkHead;  // a later chunk replaces it
    packer->size[type] = size;
    o += nlp_fmt::kChunkHead + nlp_fmt::kChunkTail + static_cast<uint64_t>(size);
    if (o >= rest) return 0;
    if (o + nlp_fmt::kChunkHead >= rest) return Refuse("chunk list truncated", 1);
  }
}

// Index of the record at body offset `offset`, or -1.
int64_t RecordAt(const std::vector<NlpStateRecord>& records, uint32_t offset) {
  // Needs the records in ascending offset order, which the walk in Load_NetCore produces. An
  // offset inside a record finds the next one instead: with records at 0, 40 and 100, offset 50
  // lands on 100 and gives -1.
  auto it = std::lower_bound(records.begin(), records.end(), offset,
                             [](const NlpStateRecord& r, uint32_t off) { return r.offset < off; });
  if (it == records.end() || it->offset != offset) return -1;
  return it - records.begin();
}

// True when the epsilon arcs of the records form a cycle.
bool HasEpsilonCycle(const tagGrammar& g) {
  // A depth-first walk with its own stack, so long epsilon chains need no deep recursion. It reads
  // arc_target, which must be complete by then.
  const size_t n = g.records.size();
  std::vector<uint8_t> colour(n, 0);                 // 0 new, 1 on the walk, 2 done
  std::vector<std::pair<uint32_t, uint32_t>> stack;  // record, next epsilon arc
  for (size_t root = 0; root < n; ++root) {
    if (colour[root] != 0) continue;
    colour[root] = 1;
    stack.emplace_back(static_cast<uint32_t>(root), 0);
    while (!stack.empty()) {
      const NlpStateRecord& r = g.records[stack.back().first];
      if (stack.back().second == r.epsilons) {
        colour[stack.back().first] = 2;
        stack.pop_back();
        continue;
      }
      // A record's arcs lie as fillers, epsilons, labels, so epsilon arc i is arc fillers + i. The
      // counter moves on before a push, so the walk resumes at the next arc when it comes back.
      const uint32_t k = r.fillers + stack.back().second++;
      const uint32_t t = g.arc_target[r.first_arc + k];
      // A target still on the walk closes a cycle, a self loop included. A finished one does not:
      // with arcs 0 to 1, 0 to 2, 1 to 3 and 2 to 3, record 3 is done when 2 reaches it.
      if (colour[t] == 1) return true;
      if (colour[t] == 0) {
        colour[t] = 1;
        stack.emplace_back(t, 0);
      }
    }
  }
  return false;
}

// Net core: head, the body walked as whole records, state ids, the final
// state, arc targets and epsilon cycles. 0 or 3.
int Load_NetCore(const Packer& packer, tagGrammar* g) {
  const uint8_t* core = packer.data[nlp_fmt::kChunkNetCore];
  const int32_t size = packer.size[nlp_fmt::kChunkNetCore];
  if (size < static_cast<int32_t>(nlp_fmt::kCoreHeadSize))
    return Refuse("net core shorter than its head", 3);
  std::memcpy(g->core_head, core, nlp_fmt::kCoreHeadSize);
  const uint32_t body_size = U32(core + nlp_fmt::kCoreBodySize);
  // The size test above keeps this subtraction from wrapping.
  if (body_size != static_cast<uint32_t>(size) - nlp_fmt::kCoreHeadSize)
    return Refuse("net core body size differs from its chunk", 3);
  g->state_count = I32(core + nlp_fmt::kCoreStateCount);
  if (g->state_count < 1) return Refuse("net core without states", 3);
  g->body = core + nlp_fmt::kCoreHeadSize;
  g->body_size = body_size;

  uint64_t o = 0;
  uint64_t arcs = 0;
  // Each turn moves on by at least a state head, so the walk ends; it must land exactly on the
  // body's end, or the next record is refused as truncated.
  while (o < body_size) {
    if (!Inside(body_size, o, nlp_fmt::kStateHead)) return Refuse("state record truncated", 3);
    const uint8_t* rec = g->body + o;
    const int32_t eps = I32(rec + nlp_fmt::kStateEpsilons);
    const int32_t labels = I32(rec + nlp_fmt::kStateLabels);
    if (eps < 0 || labels < 0) return Refuse("state record with a negative arc count", 3);
    NlpStateRecord r;
    r.offset = static_cast<uint32_t>(o);
    // Index of the record's first arc in arc_target, counted over all records: records with 2, 3
    // and 1 arcs get 0, 2 and 5.
    r.first_arc = static_cast<uint32_t>(arcs);
    r.fillers = U16(rec + nlp_fmt::kStateFillers);
    r.epsilons = static_cast<uint32_t>(eps);
    r.labels = static_cast<uint32_t>(labels);
    r.state_id = I32(rec + nlp_fmt::kStateId);
    const uint64_t count = static_cast<uint64_t>(r.fillers) + r.epsilons + r.labels;
    if (count > body_size / nlp_fmt::kArcSize ||
        !Inside(body_size, o + nlp_fmt::kStateHead, count * nlp_fmt::kArcSize))
      return Refuse("state record arcs outside the body", 3);
    if (r.state_id < 0 || r.state_id >= g->state_count)
      return Refuse("state id outside the state count", 3);
    g->records.push_back(r);
    arcs += count;
    o += nlp_fmt::kStateHead + count * nlp_fmt::kArcSize;
  }
  if (g->records.empty()) return Refuse("net core without a start state", 3);

  const int64_t fin = RecordAt(g->records, U32(core + nlp_fmt::kCoreFinalOffset));
  if (fin < 0) return Refuse("final state is not a record", 3);
  g->final_record = static_cast<uint32_t>(fin);
  g->final_state_id = g->records[fin].state_id;

  // A second pass, because an arc may lead to a record further on. Targets are pushed in the order
  // in which first_arc was counted, so arc k of record r is arc_target[r.first_arc + k].
  g->arc_target.reserve(arcs);
  for (const NlpStateRecord& r : g->records) {
    for (uint32_t k = 0; k < r.fillers + r.epsilons + r.labels; ++k) {
      const int64_t t = RecordAt(g->records, U32(g->record_arc(r, k) + nlp_fmt::kArcTarget));
      if (t < 0) return Refuse("arc target is not a record", 3);
      g->arc_target.push_back(static_cast<uint32_t>(t));
    }
  }
  if (HasEpsilonCycle(*g)) return Refuse("epsilon arcs form a cycle", 3);
  return 0;
}

// Label dictionary: magic, table and every name inside chunk 3. 0 or 3.
int Load_LabelDict(const Packer& packer, tagGrammar* g) {
  const uint8_t* dict = packer.data[nlp_fmt::kChunkLabelDict];
  const int32_t size = packer.size[nlp_fmt::kChunkLabelDict];
  if (size < static_cast<int32_t>(nlp_fmt::kLabelHead))
    return Refuse("label dictionary shorter than its head", 3);
  if (U32(dict + nlp_fmt::kLabelMagicOffset) != nlp_fmt::kLabelMagic)
    return Refuse("label dictionary magic", 3);
  std::memcpy(g->label_dict_head, dict, nlp_fmt::kLabelHead);
  const int32_t count = I32(dict + nlp_fmt::kLabelCount);
  const int32_t table = I32(dict + nlp_fmt::kLabelTableSize);
  if (count < 0 || table < 0 || !Inside(size - nlp_fmt::kLabelHead, 0, table) ||
      static_cast<uint64_t>(count) * nlp_fmt::kLabelCellSize > static_cast<uint64_t>(table))
    return Refuse("label table outside its chunk", 3);
  g->label_count = count;
  g->label_cells = dict + nlp_fmt::kLabelHead;
  // Names start right after the table, and the offsets in the cells count from here. A table that
  // fills the chunk leaves no room for strings, so any cell is then refused.
  g->label_strings = g->label_cells + table;
  g->label_strings_size = static_cast<uint32_t>(size - nlp_fmt::kLabelHead - table);
  // Grammar_GetIdByWord reads a name up to its zero unit without a bound, so it depends on this
  // check.
  const TerminatedStrings names(g->label_strings, g->label_strings_size);
  for (int32_t i = 0; i < count; ++i)
    if (!names.ok(U32(g->label_cells + nlp_fmt::kLabelCellSize * i)))
      return Refuse("label name outside its chunk", 3);
  return 0;
}

// The output label of every closing arc names a string inside chunk 2.
int CheckOutputLabels(const tagGrammar& g) {
  const TerminatedStrings names(g.chunk[nlp_fmt::kChunkOutLabels],
                                static_cast<uint64_t>(g.chunk_size[nlp_fmt::kChunkOutLabels]));
  for (const NlpStateRecord& r : g.records) {
    for (uint32_t k = 0; k < r.fillers + r.epsilons + r.labels; ++k) {
      const uint8_t* arc = g.record_arc(r, k);
      const int32_t label = I32(arc + nlp_fmt::kArcOutLabel);
      // Label 0 means no label, as in get_semantic_seq. The label field of an arc that closes no
      // span is not checked, so it must not be used as an offset.
      if (nlp_fmt::ClosesSpan(U32(arc + nlp_fmt::kArcOutType)) && label != 0 && !names.ok(label))
        return Refuse("output label outside chunk 2", 3);
    }
  }
  return 0;
}

// A dictionary's data holds its head and, unless empty, the root node.
bool CheckDict(const uint8_t* data, uint64_t size) {
  if (size < nlp_fmt::kDictHeadSize) return false;
  const uint32_t tree = U32(data + nlp_fmt::kDictTreeOffset);
  // A tree offset of 0 marks an empty dictionary, which needs no root node.
  return tree == 0 || Inside(size, tree, nlp_fmt::kNodeSize);
}

}  // namespace

nlp_res::nlp_res() {}
nlp_res::~nlp_res() {}

int nlp_res::res_create(const void* buffer, size_t size) {
  // The old contents go first, so a failed load leaves the object empty and not loaded, without
  // the previous grammar.
  loaded_ = false;
  overflow_logged_ = false;
  grammar_ = tagGrammar();
  pool_.dicts.clear();
  if (Check_res_type(buffer, size, nlp_fmt::kTypeName) != 0) {
    LOG(ERROR) << "nlp load gram res err" << error_ret(-1);
    return -1;
  }
  // Parsed into locals and moved into the members only on success. The views and chunk pointers
  // still point into the caller's buffer after the move, so the buffer must outlive their use.
  tagGrammar g;
  tagDictPool pool;
  if (Resolve_gram_resouce(static_cast<const uint8_t*>(buffer), size, &pool, &g) != 0) return -1;
  grammar_ = std::move(g);
  pool_ = std::move(pool);
  loaded_ = true;
  return 0;
}

int nlp_res::Check_res_type(const void* buffer, size_t size, const char* type) {
  if (buffer == nullptr) {
    LOG(ERROR) << "nlp err, res is valid" << error_ret(-1);
    return -1;
  }
  // The ending zero is compared too, so a longer name that merely begins with the type does not
  // match.
  const size_t len = std::strlen(type) + 1;
  if (!Inside(size, nlp_fmt::kTypeNameOffset, len) ||
      std::memcmp(static_cast<const uint8_t*>(buffer) + nlp_fmt::kTypeNameOffset, type, len) != 0) {
    LOG(ERROR) << "nlp err, restype do not match" << error_ret(-1);
    return -1;
  }
  return 0;
}

int nlp_res::Resolve_gram_resouce(const uint8_t* buffer, size_t size, tagDictPool* pool,
                                  tagGrammar* grammar) {
  if (size < nlp_fmt::kContainerHeadSize) return RefuseContainer("container head truncated");
  // Only the low 32 bits count, read as signed: 0xFFFFFFFF becomes -1 and is refused.
  const int32_t dicts = static_cast<int32_t>(U64(buffer + nlp_fmt::kDictCountOffset) & 0xFFFFFFFFu);
  if (dicts < 0 || dicts > nlp_fmt::kMaxDicts)
    return RefuseContainer("dictionary count outside 0 to 255");
  const int32_t nets = static_cast<int32_t>(U64(buffer + nlp_fmt::kNetCountOffset) & 0xFFFFFFFFu);
  if (nets < 1) return RefuseContainer("no grammar network");
  // Takes the first entry of the table; further networks are not loaded, even when the count is
  // above 1.
  const uint64_t net_offset = U64(buffer + nlp_fmt::kNetOffsetTable);
  if (!Inside(size, net_offset, nlp_fmt::kNetHeadSize))
    return RefuseContainer("grammar network head outside the buffer");
  const uint8_t* network = buffer + net_offset;
  if (U32(network + nlp_fmt::kNetLength) > size - net_offset)
    return RefuseContainer("grammar network outside the buffer");

  pool->dicts.clear();
  for (int32_t i = 0; i < dicts; ++i) {
    const uint64_t block = U64(buffer + nlp_fmt::kDictOffsetTable + 8 * static_cast<size_t>(i));
    if (!Inside(size, block, nlp_fmt::kBlockHeadSize))
      return RefuseContainer("dictionary block outside the buffer");
    const uint64_t data = U64(buffer + block + nlp_fmt::kBlockDataOffset);
    const uint32_t data_size = static_cast<uint32_t>(U64(buffer + block + nlp_fmt::kBlockDataSize));
    // The data offset counts from its block. Testing it against size - block first keeps block +
    // data from wrapping: with size 1000 and block 100, an offset of 950 is over 900 and is
    // refused.
    if (data > size - block || !Inside(size, block + data, data_size) ||
        !CheckDict(buffer + block + data, data_size))
      return RefuseContainer("dictionary data outside the buffer");
    NlpDictView view;
    view.data = buffer + block + data;
    view.size = data_size;
    pool->dicts.push_back(view);
  }

  if (Grammar_Init(network, size - net_offset, grammar) != 0) {
    LOG(ERROR) << "nlp Grammar_Init err" << error_ret(-1);
    return -1;
  }
  // The network's own dictionary goes after those of the container: with two of them it is
  // dicts[2]. The pool therefore holds at least one dictionary after a successful load.
  NlpDictView own;
  own.data = grammar->chunk[nlp_fmt::kChunkDict];
  own.size = static_cast<uint32_t>(grammar->chunk_size[nlp_fmt::kChunkDict]);
  pool->dicts.push_back(own);
  // Has to follow Grammar_Init, which replaces the whole grammar and would wipe a value set
  // earlier.
  grammar->tail_value = static_cast<uint32_t>(U64(buffer + nlp_fmt::kTailValueOffset));
  return 0;
}

int nlp_res::Grammar_Init(const uint8_t* network, size_t available, tagGrammar* grammar) {
  if (available < nlp_fmt::kNetHeadSize) return Refuse("network head truncated", 1);
  const uint32_t length = U32(network + nlp_fmt::kNetLength);
  if (length > available) return Refuse("network longer than the buffer", 1);
  Packer packer;
  int rc = Unpack_grammar_from_buf(network, length, &packer);
  if (rc != 0) return rc;
  // The loaders below read these three chunks without a null test, so this must come before them.
  for (int t : {nlp_fmt::kChunkNetCore, nlp_fmt::kChunkOutLabels, nlp_fmt::kChunkLabelDict})
    if (packer.data[t] == nullptr) return Refuse("chunk 1, 2 or 3 missing", kMissingChunk);

  // The caller's grammar is written only after the last check, so a refusal leaves it as it was.
  tagGrammar g;
  // Chunks that were not met, such as 4 or 6, stay null with size 0 and are no error.
  for (int t = 1; t <= nlp_fmt::kChunkTypes; ++t) {
    g.chunk[t] = packer.data[t];
    g.chunk_size[t] = packer.size[t];
  }
  if ((rc = Load_NetCore(packer, &g)) != 0) return rc;
  if ((rc = Load_LabelDict(packer, &g)) != 0) return rc;
  // Walks g.records, so the net core must be loaded first.
  if ((rc = CheckOutputLabels(g)) != 0) return rc;
  // Tested last, so a network that also has a bad core or label dictionary reports that reason
  // instead.
  if (packer.data[nlp_fmt::kChunkDict] == nullptr) return Refuse("no chunk 5", kNoDictChunk);
  if (!CheckDict(packer.data[nlp_fmt::kChunkDict],
                 static_cast<uint64_t>(packer.size[nlp_fmt::kChunkDict])))
    return Refuse("chunk 5 dictionary head", kBadNetwork);
  *grammar = std::move(g);
  return 0;
}
