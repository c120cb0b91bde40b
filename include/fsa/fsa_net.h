// FsaNet: the grammar object, inner object of "FSA" and "FSABIN" resources.
// It binds the word and triphone symbols (and the letter-to-phone model) of
// the network resource a grammar depends on, turns grammar words into word
// ids and pronunciations (whole lexicon words, maximum-match pieces, digit
// strings, extended words), owns the compiled network FsaRes, and takes the
// resource parameters "slot_name", "FSA_para_res_size",
// "FSABIN_para_res_size", "slot_dropped" and "slot_dropped_size". It holds no lock: the resource
// manager orders updates and parameter changes against the sessions that read it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fsa/fsa_language_type.h"
#include "fsa/fsa_phone_net_node.h"
#include "fsa/fsa_res.h"
#include "fsa/fsa_res_loader.h"
#include "fsa/fsa_update_net.h"
#include "fsa/fsa_word_net.h"
#include "fsa/fst_g2p.h"
#include "res/gnrl_res_base.h"
#include "util/fix_element_mem_pool.h"

class WordSymsRes;
class TriphoneSymsBase;
class G2pRes;
class Fsa_res_loader;
struct NetBlockLine;

// One pronunciation: phone ids of the triphone symbols' phone table.
typedef std::vector<int16_t> Pronunciation;
// The alternative pronunciations of one word id.
typedef std::vector<Pronunciation> PronunciationList;

// One phone of a phone array: the phone id and, on the last phone of each
// word piece, the piece's word id (0 on every other phone).
struct PhoneInfo {
  int32_t phone;
  int32_t wordId;
  bool operator==(const PhoneInfo& o) const { return phone == o.phone && wordId == o.wordId; }
};

// Settings of the resource configuration that the compile reads; the
// grammar loader copies them in before the compile.
struct FsaCompileOptions {
  int32_t fsalevel[4] = {500, 1000, 2000, 3000};  // weights of word levels 1 to 4
  float punishCoefficient = 5.0f;                 // cost factor of triphone arcs
  bool isCtc = false;  // CTC acoustic model: slot updates keep arcs into blank-unit nodes apart
};

class FsaNet : public gnrlResBase {
 public:
  static const int kSlotNameSize = 64;       // 63 bytes and the NUL
  static const int kSplitBufferSize = 1024;  // the splitter's work and output buffers
  static const int kMaxSplitWordBytes = 512;
  static const int kMaxDictPieces = 31;
  static const int kMaxCrossProduct = 8;
  static const int kMaxPhoneArrays = 128;
  static const int kMinPhoneArray = 4;
  static const int kMaxExtendLetters = 16;
  static const int kMaxSlotEntryWords = 32;  // words of one slot entry (32 or more refused)

  FsaNet();
  ~FsaNet() override;

  // gnrlResBase.
  int set_ResParam(const char* key, const char* value) override;
  int get_ResParam(const char* key, char* buf, int len) override;
  int updateRes(const void* data, int size) override;
  int saveRes(char* buf, int len, int& outLen) override;
  void* getInnerRes() const override { return fsaRes_.get(); }
  int getResLanguageType() override { return languageType_; }

  // Binds the tables (`g2p` may be null); binding again replaces them.
  void setRes(void* wordSyms, void* triphoneSyms, void* g2p);
  // Byte size of the saved form of the compiled network.
  int get_fsa_res_size() const;
  // Most word pairs (a word that can end at a word-level node times a word
  // that can begin there, the sentence start and end counted as words, and
  // the neighbours inside each slot word of several words) the compile
  // expands; a grammar past it is refused before anything is built.
  static constexpr uint64_t kMaxWordPairs = 4000000;
  // The compile's budget, which keeps every grammar it takes within a few
  // seconds and a few hundred megabytes: the word arcs of the epsilon-free
  // word network (countWordArcs, counted from the net lines and the slot
  // sizes before anything is built), the phone nodes (phoneNodesAtLeast,
  // counted before the phone network is built; the expansion stops there
  // too) and the triphone nodes (triphoneNodesNeeded, counted before the
  // triphone network is built). A grammar past one is refused with 15209.
  static constexpr uint64_t kMaxWordArcs = 300000;
  static constexpr uint64_t kPhoneNodeBudget = 600000;
  static constexpr uint64_t kTriphoneNodeBudget = 800000;
  // A slot's size for the count: its entries, and the words they hold (an
  // entry of several lexicon words is a chain of them).
  struct SlotSize {
    uint64_t entries = 0;
    uint64_t words = 0;
  };

