// Two programs at once, a full disk, a cut-off data file, keys too long for
// the tree: the engine keeps what it has and says why it refuses.
#include "engine_fixture.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

namespace kiv {
namespace {

// The tests build a small catalogue through the engine, close it, and then put it in trouble: a
// forked process holds it open, a chosen write fails, a file-size limit cuts an append short,
// stray bytes follow the last record, or a key outgrows the tree. After each attempt they look at
// the error code and its cause, then reopen the catalogue and check and count its records, or
// compare its files byte for byte. Calls to db_reset() between the steps drop what this process
// has open or cached, so that later opens work from the files.
const Values kFields{"name", "tray", "note"};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The names are copied into strings, so the list outlives the handle. A null name ends the loop,
// and the physical index comes first in the lists the tests expect.
std::vector<std::string> index_names(db_handle db) {
  std::vector<std::string> out;
  for (int i = 0; const char* name = db_index_name(db, i); ++i) out.emplace_back(name);
  return out;
}

// Drive T: stands for the host directory dir_, so the database T:\CAT is the pair CAT.DB and
// CAT.IDX there. Tests use the first form for engine calls and the second to look at the files.
class MisuseTest : public EngineTest {
 protected:
  // A closed database of `records` records and two keyed indexes.
  void make_catalogue(int records, size_t note_bytes = 20) {
    // An ASSERT here leaves only this helper, not the test that called it, so the test goes on and
    // fails again at its own first open.
    db_handle db = db_create("T:\\CAT", 0, kFields.get());
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db_create_index(db, "ByName", Values{"name"}.get()), 1);
    ASSERT_EQ(db_create_index(db, "ByTray", Values{"tray", "name"}.get()), 1);
    // Trays repeat every seven records: disk0 and disk7 both lie in tray 0, and only the name in
    // ByTray's key tells them apart. note_bytes sets how large each record becomes.
    for (int i = 0; i < records; ++i)
      ASSERT_EQ(db_add(db, nullptr, Values{"disk" + std::to_string(i), std::to_string(i % 7),
                                           std::string(note_bytes, 'n')}.get()),
                1);
    ASSERT_EQ(db_close(db), 1);
  }

  // Makes one record and no keyed index, enough to serve as the source of a copy.
  void make_catalogue_named(const char* name) {
    db_handle db = db_create(name, 0, kFields.get());
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db_add(db, nullptr, Values{"one", "1", ""}.get()), 1);
    ASSERT_EQ(db_close(db), 1);
  }

  // Opens, checks and closes the catalogue: its check report's problems.
  std::vector<std::string> check_problems(const char* name = "T:\\CAT") {
    db_handle db = db_open(name);
    // A failed open is returned as a problem of its own, so a caller that expects an empty list
    // fails and can print the reason.
    if (!db) return {"cannot open: " + std::string(db_error_message(db_error()))};
    DbCheckReport report = db_check(db);
    EXPECT_EQ(db_close(db), 1);
    return report.problems;
  }

  int64_t live_records(const char* name = "T:\\CAT") {
    db_handle db = db_open(name);
    // -1 can never equal a real count, so a catalogue that does not open fails the caller's
    // comparison.
    if (!db) return -1;
    int64_t n = db_check(db).live_records;
    EXPECT_EQ(db_close(db), 1);
    return n;
  }
};

// ---- Locks ----------------------------------------------------------------------

// Another program: a child that opens the catalogue its way and holds it
// until told to go.
struct OtherProgram {
  // Until the child has answered, opened stays false. Tests assert it first, which also covers a
  // pipe that could not be made.
  pid_t pid = -1;
  int go = -1;
  bool opened = false;

  // Two pipes keep the processes in step: ready carries the child's answer, wait the parent's word
  // to go. The constructor blocks until the answer comes, so the child's open has succeeded or
  // failed by the time it returns. The child inherits this process's memory at the fork, so
  // callers run db_reset() first.
  OtherProgram(const char* name, bool read_only) {
    int ready[2], wait[2];
    if (pipe(ready) != 0 || pipe(wait) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      // The child must drop its own copy of the write end. Otherwise, if the test process died,
      // the read below would never see end of file and the child would hold the database for ever.
      close(wait[1]);
      db_handle db = read_only ? db_open_read_only(name) : db_open(name);
      char c = db ? '1' : '0';
      if (write(ready[1], &c, 1) != 1) _exit(3);
      if (read(wait[0], &c, 1) < 0) _exit(3);
      // _exit skips the exit handlers and buffered output inherited from the test process. Status
      // 0 needs both a successful open and a successful close.
      _exit(db && db_close(db) == 1 ? 0 : 1);
    }
    // With this end closed, a child that dies before answering gives end of file on the read
    // below, and opened stays false instead of the test hanging.
    close(ready[1]);
    close(wait[0]);
    go = wait[1];
    char c = 0;
    opened = read(ready[0], &c, 1) == 1 && c == '1';
    close(ready[0]);
  }

