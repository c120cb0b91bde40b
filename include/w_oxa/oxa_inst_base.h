// OxaInstBase: the interface of one recognition session, handed out by the
// manager's wOxaCreate. Every operation returns 0 or a result code.
#pragma once

#include "w_oxa/oxa_types.h"

class OxaInstBase {
 public:
  virtual ~OxaInstBase() {}
  // Session parameters; setting is refused while started (10005). The
  // session starts from the [oxa] settings of oxa.cfg and returns to them at
  // every wOxaStop. woxa_param_language_type (0..12; 1 for English, words
  // with blanks between them; 0, Chinese in GBK; after every stop the type
  // of [oxa], 0 when it gives none),
  // woxa_param_result_separator (the text between the words of a result),
  // woxa_param_character_encoding ("utf-8" or "gbk" for result texts).
  virtual int wOxaSetParameter(const char* name, const char* value) = 0;
  virtual int wOxaGetParameter(const char* name, char* value, int len) = 0;
  // Starts an utterance on `count` loaded resources, holding each until
  // wOxaStop. A grammar named takes its current content: a start that meets
  // a slot update of it waits for the update; after a replacement
  // (wOxaResourceUpdate "Replace...") the new grammar. A grammar named but
  // not loaded (or being deleted) fails the start with 10009.
  virtual int wOxaStart(const OxaResSet* set, int count) = 0;
  // Ends the utterance and releases the resources (a grammar replaced
  // meanwhile is freed with the last session holding it).
  virtual int wOxaStop() = 0;
  // 16-bit PCM in blocks of any number of bytes (a block may end inside a
  // sample); `status` OXA_AUDIO_LAST marks the end of the audio.
  virtual int wOxaWrite(const char* data, int bytes, OXA_AUDIO_STATUS status) = 0;
  // Texts of the comma-separated formats stored since the previous call. They
  // stay valid until the next wOxaGetResult or wOxaStop of this session.
  // Formats: "readable" (JSON: score, words), "plain" (JSON of the
  // post-processed text), "htk" (the words one per line between <s> and
  // </s>), "pgs" (partial results), "vad", "intent". No element after the
  // last block: nothing matched.
  virtual int wOxaGetResult(OxaResult_** result, const char* formats) = 0;
};