  // Compiles a parsed grammar text into the word, phone and triphone
  // networks. Net-line words are looked up in the lexicon in any case
  // (inLexiconAnyCase). A net-line word that is not in the lexicon is spelt
  // from the lexicon words
  // it is made of, with a WARNING; one that cannot be spelt so refuses the
  // grammar (15210, with an ERROR naming the word and its line). 0, 15106
  // (cycle, back edge into node 0, unreachable line, node number out of
  // range), 15216 (a slot line whose slot is missing or empty), 15210 (a word
  // that cannot be spelt), 15209 (more than kMaxWordPairs word pairs or
  // kMaxWordArcs word arcs, or a phone or triphone network of more nodes than
  // the budget, or a node of more out-arcs than it can hold, the counts taken
  // before each network is built: countWordArcs, phoneNodesAtLeast,
  // triphoneNodesNeeded) or 15208 (epsilon run too long, or an id beyond the
  // packed network's fields).
  int buildFsaNet(Fsa_res_loader& parser, FSA_LANGUAGE_TYPE language);
  // The word pairs of the net lines `lines` (see kMaxWordPairs), a slot line
  // counting the entries of `slots[label hash]` as the words that begin and
  // end there, and the neighbours inside its entries; saturates at
  // UINT64_MAX.
  static uint64_t countWordPairs(const std::vector<NetBlockLine>& lines,
                                 const std::unordered_map<uint64_t, SlotSize>& slots);
  // The word arcs of the epsilon-free word network the net lines `lines`
  // expand to (see kMaxWordArcs): a line of k lexicon words (`pieces[i]`, a
  // slot line the words of all its entries) is a chain of k arcs whose first
  // arcs (one, or a slot's entries) epsilon removal copies to every node
  // whose "-" lines reach the line's from-node; one arc more for every node
  // no line leaves (the sentence end). Saturates at UINT64_MAX.
  static uint64_t countWordArcs(const std::vector<NetBlockLine>& lines,
                                const std::unordered_map<uint64_t, SlotSize>& slots,
                                const std::vector<uint64_t>& pieces);
  // Rebuilds the network from a saved image ("FSABIN"). 0 or 15108.
  int buildFsaNetFromSaveRes(const char* data, uint64_t size);
  // The language type a saved image records (FSA_LANGUAGE_NONE when it
  // records none, or the image is too short to tell).
  static FSA_LANGUAGE_TYPE savedLanguageType(const char* data, uint64_t size);
  // Adds the arc count, final node count and final nodes of FsaRes from its
  // nodes (the spare node is not visited).
  void recountTriphoneNet();

  // --- Word ids and pronunciations ---
  int splitWordWithWordTrie(const std::string& word, std::vector<int32_t>& wordIds, bool& notFound,
                            bool convertDigits);
  int getOneWordPhoneList(const std::string& word, std::vector<int32_t>& wordIds, bool& notFound);
  int get_wordid_list(const std::string& word, std::vector<int32_t>& wordIds, bool& notFound,
                      int flagA, int flagB, bool extend);
  int get_phonelist_from_dict(const std::vector<int32_t>& wordIds,
                              std::vector<PronunciationList>& lists);
  int get_phonelist_from_dict(const std::string& word, std::vector<PronunciationList>& lists);
  int get_phonelist_from_g2p(const std::string& word, std::vector<PronunciationList>& lists,
                             const std::vector<int32_t>& wordIds);
  int get_phone_list(const std::string& word, std::vector<PronunciationList>& lists,
                     std::vector<int32_t>& wordIds, bool extend);
  int get_phone_list(PronunciationList& prons, int& count, int32_t wordId);
  int get_oneword_phone_array(const std::vector<int32_t>& wordIds,
                              const std::vector<PronunciationList>& lists,
                              std::vector<std::vector<PhoneInfo>>& phoneArrays);
  void fbSplitWord(Fsa_res_loader& loader);

