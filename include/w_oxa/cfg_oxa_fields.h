// The settings of the engine and of every module that has a section of
// oxa.cfg, one row each, module by module in parameter-id order:
//   X(kind, key, member, default)  a setting,
//   M(kind, key, member, default)  a module's range marker (normal_none and
//                                  normal_count, plain int32 fields),
// and in a few modules W (written, never reported: resources), E (a key of
// the engine record only) and V (a key of the module only: voice activity).
// kind is I int32, B bool, F float32 or S text; `key` is the parameter name
// and the key of the file, `member` the field of the module's record.
//
// From these rows come the engine record CFG_OXA and its name table (a key's
// id is its row's position in OXA_CFG_FIELDS), oxa_default::<key>, and each
// module's record with its defaults, its name table, its index enum and its
// field walk (file reading, parameter calls, dump). These lists hold the
// fixed keys only: a row added to them would move the id of every key after
// it. A new setting is a row of OXA_ADDED_ROWS below.
#pragma once

#include <cstdint>
#include <string>

#define OXA_SEMANTIC_DEFAULT                                                            \
  "NumStr=on,NumSeq=on,BigNum=on,PersonalInformation=on,Date=on,Time=on,Fraction=on,"   \
  "LicensePlate=on,NumberOverWan=on,Delete=on,MathSymbol=on,SpecialWord=on,WebSite=on," \
  "NumstrUighur=on,NumseqUighur=on,MonthUighur=on,NumsymbolUighur=on,NumzeroUighur=on," \
  "SpecialwordUighur=on,SpecialnullUighur=on,SpecialpointUighur=on,CourtMeasure=on"

// clang-format off
// The engine's own switches, section [oxa] (the closing marker
// woxa_param_normal_count ends OXA_CFG_FIELDS).
#define OXA_ENGINE_ROWS(X, M)                                                                     \
  M(I, woxa_param_normal_none, woxa_param_normal_none, 0)                                         \
  X(I, woxa_param_sampleRate, woxa_param_sampleRate, 16000)                                       \
  X(B, woxa_param_debug_on, woxa_param_debug_on, false)                                           \
  X(B, woxa_param_bVadOn, woxa_param_bVadOn, true)                                                \
  X(B, woxa_param_bPinYinOn, woxa_param_bPinYinOn, false)                                         \
  X(B, woxa_param_bFAOn, woxa_param_bFAOn, false)                                                 \
  X(I, woxa_param_StepFrame, woxa_param_StepFrame, 0)                                             \
  X(B, woxa_param_bPostProcOn, woxa_param_bPostProcOn, true)                                      \
  X(B, woxa_param_bMd5On, woxa_param_bMd5On, false)                                               \
  X(B, woxa_param_bVadLinkOn, woxa_param_bVadLinkOn, true)                                        \
  X(B, woxa_param_enable_encryption, woxa_param_enable_encryption, false)                         \
  X(S, woxa_param_result_separator, woxa_param_result_separator, "")                              \
  X(S, woxa_param_character_encoding, woxa_param_character_encoding, "")                          \
  X(B, woxa_param_bIsFsaUsePostProc, woxa_param_bIsFsaUsePostProc, true)                          \
  X(B, woxa_param_blmOn, woxa_param_blmOn, false)                                                 \
  X(B, woxa_param_flushWithoutDecOnVadStatusEnd, woxa_param_flushWithoutDecOnVadStatusEnd, false) \
  X(S, woxa_param_getresult_type, woxa_param_getresult_type, "htk,readable,pgs,plain,vad")        \
  X(I, woxa_param_language_type, woxa_param_language_type, 0)                                     \
  X(F, woxa_param_mandarinRate, woxa_param_mandarinRate, 0.5f)                                    \
  X(I, woxa_param_ndim_output_noalign, woxa_param_ndim_output_noalign, 11)                        \
  X(F, woxa_param_post_consistFrameThred, woxa_param_post_consistFrameThred, 130.0f)              \
  X(F, woxa_param_post_P_bias, woxa_param_post_P_bias, 0.4f)                                      \
  X(B, woxa_param_bwakeupOn, woxa_param_bwakeupOn, false)

