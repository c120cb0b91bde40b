// update_cycle.h: how an application keeps a slot list (its contacts) up to
// date while its sessions listen on other threads. docs/engine.md shows this
// file as it is; the engine's tests run it.
#pragma once

#include <cstdint>
#include <string>

#include "w_oxa/w_oxa.h"

// The contact list changed. `grammar` is the grammar's key, which every
// session names at each wOxaStart; `wholeGrammar` the grammar text with the
// whole new list (docs/grammar.md); `added` the names added since the last
// change as an update text ("Eric Palmer|Zoe Martin;"), empty when the
// change is no mere addition (a name removed or renamed).
//
// An addition goes in place as a slot update: quick, but refused (15011)
// while a started session holds the grammar. Anything else, and an addition
// that meets a listening session, sends the whole grammar: the engine
// compiles it beside the one in use and puts it in its place. Sessions
// listening finish their utterance on the old list; each takes the new one
// at its next wOxaStart, and the old one is freed when the last of them
// stops. On any failure the grammar in use stays as it was.
inline int change_contacts(OxaInterface* oxa, OxaResSet grammar, const char* slot,
                           const std::string& wholeGrammar, const std::string& added) {
  if (!added.empty()) {
    int rc = oxa->wOxaResourceSetParameter(grammar, "slot_name", slot);
    if (rc == 0)
      rc = oxa->wOxaResourceUpdate(grammar, added.data(), 0, uint32_t(added.size()), "FromMemory");
    if (rc != 15011) return rc;  // 0: added; otherwise the update's fault
  }
  return oxa->wOxaResourceUpdate(grammar, wholeGrammar.data(), 0, uint32_t(wholeGrammar.size()),
                                 "ReplaceFromMemory");
}

// One utterance of a listening thread: the same keys at every start, so the
// session takes whatever list is in place then. Returns wOxaStart's code
// (never 0 without every grammar of `keys`), or the first failing call's.
inline int listen_once(OxaInstBase* session, const OxaResSet* keys, int count,
                       const std::string& pcm, std::string* htk) {
  htk->clear();
  int rc = session->wOxaStart(keys, count);
  if (rc != 0) return rc;
  for (size_t at = 0; rc == 0 && at < pcm.size(); at += 640) {
    const size_t n = pcm.size() - at < 640 ? pcm.size() - at : 640;
    rc = session->wOxaWrite(pcm.data() + at, int(n), OXA_AUDIO_CONTINUE);
  }
  if (rc == 0) rc = session->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST);
  OxaResult_* result = nullptr;
  if (rc == 0) rc = session->wOxaGetResult(&result, "htk");
  if (rc == 0 && result != nullptr && result->count > 0) *htk = result->elements[0].value;
  const int stopped = session->wOxaStop();
  return rc != 0 ? rc : stopped;
}
