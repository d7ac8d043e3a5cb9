// The city-graph walking state of the ground creatures, embedded in their
// records. `city` alone says whether a walk is on.
#pragma once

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
