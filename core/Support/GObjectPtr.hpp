#pragma once

// Owns one reference to a GObject, or to a reference-counted boxed type (such as WebKit's
// content filters) through a traits type with static ref/unref functions of its own.

#include <glib-object.h>

#include <utility>

namespace tavrin {

struct GObjectReferences {
    static void ref(gpointer object) { g_object_ref(object); }
    static void unref(gpointer object) { g_object_unref(object); }
};

template <typename T, typename References = GObjectReferences> class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (the result of a *_new call).
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    // Adds a reference of its own.
    static GObjectPtr retain(T* object)
    {
        if (object) {
            References::ref(object);
        }
        return GObjectPtr(object);
    }

    GObjectPtr(const GObjectPtr& other) : object_(other.object_)
    {
        if (object_) {
            References::ref(object_);
        }
    }
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset()
    {
        if (auto* object = std::exchange(object_, nullptr)) {
            References::unref(object);
        }
    }
    T* release() { return std::exchange(object_, nullptr); }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    friend bool operator==(const GObjectPtr& a, const GObjectPtr& b)
    {
        return a.object_ == b.object_;
    }

private:
    explicit GObjectPtr(T* object) : object_(object) {}
    T* object_ = nullptr;
};

} // namespace tavrin
