// smk2enc: writes one of the SMK2 writer's named fixtures.
//
//   smk2enc --fixture NAME -o FILE [--reference DIR]
//   smk2enc --list
//
// With --reference the decoded pictures (frame%04u.ppm), each track's PCM
// (track%u.pcm) and the changed rectangles (rects.txt) go into DIR, in the
// form smkdump writes them. Exit status 1 on a bad argument or a failed write.

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/writers/smk_writer.h"

int main(int argc, char** argv) {
  std::string fixture, output, reference;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--list") {
      for (const std::string& n : smk_fixture_names()) std::printf("%s\n", n.c_str());
      return 0;
    }
    if ((a == "--fixture" || a == "-o" || a == "--reference") && i + 1 < argc) {
      std::string& to = a == "--fixture" ? fixture : a == "-o" ? output : reference;
      to = argv[++i];
      continue;
    }
    std::fprintf(stderr, "usage: smk2enc --fixture NAME -o FILE [--reference DIR] | --list\n");
    return 1;
  }
  if (fixture.empty() || output.empty()) {
    std::fprintf(stderr, "usage: smk2enc --fixture NAME -o FILE [--reference DIR] | --list\n");
    return 1;
  }
  SmkVideoSource src = smk_fixture(fixture);
  if (src.width == 0) {
    std::fprintf(stderr, "smk2enc: no fixture named %s\n", fixture.c_str());
    return 1;
  }
  SmkEncoded enc = smk_encode(src);
  FILE* f = std::fopen(output.c_str(), "wb");
  bool ok = f && std::fwrite(enc.file.data(), 1, enc.file.size(), f) == enc.file.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "smk2enc: cannot write %s\n", output.c_str());
    return 1;
  }
  if (!reference.empty() && !smk_reference_write(enc, src.width, src.interlaced || src.doubled, reference)) {
    std::fprintf(stderr, "smk2enc: cannot write the reference into %s\n", reference.c_str());
    return 1;
  }
  return 0;
}
