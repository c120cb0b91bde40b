// The Spanish number parser: each handler over a table of spans, the value
// grammar against a plain Spanish speller written here, and the dispatch.
#include "numbers/post_proc_num_proc_util_spanish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "numbers/post_proc_num_parsers.h"
#include "postproc/c_post_proc_num_engine.h"
#include "w_oxa/test_util.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

using VELM_OXA::CPostProcNumParseSpanish;

struct Case {
  const char* words;  // blank-separated, as read; the span joins them by "-"
  const char* out;    // nullptr: the span comes back unchanged
};

std::string Span(const std::string& words) {
  std::string text = words;
  for (char& c : text)
    if (c == ' ') c = '-';
  return text;
}

// Runs every case through `label` with a fresh parser made by the maker.
void Check(const char* label, const std::vector<Case>& cases) {
  std::unique_ptr<VELM_OXA::CPostProcNumParse> parser = VELM_OXA::NewNumParseSpanish();
  ASSERT_NE(parser, nullptr);
  for (const Case& c : cases) {
    const std::string text = Span(c.words);
    std::string out;
    EXPECT_EQ(parser->GetNumProcFunction(label, text, out), 0);
    EXPECT_EQ(out, c.out != nullptr ? std::string(c.out) : text) << label << ": " << c.words;
  }
}

TEST(SpanishNumParser, Cardinals) {
  Check("NumStrSpanish",
        {{"cero", "0"},
         {"veintiuno", "21"},
         {"treinta", "30"},
         {"noventa y nueve", "99"},
         {"veinte y cinco", "25"},
         {"dos y tres", nullptr},
         {"treinta y", nullptr},
         {"ciento", "100"},
         {"cien", "100"},
         {"ciento cinco", "105"},
         {"cien cinco", "105"},
         {"ciento y cinco", nullptr},
         {"doscientos treinta y cinco", "235"},
         {"novecientos noventa y nueve mil novecientos noventa y nueve", "999999"},
         {"mil", "1000"},
         {"dos mil", "2000"},
         {"mil doscientos", "1200"},
         {"un millón", "1,000,000"},
         {"dos millones quinientos mil", "2,500,000"},
         {"tres mil millones", "3,000,000,000"},
         {"dos mil ciento cincuenta millones", "2,150,000,000"},
         {"novecientos noventa y nueve mil novecientos noventa y nueve millones novecientos "
          "noventa y nueve mil novecientos noventa y nueve",
          "999,999,999,999"},
         {"millón", nullptr},
         {"millón doscientos", nullptr},
         {"veintiún", nullptr},
         {"un millón y medio", nullptr},
         {"séis", "6"},
         {"seís", nullptr},
         {"", nullptr}});
  // Dashes at the ends and doubled make no difference.
  Check("NumStrSpanish", {{"-dos--mil-", "2000"}, {"-", nullptr}});
}

TEST(SpanishNumParser, OrdinalsAndSymbols) {
  Check("NumOrdSpanish", {{"primera", "1.º"},
                          {"primero", "1.º"},
                          {"décimo", "10.º"},
                          {"décima", "10.º"},
                          {"séptima", "7.º"},
                          {"décimo primero", "1.º"},
                          {"primer", nullptr},
                          {"undécimo", nullptr},
                          {"a", nullptr},
                          {"", nullptr}});
  Check("NumSeqSpanish", {{"por", "/"},
                          {"cuatro", "4"},
                          {"kilómetros", "km"},
                          {"miligramo", "mmg"},
                          {"kilovatios", "KW"},
                          {"micrómetros", "μm"},
                          {"ohmio", "Ω"},
                          {"por ciento", "%"},
                          {"dividido entre", "÷"},
                          {"multiplicado por", "×"},
                          {"de la tarde", "p. m."},
                          {"a m", "a. m."},
                          {"metros cuadrados", "m²"},
                          {"centímetro cúbico", "cm³"},
                          {"metro por", nullptr},
                          {" por", nullptr},
                          {"por ", nullptr},
                          {"", nullptr}});
}

