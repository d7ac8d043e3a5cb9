// The view's objects and targeting.
#pragma once

struct GameObject;

// The object under the crosshair, or null.
GameObject* view_target();
