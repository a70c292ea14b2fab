#pragma once
// Owners of GObject and WebKit handles: each holds one reference and drops
// it once, when it goes; moved, the reference goes with it. Never copied.
#include <glib-object.h>

#include <utility>

namespace window {

template <class T, void (*Unref)(T*)>
class Owned {
 public:
  Owned() = default;
  // Takes over a reference the caller already holds.
  static Owned adopt(T* p) { return Owned(p); }
  Owned(Owned&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) Unref(p);
  }

 private:
  explicit Owned(T* p) : p_(p) {}
  T* p_ = nullptr;
};

template <class T>
void unref_object(T* p) {
  g_object_unref(p);
}

// A GObject of type T.
template <class T>
using ObjectRef = Owned<T, &unref_object<T>>;

// Takes a new reference to `p`.
template <class T>
ObjectRef<T> ref_object(T* p) {
  return ObjectRef<T>::adopt(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

}  // namespace window
