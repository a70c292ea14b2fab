#pragma once
// A file slice as a GIO input stream, for hosts that take answer bodies as
// streams (the web view's scheme responses): the bytes are read from the
// open file as the host asks for them, never all at once.
#include <gio/gio.h>

#include "asset/file.hpp"

namespace asset {

// A new stream (the caller owns the reference) that yields exactly the
// slice's bytes, or fewer if the file ends early; read errors surface as the
// stream's errors.
GInputStream* slice_input_stream(FileSlice slice);

}  // namespace asset
