/*
 * Compares a database's data file with its index file and gathers what disagrees as text and
 * counts in a DbCheckReport. The block walk must run first: it fills a map from file offset to
 * block, and the index and free-space passes look their entries up in that map. The tree's own
 * structure is tested before anything steps through its entries. The later passes share one
 * cursor, so each begins with its own search. A finding seldom ends the whole check: a pass that
 * cannot go on returns, and the next one still runs.
 */
#include "engine/db_check.h"

#include "engine/btree.h"
#include "engine/btree_check.h"
#include "engine/database.h"
#include "engine/datafile.h"
#include "engine/fileio.h"
#include "engine/keys.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kiv {
namespace {

std::string at(uint32_t offset) { return std::to_string(offset); }

// A search or step that stands on a pair, which the walks go on from.
bool on_pair(int r) { return r == kBtOnEntry || r == kBtFoundEqual || r == kBtFoundGreater; }

// One block as the walk met it, under the offset of its length word in the map. Marking it with an
// index number lets one map serve index after index without being cleared in between.
struct Block {
  int length = 0;  // the length word
  int seen_by = -1;  // the number of the index whose entries last named it
  int seen = 0;      // how many of them did
};

// Walks the blocks of the data file from the first record to its end.
void walk_blocks(const Database& db, std::map<uint32_t, Block>& blocks, DbCheckReport& report) {
  int32_t end = file_length(db.data_handle);
  if (end < 0) {
    report.problems.push_back("data file: length cannot be read");
    return;
  }
  // Each step covers the length word and the bytes behind it: a word of 10 at offset 20 leads to
  // 32, and a word of -6 there leads to 40. Where the walk gives up, the blocks beyond stay out of
  // the map, so index entries for them are reported as pointing at no block.
  uint32_t pos = db.first_record;
  while (pos < static_cast<uint32_t>(end)) {
    int length = 0;
    if (df_read_length(db, pos, length) != kDbSuccess) {
      report.problems.push_back("data file: block at " + at(pos) + " is cut off");
      return;
    }
    if (length == 0) {
      report.problems.push_back("data file: length word 0 at " + at(pos));
      return;
    }
    uint32_t size = static_cast<uint32_t>(length < 0 ? -length : length);
    // A block ending exactly at the file's end is whole; only one reaching past it is refused,
    // before it can enter the map.
    if (pos + size + 2 > static_cast<uint32_t>(end)) {
      report.problems.push_back("data file: block at " + at(pos) + " runs past the end");
      return;
    }
    blocks[pos].length = length;
    if (length > 0)
      ++report.live_records;
    else
      ++report.free_blocks;
    pos += size + 2;
  }
}

// Checks one index in both directions: each entry must lead to a live record that yields the same
// key, and each live record must have been named by some entry.
void check_index(const Database& db, Index& ix, bt_cursor* cursor,
                 std::map<uint32_t, Block>& blocks, DbCheckReport& report) {
  // Keys begin with their index number, so this single byte finds where the index's entries start;
  // the loop leaves at the first key with another number.
  uint8_t start = static_cast<uint8_t>(ix.number);
  int32_t data = 0;
  int r = bt_search(cursor, &start, 1, &data);
  std::vector<uint8_t> key(static_cast<size_t>(bt_pool_block_size()) + 1);
  std::vector<uint8_t> expected(key.size());
  // One image for every entry: a check of many records makes no allocation per entry.
  RecordImage image;
  for (; on_pair(r); r = bt_next(cursor, &data)) {
    int length = 0;
    if (bt_key_length(cursor, &length) != kBtOnEntry || length <= 0 || length >= static_cast<int>(key.size()) ||
        bt_key(cursor, key.data(), static_cast<int>(key.size())) != kBtOnEntry) {
      report.problems.push_back(ix.name + ": entry key cannot be read");
      return;
    }
    if (key[0] != ix.number) break;
    ++report.index_entries;
    uint32_t offset = static_cast<uint32_t>(data);
    auto where = [&] { return ix.name + ": entry for " + at(offset); };
    auto block = blocks.find(offset);
    if (block == blocks.end()) {
      report.problems.push_back(where() + " points at no block");
      continue;
    }
    if (block->second.length < 0) {
      report.problems.push_back(where() + " points at a free block");
      continue;
    }
    Block& b = block->second;
    // Counts left by the index checked before are dropped the first time this one names the block.
    if (b.seen_by != ix.number) {
      b.seen_by = ix.number;
      b.seen = 0;
    }
    // Testing for exactly 2 gives one finding per record, however many more entries name it.
    if (++b.seen == 2) report.problems.push_back(where() + " is listed twice");
    size_t expected_length = 0;
    // The key is built afresh from the stored fields, so an entry left over from older values
    // shows up even though its offset is right.
    if (df_read_image(db, offset, image) != kDbSuccess ||
        !build_record_key(ix, image.fields.data(), expected.data(), expected.size(), expected_length)) {
      report.problems.push_back(where() + ": record or key cannot be made");
      continue;
    }
    if (bt_compare_folded(key.data(), length, expected.data(), static_cast<int>(expected_length)) != 0)
      report.problems.push_back(where() + " has a key that is not the record's");
  }
  if (r == kBtFailed) report.problems.push_back(ix.name + ": tree walk failed");
  // An entry with a wrong key has already marked its block, so that record is not called missing
  // as well.
  for (auto& [offset, block] : blocks)
    if (block.length > 0 && block.seen_by != ix.number)
      report.problems.push_back(ix.name + ": record at " + at(offset) + " is missing");
}

// Reverses the byte order that SizeKey and AddressKey write: 0x01 0x2C gives 300. Four bytes are
// the most that fit.
uint32_t big_endian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Address keys hold the offset and carry the size as data; size keys do the opposite. Both are
// turned into maps from offset to size, so that comparing the two maps shows any block known to
// only one side or with differing sizes.
void check_free_entries(bt_cursor* cursor, std::map<uint32_t, Block>& blocks,
                        DbCheckReport& report) {
  uint8_t start = kFreeByAddress;
  int32_t data = 0;
  int r = bt_search(cursor, &start, 1, &data);
  std::map<uint32_t, int> by_address, by_size;  // offset -> size
  for (; on_pair(r); r = bt_next(cursor, &data)) {
    uint8_t key[8];
    int length = 0;
    if (bt_key_length(cursor, &length) != kBtOnEntry || bt_key(cursor, key, sizeof key) != kBtOnEntry) {
      report.problems.push_back("free space: entry key cannot be read");
      return;
    }
    if (key[0] == kFreeByAddress && length == 5) {
      by_address[big_endian(key + 1, 4)] = data;
    } else if (key[0] == kFreeBySize && length == 3) {
      // Storing the second entry overwrites the first, so the duplicate has to be noticed before
      // that.
      if (by_size.count(static_cast<uint32_t>(data)))
        report.problems.push_back("free space: two size entries for " + at(static_cast<uint32_t>(data)));
      by_size[static_cast<uint32_t>(data)] = static_cast<int>(big_endian(key + 1, 2));
    } else {
      report.problems.push_back("free space: malformed entry");
    }
  }
  if (r == kBtFailed) report.problems.push_back("free space: tree walk failed");
  if (by_address != by_size) report.problems.push_back("free space: size and address entries disagree");
  // Entries hold the size as a positive number, while the block's word is negative: size 300 must
  // meet a word of -300.
  for (auto& [offset, size] : by_address) {
    auto block = blocks.find(offset);
    if (block == blocks.end() || block->second.length >= 0 || -block->second.length != size)
      report.problems.push_back("free space: entry for " + at(offset) + " matches no free block");
  }
  // A free block without an entry is counted, not reported as a problem: allocate finds free
  // blocks through the entries alone, so the space merely goes unused.
  for (auto& [offset, block] : blocks)
    if (block.length < 0 && !by_address.count(offset)) ++report.unlisted_free_blocks;
}

// Walks the entire tree for keys that belong to nobody: first byte 0 is for definitions, 0xFE and
// 0xFF are for free space, and the rest must match a loaded index. It stops at the first stray,
// since its neighbours would repeat the finding.
void check_other_keys(const Database& db, bt_cursor* cursor, DbCheckReport& report) {
  int32_t data = 0;
  uint8_t key[2] = {0, 0};
  int r = bt_search(cursor, key, 1, &data);
  for (; on_pair(r); r = bt_next(cursor, &data)) {
    if (bt_key(cursor, key, 1) != kBtOnEntry) break;
    int first = key[0];
    if (first == 0 || first >= kFreeByAddress) continue;
    bool known = false;
    for (auto& ix : db.indexes) known = known || ix->number == first;
    if (!known) {
      report.problems.push_back("tree: entries of undefined index number " + std::to_string(first));
      return;
    }
  }
}

// The definitions as a reader's open loads them, and the physical index
// under the one name by which dumps, copies and exports ask for it.
void check_definitions(const Database& db, bt_cursor* cursor, DbCheckReport& report) {
  std::vector<uint8_t> key(static_cast<size_t>(bt_pool_block_size()) + 1);
  uint8_t start = 0;
  int32_t number = 0;
  std::vector<StoredDefinition> seen;
  int r = bt_search(cursor, &start, 1, &number);
  for (; on_pair(r); r = bt_next(cursor, &number)) {
    int length = 0;
    if (bt_key_length(cursor, &length) != kBtOnEntry || length <= 0 || length >= static_cast<int>(key.size()) ||
        bt_key(cursor, key.data(), static_cast<int>(key.size())) != kBtOnEntry) {
      report.problems.push_back("definitions: a key cannot be read");
      return;
    }
    if (key[0] != 0) break;
    std::string where = "definitions: index " + std::to_string(number);
    StoredDefinition definition;
    // An empty text means the definition is sound. A faulty one never joins the list, so a bad
    // definition of index 0 also leads to the finding below that the physical index is not
    // defined.
    std::string fault = definition_fault(db, key.data(), length, number, definition);
    if (!fault.empty()) {
      report.problems.push_back(where + ": " + fault);
      continue;
    }
    for (const StoredDefinition& other : seen) {
      if (other.number == number) report.problems.push_back(where + ": the number is defined twice");
      if (names_equal(other.name.c_str(), definition.name.c_str()))
        report.problems.push_back(where + ": the name \"" + definition.name + "\" is defined twice");
    }
    if (number == 0 && !names_equal(definition.name.c_str(), kPhysicalIndexName))
      report.problems.push_back(where + ": the physical index is named \"" + definition.name + "\", not \"" +
                                kPhysicalIndexName + "\"");
    seen.push_back(definition);
  }
  if (r == kBtFailed) report.problems.push_back("definitions: tree walk failed");
  bool physical = false;
  for (const StoredDefinition& d : seen) physical = physical || d.number == 0;
  if (!physical) report.problems.push_back("definitions: the physical index is not defined");
}

}  // namespace

