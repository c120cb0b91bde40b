// The tone-word resource set (see tone_words.h).
#include "tone_words/tone_words.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "fsa_writer/grammar_text_writer.h"
#include "mlp_writer/mlp_header_cipher.h"
#include "mlp_writer/mlp_model_kinds.h"
#include "mlp_writer/vad_model_kinds.h"
#include "res/res_decrypt.h"
#include "tone_words/hand_built_lstm_model.h"
#include "vad_cfg_res.h"
#include "wfst_writer/wfst_writer.h"

namespace tone_words {

const char* const kUnitNames[5] = {"sil", "t1", "t2", "t3", "t4"};
const char kSlotName[] = "tone";

namespace {

// Word table lines before the vocabulary: the empty word "-" is word 0 (the
// grammar compiler labels the arcs inside and between words with it, and the
// decoder reads label 0 as no word); the sentence marks are words 1 and 2
// and sound as silence (forced alignment spells them).
const char* const kSpecialWords[] = {"-", "<s> sil", "</s> sil"};
// The loop's hub; node 0 only enters it.
const int kHub = 1;

}  // namespace

const std::vector<ToneWord>& vocabulary() {
  static const std::vector<ToneWord> words = {
      {"alpha", {1, 2}},   {"bravo", {3, 4}},      {"charlie", {2, 1, 4}}, {"delta", {4, 3}},
      {"echo", {1, 3, 2}}, {"foxtrot", {2, 4}},    {"golf", {3, 1}},       {"hotel", {4, 2, 1}},
      {"india", {1, 4}},   {"juliett", {3, 2, 4}},
  };
  return words;
}

const std::vector<ToneWord>& homophone_vocabulary() {
  static const std::vector<ToneWord> words = [] {
    std::vector<ToneWord> w = vocabulary();
    w.push_back({"alfa", w[0].units});
    w.push_back({"juliet", w[9].units});
    w.push_back({"<hot>", {}});
    return w;
  }();
  return words;
}

const std::vector<std::string>& slot_words() {
  static const std::vector<std::string> words = {"charlie", "delta", "golf"};
  return words;
}

const std::string& added_slot_word() {
  static const std::string word = "juliett";
  return word;
}

double tone_frequency(int unit) {
  // Band b of the front end is centred at mel (b + 1) * mel(8000) / 41; group
  // k (1..4) holds bands 10(k-1) .. 10(k-1)+9, centre band 10(k-1) + 4.5.
  auto mel = [](double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); };
  const double band = 10.0 * (unit - 1) + 4.5;
  const double m = (band + 1.0) * mel(8000.0) / 41.0;
  return 700.0 * (std::exp(m / 1127.0) - 1.0);
}

std::string triphone_name(int unit) {
  // The grammar compiler looks a unit up in its context, then between
  // silences: a tone listed between silences serves every context.
  return unit == 0 ? kUnitNames[0] : std::string("sil-") + kUnitNames[unit] + "+sil";
}

std::string triphone_list() {
  std::string list = "-\n";
  for (int u = 0; u < 5; ++u) list += triphone_name(u) + "\n";
  return list;
}

std::string word_list() { return word_list(vocabulary()); }

std::string word_list(const std::vector<ToneWord>& words) {
  std::string list;
  for (const char* w : kSpecialWords) list += std::string(w) + "\n";
  for (const ToneWord& w : words) {
    list += w.text;
    for (int u : w.units) list += std::string(" ") + kUnitNames[u];
    list += "\n";
  }
  return list;
}

std::string network_att() { return network_att(vocabulary()); }

std::string network_att(const std::vector<ToneWord>& words) {
  // 0 -> hub by an epsilon arc that outputs "<s>"; silence loops on the hub;
  // each word leaves the hub with its first unit (the arc that outputs the
  // word) and returns to it after its last one; the hub leaves to the final
  // node by an epsilon arc that outputs "</s>". The result texts take the
  // first and last word of a sentence for its marks: without them the last
  // tone word would be lost.
  std::ostringstream att;
  att << "0 " << kHub << " <eps> <s>\n";
  att << kHub << " " << kHub << " " << triphone_name(0) << " <eps>\n";
  int next = kHub + 1;
  for (const ToneWord& w : words) {
    int from = kHub;
    for (size_t i = 0; i < w.units.size(); ++i) {
      const int to = i + 1 == w.units.size() ? kHub : next++;
      att << from << " " << to << " " << triphone_name(w.units[i]) << " "
          << (i == 0 ? w.text : "<eps>") << "\n";
      from = to;
    }
  }
  att << kHub << " " << next << " <eps> </s>\n";
  att << next << "\n";
  return att.str();
}

std::vector<std::pair<std::string, std::string>> syllables() {
  return {{"t1", "do1"}, {"t2", "re2"}, {"t3", "mi3"}, {"t4", "fa4"}};
}

std::vector<int16_t> state_map() {
  // One state per triphone; triphone i (1-based) reads model output i - 1.
  std::vector<int16_t> map;
  for (int u = 0; u < 5; ++u) map.push_back(int16_t(u));
  return map;
}

