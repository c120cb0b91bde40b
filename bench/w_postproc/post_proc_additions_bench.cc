// Cost of the per-language additions.
//
// Character conversion: cn::fan2Jian over networks holding 1 MB of
// traditional text (as UTF-8) in GBK, and the Cantonese path over the same
// text in UTF-8, beside OpenCC ("opencc -c t2s.json -i in.txt -o out.txt" on
// the text in UTF-8, less a run on an empty file for its start-up), in
// characters per second ("items_per_second"). The character list pairs each
// GB2312 character with its traditional form as OpenCC's s2t gives it; the
// text draws at random from those traditional forms and other characters.
// Without the opencc command the list pairs neighbouring characters and the
// OpenCC benchmark is skipped with a message.
//
// The other additions: one 40-word sentence per language; "p95_us" is the
// 95th percentile of single sentences (the network copy is not timed).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "additions/fan2_jian.h"
#include "log/log_destination.h"
#include "post_proc_engine_factory.h"
#include "request_timer.h"
#include "util/text_encoding.h"
#include "w_postproc/fake_pp_engines.h"

namespace {

bool HaveOpenCC() { return std::system("command -v opencc > /dev/null 2>&1") == 0; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The list, the text and the networks, made once per process.
struct Conversion {
  std::string dir;
  bool opencc = false;
  size_t chars = 0;             // characters of the text
  size_t pairs = 0;             // pairs of the character list
  std::vector<cn::CnNet> gbk;   // 80 characters per network, words of 2
  std::vector<cn::CnNet> utf8;  // the same in UTF-8
  std::string textFile, emptyFile;

  Conversion() {
    LogDestination::SetLogDestination(-1, nullptr);
    char tmpl[] = "/tmp/pp_additions_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    opencc = HaveOpenCC();
    // GB2312 characters in UTF-8, one per line.
    std::vector<std::string> simplified;
    for (int hi = 0xB0; hi <= 0xF7; ++hi)
      for (int lo = 0xA1; lo <= 0xFE; ++lo) {
        const char gbk[3] = {static_cast<char>(hi), static_cast<char>(lo), 0};
        const std::string u = gbk2utf8(gbk);
        if (u.size() == 3) simplified.push_back(u);
      }
    std::vector<std::string> traditional(simplified.size());
    if (opencc) {
      std::ofstream(dir + "/s.txt") << [&] {
        std::string all;
        for (const std::string& c : simplified) all += c + "\n";
        return all;
      }();
      const std::string cmd = "opencc -c s2t.json -i '" + dir + "/s.txt' -o '" + dir + "/t.txt'";
      std::istringstream lines(std::system(cmd.c_str()) == 0 ? ReadFile(dir + "/t.txt") : "");
      for (size_t i = 0; i < simplified.size() && std::getline(lines, traditional[i]); ++i) {
      }
    } else {
      for (size_t i = 0; i + 1 < simplified.size(); i += 2) traditional[i] = simplified[i + 1];
    }
    // Pairs whose traditional form is another character with a GBK form.
    std::string line;
    std::vector<std::string> pool;  // the text's characters, UTF-8
    for (size_t i = 0; i < simplified.size(); ++i) {
      const std::string& t = traditional[i];
      const std::string tGbk = utf8gbk(t.c_str());
      if (t.size() == 3 && t != simplified[i] && tGbk.size() == 2 && gbk2utf8(tGbk.c_str()) == t) {
        line += (line.empty() ? "" : ",") + utf8gbk(simplified[i].c_str()) + "," + tGbk;
        pool.push_back(t);
      }
    }
    const size_t paired = pool.size();
    for (size_t i = 0; i < simplified.size(); i += 3) pool.push_back(simplified[i]);
    mkdir((dir + "/personal").c_str(), 0700);
    std::ofstream(dir + "/personal/fan2jian.txt", std::ios::binary) << line << "\n";
    VELM_OXA::Fan2Jian::set_work_dir(dir.c_str());
    pairs = paired;

    // 1 MB of text: characters drawn half from the traditional forms, a
    // punctuation mark now and then, 80 characters to a line.
    std::mt19937 rng(29);
    std::string text;
    std::vector<std::string> row;
    while (text.size() < (1u << 20)) {
      const std::string c =
          (rng() % 12 == 0)
              ? "\xEF\xBC\x8C"  // ，
              : pool[rng() % 2 == 0 ? rng() % paired : paired + rng() % (pool.size() - paired)];
      text += c;
      row.push_back(c);
      ++chars;
      if (row.size() == 80) {
        text += "\n";
        AddNetworks(row);
        row.clear();
      }
    }
    if (!row.empty()) AddNetworks(row);
    textFile = dir + "/in.txt";
    emptyFile = dir + "/empty.txt";
    std::ofstream(textFile, std::ios::binary) << text;
    std::ofstream(emptyFile, std::ios::binary);
  }
  ~Conversion() {
    const std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  void AddNetworks(const std::vector<std::string>& row) {
    std::vector<std::string> u{"<s>"}, g{"<s>"};
    for (size_t i = 0; i < row.size(); i += 2) {
      const std::string w = row[i] + (i + 1 < row.size() ? row[i + 1] : "");
      u.push_back(w);
      g.push_back(utf8gbk(w.c_str()));
    }
    u.push_back("</s>");
    g.push_back("</s>");
    utf8.push_back(fake_pp::MakeNet(u));
    gbk.push_back(fake_pp::MakeNet(g));
  }
};

Conversion& conversion() {
  static Conversion c;
  return c;
}

void ConvertAll(benchmark::State& state, const std::vector<cn::CnNet>& source,
                LanguageType language) {
  std::vector<cn::CnNet> nets;
  cn::needFan2Jian();  // the list is read before the timing
  for (auto _ : state) {
    state.PauseTiming();
    nets = source;
    state.ResumeTiming();
    for (cn::CnNet& net : nets) cn::fan2Jian(net, language);
    benchmark::DoNotOptimize(nets.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * conversion().chars));
  state.counters["pairs"] = static_cast<double>(conversion().pairs);
}

void BM_Fan2JianGbk1MB(benchmark::State& state) {
  ConvertAll(state, conversion().gbk, PP_LANG_CHINESE);
}
BENCHMARK(BM_Fan2JianGbk1MB)->Unit(benchmark::kMillisecond);

void BM_Fan2JianCantoneseUtf8_1MB(benchmark::State& state) {
  ConvertAll(state, conversion().utf8, PP_LANG_CANTONESE);
}
BENCHMARK(BM_Fan2JianCantoneseUtf8_1MB)->Unit(benchmark::kMillisecond);

// OpenCC on the same text: the run on the text less a run on an empty file.
void BM_OpenCC_T2S_1MB(benchmark::State& state) {
  const Conversion& c = conversion();
  if (!c.opencc) {
    state.SkipWithError("opencc not installed (Debian package opencc): comparison skipped");
    return;
  }
  auto run = [&](const std::string& in) {
    const std::string cmd = "opencc -c t2s.json -i '" + in + "' -o '" + c.dir + "/out.txt'";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    return rc == 0 ? d.count() : -1.0;
  };
  for (auto _ : state) {
    const double full = run(c.textFile), empty = run(c.emptyFile);
    if (full < 0 || empty < 0) {
      state.SkipWithError("opencc failed");
      return;
    }
    state.SetIterationTime(full > empty ? full - empty : 0.0);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.chars));
}
BENCHMARK(BM_OpenCC_T2S_1MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// 40-word sentences.
cn::CnNet Sentence(LanguageType language) {
  std::vector<fake_pp::CellSpec> cells{{"<s>"}};
  for (int i = 0; i < 40; ++i) {
    switch (language) {
      case PP_LANG_ENGLISH: {
        static const char* const kWords[] = {"i'm", "going", "to", "buy", "5", "apples", "today"};
        if (i % 8 == 7)
          cells.push_back({i % 16 == 7 ? "," : ".", 2});
        else
          cells.push_back({kWords[i % 7]});
        break;
      }
      case PP_LANG_RUSSIAN:
        cells.push_back(i % 8 == 7 ? fake_pp::CellSpec{",", 2} : fake_pp::CellSpec{"привет"});
        break;
      case PP_LANG_ARABIC:
        cells.push_back(i % 4 == 0 ? fake_pp::CellSpec{"12", 3, "NumStrArabic"}
                                   : fake_pp::CellSpec{"مرحبا"});
        break;
      case PP_LANG_THAI:
        cells.push_back(i % 4 == 0 ? fake_pp::CellSpec{"12", 3, "NumStrThai"}
                                   : fake_pp::CellSpec{"สวัสดี"});
        break;
      case PP_LANG_KOREAN:
        cells.push_back({i % 2 == 0 ? "안녕" : "-하세요"});
        break;
      case PP_LANG_CHINESE:
        cells.push_back({utf8gbk("國發")});
        break;
      default:
        cells.push_back({"國發"});
    }
  }
  cells.push_back({"</s>"});
  return fake_pp::MakeCellNet(cells);
}

void BM_AdditionSentence(benchmark::State& state) {
  const LanguageType language = static_cast<LanguageType>(state.range(0));
  conversion();  // the list's work directory
  cn::needFan2Jian();
  std::unique_ptr<VELM_OXA::IPostProcAddition> addition =
      VELM_OXA::PostProcEngineFactory().MakeAddition(language);
  const cn::CnNet proto = Sentence(language);
  cn::CnNet net;
  ConfigInfo cfg;
  cfg.languagetype = language;
  cfg.interfacetype = 0;
  bool carryFlag = false;
  std::string carryText;
  bool first = true;
  pp_bench::TimeRequestsAfter(
      state, [&] { net = proto; },
      [&] {
        addition->Pre_All_Proc(net, cfg, carryFlag, carryText, false, first);
        addition->Process(net, cfg, language, 0, carryFlag, carryText, false, first);
        addition->Post_All_Proc(net, cfg, carryFlag, carryText, false, first);
        first = !first;
      });
}
BENCHMARK(BM_AdditionSentence)
    ->ArgName("language")
    ->Arg(PP_LANG_CHINESE)
    ->Arg(PP_LANG_ENGLISH)
    ->Arg(PP_LANG_CANTONESE)
    ->Arg(PP_LANG_RUSSIAN)
    ->Arg(PP_LANG_KOREAN)
    ->Arg(PP_LANG_ARABIC)
    ->Arg(PP_LANG_THAI)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
