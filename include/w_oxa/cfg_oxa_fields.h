// The list of every field of the engine configuration record CFG_OXA, in
// parameter-id order: id, kind (I int32, B bool, F float32, S text), key and
// default. The record, its INI reading, its dump and its parameter access are
// all generated from this one list. It is also the one place where the
// default of each key is written: the module records that hold the same keys
// (features, network, voice activity, decoder, resources, rescoring,
// post-processing) take theirs from oxa_default::<key> below.
#pragma once

#include <cstdint>

#define OXA_SEMANTIC_DEFAULT                                                            \
  "NumStr=on,NumSeq=on,BigNum=on,PersonalInformation=on,Date=on,Time=on,Fraction=on,"   \
  "LicensePlate=on,NumberOverWan=on,Delete=on,MathSymbol=on,SpecialWord=on,WebSite=on," \
  "NumstrUighur=on,NumseqUighur=on,MonthUighur=on,NumsymbolUighur=on,NumzeroUighur=on," \
  "SpecialwordUighur=on,SpecialnullUighur=on,SpecialpointUighur=on,CourtMeasure=on"

#define OXA_CFG_FIELDS(X)                                                          \
  X(0, I, woxa_param_normal_none, 0)                                               \
  X(1, I, woxa_param_sampleRate, 16000)                                            \
  X(2, B, woxa_param_debug_on, false)                                              \
  X(3, B, woxa_param_bVadOn, true)                                                 \
  X(4, B, woxa_param_bPinYinOn, false)                                             \
  X(5, B, woxa_param_bFAOn, false)                                                 \
  X(6, I, woxa_param_StepFrame, 0)                                                 \
  X(7, B, woxa_param_bPostProcOn, true)                                            \
  X(8, B, woxa_param_bMd5On, false)                                                \
  X(9, B, woxa_param_bVadLinkOn, true)                                             \
  X(10, B, woxa_param_enable_encryption, false)                                    \
  X(11, S, woxa_param_result_separator, "")                                        \
  X(12, S, woxa_param_character_encoding, "")                                      \
  X(13, B, woxa_param_bIsFsaUsePostProc, true)                                     \
  X(14, B, woxa_param_blmOn, false)                                                \
  X(15, B, woxa_param_flushWithoutDecOnVadStatusEnd, false)                        \
  X(16, S, woxa_param_getresult_type, "htk,readable,pgs,plain,vad")                \
  X(17, I, woxa_param_language_type, 0)                                            \
  X(18, F, woxa_param_mandarinRate, 0.5f)                                          \
  X(19, I, woxa_param_ndim_output_noalign, 11)                                     \
  X(20, F, woxa_param_post_consistFrameThred, 130.0f)                              \
  X(21, F, woxa_param_post_P_bias, 0.4f)                                           \
  X(22, B, woxa_param_bwakeupOn, false)                                            \
  X(23, I, wfea_param_normal_none, 0)                                              \
  X(24, I, wftr_param_mlp_in, 4)                                                   \
  X(25, I, wftr_param_ac_prune_beam, 256)                                          \
  X(26, I, wftr_param_ac_prune_hist, 2048)                                         \
  X(27, I, wfea_param_feaType, 1)                                                  \
  X(28, I, wfea_param_cmn_type, 1)                                                 \
  X(29, I, wmlp_param_normal_none, 0)                                              \
  X(30, I, wmlp_param_mlp_inst_executor_type, 1)                                   \
  X(31, I, wmlp_param_nmax_inst, 128)                                              \
  X(32, F, wmlp_param_acmodel_prior_factor, 0.8f)                                  \
  X(33, F, wmlp_param_acmodel_scale, 1.3f)                                         \
  X(34, B, wmlp_is_need_add_pri, true)                                             \
  X(35, F, wmlp_param_relu_scale, 0.0f)                                            \
  X(36, F, wmlp_param_relu_layer, 1.0f)                                            \
  X(37, I, wmlp_param_multi_thread_matrix_multiple_num, 1)                         \
  X(38, B, wmlp_encldnn, false)                                                    \
  X(39, I, wmlp_param_ubbwd_window, 10)                                            \
  X(40, I, wmlp_param_ubbwd_step, 4)                                               \
  X(41, I, wmlp_param_normal_count, 0)                                             \
  X(42, B, wmlp_param_do_intent, false)                                            \
  X(43, I, wfea_param_normal_count, 0)                                             \
  X(44, I, wvad_param_normal_none, 0)                                              \
  X(45, I, wvad_param_sampleRate, 16000)                                           \
  X(46, I, wvad_param_nEnergyThreshold, 9)                                         \
  X(47, I, wvad_param_nEndGap, 40)                                                 \
  X(48, B, wvad_param_isDebugOn, false)                                            \
  X(49, F, wvad_param_vad_threshold, 0.7f)                                         \
  X(50, F, wvad_param_vad_eos_threshold, 0.7f)                                     \
  X(51, I, wvad_param_vad_responsetimeout, 1000)                                   \
  X(52, I, wvad_param_vad_speechend, 180)                                          \
  X(53, I, wvad_param_vad_forcevadsegment, 3000)                                   \
  X(54, I, wvad_param_normal_count, 0)                                             \
  X(55, I, wdec_param_normal_none, 0)                                              \
  X(56, B, wdec_param_debug_on, false)                                             \
  X(57, I, wdec_param_state_count, 1)                                              \
  X(58, F, wdec_param_LatticeBeamThreshold, 0.6f)                                  \
  X(59, I, wdec_param_BeamThreshold, 20)                                           \
  X(60, I, wdec_param_HistogramThreshold, 3000)                                    \
  X(61, B, wdec_param_bPass1RewardClose, false)                                    \
  X(62, I, wdec_param_hotwordenhance, 2)                                           \
  X(63, I, wdec_param_hotwordDepthWeight, 0)                                       \
  X(64, B, wdec_param_bUseSilDecode, false)                                        \
  X(65, I, wdec_param_nSilDecodePenalty, 0)                                        \
  X(66, I, wdec_param_DecSkipMask, 0)                                              \
  X(67, I, wdec_param_nPredictScoreDelta, 5)                                       \
  X(68, I, wdec_param_nTriphoneSpecialID, -1)                                      \
  X(69, S, wdec_param_decoderNetType, "wfst")                                      \
  X(70, I, wdec_param_nFrameSplit, 1)                                              \
  X(71, I, wdec_param_nDimSplitStep, 9004)                                         \
  X(72, I, wdec_param_nDialects, 0)                                                \
  X(73, F, wdec_param_fsaScale, 1.03f)                                             \
  X(74, F, wdec_param_patchScale, 1.0f)                                            \
  X(75, F, wdec_param_fPatchPerFrameAcScore, 0.0f)                                 \
  X(76, B, wdec_param_fsa_nbest, false)                                            \
  X(77, B, wdec_param_fsa_slot_nbest, true)                                        \
  X(78, F, wdec_param_fsa_slot_enhance, 1.01f)                                     \
  X(79, B, wdec_param_path_bitnum, true)                                           \
  X(80, I, wdec_param_normal_count, 0)                                             \
  X(81, I, wres_param_normal_none, 0)                                              \
  X(82, B, wres_param_is_calc_md5, false)                                          \
  X(83, F, wres_punish_coefficient, 5.0f)                                          \
  X(84, B, wres_param_need_add_fsa, true)                                          \
  X(85, B, wres_param_need_add_wfstnet, true)                                      \
  X(86, B, wres_param_need_add_g2p, true)                                          \
  X(87, B, wres_is_ctc, false)                                                     \
  X(88, B, wres_is_encrypt, true)                                                  \
  X(89, B, wres_param_is_pre_cache_rescore, false)                                 \
  X(90, S, wres_param_word_addtype, "FromFileNonLoad")                             \
  X(91, S, wres_param_mlp_addtype, "FromFileNonLoad")                              \
  X(92, S, wres_param_lm_addtype, "FromFileNonLoad")                               \
  X(93, S, wres_param_vad_addtype, "FromFile")                                     \
  X(94, S, wres_param_save_path, "./")                                             \
  X(95, B, wres_param_lmLoad, false)                                               \
  X(96, B, wres_param_vadLoad, false)                                              \
  X(97, I, wres_param_normal_count, 0)                                             \
  X(98, I, fsalevel1, 500)                                                         \
  X(99, I, fsalevel2, 1000)                                                        \
  X(100, I, fsalevel3, 2000)                                                       \
  X(101, I, fsalevel4, 3000)                                                       \
  X(102, I, wrescore_param_normal_none, 0)                                         \
  X(103, B, wrescore_param_debug_on, false)                                        \
  X(104, B, wrescore_param_use_higher_ngram, false)                                \
  X(105, F, wrescore_param_lmscale, 1.6f)                                          \
  X(106, F, wrescore_param_wordpenalty, 0.0f)                                      \
  X(107, I, wrescore_param_nbest, 1)                                               \
  X(108, F, wrescore_param_rlmscale, 0.4f)                                         \
  X(109, I, wrescore_param_memctrol, 1)                                            \
  X(110, B, wrescore_param_is_dump_lattice, false)                                 \
  X(111, I, wrescore_param_compose_loop_count, 1)                                  \
  X(112, B, wrescore_param_merge_cut_lattice, true)                                \
  X(113, F, wrescore_param_cut_arc_node_ratio, 10.0f)                              \
  X(114, I, wrescore_param_cut_arc_threshold, 2000)                                \
  X(115, I, wrescore_param_cut_nbest_count, 16)                                    \
  X(116, I, wrescore_param_max_ngram_count, 1000000)                               \
  X(117, I, wrescore_param_normal_count, 0)                                        \
  X(118, I, wpostproc_param_normal_none, 0)                                        \
  X(119, B, wpostproc_param_closeallproc, false)                                   \
  X(120, B, wpostproc_param_smoothproc, true)                                      \
  X(121, B, wpostproc_param_puncproc, true)                                        \
  X(122, B, wpostproc_param_numproc, true)                                         \
  X(123, B, wpostproc_param_replaceproc, true)                                     \
  X(124, B, wpostproc_param_additionproc, true)                                    \
  X(125, B, wpostproc_param_puncCacheMoudle, true)                                 \
  X(126, B, wpostproc_param_pproc_test, false)                                     \
  X(127, I, wpostproc_param_outputtype, 0)                                         \
  X(128, I, wpostproc_param_languagetype, 0)                                       \
  X(129, S, wpostproc_punc_param_prior_rate, "0.3")                                \
  X(130, S, wpostproc_punc_param_prior_value, "0.847,0.082,0.035,0.012,0.024")     \
  X(131, S, wpostproc_punc_param_prior_value_en, "0.87,0.069,0.055,0.0002,0.0055") \
  X(132, S, wpostproc_punc_param_vad_punc_threshold, "0.9")                        \
  X(133, S, wpostproc_punc_param_calcType, "1")                                    \
  X(134, S, wpostproc_punc_param_period_punc_threshold, "0")                       \
  X(135, S, wpostproc_punc_param_print_punc_result, "0")                           \
  X(136, S, wpostproc_number_param_semantic, OXA_SEMANTIC_DEFAULT)                 \
  X(137, I, wpostproc_param_normal_count, 0)                                       \
  X(138, I, woxa_param_normal_count, 0)

// oxa_default::<key>: the default of every key of the list.
namespace oxa_default {
#define OXA_DEFAULT_KIND_I int32_t
#define OXA_DEFAULT_KIND_B bool
#define OXA_DEFAULT_KIND_F float
#define OXA_DEFAULT_KIND_S const char*
#define OXA_DEFAULT_DECLARE(id, kind, key, def) inline constexpr OXA_DEFAULT_KIND_##kind key = def;
OXA_CFG_FIELDS(OXA_DEFAULT_DECLARE)
#undef OXA_DEFAULT_DECLARE
#undef OXA_DEFAULT_KIND_I
#undef OXA_DEFAULT_KIND_B
#undef OXA_DEFAULT_KIND_F
#undef OXA_DEFAULT_KIND_S
}  // namespace oxa_default
