// A writer killed at a random moment of a bulk add: the next open finds the
// state of its last commit, whole, without a rebuild.
#include "engine_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

namespace kiv {
namespace {

const Values kFields{"id", "name", "note"};

void define_indexes(db_handle db) {
  ASSERT_EQ(db_create_index(db, "ById", Values{"id"}.get()), 1);
  ASSERT_EQ(db_create_index(db, "ByName", Values{"name", "id"}.get()), 1);
}

// The writer: adds records (deleting some as it goes, so that freed space is
// reused), reports each finished add and each delete before it starts, and
// commits every so often, reporting each commit once it returned.
[[noreturn]] void writer(int out, unsigned seed) {
  db_reset();
  std::mt19937 rng(seed);
  db_handle db = db_open("T:\\CRASH");
  index_handle by_id = db ? db_get_index(db, "ById") : nullptr;
  if (!by_id) _exit(3);
  auto say = [&](const std::string& line) {
    std::string text = line + "\n";
    if (write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(5);
  };
  for (int i = 0; i < 1000000; ++i) {
    std::string id = std::to_string(i);
    std::string note(rng() % 120, static_cast<char>('a' + i % 26));
    if (db_add(db, nullptr, Values{id, "n" + std::to_string(rng() % 50), note}.get()) != 1) _exit(4);
    say("A" + id);
    if (i % 4 == 3) {
      std::string victim = std::to_string(rng() % static_cast<unsigned>(i));
      say("D" + victim);
      if (db_find(db, by_id, Values{victim}.get()) == 2 && db_delete(db, by_id) != 1) _exit(6);
    }
    if (i % 37 == 36) {
      if (db_flush(db) != 1) _exit(7);
      say("C");
    }
  }
  _exit(0);
}

class CrashTest : public EngineTest {};

TEST_F(CrashTest, KilledWriterLosesNoFinishedAdd) {
  std::mt19937 rng(20261220);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    db_reset();
    std::filesystem::remove(dir_ + "/CRASH.DB");
    std::filesystem::remove(dir_ + "/CRASH.IDX");
    db_handle db = db_create("T:\\CRASH", 0, kFields.get());
    ASSERT_NE(db, nullptr);
    define_indexes(db);
    ASSERT_EQ(db_close(db), 1);
    db_reset();

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      writer(fds[1], static_cast<unsigned>(round));
    }
    close(fds[1]);
    // The kill comes at a random moment after the first finished add, however
    // slowly a loaded machine starts the writer.
    std::string log;
    char buffer[4096];
    ssize_t n = 0;
    while (log.find('\n') == std::string::npos && (n = read(fds[0], buffer, sizeof buffer)) > 0)
      log.append(buffer, static_cast<size_t>(n));
    usleep(static_cast<useconds_t>(rng() % 60000));
    kill(pid, SIGKILL);
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) log.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself, status " << status;

    // The records at the last reported commit, and at the end of the log
    // (a commit may have been in flight at the kill).
    std::set<std::string> now, committed;
    size_t at = 0;
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string id = log.substr(at + 1, end - at - 1);
      if (log[at] == 'A') now.insert(id);
      else if (log[at] == 'D') now.erase(id);
      else committed = now;
    }

    // The next open finds the last commit, with no repair step.
    db = db_open("T:\\CRASH");
    ASSERT_NE(db, nullptr);
    std::set<std::string> listed;
    for (const std::string& id : list_field(db, db_get_index(db, "ById"), 0))
      EXPECT_TRUE(listed.insert(id).second) << "twice: " << id;
    EXPECT_TRUE(listed == committed || listed == now)
        << listed.size() << " listed, " << committed.size() << " at the last commit, " << now.size() << " at the kill";
    EXPECT_EQ(check_text(db), "");
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace kiv
