#include "frontend/frontend_layout.h"

#include "zt/core/matrix.h"

// Two rows of four over the backdrop, 2.4 in front of the camera.
const FrontendPagePlace frontend_page_places[8] = {
    {{-1.65f, 0.62f, -1.4f}, {0.85f, 0.25f, 0.20f}}, {{-0.55f, 0.62f, -1.4f}, {0.25f, 0.55f, 0.85f}},
    {{0.55f, 0.62f, -1.4f}, {0.30f, 0.75f, 0.30f}},  {{1.65f, 0.62f, -1.4f}, {0.85f, 0.75f, 0.20f}},
    {{-1.65f, -0.62f, -1.4f}, {0.60f, 0.30f, 0.80f}}, {{-0.55f, -0.62f, -1.4f}, {0.20f, 0.75f, 0.75f}},
    {{0.55f, -0.62f, -1.4f}, {0.90f, 0.50f, 0.20f}},  {{1.65f, -0.62f, -1.4f}, {0.60f, 0.60f, 0.60f}},
};

namespace {

constexpr float kRed[3] = {0.85f, 0.20f, 0.15f};
constexpr float kGreen[3] = {0.20f, 0.75f, 0.25f};
constexpr float kBlue[3] = {0.25f, 0.40f, 0.90f};
constexpr float kYellow[3] = {0.90f, 0.80f, 0.20f};
constexpr float kGrey[3] = {0.60f, 0.60f, 0.65f};
constexpr float kWhite[3] = {0.90f, 0.90f, 0.90f};

#define C3(c) {c[0], c[1], c[2]}

// Page 0: three difficulty buttons on the dial's rim, then the start button.
const FrontendItemPlace kPage0[] = {
    {0, 0, -0.3f, {0.228f, 0.114f, 0.057f}, C3(kGreen), kItemOnDial, 0},
    {0, 0, -0.3f, {0.228f, 0.114f, 0.057f}, C3(kYellow), kItemOnDial, 0},
    {0, 0, -0.3f, {0.228f, 0.114f, 0.057f}, C3(kRed), kItemOnDial, 0},
    {0, -0.4085f, -0.06f, {0.304f, 0.095f, 0.038f}, C3(kBlue), kItemOnPage, 0},
};
// Page 1: save and load (the slots are built in code).
const FrontendItemPlace kPage1[] = {
    {-0.228f, -0.4085f, -0.06f, {0.266f, 0.095f, 0.038f}, C3(kGreen), kItemOnPage, 0},
    {0.228f, -0.4085f, -0.06f, {0.266f, 0.095f, 0.038f}, C3(kBlue), kItemOnPage, 0},
};
// Page 2: keyboard, joystick, mouse on the dial; key list and calibrate.
const FrontendItemPlace kPage2[] = {
    {0, 0, -0.3f, {0.304f, 0.057f, 0.133f}, C3(kGrey), kItemOnDial, 0},
    {0, 0, -0.3f, {0.171f, 0.057f, 0.171f}, C3(kRed), kItemOnDial, 1},
    {0, 0, -0.3f, {0.095f, 0.057f, 0.152f}, C3(kWhite), kItemOnDial, 0},
    {0.228f, -0.4465f, -0.06f, {0.228f, 0.076f, 0.038f}, C3(kBlue), kItemOnPage, 0},
    {-0.228f, -0.4465f, -0.06f, {0.228f, 0.076f, 0.038f}, C3(kYellow), kItemOnPage, 0},
};
// Page 3: the five language buttons on the wheel.
const FrontendItemPlace kPage3[] = {
    {0, 0, -0.3f, {0.228f, 0.114f, 0.057f}, C3(kRed), kItemOnDial, 0},
    {0, 0, -0.3f, {0.228f, 0.114f, 0.057f}, C3(kBlue), kItemOnDial, 0},
    {0, 0, -0.3f, {0.228f, 0.114f, 0.057f}, C3(kYellow), kItemOnDial, 0},
    {0, 0, -0.3f, {0.228f, 0.114f, 0.057f}, C3(kGreen), kItemOnDial, 0},
    {0, 0, -0.3f, {0.228f, 0.114f, 0.057f}, C3(kWhite), kItemOnDial, 0},
};
// Page 4: host switch, team switch, level, mode, name, colour, start.
const FrontendItemPlace kPage4[] = {
    {0.361f, 0.361f, -0.06f, {0.152f, 0.095f, 0.019f}, C3(kGreen), kItemSwitch, 0},
    {0.361f, 0.361f, -0.06f, {0.152f, 0.095f, 0.019f}, C3(kRed), kItemSwitch, 0},
    {0.361f, -0.1615f, -0.06f, {0.152f, 0.076f, 0.019f}, C3(kGreen), kItemSwitch, 0},
    {0.361f, -0.1615f, -0.06f, {0.152f, 0.076f, 0.019f}, C3(kRed), kItemSwitch, 0},
    {0.266f, 0.152f, -0.06f, {0.0665f, 0.0665f, 0.038f}, C3(kRed), kItemOnPage, 0},
    {0.418f, 0.152f, -0.06f, {0.0665f, 0.0665f, 0.038f}, C3(kGreen), kItemOnPage, 0},
    {0.266f, 0.0475f, -0.06f, {0.0665f, 0.0665f, 0.038f}, C3(kRed), kItemOnPage, 0},
    {0.418f, 0.0475f, -0.06f, {0.0665f, 0.0665f, 0.038f}, C3(kGreen), kItemOnPage, 0},
    {0.361f, -0.057f, -0.06f, {0.19f, 0.0665f, 0.038f}, C3(kWhite), kItemOnPage, 0},
    {0.266f, -0.266f, -0.06f, {0.0665f, 0.0665f, 0.038f}, C3(kRed), kItemOnPage, 0},
    {0.418f, -0.266f, -0.06f, {0.0665f, 0.0665f, 0.038f}, C3(kGreen), kItemOnPage, 0},
    {0, -0.4085f, -0.06f, {0.304f, 0.095f, 0.038f}, C3(kBlue), kItemOnPage, 0},
};
// Page 5: sky and shadows switches, detail minus, five bars, plus,
// resolution switch.
const FrontendItemPlace kPage5[] = {
    {0.304f, 0.304f, -0.06f, {0.152f, 0.095f, 0.019f}, C3(kGreen), kItemSwitch, 0},
    {0.304f, 0.304f, -0.06f, {0.152f, 0.095f, 0.019f}, C3(kRed), kItemSwitch, 0},
    {0.304f, 0.1805f, -0.06f, {0.152f, 0.095f, 0.019f}, C3(kGreen), kItemSwitch, 0},
    {0.304f, 0.1805f, -0.06f, {0.152f, 0.095f, 0.019f}, C3(kRed), kItemSwitch, 0},
    {-0.038f, 0.057f, -0.06f, {0.0665f, 0.0665f, 0.038f}, C3(kRed), kItemOnPage, 0},
    {0.057f, 0.057f, -0.06f, {0.0475f, 0.076f, 0.038f}, C3(kYellow), kItemOnPage, 0},
    {0.1235f, 0.057f, -0.06f, {0.0475f, 0.076f, 0.038f}, C3(kYellow), kItemOnPage, 0},
    {0.19f, 0.057f, -0.06f, {0.0475f, 0.076f, 0.038f}, C3(kYellow), kItemOnPage, 0},
    {0.2565f, 0.057f, -0.06f, {0.0475f, 0.076f, 0.038f}, C3(kYellow), kItemOnPage, 0},
    {0.323f, 0.057f, -0.06f, {0.0475f, 0.076f, 0.038f}, C3(kYellow), kItemOnPage, 0},
    {0.418f, 0.057f, -0.06f, {0.0665f, 0.0665f, 0.038f}, C3(kGreen), kItemOnPage, 0},
    {0.304f, -0.0665f, -0.06f, {0.152f, 0.095f, 0.019f}, C3(kGreen), kItemSwitch, 0},
    {0.304f, -0.0665f, -0.06f, {0.152f, 0.095f, 0.019f}, C3(kRed), kItemSwitch, 0},
};
// Page 6: the music dial's base and knob, the effects dial's.
const FrontendItemPlace kPage6[] = {
    {-0.228f, 0.057f, -0.04f, {0.304f, 0.304f, 0.019f}, C3(kGrey), kItemOnPage, 0},
    {-0.228f, 0.057f, -0.08f, {0.057f, 0.228f, 0.038f}, C3(kRed), kItemOnPage, 0},
    {0.228f, 0.057f, -0.04f, {0.304f, 0.304f, 0.019f}, C3(kGrey), kItemOnPage, 0},
    {0.228f, 0.057f, -0.08f, {0.057f, 0.228f, 0.038f}, C3(kBlue), kItemOnPage, 0},
};
// Page 7: yes and no.
const FrontendItemPlace kPage7[] = {
    {-0.19f, -0.114f, -0.06f, {0.266f, 0.133f, 0.038f}, C3(kGreen), kItemOnPage, 0},
    {0.19f, -0.114f, -0.06f, {0.266f, 0.133f, 0.038f}, C3(kRed), kItemOnPage, 0},
};

#undef C3

template <int N>
constexpr FrontendPageItems items(const FrontendItemPlace (&a)[N]) {
  return {a, N};
}

}  // namespace

const FrontendPageItems frontend_page_items[8] = {items(kPage0), items(kPage1), items(kPage2), items(kPage3),
                                                  items(kPage4), items(kPage5), items(kPage6), items(kPage7)};

void frontend_open_to_local(const float open[3], float local[3]) {
  // The open turn is a half turn, its own inverse: the same map serves both ways.
  ZtMatrix* m = ZtMatrixCreate();
  // Open axes look away from the viewer along +z; the camera looks down -z.
  ZtVector v{open[0], open[1], -open[2]};
  if (m) {
    ZtMatrixRotate(m, 1.0f, 1.0f, 0.0f, 180.0f, 1);
    ZtMatrixRotate(m, 0.0f, 0.0f, 1.0f, 90.0f, 3);
    ZtMatrixTransformVector(&v, m);
    ZtMatrixDestroy(m);
  }
  local[0] = v.x, local[1] = v.y, local[2] = v.z;
}
