// The English number parser: the cardinal grammar and the ordinal reading
// against tables and a plain speller written here, then each handler.
#include "numbers/post_proc_num_proc_util_english.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "numbers/post_proc_num_parsers.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

using VELM_OXA::CPostProcNumParseEnglish;
using Words = std::vector<std::string>;

// Cuts a table phrase into the word list that the parser's list-taking methods work on. Several of
// those methods may rewrite the list, so the tests keep it in a named variable and look at it
// again afterwards.
Words W(const std::string& spaced) { return num_test::SplitBlanks(spaced); }

// Puts a word list back into table form so that it compares as one string. The blank goes in front
// of a word only once something has been written, so an empty list gives "" and {"one", "hundred"}
// gives "one hundred" with no blank at either end.
std::string Join(const Words& w) {
  std::string out;
  for (const std::string& s : w) out += (out.empty() ? "" : " ") + s;
  return out;
}

// The span text the engine hands over: "-twenty-five-".
std::string Span(const std::string& spaced) { return num_test::DashSpan(spaced); }

// ---- A plain English speller, independent of the parser's tables. ----

const char* const kOnes[] = {"zero",    "one",     "two",       "three",    "four",
                             "five",    "six",     "seven",     "eight",    "nine",
                             "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                             "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit. Slots 0 and 1 are fillers that keep the index equal to the digit;
// both users take this table only for values from 20 up, since the numbers below have words of
// their own.
const char* const kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                             "fifty", "sixty", "seventy", "eighty", "ninety"};

// 1..99
std::string SpellBelow100(int v) {
  // Zero would come out as "zero" here, so callers test the remainder first and skip the call when
  // nothing is left.
  if (v < 20) return kOnes[v];
  std::string s = kTens[v / 10];
  // A round ten stops at its tens word: 20 gives "twenty", while 42 gives kTens[4] and kOnes[2],
  // "forty two".
  if (v % 10) s += std::string(" ") + kOnes[v % 10];
  return s;
}

// 1..999, with "and" after "hundred" when `withAnd`.
std::string SpellBelow1000(int v, bool withAnd) {
  std::string s;
  // The joining word is written only when something follows the hundreds, because the grammar
  // refuses "one hundred and". So 500 gives "five hundred", and 105 gives "one hundred and five"
  // or "one hundred five". A value of 0 would give an empty string.
  if (v >= 100) {
    s = std::string(kOnes[v / 100]) + " hundred";
    if (v % 100) s += withAnd ? " and " : " ";
  }
  if (v % 100) s += SpellBelow100(v % 100);
  return s;
}

// 0..999999999999999999
std::string SpellNumber(int64_t v, std::mt19937& rng) {
  // The loop below skips parts that are zero, so without this line zero would be spelled as an
  // empty string.
  if (v == 0) return "zero";
  const char* const scales[] = {"trillion", "billion", "million", "thousand", ""};
  // Runs in step with the scale names: sizes[i] is the worth of scales[i]. The last pair, 1 and
  // "", stands for the units group, which has no scale word.
  const int64_t sizes[] = {1000000000000LL, 1000000000LL, 1000000LL, 1000LL, 1LL};
  std::string s;
  // Peels off one scale at a time from the largest down. 1000002003 has no trillions, then gives
  // "one billion", has no millions, then gives "two thousand" and "three". A part of zero leaves
  // no word behind, not even its scale name.
  for (int i = 0; i < 5; ++i) {
    int64_t part = v / sizes[i];
    v %= sizes[i];
    if (part == 0) continue;
    std::string words;
    // The remainder taken after each step keeps the later parts below 1000, so only the first can
    // be larger. 9200000000000000 has 9200 trillions and becomes "nine thousand two hundred
    // trillion". The limit of 18 digits keeps this part below a million, so part / 1000 still fits
    // SpellBelow1000.
    if (part >= 1000) {  // only before "trillion": thousands of trillions
      // Each group draws its own "and", so one phrase can mix both styles and the parser has to
      // accept them side by side.
      words = SpellBelow1000(static_cast<int>(part / 1000), rng() % 2) + " thousand";
      if (part % 1000) words += " " + SpellBelow1000(static_cast<int>(part % 1000), rng() % 2);
    } else {
      words = SpellBelow1000(static_cast<int>(part), rng() % 2);
    }
    if (!s.empty()) s += " ";
    s += words;
    if (*scales[i]) s += std::string(" ") + scales[i];
  }
  return s;
}

