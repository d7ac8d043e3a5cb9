// The city-graph walking state of the ground creatures, embedded in their
// records, and the field-mask value of its block in their messages.
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

struct City;
struct CityNode;

struct CityWalk {
  City* city;           // the city being walked, null when not walking
  CityNode* node;       // the node walked to now
  CityNode* goal_node;  // the node of `city` nearest the goal point
  ZtVector waypoint;    // the point whose reaching ends the current leg
  ZtVector leg;         // wrapped difference from the leg's start to `waypoint`
  ZtVector goal_copy;   // the goal point `goal_node` was chosen for
};

// The field-mask value of the walk block in the walkers' messages.
constexpr uint32_t kCityWalkBlockBit = 16;
