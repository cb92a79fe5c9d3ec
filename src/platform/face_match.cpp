/*
 * Asks fontconfig for the font file of a family, with Japanese coverage in the pattern, and
 * reports whether the match bears that family's name.
 */
#include "face_match.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

namespace zav::platform {
// The language is a set, not a string.
FcPattern* japanese_pattern() {
  FcPattern* pat = FcPatternCreate();
  FcLangSet* ja = FcLangSetCreate();
  FcLangSetAdd(ja, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddLangSet(pat, FC_LANG, ja);
  FcLangSetDestroy(ja);
  return pat;
}

std::string match_face_file(const std::string& family, bool& exact) {
  exact = false;
  FcPattern* pat = japanese_pattern();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // The config and default substitutions fill in the pattern before FcFontMatch compares fonts
  // against it.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  std::string file;
  FcChar8* s = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &s) == FcResultMatch)
    file = reinterpret_cast<const char*>(s);
  // Any of the match's family names counts, compared without case.
  for (int i = 0; match && FcPatternGetString(match, FC_FAMILY, i, &s) == FcResultMatch; ++i)
    if (strcasecmp(reinterpret_cast<const char*>(s), family.c_str()) == 0) exact = true;
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  return file;
}

}  // namespace zav::platform
