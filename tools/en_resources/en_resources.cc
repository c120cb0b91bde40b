// English resources of the bundled acoustic model (see the header).
#include "en_resources/en_resources.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>

#include "wfst_writer/wfst_writer.h"

namespace en_resources {

// The training tools' am_lexicon.PHONES is the same list in upper case
// (tools/am_train/tests/test_lexicon.py checks the two).
const char* const kPhones[kPhoneCount] = {
    "aa", "ae", "ah", "ao", "aw", "ay", "b",  "ch", "d", "dh", "eh", "er", "ey",
    "f",  "g",  "hh", "ih", "iy", "jh", "k",  "l",  "m", "n",  "ng", "ow", "oy",
    "p",  "r",  "s",  "sh", "t",  "th", "uh", "uw", "v", "w",  "y",  "z",  "zh"};

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string triphone_of(const std::string& phone) { return "sil-" + phone + "+sil"; }

int phone_index(const std::string& p) {
  const auto it =
      std::find_if(std::begin(kPhones), std::end(kPhones), [&](const char* q) { return p == q; });
  return it == std::end(kPhones) ? -1 : int(it - std::begin(kPhones));
}

// Word table, triphone table and state map sections of a container.
bool table_sections(const Dictionary& dict, const std::vector<std::string>& words,
                    std::vector<wfst_writer::Section>* sections, std::vector<std::string>* texts,
                    std::string* err, const ContextUnits* units = nullptr) {
  using wfst_writer::WfstWriter;
  std::string list;
  if (!word_list(dict, words, &list, err)) return false;
  std::vector<std::string> phones;
  std::vector<wfst_writer::TriphoneLine> lines;
  const std::string triphones = triphone_list(units);
  WfstWriter::ReadTriphoneList(triphones, &phones, &lines);
  std::vector<wfst_writer::Word> table;
  std::string plain;
  if (!WfstWriter::WordsFromText(list, phones, &table, err) ||
      !WfstWriter::WordsPlain(table, false, {}, &plain, err))
    return false;
  for (const auto& w : table) texts->push_back(w.text);
  sections->push_back({"WORDSYMS", plain, true, 0});
  sections->push_back({"TRIPHONESYMS", triphones, true, 1});
  sections->push_back({"TRIPHO2STATEID", WfstWriter::StateMapPlain(state_map(units)), true, 0});
  return true;
}

// Phone names of the contexts: the silence, then the phones.
std::string context_name(int k) { return k == 0 ? std::string("sil") : kPhones[k - 1]; }

// Calls f(l, c, r) for every phone c in every context, in the order of the
// triphone table's lines, which the state map follows (the lines of one left
// and centre phone stand together, as the table asks); contexts as in
// context_name.
template <class F>
void each_context(F f) {
  for (int l = 0; l <= kPhoneCount; ++l)
    for (int c = 0; c < kPhoneCount; ++c)
      for (int r = 0; r <= kPhoneCount; ++r) f(l, c, r);
}

// The spelling a grammar's slot word is read as: the grammar compiler keeps
// a slot word's letters, digits and blanks and drops its punctuation
// ("o'clock" is read as "oclock"). Empty for a word without punctuation, or
// with bytes that the compiler does not simply drop.
std::string slot_spelling(const std::string& word) {
  std::string out;
  bool dropped = false;
  for (char c : word) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      out += c;
    else if ((c >= '!' && c <= '/') || (c >= ':' && c <= '?'))
      dropped = true;
    else
      return std::string();
  }
  return dropped ? out : std::string();
}

}  // namespace

bool parse_units(const std::string& text, ContextUnits* out, std::string* err) {
  ContextUnits u;
  std::fill(std::begin(u.classOf), std::end(u.classOf), -1);
  std::vector<std::string> classes;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.empty()) continue;
    const std::string at = "line " + std::to_string(n) + " of the units: ";
    if (f[0] == "class" && f.size() >= 3 && u.output.empty()) {
      const bool silence = classes.empty();
      if (silence != (f[1] == "sil") || (silence && (f.size() != 3 || f[2] != "sil")) ||
          std::find(classes.begin(), classes.end(), f[1]) != classes.end()) {
        *err = at + "the first class and only it is \"sil\", of the silence alone";
        return false;
      }
      for (size_t i = 2; i < f.size() && !silence; ++i) {
        const int p = phone_index(f[i]);
        if (p < 0 || u.classOf[p] >= 0) {
          *err = at + "\"" + f[i] + "\" is no phone or already in a class";
          return false;
        }
        u.classOf[p] = int(classes.size());
      }
      if (silence) u.classOf[kPhoneCount] = 0;
      classes.push_back(f[1]);
      continue;
    }
    if (f[0] != "unit" || f.size() != 5) {
      *err = at +
             "not \"class NAME PHONE ...\" (before the units) or \"unit OUTPUT PHONE "
             "LEFT RIGHT\"";
      return false;
    }
    if (std::find(std::begin(u.classOf), std::end(u.classOf), -1) != std::end(u.classOf)) {
      *err = at + "a phone is in no class";
      return false;
    }
    const auto cls = [&](const std::string& name) {
      return int(std::find(classes.begin(), classes.end(), name) - classes.begin());
    };
    const std::array<int, 3> key = {phone_index(f[2]), cls(f[3]), cls(f[4])};
    if (f[1] != std::to_string(u.outputs) || u.outputs >= 32767 || key[0] < 0 ||
        key[1] == int(classes.size()) || key[2] == int(classes.size()) ||
        !u.output.emplace(key, u.outputs).second) {
      *err = at + "the output is not the next (" + std::to_string(u.outputs) +
             "), or the phone or a class is unknown, or the unit is there already";
      return false;
    }
    ++u.outputs;
  }
  if (classes.empty()) {
    *err = "the units name no classes";
    return false;
  }
  *out = u;
  return true;
}

