// The generated language files hold every string the game asks for. The
// string numbers are found in the game's own sources: every call of
// `language_string` is located and its argument resolved (a number, a named
// constant, a choice between two, a wrapper's callers). A call whose number
// is computed (a base plus an index, a table row) must appear in the small
// table below with the numbers it can give, so that a new call the scan
// cannot follow fails here instead of slipping by. Where a call uses the
// string as a format, the directives the string holds must be the ones its
// arguments give; every other string holds no directive.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/core/settings.h"
#include "tests/support/fixture.h"
#include "tools/writers/data_set.h"

namespace {

namespace fs = std::filesystem;

struct Source {
  std::string name;  // relative to the source tree
  std::string text;
};

std::vector<Source> game_sources() {
  std::vector<Source> out;
  for (const char* dir : {"game", "frontend", "video"}) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(THALWICK_SOURCE_DIR) / dir)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      out.push_back({fs::relative(e.path(), THALWICK_SOURCE_DIR).generic_string(), ss.str()});
    }
  }
  return out;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\n"), b = s.find_last_not_of(" \t\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return trim(out);
}

// The text between the parenthesis at `open` and its partner.
std::string bracketed(const std::string& text, size_t open, size_t* close = nullptr) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) {
      if (close) *close = i;
      return text.substr(open + 1, i - open - 1);
    }
  }
  return {};
}

// Splits at top-level commas.
std::vector<std::string> arguments(const std::string& list) {
  std::vector<std::string> out(1);
  int depth = 0;
  for (char c : list) {
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  for (auto& a : out) a = trim(a);
  return out;
}

// The value of a named integer constant (`kName = 31`) anywhere in the
// sources; -1 when there is none.
int32_t constant_value(const std::vector<Source>& sources, const std::string& name) {
  const std::regex def("\\b" + name + "\\s*=\\s*([0-9]+)\\b");
  std::smatch m;
  for (const Source& s : sources)
    if (std::regex_search(s.text, m, def)) return std::stoi(m[1]);
  return -1;
}

// A number expression the scan can follow: a literal, a named constant, or
// `condition ? a : b` of two such. False for anything else.
bool resolve(const std::vector<Source>& sources, const std::string& expr, std::set<int32_t>* out) {
  const std::string e = trim(expr);
  static const std::regex number("[0-9]+"), name("k[A-Za-z0-9_]+");
  if (std::regex_match(e, number)) {
    out->insert(std::stoi(e));
    return true;
  }
  if (std::regex_match(e, name)) {
    int32_t v = constant_value(sources, e);
    if (v < 0) return false;
    out->insert(v);
    return true;
  }
  int depth = 0;
  size_t question = std::string::npos, colon = std::string::npos;
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i] == '(') ++depth;
    if (e[i] == ')') --depth;
    if (depth == 0 && e[i] == '?' && question == std::string::npos) question = i;
    if (depth == 0 && e[i] == ':' && question != std::string::npos) colon = i;
  }
  if (question == std::string::npos || colon == std::string::npos) return false;
  return resolve(sources, e.substr(question + 1, colon - question - 1), out) &&
         resolve(sources, e.substr(colon + 1), out);
}

// Calls whose number the scan cannot follow: the file, the argument as
// written (at the `language_string` call or at a call of the wrapper that
// passes it on) and the numbers it gives. Each entry must match a call.
struct Computed {
  const char* file;
  const char* expr;
  std::vector<int32_t> numbers;
};

std::vector<int32_t> span(int32_t first, int32_t last) {
  std::vector<int32_t> v;
  for (int32_t n = first; n <= last; ++n) v.push_back(n);
  return v;
}

const std::vector<Computed>& computed_calls() {
  static const std::vector<Computed> table = {
      {"game/objects/collectable.cpp", "row->text", span(2, 29)},  // one per pickup row
      {"game/objects/human_behaviour.cpp", "texts[k]", {33, 34, 35}},
      {"game/objects/human_behaviour.cpp", "36 + k", {36, 37, 38}},
      {"game/core/player_names.cpp", "56 + team", span(56, 63)},
      {"game/core/player_names.cpp", "47 + colour", span(47, 54)},
      {"game/core/stage.cpp", "r.label", span(76, 80)},
      {"game/core/key_bindings.cpp", "180 + code - 256", span(180, 183)},
      {"game/core/weapons.cpp", "kStringDroneFirst + h->kind", {105, 106, 107}},
      {"game/core/startup.cpp", "app_startup_failure()", {68, 221}},  // no device or display
      {"game/core/game_frame.cpp", "string", {101, 102, 103, 104, 202, 213, 214}},  // the exit message
      {"frontend/frontend_pages.cpp", "132 + d", {132, 133, 134}},
      {"frontend/frontend_settings.cpp", "215 + f.device", {215, 216, 217}},
      {"frontend/frontend_settings.cpp", "135 + f.language", span(135, 139)},
      {"frontend/frontend_settings.cpp", "204 + (f.colour >= 0 && f.colour <= 8 ? f.colour : 8)", span(204, 212)},
      {"frontend/frontend_settings.cpp", "121 + i", span(121, 124)},
      {"frontend/frontend_settings.cpp", "text", {187, 188, 189, 166, 167, 164, 165, 191, 192, 193, 194, 195,
                                                  196, 197, 198}},  // the key list's action names
  };
  return table;
}

