/*
 * Runs a fixed table of writer steps against one directory and gathers their failures.
 * data_set_write makes the directory, then calls the entries in table order and goes on past a
 * failed one, so one run reports every step that failed. A step returns only a bool; the reason
 * for a failure travels in errno.
 */
#include "tools/writers/data_set.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/writers/language_writer.h"
#include "tools/writers/level_data.h"
#include "tools/writers/map_writer.h"
#include "tools/writers/smk_writer.h"
#include "tools/writers/sound_writer.h"
#include "tools/writers/title_writer.h"

namespace {

bool write_language(const std::string& dir) {
  return data_file_write(dir, "english.rez", language_text(language_texts_english()));
}

}  // namespace

const DataSetStep data_set_steps[] = {
    {"language texts", write_language},
    // levels: palettes, world textures, terrain, level descriptions,
    // briefings, loading pictures, HUD placeholders, model sets.
    {"palettes", level_data_write_palettes},
    {"world textures", level_data_write_textures},
    {"terrain", level_data_write_terrain},
    {"level descriptions", level_data_write_levels},
    {"briefings", level_data_write_briefings},
    {"loading pictures", level_data_write_static},
    {"overlays", level_data_write_overlays},
    {"model sets", level_data_write_geometry},
    // sound: sample banks, the stage screen files, the sound kit's driver file.
    {"sound banks", sound_data_write_banks},
    {"stage files", sound_data_write_stage},
    {"sound driver file", sound_data_write_dig_ini},
    {"map screen files", map_data_write},
    // video: the intro, cut-scene and closing videos in video\english.
    {"videos", smk_write_game_videos},
    {"title data", title_data_write},
};
// Taken from the array itself, so a new entry is run without a second edit.
const int data_set_step_count = static_cast<int>(sizeof data_set_steps / sizeof data_set_steps[0]);

bool data_file_write(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is tested first so that the file is closed even after a short write; it also flushes,
  // so a full disk may show only here.
  return std::fclose(f) == 0 && written;
}

bool data_set_write(const std::string& dir, std::vector<std::string>* problems) {
  std::error_code ec;
  // With ec passed, failures come back as codes; a directory that already exists is no error.
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    // Nothing can be written: one problem, not one per step.
    if (problems) problems->push_back("cannot make the directory " + dir + (ec ? ": " + ec.message() : ""));
    return false;
  }
  bool ok = true;
  for (int i = 0; i < data_set_step_count; ++i) {
    // Calls that succeed need not clear errno, so an old value could pass for this step's reason.
    errno = 0;
    if (!data_set_steps[i].write(dir)) {
      ok = false;
      // Copied before the message is built, as allocations there may change errno.
      const int why = errno;
      if (problems)
        problems->push_back(std::string("could not write the ") + data_set_steps[i].name + " into " + dir +
                            (why ? std::string(": ") + std::strerror(why) : std::string()));
    }
  }
  return ok;
}
