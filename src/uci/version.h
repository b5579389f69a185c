// The engine's version: the VERSION file at the root of the repository, and
// in a git checkout the commit built ("2.1-dev-1a2b3c4"), put into the build
// by scripts/version.sh, which CMake and the Makefile run at every build.
#pragma once

#include <string_view>

namespace tarvix {

std::string_view engine_version();

}  // namespace tarvix
