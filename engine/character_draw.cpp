#include "engine/character_draw.h"

namespace morvane::engine {

DrawMode DrawModeFor(ClassSet classSet) {
  // Indexed by the class set: Upper 1, Lower 2, Digit 4, Special 8.
  static constexpr DrawMode kDrawModeTable[16] = {0, 1, 2, 5,  3,  6,  8,  11,
                                                  4, 7, 9, 14, 10, 13, 12, 15};
  return kDrawModeTable[classSet & 15u];
}

}  // namespace morvane::engine