  // --- Word-level network (compile stages 1 to 5) ---
  // True when every net line is reached from grammar node 0, no line leads
  // back into node 0 and the lines hold no cycle.
  static bool verifyFsacircle(std::vector<NetBlockLine> netLines);
  // Adds one word to a slot's list: 1 taken, 0 ignored (already in the slot,
  // a piece missing, 32 pieces or more).
  // A word not in the lexicon that is taken, or left out for a missing
  // piece, is logged with a WARNING naming `slotName` (when given).
  // `written` is the entry as written in the list (the word when null): an
  // entry the slot has (entryKey) is kept once, as first written, with a
  // WARNING; every entry left out is noted in droppedEntries().
  int addOneWord2Slot(uint64_t slotHash, OneSlot* list, const std::string& word, int& slotWordCount,
                      int level, const std::string* slotName = nullptr,
                      const std::string* written = nullptr);
  // Entries the last compile or update left out, with the reason.
  const std::vector<DroppedSlotEntry>& droppedEntries() const { return droppedEntries_; }
  // Resource parameters that read them: "slot_dropped" gives one line per
  // entry, "SLOT<TAB>ENTRY<TAB>REASON" (control bytes shown as blanks),
  // "slot_dropped_size" the bytes that text takes with its NUL.
  static constexpr const char* kDroppedParam = "slot_dropped";
  static constexpr const char* kDroppedSizeParam = "slot_dropped_size";
  std::string droppedText() const;
  // The word-level node of a grammar node, made on first use.
  int oldNode2NewNodeForWordNetBuild(int grammarNode, std::vector<FsaNetNode>& net,
                                     std::unordered_map<int32_t, int32_t>& nodeMap);
  // A chain of arcs for `wordIds` from `from` to `to`: 0, or 15208 when empty.
  int addWordStr2WordNet(int from, int to, const std::vector<int32_t>& wordIds,
                         std::vector<FsaNetNode>& net,
                         std::unordered_map<int32_t, int32_t>& nodeMap, uint8_t slotIndex,
                         int weight);
  // Every word of a slot as a chain from `from` to `to`: 0, or 15216.
  int addOneSlot2WordNet(int from, int to, uint64_t slotHash, std::vector<FsaNetNode>& net,
                         std::unordered_map<int32_t, int32_t>& nodeMap);
  // The epsilon-free pooled network of `net`: 0, or -1 for a run of more
  // than 15 epsilon arcs in a row in the part node 0 reaches.
  int removeEpsionArcFromWordNet(std::vector<FsaNetNode>& net,
                                 std::vector<tagFsaWordNetNode>& nodes, int epsilonId,
                                 FixElementMemPool<tagFsaWordNetArc>* pool);
  // Merges nodes with equal incoming, then equal outgoing arc multisets.
  // `mergeMap` maps every node a merge removed to its final survivor; the
  // slot boundary map follows every merge.
  void mergeWordLevel(std::vector<tagFsaWordNetNode>& nodes,
                      FixElementMemPool<tagFsaWordNetArc>* pool,
                      std::unordered_map<int32_t, int32_t>& mergeMap);
  // Replaces `out` by the compact form of `nodes`; always 0.
  static int save_wordnet(std::vector<tagFsaWordNetNode>& nodes, std::vector<WordNetNodeMin>& out);

  // --- Slot context tables ---
  // Records the lines that leave grammar node `node`, as seen from `left`,
  // following epsilon lines to their end. Always 0.
  int get_slot_lr_node(Fsa_res_loader* grammar, int left, int node);
  // The left- and right-neighbour tables from the slot neighbour table.
  int get_slot_left_and_right_slot();

