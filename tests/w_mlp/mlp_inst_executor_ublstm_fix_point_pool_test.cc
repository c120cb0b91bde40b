// The fixed-point LSTM executor with a matrix thread pool: 2 to 8 threads
// give scores and intent vectors bit-identical to one thread, for batch
// sizes (steps) the pool splits by 4, 2 and 1 rows and one (5) it still
// computes, on a model whose row counts do not divide among the threads.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "lstm_fix_point_run.h"

namespace {

TEST(UblstmFixPointPool, ThreadsGiveTheScoresOfOneThread) {
  const mlp_test::RnnShape shape = lstm_run::odd_shape();
  mlp_test::Loaded model(
      mlp_test::build(mlp_test::MlpKind::kUbrnnFix, mlp_test::ubrnn_model(shape)));
  ASSERT_EQ(0, model.ret);
  for (int step : {1, 4, 5, 6}) {
    lstm_run::Settings s;
    s.step = step;
    s.intent = true;
    std::unique_ptr<VELM_OXA::MlpInst> one(lstm_run::make_inst(s));
    const lstm_run::Output want =
        lstm_run::run_script(one.get(), model.model, shape.in, shape.out, s);
    ASSERT_EQ(23u + 9u + 15u, want.scores.size());
    ASSERT_FALSE(want.intents.empty());
    // Every thread count with the default step; two with the others.
    const std::vector<int> counts =
        step == 4 ? std::vector<int>{2, 3, 4, 5, 6, 7, 8} : std::vector<int>{3, 8};
    for (int threads : counts) {
      s.threads = threads;
      std::unique_ptr<VELM_OXA::MlpInst> inst(lstm_run::make_inst(s));
      const lstm_run::Output got =
          lstm_run::run_script(inst.get(), model.model, shape.in, shape.out, s);
      SCOPED_TRACE(testing::Message() << "step " << step << ", threads " << threads);
      EXPECT_EQ(want.scores, got.scores);
      EXPECT_EQ(want.intents, got.intents);
    }
  }
}

}  // namespace
