// Fake post-processing engines and the factory that hands them to sessions:
// a journal of every call, scripted results, a number engine that writes
// scripted replacements back through cn::UpdateCnNet, a punctuation engine
// that inserts attribute-2 slots, and an addition that records its hooks.
// Used by the post-processing tests, benchmark and fuzz target.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "additions/i_post_proc_addition.h"
#include "post_proc_engine_factory.h"
#include "postproc/i_post_proc_engine.h"
#include "postproc/post_proc_cn_net.h"

namespace fake_pp {

using VELM_OXA::IPostProcAddition;
using VELM_OXA::IPostProcEngine;

// What the fakes saw, in call order: "P8" a Process of the engine of bit 8,
// "R4" a Reset, "Pre" and "Post" the addition's hooks.
struct Journal {
  std::vector<std::string> calls;
  std::vector<bool> lastFlags;    // isLastProc of every Process
  std::vector<bool> firstFlags;   // isFirstProc of every Process
  std::vector<std::string> nets;  // the network's words at every Process
};

// Per-bit behaviour of the engines a factory makes.
struct Script {
  int processResult = 0;
  int resetResult = 0;
  std::function<void(cn::CnNet&, std::string& carryText)> action;
};

class Engine : public IPostProcEngine {
 public:
  Engine(uint8_t bit, LanguageType language, Journal* journal, const Script& script)
      : IPostProcEngine(bit), language_(language), journal_(journal), script_(script) {}
  int Process(cn::CnNet& net, ConfigInfo cfg, LanguageType lang, InterfaceType itf, bool& carry,
              std::string& carryText, bool isLast, bool isFirst) override {
    return GetProcessResult(net, cfg, lang, itf, carry, carryText, isLast, isFirst);
  }
  int Reset() override {
    if (journal_ != nullptr) journal_->calls.push_back("R" + std::to_string(m_engineType));
    return script_.resetResult;
  }
  int GetProcessResult(cn::CnNet& net, ConfigInfo, LanguageType, InterfaceType, bool&,
                       std::string& carryText, bool isLast, bool isFirst) override {
    if (journal_ != nullptr) {
      journal_->calls.push_back("P" + std::to_string(m_engineType));
      journal_->lastFlags.push_back(isLast);
      journal_->firstFlags.push_back(isFirst);
      journal_->nets.push_back(getCnStr(net));
    }
    if (script_.action) script_.action(net, carryText);
    return script_.processResult;
  }
  LanguageType language() const { return language_; }

 private:
  LanguageType language_;
  Journal* journal_;
  Script script_;
};

class Addition : public IPostProcAddition {
 public:
  Addition(LanguageType language, Journal* journal, const Script& script)
      : IPostProcAddition(language), journal_(journal), script_(script) {}
  int Process(cn::CnNet& net, ConfigInfo cfg, LanguageType lang, InterfaceType itf, bool& carry,
              std::string& carryText, bool isLast, bool isFirst) override {
    if (journal_ != nullptr) journal_->calls.push_back("P16");
    return script_.processResult;
  }
  int Reset() override {
    if (journal_ != nullptr) journal_->calls.push_back("R16");
    return script_.resetResult;
  }
  int Pre_All_Proc(cn::CnNet&, ConfigInfo, bool&, std::string&, bool, bool) override {
    if (journal_ != nullptr) journal_->calls.push_back("Pre");
    return 1;  // ignored by the session
  }
  int Post_All_Proc(cn::CnNet&, ConfigInfo, bool&, std::string&, bool, bool) override {
    if (journal_ != nullptr) journal_->calls.push_back("Post");
    return 1;
  }

