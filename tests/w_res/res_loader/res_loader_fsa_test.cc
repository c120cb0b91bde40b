// Grammar loader: size limits, the dependency on one network resource with
// word and triphone symbols, the letter-to-phone binding switch, and the
// main/dialect word tables chosen by the grammar's language statement.
#include "res_loader/res_loader_fsa.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fsa/fsa_net.h"
#include "fsa/g2p_res.h"
#include "fsa_writer/g2p_model_writer.h"
#include "fsa_writer/grammar_text_writer.h"
#include "fsa_writer/lexicon_fixture.h"
#include "res/cfg_oxa_res.h"
#include "res/general_resource_link.h"

namespace {

using VELM_OXA::CFG_OXA_RES;
using VELM_OXA::GeneralResourceLink;
using VELM_OXA::make_res_set;
using VELM_OXA::Res;
using VELM_OXA::ResLoader_Fsa;

// The lexicons below spell their words with aa and bb, so both phones must stay in this list. The
// three lexicons share it.
const char kTriphones[] = "-\nsil\naa\nbb\nblank\n";
// A grammar of one word every word table holds (a word no table holds
// would leave the grammar without a sentence).
const std::string kOneWord = "#FSA 1.0;\n0\t1\ta\n;\n";

// Builds in memory the one dependency a grammar needs: a WFST link whose sub-links lead to three
// word tables, a triphone table and a letter-to-phone model. The links hold bare pointers into the
// lexicons and the model, which this fixture owns. Tests go through load() and compare the
// pointers the grammar kept with the ones set up here.
class ResLoaderFsa : public ::testing::Test {
 protected:
  // Each lexicon adds one word to the one before it (a, then b, then ab). The word counts
  // therefore differ, and a test can tell which table was bound by its count as well as by its
  // address.
  void SetUp() override {
    std::string err;
    lex_ = make_lexicon(kTriphones, "<eps>\n<s>\n</s>\na aa\n", &err);
    main_ = make_lexicon(kTriphones, "<eps>\n<s>\n</s>\na aa\nb bb\n", &err);
    dialect_ = make_lexicon(kTriphones, "<eps>\n<s>\n</s>\na aa\nb bb\nab aa bb\n", &err);
    ASSERT_TRUE(lex_ && main_ && dialect_) << err;
    std::string model = write_g2p_model(g2p_model_from_rules({{"a", "aa", 1}}));
    ASSERT_EQ(g2p_.load_model(model.data(), model.size()), 0);
    words_.pInnerRes = lex_->words.get();
    wordsMain_.pInnerRes = main_->words.get();
    wordsDialect_.pInnerRes = dialect_->words.get();
    triphones_.pInnerRes = lex_->triphones.get();
    g2pLink_.pInnerRes = &g2p_;
    // The sub-links differ in type name, and their order here carries no meaning for the tests.
    // With all five present, a grammar that ends up without a model was denied it by the switch or
    // by its language.
    for (GeneralResourceLink* l : {&words_, &wordsMain_, &wordsDialect_, &triphones_, &g2pLink_})
      wfst_.add_sub_res(l);
    wfst_.set_md5("0123456789abcdef0123456789abcdef");
  }

  // Loads `text` as an "FSA" resource; the grammar object or null.
  int load(const std::string& text, std::unique_ptr<FsaNet>* net, const char* type = "FSA",
           bool withG2p = true, const CFG_OXA_RES* settings = nullptr) {
    // The settings live on this stack frame and the loader only gets their address, so they are
    // declared before it and outlive it.
    CFG_OXA_RES cfg;
    if (settings != nullptr) cfg = *settings;
    // Set after the copy, so the withG2p argument wins over whatever the caller's settings hold.
    cfg.wres_param_need_add_g2p = withG2p;
    ResLoader_Fsa loader(nullptr);
    loader.pResCfg = &cfg;
    Res* r = nullptr;
    loader.create_res(r, make_res_set(7, type), "memres");
    const Res* deps[] = {&wfst_};
    int rc = loader.load_imp(r, text.data(), text.size(), make_res_set(7, type), deps, 1, 0,
                             nullptr, 255);
    GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(r);
    if (rc != 0) EXPECT_EQ(link->pInnerRes, nullptr);
    // The untyped pointer goes back through gnrlResBase before the downcast, so that the compiler
    // can adjust the address to FsaNet. After a failed load the pointer is null, and the reset
    // also frees a grammar that *net held from an earlier call.
    net->reset(static_cast<FsaNet*>(static_cast<gnrlResBase*>(link->pInnerRes)));
    // The grammar now belongs to *net. The link must let go of it before unload, or two owners
    // would be left with the same object.
    link->pInnerRes = nullptr;
    loader.unload(r);
    return rc;
  }

