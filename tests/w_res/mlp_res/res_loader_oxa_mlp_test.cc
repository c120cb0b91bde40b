// Neural model resources through the resource manager: "MLP_XN" files
// enciphered by the writer under the model key, "MLP_WAKEUP" and "MLP_VAD"
// files, refusals, and deletes that leave nothing behind (LSan).
#include "res_loader/res_loader_oxa_mlp.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "mlp_test_models.h"
#include "mlp_writer/mlp_header_cipher.h"
#include "res/res_decrypt.h"
#include "res/res_mgr.h"
#include "res_loader/mlp_res_cldnn_parser.h"
#include "res_loader/mlp_res_dnn_parser.h"
#include "res_loader/mlp_res_ubrnn_parser.h"

namespace {

using namespace mlp_test;
using namespace VELM_OXA;

// Gives null both when the key is not registered and when the resource is not a
// GeneralResourceLink. The untyped pointer has to be cast by the caller to the struct of the model
// kind.
void* inner(const Res_mgr& mgr, const RES_SET& key) {
  auto* link = dynamic_cast<GeneralResourceLink*>(mgr.Res_query(key));
  return link == nullptr ? nullptr : link->pInnerRes;
}

TEST(ResLoaderOxaMlp, ModelsThroughTheManager) {
  Res_mgr mgr(::testing::TempDir().c_str());
  std::vector<uint8_t> xn = build(MlpKind::kUbrnnFix, ubrnn_model(RnnShape()));
  // Kept from before the in-place enciphering, for the refusal case further down.
  std::vector<uint8_t> plain_xn = xn;
  ASSERT_TRUE(mlp_writer::mlp_encrypt_section(kResModelKeyDefault, &xn));
  std::vector<uint8_t> caller = xn;
  RES_SET k1 = make_res_set(1, "MLP_XN");
  ASSERT_EQ(mgr.Res_addM(k1, reinterpret_cast<const char*>(xn.data()), xn.size(), nullptr, 0, 0,
                         nullptr, 255),
            0);
  // The manager has to decipher this type before parsing, and must do so without touching the
  // caller's buffer.
  EXPECT_EQ(xn, caller);
  auto* rnn = static_cast<MLPUBRnnMemResBase*>(inner(mgr, k1));
  // Stops the test on null, because typeid on a dereferenced null pointer would throw.
  ASSERT_NE(rnn, nullptr);
  // Compares the dynamic type, so the exact class is checked and not just a common base.
  EXPECT_EQ(typeid(*rnn), typeid(MLPUBRnnMemResFix));
  // Counts the unidirectional layers, 2 by default in RnnShape; the forward and backward pair is
  // not included.
  EXPECT_EQ(rnn->nLstmLayers_, 2);

  // Not enciphered while the manager deciphers "MLP_XN": refused.
  EXPECT_EQ(mgr.Res_addM(make_res_set(2, "MLP_XN"), reinterpret_cast<const char*>(plain_xn.data()),
                         plain_xn.size(), nullptr, 0, 0, nullptr, 255),
            15008);
  // A refused add must not leave an entry behind under its key.
  EXPECT_EQ(mgr.Res_query(make_res_set(2, "MLP_XN")), nullptr);

  // Unlike the "MLP_XN" bytes, these are passed in without enciphering, and so are the "MLP_VAD"
  // bytes below.
  std::vector<uint8_t> wake = build(MlpKind::kIntent, intent_model(2));
  RES_SET k3 = make_res_set(3, "MLP_WAKEUP");
  ASSERT_EQ(mgr.Res_addM(k3, reinterpret_cast<const char*>(wake.data()), wake.size(), nullptr, 0, 0,
                         nullptr, 255),
            0);
  EXPECT_EQ(static_cast<MlpCldnnIntentMemRes*>(inner(mgr, k3))->nRnnFwdLayers_, 2);

  std::vector<uint8_t> vad = build(MlpKind::kDnnFix, dnn_model({40, 32, 2}, 1.0f, 3));
  RES_SET k4 = make_res_set(4, "MLP_VAD");
  ASSERT_EQ(mgr.Res_addM(k4, reinterpret_cast<const char*>(vad.data()), vad.size(), nullptr, 0, 0,
                         nullptr, 255),
            0);
  // Three sizes make two layers, 40 to 32 and 32 to 2.
  EXPECT_EQ(static_cast<MlpDnnFixMemRes*>(inner(mgr, k4))->nLayers_, 2);

  // An unknown model type: 15006, nothing left.
  MlpModelWriter w = writer(MlpKind::kDnnSparse, dnn_model({40, 64, 8}, 0.2f, 5));
  // Turns the type name MLP_DNN_SPARSE into MLP_XNN_SPARSE, which matches no known model.
  std::vector<uint8_t> odd = damaged(w, [](MlpResFileHeaderV3* h) { h->szModelType_[4] = 'X'; });
  EXPECT_EQ(mgr.Res_addM(make_res_set(5, "MLP_WAKEUP"), reinterpret_cast<const char*>(odd.data()),
                         odd.size(), nullptr, 0, 0, nullptr, 255),
            15006);

  // Keys 2 and 5 were refused, so there is nothing to delete for them.
  for (const RES_SET& k : {k1, k3, k4}) EXPECT_EQ(mgr.Res_delete(k), 0);
}

TEST(ResLoaderOxaMlp, LoaderFrame) {
  ResLoader_Oxa_Mlp loader(nullptr);
  Res* none = nullptr;
  std::vector<uint8_t> bytes = build(MlpKind::kDnnSparse, dnn_model({40, 64, 8}, 0.2f, 5));
  // The same bytes load below once a resource exists, so this refusal comes from the null resource
  // and not from the data.
  EXPECT_EQ(loader.load_imp(none, reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                            make_res_set(1, "MLP_VAD"), nullptr, 0, 0, nullptr, 255),
            15008);
  loader.unload(nullptr);  // logs and does nothing
  Res* res = nullptr;
  // Has to come before load_imp, which needs a resource to attach the model to.
  loader.create_res(res, make_res_set(1, "MLP_VAD"), "mem");
  ASSERT_EQ(loader.load_imp(res, reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                            make_res_set(1, "MLP_VAD"), nullptr, 0, 0, nullptr, 255),
            0);
  // The inner loader exists from a successful load until the unload, which must reset the pointer
  // to null.
  EXPECT_NE(loader.pMlpLoader, nullptr);
  loader.unload(res);
  EXPECT_EQ(loader.pMlpLoader, nullptr);
}

}  // namespace
