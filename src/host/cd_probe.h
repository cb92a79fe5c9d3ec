// Finding the game's disc. A folder named by the key `CD-ROM-Path` stands in
// for the disc, so a copy on disk works; otherwise a mounted volume whose
// label is the wanted one (by its /dev/disk/by-label link, or a mount point
// named after the label).
#pragma once

#include <string>

namespace zav::host {

struct CdProbeSources {
  std::string by_label_dir = "/dev/disk/by-label";
  std::string mounts_file = "/proc/self/mounts";
};

// The disc's root folder (host path), or "" when not found. An empty label
// accepts any stand-in folder but no mounted volume.
std::string probe_cd(const std::string& label_cp932, const std::string& stand_in,
                     const CdProbeSources& sources = {});

}  // namespace zav::host
