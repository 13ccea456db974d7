// The cataloguing command beyond its main paths: dot entries, failed stores,
// the label offer, empty readings, the review and a missing catalogue.
#include "catalog/cataloging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_run_fixture.h"

namespace kiv {
namespace {

// Uses the directory path itself as the filter, so the reading covers SUB and not the root. An
// update matches stored records against what it reads, and the two dot entries have to take part
// in that like real files.
TEST_F(CatalogRunTest, ASubDirectoryKeepsItsDotEntriesThroughAnUpdate) {
  build_disk();
  create_catalog();
  const std::vector<int> sub = std::vector<int>{kKeyDel} + type("A:\\SUB\\") + std::vector<int>{kKeyEnter};
  std::vector<Step> first = detail_of("5", 'n');
  // Step 2 of the ready-made script answers the FILTER prompt. Del comes first so that the typed
  // path replaces the filter the field already offers.
  first[2].keys = sub;
  run(then(first, {{"diskette COMPLETE", {' '}}, leave()}));
  EXPECT_EQ(names(of_kind(records(), "R")), (std::vector<std::string>{".", "..", "INNER.C"}));

  run(then(update_reading("5", sub),
           {{"MODIFY this catalog?", {'y'}}, {"add COMMENTS", {'n'}}, {"diskette COMPLETE", {' '}}, leave()}));
  // Three names again: the dot entries were neither dropped as removed nor added a second time.
  EXPECT_EQ(names(of_kind(records(), "R")), (std::vector<std::string>{".", "..", "INNER.C"}));
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// Arms a failure of the engine's next file write, then gives the keys.
std::function<std::vector<int>()> failing_write(std::vector<int> keys) {
  // The fault is armed when the step is reached, not when the script is built, since otherwise an
  // earlier write would use it up. The keys are captured by value because the closure outlives the
  // call that made it.
  return [keys] {
    file_fail_nth(FileOp::kWrite, 1);
    return keys;
  };
}
// Looks for the error banner on any console row, then clears the fault so that later writes
// succeed, and gives the keys that dismiss the message.
std::function<std::vector<int>()> error_shown(std::vector<int> keys) {
  return [keys] {
    bool shown = false;
    for (int r = 0; r < kConsoleRows; ++r)
      shown |= console_memory_row_text(r).find("ERROR ERROR") != std::string::npos;
    EXPECT_TRUE(shown);
    file_faults_reset();
    return keys;
  };
}

TEST_F(CatalogRunTest, FailedStoresShowTheEngineErrorAndStoreNothingMore) {
  build_disk();
  create_catalog();
  // A header that cannot be added: no entries follow, the next number is proposed.
  std::vector<Step> add = detail_of("5", 'n');
  // Step 5 is the ADD question. The header is written only after the detail answer that follows,
  // so that is the write that fails.
  add[5].choose = failing_write({'y'});
  // Replaces the comments question, which does not come when the header fails. The summary or
  // detail prompt is still on its line while the error shows, so the script waits for the same
  // text twice.
  add.back() = {"<S>UMMARY or <D>ETAIL", {}, error_shown({' '})};
  add.push_back({"Enter the DISK number", {}, [] {
                   EXPECT_EQ(text(36, 6, 3), "2__");
                   return std::vector<int>{kKeyEsc};
                 }});
  run(add);
  EXPECT_EQ(records().size(), 0u);

  // A header that cannot be rewritten is reported too, and nothing is
  // claimed COMPLETED: the diskette stays as it was.
  add_header("1", "5", "S");
  // The same prompt is waited for twice: once to answer it with the fault armed, once while the
  // error stands beside it. A completion message would have no step here.
  run(then(update_reading("5"), {{"MODIFY this catalog?", {}, failing_write({'y'})},
                                  {"MODIFY this catalog?", {}, error_shown({' '})},
                                  leave()}));
  const std::vector<Record> all = records();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].at("disktitle"), "Stored title");
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

int g_label_offers = 0;
// The hook passes no arguments, so the count lives outside the test, which zeroes it before each
// run.
void count_label_offer() { ++g_label_offers; }

TEST_F(CatalogRunTest, LabelIsOfferedBeforeTheQuestionForTheStandardLabelElseAfterTheStore) {
  build_disk();
  create_catalog();
  session.hooks.offer_label_after_cataloguing = count_label_offer;
  struct Case {
    int label_type;
    char add;      // answer to "ADD this to DATABASE?"
    int offers;
  };
  // Type 0 is offered before the ADD question, so the count is 1 for either answer and the store
  // adds no second offer. Type 3 is offered only after a store: 0 for n, 1 for y.
  for (const Case c : {Case{0, 'n', 1}, Case{0, 'y', 1}, Case{3, 'n', 0}, Case{3, 'y', 1}}) {
    SCOPED_TRACE(testing::Message() << c.label_type << c.add);
    session.settings.label_type = c.label_type;
    g_label_offers = 0;
    std::vector<Step> script = summary_of("5");
    script[5] = {"ADD this to DATABASE?", {}, [&] {
                   EXPECT_EQ(g_label_offers, c.label_type == 0 ? 1 : 0);
                   return std::vector<int>{c.add};
                 }};
    // A refusal ends the reading at step 5, so the later steps would wait for prompts that do not
    // come.
    if (c.add == 'n') script.resize(6);
    script.push_back(leave());
    run(script);
    EXPECT_EQ(g_label_offers, c.offers);
  }
}

TEST_F(CatalogRunTest, NothingMatchedStoresTheHeaderAloneAndCompletes) {
  build_disk();
  create_catalog();
  std::vector<Step> script = detail_of("5", 'n');
  // The pattern matches none of the root's files, but the header is still stored and the progress
  // line still has to reach 100%.
  script[2].keys = std::vector<int>{kKeyDel} + type("A:\\*.XYZ") + std::vector<int>{kKeyEnter};
  script.push_back({"diskette COMPLETE", {}, [] {
                      EXPECT_NE(row(12).find("100% Completed"), std::string::npos) << row(12);
                      return std::vector<int>{' '};
                    }});
  script.push_back(leave());
  run(script);
  const std::vector<Record> all = records();
  ASSERT_EQ(all.size(), 1u);
  // Both totals cover matched files only; the same disk read with the full filter gives 5 files
  // and 117 bytes.
  EXPECT_EQ(all[0].at("no_files"), "0");
  EXPECT_EQ(all[0].at("used"), "0");
}

TEST_F(CatalogRunTest, CtrlDJumpsToTheSubjectAndCtrlWStartsTheFormOver) {
  build_disk();
  create_catalog();
  // No steps for the tray or title fields stand between the two control keys, so a jump that
  // stopped early would meet the wrong prompt. Ctrl-W leads back to the first field.
  run({{"Enter TRAY", type("5") + std::vector<int>{kKeyEnter}},
       {"Enter the DISK number", {kKeyCtrlD}},
       {"What is the SUBJECT", {kKeyCtrlW}},
       {"Enter the DISK number", {kKeyEsc}}});
  EXPECT_EQ(records().size(), 0u);
}

TEST_F(CatalogRunTest, ReviewFromTheFormComesBackToTheFirstFieldWithTheValuesShown) {
  build_disk();
  create_catalog();
  run({{"Enter TRAY", type("5") + std::vector<int>{kKeyEnter}},
       {"Enter the DISK number", {kKeyTab}},
       {"Enter the TRAY number", {kKeyTab}},
       {"Enter a descriptive TITLE", type("Reviewed") + std::vector<int>{kFieldCtrlP}},
       {"Enter FILTER", {kKeyEnter}},
       {"", {kKeyEsc}},  // the sort menu
       {"Enter the DISK number", {}, [] {
          EXPECT_EQ(text(36, 8, 8), "Reviewed");
          // The tray typed at the start survived the review. A field that is not being edited is
          // padded with dots, the one being edited with underscores.
          EXPECT_EQ(text(36, 7, 3), "5..");
          return std::vector<int>{kKeyEsc};
        }}});
  EXPECT_EQ(records().size(), 0u);
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

TEST_F(CatalogRunTest, WithoutACatalogueTheDeclinedOfferEndsTheCommand) {
  // Both keys are queued ahead because the command is called directly, without a script. The check
  // that none are left proves that each question was really asked.
  keys(std::vector<int>{' ', 'n'});  // the engine's error, then no to creating one
  EXPECT_EQ(catalog_command(), -1);
  EXPECT_EQ(console_memory_keys_left(), 0u);
  EXPECT_EQ(session.catalog_db, nullptr);
  EXPECT_FALSE(std::filesystem::exists(data.at("KIVDAT.DB")));
}

}  // namespace
}  // namespace kiv