// Without a live handle the report holds just the error's message; without an index file it covers
// the data file alone.
DbCheckReport db_check(db_handle handle) {
  DbCheckReport report;
  Database* db = live_database(handle);
  if (!db) {
    report.problems.push_back(db_error_message(db_error()));
    return report;
  }
  std::map<uint32_t, Block> blocks;
  walk_blocks(*db, blocks, report);
  if (!db->has_index_file()) return report;
  // Positions are the caller's; a cursor of our own leaves them alone.
  bt_cursor* cursor = bt_open(db->index_file_name.c_str(), engine_compare);
  if (!cursor) {
    report.problems.push_back("index file cannot be opened");
    return report;
  }
  // The check itself changes nothing: a flush failing at the close of its
  // own cursor is left to the caller's next update or close to report.
  auto close_own = [cursor] { (void)bt_close(cursor); };
  // The damage mark is reported but does not end the check; only a failed structure test does.
  if (bt_damaged(cursor)) report.problems.push_back("tree: marked damaged: " + cursor->file->damage);
  BtCheckReport tree = bt_check(cursor);
  if (!tree.ok) {
    // A broken tree may even run in circles: walking it further is unsafe.
    report.problems.push_back("tree: " + tree.text());
    close_own();
    return report;
  }
  check_definitions(*db, cursor, report);
  // The physical index is passed over here, as record keys are checked only for the others.
  for (auto& ix : db->indexes)
    if (!ix->physical()) check_index(*db, *ix, cursor, blocks, report);
  check_free_entries(cursor, blocks, report);
  check_other_keys(*db, cursor, report);
  close_own();
  return report;
}

}  // namespace kiv