  // --- Slot update (a compiled grammar takes new words into one slot) ---
  // Word stage: chains of the new words between the slot's word-level
  // border nodes, then the word net rebuilt and merged. 0 or 15316.
  int update_wordnet(const Fsa_res_loader& loader);
  // Whether a parsed update text names its slot (slot-block form): 0 it
  // does not, -1 it names one slot of the grammar in every statement, else
  // the code (15308 for statements of several slots or of both forms, 15114
  // for a slot the grammar lacks), logged.
  int takeNamedSlot(const Fsa_res_loader& parser) const;
  int init_wordnet(std::vector<tagFsaWordNetNode>& nodes,
                   FixElementMemPool<tagFsaWordNetArc>* pool);
  int merge_wordnet_new(std::vector<tagFsaWordNetNode>& nodes,
                        FixElementMemPool<tagFsaWordNetArc>* pool);
  int clean_wordnet(std::vector<tagFsaWordNetNode>& nodes);
  // Working triphone network: made from the compiled one, folded, compacted
  // and written back. Each returns 0.
  int transform_triphone_net(std::vector<TriphoneNodeMerge>& net,
                             FixElementMemPool<TriphoneArcMerge>* pool);
  int merge_triphone_net(std::vector<TriphoneNodeMerge>& net);
  int clean_net(std::vector<TriphoneNodeMerge>& net);
  int clean_triphone_net(std::vector<TriphoneNodeMerge>& net);
  // Exact identity of an entry or exit record of new words: two phones, two
  // labels, weight share, and a number of its own for two-phone words.
  typedef std::tuple<int32_t, int32_t, int32_t, int32_t, int16_t, int32_t> RecordKey;
  typedef std::map<RecordKey, UpdateNetInfo> UpdateRecords;
  // Triphone stage: the pronunciations of the new words joined to the slot's
  // border contexts, then three folding passes and compaction. Always 0.
  int update_triphone_net(const Fsa_res_loader& loader, std::vector<TriphoneNodeMerge>& net,
                          FixElementMemPool<TriphoneArcMerge>* pool);
  // Phone arrays of a new word: 0, -1 for a word the slot has, 15208 for a
  // word without a pronunciation.
  // `written`: the entry as written, when the update text gave it.
  int word2phone(const std::string& word, std::unordered_set<uint64_t>& hashes,
                 std::vector<std::vector<PhoneInfo>>& out, bool extend,
                 const std::string* written = nullptr);
  int insert_to_curslot_triphone_net(UpdateRecords& entries, UpdateRecords& exits,
                                     std::vector<TriphoneNodeMerge>& net,
                                     FixElementMemPool<TriphoneArcMerge>* pool,
                                     const std::vector<std::vector<PhoneInfo>>& prons, int eps,
                                     int weight);
  int insert_slot_to_triphone_net(UpdateRecords& entries, UpdateRecords& exits,
                                  std::vector<TriphoneNodeMerge>& net,
                                  FixElementMemPool<TriphoneArcMerge>* pool);
  int add_outarc_for_a_node(int from, int& to, int left, int centre, int right, int label,
                            std::vector<TriphoneNodeMerge>& net,
                            FixElementMemPool<TriphoneArcMerge>* pool, int weight);
  int add_arc_between_two_node(int from, int to, int left, int centre, int right, int label,
                               std::vector<TriphoneNodeMerge>& net,
                               FixElementMemPool<TriphoneArcMerge>* pool, int weight);
  uint32_t updateSlotIndex() const { return updateSlotIndex_; }