TEST(SpanishNumParser, Decimals) {
  Check("DecimalSpanish", {{"tres coma catorce", "3.14"},
                           {"cero punto cinco", "0.5"},
                           {"dos con cinco", "2.5"},
                           {"dos y medio", "2.5"},
                           {"treinta y cinco coma dos", "35.2"},
                           {"cero coma cero cinco", "0.05"},
                           {"tres coma cinco cero", "3.50"},
                           {"tres coma cero cinco cero", "3.050"},
                           {"tres coma cero", nullptr},
                           {"tres coma uno cuatro", nullptr},
                           {"tres coma cinco cero uno", nullptr},
                           {"un millón coma cinco", nullptr},
                           {"cinco coma treinta y dos", nullptr},
                           {"dos y medio metros", nullptr},
                           {"dos coma", nullptr},
                           {"punto", nullptr},
                           {"coma cinco", nullptr},
                           {"", nullptr}});
}

TEST(SpanishNumParser, Fractions) {
  Check("FractionSpanish", {{"medio", "1/2"},
                            {"un tercio", "1/3"},
                            {"tres cuartos", "3/4"},
                            {"nueve décimos", "9/10"},
                            {"un segundo", "1/2"},
                            {"tres medios", "3/2"},
                            {"dos y tres cuartos", "2 3/4"},
                            {"uno y medio", "1 1/2"},
                            {"tres partido por cuatro", "3/4"},
                            {"cien partido por tres", "100/3"},
                            {"dos y tres partido por cuatro", "2 3/4"},
                            {"un primero", nullptr},
                            {"dos onceavos", nullptr},
                            {"tres y algo", nullptr},
                            {"partido por cuatro", nullptr},
                            {"tres partido por", nullptr},
                            {"partido por", nullptr},
                            {"y medio", nullptr},
                            {"dos y tres y cuartos", nullptr},
                            {"", nullptr}});
}

TEST(SpanishNumParser, Divisions) {
  Check("NumCalSpanish", {{"dividir seis entre dos", "6 ÷ 2"},
                          {"dividir cien por cinco", "100 ÷ 5"},
                          {"la división de mil entre diez", "1000 ÷ 10"},
                          {"divide seis entre dos", nullptr},
                          {"la mitad de seis", nullptr},
                          {"dos más tres", nullptr},
                          {"dividir entre dos", nullptr},
                          {"dividir seis entre", nullptr},
                          {"la", nullptr},
                          {"", nullptr}});
}

TEST(SpanishNumParser, Times) {
  Check("NumTimeSpanish", {{"las tres", "3:00"},
                           {"las tres en punto", "3:00"},
                           {"las tres punto", "3:00"},
                           {"las tres de la tarde", "15:00"},
                           {"las doce de la tarde", "12:00"},
                           {"las tres y cuarto", "3:15"},
                           {"las tres y media", "3:30"},
                           {"las tres y cinco", "3:05"},
                           {"las diez y cuarenta", "10:40"},
                           {"las tres cuarenta", "3:40"},
                           {"las tres cero cinco", "3:05"},
                           {"las tres cero", nullptr},
                           {"las tres menos cuarto", "2:45"},
                           {"las tres menos cinco", "2:55"},
                           {"las tres menos diez de la tarde", "14:50"},
                           {"la una menos cuarto", nullptr},
                           {"las una menos cuarto", "0:45"},
                           {"la una menos cuarto de la tarde", nullptr},
                           {"las una menos cuarto de la tarde", "12:45"},
                           {"diez para las tres", "2:50"},
                           {"diez para las tres de la tarde", "14:50"},
                           {"cinco para las tres", "2:55"},
                           {"las tres menos setenta", nullptr},
                           {"las cero menos cuarto", nullptr},
                           {"las tres y cuarto de la mañana", nullptr},
                           {"de la tarde", nullptr},
                           {"la tarde", nullptr},
                           {"punto", nullptr},
                           {"en punto", nullptr},
                           {"las", nullptr},
                           {"", nullptr}});
  Check("NumTimeEntreSpanish", {{"entre las tres y las cinco", "las 3:00 y las 5:00"},
                                {"las dos y las doce", "las 2:00 y las 12:00"},
                                {"entre las dos y media y las cinco", nullptr},
                                {"y las cinco", nullptr},
                                {"entre las tres y", nullptr},
                                {"", nullptr}});
}

