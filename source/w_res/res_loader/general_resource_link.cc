// The loaded-resource record that every loader creates.
#include "res/general_resource_link.h"

#include <cstring>

namespace VELM_OXA {

// Extends the common record with a fixed table of links to sub-resources, filled in order and
// searched by type name. The destructor frees none of them.
GeneralResourceLink::GeneralResourceLink(const RES_SET& key, const char* url)
    : Res(key, url), pInnerRes(nullptr), nSubResCount(0) {
  for (Res*& r : pSubResLinks) r = nullptr;
}

GeneralResourceLink::~GeneralResourceLink() {}

// Returns false for null or a full table, leaving the record unchanged.
bool GeneralResourceLink::add_sub_res(Res* sub) {
  if (sub == nullptr || nSubResCount < 0 || nSubResCount >= kMaxSubResLinks) return false;
  pSubResLinks[nSubResCount++] = sub;
  return true;
}

// With several links of one type, the first added wins.
Res* GeneralResourceLink::find_sub_res(const char* type) const {
  if (type == nullptr) return nullptr;
  for (int i = 0; i < nSubResCount && i < kMaxSubResLinks; ++i) {
    Res* r = pSubResLinks[i];
    if (r != nullptr && std::strncmp(r->resSet.szResType_, type, kResTypeNameSize) == 0) return r;
  }
  return nullptr;
}

}  // namespace VELM_OXA
