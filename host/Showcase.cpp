#include "Showcase.h"

std::vector<Showcase> const &showcases() {
  static std::vector<Showcase> const rows = {
      {"Zandrik SoftClip", "softclip-drive", {"Drive=80", "Hardness=0", "20:Hardness=254", "40:Drive=160"}, {}},
  };
  return rows;
}
