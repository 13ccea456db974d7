// A crash simulator over the engine's file layer: records every change it
// makes to the host, then replays them one at a time, giving the files as a
// crash right after each would leave them. A process kill keeps every change
// made; a power cut keeps what a sync of its file made durable and any part
// of the rest, sector by sector. Directory changes are kept in order (the
// journal syncs its directory before a file it guards is touched).
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fileio.h"

namespace kiv {

using FileImages = std::map<std::string, std::vector<uint8_t>>;

inline std::string sim_name(const std::string& dos_path) { return dos_path.substr(dos_path.find_last_of("\\:") + 1); }

inline FileImages sim_read_dir(const std::string& dir) {
  FileImages files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return files;
}

inline void sim_write_dir(const FileImages& files, const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : files) {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// Tells which files of a state its check can see; null: all of them.
using SimMatters = std::function<bool(const FileImages&, const std::string& name)>;

// Equal files, equal hashes: a state met before need not be opened again.
inline size_t sim_hash(const FileImages& files, const SimMatters& matters = nullptr) {
  size_t h = 0;
  for (const auto& [name, bytes] : files) {
    if (matters && !matters(files, name)) continue;
    h = h * 1000003u ^ std::hash<std::string>{}(name);
    h = h * 1000003u ^
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return h;
}

// Walks the recorded changes in order. Files are followed by identity, so a
// sync made before a rename still holds for the renamed file.
class CrashReplay {
 public:
  static constexpr uint32_t kSector = 512;

  CrashReplay(const FileImages& base, const std::vector<FileTraceOp>& ops) : ops_(ops) {
    for (const auto& [name, bytes] : base) {
      names_[name] = nodes_.size();
      nodes_.push_back({bytes, bytes, {}});
    }
  }
  size_t position() const { return at_; }
  bool at_end() const { return at_ >= ops_.size(); }
  const FileTraceOp& next_op() const { return ops_[at_]; }

  void step() {
    const FileTraceOp& op = ops_[at_];
    const std::string name = sim_name(op.path);
    switch (op.kind) {
      case FileTraceOp::kCreate: {
        auto it = names_.find(name);
        if (it == names_.end()) {
          names_[name] = nodes_.size();
          nodes_.push_back({});
        } else {
          // An existing file cut to nothing: lost in a power cut like any write.
          nodes_[it->second].now.clear();
          nodes_[it->second].pending.push_back(at_);
        }
        break;
      }
      case FileTraceOp::kWrite: {
        Node& n = node(name);
        put(n.now, op, 0, static_cast<uint32_t>(op.bytes.size()));
        n.pending.push_back(at_);
        break;
      }
      case FileTraceOp::kSetLength: {
        Node& n = node(name);
        n.now.resize(op.offset);
        n.pending.push_back(at_);
        break;
      }
      case FileTraceOp::kDelete: names_.erase(name); break;
      case FileTraceOp::kRename: {
        auto it = names_.find(name);
        if (it == names_.end()) break;
        size_t id = it->second;
        names_.erase(it);
        names_[sim_name(op.to)] = id;
        break;
      }
      case FileTraceOp::kSync: {
        Node& n = node(name);
        n.durable = n.now;
        n.pending.clear();
        break;
      }
      case FileTraceOp::kSyncDirectory: break;
    }
    ++at_;
  }

  // Whether a power cut now could lose anything.
  bool unsynced() const {
    for (const auto& [name, id] : names_)
      if (!nodes_[id].pending.empty()) return true;
    return false;
  }

  // The files as a kill now leaves them.
  FileImages killed() const {
    FileImages files;
    for (const auto& [name, id] : names_) files[name] = nodes_[id].now;
    return files;
  }

  // The files as a power cut now leaves them: without rng every change since
  // its file's last sync is lost; with it, each sector of such a write (and
  // each cut) is kept or lost at random.
  FileImages power_cut(std::mt19937* rng) const {
    FileImages files;
    for (const auto& [name, id] : names_) {
      const Node& n = nodes_[id];
      std::vector<uint8_t> bytes = n.durable;
      if (rng) {
        for (size_t i : n.pending) {
          const FileTraceOp& op = ops_[i];
          if (op.kind == FileTraceOp::kWrite) {
            for (uint32_t from = 0; from < op.bytes.size();) {
              uint32_t sector_end = (op.offset + from) / kSector * kSector + kSector;
              uint32_t to = std::min<uint32_t>(static_cast<uint32_t>(op.bytes.size()), sector_end - op.offset);
              if ((*rng)() % 2) put(bytes, op, from, to);
              from = to;
            }
          } else if ((*rng)() % 2) {
            bytes.resize(op.kind == FileTraceOp::kSetLength ? op.offset : 0);
          }
        }
      }
      files[name] = std::move(bytes);
    }
    return files;
  }

 private:
  struct Node {
    std::vector<uint8_t> now;      // what a kill leaves
    std::vector<uint8_t> durable;  // what the last sync made safe
    std::vector<size_t> pending;   // changes since then
  };
  Node& node(const std::string& name) {
    auto it = names_.find(name);
    if (it != names_.end()) return nodes_[it->second];
    names_[name] = nodes_.size();
    nodes_.push_back({});
    return nodes_.back();
  }
  static void put(std::vector<uint8_t>& f, const FileTraceOp& op, uint32_t from, uint32_t to) {
    if (f.size() < op.offset + to) f.resize(op.offset + to);
    std::copy(op.bytes.begin() + from, op.bytes.begin() + to, f.begin() + op.offset + from);
  }

  const std::vector<FileTraceOp>& ops_;
  std::vector<Node> nodes_;
  std::map<std::string, size_t> names_;
  size_t at_ = 0;
};

// Records every change the engine's file layer makes from start to stop.
class CrashSim {
 public:
  void start(const std::string& dir) {
    base_ = sim_read_dir(dir);
    ops_.clear();
    file_state().trace = &ops_;
  }
  void stop() { file_state().trace = nullptr; }
  size_t size() const { return ops_.size(); }
  const std::vector<FileTraceOp>& ops() const { return ops_; }
  const FileImages& base() const { return base_; }
  CrashReplay replay() const { return CrashReplay(base_, ops_); }

 private:
  FileImages base_;
  std::vector<FileTraceOp> ops_;
};

struct CrashTally {
  size_t points = 0;  // crash points tried: kills and power cuts
  size_t opened = 0;  // distinct states among them, each opened and checked
  size_t failed = 0;  // states that failed their check
};

// Tries the crash points of a recorded run: a kill after each change n
// (n = 0 .. size) and, wherever a write still waits for a sync, a power cut
// losing all of those and `random_cuts` losing some, sector by sector.
// `era(n)` names what n allows (how many durable points it is past); a state
// met before in the same era (equal in the files that `matters` names) is
// counted, not checked again. `take(n)` picks the points (every one when
// null). `check(files, n, what)` answers false on a failure; the walk stops
// after `max_failures` of them.
inline CrashTally crash_walk(const CrashSim& sim, uint32_t seed, int random_cuts,
                             const std::function<size_t(size_t)>& era, const std::function<bool(size_t)>& take,
                             const std::function<bool(const FileImages&, size_t, const std::string&)>& check,
                             size_t max_failures = 1, const SimMatters& matters = nullptr) {
  CrashTally tally;
  std::mt19937 rng(seed);
  std::set<std::pair<size_t, size_t>> seen;
  auto try_state = [&](const FileImages& files, size_t n, const std::string& what) {
    ++tally.points;
    if (!seen.insert({sim_hash(files, matters), era(n)}).second) return;
    ++tally.opened;
    if (!check(files, n, what)) ++tally.failed;
  };
  CrashReplay replay = sim.replay();
  for (size_t n = 0;; ++n) {
    if (!take || take(n)) {
      try_state(replay.killed(), n, "killed after change " + std::to_string(n));
      if (replay.unsynced()) {
        try_state(replay.power_cut(nullptr), n, "power cut after change " + std::to_string(n) + ", unsynced lost");
        for (int cut = 0; cut < random_cuts; ++cut)
          try_state(replay.power_cut(&rng), n,
                    "power cut after change " + std::to_string(n) + ", some unsynced lost (seed " +
                        std::to_string(seed) + ")");
      }
    }
    if (tally.failed >= max_failures || replay.at_end()) break;
    replay.step();
  }
  return tally;
}

}  // namespace kiv
