// The host's features, as an LV2 instantiate call receives them.
#pragma once

#include <lv2/core/lv2.h>

#include <cstring>

// The data of the feature with that URI, or null when the host gave none.
template <class Feature>
Feature *findFeature(LV2_Feature const *const *features, char const *uri) {
  for (; features && *features; ++features)
    if (std::strcmp((*features)->URI, uri) == 0) return static_cast<Feature *>((*features)->data);
  return nullptr;
}
