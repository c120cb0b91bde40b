// Plain records of the engine's public interface: the caller's resource key,
// the result record and its elements, the audio status and language type.
// Their layouts are part of the library's binary interface and pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

// Language type of a session (woxa_param_language_type), 0..12: 0 Chinese
// (GBK text), 1 English, 2 Russian, 3 Japanese, 4 Korean, 6 Spanish, 8
// Arabic, 11 Thai, 12 English (second variant); 5, 7, 9 and 10 select no
// language-specific processing. Every type but 0 carries UTF-8 text.
typedef int32_t OXA_LANGUAGE_TYPE;

// Status passed with each block of audio; OXA_AUDIO_LAST marks the last one.
// Any other value is refused (10014).
typedef int32_t OXA_AUDIO_STATUS;
const OXA_AUDIO_STATUS OXA_AUDIO_CONTINUE = 0;
const OXA_AUDIO_STATUS OXA_AUDIO_LAST = 2;

// The caller's resource key: an id and a NUL-terminated type name.
struct OxaResSet {
  int32_t nResID;
  char szResType[16];
};

// One result text.
struct OxaResultElem_ {
  const char* key;    // always "result"
  const char* type;   // the format name ("htk", "readable", "pgs", "plain", "vad", "intent")
  const char* value;  // the text, or the cipher block when encryption is on
  int32_t index;      // the text's index within the utterance
  int64_t reserved;   // 0
};

// What wOxaGetResult hands out: the session state and the elements.
struct OxaResult_ {
  // 0 decoding, 1 a speech end was reached (without voice activity detection:
  // 60 s of audio, the longest utterance), 2 the last block was handled
  int32_t status;
  OxaResultElem_* elements;
  int32_t count;
};

static_assert(sizeof(OxaResSet) == 20, "OxaResSet stride is 20 bytes");
static_assert(offsetof(OxaResSet, szResType) == 4, "OxaResSet layout");
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(OxaResultElem_) == 40, "OxaResultElem_ layout");
static_assert(offsetof(OxaResultElem_, index) == 24, "OxaResultElem_ layout");
static_assert(offsetof(OxaResultElem_, reserved) == 32, "OxaResultElem_ layout");
static_assert(sizeof(OxaResult_) == 24, "OxaResult_ layout");
static_assert(offsetof(OxaResult_, elements) == 8, "OxaResult_ layout");
static_assert(offsetof(OxaResult_, count) == 16, "OxaResult_ layout");
#endif