// The network module, section [mlp]; the feature module holds these keys too.
#define OXA_MLP_ROWS(X, M)                                                                          \
  /* read, used nowhere */                                                                          \
  M(I, wmlp_param_normal_none, wmlp_param_normal_none, 0)                                           \
  /* executor of a new instance */                                                                  \
  X(I, wmlp_param_mlp_inst_executor_type, wmlp_param_mlp_inst_executor_type, 1)                     \
  /* reported only */                                                                               \
  X(I, wmlp_param_nmax_inst, wmlp_param_nmax_inst, 128)                                             \
  /* weight of the prior values */                                                                  \
  X(F, wmlp_param_acmodel_prior_factor, wmlp_param_acmodel_prior_factor, 0.8f)                      \
  /* factor on the scores */                                                                        \
  X(F, wmlp_param_acmodel_scale, wmlp_param_acmodel_scale, 1.3f)                                    \
  /* add the weighted prior */                                                                      \
  X(B, wmlp_is_need_add_pri, wmlp_is_need_add_pri, true)                                            \
  /* negative slope of hidden layers */                                                             \
  X(F, wmlp_param_relu_scale, wmlp_param_relu_scale, 0.0f)                                          \
  /* hidden layers 0..n-1 get it */                                                                 \
  X(F, wmlp_param_relu_layer, wmlp_param_relu_layer, 1.0f)                                          \
  /* matrix workers when > 1 */                                                                     \
  X(I, wmlp_param_multi_thread_matrix_multiple_num, wmlp_param_multi_thread_matrix_multiple_num, 1) \
  /* reported only */                                                                               \
  X(B, wmlp_encldnn, wmlp_encldnn, false)                                                           \
  /* input vectors per backward window */                                                           \
  X(I, wmlp_param_ubbwd_window, wmlp_param_ubbwd_window, 10)                                        \
  /* input vectors output per window */                                                             \
  X(I, wmlp_param_ubbwd_step, wmlp_param_ubbwd_step, 4)                                             \
  /* read, used nowhere */                                                                          \
  M(I, wmlp_param_normal_count, wmlp_param_normal_count, 0)                                         \
  /* fixed-point executors queue intents */                                                         \
  X(B, wmlp_param_do_intent, wmlp_param_do_intent, false)

// The feature module, section [fea].
#define OXA_FEA_ROWS(X, M)                                       \
  M(I, wfea_param_normal_none, wfea_param_normal_none, 0)        \
  X(I, wftr_param_mlp_in, wftr_param_mlp_in, 4)                  \
  X(I, wftr_param_ac_prune_beam, wftr_param_ac_prune_beam, 256)  \
  X(I, wftr_param_ac_prune_hist, wftr_param_ac_prune_hist, 2048) \
  X(I, wfea_param_feaType, wfea_param_feaType, 1)                \
  X(I, wfea_param_cmn_type, wfea_param_cmn_type, 1)              \
  OXA_MLP_ROWS(X, M)                                             \
  M(I, wfea_param_normal_count, wfea_param_normal_count, 0)

// The voice activity module, section [vad] of its own file; E: a key of the
// engine record that the module does not hold, V: a key of the module that
// the engine record does not hold.
#define OXA_VAD_ROWS(X, M, E, V)                                                           \
  M(I, wvad_param_normal_none, normal_none, 0)                                             \
  X(I, wvad_param_sampleRate, sampleRate, 16000)                                           \
  X(I, wvad_param_nEnergyThreshold, nEnergyThreshold, 9)                                   \
  X(I, wvad_param_nEndGap, nEndGap, 40)                                                    \
  X(B, wvad_param_isDebugOn, isDebugOn, false)                                             \
  X(F, wvad_param_vad_threshold, vad_threshold, 0.7f)                                      \
  E(F, wvad_param_vad_eos_threshold, vad_eos_threshold, 0.7f)                              \
  X(I, wvad_param_vad_responsetimeout, vad_responsetimeout, 1000)                          \
  X(I, wvad_param_vad_speechend, vad_speechend, 180)                                       \
  X(I, wvad_param_vad_forcevadsegment, vad_forcevadsegment, 3000)                          \
  V(B, wvad_param_isLstmSubsentenceAutoResetOn, isLstmSubsentenceAutoResetOn, false)       \
  V(B, wvad_param_isSilenceAutoResetOn, isSilenceAutoResetOn, false)                       \
  V(B, wvad_param_isSilenceAutoResetSubsentenceOn, isSilenceAutoResetSubsentenceOn, false) \
  V(I, wvad_param_nSilenceAutoReset_WinSize, nSilenceAutoReset_WinSize, 400)               \
  V(B, wvad_param_bAqcOn, bAqcOn, false)                                                   \
  V(S, wvad_param_model_type, model_type, "fsmn")                                          \
  M(I, wvad_param_normal_count, normal_count, 0)

