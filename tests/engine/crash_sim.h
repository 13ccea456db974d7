// A crash simulator over the engine's file layer: records every change it
// makes to the host, then rebuilds the files as a crash after any prefix of
// those changes would leave them. A process kill keeps every write made; a
// power cut keeps those a sync of their file made durable and any subset of
// the others. Directory changes are kept in order (the journal syncs its
// directory before a file it guards is touched).
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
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

  // The files after the first n changes; with `lose`, a power cut's: each
  // write not yet synced is kept or lost at random.
  FileImages after(size_t n, std::mt19937* lose) const {
    std::vector<bool> durable(n, lose == nullptr);
    if (lose) {
      std::map<std::string, size_t> last_sync;
      for (size_t i = 0; i < n; ++i)
        if (ops_[i].kind == FileTraceOp::kSync) last_sync[sim_name(ops_[i].path)] = i;
      for (size_t i = 0; i < n; ++i) {
        auto it = last_sync.find(sim_name(ops_[i].path));
        bool synced = it != last_sync.end() && it->second > i;
        bool data = ops_[i].kind == FileTraceOp::kWrite || ops_[i].kind == FileTraceOp::kSetLength;
        durable[i] = !data || synced || (*lose)() % 2 == 0;
      }
    }
    FileImages files = base_;
    for (size_t i = 0; i < n; ++i) {
      if (!durable[i]) continue;
      const FileTraceOp& op = ops_[i];
      std::string name = sim_name(op.path);
      switch (op.kind) {
        case FileTraceOp::kCreate: files[name].clear(); break;
        case FileTraceOp::kWrite: {
          std::vector<uint8_t>& f = files[name];
          if (f.size() < op.offset + op.bytes.size()) f.resize(op.offset + op.bytes.size());
          std::copy(op.bytes.begin(), op.bytes.end(), f.begin() + op.offset);
          break;
        }
        case FileTraceOp::kSetLength: files[name].resize(op.offset); break;
        case FileTraceOp::kDelete: files.erase(name); break;
        case FileTraceOp::kRename: {
          auto it = files.find(name);
          if (it == files.end()) break;
          std::vector<uint8_t> bytes = std::move(it->second);
          files.erase(it);
          files[sim_name(op.to)] = std::move(bytes);
          break;
        }
        default: break;
      }
    }
    return files;
  }

 private:
  FileImages base_;
  std::vector<FileTraceOp> ops_;
};

}  // namespace kiv