TEST(SpanishNumParser, DispatchByExactLabel) {
  CPostProcNumParseSpanish parser;
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"NumStrSpanish", "2"},         {"NumSeqSpanish", "2"},    {"NumTimeSpanish", "2:00"},
      {"FractionSpanish", "dos"},     {"DecimalSpanish", "dos"}, {"NumOrdSpanish", "dos"},
      {"NumTimeEntreSpanish", "dos"}, {"NumCalSpanish", "dos"}};
  for (const auto& l : labels) {
    std::string out = "stale";
    EXPECT_EQ(parser.GetNumProcFunction(l.first, "dos", out), 0);
    EXPECT_EQ(out, l.second) << l.first;
  }
  // Each label reaches its own handler: a text only that one reads.
  const std::vector<std::pair<std::string, std::string>> own = {
      {"FractionSpanish", "un-tercio"},
      {"DecimalSpanish", "dos-coma-cinco"},
      {"NumOrdSpanish", "primera"},
      {"NumTimeEntreSpanish", "tres-y-cinco"},
      {"NumCalSpanish", "dividir-seis-entre-dos"}};
  for (const auto& l : own) {
    std::string out;
    parser.GetNumProcFunction(l.first, l.second, out);
    EXPECT_NE(out, l.second) << l.first;
  }
  for (const char* unknown : {"", "numstrspanish", "NumStrSpanish ", "NumStrEng", "NumStr"}) {
    std::string out = "as it was";
    EXPECT_EQ(parser.GetNumProcFunction(unknown, "dos", out), 0);
    EXPECT_EQ(out, "as it was") << unknown;
  }
}

// A plain Spanish speller: the number's words, blank-separated. `beforeScale`
// asks for the short form of a final one ("un", "veinte y un") that stands
// before "mil" or "millones".
std::string Below100(int n, bool beforeScale) {
  static const char* const kUnits[] = {"cero",  "uno",  "dos",   "tres", "cuatro",
                                       "cinco", "seis", "siete", "ocho", "nueve"};
  static const char* const kTeens[] = {"diez",      "once",      "doce",      "trece",
                                       "catorce",   "quince",    "dieciséis", "diecisiete",
                                       "dieciocho", "diecinueve"};
  static const char* const kTwenties[] = {
      "veinte",      "veintiuno",  "veintidós",   "veintitrés", "veinticuatro",
      "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve"};
  static const char* const kTens[] = {"",          "",        "",        "treinta", "cuarenta",
                                      "cincuenta", "sesenta", "setenta", "ochenta", "noventa"};
  if (n == 1 && beforeScale) return "un";
  if (n < 10) return kUnits[n];
  if (n < 20) return kTeens[n - 10];
  if (n == 21 && beforeScale) return "veinte y un";
  if (n < 30) return kTwenties[n - 20];
  if (n % 10 == 0) return kTens[n / 10];
  return std::string(kTens[n / 10]) + " y " + (n % 10 == 1 && beforeScale ? "un" : kUnits[n % 10]);
}

std::string Below1000(int n, bool beforeScale) {
  static const char* const kHundreds[] = {
      "",           "ciento",      "doscientos",  "trescientos", "cuatrocientos",
      "quinientos", "seiscientos", "setecientos", "ochocientos", "novecientos"};
  if (n == 100) return "cien";
  if (n < 100) return Below100(n, beforeScale);
  const std::string h = kHundreds[n / 100];
  return n % 100 == 0 ? h : h + " " + Below100(n % 100, beforeScale);
}

