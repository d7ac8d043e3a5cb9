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

// An item standing on the open page, placed by the page's caption texture:
// centre (tx, ty) and size (tw, th) in texture pixels (the 128 x 128 button
// texture covers the face, top left at 0, 0), depth d and distance z before
// the page centre in page units. The open page shows the texture pixel for
// pixel on a 200-line screen, so the captions and the disabled marks that
// the front end draws at fixed places fall beside and over these items.
constexpr float kTexel = 2.0f * kFrontendPageHalf / 128.0f;
constexpr FrontendItemPlace on_page(float tx, float ty, float tw, float th, float d, const float (&c)[3],
                                    int32_t carried = kItemOnPage, float z = -0.06f) {
  return {(tx - 64.0f) * kTexel, (64.0f - ty) * kTexel, z, {tw * kTexel, th * kTexel, d}, C3(c), carried, 0};
}

// Page 0: three difficulty buttons on the dial's rim, then the start button
// under the difficulty's name (row 100).
const FrontendItemPlace kPage0[] = {
    {0, 0, -0.3f, {0.2f, 0.1f, 0.05f}, C3(kGreen), kItemOnDial, 0},
    {0, 0, -0.3f, {0.2f, 0.1f, 0.05f}, C3(kYellow), kItemOnDial, 0},
    {0, 0, -0.3f, {0.2f, 0.1f, 0.05f}, C3(kRed), kItemOnDial, 0},
    on_page(64, 118, 48, 10, 0.038f, kBlue),
};
// Page 1: save and load at the two ends of row 104, under their disabled
// marks, the save items' count and the slot's level between them (the
// slots are built in code).
const FrontendItemPlace kPage1[] = {
    on_page(16, 108, 20, 14, 0.038f, kGreen),
    on_page(110, 108, 20, 14, 0.038f, kBlue),
};
// Page 2: keyboard, joystick, mouse on the dial; the key-list button right
// of its label (row 112, x 64) and the calibrate button at the page's
// left edge under its mark, left of its label (x 16).
// The devices stand out on a wide rim raised along the dial's axis, so that
// the one in front shows in the page's top band, clear of the key list.
const FrontendItemPlace kPage2[] = {
    {0, 0.141f, -0.424f, {0.2f, 0.04f, 0.09f}, C3(kGrey), kItemOnDial, 0},
    {0, 0.141f, -0.424f, {0.12f, 0.04f, 0.12f}, C3(kRed), kItemOnDial, 1},
    {0, 0.141f, -0.424f, {0.065f, 0.04f, 0.1f}, C3(kWhite), kItemOnDial, 0},
    on_page(113, 116, 20, 12, 0.038f, kBlue),
    on_page(11, 116, 12, 12, 0.038f, kYellow),
};
// Page 3: the five language buttons on the wheel.
const FrontendItemPlace kPage3[] = {
    {0, 0, -0.3f, {0.2f, 0.1f, 0.05f}, C3(kRed), kItemOnDial, 0},
    {0, 0, -0.3f, {0.2f, 0.1f, 0.05f}, C3(kBlue), kItemOnDial, 0},
    {0, 0, -0.3f, {0.2f, 0.1f, 0.05f}, C3(kYellow), kItemOnDial, 0},
    {0, 0, -0.3f, {0.2f, 0.1f, 0.05f}, C3(kGreen), kItemOnDial, 0},
    {0, 0, -0.3f, {0.2f, 0.1f, 0.05f}, C3(kWhite), kItemOnDial, 0},
};
// Page 4: one row per caption (every 14 pixels from row 14), the controls in
// the right-hand column from x 104, where the marks of the host-only and
// network controls fall (a little left of the marks: the items stand before
// the page and so show a little wider): host switch (row 14), team-game
// switch (28), level
// down and up (42), mode down and up (56), name (70), colour down and up
// (84), start (112, right of the lobby status).
constexpr float kDown = 110.0f, kUp = 120.0f;
const FrontendItemPlace kPage4[] = {
    on_page(109, 18, 20, 11, 0.016f, kGreen, kItemSwitch),
    on_page(109, 18, 20, 11, 0.016f, kRed, kItemSwitch),
    on_page(109, 32, 20, 11, 0.016f, kGreen, kItemSwitch),
    on_page(109, 32, 20, 11, 0.016f, kRed, kItemSwitch),
    on_page(kDown, 46, 8, 8, 0.038f, kRed),
    on_page(kUp, 46, 8, 8, 0.038f, kGreen),
    on_page(kDown, 60, 8, 8, 0.038f, kRed),
    on_page(kUp, 60, 8, 8, 0.038f, kGreen),
    on_page(115, 74, 14, 9, 0.038f, kWhite),
    on_page(kDown, 88, 8, 8, 0.038f, kRed),
    on_page(kUp, 88, 8, 8, 0.038f, kGreen),
    on_page(112, 116, 14, 12, 0.038f, kBlue),
};
// Page 5: sky (row 24), shadows (40) and resolution (72) switches at the
// right; detail (row 56): minus, five bars and plus after its caption.
const FrontendItemPlace kPage5[] = {
    on_page(104, 28, 24, 12, 0.016f, kGreen, kItemSwitch),
    on_page(104, 28, 24, 12, 0.016f, kRed, kItemSwitch),
    on_page(104, 44, 24, 12, 0.016f, kGreen, kItemSwitch),
    on_page(104, 44, 24, 12, 0.016f, kRed, kItemSwitch),
    on_page(66, 60, 8, 8, 0.038f, kRed),
    on_page(76, 60, 5, 10, 0.038f, kYellow),
    on_page(83, 60, 5, 10, 0.038f, kYellow),
    on_page(90, 60, 5, 10, 0.038f, kYellow),
    on_page(97, 60, 5, 10, 0.038f, kYellow),
    on_page(104, 60, 5, 10, 0.038f, kYellow),
    on_page(113, 60, 8, 8, 0.038f, kGreen),
    on_page(104, 76, 24, 12, 0.016f, kGreen, kItemSwitch),
    on_page(104, 76, 24, 12, 0.016f, kRed, kItemSwitch),
};
// Page 6: the music dial's base and knob, the effects dial's, 0.2 left and
// right of the centre, between the caption (row 24) and the percentages
// (row 100).
constexpr float kMusicX = 64.0f - 0.2f / kTexel, kEffectsX = 64.0f + 0.2f / kTexel;
const FrontendItemPlace kPage6[] = {
    on_page(kMusicX, 62, 40, 40, 0.019f, kGrey, kItemOnPage, -0.04f),
    on_page(kMusicX, 62, 8, 30, 0.038f, kRed, kItemOnPage, -0.08f),
    on_page(kEffectsX, 62, 40, 40, 0.019f, kGrey, kItemOnPage, -0.04f),
    on_page(kEffectsX, 62, 8, 30, 0.038f, kBlue, kItemOnPage, -0.08f),
};
// Page 7: yes and no under the question (row 24).
const FrontendItemPlace kPage7[] = {
    on_page(36, 80, 36, 18, 0.038f, kGreen),
    on_page(92, 80, 36, 18, 0.038f, kRed),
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
