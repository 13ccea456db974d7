// Randomized run of the tree against a reference ordered container: inserts
// with and without duplicates, deletes and replaces, several cursors and
// marks, the checker after every batch. Shared by the unit test and the soak.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/btree_check.h"

namespace kiv::testing {

// Keeps a std::set in step with the tree: step() works out from the set what a call should return,
// makes the call through the main cursor, and changes the set only when the tree reports success.
// Tracked records predict where the other cursors and their marks should stand, and verify()
// compares the checker's report, a full walk and those cursors with the set and the records. run()
// does the batches, then drain(), then reopen(), which comes last because it gives up the tracked
// cursors. The first divergence is kept in `failure` and stops further operations, since the two
// sides no longer match after it.
struct ModelParams {
  int buffers = 4;
  int block_size = 512;       // tree and pool
  bool folded = true;
  int batches = 20;
  int ops_per_batch = 60;
  // Longest key generated. It must not exceed what the block size allows (484 bytes for 512),
  // because step() has no expected result for a key that is too long.
  int max_key = 484;
  int cursors = 3;
  bool mixed = false;  // the engine's own comparison instead; folded is then ignored
};

// Pairs are ordered by key, then by data. Under letter folding ("disk", 1) and ("DISK", 1) are one
// and the same pair, whichever spelling the set holds.
struct ModelPair {
  std::string key;
  int32_t data;
};

class ModelRun {
 public:
  // The set's comparator points back to this object, so a copied or moved ModelRun would go on
  // comparing through the one it came from.
  ModelRun(const ModelParams& p, uint64_t seed) : p_(p), rng_(seed), set_(Less{this}) {}

  // Number of operations run; `failure` says what diverged (empty when none).
  int64_t run(const char* path, std::string& failure) {
    // Has to be settled before the set holds anything: its order comes from cmp_, and a later
    // change would leave existing elements wrongly sorted.
    cmp_ = p_.mixed ? bt_compare_mixed : p_.folded ? bt_compare_folded : bt_compare_bytes;
    if (bt_initialize(p_.buffers, p_.block_size) != 1) return fail(failure, "initialize"), 0;
    main_ = bt_create(path, cmp_, p_.block_size);
    if (!main_) return fail(failure, "create " + std::to_string(bt_error())), 0;
    for (int i = 0; i < p_.cursors; ++i) {
      Tracked t;
      t.c = bt_open(path, cmp_);
      if (!t.c) return fail(failure, "open"), 0;
      tracked_.push_back(t);
    }
    make_words();
    for (int b = 0; b < p_.batches && failure.empty(); ++b) {
      // Some runs grow big, others churn near empty, to hit merges and the
      // empty tree as well as deep trees.
      int insert_weight = (b % 6 < 4) ? 60 : 25;
      // With the variable set, the whole verification runs after each operation, so a failure
      // names the operation that caused it instead of its batch.
      bool every = std::getenv("KIV_MODEL_EVERY") != nullptr;
      for (int i = 0; i < p_.ops_per_batch && failure.empty(); ++i) {
        step(insert_weight, failure);
        if (every && failure.empty()) verify(failure, "op " + std::to_string(ops_) + " " + last_);
      }
      // Cursors move before the check, so verify() sees both the new positions and the effect of
      // the batch's updates on the older ones.
      if (failure.empty()) move_cursors(failure);
      if (failure.empty()) verify(failure, "batch " + std::to_string(b));
    }
    if (failure.empty()) drain(failure);
    if (failure.empty()) reopen(path, failure);
    // Runs after a divergence too; fail() keeps the earlier message, so an error here cannot hide
    // the first cause.
    if (bt_terminate() != 1) fail(failure, "terminate " + std::to_string(bt_error()));
    return ops_;
  }

 private:
  struct Less {
    ModelRun* run;
    bool operator()(const ModelPair& a, const ModelPair& b) const { return run->order(a, b) < 0; }
  };
  // Where a cursor and its mark should be. `at` and `mark` count only while the matching state is
  // kBtOnEntry; otherwise they hold a leftover pair that verify() does not look at.
  struct Tracked {
    bt_cursor* c = nullptr;
    int state = kBtBeforeFirst;
    ModelPair at{};
    int mark_state = kBtNoMarkState;
    ModelPair mark{};
  };
  using Set = std::set<ModelPair, Less>;