  // Lets it close and end; its exit status.
  int finish() {
    // The byte's value does not matter; its arrival ends the child's read. A child ended by a
    // signal gives -1, as does a failed write.
    char c = 'g';
    if (write(go, &c, 1) != 1) return -1;
    close(go);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // SIGKILL cannot be caught, so the child never reaches db_close. waitpid returns only once it
  // has ended, so the caller's next open meets no living holder. The pipe stays open until then,
  // because closing it first could wake the child and let it close in good order.
  void kill_hard() {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(go);
  }
};

TEST_F(MisuseTest, ASecondProgramIsRefusedWhileTheLocksConflict) {
  make_catalogue(3);
  db_reset();  // nothing open or cached when the other program starts
  struct Case {
    bool holder_reads, we_read, refused;
  } cases[] = {
      {false, false, true},  // two writers: the second would lose the first's records
      {false, true, true},   // a reader beside a writer sees a tree half written
      {true, false, true},   // a writer beside a reader
      {true, true, false},   // readers share
  };
  for (const Case& c : cases) {
    // The trace reads holder first: "01" is a writing holder and a reading newcomer.
    SCOPED_TRACE(std::to_string(c.holder_reads) + std::to_string(c.we_read));
    OtherProgram other("T:\\CAT", c.holder_reads);
    ASSERT_TRUE(other.opened);
    db_handle db = c.we_read ? db_open_read_only("T:\\CAT") : db_open("T:\\CAT");
    if (c.refused) {
      EXPECT_EQ(db, nullptr);
      EXPECT_EQ(db_error(), kDbInUse);
      EXPECT_EQ(std::string(db_error_cause()),
                "in use by another program (process " + std::to_string(other.pid) + ")");
      EXPECT_TRUE(contains(db_error_text(db_error()), "Cannot destroy a database in use .."));
    } else {
      ASSERT_NE(db, nullptr);
      EXPECT_EQ(db_close(db), 1);
    }
    db_reset();
    // Status 0 shows that the holder could still close normally after our attempt, refused or not.
    EXPECT_EQ(other.finish(), 0);
  }
  EXPECT_TRUE(check_problems().empty());
}

TEST_F(MisuseTest, AKilledHolderLeavesNoLockBehind) {
  make_catalogue(3);
  db_reset();
  OtherProgram other("T:\\CAT", false);
  ASSERT_TRUE(other.opened);
  // This refusal proves that the lock was really held, so the open after the kill succeeds because
  // the holder died.
  EXPECT_EQ(db_open("T:\\CAT"), nullptr);
  other.kill_hard();
  db_handle db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr) << db_error_text(db_error());
  EXPECT_EQ(db_close(db), 1);
}