  // Members are destroyed in reverse order: the WFST link first, then its sub-links, the model and
  // at last the lexicons. Keep the links declared below the objects they point to.
  std::unique_ptr<LexiconFixture> lex_, main_, dialect_;
  G2pRes g2p_;
  GeneralResourceLink words_{make_res_set(-1001, "WORDSYMS"), "memres"};
  GeneralResourceLink wordsMain_{make_res_set(-1002, "WORDSYMS_MAIN"), "memres"};
  GeneralResourceLink wordsDialect_{make_res_set(-1003, "WORDSYMS_DIALECT"), "memres"};
  GeneralResourceLink triphones_{make_res_set(-1004, "TRIPHONESYMS"), "memres"};
  GeneralResourceLink g2pLink_{make_res_set(-1005, "G2P"), "memres"};
  GeneralResourceLink wfst_{make_res_set(1, "WFST"), "net"};
};

// Without a language, or with thai (4), the grammar takes the general table and the switch decides
// about the model. With main (5) or dialect (6) it takes that language's own table and gets no
// model, although the switch is on.
TEST_F(ResLoaderFsa, BindsTablesByLanguage) {
  struct Case {
    const char* name;
    std::string text;
    bool withG2p;
    int language;
    const LexiconFixture* table;
    bool g2pBound;
  };
  const Case cases[] = {
      {"no language", kOneWord, true, 0, lex_.get(), true},
      {"switch off", kOneWord, false, 0, lex_.get(), false},
      {"thai", GrammarTextWriter().language("thai").text(), true, 4, lex_.get(), true},
      {"main", GrammarTextWriter().language("main").text(), true, 5, main_.get(), false},
      {"dialect", GrammarTextWriter().language("dialect").text(), true, 6, dialect_.get(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FsaNet> net;
    ASSERT_EQ(load(c.text, &net, "FSA", c.withG2p), 0);
    ASSERT_TRUE(net != nullptr);
    EXPECT_EQ(net->getResLanguageType(), c.language);
    EXPECT_EQ(net->wordSyms(), c.table->words.get());
    EXPECT_EQ(net->extendWordCounter(), c.table->words->wordCount);
    // The triphone table does not follow the language: the main and dialect grammars also use the
    // one linked under the WFST, not the one in their own lexicon.
    EXPECT_EQ(net->triphoneSyms(), lex_->triphones.get());
    EXPECT_EQ(net->g2p(), c.g2pBound ? &g2p_ : nullptr);
    EXPECT_STREQ(net->dependencyDigest(), wfst_.get_md5());
  }
}

// Four different levels make a swapped pair show up, and 2.5 has an exact float value, so plain
// equality is enough.
TEST_F(ResLoaderFsa, PassesCompileSettings) {
  CFG_OXA_RES cfg;
  cfg.fsalevel1 = 11;
  cfg.fsalevel2 = 22;
  cfg.fsalevel3 = 33;
  cfg.fsalevel4 = 44;
  cfg.wres_punish_coefficient = 2.5f;
  std::unique_ptr<FsaNet> net;
  ASSERT_EQ(load(kOneWord, &net, "FSA", true, &cfg), 0);
  const FsaCompileOptions& o = net->compileOptions();
  EXPECT_EQ(o.fsalevel[0], 11);
  EXPECT_EQ(o.fsalevel[1], 22);
  EXPECT_EQ(o.fsalevel[2], 33);
  EXPECT_EQ(o.fsalevel[3], 44);
  EXPECT_EQ(o.punishCoefficient, 2.5f);
}

// Two refusals are told apart here: 15008 for a size out of range, found without looking at the
// text, and 15108 for a text of allowed size that does not parse. 1048576 bytes is the first size
// refused. One byte less passes the size check and fails only in the parser.
TEST_F(ResLoaderFsa, RefusesBadTextsAndSizes) {
  std::unique_ptr<FsaNet> net;
  EXPECT_EQ(load("#FSA 2.0;", &net), 15108);
  EXPECT_EQ(load("", &net), 15008);
  std::string big(1048576, ' ');
  big[0] = '0';
  EXPECT_EQ(load(big, &net), 15008);
  big.resize(1048575);
  EXPECT_EQ(load(big, &net), 15108);  // parsed: a net line of one field
}

TEST_F(ResLoaderFsa, SavedGrammarsLoadAsWhatTheyWere) {
  // The word ab is in the dialect table alone, so the text depends on the language statement
  // having switched tables.
  const std::string text =
      GrammarTextWriter().header().language("dialect").net_block({{0, 1, "ab"}}).text();
  std::unique_ptr<FsaNet> net;
  ASSERT_EQ(load(text, &net), 0);
  // The buffer is sized by the grammar's own figure before saving. The whole buffer, not just the
  // written part, is then loaded as the image.
  std::string image(static_cast<size_t>(net->get_fsa_res_size()), '\0');
  int written = 0;
  ASSERT_EQ(net->saveRes(&image[0], static_cast<int>(image.size()), written), 0);
  std::unique_ptr<FsaNet> back;
  ASSERT_EQ(load(image, &back, "FSABIN"), 0);
  EXPECT_EQ(back->getResLanguageType(), 6);
  EXPECT_EQ(back->wordSyms(), dialect_->words.get());
  EXPECT_EQ(back->fsaRes()->nodeCount, net->fsaRes()->nodeCount);
  // Bound to the network resource it was compiled against.
  wfst_.set_md5("ffffffffffffffffffffffffffffffff");
  // The same image loaded a moment ago. Only the network's digest has changed, so the refusal
  // comes from comparing it with the digest kept in the image.
  EXPECT_EQ(load(image, &back, "FSABIN"), 15108);
}

}  // namespace