std::string Below1e6(int n, bool beforeScale) {
  const int th = n / 1000;
  const int rest = n % 1000;
  std::string out;
  if (th == 1)
    out = "mil";
  else if (th > 1)
    out = Below1000(th, true) + " mil";
  if (rest != 0 || th == 0) out += (out.empty() ? "" : " ") + Below1000(rest, beforeScale);
  return out;
}

std::string Spell(int64_t n) {
  const int millions = static_cast<int>(n / 1000000);
  const int rest = static_cast<int>(n % 1000000);
  std::string out;
  if (millions == 1)
    out = "un millón";
  else if (millions > 1)
    out = Below1e6(millions, true) + " millones";
  if (rest != 0 || millions == 0) out += (out.empty() ? "" : " ") + Below1e6(rest, false);
  return out;
}

std::string Written(int64_t n) {
  std::string digits = std::to_string(n);
  if (n <= 999999) return digits;
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return digits;
}

// A span of `words`, with a "-" at either end at random.
std::string RandomSpan(const std::string& words, std::mt19937_64& rng) {
  return std::string(rng() % 2 ? "-" : "") + Span(words) + (rng() % 2 ? "-" : "");
}

TEST(SpanishNumParser, CardinalsReadWhatTheSpellerWrites) {
  std::mt19937_64 rng(38);
  std::vector<int64_t> values = {0,     1,      21,     100,     101,      1000,        1001,
                                 21000, 100000, 999999, 1000000, 21000000, 999999999999};
  for (int i = 0; i < 1500; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 12);
    int64_t limit = 1;
    for (int d = 0; d < digits; ++d) limit *= 10;
    values.push_back(static_cast<int64_t>(rng() % static_cast<uint64_t>(limit)));
  }
  for (int64_t v : values) {
    const std::string span = RandomSpan(Spell(v), rng);
    std::string out;
    CPostProcNumParseSpanish::NumStrSpanish(span, out);
    ASSERT_EQ(out, Written(v)) << span;
  }
}

TEST(SpanishNumParser, DecimalsAndFractionsReadWhatTheSpellerWrites) {
  std::mt19937_64 rng(3811);
  static const char* const kSeparators[] = {"coma", "punto", "con"};
  static const char* const kOrdinals[] = {"medios",   "tercios", "cuartos", "quintos", "sextos",
                                          "séptimos", "octavos", "novenos", "décimos"};
  for (int i = 0; i < 500; ++i) {
    const int whole = static_cast<int>(rng() % 1000000);
    const int zeros = static_cast<int>(rng() % 3);
    // The last "y" separates, so the fraction is a number spelt without one.
    int fraction = 0;
    do fraction = 1 + static_cast<int>(rng() % 999999);
    while (Below1e6(fraction, false).find(" y ") != std::string::npos);
    std::string words = Below1e6(whole, false) + " " + kSeparators[rng() % 3];
    std::string expected = std::to_string(whole) + ".";
    for (int z = 0; z < zeros; ++z) words += " cero", expected += "0";
    words += " " + Below1e6(fraction, false);
    expected += std::to_string(fraction);
    std::string out;
    CPostProcNumParseSpanish::DecimalSpanish(RandomSpan(words, rng), out);
    ASSERT_EQ(out, expected) << words;

    // A numerator before an ordinal is one word.
    int m = 0;
    do m = static_cast<int>(rng() % 1000);
    while (Below1000(m, false).find(' ') != std::string::npos);
    const int d = 2 + static_cast<int>(rng() % 9);
    const std::string fractionWords =
        Below1000(m, false) + " " + (d == 3 && rng() % 2 ? "terceros" : kOrdinals[d - 2]);
    const std::string mixed = Below1e6(whole, false) + " y " + fractionWords;
    CPostProcNumParseSpanish::FractionSpanish(RandomSpan(mixed, rng), out);
    ASSERT_EQ(out, std::to_string(whole) + " " + std::to_string(m) + "/" + std::to_string(d))
        << mixed;
    // Any "y" makes a mixed number: both sides of "partido por" without one.
    int divisor = 0;
    do divisor = static_cast<int>(rng() % 1000000);
    while (Below1e6(divisor, false).find(" y ") != std::string::npos);
    const std::string bar = Below1e6(fraction, false) + " partido por " + Below1e6(divisor, false);
    CPostProcNumParseSpanish::FractionSpanish(RandomSpan(bar, rng), out);
    ASSERT_EQ(out, std::to_string(fraction) + "/" + std::to_string(divisor)) << bar;
  }
}