TEST_F(MisuseTest, AHeldDatabaseIsNeitherTruncatedNorDeletedNorRenamed) {
  make_catalogue(3);
  // The copy needs a real source; without one it could fail for that reason and never reach the
  // held target.
  make_catalogue_named("T:\\SRC");
  db_reset();
  std::vector<uint8_t> data = file_bytes("CAT.DB"), index = file_bytes("CAT.IDX");
  // The holder only reads, the weaker of the two ways to hold a database, and even that must stop
  // all four steps.
  OtherProgram other("T:\\CAT", true);
  ASSERT_TRUE(other.opened);
  struct Step {
    const char* what;
    std::function<bool()> run;  // true when it succeeded
  } steps[] = {
      {"create", [] { return db_create("T:\\CAT", 0, kFields.get()) != nullptr; }},
      {"destroy", [] { return db_destroy("T:\\CAT") == 1; }},
      {"rename", [] { return db_rename("T:\\CAT", "T:\\OTHER") == 1; }},
      {"copy over it", [] { return db_copy("T:\\SRC", "T:\\CAT", nullptr, 0) == 1; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_FALSE(step.run());
    EXPECT_EQ(db_error(), kDbInUse);
    EXPECT_TRUE(contains(db_error_cause(), "in use by another program")) << db_error_cause();
    db_reset();
  }
  EXPECT_EQ(other.finish(), 0);
  // The bytes are compared because an operation could report kDbInUse and still have truncated or
  // touched a file before it noticed the lock.
  EXPECT_EQ(file_bytes("CAT.DB"), data);
  EXPECT_EQ(file_bytes("CAT.IDX"), index);
}

// ---- Reading only -----------------------------------------------------------------

TEST_F(MisuseTest, AReaderWritesNothingAndWorksOnReadOnlyFiles) {
  make_catalogue(40);
  db_reset();
  std::vector<uint8_t> data = file_bytes("CAT.DB"), index = file_bytes("CAT.IDX");
  for (const char* f : {"CAT.DB", "CAT.IDX"}) ASSERT_EQ(chmod((dir_ + "/" + f).c_str(), 0444), 0);
  struct stat before;
  ASSERT_EQ(stat((dir_ + "/CAT.IDX").c_str(), &before), 0);

  // A writer cannot open read-only files, and says so rather than "not found".
  EXPECT_EQ(db_open("T:\\CAT"), nullptr);
  EXPECT_NE(db_error(), kDbNotFound);
  EXPECT_TRUE(contains(db_error_cause(), "read-only")) << db_error_cause();

  db_handle db = db_open_read_only("T:\\CAT");
  ASSERT_NE(db, nullptr) << db_error_text(db_error());
  EXPECT_EQ(db_error(), 0);
  for (const std::string& name : index_names(db)) {
    index_handle ix = db_get_index(db, name.c_str());
    int n = 0;
    for (int r = db_first(db, ix); r == 1; r = db_next(db, ix)) ++n;
    EXPECT_EQ(n, 40) << name;
  }
  index_handle by_name = db_get_index(db, "ByName");
  // This also places ByName on disk7, so the modify and delete below have a current record and are
  // refused for the reading mode alone.
  EXPECT_EQ(db_find(db, by_name, Values{"disk7"}.get()), kDbExact);
  EXPECT_TRUE(db_check(db).ok());

  struct Change {
    const char* what;
    std::function<int()> run;
  } changes[] = {
      {"add", [&] { return db_add(db, nullptr, Values{"x", "1", ""}.get()); }},
      {"modify", [&] { return db_modify(db, by_name, Values{"y", "1", ""}.get()); }},
      {"delete", [&] { return db_delete(db, by_name); }},
      {"index", [&] { return db_create_index(db, "ByNote", Values{"note"}.get()); }},
      {"rebuild", [&] { return db_rebuild_indexes(db, 512); }},
      {"recreate", [&] { return db_recreate_index_file(db, 512, 1); }},
  };
  for (const Change& c : changes) {
    // A refusal must not spoil the handle: the remaining changes run on the same one, and it still
    // closes with 1.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(), -1);
    EXPECT_EQ(db_error(), kDbNotForIndex);
    EXPECT_TRUE(contains(db_error_cause(), "reading only")) << db_error_cause();
  }
  EXPECT_EQ(db_close(db), 1);
  db_reset();
  EXPECT_EQ(file_bytes("CAT.DB"), data);
  EXPECT_EQ(file_bytes("CAT.IDX"), index);
  struct stat after;
  ASSERT_EQ(stat((dir_ + "/CAT.IDX").c_str(), &after), 0);
  // Equal bytes would not reveal a rewrite with the same content; the modification time does, down
  // to the nanosecond.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// ---- Rebuilds that cannot lose definitions ------------------------------------------------

TEST_F(MisuseTest, AFailedIndexRebuildLeavesTheOldIndexFileAtEveryWrite) {
  make_catalogue(150);
  db_reset();
  bool finished = false;
  // n is the write that fails. The step grows with n: 1 to 8 are each tried, then 10, 12, 14, 16,
  // 19 and so on, which keeps long rebuilds affordable.
  for (int64_t n = 1; !finished && n < 5000; n += 1 + n / 8) {
    SCOPED_TRACE(n);
    db_handle db = db_open("T:\\CAT");
    ASSERT_NE(db, nullptr);
    file_fail_nth(FileOp::kWrite, n);
    int r = db_rebuild_indexes(db, 512);
    // No injected fault means that the rebuild ended before its nth write, so larger values would
    // test nothing new. This must be read before the reset, and the reset must precede db_close,
    // or a fault still waiting could hit the close instead.
    finished = file_faults().injected == 0;
    file_faults_reset();
    if (r == 1) {
      EXPECT_EQ(db_error(), 0);
    }
    (void)db_close(db);  // what reached the files is checked below
    db_reset();
    EXPECT_FALSE(host_exists("CAT.$DX"));
    db = db_open("T:\\CAT");
    ASSERT_NE(db, nullptr);
    // The definitions must survive whether the rebuild failed or succeeded, so the expectations
    // here do not depend on r.
    EXPECT_EQ(index_names(db), (std::vector<std::string>{kPhysicalIndexName, "ByName", "ByTray"}));
    DbCheckReport report = db_check(db);
    EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems[0]);
    EXPECT_EQ(report.live_records, 150);
    EXPECT_EQ(db_close(db), 1);
    db_reset();
  }
  // Fails if n reached 5000 while rebuilds were still meeting the fault.
  EXPECT_TRUE(finished);
}

TEST_F(MisuseTest, ANewIndexFileTakesTheOldOnesPlaceOnlyWhenCommitted) {
  make_catalogue(20);
  db_reset();
  const std::vector<uint8_t> old_index = file_bytes("CAT.IDX");
  // The uncommitted round comes first because both rounds compare CAT.IDX with old_index, and a
  // commit replaces that file.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    db_handle db = db_open("T:\\CAT");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db_begin_index_file(db, 512), 1);
    // The new index file starts with the physical index alone; ByName and ByTray are not carried
    // over, and a caller must create what it wants to keep.
    EXPECT_EQ(index_names(db), (std::vector<std::string>{kPhysicalIndexName}));
    ASSERT_EQ(db_create_index(db, "ByNote", Values{"note", "name"}.get()), 1);
    EXPECT_TRUE(host_exists("CAT.$DX"));
    EXPECT_EQ(file_bytes("CAT.IDX"), old_index);
    if (commit) {
      ASSERT_EQ(db_commit_index_file(db), 1);
    }
    // Closing without a commit drops the new file, and the old one stays in force.
    ASSERT_EQ(db_close(db), 1);
    db_reset();
    EXPECT_FALSE(host_exists("CAT.$DX"));
    db = db_open("T:\\CAT");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(index_names(db), commit ? (std::vector<std::string>{kPhysicalIndexName, "ByNote"})
                                      : (std::vector<std::string>{kPhysicalIndexName, "ByName", "ByTray"}));
    EXPECT_TRUE(db_check(db).ok());
    ASSERT_EQ(db_close(db), 1);
    db_reset();
  }
}

TEST_F(MisuseTest, AFailedCopyLeavesNoHalfCopyUnderTheTargetName) {
  make_catalogue(60);
  db_reset();
  bool finished = false;
  for (int64_t n = 1; !finished && n < 5000; n += 1 + n / 8) {
    SCOPED_TRACE(n);
    file_fail_nth(FileOp::kWrite, n);
    int r = db_copy("T:\\CAT", "T:\\COPY", nullptr, 0);
    finished = file_faults().injected == 0;
    file_faults_reset();
    db_reset();
    for (const char* temp : {"COPY.$B", "COPY.$DX"}) EXPECT_FALSE(host_exists(temp)) << temp;
    if (r == 1) {
      EXPECT_TRUE(check_problems("T:\\COPY").empty());
      EXPECT_EQ(live_records("T:\\COPY"), 60);
    } else {
      EXPECT_FALSE(host_exists("COPY.DB"));
      EXPECT_FALSE(host_exists("COPY.IDX"));
    }
    // Each round must start without a target. Removing a file that is not there is no error, so
    // this also suits the failed rounds.
    std::filesystem::remove(dir_ + "/COPY.DB");
    std::filesystem::remove(dir_ + "/COPY.IDX");
  }
  EXPECT_TRUE(finished);
}

// ---- Full disk and a cut-off data file ------------------------------------------------

TEST_F(MisuseTest, AFullDiskUndoesTheShortAppendAndTheCatalogueStillRebuilds) {
  make_catalogue(10, 300);
  db_reset();
  // The 5,000 spare bytes hold at most four new records: each has 1,005 bytes of text, so five
  // would need 5,025.
  const auto limit = static_cast<rlim_t>(std::filesystem::file_size(dir_ + "/CAT.DB") + 5000);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The limit is set in a child because it binds the whole process, and an ordinary user cannot
  // raise a hard limit again.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    // By default this signal would kill the child at the limit. Ignored, it lets the write fail
    // with an error that the engine can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{limit, limit};
    setrlimit(RLIMIT_FSIZE, &small);
    db_handle db = db_open("T:\\CAT");
    int added = 0;
    // Records of 1,000 bytes: an append is cut off well inside one.
    while (db && added < 100 &&
           db_add(db, nullptr, Values{"new" + std::to_string(added), "9", std::string(1000, 'f')}.get()) == 1)
      ++added;
    // The error is noted before db_close, since a later successful call clears the cause.
    std::string report = std::to_string(added) + " " + std::to_string(db_error()) + " " + db_error_cause();
    if (write(fds[1], report.data(), report.size()) < 0) _exit(3);
    _exit(db && db_close(db) == 1 ? 0 : 1);
  }
  close(fds[1]);
  char buffer[256] = {};
  ssize_t got = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_GT(got, 0);
  int added = 0, code = 0;
  char cause[200] = {};
  // Two fields are enough here, because an empty cause leaves the third unread; the check on the
  // cause below then fails with a clear message.
  ASSERT_GE(std::sscanf(buffer, "%d %d %199[^\n]", &added, &code, cause), 2) << buffer;
  EXPECT_GT(added, 0);
  // Fewer than 100 shows that a refused append ended the loop, not the count.
  EXPECT_LT(added, 100);
  EXPECT_EQ(code, kDbIo);
  EXPECT_TRUE(contains(cause, "File too large")) << cause;
  EXPECT_LE(std::filesystem::file_size(dir_ + "/CAT.DB"), limit);

  EXPECT_TRUE(check_problems().empty()) << check_problems()[0];
  // Each add that returned 1 must still be there, and the one that failed must not.
  EXPECT_EQ(live_records(), 10 + added);
  db_handle db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db_rebuild_indexes(db, 512), 1) << db_error_text(db_error());
  ASSERT_EQ(db_close(db), 1);
  EXPECT_EQ(db_copy("T:\\CAT", "T:\\COPY", "ByName", 0), 1) << db_error_text(db_error());
  EXPECT_TRUE(check_problems().empty());
  EXPECT_EQ(live_records("T:\\COPY"), 10 + added);
}