// The decoder, section [dec].
#define OXA_DEC_ROWS(X, M)                                            \
  M(I, wdec_param_normal_none, normal_none, 0)                        \
  X(B, wdec_param_debug_on, debug_on, false)                          \
  /* HMM states per network arc */                                    \
  X(I, wdec_param_state_count, state_count, 1)                        \
  X(F, wdec_param_LatticeBeamThreshold, LatticeBeamThreshold, 0.6f)   \
  X(I, wdec_param_BeamThreshold, BeamThreshold, 20)                   \
  X(I, wdec_param_HistogramThreshold, HistogramThreshold, 3000)       \
  X(B, wdec_param_bPass1RewardClose, bPass1RewardClose, false)        \
  X(I, wdec_param_hotwordenhance, hotwordenhance, 2)                  \
  X(I, wdec_param_hotwordDepthWeight, hotwordDepthWeight, 0)          \
  X(B, wdec_param_bUseSilDecode, bUseSilDecode, false)                \
  X(I, wdec_param_nSilDecodePenalty, nSilDecodePenalty, 0)            \
  X(I, wdec_param_DecSkipMask, DecSkipMask, 0)                        \
  X(I, wdec_param_nPredictScoreDelta, nPredictScoreDelta, 5)          \
  X(I, wdec_param_nTriphoneSpecialID, nTriphoneSpecialID, -1)         \
  X(S, wdec_param_decoderNetType, decoderNetType, "wfst")             \
  X(I, wdec_param_nFrameSplit, nFrameSplit, 1)                        \
  X(I, wdec_param_nDimSplitStep, nDimSplitStep, 9004)                 \
  X(I, wdec_param_nDialects, nDialects, 0)                            \
  X(F, wdec_param_fsaScale, fsaScale, 1.03f)                          \
  X(F, wdec_param_patchScale, patchScale, 1.0f)                       \
  X(F, wdec_param_fPatchPerFrameAcScore, fPatchPerFrameAcScore, 0.0f) \
  X(B, wdec_param_fsa_nbest, fsa_nbest, false)                        \
  X(B, wdec_param_fsa_slot_nbest, fsa_slot_nbest, true)               \
  X(F, wdec_param_fsa_slot_enhance, fsa_slot_enhance, 1.01f)          \
  /* kept and reported; nothing acts on it */                         \
  X(B, wdec_param_path_bitnum, path_bitnum, true)                     \
  M(I, wdec_param_normal_count, normal_count, 0)

// Resource loading, section [res]; W: a setting the parameter calls write but
// do not report.
#define OXA_RES_ROWS(X, M, W)                                                     \
  M(I, wres_param_normal_none, wres_param_normal_none, 0)                       \
  X(B, wres_param_is_calc_md5, wres_param_is_calc_md5, false)                   \
  X(F, wres_punish_coefficient, wres_punish_coefficient, 5.0f)                  \
  X(B, wres_param_need_add_fsa, wres_param_need_add_fsa, true)                  \
  X(B, wres_param_need_add_wfstnet, wres_param_need_add_wfstnet, true)          \
  X(B, wres_param_need_add_g2p, wres_param_need_add_g2p, true)                  \
  X(B, wres_is_ctc, wres_is_ctc, false)                                         \
  X(B, wres_is_encrypt, wres_is_encrypt, true)                                  \
  X(B, wres_param_is_pre_cache_rescore, wres_param_is_pre_cache_rescore, false) \
  X(S, wres_param_word_addtype, wres_param_word_addtype, "FromFileNonLoad")     \
  X(S, wres_param_mlp_addtype, wres_param_mlp_addtype, "FromFileNonLoad")       \
  X(S, wres_param_lm_addtype, wres_param_lm_addtype, "FromFileNonLoad")         \
  X(S, wres_param_vad_addtype, wres_param_vad_addtype, "FromFile")              \
  X(S, wres_param_save_path, wres_param_save_path, "./")                        \
  X(B, wres_param_lmLoad, wres_param_lmLoad, false)                             \
  X(B, wres_param_vadLoad, wres_param_vadLoad, false)                           \
  M(I, wres_param_normal_count, wres_param_normal_count, 0)                     \
  W(I, fsalevel1, fsalevel1, 500)                                               \
  W(I, fsalevel2, fsalevel2, 1000)                                              \
  W(I, fsalevel3, fsalevel3, 2000)                                              \
  W(I, fsalevel4, fsalevel4, 3000)

