// The game's data set, written from code alone into a directory: every file
// the program reads, laid out as it expects. datagen runs it; the game
// fixture of the tests runs the same steps.
#pragma once

#include <string>
#include <vector>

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
// others still run) or dir cannot be made (then none runs). `problems` (may
// be null) receives one line for each: the directory, or the step's name
// and, where the system gave one, the reason.
bool data_set_write(const std::string& dir, std::vector<std::string>* problems = nullptr);

// Writes bytes to dir/name; false when the file cannot be written whole.
bool data_file_write(const std::string& dir, const std::string& name, const std::string& bytes);
