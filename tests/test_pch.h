// The headers every test program is compiled with, precompiled once per
// build tree (oxa_add_test_pch in cmake/oxa.cmake): GoogleTest and the
// standard headers most tests include. Each test still includes what it uses.
// A guard rather than #pragma once: gcc warns of the pragma in the file it
// precompiles.
#ifndef OXA_TESTS_TEST_PCH_H_
#define OXA_TESTS_TEST_PCH_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#endif  // OXA_TESTS_TEST_PCH_H_
