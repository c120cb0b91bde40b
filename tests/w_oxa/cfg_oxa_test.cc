// The engine configuration record and the parameter name table.
#include "cfg_oxa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "core/log/log_test_util.h"
#include "log/log_destination.h"
#include "test_util.h"

namespace {

// The fixed parameter table, written out here on its own: every key of the
// record with its id, kind (I int32, B bool, F float32, S text) and default
// as the dump writes it, and the names of the special ids after them.
const char kSemantic[] =
    "NumStr=on,NumSeq=on,BigNum=on,PersonalInformation=on,Date=on,Time=on,Fraction=on,"
    "LicensePlate=on,NumberOverWan=on,Delete=on,MathSymbol=on,SpecialWord=on,WebSite=on,"
    "NumstrUighur=on,NumseqUighur=on,MonthUighur=on,NumsymbolUighur=on,NumzeroUighur=on,"
    "SpecialwordUighur=on,SpecialnullUighur=on,SpecialpointUighur=on,CourtMeasure=on";

// The rows stand in id order without gaps, from 0 to 138, because the test joins them into the
// text that the dump has to begin with. A key added to the engine does not belong here: its id
// comes after the special names.
struct FixedKey {
  int id;
  const char* key;
  char kind;
  // The dump writes floats in a shorter form than get_para_value does: 0.4 here, 0.400000006
  // there.
  const char* def;
};

// clang-format off
const FixedKey kFixedKeys[] = {
    {0, "woxa_param_normal_none", 'I', "0"},
    {1, "woxa_param_sampleRate", 'I', "16000"},
    {2, "woxa_param_debug_on", 'B', "0"},
    {3, "woxa_param_bVadOn", 'B', "1"},
    {4, "woxa_param_bPinYinOn", 'B', "0"},
    {5, "woxa_param_bFAOn", 'B', "0"},
    {6, "woxa_param_StepFrame", 'I', "0"},
    {7, "woxa_param_bPostProcOn", 'B', "1"},
    {8, "woxa_param_bMd5On", 'B', "0"},
    {9, "woxa_param_bVadLinkOn", 'B', "1"},
    {10, "woxa_param_enable_encryption", 'B', "0"},
    {11, "woxa_param_result_separator", 'S', ""},
    {12, "woxa_param_character_encoding", 'S', ""},
    {13, "woxa_param_bIsFsaUsePostProc", 'B', "1"},
    {14, "woxa_param_blmOn", 'B', "0"},
    {15, "woxa_param_flushWithoutDecOnVadStatusEnd", 'B', "0"},
    {16, "woxa_param_getresult_type", 'S', "htk,readable,pgs,plain,vad"},
    {17, "woxa_param_language_type", 'I', "0"},
    {18, "woxa_param_mandarinRate", 'F', "0.5"},
    {19, "woxa_param_ndim_output_noalign", 'I', "11"},
    {20, "woxa_param_post_consistFrameThred", 'F', "130"},
    {21, "woxa_param_post_P_bias", 'F', "0.4"},
    {22, "woxa_param_bwakeupOn", 'B', "0"},
    {23, "wfea_param_normal_none", 'I', "0"},
    {24, "wftr_param_mlp_in", 'I', "4"},
    {25, "wftr_param_ac_prune_beam", 'I', "256"},
    {26, "wftr_param_ac_prune_hist", 'I', "2048"},
    {27, "wfea_param_feaType", 'I', "1"},
    {28, "wfea_param_cmn_type", 'I', "1"},
    {29, "wmlp_param_normal_none", 'I', "0"},
    {30, "wmlp_param_mlp_inst_executor_type", 'I', "1"},
    {31, "wmlp_param_nmax_inst", 'I', "128"},
    {32, "wmlp_param_acmodel_prior_factor", 'F', "0.8"},
    {33, "wmlp_param_acmodel_scale", 'F', "1.3"},
    {34, "wmlp_is_need_add_pri", 'B', "1"},
    {35, "wmlp_param_relu_scale", 'F', "0"},
    {36, "wmlp_param_relu_layer", 'F', "1"},
    {37, "wmlp_param_multi_thread_matrix_multiple_num", 'I', "1"},
    {38, "wmlp_encldnn", 'B', "0"},
    {39, "wmlp_param_ubbwd_window", 'I', "10"},
    {40, "wmlp_param_ubbwd_step", 'I', "4"},
    {41, "wmlp_param_normal_count", 'I', "0"},
    {42, "wmlp_param_do_intent", 'B', "0"},
    {43, "wfea_param_normal_count", 'I', "0"},
    {44, "wvad_param_normal_none", 'I', "0"},
    {45, "wvad_param_sampleRate", 'I', "16000"},
    {46, "wvad_param_nEnergyThreshold", 'I', "9"},
    {47, "wvad_param_nEndGap", 'I', "40"},
    {48, "wvad_param_isDebugOn", 'B', "0"},
    {49, "wvad_param_vad_threshold", 'F', "0.7"},
    {50, "wvad_param_vad_eos_threshold", 'F', "0.7"},
    {51, "wvad_param_vad_responsetimeout", 'I', "1000"},
    {52, "wvad_param_vad_speechend", 'I', "180"},
    {53, "wvad_param_vad_forcevadsegment", 'I', "3000"},
    {54, "wvad_param_normal_count", 'I', "0"},
    {55, "wdec_param_normal_none", 'I', "0"},
    {56, "wdec_param_debug_on", 'B', "0"},
    {57, "wdec_param_state_count", 'I', "1"},
    {58, "wdec_param_LatticeBeamThreshold", 'F', "0.6"},
    {59, "wdec_param_BeamThreshold", 'I', "20"},
    {60, "wdec_param_HistogramThreshold", 'I', "3000"},
    {61, "wdec_param_bPass1RewardClose", 'B', "0"},
    {62, "wdec_param_hotwordenhance", 'I', "2"},
    {63, "wdec_param_hotwordDepthWeight", 'I', "0"},
    {64, "wdec_param_bUseSilDecode", 'B', "0"},
    {65, "wdec_param_nSilDecodePenalty", 'I', "0"},
    {66, "wdec_param_DecSkipMask", 'I', "0"},
    {67, "wdec_param_nPredictScoreDelta", 'I', "5"},
    {68, "wdec_param_nTriphoneSpecialID", 'I', "-1"},
    {69, "wdec_param_decoderNetType", 'S', "wfst"},
    {70, "wdec_param_nFrameSplit", 'I', "1"},
    {71, "wdec_param_nDimSplitStep", 'I', "9004"},
    {72, "wdec_param_nDialects", 'I', "0"},
    {73, "wdec_param_fsaScale", 'F', "1.03"},
    {74, "wdec_param_patchScale", 'F', "1"},
    {75, "wdec_param_fPatchPerFrameAcScore", 'F', "0"},
    {76, "wdec_param_fsa_nbest", 'B', "0"},
    {77, "wdec_param_fsa_slot_nbest", 'B', "1"},
    {78, "wdec_param_fsa_slot_enhance", 'F', "1.01"},
    {79, "wdec_param_path_bitnum", 'B', "1"},
    {80, "wdec_param_normal_count", 'I', "0"},
    {81, "wres_param_normal_none", 'I', "0"},
    {82, "wres_param_is_calc_md5", 'B', "0"},
    {83, "wres_punish_coefficient", 'F', "5"},
    {84, "wres_param_need_add_fsa", 'B', "1"},
    {85, "wres_param_need_add_wfstnet", 'B', "1"},
    {86, "wres_param_need_add_g2p", 'B', "1"},
    {87, "wres_is_ctc", 'B', "0"},
    {88, "wres_is_encrypt", 'B', "1"},
    {89, "wres_param_is_pre_cache_rescore", 'B', "0"},
    {90, "wres_param_word_addtype", 'S', "FromFileNonLoad"},
    {91, "wres_param_mlp_addtype", 'S', "FromFileNonLoad"},
    {92, "wres_param_lm_addtype", 'S', "FromFileNonLoad"},
    {93, "wres_param_vad_addtype", 'S', "FromFile"},
    {94, "wres_param_save_path", 'S', "./"},
    {95, "wres_param_lmLoad", 'B', "0"},
    {96, "wres_param_vadLoad", 'B', "0"},
    {97, "wres_param_normal_count", 'I', "0"},
    {98, "fsalevel1", 'I', "500"},
    {99, "fsalevel2", 'I', "1000"},
    {100, "fsalevel3", 'I', "2000"},
    {101, "fsalevel4", 'I', "3000"},
    {102, "wrescore_param_normal_none", 'I', "0"},
    {103, "wrescore_param_debug_on", 'B', "0"},
    {104, "wrescore_param_use_higher_ngram", 'B', "0"},
    {105, "wrescore_param_lmscale", 'F', "1.6"},
    {106, "wrescore_param_wordpenalty", 'F', "0"},
    {107, "wrescore_param_nbest", 'I', "1"},
    {108, "wrescore_param_rlmscale", 'F', "0.4"},
    {109, "wrescore_param_memctrol", 'I', "1"},
    {110, "wrescore_param_is_dump_lattice", 'B', "0"},
    {111, "wrescore_param_compose_loop_count", 'I', "1"},
    {112, "wrescore_param_merge_cut_lattice", 'B', "1"},
    {113, "wrescore_param_cut_arc_node_ratio", 'F', "10"},
    {114, "wrescore_param_cut_arc_threshold", 'I', "2000"},
    {115, "wrescore_param_cut_nbest_count", 'I', "16"},
    {116, "wrescore_param_max_ngram_count", 'I', "1000000"},
    {117, "wrescore_param_normal_count", 'I', "0"},
    {118, "wpostproc_param_normal_none", 'I', "0"},
    {119, "wpostproc_param_closeallproc", 'B', "0"},
    {120, "wpostproc_param_smoothproc", 'B', "1"},
    {121, "wpostproc_param_puncproc", 'B', "1"},
    {122, "wpostproc_param_numproc", 'B', "1"},
    {123, "wpostproc_param_replaceproc", 'B', "1"},
    {124, "wpostproc_param_additionproc", 'B', "1"},
    {125, "wpostproc_param_puncCacheMoudle", 'B', "1"},
    {126, "wpostproc_param_pproc_test", 'B', "0"},
    {127, "wpostproc_param_outputtype", 'I', "0"},
    {128, "wpostproc_param_languagetype", 'I', "0"},
    {129, "wpostproc_punc_param_prior_rate", 'S', "0.3"},
    {130, "wpostproc_punc_param_prior_value", 'S', "0.847,0.082,0.035,0.012,0.024"},
    {131, "wpostproc_punc_param_prior_value_en", 'S', "0.87,0.069,0.055,0.0002,0.0055"},
    {132, "wpostproc_punc_param_vad_punc_threshold", 'S', "0.9"},
    {133, "wpostproc_punc_param_calcType", 'S', "1"},
    {134, "wpostproc_punc_param_period_punc_threshold", 'S', "0"},
    {135, "wpostproc_punc_param_print_punc_result", 'S', "0"},
    {136, "wpostproc_number_param_semantic", 'S', kSemantic},
    {137, "wpostproc_param_normal_count", 'I', "0"},
    {138, "woxa_param_normal_count", 'I', "0"},
};
// A name's id is its position plus 139, so wmlp_param_sid, the eleventh, is 149. The 52 names fill
// ids 139 to 190; inserting or dropping one shifts all that follow.
const char* const kFixedSpecials[] = {
    "woxa_param_special_none", "woxa_param_engine_version", "woxa_param_sid", "woxa_param_input_encodekey", "woxa_param_output_encodekey", "woxa_param_err_str", "woxa_param_no_use", "wfea_param_special_none", "wfea_param_sid", "wmlp_param_special_none", "wmlp_param_sid", "wmlp_param_output_size", "wmlp_param_special_count", "wfea_param_special_count", "wvad_param_special_none", "wvad_param_sid", "wvad_param_finish_status", "wvad_param_special_count", "wdec_param_special_none", "wdec_param_sid", "wdec_param_special_count", "wres_param_special_none", "wres_param_special_count", "wrescore_param_special_none", "wrescore_param_sid", "wrescore_param_err_str", "wrescore_param_special_count", "pproc_param_none", "pproc_param_numproc", "pproc_param_replaceproc", "pproc_param_puncproc", "pproc_param_needJianToFan", "pproc_param_languagetype", "pproc_param_outputtype", "pproc_param_interfacetype", "pproc_param_itune", "pproc_param_sid", "pproc_param_puncCacheModule", "pproc_param_outCmInfo", "pproc_param_reserveAllAttribute", "numproc", "replaceproc", "puncproc", "needJianToFan", "languagetype", "outputtype", "interfacetype", "itune", "smoothproc", "outCmInfo", "pproc_param_count", "woxa_param_special_count",
};
// clang-format on

// The ids, names, kinds and defaults did not move.
TEST(CfgOxa, FixedIdsNamesKindsAndDefaults) {
  // Fatal, because the loops below index oxa_param_str with ids up to 190. The count is 139 record
  // keys plus 52 special names.
  ASSERT_EQ(191, OXA_PARAM_COUNT);
  std::string dump;
  for (const FixedKey& k : kFixedKeys) {
    EXPECT_STREQ(k.key, oxa_param_str[k.id]) << k.id;
    // Builds the start of the expected dump from the table, beginning
    // "woxa_param_normal_none:0,woxa_param_sampleRate:16000,".
    dump += std::string(k.key) + ":" + k.def + ",";
  }
  // The added keys follow the fixed ones in the dump.
  EXPECT_EQ(dump, CFG_OXA().dump().substr(0, dump.size()));
  // The first id after the record keys. It advances inside the assertion, so the failure message
  // has to step back by one to name the id that was compared.
  int id = 139;
  for (const char* name : kFixedSpecials) EXPECT_STREQ(name, oxa_param_str[id++]) << id - 1;
  // Ending exactly at the count shows that the list has neither a name too few nor one too many.
  EXPECT_EQ(OXA_PARAM_COUNT, id);
  // The text is joined from three literals, so its length shows a piece lost or doubled in the
  // copy above.
  EXPECT_EQ(326u, std::strlen(kSemantic));
  // A kind shows in the texts a field takes: "2" is no bool, "0.5" no
  // integer, "x" no number. The markers at both ends take no value.
  for (const FixedKey& k : kFixedKeys) {
    // These two refuse all three texts, which the rule below would take for a bool although the
    // table says I. The markers between the modules, such as wdec_param_normal_count, do take
    // integers and are checked like other keys.
    if (k.id == 0 || k.id == 138) continue;
    // A new record for each key, so that one key's texts do not reach the next.
    CFG_OXA c;
    const bool two = c.set_para_value(k.key, "2"), half = c.set_para_value(k.key, "0.5"),
               x = c.set_para_value(k.key, "x");
    // The order of the questions matters. Text fields take all three values, so "x" is asked
    // first; then a refused "2" means bool, and "0.5" parts float from integer.
    // woxa_param_sampleRate takes "2" but not "0.5" and comes out as I, while
    // woxa_param_mandarinRate takes both and comes out as F.
    const char kind = x ? 'S' : !two ? 'B' : half ? 'F' : 'I';
    EXPECT_EQ(k.kind, kind) << k.key;
  }
}

// Where each fixed id goes, written out on its own.
TEST(CfgOxa, FixedRoutes) {
  // Both ends of a range are included. The ids in the gaps belong to no module: the engine's own
  // keys 0 to 22, markers such as 43 and 44, and special names such as 139 to 146.
  struct Route {
    int first, last;
    char module;  // f features, v voice activity, d decoder, r resources,
                  // s rescoring, p post-processing, q post-processing session
  } routes[] = {{24, 42, 'f'},   {147, 151, 'f'}, {45, 53, 'v'},  {154, 155, 'v'},
                {56, 79, 'd'},   {158, 158, 'd'}, {82, 96, 'r'},  {103, 116, 's'},
                {163, 164, 's'}, {119, 136, 'p'}, {167, 188, 'q'}};
  for (int id = 0; id < OXA_PARAM_COUNT; ++id) {
    char want = '-';
    for (const Route& r : routes)
      if (id >= r.first && id <= r.last) want = r.module;
    // Collects a letter from each predicate that claims the id, so an id claimed twice gives two
    // letters, such as "fv", and fails as surely as one that is claimed by none.
    std::string got;
    if (oxa_pid::is_fea(id)) got += 'f';
    if (oxa_pid::is_vad(id)) got += 'v';
    if (oxa_pid::is_dec(id)) got += 'd';
    if (oxa_pid::is_res(id)) got += 'r';
    if (oxa_pid::is_rescore(id)) got += 's';
    if (oxa_pid::is_pp(id)) got += 'p';
    if (oxa_pid::is_pp_session(id)) got += 'q';
    // The dash stands for no module and becomes the empty string, which is what got holds when no
    // predicate answered.
    EXPECT_EQ(want == '-' ? std::string() : std::string(1, want), got) << id;
  }
  // Id 22 is woxa_param_bwakeupOn, the last key before the feature marker at 23.
  EXPECT_EQ(22, oxa_pid::kLastEngineKey);
  // Id 189 is pproc_param_count, so the closing marker woxa_param_special_count at 190 lies
  // outside the name lookup.
  EXPECT_EQ(189, oxa_pid::kLastLookup);
}

// The added keys: ids after every fixed name, in row order; found by name;
// routed to their module alone; fields of the record that dump, report and
// take back their text.
TEST(CfgOxa, AddedKeysFollowTheFixedNamesAndGoToTheirModule) {
  // One row of the added-key list, reduced to what this test compares.
  struct Added {
    const char* key;
    char module;  // e engine, else as in FixedRoutes
  };
// Each macro turns a row of OXA_ADDED_ROWS into an initialiser, keeping the key as text and adding
// the letter of its group. Kind, member and default are dropped here; the record itself is asked
// for them below.
#define ADDED_ROW_E(kind, key, member, def) {#key, 'e'},
#define ADDED_ROW_F(kind, key, member, def) {#key, 'f'},
#define ADDED_ROW_V(kind, key, member, def) {#key, 'v'},
#define ADDED_ROW_D(kind, key, member, def) {#key, 'd'},
#define ADDED_ROW_R(kind, key, member, def) {#key, 'r'},
#define ADDED_ROW_S(kind, key, member, def) {#key, 's'},
#define ADDED_ROW_P(kind, key, member, def) {#key, 'p'},
  // The list takes eight row macros, one for each group. The second and third groups both go to
  // the features module, so ADDED_ROW_F is passed twice. The null row closes the array and keeps
  // it valid even if the list were empty.
  const Added rows[] = {OXA_ADDED_ROWS(ADDED_ROW_E, ADDED_ROW_F, ADDED_ROW_F, ADDED_ROW_V,
                                       ADDED_ROW_D, ADDED_ROW_R, ADDED_ROW_S,
                                       ADDED_ROW_P){nullptr, '-'}};
#undef ADDED_ROW_E
#undef ADDED_ROW_F
#undef ADDED_ROW_V
#undef ADDED_ROW_D
#undef ADDED_ROW_R
#undef ADDED_ROW_S
#undef ADDED_ROW_P
  // Added ids start where the fixed ones end, at OXA_PARAM_COUNT, so a new key does not move a
  // fixed id.
  EXPECT_EQ(191, oxa_pid::kFirstAdded);
  int id = oxa_pid::kFirstAdded;
  for (const Added& a : rows) {
    if (a.key == nullptr) break;
    EXPECT_STREQ(a.key, oxa_param_str[id]) << id;
    // The bound of 189 limits the fixed names only: an added key is found although its id is above
    // it.
    EXPECT_EQ(id, oxa_param_id(a.key, oxa_pid::kLastLookup)) << a.key;
    std::string got;
    if (oxa_pid::is_engine_key(id)) got += 'e';
    if (oxa_pid::is_fea(id)) got += 'f';
    if (oxa_pid::is_vad(id)) got += 'v';
    if (oxa_pid::is_dec(id)) got += 'd';
    if (oxa_pid::is_res(id)) got += 'r';
    if (oxa_pid::is_rescore(id)) got += 's';
    if (oxa_pid::is_pp(id)) got += 'p';
    // No row carries the letter q, so an added key that the post-processing session takes, or is
    // told to ignore, fails the comparison below.
    if (oxa_pid::is_pp_session(id) || oxa_pid::is_session_ignored(id)) got += 'q';
    EXPECT_EQ(std::string(1, a.module), got) << a.key;
    CFG_OXA c;
    char text[400];
    // Fatal, because text is not initialised and is used in the next two checks.
    ASSERT_TRUE(c.get_para_value(a.key, text, sizeof text)) << a.key;
    EXPECT_TRUE(c.set_para_value(a.key, text)) << a.key;
    // The commas on both sides make key and value match whole. The text comes from get_para_value,
    // so this holds only where both write the default alike; a float such as 0.4, which the two
    // write differently for woxa_param_post_P_bias, would not be found.
    EXPECT_NE(std::string::npos, c.dump().find("," + std::string(a.key) + ":" + text + ","))
        << a.key;
    ++id;
  }
  // OXA_PARAM_END is one past the last added id, so a key that is in the enumeration but not in
  // the rows, or the reverse, shows here.
  EXPECT_EQ(OXA_PARAM_END, id);
  // The fixed engine keys are the engine's, and no other id is.
  for (int i = 0; i < OXA_PARAM_COUNT; ++i) {
    // This loop stops before the added ids, since the engine has keys of its own among those as
    // well.
    EXPECT_EQ(i <= oxa_pid::kLastEngineKey, oxa_pid::is_engine_key(i)) << i;
  }
}

TEST(CfgOxa, DefaultsDumpEveryFieldInIdOrder) {
  CFG_OXA c;
  std::string d = c.dump();
  size_t pairs = 0, pos = 0;
  for (int id = 0; id <= oxa_pid::kLastRecordField; ++id) {
    std::string key = std::string(oxa_param_str[id]) + ":";
    // Each search starts after the key found before it, so a field written out of order is not
    // found.
    size_t at = d.find(key, pos);
    // Fatal, because the next line would compute a position from npos.
    ASSERT_NE(std::string::npos, at) << key;
    pos = at + key.size();
    ++pairs;
  }
  EXPECT_EQ(static_cast<size_t>(oxa_pid::kLastRecordField) + 1, pairs);
  // The last pair is closed by a comma like the others, so a search for ",key:value," also works
  // at the end of the dump.
  EXPECT_EQ(',', d.back());
  // A whole float is written without a decimal point.
  EXPECT_NE(std::string::npos, d.find(",woxa_param_post_consistFrameThred:130,"));
  EXPECT_NE(std::string::npos, d.find(",woxa_param_post_P_bias:0.4,"));
  EXPECT_NE(std::string::npos, d.find(",wdec_param_nTriphoneSpecialID:-1,"));
  // This value has commas of its own, so the dump cannot be split into pairs at commas alone.
  EXPECT_NE(std::string::npos, d.find("SpecialpointUighur=on,CourtMeasure=on,"));
  EXPECT_EQ(326u, c.wpostproc_number_param_semantic.size());
}

TEST(CfgOxa, NameLookup) {
  // The name exists at id 190, one past the bound, and so counts as unknown.
  EXPECT_EQ(-1, oxa_param_id("woxa_param_special_count", oxa_pid::kLastLookup));
  EXPECT_EQ(oxa_pid::kLanguageType, oxa_param_id("woxa_param_language_type", oxa_pid::kLastLookup));
  EXPECT_EQ(-1, oxa_param_id(nullptr, oxa_pid::kLastLookup));
  // Names are compared with case.
  EXPECT_EQ(-1, oxa_param_id("WOXA_PARAM_SID", oxa_pid::kLastLookup));
}

TEST(CfgOxa, InitReadsOxaSectionAndKeepsEarlierValues) {
  oxa_test::TempDir dir;
  dir.write("a.cfg",
            "[log]\nwoxa_param_bMd5On=1\n[oxa]\nwoxa_param_bVadOn=0\n"
            "woxa_param_language_type=0x3\nwoxa_param_result_separator=\n"
            "wdec_param_decoderNetType = \"fsa\"\n");
  dir.write("b.cfg", "[oxa]\nwoxa_param_bMd5On = true\n");
  CFG_OXA c;
  // The default is empty, so the field needs another value before the read to tell a kept value
  // from one that was overwritten.
  c.woxa_param_result_separator = "|";
  c.init(dir.file("a.cfg").c_str());
  EXPECT_FALSE(c.woxa_param_bVadOn);
  EXPECT_FALSE(c.woxa_param_bMd5On);  // another section
  // The file reader takes the 0x prefix, which set_para_value refuses.
  EXPECT_EQ(3, c.woxa_param_language_type);
  EXPECT_EQ("|", c.woxa_param_result_separator);  // empty value keeps the field
  // The quotes around the value are not part of it.
  EXPECT_EQ("fsa", c.wdec_param_decoderNetType);
  c.init(dir.file("b.cfg").c_str());
  // The second file does not name this key, so the 0 from the first one stays. init adds to the
  // record and does not start again from the defaults, unlike MLPInitialize.
  EXPECT_FALSE(c.woxa_param_bVadOn);
  EXPECT_TRUE(c.woxa_param_bMd5On);
  // The whole dump is compared, so a missing file that touched even one dumped field would show.
  CFG_OXA before = c;
  c.init(dir.file("missing.cfg").c_str());
  EXPECT_EQ(before.dump(), c.dump());
}

// Numbers the file gives in a form the reader takes only in part are read as
// the reader reads them, with a WARNING naming the key.
TEST(CfgOxa, InitWarnsOfMalformedNumbers) {
  oxa_test::TempDir dir;
  dir.write("a.cfg",
            "[oxa]\nwdec_param_BeamThreshold = 2147483648\nwoxa_param_mandarinRate = nan\n"
            "woxa_param_bVadOn = yes\nwoxa_param_sampleRate = 16000\n");
  CFG_OXA c;
  // The warnings have to be let through before init runs; the threshold goes back to ERROR after
  // the capture is read, so later tests do not inherit it.
  LogDestination::SetLogDestination(OXA_WARNING, "");
  logtest::Capture err(2);
  c.init(dir.file("a.cfg").c_str());
  const std::string log = err.Get();
  LogDestination::SetLogDestination(OXA_ERROR, "");
  // The text is one above the largest 32-bit integer and wraps to the smallest, -2147483648. It is
  // stored all the same; the warning is the only sign.
  EXPECT_EQ(INT32_MIN, c.wdec_param_BeamThreshold);
  // Three of the four keys are malformed; the plain 16000 must not add a fourth warning.
  EXPECT_EQ(3u, logtest::CountOf(log, "[WARN"));
  // Each message gives the key, the text as written and the value that was stored, so a reader of
  // the log sees that "yes" turned the flag off.
  for (const char* line :
       {"CFG_OXA::init | wdec_param_BeamThreshold = 2147483648 is not a whole number of 32 bits: "
        "read as -2147483648",
        "CFG_OXA::init | woxa_param_mandarinRate = nan is not a finite decimal number: read as nan",
        "CFG_OXA::init | woxa_param_bVadOn = yes is not true, false or a whole number of 32 bits: "
        "read as false"})
    EXPECT_EQ(1u, logtest::CountOf(log, line)) << log;
}

// A warp factor list, margin, choice, rescue threshold, rejection threshold
// or language type that a session would refuse is taken as off (type 0),
// with a WARNING naming the key; good ones are kept.
TEST(CfgOxa, InitTakesABadWarpListOrMarginAsOff) {
  oxa_test::TempDir dir;
  // Several values lie just past a limit: 1001 where 1000 is the highest, 13 where 12 is, 3 where
  // 2 is, and -1 where 0 is the lowest.
  dir.write("bad.cfg",
            "[oxa]\nwoxa_param_warp_factors = 1.1,1.3\nwoxa_param_warp_margin = 101\n"
            "woxa_param_warp_choice = 3\nwoxa_param_warp_rescue = -3250\n"
            "woxa_param_reject_threshold = 1001\nwoxa_param_language_type = 13\n"
            "woxa_param_reject_score = 100001\nwoxa_param_reject_noise_drop = -1\n");
  dir.write("good.cfg",
            "[oxa]\nwoxa_param_warp_factors = 1.06 1.12\nwoxa_param_warp_margin = 2.5\n"
            "woxa_param_warp_choice = 2\nwoxa_param_warp_rescue = 3250\n"
            "woxa_param_reject_threshold = 1000\nwoxa_param_language_type = 12\n"
            "woxa_param_reject_score = 3060\nwoxa_param_reject_noise_drop = 500\n");
  // One record takes both files in turn. Its defaults are not enough to show that a bad value was
  // replaced, which is why the warnings are counted as well.
  CFG_OXA c;
  LogDestination::SetLogDestination(OXA_WARNING, "");
  logtest::Capture err(2);
  c.init(dir.file("bad.cfg").c_str());
  const std::string log = err.Get();
  LogDestination::SetLogDestination(OXA_ERROR, "");
  // Off is the empty list for the factors and zero for the seven numbers.
  EXPECT_EQ("", c.woxa_param_warp_factors);
  EXPECT_EQ(0.0f, c.woxa_param_warp_margin);
  EXPECT_EQ(0, c.woxa_param_warp_choice);
  EXPECT_EQ(0, c.woxa_param_warp_rescue);
  EXPECT_EQ(0, c.woxa_param_reject_threshold);
  EXPECT_EQ(0, c.woxa_param_language_type);
  EXPECT_EQ(0, c.woxa_param_reject_score);
  EXPECT_EQ(0, c.woxa_param_reject_noise_drop);
  // One warning for each of the eight keys. The searches below then check that the right key and
  // text are named.
  EXPECT_EQ(8u, logtest::CountOf(log, "[WARN")) << log;
  EXPECT_EQ(1u, logtest::CountOf(log, "woxa_param_reject_score = 100001 is outside")) << log;
  EXPECT_EQ(1u, logtest::CountOf(log, "woxa_param_reject_noise_drop = -1 is outside")) << log;
  EXPECT_EQ(1u, logtest::CountOf(log, "woxa_param_language_type = 13 is not 0 to 12")) << log;
  EXPECT_EQ(1u, logtest::CountOf(log, "woxa_param_warp_factors = 1.1,1.3")) << log;
  EXPECT_EQ(1u, logtest::CountOf(log, "woxa_param_warp_margin = 101")) << log;
  EXPECT_EQ(1u, logtest::CountOf(log, "woxa_param_warp_choice = 3 is not 0, 1 or 2")) << log;
  EXPECT_EQ(1u, logtest::CountOf(log, "woxa_param_warp_rescue = -3250 is below 0")) << log;
  EXPECT_EQ(1u, logtest::CountOf(log, "woxa_param_reject_threshold = 1001 is outside 0 to 1000"))
      << log;
  // Read after the capture has ended, so the good file is judged by the stored values alone.
  c.init(dir.file("good.cfg").c_str());
  // The list is kept as the text that was written, here with a blank between the factors.
  EXPECT_EQ("1.06 1.12", c.woxa_param_warp_factors);
  EXPECT_EQ(2.5f, c.woxa_param_warp_margin);
  EXPECT_EQ(2, c.woxa_param_warp_choice);
  EXPECT_EQ(3250, c.woxa_param_warp_rescue);
  // The upper limits themselves are allowed: 1000 here and 12 for the language type.
  EXPECT_EQ(1000, c.woxa_param_reject_threshold);
  EXPECT_EQ(12, c.woxa_param_language_type);
  EXPECT_EQ(3060, c.woxa_param_reject_score);
  EXPECT_EQ(500, c.woxa_param_reject_noise_drop);
  std::vector<float> factors;
  // The kept text still has to parse; the two factors are then compared exactly with the float
  // literals.
  ASSERT_TRUE(warp_lanes::parse_factors(c.woxa_param_warp_factors, &factors));
  EXPECT_EQ((std::vector<float>{1.06f, 1.12f}), factors);
}

TEST(CfgOxa, SetParaValueConvertsStrictly) {
  struct Case {
    const char* name;
    const char* value;
    // The number rules are narrower than those of init: "true" and "0x1" are refused here although
    // a file may use such forms. "4294967296" is 2 to the power of 32, which would become 0 if it
    // were cut to 32 bits. An empty value is good for a text field but not for a bool.
    bool ok;
  } cases[] = {
      {"woxa_param_bVadOn", "1", true},
      {"woxa_param_bVadOn", "+0", true},
      {"woxa_param_bVadOn", "-0", true},
      {"woxa_param_bVadOn", "true", false},
      {"woxa_param_bVadOn", "2", false},
      {"woxa_param_bVadOn", "", false},
      {"woxa_param_language_type", "0x1", false},
      {"woxa_param_language_type", "+7", true},
      {"woxa_param_language_type", " 7", false},
      {"woxa_param_language_type", "4294967296", false},
      {"woxa_param_mandarinRate", "0.25", true},
      {"woxa_param_mandarinRate", "1e3", true},
      {"woxa_param_mandarinRate", "0.25x", false},
      {"woxa_param_result_separator", "", true},
      {"woxa_param_normal_none", "1", false},
      {"woxa_param_normal_count", "1", false},
      {"woxa_param_sid", "x", false},
      {"nope", "1", false},
      {"wdec_param_decoderNetType", "fsa", true},
      {"wpostproc_param_normal_count", "4", true},
  };
  for (const Case& k : cases) {
    CFG_OXA c;
    // Taken from a new record for each row, so a refused value can be shown to have changed no
    // field that the dump writes.
    std::string before = c.dump();
    EXPECT_EQ(k.ok, c.set_para_value(k.name, k.value)) << k.name << "=" << k.value;
    if (!k.ok) EXPECT_EQ(before, c.dump()) << k.name;
  }
  CFG_OXA c;
  // Kept out of the table because the loop prints the value in its failure message.
  EXPECT_FALSE(c.set_para_value("woxa_param_bVadOn", nullptr));
  ASSERT_TRUE(c.set_para_value("woxa_param_language_type", "-12"));
  // Only the conversion is checked here. The range of 0 to 12 that init applies to this key does
  // not hold for set_para_value, which stores -12.
  EXPECT_EQ(-12, c.woxa_param_language_type);
}

TEST(CfgOxa, GetParaValueTexts) {
  CFG_OXA c;
  char buf[64];
  ASSERT_TRUE(c.get_para_value("woxa_param_post_P_bias", buf, sizeof buf));
  // The float nearest to 0.4, written to nine significant digits.
  EXPECT_STREQ("0.400000006", buf);
  ASSERT_TRUE(c.get_para_value("woxa_param_post_consistFrameThred", buf, sizeof buf));
  EXPECT_STREQ("130", buf);
  ASSERT_TRUE(c.get_para_value("woxa_param_bVadOn", buf, sizeof buf));
  EXPECT_STREQ("1", buf);
  // Exactly fits with its NUL, or not at all.
  std::memset(buf, 'z', sizeof buf);
  // The text has 26 characters and needs a 27th byte for its NUL.
  EXPECT_FALSE(c.get_para_value("woxa_param_getresult_type", buf, 26));
  // The old content shows that nothing was written in part.
  EXPECT_EQ('z', buf[0]);
  EXPECT_TRUE(c.get_para_value("woxa_param_getresult_type", buf, 27));
  EXPECT_STREQ("htk,readable,pgs,plain,vad", buf);
  // An empty text is written as "".
  std::memset(buf, 'z', sizeof buf);
  // One byte is enough for the NUL alone, so an empty value counts as success and is told from a
  // failure only by the return value.
  EXPECT_TRUE(c.get_para_value("woxa_param_character_encoding", buf, 1));
  EXPECT_EQ('\0', buf[0]);
  EXPECT_FALSE(c.get_para_value("woxa_param_character_encoding", buf, 0));
  EXPECT_FALSE(c.get_para_value("woxa_param_normal_none", buf, sizeof buf));
  EXPECT_FALSE(c.get_para_value("woxa_param_normal_count", buf, sizeof buf));
  c.woxa_param_mandarinRate = -std::numeric_limits<float>::infinity();
  ASSERT_TRUE(c.get_para_value("woxa_param_mandarinRate", buf, sizeof buf));
  // Infinity has a text of its own, as in the MLP parameters.
  EXPECT_STREQ("-inf", buf);
}

// Set then get returns a text that sets the same value again (every field).
TEST(CfgOxa, RoundTripEveryField) {
  CFG_OXA a;
  // Leaves out the first and last ids of the record, the markers that have no value to read.
  for (int id = 1; id < oxa_pid::kLastRecordField; ++id) {
    // The longest default, the semantic list, has 326 characters and needs 327 bytes.
    char buf[512];
    ASSERT_TRUE(a.get_para_value(oxa_param_str[id], buf, sizeof buf)) << id;
    CFG_OXA b;
    // The separator's default is empty, so without this the empty text would match even if setting
    // it did nothing. The other fields of b already hold their defaults; for them the test shows
    // that the text is accepted and comes back the same.
    b.woxa_param_result_separator = "x";
    ASSERT_TRUE(b.set_para_value(oxa_param_str[id], buf)) << oxa_param_str[id] << "=" << buf;
    char again[512];
    ASSERT_TRUE(b.get_para_value(oxa_param_str[id], again, sizeof again));
    EXPECT_STREQ(buf, again) << id;
  }
}

}  // namespace
