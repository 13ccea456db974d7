// The catalogue's own work against a crash at every point: the cataloguing
// of a diskette in detail, its update and its replacement, both database
// rebuilds and kivcat's batch, each run once with every change to the files
// recorded. Each crash point (a kill after any change; a power cut losing
// what no sync made durable, all of it or part) is put on disk and opened as
// the next start would, with no repair step: the full check must pass, every
// diskette whose cataloguing completed must be there whole, the one in
// progress whole or not at all, and nothing listed twice.
//
// ctest tries a sample of the crash points (a fixed share, every point of
// the commits' neighbourhoods); KIV_CRASH_EVERY=1 (make crashsim) tries them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalog/cataloging.h"
#include "catalog/medium_batch.h"
#include "shell/db_utilities.h"
#include "tests/engine/crash_sim.h"
#include "tests/platform/image_fixture.h"
#include "tests/shell/shell_fixture.h"

namespace kiv {
namespace {

// Every record of a catalogue, its fields joined, in sorted order.
using Records = std::vector<std::string>;

constexpr char kJoin = '\x1f';
constexpr int kBaseTrays = 5;
constexpr int kBaseDiskettesPerTray = 103;
constexpr int kBaseEntries = 19;  // and a header: 20 records a diskette
constexpr int kBaseDeleted = 300;  // entries taken out again: the base holds 10,000
constexpr const char* kTray = "3";
constexpr const char* kNewDiskno = "104";

bool every_point() {
  const char* e = std::getenv("KIV_CRASH_EVERY");
  return e && *e && *e != '0';
}

std::string field(const std::string& record, int i) {
  size_t at = 0;
  for (int k = 0; k < i; ++k) at = record.find(kJoin, at) + 1;
  return record.substr(at, record.find(kJoin, at) - at);
}
std::string diskette_of(const std::string& record) { return "tray " + field(record, 1) + " diskette " + field(record, 0); }

// The records of the database open as db, in physical order, sorted.
Records list_records(db_handle db) {
  Records out;
  index_handle phys = db_get_index(db, kPhysicalIndexName);
  std::vector<char> buffer(2000);
  char* fields[kFieldCount + 1] = {};
  for (int rc = db_first(db, phys); rc == kDbSuccess; rc = db_next(db, phys)) {
    if (db_read(db, phys, fields, buffer.data(), static_cast<int>(buffer.size())) != kDbSuccess) {
      out.push_back("(unreadable)");
      continue;
    }
    std::string r;
    for (int i = 0; i < kFieldCount; ++i) {
      if (i) r += kJoin;
      r += fields[i] ? fields[i] : "";
    }
    out.push_back(std::move(r));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Where two record lists differ, diskette by diskette, briefly.
std::string differences(const Records& got, const Records& want) {
  std::map<std::string, std::pair<int, int>> counts;
  for (const auto& r : got) ++counts[diskette_of(r)].first;
  for (const auto& r : want) ++counts[diskette_of(r)].second;
  std::string out;
  int shown = 0;
  for (const auto& [d, c] : counts) {
    if (c.first == c.second) continue;
    if (++shown > 4) {
      out += " ...";
      break;
    }
    out += " " + d + ": " + std::to_string(c.first) + " of " + std::to_string(c.second) + " records;";
  }
  if (out.empty()) out = " the same diskettes, records differing in their fields";
  return out;
}

// One answer of a scripted run: the text the screen shows when the program
// waits for a key, and the keys then given. `durable` marks the wait after
// a diskette or a utility was reported done: from there on it must survive.
struct Step {
  std::string expect;
  std::vector<int> keys;
  bool durable = false;
};

std::vector<int> text(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class CrashWorkloads : public ShellTest {
 protected:
  test::TempDir disk;  // drive A:
  test::TempDir media;  // kivcat's images
  CrashSim sim;
  // The records after each durable point, the first the state before the
  // run, and the number of changes made when each was reported done.
  std::vector<Records> states;
  std::vector<size_t> durable_at;
  std::vector<std::string> index_names;
  std::string scratch_base, scratch;
  int opened = 0;
  size_t lost = 0;  // diskettes of a durable point not found whole, over every state

  void SetUp() override {
    ShellTest::SetUp();
    std::strcpy(session.settings.data_path, "C:\\DATA");
    std::strcpy(session.settings.db_base_path, "C:\\DATA\\kivdat");
    std::snprintf(session.today, sizeof session.today, "12/21/26");
    dos_map_drive('A', disk.path);
    dos_set_drive_label('A', "CRASHSIM");
    session.drive_count = dos_drive_count();
    ASSERT_EQ(db_initialize(22, 512), kDbSuccess);
    const std::string shm = "/dev/shm";
    scratch_base = (std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path().string()) +
                   "/" + std::filesystem::path(dir).filename().string() + "-crash";
    scratch = scratch_base;
  }
  void TearDown() override {
    std::filesystem::remove_all(scratch);
    sim.stop();
    ShellTest::TearDown();
  }

  std::string data_dir() const { return host("DATA").string(); }

  // ---- The catalogue and the diskettes ---------------------------------------------

  // Values of one record in field order.
  static std::vector<std::string> blank() { return std::vector<std::string>(kFieldCount); }
  static void add(db_handle db, const std::vector<std::string>& v) {
    std::vector<const char*> p;
    for (const auto& s : v) p.push_back(s.c_str());
    p.push_back(nullptr);
    ASSERT_EQ(db_add(db, nullptr, p.data()), kDbSuccess);
  }

  // Diskette d of a tray of the base: a header, then its entries.
  static std::vector<std::string> base_header(int tray, int d) {
    static const char* const cats[] = {"GAMES", "UTILITIES", "BUSINESS", "GRAPHICS", "MUSIC", "DEV TOOLS", "EDUCATION"};
    static const char* const subs[] = {"ARCADE", "DISK", "LEDGER", "PAINT", "MIDI", "COMPILER", "MATH", "TEXT", "NET"};
    const int n = tray * 1000 + d;
    std::vector<std::string> h = blank();
    h[0] = std::to_string(d);
    h[1] = std::to_string(tray);
    h[2] = "Diskette " + std::to_string(n) + std::string(static_cast<size_t>(n % 13), '*');
    h[3] = cats[n % 7];
    h[4] = subs[n % 9];
    h[5] = std::to_string(1 + n % 12);
    h[6] = std::to_string(1 + n % 28);
    h[7] = "9" + std::to_string(n % 10);
    h[8] = "VOL" + std::to_string(n);
    h[9] = std::to_string(kBaseEntries);
    h[10] = "1";
    h[11] = std::to_string(n * 37 % 700000);
    h[12] = std::to_string(730000 - n * 37 % 700000);
    h[22] = "0" + std::to_string(1 + n % 9) + "/1" + std::to_string(n % 10) + "/9" + std::to_string(n % 7);
    h[23] = n % 3 ? "" : "The description of diskette " + std::to_string(n);
    h[25] = "H";
    h[26] = "D";
    return h;
  }
  static std::vector<std::string> base_entry(const std::vector<std::string>& h, int e) {
    std::vector<std::string> r = blank();
    for (int same : {0, 1, 3, 4}) r[same] = h[same];
    const int k = (std::stoi(h[1]) * 1000 + std::stoi(h[0])) * 31 + e * 7;
    r[13] = std::string(1, static_cast<char>('A' + k % 26)) + std::to_string(k % 9973) + (e % 4 ? ".EXE" : ".TXT");
    r[14] = e == 0 ? "V" : e == 1 ? "D" : "F";
    r[15] = std::to_string(1 + k % 12) + "/" + std::to_string(1 + k % 28) + "/9" + std::to_string(k % 10);
    r[16] = std::to_string(k % 12 + 1) + ":" + std::to_string(10 + k % 50) + (k % 2 ? "p" : "a");
    r[17] = e == 0 ? "<VOLID>" : e == 1 ? "<DIR>" : std::to_string(k * 13 % 90000);
    r[21] = e > 1 ? "*" : "";
    r[24] = k % 5 ? "" : "a comment on entry " + std::to_string(e);
    r[26] = "R";
    return r;
  }

  // 515 diskettes in 5 trays, a header and 19 entries each, with some
  // entries deleted again so that free space lies between the records:
  // 10,000 records. Built once per test program through the engine.
  void make_base() {
    static FileImages* built = nullptr;
    if (!built) {
      ASSERT_EQ(catalog_create(), 0);
      db_handle db = db_open(session.settings.db_base_path);
      ASSERT_NE(db, nullptr);
      for (int tray = 1; tray <= kBaseTrays; ++tray) {
        ASSERT_EQ(db_begin_unit(db), kDbSuccess);
        for (int d = 1; d <= kBaseDiskettesPerTray; ++d) {
          const std::vector<std::string> h = base_header(tray, d);
          add(db, h);
          for (int e = 0; e < kBaseEntries; ++e) add(db, base_entry(h, e));
        }
        ASSERT_EQ(db_commit_unit(db), kDbSuccess);
      }
      // The first entry of most diskettes goes again.
      index_handle ix = db_get_index(db, "Idex1a");
      ASSERT_NE(ix, nullptr);
      ASSERT_EQ(db_begin_unit(db), kDbSuccess);
      int deleted = 0;
      for (int tray = 1; tray <= kBaseTrays; ++tray)
        for (int d = 1; d <= kBaseDiskettesPerTray && deleted < kBaseDeleted; ++d) {
          if (d % 5 == 0) continue;
          const std::string dn = std::to_string(d), tn = std::to_string(tray);
          const char* key[] = {dn.c_str(), tn.c_str(), "R", nullptr};
          ASSERT_EQ(db_find(db, ix, key), kDbExact);
          ASSERT_EQ(db_delete(db, ix), kDbSuccess);
          ++deleted;
        }
      ASSERT_EQ(db_commit_unit(db), kDbSuccess);
      ASSERT_EQ(db_close(db), kDbSuccess);
      built = new FileImages(sim_read_dir(data_dir()));
    }
    sim_write_dir(*built, data_dir());
  }

  // Diskette A: with 200 entries: 196 files, 3 sub-directories and its label.
  void make_diskette() {
    for (int i = 0; i < 196; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%s%03d.%s", i % 3 ? "PROG" : "DOC", i, i % 3 ? "EXE" : "TXT");
      disk.file(name, std::string(static_cast<size_t>(i * 53 % 4000), 'x'));
    }
    for (const char* d : {"SRC", "LIB", "BIN"}) disk.dir(d);
  }
  // The same diskette some time later: 20 files gone, 25 new, 30 of another size.
  void change_diskette() {
    for (int i = 0; i < 196; i += 10) {
      char name[16];
      std::snprintf(name, sizeof name, "%s%03d.%s", i % 3 ? "PROG" : "DOC", i, i % 3 ? "EXE" : "TXT");
      std::filesystem::remove(disk.at(name));
    }
    for (int i = 0; i < 25; ++i) disk.file("NEW" + std::to_string(i) + ".DAT", std::string(static_cast<size_t>(i * 91), 'n'));
    for (int i = 1; i < 196; i += 7) {
      char name[16];
      std::snprintf(name, sizeof name, "%s%03d.%s", i % 3 ? "PROG" : "DOC", i, i % 3 ? "EXE" : "TXT");
      if (std::filesystem::exists(disk.at(name))) disk.file(name, std::string(static_cast<size_t>(5000 + i), 'y'));
    }
  }

  // ---- Running the program ------------------------------------------------------------

  // Runs `command` with a script; every step must be used. A durable step
  // notes how many changes had been made when it was shown.
  void run(const std::vector<Step>& script, const std::function<void()>& command) {
    size_t next = 0;
    console_memory_set_exhausted_handler([&] {
      if (next >= script.size() || !on_screen(script[next].expect)) {
        ADD_FAILURE() << "step " << next << " does not match; the message line shows: "
                      << console_memory_row_text(kMsgLineTop + 1);
        throw ConsoleScriptExhausted{};
      }
      const Step& s = script[next++];
      if (s.durable) durable_at.push_back(sim.size());
      for (int k : s.keys) console_memory_push_code(k);
    });
    command();
    EXPECT_EQ(next, script.size());
    console_memory_set_exhausted_handler(nullptr);
  }

  void catalogue() { run(detail_script(), [] { EXPECT_EQ(catalog_command(), 0); }); }
  void update() { run(update_script(), [] { EXPECT_EQ(catalog_command(), 0); }); }
  // From the new disk number on: a fresh detail reading, then leaving.
  static std::vector<Step> fresh_detail_steps(std::vector<Step> before) {
    const std::vector<Step> rest = {{"Enter the DISK number", {kKeyF1}},
                                    {"Enter FILTER", {kKeyEnter}},
                                    {"Insert DISKETTE into Drive A:", {kKeyEnter}},
                                    {"Is this acceptable?", {'y'}},
                                    {"ADD this to DATABASE?", {'y'}},
                                    {"<S>UMMARY or <D>ETAIL", {'d'}},
                                    {"add COMMENTS", {'n'}},
                                    {"diskette COMPLETE", {' '}, true},
                                    {"Enter the DISK number", {kKeyEsc}}};
    before.insert(before.end(), rest.begin(), rest.end());
    return before;
  }
  static std::vector<Step> detail_script() {
    return fresh_detail_steps({{"Enter TRAY", text(kTray) + std::vector<int>{kKeyEnter}}});
  }
  static std::vector<Step> update_script() {
    return {{"Enter TRAY", text(kTray) + std::vector<int>{kKeyEnter}},
            {"Enter the DISK number", std::vector<int>{kKeyDel, kKeyDel, kKeyDel} + text(kNewDiskno) + std::vector<int>{kKeyTab}},
            {"Enter the TRAY number", {kKeyTab}},
            {"This catalog EXISTS", {'u'}},
            {"Enter FILTER", {kKeyEnter}},
            {"Insert DISKETTE into Drive A:", {kKeyEnter}},
            {"Is this acceptable?", {'y'}},
            {"MODIFY this catalog?", {'y'}},
            {"add COMMENTS", {'n'}},
            {"diskette COMPLETE", {' '}, true},
            {"Enter the DISK number", {kKeyEsc}}};
  }
  static std::vector<Step> replace_script() {
    return fresh_detail_steps({{"Enter TRAY", text(kTray) + std::vector<int>{kKeyEnter}},
                              {"Enter the DISK number", std::vector<int>{kKeyDel, kKeyDel, kKeyDel} + text(kNewDiskno) + std::vector<int>{kKeyEnter}},
                              {"Enter the TRAY number", {kKeyEnter}},
                              {"This catalog EXISTS", {'r'}},
                              {"currently on file", {'c'}},
                              {"DELETE this Disk catalog",{'y'}}});
  }

  // The base and the diskette catalogued, the diskette changed and then
  // read again by `reread` with every change recorded: its new reading stored.
  void record_rereading(const std::function<void()>& reread) {
    make_base();
    make_diskette();
    catalogue();
    change_diskette();
    start_recording();
    reread();
    sim.stop();
    states.push_back(records_now());
    ASSERT_NE(states[1], states[0]);
    ASSERT_EQ(count_of(states[1], std::string("tray ") + kTray + " diskette " + kNewDiskno), 206u);
  }

  // A utility run over the catalogue with the diskette catalogued and
  // updated: the records stay what they were.
  void record_utility(const std::vector<Step>& script, const std::function<void()>& utility) {
    make_base();
    make_diskette();
    catalogue();
    change_diskette();
    update();
    start_recording();
    run(script, utility);
    sim.stop();
    ASSERT_EQ(records_now(), states[0]);
  }

  // The catalogue on disk as a reader sees it.
  Records records_now() {
    db_handle db = db_open(session.settings.db_base_path);
    EXPECT_NE(db, nullptr);
    if (!db) return {};
    for (const std::string& p : db_check(db).problems) ADD_FAILURE() << p;
    Records out = list_records(db);
    index_names.clear();
    for (int i = 0; db_index_name(db, i); ++i) index_names.push_back(db_index_name(db, i));
    std::sort(index_names.begin(), index_names.end());
    EXPECT_EQ(db_close(db), kDbSuccess);
    return out;
  }
  static size_t count_of(const Records& all, const std::string& diskette) {
    return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& r) { return diskette_of(r) == diskette; }));
  }

  // Records from here on; the state now is the first.
  void start_recording() {
    states = {records_now()};
    durable_at = {0};
    sim.start(data_dir());
  }

  // ---- The crash points ---------------------------------------------------------------

  size_t done_by(size_t n) const {
    size_t done = 0;
    while (done + 1 < durable_at.size() && durable_at[done + 1] <= n) ++done;
    return done;
  }

  // "" when the files open into the state of the durable point reached by
  // change n or into the next one's, else what is wrong.
  std::string check_state(const FileImages& files, size_t n) {
    std::filesystem::remove_all(scratch);
    scratch = scratch_base + "-" + std::to_string(++opened);  // nothing the DOS layer knew may carry over
    sim_write_dir(files, scratch);
    db_reset();
    if (db_initialize(22, 512) != kDbSuccess) return "the engine does not start";
    dos_map_drive('U', scratch);
    db_handle db = db_open("U:\\KIVDAT");
    if (!db) return std::string("does not open: ") + db_error_text(db_error());
    std::string wrong;
    if (db_error() != 0) wrong += std::string("opened without its indexes: ") + db_error_text(db_error()) + "\n";
    for (const std::string& p : db_check(db).problems) wrong += "check: " + p + "\n";
    std::vector<std::string> names;
    for (int i = 0; db_index_name(db, i); ++i) names.push_back(db_index_name(db, i));
    std::sort(names.begin(), names.end());
    if (names != index_names) wrong += std::to_string(names.size()) + " indexes defined\n";
    const Records got = list_records(db);
    if (db_close(db) != kDbSuccess) wrong += std::string("the close failed: ") + db_error_text(db_error()) + "\n";
    db_reset();
    // A rebuild's temporary copy may keep its own journal: its next
    // creation throws it away.
    if (std::filesystem::exists(scratch + "/KIVDAT.JNL")) wrong += "the journal outlived the open\n";
    const size_t done = done_by(n);
    const bool next_ok = done + 1 < states.size() && got == states[done + 1];
    if (got != states[done] && !next_ok) lost += lost_diskettes(got, states[done]);
    if (got != states[done] && !next_ok)
      wrong += "not the records of durable point " + std::to_string(done) + ":" + differences(got, states[done]) +
               (done + 1 < states.size() ? " (nor of the next:" + differences(got, states[done + 1]) + ")" : "") + "\n";
    return wrong;
  }

  // Diskettes that `want` holds and `got` does not hold whole.
  static size_t lost_diskettes(const Records& got, const Records& want) {
    std::map<std::string, Records> by_diskette;
    for (const auto& r : got) by_diskette[diskette_of(r)].push_back(r);
    std::map<std::string, Records> wanted;
    for (const auto& r : want) wanted[diskette_of(r)].push_back(r);
    size_t n = 0;
    for (const auto& [d, records] : wanted) n += by_diskette[d] != records;
    return n;
  }

  // Which crash points ctest tries: every one next to a sync, rename or
  // delete (where the durable points are made) and an even spread of about
  // `spread` others. Under the sanitizers, which make each open several
  // times slower, only the points on and after such a change and a thinner
  // spread; the power cuts' losses come from one fixed seed either way.
  std::function<bool(size_t)> sample() const {
    if (every_point()) return nullptr;
#if defined(__SANITIZE_ADDRESS__)
    const size_t spread = 25, around = 0;
#else
    const size_t spread = 80, around = 1;
#endif
    std::vector<bool> near(sim.size() + 1, false);
    for (size_t i = 0; i < sim.size(); ++i) {
      const auto kind = sim.ops()[i].kind;
      if (kind == FileTraceOp::kSync || kind == FileTraceOp::kRename || kind == FileTraceOp::kDelete)
        for (size_t k = i > around ? i - around : 0; k <= std::min(sim.size(), i + 1); ++k) near[k] = true;
    }
    const size_t share = std::max<size_t>(1, sim.size() / spread);
    return [near, share](size_t n) { return near[n] || n % share == 0; };
  }

  // The files an open of the catalogue reads: its data file, index file and
  // journal, and any other when a journal lists renames. What lies beside
  // them (a rebuild's copy, a new index file before it is renamed into
  // place) is nothing the open sees, so states differing only there are one.
  static bool opened_files(const FileImages& files, const std::string& name) {
    return name == "KIVDAT.DB" || name == "KIVDAT.IDX" || files.count("KIVDAT.JNL");
  }

  // Tries the crash points and reports the figures.
  void crash_everywhere(const char* run_name) {
    sim.stop();
    ASSERT_EQ(durable_at.size(), states.size()) << "a durable point without its records";
    const CrashTally tally = crash_walk(
        sim, 23, 1, [this](size_t n) { return done_by(n); }, sample(),
        [this](const FileImages& files, size_t n, const std::string& what) {
          const std::string wrong = check_state(files, n);
          EXPECT_EQ(wrong, "") << what;
          return wrong.empty();
        },
        1, opened_files);
    std::printf("%s: %zu changes, %zu crash points tried (%s), %zu states opened, %zu inconsistent, "
                "%zu completed diskettes lost\n",
                run_name, sim.size(), tally.points, every_point() ? "every one" : "sampled", tally.opened,
                tally.failed, lost);
    EXPECT_EQ(tally.failed, 0u);
    EXPECT_EQ(lost, 0u);
    EXPECT_GE(tally.opened, states.size() + 1) << "the run's states before, between and after its durable points";
  }
};

TEST_F(CrashWorkloads, DetailCatalogingOf200EntriesIntoTenThousandRecords) {
  make_base();
  make_diskette();
  start_recording();
  ASSERT_EQ(states[0].size(), 10000u);
  catalogue();
  sim.stop();
  states.push_back(records_now());
  ASSERT_EQ(states[1].size(), 10201u);
  ASSERT_EQ(count_of(states[1], std::string("tray ") + kTray + " diskette " + kNewDiskno), 201u);
  crash_everywhere("detail cataloguing");
}

// The diskette read again after it changed: kept entries rewritten, new
// ones added, gone ones deleted, all in one unit.
TEST_F(CrashWorkloads, UpdateOfTheDiskette) {
  ASSERT_NO_FATAL_FAILURE(record_rereading([this] { update(); }));
  crash_everywhere("update");
}

// Replaced: the old records deleted and the new reading added in one unit.
TEST_F(CrashWorkloads, ReplaceOfTheDiskette) {
  ASSERT_NO_FATAL_FAILURE(record_rereading([this] { run(replace_script(), [] { EXPECT_EQ(catalog_command(), 0); }); }));
  crash_everywhere("replace");
}

TEST_F(CrashWorkloads, CreateNewIndexFile) {
  ASSERT_NO_FATAL_FAILURE(record_utility({{"ALL DONE!", {' '}}}, [] { util_create_index_file(); }));
  crash_everywhere("Create New Index file");
}

TEST_F(CrashWorkloads, RebuildDataFile) {
  ASSERT_NO_FATAL_FAILURE(record_utility({{"STILL want to REBUILD", {'y'}}, {"ALL DONE!", {' '}}},
                                         [] { EXPECT_EQ(util_rebuild_data_file(), 0); }));
  crash_everywhere("Rebuild Data file");
}

// kivcat's batch: five diskette images, each stored whole and durable
// before the next is begun.
TEST_F(CrashWorkloads, KivcatBatchOfFiveImages) {
  make_base();
  const int files[] = {12, 40, 75, 23, 58};
  std::vector<std::string> images;
  for (int m = 0; m < 5; ++m) {
    const std::string img = media.at("disk" + std::to_string(m) + ".img"), src = media.at("src" + std::to_string(m));
    media.dir("src" + std::to_string(m));
    std::string names;
    for (int i = 0; i < files[m]; ++i) {
      const std::string name = "src" + std::to_string(m) + "/F" + std::to_string(i) + ".TXT";
      media.file(name, std::string(static_cast<size_t>(i * 37 + m), 'm'));
      names += " " + test::sq(media.at(name));
    }
    test::must("mkfs.fat -C -F 12 -n MEDIUM" + std::to_string(m) + " " + test::sq(img) + " 1440");
    test::must("mcopy -m -i " + test::sq(img) + names + " ::/");
    images.push_back(img);
  }
  start_recording();
  std::string why;
  ASSERT_EQ(open_or_create_catalogue(why), 0) << why;
  BatchOptions options;
  options.tray = "4";
  options.detail = true;
  std::vector<int> disknos;
  for (const std::string& img : images) {
    BatchResult result;
    ASSERT_EQ(catalog_medium(img, options, result), 0) << result.error;
    durable_at.push_back(sim.size());  // kivcat prints the medium as catalogued here
    disknos.push_back(result.diskno);
  }
  catalog_close();
  sim.stop();
  const Records all = records_now();
  ASSERT_EQ(all.size(), states[0].size() + 5 + 12 + 40 + 75 + 23 + 58 + 5);  // headers, files, labels
  for (size_t m = 0; m < images.size(); ++m) {
    Records next = states.back();
    for (const std::string& r : all)
      if (diskette_of(r) == "tray 4 diskette " + std::to_string(disknos[m])) next.push_back(r);
    std::sort(next.begin(), next.end());
    states.push_back(next);
  }
  ASSERT_EQ(states.back(), all);
  crash_everywhere("kivcat batch");
}

}  // namespace
}  // namespace kiv
