// The alignment network level by level, node for node, on writer-made tables:
// phone chains with optional silences and shared word ends, the closing arcs,
// triphone contexts and fall-backs, state chains, and the table bounds.
#include "fa_net.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fa_test_fixture.h"
#include "wfst/triphone_syms.h"

using VELM_OXA::FAArc;
using VELM_OXA::FABuildNet;
using VELM_OXA::FANode;
using VELM_OXA::FATriphNode;
using namespace fatest;

namespace {

// Builds the levels one by one on a builder bound to `t`.
struct Levels {
  Levels(Tables* t, int states, int dim = kDim) : net(3) {
    const TriPhone2StateIdMap& map = t->maps[states];
    net.setRes(t->lex->words.get(), t->lex->triphones.get(), map.stateUnits.data(),
               map.stateUnitCount);
    net.setShape(states, dim);
    net.clearTables();
    names = t->lex->phones;
  }
  int phones(const std::vector<int32_t>& ids) {
    return net.BuildWord2PhoneLevelNet(ids.data(), static_cast<int32_t>(ids.size()),
                                       net.phoneTable(), phoneNum);
  }
  int triphones() {
    return net.ExpandPhoneNet2TriphNet(net.phoneTable(), net.triphTable(), triphNum);
  }
  int states() { return net.BuildStateLevelNet(net.triphTable(), net.stateTable(), stateNum); }

  // "node: label>target@word ..." per node, arcs in list order.
  std::string phoneDump() const {
    std::ostringstream os;
    const FANode* t = const_cast<FABuildNet&>(net).phoneTable();
    for (int i = 0; i < phoneNum; ++i) {
      os << i << ":";
      int n = 0;
      for (const FAArc* a = t[i].pArc; a != nullptr; a = a->pNext, ++n)
        os << " " << names[a->nId] << ">" << a->nTarget << "@" << a->nWordIdx;
      EXPECT_EQ(n, t[i].nArcNum) << i;
      os << "\n";
    }
    return os.str();
  }
  std::string triphDump(const std::vector<std::string>& lines) const {
    std::ostringstream os;
    const FATriphNode* t = const_cast<FABuildNet&>(net).triphTable();
    for (int i = 0; i < triphNum; ++i) {
      os << i << ":";
      int n = 0;
      for (const FAArc* a = t[i].pArc; a != nullptr; a = a->pNext, ++n) {
        EXPECT_EQ(a->nId, a->nTriphId);
        os << " " << lines[a->nId] << ">" << a->nTarget << "@" << a->nWordIdx;
      }
      EXPECT_EQ(n, t[i].nArcNum) << i;
      os << "\n";
    }
    return os.str();
  }
  std::string stateDump() const {
    std::ostringstream os;
    const FANode* t = const_cast<FABuildNet&>(net).stateTable();
    for (int i = 0; i < stateNum; ++i) {
      os << i << ":";
      int n = 0;
      for (const FAArc* a = t[i].pArc; a != nullptr; a = a->pNext, ++n) {
        EXPECT_EQ(a->nScore, VELM_OXA::kFAScoreNone);
        EXPECT_EQ(a->pPath, nullptr);
        os << " " << a->nId << ">" << a->nTarget;
      }
      EXPECT_EQ(n, t[i].nArcNum) << i;
      os << "\n";
    }
    return os.str();
  }

