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
//   network.bin   "WFST"    the tone words in a loop (network container)
//   grammar.txt   "FSA"     a command grammar over the tone words, one slot
//   vad.bin       "MLP_VAD" a voice activity model that calls every loud
//                           frame speech (segments follow loudness)
//   oxa.cfg, Kestrum.cfg    the engine's and the voice activity module's
//                           settings for this set
//   uttN.wav / uttN.txt     generated utterances and their word sequences
#pragma once

#include <cstdint>
#include <string>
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

// The vocabulary of the network, in word-table order after "<eps>", "<s>",
// "</s>" and "-".
const std::vector<ToneWord>& vocabulary();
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
std::string word_list();              // word table as the network writer reads it
std::string network_att();            // AT&T text of the word loop
std::vector<int16_t> state_map();
std::string grammar_text();

// Resource bytes. False with the reason in `err` when a writer refuses.
bool acoustic_model(std::vector<uint8_t>* out, std::string* err);
bool network(std::string* out, std::string* err);
bool vad_model(std::vector<uint8_t>* out, std::string* err);

std::string oxa_cfg();
std::string kestrum_cfg();

// 16 kHz mono 16-bit samples of `words` (texts of the vocabulary), or empty
// when a text is not in the vocabulary.
std::vector<int16_t> utterance(const std::vector<std::string>& words);
// A canonical 44-byte-header WAV file of `pcm`.
std::string wav_file(const std::vector<int16_t>& pcm);
// The utterances written beside the resources.
const std::vector<std::vector<std::string>>& sample_utterances();

// Writes the whole set into `dir` (which must exist). False with the reason.
bool write_set(const std::string& dir, std::string* err);

}  // namespace tone_words
