// The Database Utilities: building the index file or the data file anew,
// creating and destroying the catalogue.
#pragma once

namespace kiv {

// Throws the index file away and builds the twelve indexes again. 0 or -1.
[[nodiscard]] int catalog_reindex();
// Copies the catalogue into a new data file in physical order and puts it in
// the old one's place. 1 done (the index file must then be built anew), 0 the
// copy failed (nothing changed), -1 putting it in place failed.
[[nodiscard]] int catalog_rebuild_data();

void util_create_index_file();
int util_rebuild_data_file();  // 0, or -1 when it failed
void util_create_catalog();
void util_destroy_catalog();

// The fixed texts of the windows the utilities show.
void write_utility_window_texts();

}  // namespace kiv