std::string grammar_text() {
  // A word line leads into the slot; the slot is used at one place.
  return GrammarTextWriter()
      .header()
      .net_block({{0, 1, "alpha"}, {0, 1, "bravo"}, {1, 2, std::string("<") + kSlotName + ">"}})
      .slot(kSlotName, slot_words())
      .text();
}

namespace {

bool write_acoustic_model(bool dialect_pair, std::vector<uint8_t>* out, std::string* err) {
  mlp_writer::MlpModelWriter writer("");
  if (!mlp_writer::mlp_build_model(mlp_writer::MlpKind::kUbrnnFix, hand_built::model(dialect_pair),
                                   &writer, err))
    return false;
  try {
    *out = writer.section();
  } catch (const std::exception& e) {
    *err = e.what();
    return false;
  }
  if (!mlp_writer::mlp_encrypt_section(kResModelKeyDefault, out)) {
    *err = "the model could not be enciphered";
    return false;
  }
  return true;
}

}  // namespace

bool acoustic_model(std::vector<uint8_t>* out, std::string* err) {
  return write_acoustic_model(false, out, err);
}

bool acoustic_model_with_dialect_pair(std::vector<uint8_t>* out, std::string* err) {
  return write_acoustic_model(true, out, err);
}

bool network(std::string* out, std::string* err) { return network(vocabulary(), out, err); }

bool network(const std::vector<ToneWord>& vocab, std::string* out, std::string* err,
             bool dialect_table) {
  using wfst_writer::Section;
  using wfst_writer::WfstWriter;
  const std::string triphones = triphone_list();
  std::vector<std::string> phones, triphoneNames, wordTexts;
  std::vector<wfst_writer::TriphoneLine> lines;
  WfstWriter::ReadTriphoneList(triphones, &phones, &lines);
  for (const auto& l : lines) triphoneNames.push_back(l.text);
  std::vector<wfst_writer::Word> words;
  std::string wordsPlain;
  if (!WfstWriter::WordsFromText(word_list(vocab), phones, &words, err) ||
      !WfstWriter::WordsPlain(words, false, {}, &wordsPlain, err))
    return false;
  for (const auto& w : words) wordTexts.push_back(w.text);
  wfst_writer::Network net;
  if (!WfstWriter::NetworkFromAtt(network_att(vocab), triphoneNames, wordTexts, &net, err))
    return false;
  std::vector<Section> sections;
  sections.push_back({"WFSTNETRES", WfstWriter::NetworkPlain(net), true, 0});
  sections.push_back({"WORDSYMS", wordsPlain, true, 0});
  if (dialect_table) sections.push_back({"WORDSYMS_DIALECT", wordsPlain, true, 0});
  sections.push_back({"TRIPHONESYMS", triphones, true, 1});
  sections.push_back({"TRIPHO2STATEID", WfstWriter::StateMapPlain(state_map()), true, 0});
  sections.push_back({"VOWEL2PINYIN", WfstWriter::PinyinPlain(syllables()), true, 0});
  *out = WfstWriter::Container(sections);
  return true;
}

bool vad_model(std::vector<uint8_t>* out, std::string* err) {
  // Zero weights and an output bias for speech: every frame loud enough for
  // the energy decision is speech.
  const mlp_writer::MlpFloatModel in = mlp_writer::vad_constant_dnn(
      8.0f, -8.0f, mlp_writer::FloatMat::vec(std::vector<float>(40, 7.0f)),
      mlp_writer::FloatMat::vec(std::vector<float>(40, 0.4f)));
  mlp_writer::VadModelWriter writer;
  if (!mlp_writer::vad_build_model(mlp_writer::VadKind::kDnn, in, false, &writer, err))
    return false;
  try {
    *out = writer.section();
  } catch (const std::exception& e) {
    *err = e.what();
    return false;
  }
  if (!mlp_writer::mlp_encrypt_section(Kestrum::kVadModelKeyDefault, out)) {
    *err = "the voice activity model could not be enciphered";
    return false;
  }
  return true;
}

std::string oxa_cfg() {
  // The decoder reads as many scores per frame as the model writes; one HMM
  // state per unit; no silence arc (it reads an output this model lacks).
  // The engine's section and the decoder's own carry the same settings.
  const std::string decoder = "wdec_param_nDimSplitStep = " + std::to_string(hand_built::kOutputs) +
                              "\n"
                              "wdec_param_state_count = 1\n"
                              "wdec_param_bUseSilDecode = 0\n"
                              "wdec_param_nTriphoneSpecialID = 0\n";
  return "[oxa]\nwoxa_param_bVadOn = 1\n" + decoder + "[dec]\n" + decoder +
         "[mlp]\n"
         "wmlp_param_mlp_inst_executor_type = 1\n"
         "wmlp_is_need_add_pri = false\n"
         "wmlp_param_ubbwd_window = 10\n"
         "wmlp_param_ubbwd_step = 4\n"
         "[log]\n"
         "wlog_param_log_level = 0\n";
}