  // --- State read by the compile, the update and tests ---
  void setCompileOptions(const FsaCompileOptions& options) { compileOptions_ = options; }
  const FsaCompileOptions& compileOptions() const { return compileOptions_; }
  void setLanguageType(FSA_LANGUAGE_TYPE type) { languageType_ = type; }
  void setDependencyDigest(const char* digest) { dependencyDigest_ = digest; }
  const char* dependencyDigest() const { return dependencyDigest_; }
  const char* updateSlotName() const { return updateSlotName_; }
  uint64_t updateSlotKey() const { return updateSlotKey_; }
  const WordSymsRes* wordSyms() const { return wordSyms_; }
  const TriphoneSymsBase* triphoneSyms() const { return triphoneSyms_; }
  const G2pRes* g2p() const { return g2p_; }
  FsaRes* fsaRes() { return fsaRes_.get(); }
  int32_t extendWordCounter() const { return extendWordCounter_; }
  void setExtendWordCounter(int32_t v) { extendWordCounter_ = v; }
  int32_t silPhoneId() const { return silPhoneId_; }
  int32_t silTriphoneId() const { return silTriphoneId_; }
  int32_t blankTriphoneId() const { return blankTriphoneId_; }

  // Slot name hash -> hashes of the slot's words (the compile fills it).
  std::unordered_map<uint64_t, std::unordered_set<uint64_t>> wordHashTable;
  // Label hash -> the grammar node pairs it stands between, in the order
  // they were found (not made unique).
  std::unordered_map<uint64_t, std::vector<tagSlotLeftRightNode>> slotLRNodeTable;
  // Grammar node of a slot line's end -> its word-level node (later its
  // phone-level node).
  std::unordered_map<int32_t, int32_t> slotBoundaryMap;
  // Label hash -> the label hashes that can stand directly before / after it.
  std::unordered_map<uint64_t, std::unordered_set<uint64_t>> leftSlotHash;
  std::unordered_map<uint64_t, std::unordered_set<uint64_t>> rightSlotHash;
  // Slot name hash -> (index of its first slot block, its word list). The
  // word lists live only during the compile; the indexes stay.
  std::unordered_map<uint64_t, std::pair<uint8_t, OneSlot*>> slotTable;

  // --- Phone-level network (compile stage after the compact word net) ---
  // Expands the merged word-level network into phone arcs (one chain per
  // pronunciation, shared prefixes, a silence-ended variant of word ends),
  // fills `phoneNodes`, `inArcSets` and the out-arc sets, and turns the slot
  // boundary map into phone nodes (the border phone nodes). Word arcs are
  // visited in sorted order, so numbering is the same on every platform.
  // 0, or 15208 when a phone id, phone node id or label is beyond what the
  // arc-sharing keys hold.
  int expandWordLevelNet2PhoneLevelNet(int32_t epsilonId, int32_t silencePhoneId,
                                       std::vector<tagFsaWordNetNode>& wordNodes,
                                       std::vector<tagFsaPhoneNetNode>& phoneNodes,
                                       std::vector<PhoneArcSet>& inArcSets);
  // Folds nodes with equal out-arcs (10 passes from the right). Candidates are
  // grouped by node key; only nodes whose out-arc multisets are equal fold.
  void mergePhoneLevelNet(std::vector<tagFsaPhoneNetNode>& phoneNodes,
                          std::vector<PhoneArcSet>& inArcSets);
  // Most phone nodes the phone-level expansion can number (the width of a
  // node id in its arc-sharing keys).
  static constexpr int64_t kMaxPhoneNodes = int64_t(1) << 22;
  // A lower bound on the phone nodes expandWordLevelNet2PhoneLevelNet creates
  // for the merged word network `wordNodes`, counted without building them:
  // the three opening nodes, a node for every word node reached from word
  // node 0, and at every reached word node one node per distinct proper
  // prefix of the pronunciations of its out-arcs (up to a silence phone) and
  // one per distinct word and pronunciation ending a word there (the silence
  // variant's node before its silence). Never more than the expansion
  // builds, so a network it puts past kMaxPhoneNodes cannot be built.
  uint64_t phoneNodesAtLeast(const std::vector<tagFsaWordNetNode>& wordNodes,
                             int32_t silencePhoneId);
  // The triphone nodes expandPhoneLevelNet2TriphLevelNet numbers for the
  // out-arc sets `outs` of a folded phone network: nodes 0 and 1, and one per
  // pair of consecutive phone arcs after the opening silence arc 1 -> 2
  // (each arc leaving node 1 or a node reached from node 2, with each out-arc
  // of its target). Exactly the expansion's count when it succeeds;
  // saturates at UINT64_MAX.
  static uint64_t triphoneNodesNeeded(const std::vector<PhoneArcSet>& outs);