 private:
  Journal* journal_;
  Script script_;
};

// Number replacements as the number engines make them: the character view
// with positions, then the scripted items written back.
inline std::function<void(cn::CnNet&, std::string&)> NumberAction(
    LanguageType language, std::vector<cn::CnUpdateItem> items) {
  return [language, items](cn::CnNet& net, std::string&) {
    std::vector<int> pos(cn::ONEBEST_BUFFSIZE, 0);
    std::string text;
    if (cn::TransCnToString(net, language, text, pos.data(), 0) != 0) return;
    std::vector<cn::CnUpdateItem> copy = items;
    cn::UpdateCnNet(net, copy, language, pos.data(), static_cast<int>(text.size()), 0);
  };
}

// Punctuation as the punctuation engine marks it: a slot of one attribute-2
// cell `mark` before the end slot.
inline std::function<void(cn::CnNet&, std::string&)> PunctuationAction(const std::string& mark) {
  return [mark](cn::CnNet& net, std::string&) {
    cn::PPSlotCell cell;
    cell.szWord = mark;
    cell.nAttribute = 2;
    cn::InsertCnSlot(net, cn::CnSlot{cell}, cn::GetSlotNum(net) - 1);
  };
}

class Factory : public VELM_OXA::IPostProcEngineFactory {
 public:
  std::set<uint32_t> loaded;           // bits whose resources count as loaded
  std::set<int> additionLanguages;     // languages with an addition
  std::map<uint32_t, Script> scripts;  // by bit; 16 for the addition
  bool record = true;                  // keep the journal and the list below
  Journal journal;
  std::vector<std::pair<uint32_t, LanguageType>> made;  // bit and language, in order

  std::unique_ptr<IPostProcEngine> MakeEngine(uint32_t bit, LanguageType language) override {
    if (loaded.count(bit) == 0) return nullptr;
    if (record) made.emplace_back(bit, language);
    return std::make_unique<Engine>(static_cast<uint8_t>(bit), language,
                                    record ? &journal : nullptr, scripts[bit]);
  }
  std::unique_ptr<IPostProcAddition> MakeAddition(LanguageType language) override {
    if (additionLanguages.count(language) == 0) return nullptr;
    if (record) made.emplace_back(16u, language);
    return std::make_unique<Addition>(language, record ? &journal : nullptr, scripts[16]);
  }
};

// The words of a network: slots joined by "|", cells of a slot by "%".
inline std::string Dump(const cn::CnNet& net) {
  std::string out;
  for (size_t i = 0; i < net.size(); ++i) {
    if (i != 0) out += '|';
    for (size_t j = 0; j < net[i].size(); ++j) {
      if (j != 0) out += '%';
      out += net[i][j].szWord;
    }
  }
  return out;
}

// The JSON result of one sentence of default cells with these words.
inline std::string Json(const std::vector<std::string>& words) {
  std::string out = "{\"sc\":\"0\",\"ws\":[";
  for (size_t i = 0; i < words.size(); ++i)
    out += std::string(i ? "," : "") + "{\"sc\":\"0.000\",\"w\":\"" + words[i] +
           "\",\"label\":\"\",\"pinyin\":\"\",\"boundary\":\"0-0\"}";
  return out + "]}";
}

// A network of one cell per slot with the given words.
inline cn::CnNet MakeNet(const std::vector<std::string>& words) {
  cn::CnNet net;
  for (const std::string& w : words) {
    cn::PPSlotCell cell;
    cell.szWord = w;
    net.push_back(cn::CnSlot{cell});
  }
  return net;
}

// The first cell of a slot: word, attribute and label.
struct CellSpec {
  CellSpec(std::string w, int32_t a = 0, std::string l = std::string())
      : word(std::move(w)), attribute(a), label(std::move(l)) {}
  std::string word;
  int32_t attribute = 0;
  std::string label;
};

// A network of one cell per slot with these words, attributes and labels.
inline cn::CnNet MakeCellNet(const std::vector<CellSpec>& cells) {
  cn::CnNet net;
  for (const CellSpec& c : cells) {
    cn::PPSlotCell cell;
    cell.szWord = c.word;
    cell.nAttribute = c.attribute;
    cell.szLabel = c.label;
    net.push_back(cn::CnSlot{cell});
  }
  return net;
}

}  // namespace fake_pp
