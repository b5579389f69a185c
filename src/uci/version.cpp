#include "uci/version.h"

// Generated in the build directory; the only source that includes it, so a
// new commit recompiles this file alone.
#include "tarvix_version.h"

namespace tarvix {

std::string_view engine_version() { return TARVIX_VERSION; }

}  // namespace tarvix
