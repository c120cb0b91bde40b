// The headers every test program of a clang build is compiled with,
// precompiled once per build tree (oxa_add_test_pch in cmake/oxa.cmake):
// GoogleTest and the standard headers most tests include. Each test still
// includes what it uses.
#pragma once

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
