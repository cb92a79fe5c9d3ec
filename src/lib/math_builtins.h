// Integer and float mathematics, the fixed-point sine and arctangent tables
// (2048 steps per turn, 16.16 sine), the Mersenne Twister and the three
// curve formulas. Float arguments and results are single-precision bit
// patterns.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav {

// Builds the sine and arctangent tables; start-up calls it once (the first
// lookup would build them too). Safe to call again.
void build_math_tables();
// sin(i × 2π / 2048) × 65536 truncated, i in 0..2559.
int32_t sine_table(int i);
// atan(i / 256) × 1024 / π truncated, i in 0..256.
int32_t atan_table(int i);

// Seeds the generator (seed 0 is a seed like any other here; srand maps 0 to
// the tick count). Start-up seeds it with the tick count.
void random_seed(uint32_t seed);
// The next tempered MT19937 output; seeds itself with 4357 if never seeded.
uint32_t random_next();

// The curve formulas, rounded to single precision at every step.
float linear_f(float a, float b, float t);
float bezier_f(float a, float b, float c, float t);
float neville_f(float a, float b, float c, float t);

namespace bi {

int32_t srand_(Addr args);   // seed (0: tick count) -> 1
int32_t rand_(Addr args);    // -> 0 .. 0x7FFFFFFF
int32_t random_(Addr args);  // ignored -> f in [0, 1]
int32_t abs_(Addr args);     // x -> |x|
int32_t sgn(Addr args);      // x -> -1, 0, 1
int32_t tsin(Addr args);     // angle -> 16.16 sine
int32_t tcos(Addr args);     // angle -> 16.16 cosine
int32_t tatan(Addr args);    // x, y -> angle 0 .. 2047
int32_t fabs_(Addr args);    // f x -> f
int32_t sqrt_(Addr args);
int32_t pow_(Addr args);  // f x, f y -> f
int32_t log_(Addr args);
int32_t exp_(Addr args);
int32_t floor_(Addr args);
int32_t ceil_(Addr args);
int32_t sin_(Addr args);
int32_t cos_(Addr args);
int32_t tan_(Addr args);
int32_t asin_(Addr args);
int32_t acos_(Addr args);
int32_t atan_(Addr args);
int32_t ftoa(Addr args);     // p buffer, f x -> 1 after writing "%f" of x
int32_t linear(Addr args);   // f a, f b, f t -> f
int32_t bezier(Addr args);   // f a, f b, f c, f t -> f
int32_t neville(Addr args);  // f a, f b, f c, f t -> f

}  // namespace bi
}  // namespace zav