std::string kestrum_cfg() {
  return "[res]\n"
         "wres_param_is_calc_md5 = 1\n";
}

std::vector<int16_t> unit_sound(const std::vector<std::pair<int, double>>& tones) {
  std::vector<int16_t> pcm(static_cast<size_t>(kToneSamples));
  for (int n = 0; n < kToneSamples; ++n) {
    // Short ramps keep the unit's edges from splashing into other bands.
    const double ramp = std::min(1.0, std::min(n, kToneSamples - 1 - n) / 80.0);
    double v = 0.0;
    for (const auto& t : tones)
      v += t.second * std::sin(2.0 * M_PI * tone_frequency(t.first) * n / kRate);
    pcm[size_t(n)] = int16_t(std::lround(10000.0 * ramp * v));
  }
  return pcm;
}

std::vector<int16_t> utterance_of(const std::vector<std::vector<std::vector<int16_t>>>& words) {
  std::vector<int16_t> pcm(size_t(kEdgeSamples), 0);
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) pcm.insert(pcm.end(), size_t(kGapSamples), 0);
    for (const std::vector<int16_t>& unit : words[i])
      pcm.insert(pcm.end(), unit.begin(), unit.end());
  }
  pcm.insert(pcm.end(), size_t(kEdgeSamples), 0);
  return pcm;
}

std::vector<int16_t> utterance(const std::vector<std::string>& words) {
  std::map<std::string, const ToneWord*> byText;
  for (const ToneWord& w : vocabulary()) byText[w.text] = &w;
  std::vector<std::vector<std::vector<int16_t>>> sounds;
  for (const std::string& text : words) {
    auto it = byText.find(text);
    if (it == byText.end()) return {};
    sounds.emplace_back();
    for (int u : it->second->units) sounds.back().push_back(unit_sound({{u, 1.0}}));
  }
  return utterance_of(sounds);
}

std::string wav_file(const std::vector<int16_t>& pcm) {
  std::string out;
  auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i) & 0xff));
  };
  auto u16 = [&out](uint16_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char(v >> 8));
  };
  const uint32_t bytes = uint32_t(pcm.size() * 2);
  out += "RIFF";
  u32(36 + bytes);
  out += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  out += "data";
  u32(bytes);
  for (int16_t s : pcm) u16(uint16_t(s));
  return out;
}

const std::vector<std::vector<std::string>>& sample_utterances() {
  static const std::vector<std::vector<std::string>> utts = {
      {"alpha"},
      {"bravo", "charlie"},
      {"delta", "echo", "foxtrot"},
      {"golf", "hotel", "india", "juliett"},
      {"alpha", "charlie"},  // a grammar sentence
      {"bravo", "juliett"},  // a grammar sentence once the slot update adds "juliett"
  };
  return utts;
}

namespace {

bool write_file(const std::string& path, const void* data, size_t size, std::string* err) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), std::streamsize(size));
  f.close();
  if (!f) {
    *err = "cannot write " + path;
    return false;
  }
  return true;
}

bool write_text(const std::string& path, const std::string& text, std::string* err) {
  return write_file(path, text.data(), text.size(), err);
}

}  // namespace

bool write_set(const std::string& dir, std::string* err) {
  std::vector<uint8_t> bytes;
  std::string text;
  if (!acoustic_model(&bytes, err) ||
      !write_file(dir + "/acoustic.bin", bytes.data(), bytes.size(), err))
    return false;
  if (!vad_model(&bytes, err) || !write_file(dir + "/vad.bin", bytes.data(), bytes.size(), err))
    return false;
  if (!acoustic_model_with_dialect_pair(&bytes, err) ||
      !write_file(dir + "/acoustic_dialect.bin", bytes.data(), bytes.size(), err))
    return false;
  if (!network(&text, err) || !write_text(dir + "/network.bin", text, err)) return false;
  if (!network(homophone_vocabulary(), &text, err) ||
      !write_text(dir + "/homophones.bin", text, err))
    return false;
  if (!network(vocabulary(), &text, err, true) ||
      !write_text(dir + "/network_dialect.bin", text, err))
    return false;
  if (!write_text(dir + "/grammar.txt", grammar_text(), err) ||
      !write_text(dir + "/oxa.cfg", oxa_cfg(), err) ||
      !write_text(dir + "/Kestrum.cfg", kestrum_cfg(), err))
    return false;
  const auto& utts = sample_utterances();
  for (size_t i = 0; i < utts.size(); ++i) {
    const std::string base = dir + "/utt" + std::to_string(i + 1);
    std::string words;
    for (const std::string& w : utts[i]) words += (words.empty() ? "" : " ") + w;
    if (!write_text(base + ".wav", wav_file(utterance(utts[i])), err) ||
        !write_text(base + ".txt", words + "\n", err))
      return false;
  }
  return true;
}

}  // namespace tone_words
