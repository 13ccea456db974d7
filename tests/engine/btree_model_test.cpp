#include "btree_model.h"

#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace kiv::testing {
namespace {

struct Case {
  int buffers;
  int block_size;
  bool folded;
  int max_key;
  int min_height;  // every seed's tree grows at least this tall: splits of inner pages are reached
  bool mixed = false;
};

TEST(BtreeModel, RandomOperationsMatchReference) {
  const Case cases[] = {
      {4, 512, true, 484, 3}, {4, 512, false, 484, 4}, {6, 512, true, 40, 2},
      {22, 512, true, 484, 3}, {4, 128, true, 100, 4}, {5, 128, false, 12, 3},
      // Keys shorter and longer than the in-page search's word, at the block's end too.
      {4, 512, true, 484, 3, true}, {5, 128, true, 12, 3, true},
  };
  for (const Case& c : cases) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      TempDrive drive;
      ModelParams p;
      p.buffers = c.buffers;
      p.block_size = c.block_size;
      p.folded = c.folded;
      p.max_key = c.max_key;
      p.mixed = c.mixed;
      std::string failure;
      ModelRun run(p, seed * 7919 + static_cast<uint64_t>(c.block_size) + c.max_key);
      run.run("T:\\MODEL.IDX", failure);
      if (std::getenv("KIV_MODEL_DEBUG"))
        fprintf(stderr, "height %d empty %d\n", run.max_height_, run.empty_seen_);
      ASSERT_EQ(failure, "") << "seed " << seed << " buffers " << c.buffers << " block " << c.block_size
                             << " folded " << c.folded << " mixed " << c.mixed << " max key " << c.max_key;
      EXPECT_GE(run.max_height_, c.min_height) << "seed " << seed << " block " << c.block_size;
      EXPECT_GE(run.empty_seen_, 1) << "seed " << seed << ": the tree never ran empty";
    }
  }
}

}  // namespace
}  // namespace kiv::testing
