// The DOS display device's public header: the device and its controls, the
// blit layer, the mouse, the colour model and the video modes.
#pragma once

#include "zt/dos/blit.h"
#include "zt/dos/colour.h"
#include "zt/dos/dos_device.h"
#include "zt/dos/font.h"
#include "zt/dos/mouse.h"
#include "zt/dos/palette.h"
#include "zt/dos/pointer.h"
#include "zt/dos/projection.h"
#include "zt/dos/renderers.h"
#include "zt/dos/vesa.h"
