// A tiny world built in code for the world, collision and game-frame tests:
// the library open on the null device (ZtTest), every pool set up and reset,
// a flat grid (with an optional hill), and helpers that place stub objects,
// box-volume structures and hoops. Teardown destroys the pools so that the
// fixture's pool check sees every frame matrix freed.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/collision.h"
#include "tests/support/fixture.h"

struct GameObject;
struct PlayerCraft;
struct Structure;
struct ZtMatrix;

class WorldTest : public ZtTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Every corner height of the grid (border included).
  static void flat(float height);
  // Raises the corner (row, column) to a height.
  static void hill(int32_t row, int32_t column, float height);
  // Puts an object at a position with a state (through its set_state slot)
  // and links it into the cell under it.
  static void place(GameObject* object, float x, float y, float z, int32_t state);
  // The player craft n in state 2 at a position, with health 100 and fuel 1.
  static PlayerCraft* craft_at(int32_t n, float x, float y, float z);
  // A structure record of a type bit in state 1 at (x, 0, z) with one box
  // volume (-half, 0, -half)..(half, top, half) in its own frame.
  Structure* box_structure(int32_t index, uint32_t type, float x, float z, float half, float top);
  // Five hoop buildings registered in the level's hoop list, state 4.
  void five_hoops(float z);
  // What a forged save could make of the last worker: live at (x, y, z) in
  // the cell there, its type word a building's, and its own bytes where a
  // Structure keeps its world box holding a box round the point. A reader
  // that took it for a Structure would read on past the worker pool.
  static GameObject* structure_impostor(float x, float y, float z);

 private:
  std::vector<ZtMatrix*> inverse_frames_;
  std::vector<CollisionVolume*> volumes_;
};