// Rescoring, section [rescore].
#define OXA_RESCORE_ROWS(X, M)                                       \
  M(I, wrescore_param_normal_none, normal_none, 0)                   \
  /* kept and reported only */                                       \
  X(B, wrescore_param_debug_on, debug_on, false)                     \
  /* n-gram order 4 instead of 3, taken at start */                  \
  X(B, wrescore_param_use_higher_ngram, use_higher_ngram, false)     \
  /* language-model weight of the expansion */                       \
  X(F, wrescore_param_lmscale, lmscale, 1.6f)                        \
  /* per-word penalty of the expansion */                            \
  X(F, wrescore_param_wordpenalty, wordpenalty, 0.0f)                \
  /* hypotheses handed out; at least 1 */                            \
  X(I, wrescore_param_nbest, nbest, 1)                               \
  /* recurrent-model weight (engine-wide value) */                   \
  X(F, wrescore_param_rlmscale, rlmscale, 0.4f)                      \
  /* N-best pool size factor (engine-wide value) */                  \
  X(I, wrescore_param_memctrol, memctrol, 1)                         \
  /* kept and reported only */                                       \
  X(B, wrescore_param_is_dump_lattice, is_dump_lattice, false)       \
  /* merge rounds (engine-wide value) */                             \
  X(I, wrescore_param_compose_loop_count, compose_loop_count, 1)     \
  /* allows merging and cutting large lattices */                    \
  X(B, wrescore_param_merge_cut_lattice, merge_cut_lattice, true)    \
  /* arcs per node above which a lattice is cut */                   \
  X(F, wrescore_param_cut_arc_node_ratio, cut_arc_node_ratio, 10.0f) \
  /* arc count above which a lattice is cut */                       \
  X(I, wrescore_param_cut_arc_threshold, cut_arc_threshold, 2000)    \
  /* the N-best search stops at this many */                         \
  X(I, wrescore_param_cut_nbest_count, cut_nbest_count, 16)          \
  /* bound of the n-gram expansion */                                \
  X(I, wrescore_param_max_ngram_count, max_ngram_count, 1000000)     \
  M(I, wrescore_param_normal_count, normal_count, 0)

// Post-processing (set through the parameter calls only).
#define OXA_POSTPROC_ROWS(X, M)                                                                                    \
  M(I, wpostproc_param_normal_none, wpostproc_param_normal_none, 0)                                                \
  X(B, wpostproc_param_closeallproc, wpostproc_param_closeallproc, false)                                          \
  X(B, wpostproc_param_smoothproc, wpostproc_param_smoothproc, true)                                               \
  X(B, wpostproc_param_puncproc, wpostproc_param_puncproc, true)                                                   \
  X(B, wpostproc_param_numproc, wpostproc_param_numproc, true)                                                     \
  X(B, wpostproc_param_replaceproc, wpostproc_param_replaceproc, true)                                             \
  X(B, wpostproc_param_additionproc, wpostproc_param_additionproc, true)                                           \
  X(B, wpostproc_param_puncCacheMoudle, wpostproc_param_puncCacheMoudle, true)                                     \
  X(B, wpostproc_param_pproc_test, wpostproc_param_pproc_test, false)                                              \
  X(I, wpostproc_param_outputtype, wpostproc_param_outputtype, 0)                                                  \
  X(I, wpostproc_param_languagetype, wpostproc_param_languagetype, 0)                                              \
  X(S, wpostproc_punc_param_prior_rate, wpostproc_punc_param_prior_rate, "0.3")                                    \
  X(S, wpostproc_punc_param_prior_value, wpostproc_punc_param_prior_value, "0.847,0.082,0.035,0.012,0.024")        \
  X(S, wpostproc_punc_param_prior_value_en, wpostproc_punc_param_prior_value_en, "0.87,0.069,0.055,0.0002,0.0055") \
  X(S, wpostproc_punc_param_vad_punc_threshold, wpostproc_punc_param_vad_punc_threshold, "0.9")                    \
  X(S, wpostproc_punc_param_calcType, wpostproc_punc_param_calcType, "1")                                          \
  X(S, wpostproc_punc_param_period_punc_threshold, wpostproc_punc_param_period_punc_threshold, "0")                \
  X(S, wpostproc_punc_param_print_punc_result, wpostproc_punc_param_print_punc_result, "0")                        \
  X(S, wpostproc_number_param_semantic, wpostproc_number_param_semantic, OXA_SEMANTIC_DEFAULT)                     \
  M(I, wpostproc_param_normal_count, wpostproc_param_normal_count, 0)
