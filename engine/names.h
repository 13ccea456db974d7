// Canonical file names of databases: the data and index file names, also used
// to decide whether two database names denote the same database.
#pragma once

#include <string>

namespace kiv {

constexpr int kFileNameLimit = 78;

// Drive, absolute directory, base name and given extension, upper case, of at
// most `limit` characters; false when the name breaks a rule or a limit.
bool canonical_name(const std::string& name, std::string& out, int limit = kFileNameLimit);
bool data_file_name(const std::string& name, std::string& out, int limit = kFileNameLimit);
bool index_file_name(const std::string& name, std::string& out, int limit = kFileNameLimit);

// Buffer forms: the caller's '/' characters become '\' in place; the name
// with its NUL must fit in `size` bytes. kDbSuccess or kDbFailure.
int data_file_name(char* name, char* buffer, int size);
int index_file_name(char* name, char* buffer, int size);

}  // namespace kiv