  FABuildNet net;
  std::vector<std::string> names;
  int32_t phoneNum = 0, triphNum = 0, stateNum = 0;
};

// Triphone list lines by id.
std::vector<std::string> triphone_lines(const std::string& list) {
  std::vector<std::string> phones;
  std::vector<wfst_writer::TriphoneLine> lines;
  wfst_writer::WfstWriter::ReadTriphoneList(list, &phones, &lines);
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

}  // namespace

// Three one-phone words a, b, c: the phone, triphone and state levels as the
// closing makes them (the first phone follows itself, a silence closes).
TEST(FABuildNet, ThreeWordsNodeForNode) {
  auto t = make_tables();
  const std::vector<std::string> lines = triphone_lines(kTriphones);
  for (int S : {1, 3}) {
    Levels l(t.get(), S);
    ASSERT_EQ(l.phones({2, 3, 4}), 0);
    EXPECT_EQ(l.phoneDump(),
              "0: a>4@0\n"
              "1: b>2@1\n"
              "2: c>3@2\n"
              "3: sil>5@2\n"
              "4: a>1@0\n"
              "5:\n");
    ASSERT_EQ(l.triphones(), 0);
    EXPECT_EQ(l.triphDump(lines),
              "0: a-a+b>1@0\n"
              "1: a-b+c>2@1\n"
              "2: b-c+sil>3@2\n"
              "3:\n");
    EXPECT_EQ((*l.net.triphPhones(3)),
              (std::vector<int32_t>{t->phone("a"), t->phone("b"), t->phone("c")}));
    ASSERT_EQ(l.states(), 0);
    if (S == 1) {
      EXPECT_EQ(l.stateDump(), "0: 20>1\n1: 30>2\n2: 40>3\n3:\n");
    } else {
      // Two inner nodes per triphone; the third arc reaches the next triphone's node.
      EXPECT_EQ(l.stateDump(),
                "0: 20>1\n1: 21>2\n2: 22>3\n"
                "3: 30>4\n4: 31>5\n5: 32>6\n"
                "6: 40>7\n7: 41>8\n8: 42>9\n"
                "9:\n");
      const FANode* st = l.net.stateTable();
      EXPECT_EQ(st[3].nTriphNodeIdx, 1);
      EXPECT_EQ(st[9].nTriphNodeIdx, 3);
      EXPECT_EQ(st[4].nTriphNodeIdx, 0);  // inner node
    }
  }
}

// Words at positions 2 .. n - 2 may follow a silence; 0, 1 and n - 1 may not.
TEST(FABuildNet, OptionalSilencesOnlyInside) {
  auto t = make_tables();
  Levels l(t.get(), 1);
  ASSERT_EQ(l.phones({2, 3, 4, 2, 3}), 0);
  EXPECT_EQ(l.phoneDump(),
            "0: a>8@0\n"
            "1: b>2@1\n"
            "2: sil>4@2 c>3@2\n"
            "3: sil>6@3 a>5@3\n"
            "4: c>3@2\n"
            "5: b>7@4\n"
            "6: a>5@3\n"
            "7: sil>9@4\n"
            "8: a>1@0\n"
            "9:\n");
}

// A word's pronunciations share its end node; a later run of several phones
// ends there and leaves its own end node to the next run. Two triphone arcs
// that reach one triphone node end at one state node.
TEST(FABuildNet, PronunciationsShareTheWordEnd) {
  auto t = make_tables();
  const std::vector<std::string> lines = triphone_lines(kTriphones);
  {
    Levels l(t.get(), 1);
    ASSERT_EQ(l.phones({2, 8, 4}), 0);  // a, (a b | c d), c
    EXPECT_EQ(l.phoneDump(),
              "0: a>6@0\n"
              "1: c>4@1 a>2@1\n"
              "2: b>3@1\n"
              "3: c>5@2\n"
              "4: d>3@1\n"
              "5: sil>7@2\n"
              "6: a>1@0\n"
              "7:\n");
  }
  Levels l(t.get(), 3);
  ASSERT_EQ(l.phones({2, 7, 4}), 0);  // a, (b | d), c
  EXPECT_EQ(l.phoneDump(),
            "0: a>4@0\n"
            "1: d>2@1 b>2@1\n"
            "2: c>3@2\n"
            "3: sil>5@2\n"
            "4: a>1@0\n"
            "5:\n");
  ASSERT_EQ(l.triphones(), 0);
  // a-a+d falls back to the silence triphone (no sil-a+sil), a-d+c to
  // sil-d+sil, d-c+sil to the silence triphone (no sil-c+sil). Nodes 3 (d, c)
  // and 4 (b, c) both lead to node 5 (c, sil).
  EXPECT_EQ(l.triphDump(lines),
            "0: a-a+b>2@0 sil>1@0\n"
            "1: sil-d+sil>3@1\n"
            "2: a-b+c>4@1\n"
            "3: sil>5@2\n"
            "4: b-c+sil>5@2\n"
            "5:\n");
  // The first triple that got an id names its phones.
  EXPECT_EQ((*l.net.triphPhones(1)),
            (std::vector<int32_t>{t->phone("a"), t->phone("a"), t->phone("d")}));
  ASSERT_EQ(l.states(), 0);
  EXPECT_EQ(l.stateDump(),
            "0: 10>4 20>1\n"
            "1: 21>2\n2: 22>3\n"
            "3: 30>7\n"
            "4: 11>5\n5: 12>6\n"
            "6: 60>10\n"
            "7: 31>8\n8: 32>9\n"
            "9: 40>13\n"
            "10: 61>11\n11: 62>12\n"
            "12: 10>16\n"
            "13: 41>14\n14: 42>15\n"
            "15:\n"
            "16: 11>17\n17: 12>15\n");
  EXPECT_EQ(l.net.stateTable()[15].nTriphNodeIdx, 5);
}

// The closing silence leaves the last word's end node, also when that word's
// last run has several phones (its inner node is the highest in use).
TEST(FABuildNet, ClosingSilenceLeavesTheLastWordEnd) {
  auto t = make_tables();
  Levels l(t.get(), 1);
  ASSERT_EQ(l.phones({2, 4, 8}), 0);  // a, c, (a b | c d)
  EXPECT_EQ(l.phoneDump(),
            "0: a>6@0\n"
            "1: c>2@1\n"
            "2: c>5@2 a>3@2\n"
            "3: b>4@2\n"
            "4: sil>7@2\n"
            "5: d>4@2\n"
            "6: a>1@0\n"
            "7:\n");
  // Both pronunciations of the last word end the network.
  ASSERT_EQ(l.triphones(), 0);
  ASSERT_EQ(l.states(), 0);
  int finals = 0;
  for (int i = 0; i < l.stateNum; ++i) finals += l.net.stateTable()[i].nArcNum == 0;
  EXPECT_EQ(finals, 2);
}

namespace {

// A word line: `prons` pronunciations of `length` times `phone`.
std::string word_line(const std::string& name, const std::string& phone, int length, int prons) {
  std::string s = name;
  for (int p = 0; p < prons; ++p) {
    if (p > 0) s += " |";
    for (int i = 0; i < length; ++i) s += " " + phone;
  }
  return s + "\n";
}

}  // namespace

// The phone table holds 1024 nodes: a sequence that needs exactly that many
// builds, one more node fails, inside a run or at the closing.
TEST(FABuildNet, PhoneLevelBound) {
  const std::string words = "-\n" + word_line("A", "a", 253, 1) + word_line("B", "b", 254, 1) +
                            word_line("C", "c", 130, 1) + word_line("D", "a", 254, 1) +
                            word_line("E", "a", 254, 1);
  auto t = make_tables(kTriphones, words);
  // Nodes: 1 + A + B + 2 C (plain and after a silence) + D + 2 closing.
  struct Case {
    std::vector<int32_t> ids;
    int nodes;  // -1: too many
  } cases[] = {{{1, 2, 3, 4}, 1024}, {{5, 2, 3, 4}, -1}, {{1, 2, 3, 4, 4}, -1}};
  for (const Case& c : cases) {
    Levels l(t.get(), 1);
    std::string log = stderr_of([&] { EXPECT_EQ(l.phones(c.ids), c.nodes < 0 ? -1 : 0); });
    if (c.nodes > 0) {
      EXPECT_EQ(l.phoneNum, c.nodes);
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(lines_with(log, "BuildWord2PhoneLevelNet Error: Too much node Error: ret = -1"), 1)
          << log;
    }
  }
}

// The triphone table holds 3072 nodes and the state table 6144. A word of P
// one-phone pronunciations followed by one of Q makes (P + 1)(Q + 1) triphone
// nodes and, with S states, those plus (S - 1)(P + 2PQ) inner state nodes.
TEST(FABuildNet, TriphoneAndStateBounds) {
  const std::string words = "-\nx a\n" + word_line("P47", "b", 1, 47) +
                            word_line("Q63", "c", 1, 63) + word_line("Q64", "c", 1, 64) +
                            word_line("P26", "b", 1, 26) + word_line("Q33", "c", 1, 33) +
                            word_line("Q34", "c", 1, 34);
  auto t = make_tables(kTriphones, words);
  {
    Levels l(t.get(), 1);
    ASSERT_EQ(l.phones({1, 2, 3}), 0);
    ASSERT_EQ(l.triphones(), 0);
    EXPECT_EQ(l.triphNum, 3072);
  }
  {
    Levels l(t.get(), 4);
    ASSERT_EQ(l.phones({1, 5, 6}), 0);
    ASSERT_EQ(l.triphones(), 0);
    ASSERT_EQ(l.states(), 0);
    EXPECT_EQ(l.stateNum, 6144);
  }
  // One node more fails the whole process with the level's lines.
  struct Case {
    std::vector<int32_t> ids;
    int states;
    const char* level;
  } cases[] = {{{1, 2, 4}, 1, "ExpandPhoneNet2TriphNet"}, {{1, 5, 7}, 4, "BuildStateLevelNet"}};
  for (const Case& c : cases) {
    Inst inst(t.get(), c.states);
    Evidence ev({}, c.states, kDim);
    std::string log = stderr_of([&] { EXPECT_EQ(inst.process(c.ids, ev.fea), -1); });
    const std::string level = c.level;
    EXPECT_EQ(lines_with(log, level + " Error: Too much node Error: ret = -1"), 1) << log;
    EXPECT_EQ(lines_with(log, level + " Error Error: ret = -1"), 1) << log;
    EXPECT_EQ(lines_with(log, "buildFADecNet Error Error: ret = -1"), 1) << log;
    EXPECT_EQ(lines_with(log, "ERROR"), 3) << log;
    EXPECT_EQ(inst.result()->pWordHead, nullptr);
  }
}