// One use of a string: where, which numbers, and the directives its caller
// gives when the string is its format ("" for plain text).
struct Use {
  std::string where;
  std::set<int32_t> numbers;
  bool format = false;
  std::string directives;
};

// The directives a format call gives: text_format takes strings only (the
// non-null ones count); snprintf's argument is a string when it is a
// language string or a literal, else a number.
std::string directives_of(const std::string& function, const std::vector<std::string>& rest) {
  std::string d;
  for (const std::string& a : rest) {
    if (function == "text_format") {
      if (a != "nullptr") d += "%s";
    } else {
      d += a.find("language_string(") != std::string::npos || (!a.empty() && a[0] == '"') ? "%s" : "%d";
    }
  }
  return d;
}

// The directives in a text, in order ("%%" is a plain percent sign).
std::string directives_in(const std::string& text) {
  std::string d;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (text[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && std::strchr("-+ #0123456789.*l", text[j])) ++j;
    if (j < text.size()) d += std::string("%") + text[j];
    i = j;
  }
  return d;
}

struct Scan {
  std::vector<Use> uses;
  std::vector<std::string> unresolved;
  std::set<std::string> computed_matched;
};

// Finds the calls of `callee` in a source and gives each call's argument
// text at `index`, the start of the call and its whole argument list.
struct Call {
  size_t at;
  std::vector<std::string> args;
};
std::vector<Call> calls_of(const std::string& text, const std::string& callee) {
  std::vector<Call> out;
  const std::regex call("\\b" + callee + "\\s*\\(");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
    size_t open = static_cast<size_t>(it->position() + it->length() - 1);
    // A definition or declaration (a type before the name) is not a call.
    size_t before = static_cast<size_t>(it->position());
    size_t line = text.rfind('\n', before);
    std::string lead = text.substr(line == std::string::npos ? 0 : line + 1, before - (line + 1));
    if (std::regex_search(lead, std::regex("(char\\*|void|auto|int32_t|bool)\\s*$"))) continue;
    out.push_back({before, arguments(bracketed(text, open))});
  }
  return out;
}

// The name of the enclosing function's int parameter that `expr` names, or
// "" when expr is not one: then the wrapper's name.
std::string wrapper_of(const std::string& text, size_t at, const std::string& expr) {
  // The nearest preceding "name(... int32_t expr ...)" header.
  const std::regex header("([A-Za-z_][A-Za-z0-9_]*)\\s*=?\\s*(\\[&\\])?\\s*\\(([^()]*\\bint32_t\\s+" + expr +
                          "\\b[^()]*)\\)\\s*(->\\s*[a-z]+\\s*)?\\{");
  std::string head = text.substr(0, at);
  std::smatch m, last;
  bool found = false;
  for (auto it = std::sregex_iterator(head.begin(), head.end(), header); it != std::sregex_iterator(); ++it) {
    last = *it;
    found = true;
  }
  if (!found) return {};
  // Which argument position the parameter takes.
  std::vector<std::string> params = arguments(last[3]);
  for (size_t i = 0; i < params.size(); ++i)
    if (std::regex_search(params[i], std::regex("\\b" + expr + "\\b"))) return std::string(last[1]) + "#" + std::to_string(i);
  return {};
}

