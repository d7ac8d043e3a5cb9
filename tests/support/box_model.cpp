#include "tests/support/box_model.h"

#include <cstdint>

#include "zt/core/builder.h"

ZtClump* test_box_model(const ZtVector& lo, const ZtVector& hi, float red, float green, float blue, float ambient,
                        float diffuse) {
  ZtClump* box = nullptr;
  ZtModelBegin();
  ZtClumpBegin();
  ZtBuildColor(red, green, blue);
  ZtBuildSurface(ambient, diffuse, 0.0f);
  // Vertex i + 1 takes hi on x, y and z by bits 0, 1 and 2 of i.
  for (int32_t i = 0; i < 8; ++i) ZtBuildVertex(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
  ZtBuildQuad(1, 5, 7, 3);
  ZtBuildQuad(2, 4, 8, 6);
  ZtBuildQuad(1, 2, 6, 5);
  ZtBuildQuad(3, 7, 8, 4);
  ZtBuildQuad(1, 3, 4, 2);
  ZtBuildQuad(5, 6, 8, 7);
  ZtClumpEnd(&box);
  ZtModelEnd();
  return box;
}