  // --- Triphone-level network (last compile stage) ---
  // Fills the left-node and right-node slots from the slot neighbour table. 0.
  int get_phonenet_info();
  // Builds the triphone network into FsaRes from the out-arc sets, with the
  // pair map, border triphone nodes, border identifiers and border contexts.
  // 0, or 15208 when a node id, triphone id, label or arc count does not fit
  // its packed field.
  int expandPhoneLevelNet2TriphLevelNet(int32_t startLabel);
  // Adds the arc count, final node count and final nodes of FsaRes (the spare
  // node is not visited).
  void getTriphoneNetOutArc_finalNodeCount();

  // Phone arcs of the phone-level network; they outlive the compile because
  // the border identifiers point at them.
  std::unique_ptr<FixElementMemPool<tagFsaPhoneNetArc>> phoneArcPool;
  // Out-arc set of each phone node, by phone node id.
  std::vector<PhoneArcSet> phoneArcSets;
  // Phone nodes at slot borders.
  std::unordered_set<int32_t> borderPhoneNodes;
  // Key of an ordered pair of phone arcs -> triphone node id.
  std::unordered_map<uint64_t, int32_t> pairMap;
  // Phone node id -> triphone nodes whose leaving arc ends there.
  std::unordered_map<int32_t, std::unordered_set<int32_t>> borderTriphoneNodes;
  // Phone node id -> keys of the slots that begin there / end there.
  std::unordered_map<int32_t, std::unordered_set<uint64_t>> leftNodeSlots;
  std::unordered_map<int32_t, std::unordered_set<uint64_t>> rightNodeSlots;
  // Slot key -> triphone contexts at the slot's left / right border.
  std::unordered_map<uint64_t, TriNetInfoSet> leftBorderContexts;
  std::unordered_map<uint64_t, TriNetInfoSet> rightBorderContexts;

 private:
  FsaNet(const FsaNet&) = delete;
  FsaNet& operator=(const FsaNet&) = delete;

  // Lays the saved image out into `buffer` (at most `capacity` bytes), or
  // only measures it when `buffer` is null. Returns the image size.
  uint64_t layoutSaveImage(char* buffer, uint64_t capacity, bool* overrun) const;
  // Slot update helpers.
  void addWorkArc(std::vector<TriphoneNodeMerge>& net, TriphoneArcMerge* a, int32_t from);
  void rebuildInArcs(std::vector<TriphoneNodeMerge>& net);
  NodeHash* newNodeHash();
  // Triphone of (left, centre, right) with the compile's fall-backs; a
  // negative `left` asks for the silence triphone (the network's last arc).
  int32_t updateTriphone(int left, int centre, int right) const;
  int16_t updateWeight(int32_t triphone, int32_t share) const;
  int32_t derivedShare(const TriphoneArcMerge* a) const;
  int32_t newWorkNode(std::vector<TriphoneNodeMerge>& net);
  bool reusable(const std::vector<TriphoneNodeMerge>& net, const TriphoneArcMerge* a,
                int32_t triphone, int32_t label, int16_t weight) const;
  void newWorkArc(std::vector<TriphoneNodeMerge>& net, FixElementMemPool<TriphoneArcMerge>* pool,
                  int32_t from, int32_t to, int32_t triphone, int32_t label, int16_t weight);