Scan scan_once() {
  const std::vector<Source> sources = game_sources();
  Scan scan;
  const auto computed = [&](const std::string& file, const std::string& expr, std::set<int32_t>* out) {
    for (const Computed& c : computed_calls()) {
      if (file != c.file || squeeze(expr) != c.expr) continue;
      out->insert(c.numbers.begin(), c.numbers.end());
      scan.computed_matched.insert(std::string(c.file) + ": " + c.expr);
      return true;
    }
    return false;
  };
  for (const Source& s : sources) {
    for (const Call& call : calls_of(s.text, "language_string")) {
      if (call.args.size() != 1) continue;
      const std::string expr = call.args[0];
      const std::string where = s.name + ": language_string(" + squeeze(expr) + ")";
      Use use{where, {}, false, ""};
      if (!resolve(sources, expr, &use.numbers) && !computed(s.name, expr, &use.numbers)) {
        // A wrapper passing its parameter on: follow the wrapper's callers.
        std::string w = wrapper_of(s.text, call.at, trim(expr));
        if (w.empty()) {
          scan.unresolved.push_back(where);
          continue;
        }
        const std::string name = w.substr(0, w.find('#'));
        const size_t index = std::stoul(w.substr(w.find('#') + 1));
        for (const Call& outer : calls_of(s.text, name)) {
          if (index >= outer.args.size()) continue;
          const std::string& a = outer.args[index];
          if (!resolve(sources, a, &use.numbers) && !computed(s.name, a, &use.numbers))
            scan.unresolved.push_back(s.name + ": " + name + "(... " + squeeze(a) + " ...)");
        }
      }
      // The string as a format: the call is the third argument of snprintf
      // or text_format.
      const size_t line_start = s.text.rfind(';', call.at);
      const std::string before = s.text.substr(line_start == std::string::npos ? 0 : line_start, call.at - line_start);
      std::smatch m;
      if (std::regex_search(before, m, std::regex("\\b(snprintf|text_format)\\s*\\(([^;]*)$"))) {
        const std::string function = m[1];
        size_t open = static_cast<size_t>(line_start + m.position(1) + m.length(1));
        while (s.text[open] != '(') ++open;
        std::vector<std::string> args = arguments(bracketed(s.text, open));
        if (args.size() >= 3 && args[2].find("language_string(") == 0 &&
            squeeze(bracketed(args[2], args[2].find('('))) == squeeze(expr)) {
          use.format = true;
          use.directives = directives_of(function, {args.begin() + 3, args.end()});
        }
      }
      scan.uses.push_back(use);
    }
  }
  return scan;
}

// The sources do not change while the tests run: one scan serves them all.
const Scan& scan_sources() {
  static const Scan scan = scan_once();
  return scan;
}

class LanguageFiles : public ZtTest {
 protected:
  void TearDown() override {
    language_free();
    ZtTest::TearDown();
  }
};

TEST_F(LanguageFiles, TheScanFollowsEveryCallOfTheGame) {
  const Scan& scan = scan_sources();
  EXPECT_GT(scan.uses.size(), 60u) << "the scan found too few calls to be reading the sources";
  for (const std::string& u : scan.unresolved) ADD_FAILURE() << "a string number the scan cannot follow: " << u;
  for (const Computed& c : computed_calls()) {
    const std::string key = std::string(c.file) + ": " + c.expr;
    EXPECT_TRUE(scan.computed_matched.count(key)) << "no call gives " << key;
  }
}

TEST_F(LanguageFiles, EveryLanguageWrittenHoldsEveryStringWithItsCallersDirectives) {
  bool english = false;
  for (const DataSetStep* step = data_set_steps; step != data_set_steps + data_set_step_count; ++step)
    if (std::string(step->name) == "language texts") english = step->write(dir_);
  ASSERT_TRUE(english);
  const Scan& scan = scan_sources();
  const char* files[5] = {"english.rez", "french.rez", "german.rez", "italian.rez", "spanish.rez"};
  int32_t checked = 0;
  for (int32_t language = 1; language <= 5; ++language) {
    if (!fs::exists(path(files[language - 1]))) continue;
    SCOPED_TRACE(files[language - 1]);
    ASSERT_EQ(language_load(language), language);
    ++checked;
    for (const Use& u : scan.uses)
      for (int32_t n : u.numbers) {
        const std::string text = language_string(n);
        EXPECT_FALSE(text.empty()) << "string " << n << " is missing, asked for by " << u.where;
        const std::string want = u.format ? u.directives : "";
        EXPECT_EQ(directives_in(text), want) << "string " << n << " \"" << text << "\" at " << u.where;
      }
  }
  EXPECT_GE(checked, 1);
}

// The scan itself on the cases it must tell apart.
TEST(LanguageScan, DirectivesAndResolution) {
  EXPECT_EQ(directives_in("%d %s home, 100%% sure"), "%d%s");
  EXPECT_EQ(directives_in("%2d. %.*d"), "%d%d");
  EXPECT_EQ(directives_of("text_format", {"v", "nullptr"}), "%s");
  EXPECT_EQ(directives_of("snprintf", {"count", "language_string(count == 1 ? 45 : 46)"}), "%d%s");
  std::set<int32_t> n;
  const std::vector<Source> src = {{"a.cpp", "enum { kStringWave = 31 };"}};
  EXPECT_TRUE(resolve(src, "x ? kStringWave : 230", &n));
  EXPECT_EQ(n, (std::set<int32_t>{31, 230}));
  EXPECT_FALSE(resolve(src, "36 + k", &n));
}

}  // namespace