// clang-format on

// Settings added to the fixed keys, one row each in the slot of its module:
//   ENGINE(kind, key, member, default)    section [oxa], the engine's own,
//   FEA(...), MLP(...), VAD(...), DEC(...), RES(...), RESCORE(...),
//   POSTPROC(...)                          that module's section and routes
// (an MLP row is a key of the feature module too, as the fixed network keys
// are). A row behaves as the module's fixed settings do: in the module's
// record, file section, name table, field walk and parameter routes, and in
// the engine record. Its ids follow every fixed id, in row order, in the
// engine's table and in its module's table alike: append rows at the end
// only, so that no id moves.
#define OXA_ADDED_ROWS(ENGINE, FEA, MLP, VAD, DEC, RES, RESCORE, POSTPROC) \
  /* warp factor (of wfea_param_warp_type), 0.8 to 1.2, 1 none */          \
  FEA(F, wfea_param_warp_factor, wfea_param_warp_factor, 1.0f)             \
  /* score units added at every word crossed, 0 to 50 */                   \
  DEC(F, wdec_param_word_bonus, word_bonus, 0.0f)                          \
  /* warp factors decoded beside the unwarped decode, "" none */           \
  ENGINE(S, woxa_param_warp_factors, woxa_param_warp_factors, "")          \
  /* score units a warped decode must win by, 0 to 100 */                  \
  ENGINE(F, woxa_param_warp_margin, woxa_param_warp_margin, 0.0f)          \
  /* ms of quiet before and after a loud edge, 0 to 300, 0 none */         \
  FEA(I, wfea_param_edge_pad, wfea_param_edge_pad, 0)                      \
  /* which warp the factors name: 0 the bands, 1 the spectrum in hertz */  \
  FEA(I, wfea_param_warp_type, wfea_param_warp_type, 0)                    \
  /* a result whose unit gains no acoustic score is refused, 1 on */       \
  DEC(B, wdec_param_unit_check, unit_check, true)                          \
  /* what the lanes compare: 0 path total, 1 sentence score, 2 cf */       \
  ENGINE(I, woxa_param_warp_choice, woxa_param_warp_choice, 0)             \
  /* sentence score below which lanes decode an ended utterance, 0 off */  \
  ENGINE(I, woxa_param_warp_rescue, woxa_param_warp_rescue, 0)             \
  /* confidence (cf, 0 to 1000) below which nothing matched, 0 off */      \
  ENGINE(I, woxa_param_reject_threshold, woxa_param_reject_threshold, 0)   \
  /* log energy above a background taken for speech, 0 to 10, 0 off */     \
  VAD(F, wvad_param_background_margin, background_margin, 0.0f)            \
  /* sc + cf / 2 below which a clean result is nothing matched, 0 off */   \
  ENGINE(I, woxa_param_reject_score, woxa_param_reject_score, 0)           \
  /* how much lower that threshold is in noise (level spread 8 dB) */      \
  ENGINE(I, woxa_param_reject_noise_drop, woxa_param_reject_noise_drop, 0) \
  /* what cf measures: 0 the whole path, 1 its worst word */               \
  DEC(I, wdec_param_confidence_unit, confidence_unit, 0)

