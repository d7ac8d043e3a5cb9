// Rope bridges laid by a falling bridge pickup: where a piece can be laid
// (a piece in rubble in the projectile's own cell, or next to a rope
// structure turned the right way), the frame of the piece growing into
// place, and the restored or new piece it leaves.
//
// Rope models span their own x axis, so a bridge along world x is made of
// structures whose forward row points along +z or -z (headings 0 and 180),
// one along world z of structures turned to 90 or 270.
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

struct GameObject;
struct MapCell;
struct ModelTable;
struct Structure;

// A rope reference names an in-use rope structure: a record of the
// structure pool, a building (type 128) of model 28, 29, 54 or 55, not free.
// A laying carrier's rope must pass; so must a rope byte received in a
// projectile message (255 reads as none) and a rope read from a save.
bool bridge_rope_in_use(const GameObject* rope);
// The first rope end or piece in the cell's object list; null when none.
Structure* rope_piece_in_cell(MapCell* cell);
// The heading of a direction (x, z) in degrees: 0, 90, 180 or 270.
float rope_heading(const ZtVector& direction);
// 1 when the heading is the one the structure faces, or for a piece also
// the opposite one.
int32_t rope_piece_accepts(const Structure* s, float heading);
// The structure the falling bridge projectile can lay a piece from; null
// when there is none.
GameObject* bridge_anchor_find(GameObject* projectile);
// The model the laying projectile wears.
ModelTable* bridge_lay_model(GameObject* projectile, GameObject* anchor);
// The laying projectile's frame at progress t (clamped to 0..1) from its
// start position and heading (degrees).
void bridge_lay_animate(GameObject* projectile, GameObject* anchor, const ZtVector* start, float heading, float t);
// Restores the anchor (own cell) or lays a new piece; 1 on success.
int32_t bridge_lay_finish(GameObject* projectile, GameObject* anchor);
// A new rope piece in the projectile's cell at the anchor's height; 0 when
// the structure pool is full.
int32_t rope_piece_create(GameObject* projectile, GameObject* anchor, int32_t x_aligned);
