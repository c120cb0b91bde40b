/*
 * Arms guards with holders for variables and clean-up functions, lets the scope end and reads from
 * g_log which functions ran and in what order. The tests share that log, so each clears it first.
 */
#include "util/auto_clean.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;

struct Obj {
  int id;
};
void DestroyObj(Obj* o) {
  g_log.push_back("obj" + std::to_string(o->id));
  delete o;
}
int DestroyVoid(void* p) {
  g_log.push_back("void" + std::to_string(*static_cast<int*>(p)));
  delete static_cast<int*>(p);
  return 3;
}
int UninitA() {
  g_log.push_back("A");
  return 0;
}
int UninitB() {
  g_log.push_back("B");
  return 1;
}

TEST(AutoClean, RunsCleanUpsFirstArmedFirstAndNullsVariables) {
  g_log.clear();
  Obj* obj = new Obj{1};
  void* inst = new int(2);
  int (*destroy_entry)(void*) = &DestroyVoid;  // an entry-point variable
  {
    sp::AutoClean guard;
    guard.add(new sp::AutoClean::Destroy<Obj, void(Obj*)>(&obj, &DestroyObj));
    // This holder gets the address of a function-pointer variable, not a function. The 3 that
    // DestroyVoid returns plays no part.
    guard.add(new sp::AutoClean::Destroy<void, int (*)(void*)>(&inst, &destroy_entry));
    guard.add(new sp::AutoClean::Destroy0<int()>(&UninitA));
  }
  EXPECT_EQ(g_log, (std::vector<std::string>{"obj1", "void2", "A"}));
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(inst, nullptr);
}

TEST(AutoClean, ReleasedGuardRunsNothingButFreesHolders) {
  g_log.clear();
  Obj* obj = new Obj{1};
  {
    sp::AutoClean guard;
    guard.add(new sp::AutoClean::Destroy<Obj, void(Obj*)>(&obj, &DestroyObj));
    guard.add(new sp::AutoClean::Destroy0<int()>(&UninitA));
    guard.release();
  }  // holders are freed: the leak checker would report them otherwise
  EXPECT_TRUE(g_log.empty());
  ASSERT_NE(obj, nullptr);
  // The released guard left the object alone, so the test still owns it.
  delete obj;
}

TEST(AutoClean, FunctionVariableIsReadAtCleanUpTime) {
  g_log.clear();
  int (*uninit)() = &UninitA;
  {
    sp::AutoClean guard;
    // The holder is given the variable's address, so the reassignment below still takes effect and
    // the log shows B rather than A.
    guard.add(new sp::AutoClean::Destroy0<int (*)()>(&uninit));
    uninit = &UninitB;
  }
  EXPECT_EQ(g_log, (std::vector<std::string>{"B"}));
}

}  // namespace
