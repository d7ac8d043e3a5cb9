// The view's objects and targeting (they come with the view issue).
#include "game/core/view_objects.h"

// stub: nothing is targeted yet.
GameObject* view_target() { return nullptr; }