Dictionary parse_dictionary(const std::string& text) {
  Dictionary dict;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string word, p;
    if (!(fields >> word)) continue;
    word = lower(word);
    const size_t open = word.find('(');
    if (open != std::string::npos && open > 0 && word.back() == ')') word.resize(open);
    std::vector<std::string> phones;
    bool known = true;
    while (fields >> p) {
      while (!p.empty() && std::isdigit(static_cast<unsigned char>(p.back()))) p.pop_back();
      p = lower(p);
      known = known && phone_index(p) >= 0;
      phones.push_back(p);
    }
    if (known && !phones.empty()) dict[word].push_back(phones);
  }
  return dict;
}

std::string triphone_list(const ContextUnits* units) {
  std::string list = "-\nsil\nblank\n";
  if (units == nullptr) {
    for (const char* p : kPhones) list += triphone_of(p) + "\n";
    return list;
  }
  each_context([&](int l, int c, int r) {
    list += context_name(l) + "-" + kPhones[c] + "+" + context_name(r) + "\n";
  });
  return list;
}

std::vector<int16_t> state_map(const ContextUnits* units) {
  std::vector<int16_t> map = {kBlankOutput, kBlankOutput};
  if (units == nullptr) {
    for (int i = 0; i < kPhoneCount; ++i) map.push_back(int16_t(i));
    return map;
  }
  // The context's class: the silence's is classOf[kPhoneCount].
  const auto cls = [&](int k) { return units->classOf[k == 0 ? kPhoneCount : k - 1]; };
  each_context([&](int l, int c, int r) {
    const auto it = units->output.find({c, cls(l), cls(r)});
    map.push_back(int16_t(it == units->output.end() ? c : it->second));
  });
  return map;
}

bool word_list(const Dictionary& dict, const std::vector<std::string>& words, std::string* out,
               std::string* err) {
  std::string list = "-\n<s> sil\n</s> sil\n";
  for (const std::string& w : words) {
    auto it = dict.find(lower(w));
    if (it == dict.end()) {
      *err = "the word \"" + w + "\" is not in the pronunciation dictionary";
      return false;
    }
    list += it->first;
    const size_t n = std::min<size_t>(it->second.size(), 8);
    for (size_t k = 0; k < n; ++k) {
      if (k > 0) list += " |";
      for (const std::string& p : it->second[k]) list += " " + p;
    }
    list += "\n";
  }
  *out = list;
  return true;
}

bool word_graph(const std::string& text, WordGraph* out, std::string* err) {
  WordGraph g;
  std::istringstream in(text);
  std::string line;
  std::set<int> nodes, left;
  for (int n = 1; std::getline(in, line); ++n) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.empty() || f[0][0] == '#' || f[0][0] == ';') continue;
    auto node = [](const std::string& s, int* v) {
      if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
      *v = std::stoi(s);
      return true;
    };
    WordArc a;
    if (f.size() != 3 || !node(f[0], &a.from) || !node(f[1], &a.to)) {
      *err = "line " + std::to_string(n) + " of the grammar is not \"FROM TO WORD\"";
      return false;
    }
    a.word = f[2];
    g.arcs.push_back(a);
    nodes.insert(a.from);
    nodes.insert(a.to);
    left.insert(a.from);
  }
  for (int v : nodes)
    if (left.count(v) == 0) g.finals.push_back(v);
  *out = g;
  return true;
}

