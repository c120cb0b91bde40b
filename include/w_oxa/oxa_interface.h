// OxaInterface: the engine manager that wOxaInitialize hands out. It creates
// sessions, adds and manages model resources and holds the engine-wide
// parameters. Every operation returns 0 or a result code.
// Sessions run in parallel, each from one thread at a time; wOxaCreate and
// wOxaDestroy may be called from any thread, several at once. A wOxaDestroy
// while another thread is inside a call on that session waits for the call
// to return; calls that begin after it are refused with 10012.
#pragma once

#include <cstdint>

#include "w_oxa/oxa_inst_base.h"
#include "w_oxa/oxa_types.h"

class OxaInterface {
 public:
  virtual ~OxaInterface() {}
  virtual int wOxaCreate(OxaInstBase** ppOxaInst) = 0;
  virtual int wOxaDestroy(OxaInstBase* pOxaInst) = 0;
  // Adds a resource under `resKey` (its type name, such as "MLP_XN", "WFST"
  // or "FSA", and an id of the caller's choosing), by which sessions name it.
  // `szRes`: the file's path, or with "FromMemory" the data's address.
  // `option`: "FromFile" (read the file now), "FromFileNonLoad" (the same,
  // refused for "MLP_VAD") or "FromMemory" (the engine keeps copies of what
  // it needs; an "MLP_XN" buffer is deciphered in place). `offset`: where the
  // resource starts in the file (not used from memory). `nLen`: its length in
  // bytes, not 0. `deps`/`nDeps`: the resources it depends on (nullptr and 0
  // for none; a grammar names the one network resource whose word tables it
  // is compiled against). `skip`: bytes at the start of the stored resource
  // that loading passes over, usually 0. A refused resource is not added.
  virtual int wOxaResourceAdd(OxaResSet& resKey, const char* szRes, const char* option,
                              uint32_t offset, uint32_t nLen, OxaResSet* deps, int nDeps,
                              int skip) = 0;
  // Deletes a resource: refused (15011) while a started session holds it,
  // another resource depends on it or a call on it is under way, so
  // dependents go first. Resources are deleted before the engine is brought
  // down. A session started afterwards on a set naming a deleted grammar
  // fails (10009): it never listens without a grammar it names.
  virtual int wOxaResourceDelete(OxaResSet& resKey) = 0;
  // Changes a loaded grammar ("FSA" or "FSABIN"; other types 15006). `nLen`
  // bytes (not 0) from memory at `address`, or from the file `address` at
  // `offset` (a file or region that cannot be read: 10014). By `option`:
  //
  // "FromMemory", "FromFile": a slot update. It adds the words of an update
  //   text ("Eric Palmer|Zoe Martin;", docs/grammar.md) to the slot chosen
  //   before with wOxaResourceSetParameter(key, "slot_name", slot). Updates
  //   only add: words the slot holds are skipped, none is removed. The slot
  //   chosen is kept per calling thread: choose and update from the same
  //   thread; calls of several threads on one grammar wait their turn, and
  //   each update lands in the slot its own thread chose. Refused while a
  //   started session holds the grammar (15011): update between a wOxaStop
  //   and the next wOxaStart, or replace the grammar. A wOxaStart that
  //   meets an update waits for it and starts on the updated grammar.
  //   Codes: 15316 no slot chosen; 15108 the text does not parse; 15308 the
  //   lexicon lacks its word marks; 15009 the key is not loaded.
  // "ReplaceFromMemory", "ReplaceFromFile": a whole new grammar (a grammar
  //   text for "FSA", a saved grammar for "FSABIN") in the place of the one
  //   loaded, removals included, also while sessions listen. It is compiled
  //   beside the one in use, on the resources that one depends on; then
  //   each session takes it at its next wOxaStart, sessions already started
  //   finish their utterance on the old one, and the old one is freed when
  //   the last of them stops. On failure (the compile's code, as
  //   wOxaResourceAdd gives it; 15009 the key is not loaded) the grammar in
  //   use stays as it was. The slot each thread chose stays chosen.
  // Any other option: 10006.
  virtual int wOxaResourceUpdate(OxaResSet& resKey, const char* address, uint32_t offset,
                                 uint32_t nLen, const char* option) = 0;
  // Writes a grammar's compiled form (an "FSABIN" resource) into `pDst`
  // (`maxLen` bytes; 15110 when it does not fit: ask its size first with
  // the parameter "FSA_para_res_size"). Waits for a change under way.
  virtual int wOxaResourceSave(OxaResSet& resKey, char* pDst, int maxLen, int& outLen) = 0;
  // Per-resource parameters. "slot_name" (a grammar): the slot the calling
  // thread's next slot updates go to; 15114 when the grammar has no such
  // slot (the choice is then unchanged). "res_encrypt_key": the key of a
  // resource added later from memory. Others: 15113 (a grammar), 15013.
  virtual int wOxaResourceSetParameter(OxaResSet& resKey, const char* param, const char* value) = 0;
  // "FSA_para_res_size"/"FSABIN_para_res_size": the byte size of a
  // grammar's saved form, as text; "is_res_exist": "1" or "0". A buffer
  // too small for the text and its NUL: 15110 (15010 for "is_res_exist").
  virtual int wOxaResourceGetParameter(OxaResSet& resKey, const char* param, char* value,
                                       int nLen) = 0;
  // Engine-wide settings: the decoder's (wdec_param_*), the resource
  // manager's (wres_param_*), post-processing's (wpostproc_param_*) and the
  // log level (wlog_param_log_level). A session's own settings go through
  // OxaInstBase::wOxaSetParameter.
  virtual int wOxaSetParameter(const char* param, const char* paramValue) = 0;
  virtual int wOxaGetParameter(const char* param, char* paramValue, int nLen) = 0;
};
