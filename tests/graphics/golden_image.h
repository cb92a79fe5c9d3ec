// Golden images of the graphics unit tests: a plane compared pixel for
// pixel with tests/golden/<dir>/<name>.png. After a change meant to alter a
// picture, run the test with ZAV_UPDATE_GOLDEN=1 to rewrite its images, and
// look at them before committing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/image_png.h"
#include "graphics/plane.h"

namespace zav::test {

inline std::vector<uint32_t> plane_colors(const gfx::Plane* p) {
  std::vector<uint32_t> v;
  for (int y = 0; y < p->height; ++y)
    for (int x = 0; x < p->width; ++x) v.push_back(gfx::read_color(*p, x, y));
  return v;
}

inline void expect_golden(const gfx::Plane* p, const std::string& dir, const std::string& name) {
  std::string path = std::string(ZAV_GOLDEN) + "/" + dir + "/" + name + ".png";
  std::vector<uint32_t> got = plane_colors(p);
  if (std::getenv("ZAV_UPDATE_GOLDEN")) {
    ASSERT_TRUE(gfx::save_png(path, got.data(), p->width, p->height)) << path;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(bytes.empty()) << path << " is missing";
  gfx::Plane* want = gfx::decode_png(bytes.data(), bytes.size());
  ASSERT_NE(want, nullptr) << path;
  std::vector<uint32_t> w = plane_colors(want);
  int ww = want->width, wh = want->height;
  gfx::destroy_plane(want);
  ASSERT_EQ(ww, p->width) << name;
  ASSERT_EQ(wh, p->height) << name;
  int differ = 0, first = -1;
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != w[i] && differ++ == 0) first = int(i);
  if (differ) {
    std::string kept = "/tmp/zav-golden-" + dir + "-" + name + ".png";
    gfx::save_png(kept, got.data(), p->width, p->height);
    ADD_FAILURE() << name << ": " << differ << " pixels differ, the first at (" << first % p->width
                  << ", " << first / p->width << "); this run's image is " << kept;
  }
}

}  // namespace zav::test
