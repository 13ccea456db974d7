// The engine's share of a benchmark: its entry points are wrapped at link
// time (kiv_wrap_engine in bench/CMakeLists.txt) and the time spent inside
// the outermost calls is added up, so the product code carries no timers.
#pragma once

#include <chrono>
#include <cstdint>

#include "engine/engine.h"

namespace kiv {

using BenchClock = std::chrono::steady_clock;

struct EngineClock {
  int depth = 0;
  BenchClock::duration spent{};
  long calls = 0;
};
inline EngineClock g_engine;

template <typename F>
auto timed(F&& f) {
  if (g_engine.depth++ > 0) {
    auto r = f();
    --g_engine.depth;
    return r;
  }
  const auto start = BenchClock::now();
  auto r = f();
  g_engine.spent += BenchClock::now() - start;
  ++g_engine.calls;
  --g_engine.depth;
  return r;
}

}  // namespace kiv

using kiv_values = const char* const*;
#define KIV_WRAP(sym, ret, params, args) \
  extern "C" ret __real_##sym params;    \
  extern "C" ret __wrap_##sym params { return kiv::timed([&] { return __real_##sym args; }); }
KIV_WRAP(_ZN3kiv6db_addEPNS_8DatabaseEPNS_5IndexEPKPKc, int, (kiv::db_handle d, kiv::index_handle i, kiv_values v), (d, i, v))
KIV_WRAP(_ZN3kiv7db_findEPNS_8DatabaseEPNS_5IndexEPKPKc, int, (kiv::db_handle d, kiv::index_handle i, kiv_values v), (d, i, v))
KIV_WRAP(_ZN3kiv9db_modifyEPNS_8DatabaseEPNS_5IndexEPKPKc, int, (kiv::db_handle d, kiv::index_handle i, kiv_values v), (d, i, v))
KIV_WRAP(_ZN3kiv13db_key_equalsEPNS_8DatabaseEPNS_5IndexEPKPKc, int, (kiv::db_handle d, kiv::index_handle i, kiv_values v), (d, i, v))
KIV_WRAP(_ZN3kiv9db_deleteEPNS_8DatabaseEPNS_5IndexE, int, (kiv::db_handle d, kiv::index_handle i), (d, i))
KIV_WRAP(_ZN3kiv7db_nextEPNS_8DatabaseEPNS_5IndexE, int, (kiv::db_handle d, kiv::index_handle i), (d, i))
KIV_WRAP(_ZN3kiv14db_record_sizeEPNS_8DatabaseEPNS_5IndexEPs, int, (kiv::db_handle d, kiv::index_handle i, int16_t* s), (d, i, s))
KIV_WRAP(_ZN3kiv7db_readEPNS_8DatabaseEPNS_5IndexEPPcS4_i, int,
         (kiv::db_handle d, kiv::index_handle i, char** p, char* b, int n), (d, i, p, b, n))
#undef KIV_WRAP
