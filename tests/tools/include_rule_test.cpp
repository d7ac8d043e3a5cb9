// The layers of the game's sources, read off their include lines: the game
// core and the network name no object type but through the record headers
// of the records they read (the type list alone names every type), and no
// front end or tool; a record header brings no behaviour of its type with
// it; the player's side reads the creatures only through their records; the
// video player sits below the game.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Include {
  std::string file;    // the including file, relative to the source tree
  std::string header;  // what it includes, as written between the quotes
};

// Every quoted include of the .cpp and .h files in a folder (not below it).
std::vector<Include> includes_of(const std::string& folder) {
  std::vector<Include> out;
  for (const auto& e : fs::directory_iterator(fs::path(THALWICK_SOURCE_DIR) / folder)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(e.path());
    const std::string file = fs::relative(e.path(), THALWICK_SOURCE_DIR).generic_string();
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("#include \"");
      if (at == std::string::npos || line.find_first_not_of(" \t") != at) continue;
      const size_t start = at + 10, end = line.find('"', start);
      if (end != std::string::npos) out.push_back({file, line.substr(start, end - start)});
    }
  }
  return out;
}

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool is_record_header(const std::string& header) {
  const std::string tail = "_record.h";
  return header.size() > tail.size() && header.compare(header.size() - tail.size(), tail.size(), tail) == 0;
}

bool is_type_header(const std::string& header) {
  return starts(header, "game/objects/") || starts(header, "game/creatures/");
}

// The includes of the folders that break the rule: one line each.
std::vector<std::string> breaches(const std::vector<std::string>& folders,
                                  const std::function<bool(const Include&)>& allowed) {
  std::vector<std::string> out;
  for (const std::string& folder : folders)
    for (const Include& i : includes_of(folder))
      if (!allowed(i)) out.push_back(i.file + " includes " + i.header);
  return out;
}

TEST(IncludeRule, TheGameCoreAndTheNetworkReadTypesOnlyThroughTheirRecords) {
  const auto bad = breaches({"game/core", "game/net"}, [](const Include& i) {
    if (starts(i.header, "frontend/") || starts(i.header, "tools/")) return false;
    if (i.file == "game/core/object_types.cpp") return true;
    return !is_type_header(i.header) || is_record_header(i.header);
  });
  EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
}

TEST(IncludeRule, ARecordHeaderBringsOnlyRecordsTheCoreAndTheLibrary) {
  std::vector<std::string> bad;
  for (const char* folder : {"game/objects", "game/creatures"})
    for (const Include& i : includes_of(folder)) {
      if (!is_record_header(i.file)) continue;
      const bool ok = is_record_header(i.header) || starts(i.header, "zt/") ||
                      (starts(i.header, "game/core/") && i.header != "game/core/object_types.h");
      if (!ok) bad.push_back(i.file + " includes " + i.header);
    }
  EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
}

TEST(IncludeRule, ThePlayersSideReadsTheCreaturesOnlyThroughTheirRecords) {
  const auto bad = breaches({"game/objects"}, [](const Include& i) {
    return !starts(i.header, "game/creatures/") || is_record_header(i.header);
  });
  EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
}

TEST(IncludeRule, TheVideoPlayerAndTheImageWritersNameNoGameFrontEndOrTool) {
  const auto bad = breaches({"video", "image"}, [](const Include& i) {
    return !starts(i.header, "game/") && !starts(i.header, "frontend/") && !starts(i.header, "tools/");
  });
  EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
}

// The scan itself: it sees the includes that are there.
TEST(IncludeRule, TheScanFindsTheTypeListsIncludes) {
  int32_t type_headers = 0;
  for (const Include& i : includes_of("game/core"))
    if (i.file == "game/core/object_types.cpp" && is_type_header(i.header) && !is_record_header(i.header))
      ++type_headers;
  EXPECT_GE(type_headers, 15);
}

}  // namespace