TEST(SpanishNumParser, TimesReadWhatTheSpellerWrites) {
  for (int h = 1; h <= 12; ++h) {
    for (int m = 0; m < 60; ++m) {
      const bool afternoon = (h + m) % 2 == 1;
      const std::string tail = afternoon ? " de la tarde" : "";
      const int hour24 = afternoon && h < 12 ? h + 12 : h;
      const std::string mm = (m < 10 ? "0" : "") + std::to_string(m);
      std::string words = "las " + Below100(h, false) +
                          (m == 0 ? std::string(" en punto")
                                  : " y " + (m == 15   ? std::string("cuarto")
                                             : m == 30 ? std::string("media")
                                                       : Below100(m, false))) +
                          tail;
      std::string out;
      CPostProcNumParseSpanish::NumTimeSpanish(Span(words), out);
      ASSERT_EQ(out, std::to_string(hour24) + ":" + mm) << words;
      if (m == 0) continue;
      words = "las " + Below100(h, false) + " menos " + Below100(m, false) + tail;
      CPostProcNumParseSpanish::NumTimeSpanish(Span(words), out);
      ASSERT_EQ(out, std::to_string(hour24 - 1) + ":" + std::to_string(60 - m)) << words;
    }
  }
}

// Whole sentences through the number engine with the Spanish fixture grammar
// and the built-in parser.
TEST(SpanishNumParser, SentencesThroughTheEngine) {
  using VELM_OXA::CPostProcNumEngine;
  oxa_test::TempDir dir;
  std::string error;
  const std::vector<uint8_t> bytes =
      num_test::GrammarBytes(num_test::Fixture("spanish.txt"), &error);
  ASSERT_FALSE(bytes.empty()) << error;
  ASSERT_TRUE(num_test::WriteFile(dir.file("es.bin"), bytes));
  CPostProcNumEngine::ReleaseResource();
  ASSERT_EQ(CPostProcNumEngine::LoadResource(dir.file("es.bin").c_str(), 0), 0);
  CPostProcNumEngine::s_setProcNumSemantic = {"NumStrSpanish", "DecimalSpanish", "FractionSpanish",
                                              "NumTimeSpanish", "NumOrdSpanish"};
  const struct {
    const char* sentence;
    const char* want;
  } rows[] = {
      {"tengo dos mil quinientos perros", "tengo 2500[NumStrSpanish] perros"},
      {"son las tres y cuarto", "son 3:15[NumTimeSpanish]"},
      {"la primera vez", "la 1.º[NumOrdSpanish] vez"},
      {"tres coma cinco metros", "3.5[DecimalSpanish] metros"},
      // The parser copies "dos y tres": the words stay as recognised.
      {"dos y tres perros", "dos y tres perros"},
      {"hola amigo", "hola amigo"},
  };
  CPostProcNumEngine engine;
  for (const auto& r : rows) {
    cn::CnNet net = num_test::MakeNet(r.sentence, PP_LANG_SPANISH);
    bool carry = false;
    std::string carryText;
    EXPECT_EQ(engine.Process(net, ConfigInfo(), PP_LANG_SPANISH, 1, carry, carryText, true, true),
              0);
    EXPECT_EQ(num_test::Show(net, PP_LANG_SPANISH), r.want) << r.sentence;
  }
  CPostProcNumEngine::ReleaseResource();
  CPostProcNumEngine::s_setProcNumSemantic.clear();
}

}  // namespace
