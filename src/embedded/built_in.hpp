#pragma once
// The bundles this executable carries, made by the build (tools/embed). Only
// the window application links them.
#include "embedded/bundle.hpp"

namespace embedded {

// Every file of the built front end, keyed "/index.html", "/assets/...".
Bundle front_end();
// The window icon, keyed "/32x32.png".
Bundle icons();

}  // namespace embedded
