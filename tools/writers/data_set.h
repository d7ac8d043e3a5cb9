// The game's data set, written from code alone into a directory: every file
// the program reads, laid out as it expects. datagen runs it; the game
// fixture of the tests runs the same steps.
#pragma once

#include <string>

// One writer step: writes its files into dir (made already); false when a
// write failed.
struct DataSetStep {
  const char* name;
  bool (*write)(const std::string& dir);
};

// The steps in the order they run. Add a data file by adding a step here.
extern const DataSetStep data_set_steps[];
extern const int data_set_step_count;

// Makes dir when missing and runs every step; false when any failed (the
// others still run). `failed` (may be null) receives the failed step names.
bool data_set_write(const std::string& dir, std::string* failed = nullptr);

// Writes bytes to dir/name; false when the file cannot be written whole.
bool data_file_write(const std::string& dir, const std::string& name, const std::string& bytes);
