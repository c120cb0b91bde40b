// A decimal-comma global locale for tests of number reading: German
// (de_DE.UTF-8, decimal comma and digit grouping), made by the CTest fixture
// decimal_comma_locale (localedef into $OXA_BINARY_DIR/test_locales) and set
// as the C and C++ global locale for the life of the object. Tests that use
// it require the fixture and skip, with the reason, when the locale could not
// be made (no localedef, or Debian's locales package missing).
//
//   DecimalCommaLocale comma;
//   if (!comma.ok()) GTEST_SKIP() << comma.why();
#pragma once

#include <clocale>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define OXA_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OXA_TEST_LSAN 1
#endif
#endif
#ifdef OXA_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

class DecimalCommaLocale {
 public:
  DecimalCommaLocale() : previous_(std::locale()) {
    const char* bin = std::getenv("OXA_BINARY_DIR");
    if (bin == nullptr) {
      why_ = "OXA_BINARY_DIR is not set: run the test through ctest";
      return;
    }
    setenv("LOCPATH", (std::string(bin) + "/test_locales").c_str(), 1);
    // The C library keeps the search path of a LOCPATH it has read for the
    // life of the process: not a leak of the engine's.
    LeakCheckOff off;
    try {
      std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
      why_ = std::string("no decimal-comma locale in ") + bin +
             "/test_locales: localedef or Debian's locales package is missing";
      return;
    }
    // The C functions follow it too: "0.9" stops at the point.
    if (std::strtod("0.9", nullptr) != 0.0) {
      std::locale::global(previous_);
      why_ = "the locale de_DE.UTF-8 does not use a decimal comma here";
      return;
    }
    ok_ = true;
  }
  ~DecimalCommaLocale() {
    LeakCheckOff off;
    if (ok_) std::locale::global(std::locale::classic());
    unsetenv("LOCPATH");
  }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  struct LeakCheckOff {
#ifdef OXA_TEST_LSAN
    LeakCheckOff() { __lsan_disable(); }
    ~LeakCheckOff() { __lsan_enable(); }
#endif
  };
  std::locale previous_;
  bool ok_ = false;
  std::string why_;
};
