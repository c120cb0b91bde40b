// English resources of the bundled acoustic model (models/en): the phone
// set, the pronunciation dictionary (CMUdict text as Debian ships it), the
// triphone table and state map, the word table, and recognition networks
// made from a word graph, all written with the network writer.
//
// The model is context independent and trained with CTC: output i is phone
// kPhones[i], output kBlankOutput (the last) the CTC blank. The triphone
// table holds "sil", "blank" and one entry "sil-P+sil" per phone, which the
// grammar compiler and the network take for P in any context; the state map
// sends each entry to its centre phone's output and "sil" and "blank" to the
// blank output. The decoder gives every network node a blank arc when the
// table has the phone "blank", so a network needs no silence arcs.
//
// A model trained with context-dependent units (ContextUnits below) has
// more outputs after the blank; its triphone table holds every phone in
// every context instead, and the state map sends each to its unit's output.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace en_resources {

constexpr int kPhoneCount = 39;
// Phone names as the dictionary writes them (stress marks removed), lower
// case; index = model output.
extern const char* const kPhones[kPhoneCount];
constexpr int kBlankOutput = kPhoneCount;
constexpr int kOutputs = kPhoneCount + 1;

// word (lower case) -> pronunciations (phone names, lower case), in file
// order. Alternates "word(2)" join their word; lines with phones outside the
// phone set or blank lines are passed over.
using Dictionary = std::map<std::string, std::vector<std::vector<std::string>>>;
Dictionary parse_dictionary(const std::string& text);

// Context-dependent output units of a model trained with them (the training
// tools' am_context writes the file beside the model):
//   class NAME PHONE ...           the broad classes, in order; the first
//                                  is "sil" and holds the silence only
//   unit OUTPUT PHONE LEFT RIGHT   the phone between a LEFT and a RIGHT
//                                  class neighbour has its own output; the
//                                  outputs count on from kOutputs
// Every phone is in one class. A phone in a context without a unit keeps
// its own output.
struct ContextUnits {
  int classOf[kPhoneCount + 1];              // class of every phone; [kPhoneCount]: silence
  std::map<std::array<int, 3>, int> output;  // (phone, left class, right class)
  int outputs = kOutputs;                    // the model's outputs, blank included
};
// False with the line named in `err` for a file that is not such a list.
bool parse_units(const std::string& text, ContextUnits* out, std::string* err);

// "-", "sil", "blank", "sil-aa+sil", ...: one entry per phone, or with
// `units` one per phone in every context ("L-C+R", silence included).
std::string triphone_list(const ContextUnits* units = nullptr);
// One state per triphone id from 1.
std::vector<int16_t> state_map(const ContextUnits* units = nullptr);
// Word table text as the network writer reads it: "-", "<s> sil",
// "</s> sil", then `words` with their pronunciations. "-" is id 0: the
// grammar compiler's empty word labels the arcs inside words and the
// silences of a grammar network, and the decoder makes no word of label 0
// (the network writer's "<eps>" is label 0 too). The sentence marks sound as
// silence: forced alignment spells every word of a result, the marks
// included. False with the word named in `err` when one is missing from
// `dict`.
bool word_list(const Dictionary& dict, const std::vector<std::string>& words, std::string* out,
               std::string* err);

// A word graph: arcs between graph nodes (node 0 the start), and its final
// nodes. Words are looked up case-insensitively.
struct WordArc {
  int from, to;
  std::string word;
};
struct WordGraph {
  std::vector<WordArc> arcs;
  std::vector<int> finals;
};
// The graph of a command grammar's net lines ("FROM TO WORD", fields
// separated by blanks or tabs); its final nodes are those no arc leaves, as
// in the grammar. Blank lines, "#" lines (the header) and lines that start
// with ";" are passed over. False with the line named in `err` for any other
// line.
bool word_graph(const std::string& text, WordGraph* out, std::string* err);

// The network container ("WFST") of `graph`: its network (each word arc
// expanded into one chain of phone arcs per pronunciation, "<s>" before and
// "</s>" after the sentence), word table, triphone table and state map.
bool network(const Dictionary& dict, const WordGraph& graph, std::string* out, std::string* err);
// The lexicon container ("WFST") the grammar compiler reads: every word of
// `dict` (up to eight pronunciations each), a word spelt with punctuation
// also as a grammar's slot word is read, without it ("oclock" for
// "o'clock"), unless that is a word of `dict` itself; triphone table and
// state map.
// With `units`, the triphone table and state map of the context-dependent
// model.
bool lexicon(const Dictionary& dict, std::string* out, std::string* err,
             const ContextUnits* units = nullptr);

// Session parameters of an English session (wOxaSetParameter before
// wOxaStart, in this order): language type 1, the engine's type for English,
// a language written with blanks between its words (result texts in UTF-8,
// the English post-processing, the ASCII punctuation element), and a blank
// as the result separator, between the words of the plain result. A session
// starts with the language type of oxa.cfg's [oxa] (oxa_cfg below sets 1) and
// takes it again at every stop; one set here wins until the next stop.
std::vector<std::pair<std::string, std::string>> session_parameters();

// Decoder settings of the model (one state per triphone, the scores of a
// frame, no silence arc, the beam and histogram measured on held-out
// voices), for the engine's and the decoder's sections.
// `outputs`: the model's output count (the scores of a frame).
std::string decoder_settings(int outputs = kOutputs);
// The engine's oxa.cfg for the model: the decoder settings, the
// running mean normalisation its training features had (type 3), the
// fixed-point executor with the model's priors at the prior factor and
// acoustic scale the model's scores are made for (the engine's defaults,
// 0.8 and 1.3: the scores are then scaled likelihoods, log posterior over
// phone prior, see tools/am_train), no voice activity, every resource
// checked against the MD5 texts its writer stored (wres_param_is_calc_md5),
// sessions that start as English ones (woxa_param_language_type 1);
// log level `log_level`. The network decoder, or with `grammar` the grammar decoder.
std::string oxa_cfg(int log_level, bool grammar = false, int outputs = kOutputs);

// The samples of a 16-bit PCM WAV file (the bytes of its "data" chunk), or
// empty when it has none.
std::string wav_samples(const std::string& wav);

}  // namespace en_resources
