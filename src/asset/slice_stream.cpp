/*
 * Wraps a FileSlice in a GObject whose read callback copies bytes from the slice at a running
 * position. slice_input_stream creates the object and then moves the slice onto the heap for it,
 * where the object owns it until finalize deletes it. A read of zero bytes passes through as zero,
 * which GIO takes as the end of the stream.
 */
#include "asset/slice_stream.hpp"

#include <new>

namespace asset {
namespace {

struct SliceStream {
  GInputStream parent;
  // A pointer, because GObject allocates the instance as zeroed memory and runs no C++ constructor
  // or destructor for its members.
  FileSlice* slice;
  std::uint64_t at;
};

struct SliceStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(SliceStream, slice_stream, G_TYPE_INPUT_STREAM)

gssize slice_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                         GError** error) {
  auto* self = reinterpret_cast<SliceStream*>(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  auto n = self->slice->read(self->at, std::span(static_cast<char*>(buffer), count));
  if (!n) {
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(n.error().value()), n.error().message().c_str());
    return -1;
  }
  // Advance by what was read, not by count, since a read may be short.
  self->at += *n;
  return static_cast<gssize>(*n);
}

gboolean slice_stream_close(GInputStream*, GCancellable*, GError**) { return TRUE; }

void slice_stream_finalize(GObject* object) {
  delete reinterpret_cast<SliceStream*>(object)->slice;
  G_OBJECT_CLASS(slice_stream_parent_class)->finalize(object);
}

void slice_stream_class_init(SliceStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = slice_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = slice_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = slice_stream_close;
}

void slice_stream_init(SliceStream* self) {
  self->slice = nullptr;
  self->at = 0;
}

}  // namespace

GInputStream* slice_input_stream(FileSlice slice) {
  auto* stream = static_cast<SliceStream*>(g_object_new(slice_stream_get_type(), nullptr));
  stream->slice = new FileSlice(std::move(slice));
  return G_INPUT_STREAM(stream);
}

}  // namespace asset