bool network(const Dictionary& dict, const WordGraph& graph, std::string* out, std::string* err) {
  using wfst_writer::WfstWriter;
  std::vector<std::string> words;
  std::set<std::string> seen;
  for (const WordArc& a : graph.arcs)
    if (seen.insert(lower(a.word)).second) words.push_back(lower(a.word));
  std::vector<wfst_writer::Section> tables;
  std::vector<std::string> texts;
  if (!table_sections(dict, words, &tables, &texts, err)) return false;
  // Graph node g is network node g + 1; node 0 enters the graph with "<s>";
  // finals leave to the end node with "</s>"; phone chains get new nodes.
  int maxNode = 0;
  for (const WordArc& a : graph.arcs) maxNode = std::max({maxNode, a.from, a.to});
  for (int f : graph.finals) maxNode = std::max(maxNode, f);
  int next = maxNode + 2;
  const int end = next++;
  std::ostringstream att;
  att << "0 1 <eps> <s>\n";
  for (const WordArc& a : graph.arcs) {
    const auto& prons = dict.at(lower(a.word));
    const size_t n = std::min<size_t>(prons.size(), 8);
    for (size_t k = 0; k < n; ++k) {
      int from = a.from + 1;
      for (size_t i = 0; i < prons[k].size(); ++i) {
        const int to = i + 1 == prons[k].size() ? a.to + 1 : next++;
        att << from << " " << to << " " << triphone_of(prons[k][i]) << " "
            << (i == 0 ? lower(a.word) : std::string("<eps>")) << "\n";
        from = to;
      }
    }
  }
  for (int f : graph.finals) att << f + 1 << " " << end << " <eps> </s>\n";
  att << end << "\n";
  std::vector<std::string> triphoneNames;
  std::vector<std::string> phones;
  std::vector<wfst_writer::TriphoneLine> lines;
  WfstWriter::ReadTriphoneList(triphone_list(), &phones, &lines);
  for (const auto& l : lines) triphoneNames.push_back(l.text);
  wfst_writer::Network net;
  if (!WfstWriter::NetworkFromAtt(att.str(), triphoneNames, texts, &net, err)) return false;
  std::vector<wfst_writer::Section> sections;
  sections.push_back({"WFSTNETRES", WfstWriter::NetworkPlain(net), true, 0});
  sections.insert(sections.end(), tables.begin(), tables.end());
  *out = WfstWriter::Container(sections);
  return true;
}

bool lexicon(const Dictionary& dict, std::string* out, std::string* err,
             const ContextUnits* units) {
  // A word spelt with punctuation is there also as a slot word reads it,
  // unless that spelling is a word of its own: "oclock" as "o'clock".
  Dictionary all = dict;
  for (const auto& kv : dict) {
    const std::string spelling = slot_spelling(kv.first);
    if (!spelling.empty()) all.emplace(spelling, kv.second);
  }
  std::vector<std::string> words;
  for (const auto& kv : all)
    if (kv.first.size() <= 100 && kv.first != "-" && kv.first != "<s>" && kv.first != "</s>" &&
        kv.first != "<eps>")
      words.push_back(kv.first);
  std::vector<wfst_writer::Section> sections;
  std::vector<std::string> texts;
  if (!table_sections(all, words, &sections, &texts, err, units)) return false;
  *out = wfst_writer::WfstWriter::Container(sections);
  return true;
}

std::vector<std::pair<std::string, std::string>> session_parameters() {
  return {{"woxa_param_language_type", "1"}, {"woxa_param_result_separator", " "}};
}

std::string decoder_settings(int outputs) {
  // Beam and histogram measured with the grammar decoder: on held-out
  // voices a beam of 12 loses sentences; on recorded speakers 40 recognised
  // up to 5 more of 129 than 20, and 80 no more than 40 (models/en/RECIPE.md).
  // The beam is in score units, which the model's score scale stretches.
  return "wdec_param_nDimSplitStep = " + std::to_string(outputs) +
         "\n"
         "wdec_param_BeamThreshold = 40\n"
         "wdec_param_HistogramThreshold = 3000\n"
         "wdec_param_state_count = 1\n"
         "wdec_param_bUseSilDecode = 0\n"
         "wdec_param_nTriphoneSpecialID = 0\n";
}

std::string oxa_cfg(int log_level, bool grammar, int outputs) {
  const std::string dec = decoder_settings(outputs);
  // The running mean from the utterance start the model was trained with
  // (tools/am_train/common/am_engine.py, CMN_TYPE).
  const std::string cmn = "wfea_param_cmn_type = 3\n";
  // Sessions start as English sessions (language type 1: UTF-8 texts,
  // English post-processing) unless the caller sets another type. No
  // rejection: the tools measure what the decoder recognises, and a
  // threshold is a user's setting (models/en/oxa.cfg adds the measured one).
  return "[oxa]\nwoxa_param_bVadOn = 0\nwoxa_param_language_type = 1\n" + cmn + dec + "[dec]\n" +
         (grammar ? "wdec_param_decoderNetType = fsa\n" : "") + dec + "[fea]\n" + cmn +
         "[mlp]\nwmlp_param_mlp_inst_executor_type = 1\nwmlp_is_need_add_pri = true\n"
         "wmlp_param_acmodel_prior_factor = 0.8\nwmlp_param_acmodel_scale = 1.3\n"
         // Every resource is checked against the MD5 texts its writer
         // stored: a damaged byte is refused, not loaded.
         "[res]\nwres_param_is_calc_md5 = 1\n"
         "[log]\nwlog_param_log_level = " +
         std::to_string(log_level) + "\n";
}

std::string wav_samples(const std::string& wav) {
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size = 0;
    std::memcpy(&size, wav.data() + at + 4, 4);
    if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return std::string();
}

}  // namespace en_resources
