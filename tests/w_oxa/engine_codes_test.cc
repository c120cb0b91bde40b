// The codes the installed engine_errors.h names for the resource calls are
// the resource manager's and the grammar compiler's own.
#include <gtest/gtest.h>

#include "fsa_codes.h"
#include "res/res_errors.h"
#include "w_oxa/engine_errors.h"

// Each pair is compared while compiling, so a code that drifts in one header stops the build
// before a test can run. The message is the number both sides should have; the compiler prints it
// but does not check it.
static_assert(resource_err::kNotSupported == res_err::kNotSupported, "15006");
static_assert(resource_err::kBadRes == res_err::kBadRes, "15008");
static_assert(resource_err::kNotExist == res_err::kNotExist, "15009");
static_assert(resource_err::kBufTooSmall == res_err::kBufTooSmall, "15010");
static_assert(resource_err::kInUse == res_err::kInUse, "15011");
static_assert(resource_err::kInvPara == res_err::kInvPara, "15013");
static_assert(resource_err::kInvParaVal == res_err::kInvParaVal, "15014");
static_assert(resource_err::kAlreadyExist == res_err::kAlreadyExist, "15017");
static_assert(resource_err::kReadLock == res_err::kReadLock, "15018");
static_assert(resource_err::kWriteLock == res_err::kWriteLock, "15019");
static_assert(resource_err::kGrammarSyntax == fsa_err::kBadGrammar, "15108");
// The grammar compiler has its own kBufTooSmall, so the same member name stands for two codes
// here: by the messages, 15010 from res_err and 15110 from fsa_err.
static_assert(resource_err::kGrammarBuf == fsa_err::kBufTooSmall, "15110");
static_assert(resource_err::kGrammarParam == fsa_err::kParamNotSupported, "15113");
static_assert(resource_err::kNoSuchSlot == fsa_err::kNoSlot, "15114");
static_assert(resource_err::kGrammarTooLarge == fsa_err::kNetTooLarge, "15209");
static_assert(resource_err::kWordNotSpelt == fsa_err::kWordNotSpelt, "15210");
static_assert(resource_err::kSlotFull == fsa_err::kSlotFull, "15211");
static_assert(resource_err::kSlotNotUsable == fsa_err::kSlotNet, "15216");
static_assert(resource_err::kUpdateFault == fsa_err::kUpdateWord, "15308");
static_assert(resource_err::kNoSlotChosen == fsa_err::kUpdateNoSlot, "15316");

TEST(EngineCodes, ResourceCodesAreTheModulesOwn) {
  // The assertions above only show that two headers agree, and would still hold if both moved
  // together. Comparing with literals pins the numbers themselves.
  EXPECT_EQ(15011, resource_err::kInUse);
  EXPECT_EQ(15019, resource_err::kWriteLock);
  EXPECT_EQ(15114, resource_err::kNoSuchSlot);
  EXPECT_EQ(15216, resource_err::kSlotNotUsable);
}