TEST_F(MisuseTest, ATornLastBlockStopsWalksAndRebuildsWithAWarning) {
  make_catalogue(5);
  db_reset();
  std::vector<uint8_t> data = file_bytes("CAT.DB");
  // The torn block starts at the old end of the file, and the warning must name this offset.
  const size_t whole = data.size();
  // An append cut off by a crash: the length word promises 100 bytes, 10 came.
  data.push_back(100);
  // The high byte of the length word, which is stored low byte first: 100 + 0 * 256 = 100.
  data.push_back(0);
  data.insert(data.end(), 10, 'x');
  write_file("CAT.DB", data);

  db_clear_warnings();
  db_handle db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr);
  index_handle phys = db_get_index(db, kPhysicalIndexName);
  int n = 0, r = db_first(db, phys);
  for (; r == 1; r = db_next(db, phys)) {
    ++n;
    EXPECT_EQ(read_current(db, phys).size(), 3u);
  }
  // The walk ends as it would after a sound last record; only the warning tells of the torn one.
  EXPECT_EQ(r, kDbAfterLast);
  EXPECT_EQ(n, 5);
  EXPECT_TRUE(contains(db_warnings(), "at " + std::to_string(whole) + ", runs past the end")) << db_warnings();

  // Cleared so that the next warning can only come from the rebuild.
  db_clear_warnings();
  EXPECT_EQ(db_rebuild_indexes(db, 512), 1) << db_error_text(db_error());
  EXPECT_TRUE(contains(db_warnings(), "runs past the end")) << db_warnings();
  EXPECT_EQ(index_names(db), (std::vector<std::string>{kPhysicalIndexName, "ByName", "ByTray"}));
  EXPECT_EQ(list_field(db, db_get_index(db, "ByName"), 0).size(), 5u);
  ASSERT_EQ(db_close(db), 1);

  EXPECT_EQ(db_copy("T:\\CAT", "T:\\COPY", nullptr, 0), 1) << db_error_text(db_error());
  EXPECT_TRUE(check_problems("T:\\COPY").empty());
  EXPECT_EQ(live_records("T:\\COPY"), 5);
}

