// datagen's command line as a user meets it: usage on --help, one line per
// problem and the usage on a command line it cannot use, one line per file
// it could not write, and never the game's banner.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

class Datagen : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/thalwick-datagen-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "scratch");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // datagen with the arguments (each quoted for the shell) in the scratch
  // directory, its standard output and error kept apart.
  Outcome run(const std::vector<std::string>& args) {
    // What datagen leaves allocated at its exit is not these tests' business
    // (the sanitizer build would report it with status 1).
    std::string command = "cd '" + (dir_ / "scratch").string() + "' && ASAN_OPTIONS=detect_leaks=0 '" THALWICK_DATAGEN "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >'" + (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() + "'";
    Outcome r;
    const int status = std::system(command.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir_ / "out");
    r.err = slurp(dir_ / "err");
    return r;
  }
  // What the scratch directory holds.
  std::vector<std::string> scratch() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "scratch")) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path dir_;
};

constexpr char kUsageFirstLine[] = "usage: datagen DIR";

TEST_F(Datagen, HelpPrintsTheUsageAndWritesNothing) {
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    const Outcome r = run({help});
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(lines_of(r.out)[0], kUsageFirstLine);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(scratch().empty()) << "a data set was written";
  }
}

TEST_F(Datagen, ACommandLineItCannotUseIsRefusedWithTheUsage) {
  const std::string usage = run({"--help"}).out;
  ASSERT_EQ(lines_of(usage)[0], kUsageFirstLine);
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{}, "datagen: no directory given"},
      {{"--hlep"}, "datagen: unknown option --hlep"},
      {{"-x", "data"}, "datagen: unknown option -x"},
      {{"a", "b"}, "datagen: one directory only, not a and b"},
      {{""}, "datagen: the directory's name is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "") << "nothing on standard output";
    EXPECT_EQ(r.err, c.line + "\n" + usage);
    EXPECT_TRUE(scratch().empty()) << "a data set was written";
  }
}

// A whole run says nothing: the demos are recorded by starting the game,
// whose banner does not reach datagen's output. "--" lets a directory's name
// begin with a dash.
TEST_F(Datagen, AWholeRunWritesTheSetAndPrintsNothing) {
  const Outcome r = run({"--", "-set"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  for (const char* name : {"LEVEL.ZTB", "GEOMETRY.ZTB", "english.rez", "english/BRIEF.ZTB", "demo01.sav", "demo04.sav"})
    EXPECT_TRUE(fs::is_regular_file(dir_ / "scratch" / "-set" / name)) << name;
}

// Each problem is one line: each step that could not write its files, or
// the one directory that could not be made (and then nothing else).
TEST_F(Datagen, EachProblemIsOneLine) {
  // A file where the language's folder and the video folder belong.
  fs::create_directories(dir_ / "scratch" / "set");
  std::ofstream(dir_ / "scratch" / "set" / "english") << "x";
  std::ofstream(dir_ / "scratch" / "set" / "video") << "x";
  Outcome r = run({"set"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> lines = lines_of(r.err);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("datagen: could not write the ", 0), 0u) << line;
    EXPECT_NE(line.find(" into set: Not a directory"), std::string::npos) << line;
  }
  for (const char* step : {"briefings", "videos"})
    EXPECT_NE(r.err.find(std::string("could not write the ") + step + " into set"), std::string::npos) << step;
  EXPECT_EQ(r.err.find("demos"), std::string::npos) << "demos recorded from an incomplete set";

  std::ofstream(dir_ / "scratch" / "plain") << "x";
  r = run({"plain"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
  EXPECT_EQ(lines_of(r.err)[0].rfind("datagen: cannot make the directory plain", 0), 0u) << r.err;
}

}  // namespace
