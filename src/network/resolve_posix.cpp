#include "network/endpoint.h"

namespace network {

Resolution resolve(const Endpoint&, std::chrono::milliseconds) {
  Resolution r;
  r.error = ResolveError::Other;
  return r;
}

}  // namespace network