// ---- Keys too long for the tree ------------------------------------------------------------

TEST_F(MisuseTest, AKeyTooLongForTheTreeIsRefusedBeforeAnythingIsWritten) {
  make_catalogue(3);
  db_handle db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr);
  // Sizes of the file as committed: appends reach it at a commit.
  const int64_t length_before = static_cast<int64_t>(std::filesystem::file_size(dir_ + "/CAT.DB"));
  // ByTray's key: the index number, then tray and name with their NULs. The
  // tree takes 484 bytes.
  struct Case {
    // For a 480-byte name and a 1-byte tray, ByTray's key is 1 + (1 + 1) + (480 + 1) = 484 bytes,
    // just within the limit. A 10-byte name with a 480-byte tray gives 1 + 481 + 11 = 493, too
    // long although its ByName key is short.
    size_t name_bytes, tray_bytes;
    bool fits;
  } cases[] = {
      {480, 1, true},    // 484 bytes
      {481, 1, false},   // 485 bytes
      {2000, 1, false},  // ByName too
      {10, 480, false},
  };
  int64_t added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_bytes);
    std::string name(c.name_bytes, 'k');
    name += std::to_string(added);
    name.resize(c.name_bytes);
    int r = db_add(db, nullptr, Values{name, std::string(c.tray_bytes, '1'), ""}.get());
    if (c.fits) {
      EXPECT_EQ(r, 1);
      ++added;
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(db_error(), kDbKeyTooLong);
      EXPECT_TRUE(contains(db_error_cause(), "at most 484 fit")) << db_error_cause();
    }
  }
  // Without the flush the accepted record might not be in the file yet, and the length taken below
  // would be no baseline for the refused rewrite.
  ASSERT_EQ(db_flush(db), 1);
  EXPECT_GT(static_cast<int64_t>(std::filesystem::file_size(dir_ + "/CAT.DB")), length_before);
  const auto length_after_adds = std::filesystem::file_size(dir_ + "/CAT.DB");

  // A rewrite to an over-long key is refused the same way and changes nothing.
  index_handle by_name = db_get_index(db, "ByName");
  ASSERT_EQ(db_find(db, by_name, Values{"disk1"}.get()), kDbExact);
  EXPECT_EQ(db_modify(db, by_name, Values{std::string(600, 'm'), "1", ""}.get()), -1);
  EXPECT_EQ(db_error(), kDbKeyTooLong);
  // The index still stands on the old record, unchanged, after the refusal.
  EXPECT_EQ(read_current(db, by_name)[0], "disk1");
  ASSERT_EQ(db_close(db), 1);
  EXPECT_EQ(std::filesystem::file_size(dir_ + "/CAT.DB"), length_after_adds);
  EXPECT_TRUE(check_problems().empty());
  EXPECT_EQ(live_records(), 3 + added);
}

// ---- Causes -------------------------------------------------------------------------------

TEST_F(MisuseTest, FailuresFromTheHostSayWhy) {
  make_catalogue(1);
  dos_map_drive('M', dir_ + "/no-such-directory");
  db_handle db = db_open("M:\\CAT");
  EXPECT_EQ(db, nullptr);
  EXPECT_EQ(db_error(), kDbNotFound);
  // The cause names the host directory behind the drive, not only the DOS path.
  EXPECT_TRUE(contains(db_error_cause(), "no-such-directory")) << db_error_cause();

  db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db_add(db, nullptr, Values{"big", "1", std::string(33000, 'b')}.get()), -1);
  EXPECT_EQ(db_error(), kDbIo);
  EXPECT_TRUE(contains(db_error_text(db_error()), "32,767 bytes")) << db_error_text(db_error());
  // A success forgets the cause of the failure before it.
  EXPECT_EQ(db_add(db, nullptr, Values{"small", "1", ""}.get()), 1);
  EXPECT_STREQ(db_error_cause(), "");
  ASSERT_EQ(db_close(db), 1);
}

}  // namespace
}  // namespace kiv
