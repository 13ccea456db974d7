// Runs the model test with many seeds and larger runs until the time is up
// (KIV_SOAK_SECONDS, default 120) and prints the operations run and the
// divergences found, with the seed of each.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "btree_model.h"
#include "storage_fixture.h"

int main() {
  using namespace kiv::testing;
  const char* env = std::getenv("KIV_SOAK_SECONDS");
  // atof gives 0 for text that is not a number; one pass over the shapes still runs, as the time
  // is checked after a pass.
  double seconds = env ? std::atof(env) : 120.0;
  const ModelParams shapes[] = {
      {4, 512, true, 80, 150, 484, 4},  {4, 512, false, 80, 150, 484, 4}, {5, 512, true, 80, 150, 30, 3},
      {22, 512, true, 60, 200, 484, 6}, {4, 128, true, 80, 150, 100, 4},  {4, 64, false, 60, 150, 36, 3},
      {8, 256, true, 80, 150, 228, 5},
  };
  auto start = std::chrono::steady_clock::now();
  int64_t ops = 0, runs = 0, divergences = 0;
  for (uint64_t seed = 1;; ++seed) {
    for (const ModelParams& p : shapes) {
      // A new directory and a reset engine for each run. Declared before the run, so it is
      // destroyed after it.
      TempDrive drive;
      std::string failure;
      // Mixes the sizes into the seed: seed 1, block 512 and max key 484 give 1000003 + 4068 =
      // 1004071. The report prints the plain seed, so repeating a run takes this sum too.
      ModelRun run(p, seed * 1000003 + static_cast<uint64_t>(p.block_size * 7 + p.max_key));
      ops += run.run("T:\\SOAK.IDX", failure);
      ++runs;
      if (!failure.empty()) {
        ++divergences;
        std::printf("divergence: seed %llu buffers %d block %d folded %d max key %d: %s\n",
                    static_cast<unsigned long long>(seed), p.buffers, p.block_size, p.folded, p.max_key,
                    failure.c_str());
      }
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed >= seconds) break;
  }
  std::printf("soak: %lld runs, %lld operations, %lld divergences\n", static_cast<long long>(runs),
              static_cast<long long>(ops), static_cast<long long>(divergences));
  return divergences ? 1 : 0;
}
