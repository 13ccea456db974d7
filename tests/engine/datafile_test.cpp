#include "engine/btree.h"
#include "engine/datafile.h"
#include "engine_fixture.h"

namespace kiv {
namespace {

struct FreeEntry {
  std::vector<uint8_t> key;
  int32_t data;
  bool operator==(const FreeEntry&) const = default;
};

std::vector<FreeEntry> free_entries(db_handle db) {
  std::vector<FreeEntry> out;
  bt_cursor* c = db->free_cursor;
  uint8_t start = kFreeByAddress;
  int32_t data = 0;
  for (int r = bt_search(c, &start, 1, &data); r == 2 || r == 3 || r == 1; r = bt_next(c, &data)) {
    int length = 0;
    EXPECT_EQ(bt_key_length(c, &length), 1);
    std::vector<uint8_t> key(static_cast<size_t>(length) + 1);
    EXPECT_EQ(bt_key(c, key.data(), length + 1), 1);
    key.resize(static_cast<size_t>(length));
    out.push_back({key, data});
  }
  return out;
}

FreeEntry by_address(uint32_t offset, int32_t size) {
  return {{0xFE, uint8_t(offset >> 24), uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset)},
          size};
}

FreeEntry by_size(int size, uint32_t offset) {
  return {{0xFF, uint8_t(size >> 8), uint8_t(size)}, static_cast<int32_t>(offset)};
}

int16_t word_at(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
}

class DataFileTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db_ = db_create("T:\\AB", 0, Values{"a", "b"}.get());
    ASSERT_NE(db_, nullptr);
    phys_ = db_get_index(db_, kPhysicalIndexName);
    ASSERT_NE(phys_, nullptr);
  }
  // The bytes as stored: overwrites reach the file at a commit.
  std::vector<uint8_t> data_file() {
    EXPECT_EQ(db_flush(db_), 1);
    return file_bytes("AB.DB");
  }
  // Adds {a, ""} and gives its offset.
  uint32_t add(const std::string& a) {
    EXPECT_EQ(db_add(db_, phys_, Values{a, ""}.get()), 1);
    return phys_->position;
  }
  void delete_at(uint32_t offset) {
    phys_->position = offset;
    phys_->state = 1;
    ASSERT_EQ(db_delete(db_, phys_), 1);
  }
  db_handle db_ = nullptr;
  index_handle phys_ = nullptr;
};

TEST_F(DataFileTest, HeaderAndFirstRecordAreByteExact) {
  EXPECT_EQ(data_file(), (std::vector<uint8_t>{4, 0, 2, 0, 'a', 0, 'b', 0}));
  EXPECT_EQ(db_->first_record, 8u);
  EXPECT_EQ(add("x"), 8u);
  EXPECT_EQ(data_file(), (std::vector<uint8_t>{4, 0, 2, 0, 'a', 0, 'b', 0, 3, 0, 'x', 0, 0}));
}

TEST_F(DataFileTest, HeaderSurvivesReopen) {
  ASSERT_EQ(db_close(db_), 1);
  db_ = db_open("t:\\ab.db");
  ASSERT_NE(db_, nullptr);
  EXPECT_EQ(db_field_count(db_), 2);
  EXPECT_STREQ(db_field_names(db_)[1], "b");
  EXPECT_EQ(db_field_names(db_)[2], nullptr);
}

TEST_F(DataFileTest, DeletedBlockIsReusedWholeWithSlackOrSplit) {
  struct Case {
    std::string value;   // the original record is "xxxxxxxx" + "" = 10 bytes
    int16_t word;        // length word after reuse
    int16_t rest_word;   // length word of the split-off rest, 0 = none
  };
  const Case cases[] = {
      {"yyyyyyyy", 10, 0},  // same length
      {"yyyyyyy", 10, 0},   // one shorter: taken whole, 1 byte slack
      {"yyyyyy", 10, 0},    // two shorter: 2 bytes slack
      {"yyyyy", 7, -1},     // three shorter: split, 10 - 7 - 2 left
      {"y", 3, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    uint32_t at = add("xxxxxxxx");
    delete_at(at);
    EXPECT_EQ(word_at(data_file(), at), -10);
    EXPECT_EQ(free_entries(db_), (std::vector<FreeEntry>{by_address(at, 10), by_size(10, at)}));
    EXPECT_EQ(add(c.value), at);
    auto bytes = data_file();
    EXPECT_EQ(word_at(bytes, at), c.word);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[at + 2])), c.value);
    if (c.rest_word) {
      uint32_t rest = at + 2 + c.word;
      EXPECT_EQ(word_at(bytes, rest), c.rest_word);
      EXPECT_EQ(free_entries(db_),
                (std::vector<FreeEntry>{by_address(rest, -c.rest_word), by_size(-c.rest_word, rest)}));
    } else {
      EXPECT_TRUE(free_entries(db_).empty());
    }
    EXPECT_EQ(check_text(db_), "");
    // An empty data area for the next case.
    ASSERT_EQ(db_close(db_), 1);
    ASSERT_EQ(db_destroy("T:\\AB"), 1);
    db_ = db_create("T:\\AB", 0, Values{"a", "b"}.get());
    phys_ = db_get_index(db_, kPhysicalIndexName);
  }
}

TEST_F(DataFileTest, LargestFreeBlockIsTakenFirst) {
  uint32_t small = add("ssss");
  add("keep");
  uint32_t large = add("llllllllllll");
  add("keep");
  delete_at(small);
  delete_at(large);
  EXPECT_EQ(add("n"), large);
}

