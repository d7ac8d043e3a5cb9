// The main of every test binary: GoogleTest with one listener that puts
// back, after each test, the process state that lives for a whole program
// (the library's ambient colour and setting words, which only a program's
// start sets, and the data-file fault a run reports once) and what tests set
// by hand to stand in for an open program (the screen's size and depth), so
// that no test sees what another left behind, in any order and in one
// process.
#include <gtest/gtest.h>

#include "frontend/frontend.h"
#include "game/core/data_files.h"
#include "game/core/mem_aligned.h"
#include "game/core/object_types.h"
#include "game/core/startup.h"
#include "video/smk_player.h"
#include "zt/core/library.h"

namespace {

class FreshProcessState : public ::testing::EmptyTestEventListener {
 public:
  FreshProcessState() : library_(*zt_globals) {}

 private:
  void OnTestEnd(const ::testing::TestInfo&) override {
    screen_info = ScreenInfo{};
    data_file_fault_clear();
    zt_globals->ambientRed = library_.ambientRed;
    zt_globals->ambientGreen = library_.ambientGreen;
    zt_globals->ambientBlue = library_.ambientBlue;
    zt_globals->generalSetting1 = library_.generalSetting1;
    zt_globals->generalSetting2 = library_.generalSetting2;
    zt_globals->traceSetting = library_.traceSetting;
    zt_globals->generalSetting4 = library_.generalSetting4;
    zt_globals->generalWord5 = library_.generalWord5;
    zt_globals->generalWord6 = library_.generalWord6;
  }
  // The record as this program started with it.
  const ZtGlobals library_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // What the program's start installs.
  object_types_install();
  frontend_install();
  smk_memory_use(mem_alloc_aligned16, mem_free_aligned16);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
  return RUN_ALL_TESTS();
}