  // Data breaks ties as a signed number, so for one key -5 sorts before 3.
  int order(const ModelPair& a, const ModelPair& b) const {
    int c = key_cmp(a.key, b.key);
    if (c != 0) return c;
    return a.data < b.data ? -1 : a.data > b.data ? 1 : 0;
  }
  int key_cmp(const std::string& a, const std::string& b) const {
    return cmp_(reinterpret_cast<const uint8_t*>(a.data()), static_cast<int>(a.size()),
                reinterpret_cast<const uint8_t*>(b.data()), static_cast<int>(b.size()));
  }
  // Only the first message is kept, which lets callers report freely without checking for an
  // earlier failure.
  static void fail(std::string& failure, const std::string& what) {
    if (failure.empty()) failure = what;
  }
  static std::string show(const ModelPair& p) {
    std::string k = p.key.size() > 20 ? p.key.substr(0, 20) + "..(" + std::to_string(p.key.size()) + ")" : p.key;
    return "'" + k + "', " + std::to_string(p.data);
  }
  // Gives 0 to n - 1; n must be above zero, which is why callers make sure the set has pairs
  // before picking one.
  int rnd(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

  void make_words() {
    // An empty key, case variants and bytes at both ends of the unsigned range. The last literal
    // is split because "\xfeD" would take the D as another hex digit.
    const char* stems[] = {"", "a", "Ab", "disk", "DISK", "Games", "util", "zz", "\x01", "\xff\x10", "\xfe" "Disk"};
    for (const char* s : stems) words_.push_back(s);
    for (int i = 0; i < 14; ++i) {
      // A quarter of the words range up to max_key itself. The others may still exceed a small
      // limit, such as 23 characters against 12, and key() cuts them.
      int len = rnd(4) == 0 ? rnd(p_.max_key + 1) : rnd(24);
      std::string w;
      for (int j = 0; j < len; ++j) w += static_cast<char>("abcXYZ019 .~"[rnd(12)]);
      words_.push_back(w);
    }
  }
  // Draws from just 25 words, lightly varied, so that equal keys, existing pairs and case variants
  // turn up often instead of almost never.
  std::string key() {
    std::string k = words_[static_cast<size_t>(rnd(static_cast<int>(words_.size())))];
    if (rnd(3) == 0 && !k.empty()) {  // a letter-case variant
      for (char& ch : k)
        if (rnd(2)) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    }
    if (rnd(5) == 0 && static_cast<int>(k.size()) < p_.max_key) k += static_cast<char>('0' + rnd(10));
    if (static_cast<int>(k.size()) > p_.max_key) k.resize(static_cast<size_t>(p_.max_key));
    return k;
  }
  // Mostly -5 to 34, so whole pairs collide as well as keys; one in eight takes any 32-bit value
  // to exercise the sign and the extremes.
  int32_t data() { return rnd(8) == 0 ? static_cast<int32_t>(rng_()) : rnd(40) - 5; }
  const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

  // Whether a key equal to k (other than `skip`) sits next to where p goes.
  bool equal_neighbour(const ModelPair& p, const ModelPair* skip) {
    // Equal keys stand together in the set, so without `skip` one of the two pairs beside the
    // insertion point has the key if any pair has it.
    auto it = set_.lower_bound(p);
    // The pair a replace is about to remove counts as different, so a key is not a duplicate of
    // itself.
    auto differs = [&](Set::iterator i) {
      return key_cmp(i->key, p.key) != 0 || (skip && order(*i, *skip) == 0);
    };
    if (it != set_.end() && !differs(it)) return true;
    if (it != set_.begin() && !differs(std::prev(it))) return true;
    return false;
  }

  // Cursors on a pair that goes move to the pair after it.
  void removing(const ModelPair& gone) {
    // The successor is looked up and the cursors moved while the pair is still in the set; `gone`
    // must be present, or cursors would not be on it.
    auto after = set_.upper_bound(gone);
    for (Tracked& t : tracked_) {
      if (t.state == kBtOnEntry && order(t.at, gone) == 0) {
        if (after == set_.end()) t.state = kBtAfterLast;
        else t.at = *after;
      }
      if (t.mark_state == kBtOnEntry && order(t.mark, gone) == 0) {
        if (after == set_.end()) t.mark_state = kBtAfterLast;
        else t.mark = *after;
      }
    }
    set_.erase(gone);
  }

  // The expected result is computed before the call and compared with 1 or the error code, so a
  // wrong refusal counts as much as a wrong success.
  void step(int insert_weight, std::string& failure) {
    ++ops_;
    int kind = rnd(100);
    // An empty set forces an insert, as the other operations start from an existing pair.
    if (kind < insert_weight || set_.empty()) {
      // Braces evaluate left to right, so key and data are drawn in a fixed order and a seed gives
      // the same run.
      ModelPair pr{key(), data()};
      bool dup = rnd(3) != 0;
      int expect = 1;
      // An existing pair is reported ahead of a duplicate key, even when duplicates are not
      // allowed.
      if (set_.count(pr)) expect = kBtPairExists;
      else if (!dup && equal_neighbour(pr, nullptr)) expect = kBtDuplicateKey;
      last_ = "insert " + show(pr);
      int r = bt_insert(main_, pr.key.data(), static_cast<int>(pr.key.size()), pr.data, dup);
      int got = r == 1 ? 1 : bt_error();
      if (got != expect)
        return fail(failure, "insert len " + std::to_string(pr.key.size()) + " data " + std::to_string(pr.data) +
                                 " gave " + std::to_string(got) + " expected " + std::to_string(expect));
      if (r == 1) set_.insert(pr);
      return;
    }
    ModelPair old = pick_existing();
    // The rest is split between deletes and replaces: with a weight of 25, kinds 25 to 61 delete
    // and 62 to 99 replace. A weight of 100 leaves inserts only, which drain() uses to refill.
    if (kind < insert_weight + (100 - insert_weight) / 2) {
      if (rnd(10) == 0) old.data ^= 0x100;  // usually absent
      int expect = set_.count(old) ? 1 : kBtPairNotFound;
      last_ = "delete " + show(old);
      int r = bt_delete(main_, old.key.data(), static_cast<int>(old.key.size()), old.data);
      int got = r == 1 ? 1 : bt_error();
      if (got != expect) return fail(failure, "delete gave " + std::to_string(got) + " expected " + std::to_string(expect));
      if (r == 1) removing(old);
      return;
    }
    // A third of the replaces keep the key and draw new data; the others draw a key and keep the
    // data about half the time.
    ModelPair nw = rnd(3) == 0 ? ModelPair{old.key, data()} : ModelPair{key(), rnd(2) ? old.data : data()};
    if (rnd(12) == 0) old.data ^= 0x100;
    bool dup = rnd(3) != 0;
    int expect = 1;
    // Replacing a pair by an equal one must succeed without change, even if that pair is absent.
    // Otherwise the refusals rank: new pair exists, duplicate key, old pair missing.
    bool same = order(old, nw) == 0;
    if (!same) {
      if (set_.count(nw)) expect = kBtPairExists;
      else if (!dup && equal_neighbour(nw, &old)) expect = kBtDuplicateKey;
      else if (!set_.count(old)) expect = kBtPairNotFound;
    }
    last_ = "replace " + show(old) + " by " + show(nw);
    int r = bt_replace(main_, old.key.data(), static_cast<int>(old.key.size()), old.data, nw.key.data(),
                       static_cast<int>(nw.key.size()), nw.data, dup);
    int got = r == 1 ? 1 : bt_error();
    if (got != expect && std::getenv("KIV_MODEL_DEBUG")) {
      int32_t d;
      // The search below moves the main cursor, so its position is kept and put back after the
      // printing.
      bt_cursor saved = *main_;
      int rr = bt_search(main_, old.key.data(), static_cast<int>(old.key.size()), &d);
      while (rr >= 1) {
        std::string k(600, '\0');
        int len = 0;
        if (bt_key_length(main_, &len) != 1 || bt_key(main_, k.data(), 600) != 1) break;
        k.resize(static_cast<size_t>(len));
        fprintf(stderr, "tree: %s page %d slot %d\n", show(ModelPair{k, d}).c_str(), main_->page, main_->slot);
        if (key_cmp(k, old.key) != 0) break;
        rr = bt_next(main_, &d);
      }
      for (const ModelPair& m : set_)
        if (key_cmp(m.key, old.key) == 0) fprintf(stderr, "model: %s\n", show(m).c_str());
      *main_ = saved;
    }
    if (got != expect)
      return fail(failure, "replace (" + show(old) + ") by (" + show(nw) + ") dup " + std::to_string(dup) + " gave " +
                               std::to_string(got) + " expected " + std::to_string(expect));
    if (r == 1 && !same) {
      // Removal comes first, so a cursor on the old pair goes to the old successor. With data 1
      // and 5 under one key, replacing 1 by 3 leaves that cursor on 5, not on 3.
      removing(old);
      set_.insert(nw);
    }
  }

  // Needs a non-empty set. Returns a copy, which stays valid when the pair is erased and may be
  // altered by the caller.
  ModelPair pick_existing() {
    auto it = set_.begin();
    std::advance(it, rnd(static_cast<int>(set_.size())));
    return *it;
  }

  void move_cursors(std::string& failure) {
    for (Tracked& t : tracked_) {
      int32_t d = 0;
      switch (rnd(6)) {
        case 0: {
          std::string k = key();
          int r = bt_search(t.c, k.data(), static_cast<int>(k.size()), &d);
          // The smallest data value puts the probe ahead of all pairs of this key, so lower_bound
          // gives the key's first pair, or the first pair of the next larger key.
          auto it = set_.lower_bound(ModelPair{k, INT32_MIN});
          if (it == set_.end()) {
            if (r != kBtAfterLast) return fail(failure, "search past the end gave " + std::to_string(r));
            t.state = kBtAfterLast;
          } else {
            // The search tells an equal key (2) from a landing on the next larger one (3).
            int expect = key_cmp(it->key, k) == 0 ? 2 : 3;
            if (r != expect || d != it->data) return fail(failure, "search gave " + std::to_string(r));
            t.state = kBtOnEntry;
            t.at = *it;
          }
          break;
        }
        case 1:
        case 2: {
          int r = bt_next(t.c, &d);
          // From after the last pair the return value is not compared, but verify() still expects
          // the cursor to be there. Case 3 treats the other end likewise.
          if (t.state == kBtAfterLast) break;
          auto it = t.state == kBtBeforeFirst ? set_.begin() : set_.upper_bound(t.at);
          if (it == set_.end()) {
            if (r != kBtAfterLast) return fail(failure, "next at the end gave " + std::to_string(r));
            t.state = kBtAfterLast;
          } else {
            if (r != 1 || d != it->data) return fail(failure, "next gave " + std::to_string(r));
            t.state = kBtOnEntry;
            t.at = *it;
          }
          break;
        }
        case 3: {
          int r = bt_prev(t.c, &d);
          if (t.state == kBtBeforeFirst) break;
          Set::iterator it;
          bool none;
          if (t.state == kBtAfterLast) {
            none = set_.empty();
            if (!none) it = std::prev(set_.end());
          } else {
            it = set_.lower_bound(t.at);
            none = it == set_.begin();
            if (!none) --it;
          }
          if (none) {
            if (r != kBtBeforeFirst) return fail(failure, "prev at the start gave " + std::to_string(r));
            t.state = kBtBeforeFirst;
          } else {
            if (r != 1 || d != it->data) return fail(failure, "prev gave " + std::to_string(r));
            t.state = kBtOnEntry;
            t.at = *it;
          }
          break;
        }
        case 4:
          if (bt_mark(t.c) != 1) return fail(failure, "mark");
          // A mark can be set off any entry too, so the state is copied along with the pair.
          t.mark_state = t.state;
          t.mark = t.at;
          break;
        default:
          break;
      }
    }
  }

  bool on(bt_cursor* c, int state, const ModelPair& at, std::string& failure, const std::string& what) {
    int32_t d = 0;
    int r = bt_data(c, &d);
    // Off an entry, bt_data returns the state itself, and there is no key or data to compare.
    if (state != kBtOnEntry) {
      if (r != state) return fail(failure, what + ": state " + std::to_string(r) + " expected " + std::to_string(state)), false;
      return true;
    }
    std::string k(p_.block_size, '\0');
    int length = -1;
    if (r != 1 || bt_key_length(c, &length) != 1 || bt_key(c, k.data(), static_cast<int>(k.size())) != 1)
      return fail(failure, what + ": not on an entry (" + std::to_string(r) + ")"), false;
    k.resize(static_cast<size_t>(length));
    // The key is compared with cmp_, so under folding its letter case may differ from the model's;
    // its length may not.
    if (d != at.data || key_cmp(k, at.key) != 0 || k.size() != at.key.size())
      return fail(failure, what + ": on the wrong entry"), false;
    return true;
  }

  void verify(std::string& failure, const std::string& where) {
    BtCheckReport report = bt_check(main_);
    // Height is sampled only here, so a peak between two verifications goes unrecorded.
    if (main_->file->height > max_height_) max_height_ = main_->file->height;
    if (set_.empty()) ++empty_seen_;
    if (!report.ok) return fail(failure, where + ": check: " + report.text());
    if (report.pairs != static_cast<int64_t>(set_.size())) return fail(failure, where + ": pair count");
    // Forward walk on the main cursor.
    int32_t d;
    int r = bt_next(main_, &d);  // from wherever it is; start over
    (void)r;
    // Resets the position by hand, so the next bt_next starts at the first pair.
    main_->state = kBtBeforeFirst;
    main_->page = main_->slot = -1;
    for (const ModelPair& pr : set_) {
      if (bt_next(main_, &d) != 1) return fail(failure, where + ": walk ended early");
      if (!on(main_, kBtOnEntry, pr, failure, where + ": walk")) return;
    }
    // One step further must reach the end; otherwise the tree holds pairs beyond the model's.
    if (bt_next(main_, &d) != kBtAfterLast) return fail(failure, where + ": walk too long");
    if (!set_.empty() && (bt_last(main_, &d) != 1 || d != std::prev(set_.end())->data))
      return fail(failure, where + ": last");
    for (size_t i = 0; i < tracked_.size(); ++i) {
      Tracked& t = tracked_[i];
      std::string name = where + ": cursor " + std::to_string(i);
      if (!on(t.c, t.state, t.at, failure, name)) return;
      if (t.mark_state == kBtNoMarkState) continue;
      bt_cursor saved = *t.c;
      int g = bt_goto_mark(t.c, &d);
      if (t.mark_state != kBtOnEntry && g != t.mark_state) return fail(failure, name + ": mark state");
      if (!on(t.c, t.mark_state, t.mark, failure, name + " mark")) return;
      // bt_goto_mark moved the cursor, so its own position is restored for later moves to start
      // from the recorded pair.
      t.c->state = saved.state;
      t.c->page = saved.page;
      t.c->slot = saved.slot;
    }
  }

  // Deletes everything in random order: the tree ends empty with every page
  // free, and refilling takes free pages before the file grows.
  void drain(std::string& failure) {
    // A copy, because removing() erases from the set during the loop.
    std::vector<ModelPair> all(set_.begin(), set_.end());
    std::shuffle(all.begin(), all.end(), rng_);
    // Spreads about eight checks over the deletion; adding 1 keeps the divisor above zero. 100
    // pairs give a chunk of 13 and checks after 13, 26 and so on to 91.
    size_t chunk = all.size() / 8 + 1;
    for (size_t i = 0; i < all.size() && failure.empty(); ++i) {
      ++ops_;
      const ModelPair& pr = all[i];
      if (bt_delete(main_, pr.key.data(), static_cast<int>(pr.key.size()), pr.data) != 1)
        return fail(failure, "drain delete " + std::to_string(bt_error()));
      removing(pr);
      if ((i + 1) % chunk == 0) verify(failure, "drain");
    }
    if (!failure.empty()) return;
    verify(failure, "drained");
    bt_file* f = main_->file;
    BtCheckReport report = bt_check(main_);
    if (f->root != 0 || f->height != 0 || f->first_leaf != 0 || f->last_leaf != 0 || report.pages_free != f->highest)
      return fail(failure, "drained tree not empty with every page free");
    int32_t highest = f->highest;
    for (int i = 0; i < p_.ops_per_batch * 2 && failure.empty(); ++i) step(100, failure);
    if (failure.empty()) verify(failure, "refill");
    report = bt_check(main_);
    // Growth is allowed once the free pages have run out, so it is judged only while some remain.
    if (failure.empty() && report.pages_free > 0 && f->highest != highest)
      fail(failure, "file grew while free pages were left");
  }

  void reopen(const char* path, std::string& failure) {
    for (Tracked& t : tracked_)
      if (bt_close(t.c) != 1) return fail(failure, "close");
    // Closed cursors must leave the list before verify() goes through it.
    tracked_.clear();
    if (bt_close(main_) != 1) return fail(failure, "close main");
    main_ = bt_open(path, cmp_);
    if (!main_) return fail(failure, "reopen " + std::to_string(bt_error()));
    verify(failure, "after reopen");
  }

  ModelParams p_;
  // Source of all random choices: one draw more or less anywhere changes everything that follows
  // for a given seed.
  std::mt19937_64 rng_;
  Set set_;
  bt_compare cmp_ = bt_compare_folded;
  // Makes all updates and walks. verify() moves it at will, so its position is not tracked.
  bt_cursor* main_ = nullptr;
  std::vector<Tracked> tracked_;
  std::vector<std::string> words_;
  int64_t ops_ = 0;
  std::string last_;
 public:
  int max_height_ = 0;
  int empty_seen_ = 0;
};

}  // namespace kiv::testing
