// Sprite pools, trees, placement and the draw pass.
#include "sprites.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "blend_tables.h"
#include "display.h"
#include "draw.h"
#include "pages.h"
#include "sprite_occlusion.h"

namespace zav::gfx {
namespace {

// An exposure rectangle of the pass: script-visible through `exposed`.
struct Exposure {
  ScriptRect rect;
  // Script address of the next exposure of the same sprite, 0 at the end; add_exposure prepends,
  // so the newest comes first.
  uint32_t next;
};
static_assert(sizeof(Exposure) == 20);

// [layer heads][records][spare], [group heads][records] and the exposures,
// one after the other in one arena block: in blocks of their own each would
// start on the page where the one before ends, which the allocator clears
// for it, touching a page the empty program never uses.
constexpr uint32_t kSpriteSize = sizeof(Sprite), kHitSize = sizeof(HitRegion);
// One spare record follows the pool: new_sprite returns it when it cannot allocate, and no layer
// list or tree links to it.
constexpr uint32_t kSpriteBytes = (kLayers + kSpriteRecords + 1) * kSpriteSize;
constexpr uint32_t kHitBytes = (kHitGroups + kHitRecords) * kHitSize;
// Each later part starts on a 16-byte boundary: a part of 100 bytes, for example, takes (100 + 15)
// & ~15 = 112.
constexpr uint32_t kHitOffset = (kSpriteBytes + 15) & ~15u;
constexpr uint32_t kExposureOffset = kHitOffset + ((kHitBytes + 15) & ~15u);
constexpr uint32_t kBlockBytes = kExposureOffset + kExposureRects * sizeof(Exposure);
// The hit and exposure pointers lie inside the single block at g_sprite_block, which is the only
// one freed.
Addr g_sprite_block = 0, g_hit_block = 0, g_exposure_block = 0;
// Reset at the start of every pass, so exposure addresses from an earlier pass stop resolving
// through exposure_at.
int g_exposures_used = 0;
uint16_t g_default_flags = kDefaultSpriteFlags;
// -1 means no background; set_background stores any slot below kPlaneSlots, even one without a
// plane, and the pass then restores nothing.
int32_t g_background = -1;
int32_t g_bg_x = 0, g_bg_y = 0;
// Per-layer origins that place subtracts from each root's position; changing them moves sprites
// only when they are next placed.
int32_t g_layer_x[kLayers], g_layer_y[kLayers];
// A single bounding box, not an exact union, of page areas changed since draw_sprites last
// reported them.
Rect g_update{};  // empty: nothing pending

Addr records_base() { return g_sprite_block + kLayers * kSpriteSize; }
Addr spare_addr() { return records_base() + kSpriteRecords * kSpriteSize; }
Sprite* head(int layer) { return arena::host_as<Sprite>(g_sprite_block + layer * kSpriteSize); }
Addr head_addr(int layer) { return g_sprite_block + layer * kSpriteSize; }
Sprite* record(int i) { return arena::host_as<Sprite>(records_base() + i * kSpriteSize); }
HitRegion* group_head(int g) { return arena::host_as<HitRegion>(g_hit_block + g * kHitSize); }
Addr group_addr(int g) { return g_hit_block + g * kHitSize; }
HitRegion* hit_record(int i) {
  return arena::host_as<HitRegion>(g_hit_block + (kHitGroups + i) * kHitSize);
}
// Only addresses of exposures handed out in this pass and on a record boundary resolve; 0 or
// anything else ends a walk.
Exposure* exposure_at(Addr a) {
  if (!g_exposure_block || a < g_exposure_block) return nullptr;
  uint32_t off = a - g_exposure_block;
  if (off % sizeof(Exposure) || off / sizeof(Exposure) >= uint32_t(g_exposures_used))
    return nullptr;
  return arena::host_as<Exposure>(a);
}

// A record of the pool (not a head, not the spare).
Sprite* pool_sprite(Addr a) {
  // Zero, a layer head, the spare and misaligned addresses all give null, so a 0 link reads as the
  // end of a list.
  if (!g_sprite_block || a < records_base()) return nullptr;
  uint32_t off = a - records_base();
  if (off % kSpriteSize || off / kSpriteSize >= kSpriteRecords) return nullptr;
  return arena::host_as<Sprite>(a);
}
// A layer head or a pool record: what a layer list's `prev` may hold.
Sprite* list_node(Addr a) {
  if (Sprite* s = pool_sprite(a)) return s;
  if (!g_sprite_block || a < g_sprite_block || a >= records_base()) return nullptr;
  return (a - g_sprite_block) % kSpriteSize ? nullptr : arena::host_as<Sprite>(a);
}

Rect to_rect(const ScriptRect& r) { return {r.left, r.top, r.right, r.bottom}; }
ScriptRect to_script(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
bool meets(const Rect& a, const Rect& b) { return !rect_empty(intersect(a, b)); }
bool same(const ScriptRect& a, const ScriptRect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Grows the box to cover both rectangles: {0,0,10,10} and {50,50,60,60} give {0,0,60,60},
// including the gap between them.
void add_update(const Rect& r) {
  if (rect_empty(r)) return;
  if (rect_empty(g_update)) {
    g_update = r;
    return;
  }
  g_update = {std::min(g_update.left, r.left), std::min(g_update.top, r.top),
              std::max(g_update.right, r.right), std::max(g_update.bottom, r.bottom)};
}

// Walks a layer list: calls f(sprite) for each, fetching the next before the
// call so that f may unlink the sprite. Bounded by the pool size.
template <class F>
void each_in_layer(int layer, F&& f) {
  // Counting up to the pool size stops a cycle written into `next` by a script from looping
  // forever.
  Sprite* s = pool_sprite(head(layer)->next);
  for (int n = 0; s && n < kSpriteRecords; ++n) {
    Sprite* next = pool_sprite(s->next);
    f(s);
    s = next;
  }
}

// The parent chain (self first) as far as it is valid and free of cycles.
int ancestors(Sprite* s, Sprite** chain) {
  int n = 0;
  // chain[0] is `s` and the last entry is the root; the cap keeps a cycle of parent fields within
  // the array's kSpriteRecords entries.
  for (Sprite* a = s; a && n < kSpriteRecords; a = pool_sprite(a->parent)) chain[n++] = a;
  return n;
}

bool is_ancestor(Sprite* a, Sprite* s) {
  int n = 0;
  // The walk starts at `s` itself, so is_ancestor(s, s) is true.
  for (Sprite* p = s; p && n < kSpriteRecords; p = pool_sprite(p->parent), ++n)
    if (p == a) return true;
  return false;
}

// The last sprite of the subtree of `s` in the pre-order thread.
Sprite* subtree_last(Sprite* s) {
  Sprite* last = s;
  for (int n = 0; n < kSpriteRecords; ++n) {
    Sprite* next = pool_sprite(last->tree_next);
    // The thread lists a subtree contiguously after its root, so the walk stops at the first
    // sprite whose parent lies outside the subtree of `s`, or when it comes back to `s`.
    if (!next || next == s || !is_ancestor(s, pool_sprite(next->parent))) break;
    last = next;
  }
  return last;
}

template <class F>
void each_in_subtree(Sprite* s, F&& f) {
  Sprite* last = subtree_last(s);
  Sprite* p = s;
  for (int n = 0; p && n < kSpriteRecords; ++n) {
    // The next sprite is fetched before the call, and the walk stops at the subtree's last sprite,
    // so `f` may change `tree_next`.
    Sprite* next = p == last ? nullptr : pool_sprite(p->tree_next);
    f(p);
    p = next;
  }
}

// Takes `s` and its subtree out of its parent's thread.
void unlink_from_parent(Sprite* s) {
  Sprite* parent = pool_sprite(s->parent);
  Sprite* last = subtree_last(s);
  if (parent) {
    Sprite* pred = parent;
    // The predecessor is found by walking the thread from the parent; the run from `s` to `last`
    // is then spliced out, keeping the subtree's own thread intact with its end cut off.
    for (int n = 0; pred && n < kSpriteRecords && pool_sprite(pred->tree_next) != s; ++n)
      pred = pool_sprite(pred->tree_next);
    if (pred && pool_sprite(pred->tree_next) == s) pred->tree_next = last->tree_next;
  }
  last->tree_next = 0;
  s->parent = 0;
}

void unlink_from_layer(Sprite* s) {
  // A neighbour is relinked only if it points back at `s`, so a stale or script-written link does
  // not alter an unrelated record.
  Sprite* prev = list_node(s->prev);
  Sprite* next = pool_sprite(s->next);
  if (prev && pool_sprite(prev->next) == s) prev->next = s->next;
  if (next && list_node(next->prev) == s) next->prev = s->prev;
  s->prev = s->next = 0;
}

// `at` may be a layer head, which pool_sprite does not resolve, so its address comes in separately
// as `at_addr`.
void insert_after(Sprite* at, Addr at_addr, Sprite* s) {
  Addr s_addr = sprite_addr(s);
  s->prev = at_addr;
  s->next = at->next;
  if (Sprite* n = pool_sprite(at->next)) n->prev = s_addr;
  at->next = s_addr;
}

void append_to_layer(int layer, Sprite* s) {
  // The tail is found by walking from the head, so appending costs one step per sprite already in
  // the layer.
  Sprite* tail = head(layer);
  Addr tail_addr = head_addr(layer);
  for (int n = 0; n < kSpriteRecords; ++n) {
    Sprite* next = pool_sprite(tail->next);
    if (!next) break;
    tail_addr = tail->next;
    tail = next;
  }
  insert_after(tail, tail_addr, s);
}

void detach_hits(Sprite* s) {
  // remove_hit moves `s->hits` on to the next region, so each turn takes the new first one; the
  // count bounds a cyclic list.
  for (int n = 0; n < kHitRecords; ++n) {
    HitRegion* h = hit_at(s->hits);
    if (!h) break;
    remove_hit(h);  // also takes it off the sprite's list
  }
  s->hits = 0;
}

// Zeroing makes `kind` 0, so new_sprite may take the record again; remove_sprite has already cut
// the subtree from its parent.
void free_sprite(Sprite* s) {
  unlink_from_layer(s);
  *s = Sprite{};
}

// Placement: the totals along the parent chain, `target` and `bounds`.
// Offsets turn the way gblit turns an image (x' = x cos + y sin, y' = y cos
// - x sin, y pointing down: a positive angle turns anticlockwise on the
// page), so that a child stays on its parent's turned axes and an image
// turns about its hot spot.
void place(Sprite* s) {
  // Positions and scales are 16.16; the root's position comes first, then each child's offset is
  // turned and scaled by its ancestors' totals.
  Sprite* chain[kSpriteRecords];
  int n = ancestors(s, chain);
  const int32_t* sine = blend_tables().sine;
  Sprite* root = chain[n - 1];
  int layer = root->layer < kLayers ? root->layer : 0;
  // The coordinate drops `shift` fraction bits, loses the layer origin and becomes 16.16: x = 320
  // with shift 4 and origin 5 gives (20 - 5) << 16.
  int64_t px = (int64_t(root->x >> (root->shift & 31)) - g_layer_x[layer]) << 16;
  int64_t py = (int64_t(root->y >> (root->shift & 31)) - g_layer_y[layer]) << 16;
  int64_t sx = root->scale_x, sy = root->scale_y;
  int angle = root->angle;
  for (int i = n - 2; i >= 0; --i) {
    Sprite* c = chain[i];
    int a = angle & 2047;
    // A quarter turn is 512 steps, so sine[a + 512] is the cosine; products are shifted back down
    // by 16 bits.
    int64_t sn = sine[a], cs = sine[a + 512];
    int64_t dx = int64_t(c->x >> (c->shift & 31)) * sx, dy = int64_t(c->y >> (c->shift & 31)) * sy;
    px += (cs * dx + sn * dy) >> 16;
    py += (cs * dy - sn * dx) >> 16;
    // A factor of exactly 0x10000 is skipped, leaving the accumulated value untouched.
    if (c->scale_x != 0x10000) sx = sx * c->scale_x >> 16;
    if (c->scale_y != 0x10000) sy = sy * c->scale_y >> 16;
    angle += c->angle;
  }
  s->total_scale_x = static_cast<int32_t>(sx);
  s->total_scale_y = static_cast<int32_t>(sy);
  s->total_angle = static_cast<int16_t>(angle & 2047);
  int a = angle & 2047;
  int64_t sn = sine[a], cs = sine[a + 512];
  int64_t w = int64_t(s->source.right) - s->source.left,
          h = int64_t(s->source.bottom) - s->source.top;
  // The vector from the hot spot to the source's centre, scaled: w = 32 and hot_x = 0 at scale
  // 0x10000 give 16 << 16, half the width to the right.
  int64_t vx = (w - 2 * int64_t(s->hot_x)) * sx / 2, vy = (h - 2 * int64_t(s->hot_y)) * sy / 2;
  int64_t mx = (px + ((cs * vx + sn * vy) >> 16)) >> 16;
  int64_t my = (py + ((cs * vy - sn * vx) >> 16)) >> 16;
  // The target is the scaled size centred on the turned centre: w = 32 at scale 0x18000 gives ws =
  // 48 and a left edge 24 pixels left of mx.
  int64_t ws = w * sx >> 16, hs = h * sy >> 16;
  Rect t{int32_t(mx - (ws >> 1)), int32_t(my - (hs >> 1)), 0, 0};
  t.right = int32_t(t.left + ws);
  t.bottom = int32_t(t.top + hs);
  s->target = to_script(t);
  // Without rotation the covered area is the target itself.
  if (a == 0) {
    s->bounds = s->target;
    return;
  }
  // The box gblit fills when it rotates the target, centred the same way.
  int64_t bw = (std::llabs(hs * sn) + std::llabs(ws * cs) + 32768) >> 16;
  int64_t bh = (std::llabs(hs * cs) + std::llabs(ws * sn) + 32768) >> 16;
  // The box shares the target's centre, so it overhangs or sits inside the target by half the size
  // difference on each side.
  int64_t bl = t.left + (ws - bw) / 2, bt = t.top + (hs - bh) / 2;
  s->bounds = {int32_t(bl), int32_t(bt), int32_t(bl + bw), int32_t(bt + bh)};
}

// ---- the draw pass ----

Sprite* g_candidates[kSpriteRecords];  // shown, drawn, unflagged sprites of the pass
int g_candidate_count = 0;

// One mask bit per layer; layers from kLayers on are never selected.
bool selected(uint32_t mask, int layer) { return layer < kLayers && (mask >> layer) & 1; }

// Adds `r` to the exposure list of `s`, only the parts no rectangle of the
// list covers yet.
void add_exposure(Sprite* s, const Rect& r) {
  // Subtracts each rectangle already on the list from the pieces left of `r`; at most kPieces
  // pieces are carried from step to step.
  constexpr int kPieces = 64;
  Rect pieces[kPieces];
  int n = 0;
  pieces[n++] = r;
  for (Exposure* e = exposure_at(s->exposed); e && n > 0; e = exposure_at(e->next)) {
    Rect c = to_rect(e->rect);
    Rect out[kPieces];
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const Rect& p = pieces[i];
      if (!meets(p, c)) {
        if (m < kPieces) out[m++] = p;
        continue;
      }
      // What of p lies outside c: above, below, left, right.
      Rect parts[4] = {{p.left, p.top, p.right, c.top},
                       {p.left, c.bottom, p.right, p.bottom},
                       {p.left, std::max(p.top, c.top), c.left, std::min(p.bottom, c.bottom)},
                       {c.right, std::max(p.top, c.top), p.right, std::min(p.bottom, c.bottom)}};
      for (const Rect& q : parts)
        if (!rect_empty(q) && m < kPieces) out[m++] = q;
    }
    std::copy(out, out + m, pieces);
    n = m;
  }
  // Each remaining piece is prepended to the sprite's list until the pass's kExposureRects entries
  // are used up.
  for (int i = 0; i < n && g_exposures_used < kExposureRects; ++i) {
    Addr a = g_exposure_block + g_exposures_used++ * sizeof(Exposure);
    Exposure* e = arena::host_as<Exposure>(a);
    e->rect = to_script(pieces[i]);
    e->next = s->exposed;
    s->exposed = a;
  }
}

void expose(const Rect& r, const Sprite* self) {
  // Sprites flagged for a full redraw are skipped, since they redraw whole anyway; the others get
  // the overlap with their bounds.
  for (int i = 0; i < g_candidate_count; ++i) {
    Sprite* s = g_candidates[i];
    if (s == self || (s->flags & (kSpriteRedraw | kSpriteAlways))) continue;
    Rect part = intersect(r, to_rect(s->bounds));
    if (rect_empty(part)) continue;
    s->flags |= kSpriteExposed;
    add_exposure(s, part);
  }
}

// Unscaled, unturned, unmirrored sprites copy straight at the target's corner; all others go
// through blit_planes with the total angle.
void draw_one(Sprite* s, uint32_t page) {
  Rect src = to_rect(s->source);
  bool plain = s->total_scale_x == 0x10000 && s->total_scale_y == 0x10000 &&
               (s->total_angle & 2047) == 0 && !s->mirror_x && !s->mirror_y;
  uint32_t plane = static_cast<uint32_t>(s->plane);
  if (plain) {
    copy_planes(page, s->target.left, s->target.top, plane, &src, s->blit);
    return;
  }
  Rect dst = to_rect(s->target);
  // Mirroring is passed as a destination rectangle with swapped edges.
  if (s->mirror_x) std::swap(dst.left, dst.right);
  if (s->mirror_y) std::swap(dst.top, dst.bottom);
  blit_planes(page, &dst, plane, &src, s->blit, s->total_angle);
}

// Everything of the sprites but their records and hit regions.
void clear_sprite_state() {
  // Pending dirty areas, layer origins and the update box go, but the background, default flags
  // and records stay.
  dirty_clear();
  std::fill(g_layer_x, g_layer_x + kLayers, 0);
  std::fill(g_layer_y, g_layer_y + kLayers, 0);
  g_update = {};
}

}  // namespace

// If allocation fails, all three block addresses stay 0, and every sprite and hit function then
// finds no pool.
void sprites_reset() {
  sprites_teardown();
  if (Addr block = arena::alloc_zeroed(kBlockBytes)) {
    g_sprite_block = block;
    g_hit_block = block + kHitOffset;
    g_exposure_block = block + kExposureOffset;
  }
  clear_sprite_state();  // the records are zero already
  g_default_flags = kDefaultSpriteFlags;
  g_background = -1;
  g_bg_x = g_bg_y = 0;
}

void sprites_teardown() {
  if (g_sprite_block) arena::free(g_sprite_block);
  g_sprite_block = g_hit_block = g_exposure_block = 0;
  g_exposures_used = 0;
  g_update = {};
}

Sprite* sprite_at(Addr a) {
  if (Sprite* s = pool_sprite(a)) return s;
  // Unlike pool_sprite, the spare is accepted, so handles handed out on failure still resolve.
  return g_sprite_block && a == spare_addr() ? arena::host_as<Sprite>(a) : nullptr;
}
Addr sprite_addr(const Sprite* s) {
  // A host pointer minus the arena base is the record's script address.
  return static_cast<Addr>(reinterpret_cast<const uint8_t*>(s) - arena::g_base);
}
bool is_spare(const Sprite* s) { return g_sprite_block && sprite_addr(s) == spare_addr(); }

HitRegion* hit_at(Addr a) {
  // Group heads are rejected: only the records after the kHitGroups heads resolve.
  Addr base = g_hit_block + kHitGroups * kHitSize;
  if (!g_hit_block || a < base) return nullptr;
  uint32_t off = a - base;
  if (off % kHitSize || off / kHitSize >= kHitRecords) return nullptr;
  return arena::host_as<HitRegion>(a);
}
Addr hit_addr(const HitRegion* h) {
  return static_cast<Addr>(reinterpret_cast<const uint8_t*>(h) - arena::g_base);
}

int32_t sprite_count() {
  if (!g_sprite_block) return 0;
  int32_t n = 0;
  // Any nonzero kind counts, including hidden sprites and removed ones not yet freed.
  for (int i = 0; i < kSpriteRecords; ++i) n += record(i)->kind != 0;
  return n;
}

uint16_t set_default_flags(uint16_t flags) {
  uint16_t old = g_default_flags;
  g_default_flags = flags;
  return old;
}

void clear_all_sprites() {
  clear_sprite_state();
  // Zeroing the heads and records empties every layer and group list together with the spare
  // record.
  if (g_sprite_block) std::memset(arena::host(g_sprite_block), 0, kSpriteBytes);
  if (g_hit_block) std::memset(arena::host(g_hit_block), 0, kHitBytes);
}

Sprite* new_sprite(uint32_t layer, uint8_t kind, int32_t x, int32_t y, uint32_t plane,
                   const Rect* source, const BlitMode& blit) {
  if (!g_sprite_block) return nullptr;
  Sprite* spare = arena::host_as<Sprite>(spare_addr());
  const Plane* p = plane_at(plane);
  Sprite* s = nullptr;
  // A record is sought only for a valid layer and slot, and when either a source rectangle is
  // given or the slot holds a plane; otherwise the spare comes back.
  if (layer < kLayers && plane < kPlaneSlots && (source || p)) {
    for (int i = 0; i < kSpriteRecords && !s; ++i)
      if (record(i)->kind == 0) s = record(i);
  }
  if (!s) return spare;
  // A script may have zeroed `kind` of a live record: take it out first.
  if (s->prev) unlink_from_layer(s);
  *s = Sprite{};
  s->kind = kind;
  s->layer = static_cast<uint8_t>(layer);
  s->flags = g_default_flags;
  s->x = x, s->y = y;
  s->plane = static_cast<int32_t>(plane);
  s->scale_x = s->scale_y = 0x10000;
  // Without a source rectangle, `p` is non-null here, given the check above, and the whole plane
  // is shown.
  s->source = to_script(source ? *source : Rect{0, 0, p->width, p->height});
  s->blit = blit;
  // Appended at the end of its layer's list, so it is drawn after the sprites already there.
  append_to_layer(int(layer), s);
  return s;
}

// The spare is never removed; every sprite of the subtree becomes hidden and marked removed, loses
// its hit regions, and stays in its layer list until the pass frees it.
void remove_sprite(Sprite* s) {
  if (is_spare(s)) return;
  unlink_from_parent(s);
  each_in_subtree(s, [](Sprite* t) {
    t->kind = 1;
    t->flags |= kSpriteRemoved;
    detach_hits(t);
  });
}

void remove_layers(uint32_t mask) {
  for (int l = 0; l < kLayers; ++l)
    if (selected(mask, l))
      each_in_layer(l, [](Sprite* s) {
        // Sprites already marked, such as children of a parent removed earlier in the walk, are
        // skipped.
        if (!(s->flags & kSpriteRemoved)) remove_sprite(s);
      });
}

bool link_sprite(Sprite* parent, Sprite* child) {
  // Also refuses linking a sprite to itself; links involving the spare report success and change
  // nothing.
  if (is_ancestor(child, parent)) return false;
  if (is_spare(parent) || is_spare(child)) return true;
  // The child is cut from any old parent first, so subtree_last below sees only its own subtree.
  unlink_from_parent(child);
  Sprite* last = subtree_last(child);
  // The child's subtree is spliced right after the parent in the thread, ahead of the parent's
  // earlier children.
  last->tree_next = parent->tree_next;
  parent->tree_next = sprite_addr(child);
  child->parent = sprite_addr(parent);
  // In the same layer, and when the parent is in a layer list, the child moves to just after the
  // parent, so it is drawn right after it.
  if (parent->layer == child->layer && parent->prev) {
    unlink_from_layer(child);
    insert_after(parent, sprite_addr(parent), child);
  }
  return true;
}

void redraw_layers(uint32_t mask) {
  for (int l = 0; l < kLayers; ++l)
    if (selected(mask, l))
      each_in_layer(l, [](Sprite* s) {
        // Flags every sprite that is shown or still drawn on the page; a hidden but drawn one is
        // then erased by the pass.
        if (!(s->kind != 2 && !(s->flags & kSpriteDrawn))) s->flags |= kSpriteRedraw;
      });
  const Plane* page = plane_at(static_cast<uint32_t>(g_active_page));
  // With a background, the whole page becomes dirty, so the background comes back everywhere
  // before the redraw.
  if (page && plane_at(static_cast<uint32_t>(g_background)))
    dirty_add({0, 0, page->width, page->height});
}

int32_t draw_sprites(uint32_t mask, Rect* out) {
  const uint32_t page_slot = static_cast<uint32_t>(g_active_page);
  Plane* page = plane_at(page_slot);
  // Returns 0 only without an active page or a pool; otherwise 1.
  if (!page || !g_sprite_block) return 0;
  const Rect clip = page->clip;

  // 1. Flagged roots flag their subtrees; the exposure lists start empty.
  for (int l = 0; l < kLayers; ++l) {
    if (!selected(mask, l)) continue;
    each_in_layer(l, [](Sprite* s) {
      // Only roots with children need this; a flagged root's whole subtree is redrawn with it.
      if (s->kind == 2 && !s->parent && s->tree_next &&
          (s->flags & (kSpriteRedraw | kSpriteAlways)))
        each_in_subtree(s, [](Sprite* t) { t->flags |= kSpriteRedraw; });
    });
  }
  g_exposures_used = 0;
  g_candidate_count = 0;
  for (int l = 0; l < kLayers; ++l) {
    if (!selected(mask, l)) continue;
    each_in_layer(l, [](Sprite* s) {
      // Every sprite of a selected layer starts the pass with no exposures, since the exposure
      // store was just emptied.
      s->exposed = 0;
      if (s->kind == 2 && (s->flags & kSpriteDrawn) &&
          !(s->flags & (kSpriteRedraw | kSpriteAlways)))
        g_candidates[g_candidate_count++] = s;
    });
  }

  // 2. What changed: vacated and newly covered areas are exposed and dirty.
  for (int l = 0; l < kLayers; ++l) {
    if (!selected(mask, l)) continue;
    each_in_layer(l, [&](Sprite* s) {
      uint16_t f = s->flags;
      // A newly shown sprite is placed; if it meets the clip, it is flagged, and the area it will
      // cover becomes dirty and exposes the candidates there.
      if (s->kind == 2 && !(f & kSpriteDrawn)) {
        place(s);
        Rect b = to_rect(s->bounds);
        if (meets(b, clip)) {
          s->flags |= kSpriteRedraw;
          expose(b, s);
          dirty_add(b);
        }
      } else if (s->kind == 2 && (f & (kSpriteRedraw | kSpriteAlways))) {
        // A flagged sprite is placed again; its old area is exposed, dirtied and reported only if
        // its bounds moved, while its new area is always exposed and dirtied.
        ScriptRect old = s->bounds;
        place(s);
        if (!same(old, s->bounds)) {
          expose(to_rect(old), s);
          dirty_add(to_rect(old));
          add_update(to_rect(old));
        }
        expose(to_rect(s->bounds), s);
        dirty_add(to_rect(s->bounds));
      } else if (s->kind != 2 && (f & kSpriteDrawn)) {
        // A sprite hidden while on the page loses its drawn state; its area is uncovered for the
        // background and the sprites beneath.
        s->flags &= ~(kSpriteRedraw | kSpriteExposed | kSpriteDrawn);
        expose(to_rect(s->bounds), s);
        dirty_add(to_rect(s->bounds));
        add_update(to_rect(s->bounds));
      }
    });
  }

  // 3. Sprites drawn whole that qualify draw only what later ones leave
  // uncovered.
  static Sprite* whole[kSpriteRecords];
  // The same conditions as step 5's full draws, met in the same layer and list order, so
  // whole[planned] matches the sprite step 5 meets next.
  int whole_count = 0, planned = 0;
  for (int l = 0; l < kLayers; ++l) {
    if (!selected(mask, l)) continue;
    each_in_layer(l, [&](Sprite* s) {
      if (!(s->flags & kSpriteRemoved) && s->kind == 2 &&
          (s->flags & (kSpriteRedraw | kSpriteAlways)) && meets(to_rect(s->bounds), clip) &&
          occludes(*s, *page))
        whole[whole_count++] = s;
    });
  }
  // Fewer than two collected sprites make no plan, so planned_cover is empty and draw_planned
  // refuses.
  plan_occlusion(whole, whole_count, *page, clip);

  // 4. The background comes back inside the dirty rectangles, except
  // where planned sprites will cover it with opaque pixels.
  if (plane_at(static_cast<uint32_t>(g_background))) {
    Rect from{g_bg_x, g_bg_y, g_bg_x + page->width, g_bg_y + page->height};
    // The background is offset by its origin and copied only into dirty areas, skipping the pixels
    // that planned sprites cover outright.
    dirty_copy(page_slot, 0, 0, static_cast<uint32_t>(g_background), &from, planned_cover());
  }

  // 5. Drawing, layer by layer; removed sprites are freed.
  for (int l = 0; l < kLayers; ++l) {
    bool sel = selected(mask, l);
    each_in_layer(l, [&](Sprite* s) {
      uint16_t f = s->flags;
      // Removed sprites are freed before the selection check, so they go in any pass, whatever its
      // mask.
      if (f & kSpriteRemoved) {
        free_sprite(s);
      } else if (!sel) {
        return;
      } else if (s->kind == 2 && (f & (kSpriteRedraw | kSpriteAlways))) {
        s->flags &= ~(kSpriteRedraw | kSpriteExposed | kSpriteDrawn);
        Rect b = to_rect(s->bounds);
        if (meets(b, clip)) {
          // The plan index advances only when the plan matches and draws this sprite; otherwise it
          // is drawn as usual.
          if (planned < whole_count && whole[planned] == s && draw_planned(planned, s, page_slot))
            ++planned;
          else
            draw_one(s, page_slot);
          add_update(b);
          s->flags |= kSpriteDrawn;
        }
      } else if (s->kind == 2 && (f & kSpriteExposed)) {
        // Each exposure redraws the sprite with the page clip narrowed to that rectangle; the clip
        // is restored after each one.
        for (Exposure* e = exposure_at(s->exposed); e; e = exposure_at(e->next)) {
          Rect r = intersect(to_rect(e->rect), clip);
          if (rect_empty(r)) continue;
          page->clip = r;
          draw_one(s, page_slot);
          page->clip = clip;
          add_update(r);
        }
        s->flags &= ~(kSpriteRedraw | kSpriteExposed);
      } else if (s->kind != 2 && (f & kSpriteDrawn)) {
        add_update(to_rect(s->bounds));
        s->flags &= ~(kSpriteRedraw | kSpriteExposed | kSpriteDrawn);
      }
    });
  }

  // 6. The changed area.
  Rect changed = rect_empty(g_update) ? Rect{} : intersect(g_update, clip);
  if (rect_empty(changed)) changed = {};
  if (out) *out = changed;
  g_update = {};
  return 1;
}

int32_t set_background(int32_t slot) {
  int32_t old = g_background;
  // Pending dirty areas and the origin reset; a valid slot with a plane dirties and reports its
  // whole area, while an invalid slot only reports the whole page.
  dirty_clear();
  g_bg_x = g_bg_y = 0;
  if (static_cast<uint32_t>(slot) < kPlaneSlots) {
    g_background = slot;
    if (const Plane* p = plane_at(static_cast<uint32_t>(slot))) {
      dirty_add({0, 0, p->width, p->height});
      add_update({0, 0, p->width, p->height});
    }
  } else {
    g_background = -1;
    if (const Plane* page = plane_at(static_cast<uint32_t>(g_active_page)))
      add_update({0, 0, page->width, page->height});
  }
  return old;
}

int32_t background() { return g_background; }

void set_background_origin(int32_t x, int32_t y) {
  g_bg_x = x, g_bg_y = y;
  if (const Plane* page = plane_at(static_cast<uint32_t>(g_active_page))) {
    // Shifting the background changes every page pixel it shows, so the whole page is dirty.
    dirty_add({0, 0, page->width, page->height});
    add_update({0, 0, page->width, page->height});
  }
}

void set_layer_origin(uint32_t mask, int32_t x, int32_t y) {
  // No sprite is flagged here; the origin applies when a sprite is next placed.
  for (int l = 0; l < kLayers; ++l)
    if (selected(mask, l)) g_layer_x[l] = x, g_layer_y[l] = y;
}

void sort_layers(uint32_t mask, uint32_t keys) {
  // Key bit 0 sums the chain's y positions; bit 1 uses `order`; both give sum × 65536 + order, so
  // sum 10 and order 3 give 655363. No bits give equal keys.
  static Sprite* list[kSpriteRecords];
  static int64_t key[kSpriteRecords];
  for (int l = 0; l < kLayers; ++l) {
    if (!selected(mask, l)) continue;
    int n = 0;
    each_in_layer(l, [&](Sprite* s) {
      int64_t sum = 0;
      Sprite* chain[kSpriteRecords];
      int c = ancestors(s, chain);
      for (int i = 0; i < c; ++i) sum += chain[i]->y >> (chain[i]->shift & 31);
      int64_t k = 0;
      if (keys & 1) k = sum;
      if (keys & 2) k = (keys & 1 ? sum * 65536 : 0) + s->order;
      // Insertion keeps equal keys in their order, as moving the first
      // smaller one in front does.
      int at = n++;
      // The strict comparison stops at equal keys, so sprites with the same key keep their list
      // order.
      while (at > 0 && key[at - 1] > k) {
        list[at] = list[at - 1];
        key[at] = key[at - 1];
        --at;
      }
      list[at] = s;
      key[at] = k;
    });
    Sprite* h = head(l);
    Addr prev = head_addr(l);
    // The list is rebuilt from the head; the first sprite's `prev` is the head's address, which
    // list_node resolves.
    h->next = 0;
    for (int i = 0; i < n; ++i) {
      Sprite* s = list[i];
      list_node(prev)->next = sprite_addr(s);
      s->prev = prev;
      s->next = 0;
      prev = sprite_addr(s);
    }
  }
}

Rect place_sprite(Sprite* s) {
  place(s);
  return to_rect(s->target);
}

// ---- hit regions ----

namespace {

// The region's rectangle on the page: offset by its sprite's chain.
Rect hit_area(const HitRegion& h) {
  // The region moves by x minus hot_x of every sprite in its chain, without scale or rotation; a
  // region with no sprite stays as stored.
  Rect r = to_rect(h.rect);
  Sprite* chain[kSpriteRecords];
  int n = ancestors(sprite_at(h.sprite), chain);
  int64_t dx = 0, dy = 0;
  for (int i = 0; i < n; ++i) {
    dx += int64_t(chain[i]->x >> (chain[i]->shift & 31)) - chain[i]->hot_x;
    dy += int64_t(chain[i]->y >> (chain[i]->shift & 31)) - chain[i]->hot_y;
  }
  return {int32_t(r.left + dx), int32_t(r.top + dy), int32_t(r.right + dx), int32_t(r.bottom + dy)};
}

bool overlaps(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The first live region of the groups in `mask` that `match` accepts.
template <class F>
HitRegion* find_hit(uint32_t mask, const HitRegion* self, F&& match) {
  // Groups are searched from 0 up, each in list order; the region itself, disabled ones, unlinked
  // ones and those whose sprite is not shown are skipped.
  if (!g_hit_block) return nullptr;
  for (int g = 0; g < kHitGroups; ++g) {
    if (!((mask >> g) & 1)) continue;
    HitRegion* h = hit_at(group_head(g)->next);
    for (int n = 0; h && n < kHitRecords; ++n, h = hit_at(h->next)) {
      if (h == self || h->mask == 0 || !h->prev) continue;
      if (h->sprite) {
        Sprite* s = sprite_at(h->sprite);
        if (!s || s->kind != 2) continue;
      }
      if (match(hit_area(*h))) return h;
    }
  }
  return nullptr;
}

}  // namespace

void remove_hit_groups(uint32_t mask) {
  if (!g_hit_block) return;
  for (int i = 0; i < kHitRecords; ++i) {
    HitRegion* h = hit_record(i);
    // Records are scanned directly rather than through the lists; a nonzero `prev` marks a linked
    // region.
    if (h->prev && uint32_t(h->group) < kHitGroups && ((mask >> h->group) & 1)) remove_hit(h);
  }
}

HitRegion* new_hit(uint32_t group, uint32_t mask, Sprite* sprite, const Rect* rect, int32_t value) {
  if (group >= kHitGroups || !g_hit_block) return nullptr;
  HitRegion* h = nullptr;
  // A zero `prev` marks a free record, since every linked region's `prev` holds a head or a region
  // address.
  for (int i = 0; i < kHitRecords && !h; ++i)
    if (!hit_record(i)->prev) h = hit_record(i);
  if (!h) return nullptr;
  std::memset(h, 0, sizeof *h);
  h->group = static_cast<int32_t>(group);
  h->mask = static_cast<int32_t>(mask);
  if (rect) {
    h->rect = to_script(*rect);
  } else if (sprite) {
    // Without a rectangle, a sprite's region takes the size of its source rectangle at offset 0.
    h->rect = {0, 0, sprite->source.right - sprite->source.left,
               sprite->source.bottom - sprite->source.top};
  }
  h->value = value;
  // Appended to the group's list.
  HitRegion* tail = group_head(int(group));
  Addr tail_addr = group_addr(int(group));
  for (int n = 0; n < kHitRecords; ++n) {
    HitRegion* next = hit_at(tail->next);
    if (!next) break;
    tail_addr = tail->next;
    tail = next;
  }
  h->prev = tail_addr;
  tail->next = hit_addr(h);
  // The spare sprite gets no region list; the region is still linked into its group.
  if (sprite && !is_spare(sprite)) {
    h->sprite = sprite_addr(sprite);
    h->next_of_sprite = sprite->hits;
    sprite->hits = hit_addr(h);
  }
  return h;
}

void remove_hit(HitRegion* h) {
  Addr self = hit_addr(h);
  // Out of the group's list (its `prev` is a head or a region).
  Addr pa = h->prev;
  HitRegion* prev = hit_at(pa);
  // A group head is not resolved by hit_at, so an address among the heads is taken directly.
  if (!prev && g_hit_block && pa >= g_hit_block && pa < group_addr(kHitGroups) &&
      (pa - g_hit_block) % kHitSize == 0)
    prev = arena::host_as<HitRegion>(pa);
  if (prev && prev->next == self) prev->next = h->next;
  if (HitRegion* next = hit_at(h->next); next && next->prev == self) next->prev = h->prev;
  // Out of its sprite's list.
  if (Sprite* s = sprite_at(h->sprite)) {
    if (s->hits == self) {
      s->hits = h->next_of_sprite;
    } else {
      HitRegion* p = hit_at(s->hits);
      for (int n = 0; p && n < kHitRecords; ++n, p = hit_at(p->next_of_sprite)) {
        if (p->next_of_sprite == self) {
          p->next_of_sprite = h->next_of_sprite;
          break;
        }
      }
    }
  }
  // A zero `prev` frees the record for new_hit, and mask 0 keeps it out of searches.
  h->prev = h->next = h->next_of_sprite = 0;
  h->sprite = 0;
  h->mask = 0;
}

HitRegion* hit_check(const HitRegion* h) {
  // An unlinked region matches nothing; a linked one is tested against the groups of its own mask.
  if (!h->prev) return nullptr;
  Rect a = hit_area(*h);
  return find_hit(static_cast<uint32_t>(h->mask), h, [&](const Rect& r) { return overlaps(a, r); });
}

HitRegion* hit_rect(const Rect& r, uint32_t mask) {
  return find_hit(mask, nullptr, [&](const Rect& b) { return overlaps(r, b); });
}

HitRegion* hit_point(int32_t x, int32_t y, uint32_t mask) {
  return find_hit(mask, nullptr, [&](const Rect& b) {
    // Rectangles are half-open: a point on the right or bottom edge is outside.
    return b.left <= x && x < b.right && b.top <= y && y < b.bottom;
  });
}

}  // namespace zav::gfx
