// DecResBinding: the resources a single decoder reads, bound from the entry
// list given to its start: a copy of the list (filtered by decoder kind),
// the network (WfstNet or DecFsaNetMgr), the word and triphone tables, the
// triphone-to-state map, and the personal tables handed to the hot-word
// tree. Every object is borrowed; nothing is checked about what a pointer
// points to beyond its type name. Binding is O(entries).
#pragma once

#include "dec/w_dec_api.h"

class HotTree;
class TriPhone2StateIdMap;
class TriphoneSymsBase;
class WordSymsRes;

namespace VELM_OXA {

class DecResBinding {
 public:
  // Longest entry list a decoder keeps.
  static const int kMaxEntries = 19;

  DecResBinding() { clear(); }

  // Copies the entries that fit the decoder kind (a "wfst" decoder drops
  // "FSA_NET", an "fsa" decoder "WFST_NET"; any other kind keeps all) and
  // binds them in list order, the last entry of a member winning;
  // "RES_HOTWORD" tables go to `hotTree` (ignored when it is null). 0 (also
  // for no entries, with nothing bound); 12013 for an unknown or undefined
  // type name (entries before it stay bound); 12014 for null entries with a
  // count; 12015 for more than kMaxEntries.
  int wParseRes(const tagDecResSet* entries, int n, const char* decoderNetType, HotTree* hotTree);

  // Checks a replacement list: 12011 unless `beforeFirstFrame`; 12013 for a
  // name outside "RES_MAP", "WFST_NET" and "FSA_NET"; else 0. Binds nothing.
  static int wDecUpdateDecRes(const tagDecResSet* entries, int n, bool beforeFirstFrame);

  // 0 when the network, the state map, the word table and the triphone
  // table are all bound; else 12014, logged with the first one missing.
  int check_complete() const;

  // Unbinds everything and empties the list copy.
  void clear();

  template <class T>
  T* net_as() const {
    return static_cast<T*>(net);
  }

  tagDecResSet resSet[kMaxEntries];
  int resCount;
  void* net;  // WfstNet* for the network decoder, DecFsaNetMgr* for the grammar decoder
  const WordSymsRes* wordSyms;
  const TriphoneSymsBase* triphoneSyms;
  const TriPhone2StateIdMap* stateMap;
};

// Kind of an entry's type name (WDEC_RES_TYPE), or -1 for a name the table
// lacks (logged as not defined).
int dec_res_kind(const tagDecResSet& entry);

}  // namespace VELM_OXA
