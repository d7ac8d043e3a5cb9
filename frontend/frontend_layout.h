// Where the menu's models stand: the eight pages' rest places and colours,
// and every visible item of every page in the order the model file holds
// them. The data generator authors the models from this table and the front
// end places them by it, so the file and the code always agree.
//
// Item places are given in open-page axes: x right, y up, z away from the
// viewer, in world units about the page's centre; the file holds each
// item's model 100 times larger than it is drawn.
#pragma once

#include <cstdint>

struct FrontendPagePlace {
  float rest[3];      // where the closed page stands
  float colour[3];    // its cover
};
extern const FrontendPagePlace frontend_page_places[8];

// Where every page stands when it is open.
constexpr float kFrontendOpenPosition[3] = {0.0f, 0.0f, -0.08f};
// Half the side of a page's face and cover. An open page stands 1.08 before
// the menu camera and its face 0.031 before that, so the face, 2 x 0.4196
// wide at 1.049 through a view window of half-width 1, fills 128 x 128
// pixels of a 320 x 200 screen from (96, 36): its button texture is shown
// pixel for pixel, where the captions, the disabled marks and the key
// list's pointer rows expect it.
constexpr float kFrontendPageHalf = 0.4196f;
constexpr float kFrontendPageHalfDepth = 0.03f;

// How an item is carried.
enum : int32_t {
  kItemOnPage = 0,    // a child of the page at (x, y, z)
  kItemOnDial = 1,    // a child of the page's code-built dial, (x, y, z) its place on the dial's rim at angle 0
  kItemSwitch = 2,    // one face of a two-faced switch standing at (x, y, z); the next item is its back face
};

struct FrontendItemPlace {
  float x, y, z;
  float size[3];      // the box the model is, in page units
  float colour[3];
  int32_t carried;
  int32_t parts;      // joystick: 1 (a stick and two buttons as tagged children)
};

struct FrontendPageItems {
  const FrontendItemPlace* items;
  int32_t count;
};
extern const FrontendPageItems frontend_page_items[8];

// The rotation that turns a page open, as a point map: open-page axes to the
// page's own axes, and back. The turn is 180 degrees about (1, 1, 0) followed
// by 90 degrees about z.
void frontend_open_to_local(const float open[3], float local[3]);
