// What is particular to translated code: its lifetime with the image, and
// the flags a fused compare-and-jump must still leave for code that reads
// them later. (Whether translated code computes what the interpreter does is
// the differential test's business; these run on both engines too.)
#include <string>

#include "vm/jit.h"
#include "vm_fixture.h"

namespace zav::test {
namespace {

using Translated = VmTest;

TEST_F(Translated, AFreedImageTakesItsCodeAlong) {
  if (!jit::enabled()) GTEST_SKIP() << "translation is off";
  ctx = load("enter 0\nmovl r0, $1\nleave 0");
  Addr base = ctx->image_base;
  run(ctx);
  EXPECT_EQ(ctx->r[0], 1u);
  EXPECT_GT(jit::translated_bytes(base), 0u);
  free_context(ctx);
  ctx = nullptr;
  EXPECT_EQ(jit::translated_bytes(base), 0u);

  // A new image at the same address must run its own code, not the old one's.
  ctx = load("enter 0\nmovl r0, $2\nleave 0");
  ASSERT_EQ(ctx->image_base, base);
  run(ctx);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 2u);
}

TEST_F(Translated, ProgramsLoadedOverAndOverKeepBeingTranslated) {
  if (!jit::enabled()) GTEST_SKIP() << "translation is off";
  // Each image takes at least a megabyte of code space out of four
  // gigabytes: without reuse the later programs would fall back to the
  // interpreter.
  for (int i = 0; i < 5000; ++i) {
    free_context(ctx);
    ctx = load("enter 0\nmovl r0, $" + std::to_string(i) + "\nleave 0");
    run(ctx);
    ASSERT_EQ(ctx->r[0], static_cast<uint32_t>(i));
    ASSERT_GT(jit::translated_bytes(ctx->image_base), 0u) << "program " << i;
  }
}

TEST_F(Translated, ContextsSharingAnImageShareItsCode) {
  ctx = load("enter 0\nmovl r0, 8(r6)\nadd r0, $5\nleave 0\nret");
  VmContext* other = share_image(ctx, 0);
  ASSERT_NE(other, nullptr);
  for (VmContext* c : {ctx, other}) {
    reset_context(c);
    run(c);
  }
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(other->status, kEnded);
  free_context(other);
  EXPECT_EQ(image_refcount(ctx), 1);
}

// Each program compares once, jumps on the result, and then reads the same
// flags again somewhere the compare's own jump does not look: at the jump's
// target, after falling through, across a block boundary, or only at the
// end, in the flags the context keeps. r0 collects what each reader saw.
struct FlagCase {
  const char* name;
  const char* body;
  uint32_t r0;
  uint8_t zf, lf, bf;
};

const FlagCase kFlagCases[] = {
    {"target reads again", R"(
        movl r1, $3
        movl r2, $5
        sub r1, r2        ; 3 - 5: L and B, not Z
        jl less
        movl r0, $100
        jmp done
      less:
        jb below          ; the flags are still those of the sub
        movl r0, $1
        jmp done
      below:
        movl r0, $2
      done:
    )", 2, 0, 1, 1},
    {"fall-through reads again", R"(
        movl r1, $7
        movl r2, $7
        sub r1, r2        ; equal
        jne wrong
        movl r3, $9       ; moves and stores leave flags alone
        movl scratch, r3
        je equal
      wrong:
        movl r0, $0
        jmp done
      equal:
        movl r0, $1
      done:
    )", 1, 1, 0, 0},
    {"zero test then a signed jump", R"(
        movl r1, $-1
        movl r2, $4
        cmp r1, r2        ; L set, B clear (0xFFFFFFFF is above 4)
        zerol one         ; sets Z only (clear: the word is 1)
        je zero
        jl negative       ; L still from the cmp
        movl r0, $3
        jmp done
      negative:
        movl r0, $4
        jmp done
      zero:
        movl r0, $5
      done:
    )", 4, 0, 1, 0},
    {"flags only left in the context", R"(
        movl r1, $2
        movl r2, $1
        sub r1, r2        ; greater: no flag set
        jle wrong
        movl r1, $1
        movl r2, $2
        sub r1, r2        ; less, unsigned below
        jge wrong
        movl r0, $6
        jmp done
      wrong:
        movl r0, $0
      done:
    )", 6, 0, 1, 1},
    {"float compare with NaN", R"(
        movl r1, $0x7FC00000
        movl r2, $0x3F800000
        fsub r1, r2       ; unordered: neither Z nor L
        je wrong
        jg greater        ; counts as greater
      wrong:
        movl r0, $0
        jmp done
      greater:
        movl r0, $7
      done:
    )", 7, 0, 0, 0},
};

TEST_F(Translated, FlagsReachEveryLaterReader) {
  for (const FlagCase& c : kFlagCases) {
    SCOPED_TRACE(c.name);
    free_context(ctx);
    ctx = load(std::string("enter 0\n") + c.body + "\nleave 0\nscratch: .long 0\none: .long 1\n");
    run(ctx);
    ASSERT_EQ(ctx->status, kEnded);
    EXPECT_EQ(ctx->r[0], c.r0);
    EXPECT_EQ(ctx->zf, c.zf);
    EXPECT_EQ(ctx->lf, c.lf);
    EXPECT_EQ(ctx->bf, c.bf);
  }
}

}  // namespace
}  // namespace zav::test