// The added rows of one module as X(kind, key, member, default), in order.
#define OXA_ADDED_ALL(X) OXA_ADDED_ROWS(X, X, X, X, X, X, X, X)
#define OXA_ADDED_ENGINE(X)                                                               \
  OXA_ADDED_ROWS(X, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, \
                 OXA_ROW_SKIP, OXA_ROW_SKIP)
#define OXA_ADDED_FEA(X)                                                                     \
  OXA_ADDED_ROWS(OXA_ROW_SKIP, X, X, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, \
                 OXA_ROW_SKIP)
#define OXA_ADDED_MLP(X)                                                                  \
  OXA_ADDED_ROWS(OXA_ROW_SKIP, OXA_ROW_SKIP, X, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, \
                 OXA_ROW_SKIP, OXA_ROW_SKIP)
#define OXA_ADDED_VAD(X)                                                                  \
  OXA_ADDED_ROWS(OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, X, OXA_ROW_SKIP, OXA_ROW_SKIP, \
                 OXA_ROW_SKIP, OXA_ROW_SKIP)
#define OXA_ADDED_DEC(X)                                                                  \
  OXA_ADDED_ROWS(OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, X, OXA_ROW_SKIP, \
                 OXA_ROW_SKIP, OXA_ROW_SKIP)
#define OXA_ADDED_RES(X)                                                                  \
  OXA_ADDED_ROWS(OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, X, \
                 OXA_ROW_SKIP, OXA_ROW_SKIP)
#define OXA_ADDED_RESCORE(X)                                                           \
  OXA_ADDED_ROWS(OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, \
                 OXA_ROW_SKIP, X, OXA_ROW_SKIP)
#define OXA_ADDED_POSTPROC(X)                                                          \
  OXA_ADDED_ROWS(OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, OXA_ROW_SKIP, \
                 OXA_ROW_SKIP, OXA_ROW_SKIP, X)

// Every fixed row of the engine record CFG_OXA, markers and settings alike,
// as X(kind, key, member, default); a row's position is its parameter id.
#define OXA_CFG_FIELDS(X)             \
  OXA_ENGINE_ROWS(X, X)               \
  OXA_FEA_ROWS(X, X)                  \
  OXA_VAD_ROWS(X, X, X, OXA_ROW_SKIP) \
  OXA_DEC_ROWS(X, X)                  \
  OXA_RES_ROWS(X, X, X)               \
  OXA_RESCORE_ROWS(X, X)              \
  OXA_POSTPROC_ROWS(X, X)             \
  X(I, woxa_param_normal_count, woxa_param_normal_count, 0)

// Every field of CFG_OXA: the fixed rows, then the added ones.
#define OXA_CFG_ALL_FIELDS(X) \
  OXA_CFG_FIELDS(X)           \
  OXA_ADDED_ALL(X)

// The C++ type of a row's kind in a record.
#define OXA_KIND_TYPE_I int32_t
#define OXA_KIND_TYPE_B bool
#define OXA_KIND_TYPE_F float
#define OXA_KIND_TYPE_S std::string
#define OXA_KIND_TYPE(kind) OXA_KIND_TYPE_##kind

// A field of a module record, named by the row's member, with its default.
#define OXA_ROW_DECLARE(kind, key, member, def) OXA_KIND_TYPE(kind) member = def;
// Nothing for a row (a module record leaves out the markers it does not hold).
#define OXA_ROW_SKIP(kind, key, member, def)

// oxa_default::<key>: the default of every key of the list.
namespace oxa_default {
#define OXA_DEFAULT_KIND_I int32_t
#define OXA_DEFAULT_KIND_B bool
#define OXA_DEFAULT_KIND_F float
#define OXA_DEFAULT_KIND_S const char*
#define OXA_DEFAULT_DECLARE(kind, key, member, def) \
  inline constexpr OXA_DEFAULT_KIND_##kind key = def;
OXA_CFG_ALL_FIELDS(OXA_DEFAULT_DECLARE)
#undef OXA_DEFAULT_DECLARE
#undef OXA_DEFAULT_KIND_I
#undef OXA_DEFAULT_KIND_B
#undef OXA_DEFAULT_KIND_F
#undef OXA_DEFAULT_KIND_S
}  // namespace oxa_default