// Writes the form expected from NumStrEng: plain digits up to 999999, commas from a million on.
std::string Grouped(int64_t v) {
  std::string d = std::to_string(v);
  if (v <= 999999) return d;
  std::string out;
  for (size_t i = 0; i < d.size(); ++i) {
    // A comma goes where the number of digits still to come is a multiple of three. 1234567 has 7
    // digits, so commas fall before index 1 (6 left) and index 4 (3 left): 1,234,567. The test on
    // i keeps a length such as 9 from starting with a comma.
    if (i > 0 && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return out;
}

// ---- Value grammar ----

TEST(EnglishNumberGrammar, GroupsBelowTwoThousand) {
  // Checks the value and also what the call does to the caller's list. An accepted phrase loses a
  // leading "and", and an "a" before "hundred" becomes "one". A refused phrase can change too:
  // "and" alone leaves an empty list, whereas "a hundred" comes back as it was.
  struct Row {
    const char* words;
    bool ok;
    int value;
    const char* after;  // the caller's list after the call
  };
  // Besides plain numbers the rows fix some loose forms: "five five" is 55, "zero five" is 5 and
  // "twenty zero" is 20. The hundreds count runs up to nineteen, so "nineteen hundred ninety nine"
  // is 1999 while "twenty hundred" is refused.
  const Row rows[] = {
      {"zero", true, 0, "zero"},
      {"a", false, 0, "a"},
      {"and", false, 0, ""},
      {"", false, 0, ""},
      {"one two three four five six", false, 0, "one two three four five six"},
      {"seven", true, 7, "seven"},
      {"fifteen", true, 15, "fifteen"},
      {"twenty", true, 20, "twenty"},
      {"twenty five", true, 25, "twenty five"},
      {"zero five", true, 5, "zero five"},
      {"twenty zero", true, 20, "twenty zero"},
      {"five five", true, 55, "five five"},
      {"five hundred", true, 500, "five hundred"},
      {"twelve hundred", true, 1200, "twelve hundred"},
      {"nineteen hundred ninety nine", true, 1999, "nineteen hundred ninety nine"},
      {"one hundred twenty", true, 120, "one hundred twenty"},
      {"one hundred and five", true, 105, "one hundred and five"},
      {"one hundred and twenty five", true, 125, "one hundred and twenty five"},
      {"a hundred and five", true, 105, "one hundred and five"},
      {"a hundred five", true, 105, "one hundred five"},
      {"and five hundred", true, 500, "five hundred"},
      {"a hundred", false, 0, "a hundred"},
      {"one hundred zero", false, 0, "one hundred zero"},
      {"twenty one hundred", false, 0, "twenty one hundred"},
      {"twenty hundred", false, 0, "twenty hundred"},
      // Words left after the units word.
      {"one hundred twenty five six", false, 0, "one hundred twenty five six"},
      // A multiplier word with nothing before it, or in a digit's place.
      {"hundred", false, 0, "hundred"},
      {"hundred five", false, 0, "hundred five"},
      {"five thousand", false, 0, "five thousand"},
      {"one hundred hundred", false, 0, "one hundred hundred"},
      {"one hundred five hundred", false, 0, "one hundred five hundred"},
      {"twenty million", false, 0, "twenty million"},
      {"one hundred and", false, 0, "one hundred and"},
      {"dogs", false, 0, "dogs"},
  };
  CPostProcNumParseEnglish p;
  for (const Row& r : rows) {
    Words w = W(r.words);
    // No row expects -1, so an accepted phrase whose value was not written would fail the
    // comparison below.
    int v = -1;
    EXPECT_EQ(p.IsValidLowerThousand(w, v), r.ok) << r.words;
    // The value is compared only for accepted phrases; what a refused call leaves in it is not
    // part of the check.
    if (r.ok) {
      EXPECT_EQ(v, r.value) << r.words;
    }
    EXPECT_EQ(Join(w), r.after) << r.words;
  }
}

TEST(EnglishNumberGrammar, ThousandsMillionsBillionsTrillions) {
  struct Row {
    const char* words;
    bool ok;
    int64_t value;
  };
  // Scale words multiply when they stand together: "million billion" is 10^15, so 9200 of them
  // plus 5 is 9200000000000000005 and still fits. 9300 of them would pass 9223372036854775807. In
  // the last row each term fits by itself, 1.9 * 10^18 and 9.2 * 10^18, but their sum, 11.1 *
  // 10^18, does not, so the addition has to be guarded as well as the multiplication.
  const Row rows[] = {
      {"twenty thousand", true, 20000},
      {"a thousand five", true, 1005},
      {"five thousand and twenty", true, 5020},
      {"nineteen hundred thousand", true, 1900000},
      {"a thousand", false, 0},
      {"thousand five", false, 0},
      {"five thousand and", false, 0},
      {"two million", true, 2000000},
      {"one million and five", true, 1000005},
      {"three billion", true, 3000000000LL},
      {"five trillion", true, 5000000000000LL},
      {"one trillion two billion three", true, 1002000000003LL},
      {"one billion two million three thousand four", true, 1002003004LL},
      {"two trillion five", true, 2000000000005LL},
      {"nine thousand two hundred trillion", true, 9200000000000000LL},
      {"nine thousand two hundred million billion five", true, 9200000000000000005LL},
      {"million", false, 0},
      {"five billion trillion", false, 0},
      {"one trillion two trillion", false, 0},
      {"twenty five six", false, 0},
      {"one million billion five", true, 1000000000000005LL},
      {"one million billion", false, 0},
      // Past the signed 64-bit range.
      {"nine thousand three hundred million billion five", false, 0},
      {"nineteen hundred thousand million billion five", false, 0},
      {"nineteen hundred thousand trillion nine thousand two hundred million billion five", false,
       0},

  };
  CPostProcNumParseEnglish p;
  for (const Row& r : rows) {
    Words w = W(r.words);
    // The copy is taken before the call so that accepted and refused phrases alike can be shown to
    // leave the caller's words alone. "a thousand five" is the telling row, because
    // IsValidThousand does rewrite its list for that phrase.
    const Words before = w;
    int64_t v = -1;
    const bool ok = p.IsValidBillion(w, v);
    EXPECT_EQ(ok, r.ok) << r.words;
    if (r.ok) {
      EXPECT_EQ(v, r.value) << r.words;
    }
    EXPECT_EQ(w, before) << "the cardinal reading never changes its list: " << r.words;
  }
}

// Sets the thousands step apart from the full reading: here the caller sees the "a" turned into
// "one", which IsValidBillion keeps from its own caller.
TEST(EnglishNumberGrammar, ThousandRewritesAnAOnlyWhereItStands) {
  CPostProcNumParseEnglish p;
  Words w = W("a thousand five");
  int v = 0;
  ASSERT_TRUE(p.IsValidThousand(w, v));
  EXPECT_EQ(v, 1005);
  EXPECT_EQ(Join(w), "one thousand five");
  // Without "thousand" the list goes straight to the group.
  w = W("and a hundred five");
  // The list shrinks from four words to three, since the group drops the leading "and" and
  // replaces the "a" in place. The value is 1 * 100 + 5.
  ASSERT_TRUE(p.IsValidThousand(w, v));
  EXPECT_EQ(v, 105);
  EXPECT_EQ(Join(w), "one hundred five");
}

// Every number below 10^18 spelled by the plain speller reads back as itself,
// and NumStrEng writes it grouped from a million on.
TEST(EnglishNumberGrammar, SpelledNumbersReadBack) {
  // A fixed seed repeats the same "and" choices and values from run to run. The distribution's
  // mapping is left to the standard library in use, so another library may draw other values.
  std::mt19937 rng(37);
  CPostProcNumParseEnglish p;
  std::vector<int64_t> values;
  // The small range is covered in full, so each word below twenty, each ten, each hundred and the
  // step into the thousands is met whatever the random draws give.
  for (int v = 0; v <= 1100; ++v) values.push_back(v);
  const int64_t limits[] = {1000000LL, 1000000000LL, 1000000000000LL, 1000000000000000000LL};
  // A single draw below 10^18 would hardly ever be short: about one in a million falls below
  // 10^12. Drawing 400 values under each limit brings in phrases of all sizes.
  for (int64_t lim : limits) {
    std::uniform_int_distribution<int64_t> d(0, lim - 1);
    for (int i = 0; i < 400; ++i) values.push_back(d(rng));
  }
  for (int64_t v : values) {
    const std::string spoken = SpellNumber(v, rng);
    Words w = W(spoken);
    int64_t got = -1;
    // Stops at the first failure, since one fault in the grammar could otherwise repeat over
    // thousands of values. The phrase is printed because the random "and" choices cannot be told
    // from the number alone.
    ASSERT_TRUE(p.IsValidBillion(w, got)) << spoken;
    ASSERT_EQ(got, v) << spoken;
    std::string out;
    // The same phrase goes through the handler too, which takes the dashed text in place of a list
    // and adds the commas.
    p.NumStrEng(Span(spoken), out);
    ASSERT_EQ(out, Grouped(v)) << spoken;
  }
}

// The ordinal reading covers 1st to 99th and gives an empty string for anything else, including a
// phrase that ends in a cardinal. After a tens word only first to ninth may follow, so "ninety
// ninth" is 99th and "twenty twentieth" is refused.
TEST(EnglishNumberGrammar, Ordinals) {
  struct Row {
    const char* words;
    const char* out;
  };
  const Row rows[] = {
      {"twenty first", "21st"}, {"first", "1st"},
      {"twelfth", "12th"},      {"ninetieth", "90th"},
      {"thirty third", "33rd"}, {"forty second", "42nd"},
      {"hundredth", ""},        {"one hundred first", ""},
      {"twenty", ""},           {"", ""},
      {"blah first", ""},       {"twenty five sixth", ""},
      {"five first", ""},       {"ten first", ""},
      {"twenty twentieth", ""}, {"ninety ninth", "99th"},
  };
  CPostProcNumParseEnglish p;
  for (const Row& r : rows) {
    Words w = W(r.words);
    EXPECT_EQ(p.isOrdinalNum(w), r.out) << r.words;
  }
  // 1st .. 99th against a plain reference.
  const char* const ordOnes[] = {"",          "first",       "second",     "third",
                                 "fourth",    "fifth",       "sixth",      "seventh",
                                 "eighth",    "ninth",       "tenth",      "eleventh",
                                 "twelfth",   "thirteenth",  "fourteenth", "fifteenth",
                                 "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
  const char* const ordTens[] = {"",         "",         "twentieth",  "thirtieth", "fortieth",
                                 "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth"};
  for (int v = 1; v <= 99; ++v) {
    std::string spoken;
    // Three ways to build the phrase: one word below 20, one word for a round ten, otherwise a
    // cardinal ten with an ordinal unit. 42 gives "forty" from kTens and "second" from ordOnes.
    if (v < 20) {
      spoken = ordOnes[v];
    } else if (v % 10 == 0) {
      spoken = ordTens[v / 10];
    } else {
      spoken = std::string(kTens[v / 10]) + " " + ordOnes[v % 10];
    }
    const int last = v % 10;
    // The range 4 to 20 comes first so that 11, 12 and 13 get "th" despite ending in 1, 2 and 3.
    // From 21 on the last digit decides: 21 gives "st", 22 "nd", 23 "rd", 30 and 34 "th".
    const char* suffix = (v >= 4 && v <= 20) || last == 0 || last >= 4 ? "th"
                         : last == 1                                   ? "st"
                         : last == 2                                   ? "nd"
                                                                       : "rd";
    Words w = W(spoken);
    EXPECT_EQ(p.isOrdinalNum(w), std::to_string(v) + suffix) << spoken;
    std::string out;
    // The handler must agree with the list reading for the whole range, this time from the dashed
    // text.
    p.NumOrdEng(Span(spoken), out);
    EXPECT_EQ(out, std::to_string(v) + suffix);
  }
}

// ---- Handlers ----

struct HandlerRow {
  const char* label;
  const char* words;  // spaced; the handler gets "-w-w-"
  const char* out;    // nullptr: the span text itself
};

// Runs rows through the label dispatch. A refused phrase is no error here: the call still returns
// 0 and the output is the span text with its dashes, so "a thousand" is expected as
// "-a-thousand-". One parser serves all rows, so a result must not depend on the row before.
void CheckRows(const std::vector<HandlerRow>& rows) {
  CPostProcNumParseEnglish p;
  for (const HandlerRow& r : rows) {
    const std::string text = Span(r.words);
    // Starting from a leftover value shows that the handler replaces the output and does not
    // append to it.
    std::string out = "stale";
    EXPECT_EQ(p.GetNumProcFunction(r.label, text, out), 0);
    // The null test has to come before the string is built, because making a std::string from a
    // null pointer is undefined.
    EXPECT_EQ(out, r.out ? std::string(r.out) : text) << r.label << " [" << r.words << "]";
  }
}

TEST(EnglishNumberHandlers, CardinalsOrdinalsPlates) {
  // 999999 and one million sit on either side of the point where commas begin. The plate row
  // expects its text back unchanged.
  CheckRows({
      {"NumStrEng", "twenty five", "25"},
      {"NumStrEng", "nine hundred ninety nine thousand nine hundred ninety nine", "999999"},
      {"NumStrEng", "one million", "1,000,000"},
      {"NumStrEng", "one million two hundred thirty four thousand five hundred sixty seven",
       "1,234,567"},
      {"NumStrEng", "three billion", "3,000,000,000"},
      {"NumStrEng", "five trillion", "5,000,000,000,000"},
      {"NumStrEng", "twenty five six", nullptr},
      {"NumStrEng", "a thousand", nullptr},
      {"NumOrdEng", "twenty first", "21st"},
      {"NumOrdEng", "hundredth", nullptr},
      {"NumOrdEng", "one hundred first", nullptr},
      {"LicensePlateEng", "a b c one two", nullptr},
  });
}

TEST(EnglishNumberHandlers, DigitSequences) {
  // An unknown word refuses the whole phrase, so "one two blah" does not come out as "12". One
  // expected string is split in two literals because a hex escape takes all hex digits that follow
  // it, and the digit 5 would otherwise be read into the byte before it.
  CheckRows({
      {"NumSeqEng", "one two three", "123"},
      {"NumSeqEng", "double five", "55"},
      {"NumSeqEng", "triple o", "000"},
      {"NumSeqEng", "o five five", "055"},
      {"NumSeqEng", "five hundred", "500"},
      {"NumSeqEng", "one hundred and five", "105"},
      {"NumSeqEng", "two thousand", "2000"},
      {"NumSeqEng", "two thousand and five", "200005"},
      {"NumSeqEng", "five twenty three", "523"},
      {"NumSeqEng", "three seven degrees celsius", "37\xA1\xE6"},
      {"NumSeqEng", "three seven degrees celsius five",
       "37\xA1\xE6"
       "5"},
      {"NumSeqEng", "four degreescentigrade", "4\xA1\xE6"},
      {"NumSeqEng", "six divided by three", "6 / 3"},
      {"NumSeqEng", "five percent", "5%"},
      {"NumSeqEng", "minus one point five", "-1.5"},
      {"NumSeqEng", "twenty five", nullptr},
      {"NumSeqEng", "o o", nullptr},
      {"NumSeqEng", "o o o", "000"},
      {"NumSeqEng", "double", nullptr},
      {"NumSeqEng", "one blah", nullptr},
      {"NumSeqEng", "one two blah", nullptr},
  });
  CPostProcNumParseEnglish p;
  std::string out;
  // Calls the handler without the dispatch. Two bare "o" words come back as the span text, while
  // three are read as "000".
  p.NumSeqEng("-o-o-", out);
  EXPECT_EQ(out, "-o-o-");
  // Digits spoken one by one, with "o" for some zeros and double/triple
  // runs, read back as the digits.
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) {
    std::string digits, spoken;
    const int len = 1 + static_cast<int>(rng() % 10);
    // The length is tested before a run is added, so the last run may overshoot: with len 10 and 9
    // digits so far, a triple makes 12. The expected digits grow with the phrase, so they still
    // match.
    while (static_cast<int>(digits.size()) < len) {
      const int d = static_cast<int>(rng() % 10);
      const int run = 1 + static_cast<int>(rng() % 3);
      // The second draw happens only when the digit is zero, so both "o" and "zero" turn up as its
      // word.
      const char* word = d == 0 && rng() % 2 ? "o" : kOnes[d];
      if (run == 2) spoken += " double";
      if (run == 3) spoken += " triple";
      // Each piece starts with a blank, so the phrase has one in front. The comparison with
      // "-o-o-" below relies on Span not making an empty word of it.
      spoken += std::string(" ") + word;
      // Repeats the digit as often as the spoken prefix says: a run of 3 with digit 5 adds "triple
      // five" to the phrase and "555" here.
      digits += std::string(run, static_cast<char>('0' + d));
    }
    // Passes over the one phrase that is expected to stay text, as checked above. "double o" is a
    // different phrase and still has to give "00".
    if (Span(spoken) == "-o-o-") continue;
    p.NumSeqEng(Span(spoken), out);
    ASSERT_EQ(out, digits) << spoken;
  }
}

TEST(EnglishNumberHandlers, RadioFrequencies) {
  // The band word stays in front and the rest is read digit by digit, with "point" allowed. Tens,
  // hundreds and "oh" are refused here, so "fm ninety eight" stays text.
  CheckRows({
      {"NumFamEng", "fm nine eight point five", "fm 98.5"},
      {"NumFamEng", "am five three zero", "am 530"},
      {"NumFamEng", "fm one oh one", nullptr},
      {"NumFamEng", "fm ninety eight", nullptr},
      {"NumFamEng", "fm one hundred", nullptr},
  });
  CPostProcNumParseEnglish p;
  std::string out = "stale";
  // Called directly because CheckRows expects a return of 0. A span that opens with another word
  // than the band gives -1 and clears the output, where other refusals hand the text back.
  EXPECT_EQ(p.NumFamEng(Span("radio five"), out), -1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(p.NumFamEng("", out), -1);
}

TEST(EnglishNumberHandlers, Dates) {
  // A day is an ordinal either right after the month or before "of" and the month, so "fifth
  // march" stays text. Years are two halves written side by side: "twenty one twelve" is 21 and
  // 12, 2112. After "o" only a single digit fits, which is why "nineteen o five" is 1905 and
  // "nineteen o ten" is refused.
  CheckRows({
      {"DateEng", "march fifth", "march 5"},
      {"DateEng", "fifth of march", "march 5"},
      {"DateEng", "march thirtieth", "march 30"},
      {"DateEng", "twenty first of march", "march 21"},
      {"DateEng", "december thirty first", "december 31"},
      {"DateEng", "march the fifth", nullptr},
      {"DateEng", "march five", nullptr},
      {"DateEng", "march", nullptr},
      {"DateEng", "fifth march", nullptr},
      // No day of a month has these numbers.
      {"DateEng", "march fortieth", nullptr},
      {"DateEng", "march thirty ninth", nullptr},
      {"DateEng", "nineteen eighty four", "1984"},
      {"DateEng", "twenty twenty", "2020"},
      {"DateEng", "nineteen o five", "1905"},
      {"DateEng", "twenty one twelve", "2112"},
      {"DateEng", "nineteen o ten", nullptr},
      {"DateEng", "nineteen eighties", "1980s"},
      {"DateEng", "eighties", "80s"},
      {"DateEng", "sixties", "60s"},
      {"DateEng", "parties", nullptr},
      {"DateEng", "twenty one", nullptr},
      {"DateEng", "blah", nullptr},
  });
}

TEST(EnglishNumberHandlers, ClockTimes) {
  // With "to" the minutes count back from the hour: "five to ten" is 60 - 5 = 55 in the hour
  // before, 9:55, and "ten to one" wraps round to 12:50. A quarter is 15 minutes and takes a count
  // or "a" before it, so three quarters are 45. The hour takes as many words as it can: "twenty
  // one thirty" is 21:30.
  CheckRows({
      {"TimeEng", "half past five", "5:30"},
      {"TimeEng", "a quarter past five", "5:15"},
      {"TimeEng", "quarter past five", nullptr},
      {"TimeEng", "three quarters past five", "5:45"},
      {"TimeEng", "two quarters past five", "5:30"},
      {"TimeEng", "a quarter to six", "5:45"},
      {"TimeEng", "fifteen to six", "5:45"},
      {"TimeEng", "five minutes past ten", "10:05"},
      {"TimeEng", "twenty past ten", "10:20"},
      {"TimeEng", "five to ten", "9:55"},
      {"TimeEng", "fifty five to ten", "9:05"},
      {"TimeEng", "ten to one", "12:50"},
      {"TimeEng", "ten fifteen", "10:15"},
      {"TimeEng", "seven forty five", "7:45"},
      {"TimeEng", "half seven", "7:30"},
      {"TimeEng", "five", "5:00"},
      {"TimeEng", "five oh five", "5:05"},
      {"TimeEng", "five oh fifteen", "5:15"},
      {"TimeEng", "twenty one forty five", "21:45"},
      {"TimeEng", "twenty one thirty", "21:30"},
      {"TimeEng", "twenty two oh five", "22:05"},
      {"TimeEng", "twenty fifteen", "20:15"},
      {"TimeEng", "twenty oh five", "20:05"},
      {"TimeEng", "twenty two", "22"},
      {"TimeEng", "twenty", nullptr},
      {"TimeEng", "half", nullptr},
      {"TimeEng", "ten minutes", nullptr},
      {"TimeEng", "a quarter", nullptr},
      {"TimeEng", "minutes", nullptr},
      {"TimeEng", "one two three four", nullptr},
      {"TimeEng", "five ninety", nullptr},
      {"TimeEng", "ninety to ten", nullptr},
      {"TimeEng", "past five", nullptr},
  });
}

TEST(EnglishNumberHandlers, FractionsDecimalsMoney) {
  // In "one hundred and five and a half" the first "and" belongs to the number and the last one
  // joins the fraction: 105 1/2. For money the dollar sign goes in front and "yuan" behind, and
  // the small unit fills two places, so five cents give .05. Thousands are written out while
  // "million" stays a word: $3000 but $5 million.
  CheckRows({
      {"FractionEng", "one half", "1/2"},
      {"FractionEng", "one quarter", "1/4"},
      {"FractionEng", "three quarters", "3/4"},
      {"FractionEng", "three fifths", "3/5"},
      {"FractionEng", "two thirds", "2/3"},
      {"FractionEng", "five eighths", "5/8"},
      {"FractionEng", "one second", "1/2"},
      {"FractionEng", "two and a half", "2 1/2"},
      {"FractionEng", "one hundred and five and a half", "105 1/2"},
      {"FractionEng", "five and three quarters", "5 3/4"},
      {"FractionEng", "one and a quarter", "1 1/4"},
      {"FractionEng", "one twentieth", nullptr},
      {"FractionEng", "one nineteenth", nullptr},
      {"FractionEng", "a half", nullptr},
      {"FractionEng", "two and two quarters", nullptr},
      {"FractionEng", "three halves", nullptr},
      {"NumRuleEng", "five u s dollars", "$5"},
      {"NumRuleEng", "twenty five dollars", "$25"},
      {"NumRuleEng", "twenty five dollars and fifty cents", "$25.50"},
      {"NumRuleEng", "five dollars and five cents", "$5.05"},
      {"NumRuleEng", "five dollars twenty", "$5.20"},
      {"NumRuleEng", "three thousand dollars", "$3000"},
      {"NumRuleEng", "five yuan", "5 yuan"},
      {"NumRuleEng", "ten yuan and five fen", "10.05 yuan"},
      {"NumRuleEng", "five million dollars", "$5 million"},
      {"NumRuleEng", "five million yuan", "5 million yuan"},
      {"NumRuleEng", "one point five million dollars", "$1.5 million"},
      {"NumRuleEng", "one point five dollars", "$1.5"},
      {"NumRuleEng", "blah dollars", "$ blah"},
      {"NumRuleEng", "dollars", nullptr},
      {"NumRuleEng", "dollars five", nullptr},
      {"NumRuleEng", "u s dollars", nullptr},
      {"NumRuleEng", "five dollars and blah", nullptr},
      {"NumRuleEng", "five dollars and one hundred cents", nullptr},
      {"NumRuleEng", "five apples", nullptr},
  });
  struct Row {
    const char* words;
    const char* out;
  };
  // Zeros after the point are kept: "zero five" gives 05, while "twenty five" gives 25. Digits are
  // needed on both sides of "point". A refused list comes back as its words with a blank in front
  // of each, so the result starts with a blank and is not empty.
  const Row rows[] = {
      {"twelve point five", "12.5"},         {"one point twenty five", "1.25"},
      {"one point zero five", "1.05"},       {"one point o five", "1.05"},
      {"one point five six seven", "1.567"}, {"one point", " one point"},
      {"point five", " point five"},         {"blah", " blah"},
      {"one point blah", " one point blah"},
  };
  CPostProcNumParseEnglish p;
  for (const Row& r : rows) {
    Words w = W(r.words);
    EXPECT_EQ(p.IsValidDecimal(w), r.out) << r.words;
  }
}

TEST(EnglishNumberHandlers, DispatchReachesEachHandler) {
  // One accepted phrase for each label, apart from the plate label, whose text comes back as it
  // went in.
  CheckRows({
      {"NumStrEng", "twelve", "12"},
      {"NumOrdEng", "twelfth", "12th"},
      {"NumSeqEng", "one two", "12"},
      {"DateEng", "may first", "may 1"},
      {"TimeEng", "ten fifteen", "10:15"},
      {"FractionEng", "one half", "1/2"},
      {"NumRuleEng", "two dollars", "$2"},
      {"LicensePlateEng", "one two", nullptr},
      {"NumFamEng", "fm one", "fm 1"},
  });
  CPostProcNumParseEnglish p;
  // Labels match exactly: another case, a shortened name, an added blank or an empty label finds
  // no handler. The call still returns 0 but leaves the output alone, unlike a refused phrase,
  // which overwrites it with the span text.
  for (const char* label : {"numstreng", "NumStr", "", "NumStrEng ", "NumStrRus"}) {
    std::string out = "as it was";
    EXPECT_EQ(p.GetNumProcFunction(label, "-twelve-", out), 0);
    EXPECT_EQ(out, "as it was") << label;
  }
  // The engine's maker hands out this parser for English.
  auto made = VELM_OXA::NewNumParseEnglish();
  // Has to stop the test on failure, because the pointer is used right below.
  ASSERT_NE(made, nullptr);
  std::string out;
  made->GetNumProcFunction("NumStrEng", "-two-hundred-", out);
  EXPECT_EQ(out, "200");
}

}  // namespace