  // --- Slot entries as written (grammars without a UTF-8 language) ---
  // Whether `written` takes the written-entry path: Latin text (ASCII, and
  // UTF-8 letters with diacritics) with an ASCII letter or digit, in a
  // grammar read as GBK (no language statement, main or dialect). Other
  // entries (GBK words, the UTF-8 languages' scripts) take the filtered word.
  bool writtenEntry(const std::string& written) const;
  // Whether the lexicon holds the English number words that digit runs are
  // spelt in.
  bool spellsDigits() const;
  // The pronunciations of one lexicon word of an entry (fsa_entry::
  // lexicon_words): whole, without its apostrophes, by letter-to-phone, or
  // from its maximum-match pieces. False when it has none.
  // `spelt` (when given) says how, when not whole: its pieces, or that
  // letter-to-phone made it.
  bool lexiconWordPronunciations(const std::string& word, PronunciationList& out,
                                 std::string* spelt);
  // The pronunciations of one written piece: the cross product (at most
  // kMaxCrossProduct) of its lexicon words'. False, with the word that has
  // none in `missing`, when a word cannot be pronounced.
  // `spelt` (when given) is appended the piece's words as they are said.
  bool writtenPiecePronunciations(const std::string& piece, PronunciationList& out,
                                  std::string* missing, std::string* spelt);
  // The word ids of a written entry, one per blank-separated piece: a piece
  // that is a lexicon word as written takes its id, any other an extended
  // word whose text is the piece (stored when `store`). 0, or 15208 with the
  // reason in `why` when a piece cannot be pronounced or the entry holds no
  // word or too many; then no id is taken.
  // `spelt` (when given): the lexicon words the entry is said as, when a
  // word of it is not in the lexicon whole; else empty.
  int writtenEntryIds(const std::string& written, std::vector<int32_t>& wordIds, std::string* why,
                      bool store, std::string* spelt = nullptr);
  // Pronunciations of an extended word of a written entry. False for other
  // extended words (their text is pronounced as the filtered word was).
  bool extendWordPronunciations(const std::string& text, PronunciationList& out);
  // The hash under which an entry is kept once in its slot.
  uint64_t entryKey(const std::string& written, const std::string& filtered) const;
  bool entryKnown(const std::unordered_set<uint64_t>& hashes, const std::string& written,
                  const std::string& filtered) const;

  // Whether the lexicon holds the word `text` as written (its id in `id`).
  bool inLexicon(const char* text, uint64_t length, int32_t* id) const;
  // The same, or else in lower case (fsa_case::lower), the case of the
  // lexicon's words: a net-line word whatever case the grammar writes it in.
  // (A slot word the lexicon does not hold as written becomes an extended
  // word, which keeps its text and is pronounced from its lower case.)
  bool inLexiconAnyCase(const char* text, uint64_t length, int32_t* id) const;
  // Whether the grammar's text is UTF-8 (otherwise GBK): by its language.
  bool utf8Text() const;
  // The lexicon words that word ids stand for, for messages: their texts
  // joined by blanks (an extended word by the pieces its pronunciation is
  // taken from).
  std::string spelling(const std::vector<int32_t>& wordIds);
  // The split of `word` as splitWordWithWordTrie makes it; `pieces` counts
  // every piece, found or not. When a piece of the word as written is no
  // lexicon word, its lower-case form is split instead, if every piece of
  // that is a lexicon word.
  int splitWord(const std::string& word, std::vector<int32_t>& wordIds, bool& notFound,
                bool convertDigits, int* pieces);
  // One split of a text: the splitter's output, its pieces, each piece's
  // word id (-1: no lexicon word) and the count of those missing.
  struct SplitPieces {
    std::string text;
    std::vector<std::string> parts;
    std::vector<int32_t> ids;
    size_t missing = 0;
  };
  SplitPieces splitPieces(const std::string& text, bool convertDigits) const;
  // The lexicon pronunciations of one word id, in stored order.
  void dictPronunciations(int32_t wordId, PronunciationList& list) const;
  // Makes `product` every pronunciation of it followed by one of `piece`,
  // in order, the first kMaxCrossProduct of them.
  static void crossAppend(PronunciationList& product, const PronunciationList& piece);
  // One list per id, whatever the number of ids (keeps lists and ids aligned).
  void appendDictLists(const std::vector<int32_t>& wordIds, size_t from,
                       std::vector<PronunciationList>& lists) const;
  // Registers an extended word; returns its id.
  int32_t addExtendWord(const std::string& text, bool store);

