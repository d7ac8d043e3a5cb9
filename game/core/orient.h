// Orientation and placement helpers of the object types: turning a frame
// toward a point at a limited rate, standing an object on the ground or
// upright, the collision centre from the model, the nearest node of a city
// and a quadratic through three timed samples.
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

struct City;
struct CityNode;
struct GameObject;
struct ZtMatrix;

// Turns *frame toward the target by rate x dt (at most all the way); the
// distance to the target (the flat distance when kept level).
float frame_turn_toward(ZtMatrix** frame, const ZtVector* target, float rate, int32_t keep_level);
// Up row := the ground normal under the object; the structure it stands on or null.
GameObject* obj_align_to_ground(GameObject* object);
void obj_orient_upright(GameObject* object);
// centre := the middle of the finest model's box; 1, or 0 with a zero centre.
int32_t obj_centre_from_model(GameObject* object);
// The node of the city nearest the point on x and z (wrapped); the first on ties.
CityNode* city_nearest_node(City* city, const ZtVector* point);
// v(t) = a t^2 + b t + c through (t0, y0), (t1, y1), (t2, y2). Times that
// coincide give a = b = 0 and c = y2.
void quadratic_fit3(float* a, float* b, float* c, float t0, float t1, float t2, float y0, float y1,
                    float y2);
