/*
 * Owns heap holders and deletes them in the order they were added.
 */
#include "util/auto_clean.h"

namespace sp {

AutoClean::~AutoClean() {
  for (Destroy_I* h : holders_) delete h;
}

void AutoClean::add(Destroy_I* holder) {
  try {
    holders_.push_back(holder);
  } catch (...) {
    // The holder is owned from the call on, so a failed push_back must not leak it.
    delete holder;
    throw;
  }
}

void AutoClean::release() {
  for (Destroy_I* h : holders_) {
    if (h != nullptr) h->release();
  }
}

}  // namespace sp
