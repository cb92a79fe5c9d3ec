// Occlusion within a draw pass. A sprite drawn whole, 1:1, from a 32-bit
// image in the alpha mode at full strength writes its opaque pixels
// outright, so whatever such sprites drew under them earlier in the pass is
// lost. Walking those sprites from the last drawn to the first, each keeps
// only the pixels that no later one covers; drawing just those gives the
// same page.
#pragma once

#include <cstdint>

#include "display.h"
#include "plane.h"
#include "sprite_records.h"

namespace zav::gfx {

// Whether `s` qualifies (drawn whole is the caller's knowledge).
bool occludes(const Sprite& s, const Plane& page);

// Plans the sprites `drawn` (in drawing order, all qualifying) on `page`
// within `clip`. Fewer than two plan nothing.
void plan_occlusion(Sprite* const* drawn, int count, const Plane& page, const Rect& clip);
// The page pixels the planned sprites cover with opaque pixels (nothing
// when no plan was made): what was under them need not be drawn at all.
SkipMask planned_cover();
// Draws planned sprite `index` (its visible pixels only); false when no
// plan covers it, and the caller draws it as usual.
bool draw_planned(int index, Sprite* s, uint32_t page_slot);

}  // namespace zav::gfx
