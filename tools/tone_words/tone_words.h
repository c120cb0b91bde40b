// The tone-word resource set: a complete, synthetic set of engine resources
// made from code, for exact end-to-end checks of recognition.
//
// Units: silence and four tones, one per band group of the interpretable
// acoustic model (hand_built_lstm_model.h: outputs 0 silence, 1..4 a tone in
// band group 1..4, 5 speech). A tone word is a sequence of 2 or 3 tone units;
// audio of a word is its units' tones back to back, words are separated by
// silence. The set:
//   acoustic.bin  "MLP_XN"  the interpretable model, enciphered under the
//                           resource manager's default model key
//   acoustic_dialect.bin    the same with the dialect pair
//   network.bin   "WFST"    the tone words in a loop (network container)
//   homophones.bin "WFST"   the same loop with homophones added
//   network_dialect.bin     network.bin with a dialect grammars' word table
//   grammar.txt   "FSA"     a command grammar over the tone words, one slot
//   vad.bin       "MLP_VAD" a voice activity model that calls every loud
//                           frame speech (segments follow loudness)
//   oxa.cfg, Kestrum.cfg    the engine's and the voice activity module's
//                           settings for this set
//   uttN.wav / uttN.txt     generated utterances and their word sequences
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tone_words {

// Sample rate of the generated audio.
constexpr int kRate = 16000;
// Length of one unit's tone, of the silence between words and around an
// utterance, in samples.
constexpr int kToneSamples = kRate / 5;      // 200 ms
constexpr int kGapSamples = kRate * 3 / 10;  // 300 ms
constexpr int kEdgeSamples = kRate / 2;      // 500 ms

// Phone names of the units (at least two bytes each); index = model output.
extern const char* const kUnitNames[5];

struct ToneWord {
  const char* text;
  std::vector<int> units;  // tone units 1..4, no unit twice in a row
};

// The vocabulary of the network, in word-table order after "-" (word 0, the
// empty word), "<s>" and "</s>" (words 1 and 2, spelled as silence).
const std::vector<ToneWord>& vocabulary();
// The vocabulary, then words that sound like two of its words ("alfa" as
// "alpha", "juliet" as "juliett"), then the hot-word marker (no units, last
// in the word table, as rescoring expects).
const std::vector<ToneWord>& homophone_vocabulary();
// Words of the grammar slot as the grammar text lists them, and a word that
// a slot update adds (also in the vocabulary).
const std::vector<std::string>& slot_words();
const std::string& added_slot_word();
// Name of the grammar's slot.
extern const char kSlotName[];

// Centre frequency (Hz) of band group `unit` (1..4) of the model's front end.
double tone_frequency(int unit);

// The texts the writers read.
std::string triphone_name(int unit);  // "sil", "sil-t1+sil", ...
std::string triphone_list();          // "-", then one line per unit
// Word table as the network writer reads it, and the AT&T text of the word
// loop, of the vocabulary or of another list of tone words (which may hold
// homophones: words of the same units).
std::string word_list();
std::string word_list(const std::vector<ToneWord>& words);
std::string network_att();
std::string network_att(const std::vector<ToneWord>& words);
std::vector<int16_t> state_map();
// The spelling of each toned unit (a unit's phone name ends in its tone
// digit, so each unit is a syllable of the pinyin output): "t1" -> "do1", ...
std::vector<std::pair<std::string, std::string>> syllables();
std::string grammar_text();

// Resource bytes. False with the reason in `err` when a writer refuses.
bool acoustic_model(std::vector<uint8_t>* out, std::string* err);
// The model with the dialect pair (hand_built_lstm_model.h) after its six
// outputs: frames that sound a tone of unit 4 vote for the dialect grammars.
bool acoustic_model_with_dialect_pair(std::vector<uint8_t>* out, std::string* err);
bool network(std::string* out, std::string* err);
// A network of `words`; with `dialect_table` its word table is also the
// table of dialect grammars ("WORDSYMS_DIALECT"), which a dialect grammar's
// decoder needs.
bool network(const std::vector<ToneWord>& words, std::string* out, std::string* err,
             bool dialect_table = false);
bool vad_model(std::vector<uint8_t>* out, std::string* err);

std::string oxa_cfg();
std::string kestrum_cfg();

// 16 kHz mono 16-bit samples of `words` (texts of the vocabulary), or empty
// when a text is not in the vocabulary.
std::vector<int16_t> utterance(const std::vector<std::string>& words);
// The sound of one unit (kToneSamples long): the tones of the units in
// `tones` (unit 1..4, share of the full amplitude) summed; a share of 1 for
// one unit is that unit as utterance() speaks it.
std::vector<int16_t> unit_sound(const std::vector<std::pair<int, double>>& tones);
// An utterance of words given by their units' sounds, spaced as utterance()
// spaces them.
std::vector<int16_t> utterance_of(const std::vector<std::vector<std::vector<int16_t>>>& words);
// A canonical 44-byte-header WAV file of `pcm`.
std::string wav_file(const std::vector<int16_t>& pcm);
// The utterances written beside the resources.
const std::vector<std::vector<std::string>>& sample_utterances();

// Writes the whole set into `dir` (which must exist). False with the reason.
bool write_set(const std::string& dir, std::string* err);

}  // namespace tone_words
