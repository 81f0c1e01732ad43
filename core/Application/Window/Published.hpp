#pragma once

// Observable state of the window view model. Each published field is a Published<T>:
// anyone reads it (`model->statusMessage()`) and observes it (`statusMessage.changed`);
// only its owner writes it. One operation of the model usually writes several fields, so
// the model also sends one `changed` when its outermost operation ends (ChangeBatch),
// which is what most views re-derive on.

#include <sigc++/sigc++.h>

#include <concepts>
#include <functional>
#include <utility>

namespace tavrin {

// The nesting guard behind a model's `changed`. Every public operation and callback of
// the model opens a Scope; the writes inside only mark the batch, and when the outermost
// scope closes the model settles (`settle`) and then, if anything changed, announces it
// once (`announce`). A change outside any scope is announced at once.
class ChangeBatch {
public:
    ChangeBatch(std::function<void()> settle, std::function<void()> announce)
        : settle_(std::move(settle)), announce_(std::move(announce))
    {
    }
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

    class Scope {
    public:
        explicit Scope(ChangeBatch& batch) : batch_(batch) { ++batch_.depth_; }
        ~Scope() { batch_.leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ChangeBatch& batch_;
    };

    void noteChange()
    {
        hasChanges_ = true;
        if (depth_ == 0) {
            Scope scope(*this);
        }
    }
    bool isInsideOperation() const { return depth_ > 0; }

private:
    void leave()
    {
        if (depth_ > 1) {
            --depth_;
            return;
        }
        // Still counted as inside while settling, so what settling writes joins this batch.
        if (settle_) {
            settle_();
        }
        depth_ = 0;
        if (hasChanges_) {
            hasChanges_ = false;
            if (announce_) {
                announce_();
            }
        }
    }

    std::function<void()> settle_;
    std::function<void()> announce_;
    int depth_ = 0;
    bool hasChanges_ = false;
};

// One published field. `Owner` alone may write it.
template <typename T, typename Owner> class Published {
public:
    Published(ChangeBatch& batch, T initial) : batch_(&batch), value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    // This field's own stream: emitted after every write, the new value in place.
    sigc::signal<void()> changed;

private:
    friend Owner;

    // Stores, then announces. Storing what is already there is no change and says nothing.
    void set(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (value == value_) {
                return;
            }
        }
        value_ = std::move(value);
        announce();
    }
    // Changes the value in place and announces once for the whole change.
    template <typename Mutation> void modify(Mutation&& mutation)
    {
        std::forward<Mutation>(mutation)(value_);
        announce();
    }

    void announce()
    {
        changed.emit();
        batch_->noteChange();
    }

    ChangeBatch* batch_;
    T value_;
};

} // namespace tavrin