  typedef std::unordered_map<uint64_t, tagFsaPhoneNetArc*> PhoneArcMap;
  // Adds one pronunciation of a word arc leaving `fromWordNode`. 0 or 15208.
  int expandArc2PhoneLevelNet(int32_t fromWordNode, std::vector<int16_t> phones, int16_t extraPhone,
                              int32_t interiorLabel, bool appendExtra,
                              const tagFsaWordNetArc& wordArc,
                              std::vector<tagFsaWordNetNode>& wordNodes,
                              std::vector<tagFsaPhoneNetNode>& phoneNodes, PhoneArcMap& arcMap,
                              int32_t weight);
  // A fresh phone arc from the phone arc pool.
  tagFsaPhoneNetArc* newPhoneArc(int32_t from, int32_t to, int32_t phone, int32_t label,
                                 int32_t weight, int32_t slot);
  // Appends a phone node; 15208 when the node ids would pass the sharing keys.
  static int newPhoneNode(std::vector<tagFsaPhoneNetNode>& phoneNodes, int32_t* id);
  // Triphone id of (left, centre, right), falling back to (sil, centre, sil)
  // and then to the silence triphone.
  int32_t triphoneOf(int32_t left, int32_t centre, int32_t right) const;
  // Cost of a triphone arc carrying `triphoneId` for a phone arc of weight
  // `phoneWeight`, held to the int16 range.
  int16_t triphoneArcWeight(int32_t triphoneId, int16_t phoneWeight) const;
  // One folding pass over the node-key groups.
  void doMergePhoneLevelNetfromRight2Left(std::vector<uint8_t>& flags,
                                          std::vector<uint64_t>& changedKeys,
                                          std::map<uint64_t, std::vector<int32_t>>& groups,
                                          std::vector<tagFsaPhoneNetNode>& phoneNodes,
                                          std::vector<PhoneArcSet>& inArcSets);

  void noteDropped(const std::string* slot, const std::string& entry, const std::string& reason);
  std::vector<DroppedSlotEntry> droppedEntries_;
  // Stand-in entries of empty slots while a compile runs (their extended
  // word ids), and how they are pronounced and cut off.
  std::unordered_set<int32_t> standInIds_;
  Pronunciation standInPronunciation() const;
  void cutStandIns(int32_t epsilonId);
  bool spelledOut_ = false;  // a word of the entry being resolved is not whole in the lexicon
  // (slot hash, entry key) -> the entry as first written, while a compile
  // or an update runs.
  std::map<std::pair<uint64_t, uint64_t>, std::string> entrySpelling_;

  char updateSlotName_[kSlotNameSize];
  uint32_t updateSlotIndex_;
  uint64_t updateSlotKey_;
  const char* dependencyDigest_;
  const WordSymsRes* wordSyms_;
  const TriphoneSymsBase* triphoneSyms_;
  const G2pRes* g2p_;
  std::unique_ptr<Fst_g2p> g2pConverter_;
  int32_t extendWordCounter_;
  std::unique_ptr<FsaRes> fsaRes_;
  int32_t silPhoneId_;
  int32_t silTriphoneId_;
  int32_t blankTriphoneId_;
  FSA_LANGUAGE_TYPE languageType_;
  // The first node a slot update made (nodes below it were there before).
  int32_t firstUpdateNode_ = 0;
  FsaCompileOptions compileOptions_;
  // Net-line numbers by from-node, in file order, of the grammar being
  // compiled (read by get_slot_lr_node).
  const Fsa_res_loader* lineIndexOf_ = nullptr;
  std::vector<std::vector<int32_t>> lineIndex_;
};