TEST_F(DataFileTest, ThreeNeighboursJoinIntoOneBlock) {
  uint32_t first = add("aaaa");    // 6 bytes
  uint32_t middle = add("bbbbb");  // 7 bytes
  uint32_t last = add("cccccc");   // 8 bytes
  uint32_t after = add("live");
  delete_at(first);
  delete_at(last);
  delete_at(middle);
  auto bytes = data_file();
  EXPECT_EQ(word_at(bytes, first), -(6 + 7 + 8 + 4));
  EXPECT_EQ(free_entries(db_), (std::vector<FreeEntry>{by_address(first, 25), by_size(25, first)}));
  EXPECT_EQ(list_field(db_, phys_, 0), (std::vector<std::string>{"live"}));
  EXPECT_EQ(db_first(db_, phys_), 1);
  EXPECT_EQ(phys_->position, after);
  EXPECT_EQ(check_text(db_), "");
}

TEST_F(DataFileTest, WalkSkipsBlocksJoinedInEitherDirection) {
  std::vector<uint32_t> at;
  for (const char* v : {"r0", "r1", "r2", "r3", "r4", "r5"}) at.push_back(add(v));
  delete_at(at[1]);  // alone
  delete_at(at[2]);  // joins its predecessor: r2's positive word stays inside
  delete_at(at[4]);  // alone
  delete_at(at[3]);  // joins both sides
  EXPECT_EQ(word_at(data_file(), at[2]), 4);
  EXPECT_EQ(list_field(db_, phys_, 0), (std::vector<std::string>{"r0", "r5"}));
  EXPECT_EQ(free_entries(db_).size(), 2u);
  delete_at(at[0]);  // absorbs the following block
  EXPECT_EQ(list_field(db_, phys_, 0), (std::vector<std::string>{"r5"}));
  EXPECT_EQ(check_text(db_), "");
}

TEST_F(DataFileTest, JoinNeverExceedsTheLengthWord) {
  std::string big(20000, 'b');
  uint32_t one = add(big);
  uint32_t two = add(big);
  add("end");
  delete_at(one);
  delete_at(two);
  auto bytes = data_file();
  EXPECT_EQ(word_at(bytes, one), -20002);
  EXPECT_EQ(word_at(bytes, two), -20002);
  EXPECT_EQ(free_entries(db_).size(), 4u);
  EXPECT_EQ(check_text(db_), "");
}

TEST_F(DataFileTest, RewriteInPlaceMovesOrFreesTail) {
  uint32_t at = add("abcdefgh");  // 10 bytes
  add("next");
  ASSERT_EQ(db_first(db_, phys_), 1);
  ASSERT_EQ(db_modify(db_, phys_, Values{"hgfedcba", ""}.get()), 1);
  EXPECT_EQ(phys_->position, at);
  ASSERT_EQ(db_modify(db_, phys_, Values{"abc", ""}.get()), 1);  // 5 bytes: the tail is freed
  EXPECT_EQ(phys_->position, at);
  auto bytes = data_file();
  EXPECT_EQ(word_at(bytes, at), 5);
  EXPECT_EQ(word_at(bytes, at + 7), -3);
  ASSERT_EQ(db_modify(db_, phys_, Values{"a much longer value", ""}.get()), 1);
  uint32_t moved = phys_->position;
  EXPECT_GT(moved, at);
  // The old record joins the freed tail behind it.
  EXPECT_EQ(word_at(data_file(), at), -10);
  EXPECT_EQ(free_entries(db_), (std::vector<FreeEntry>{by_address(at, 10), by_size(10, at)}));
  EXPECT_EQ(read_current(db_, phys_), (std::vector<std::string>{"a much longer value", ""}));
  EXPECT_EQ(list_field(db_, phys_, 0), (std::vector<std::string>{"next", "a much longer value"}));
  EXPECT_EQ(check_text(db_), "");
}

TEST_F(DataFileTest, OversizedRecordIsRefused) {
  std::string huge(kMaxRecordBytes, 'h');
  EXPECT_EQ(db_add(db_, nullptr, Values{huge, ""}.get()), -1);
  EXPECT_EQ(db_error(), kDbIo);
  EXPECT_EQ(data_file().size(), 8u);
}

// Size keys 0xFF 0x01 0x53 and 0xFF 0x01 0x73 differ only as 'S' and 's'.
// Index inserts that move them between pages must keep both copies.
TEST_F(DataFileTest, SizeKeysThatDifferOnlyAsLettersStayApart) {
  ASSERT_EQ(db_create_index(db_, "ByA", Values{"a"}.get()), 1);
  uint32_t s339 = add(std::string(337, 's'));  // 337 + 2 NULs = 339 = 0x153
  add("keep");
  uint32_t s371 = add(std::string(369, 's'));  // 0x173
  add("keep");
  delete_at(s339);
  delete_at(s371);
  ASSERT_EQ(free_entries(db_).size(), 4u);
  // Long keys at the end of the last index run push pages around the
  // free-space entries, which sort right after them; the records are too
  // long to take a free block.
  for (int i = 0; i < 60; ++i)
    ASSERT_EQ(db_add(db_, nullptr, Values{"~" + std::to_string(1000 + i) + std::string(380, 'k'), ""}.get()), 1);
  EXPECT_EQ(check_text(db_), "");
  EXPECT_EQ(free_entries(db_), (std::vector<FreeEntry>{by_address(s339, 339), by_address(s371, 371),
                                                       by_size(339, s339), by_size(371, s371)}));
}

}  // namespace
}  // namespace kiv
