#pragma once

// Observable state of the window view model. Each published field is a Published<T>:
// anyone reads it (`model->statusMessage()`) and observes it (`statusMessage.changed`);
// only its owner writes it. One operation of the model usually writes several fields, so
// the model also sends one `changed` when its outermost operation ends (ChangeBatch),
// which is what most views re-derive on.

#include <sigc++/sigc++.h>

#include <concepts>
#include <functional>
#include <optional>
#include <string>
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

protected:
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

// A published message that can hold a notice the person must read (what of the start
// could not be kept, and why): while it is held, a later message does not replace it but
// waits, and the newest of those takes its place once the notice is released. A second
// notice held meanwhile joins the first rather than hiding it.
template <typename Owner> class HeldMessage : public Published<std::string, Owner> {
    using Base = Published<std::string, Owner>;

public:
    using Base::Base;

    bool isHolding() const { return isHolding_; }

private:
    friend Owner;

    void set(std::string value)
    {
        if (isHolding_) {
            waiting_ = std::move(value);
            return;
        }
        Base::set(std::move(value));
    }
    void hold(std::string notice)
    {
        if (isHolding_ && this->get() != notice) {
            notice = this->get() + "\n" + notice;
        }
        isHolding_ = true;
        Base::set(std::move(notice));
    }
    void release()
    {
        if (!std::exchange(isHolding_, false)) {
            return;
        }
        if (waiting_) {
            Base::set(*std::exchange(waiting_, std::nullopt));
        }
    }

    bool isHolding_ = false;
    std::optional<std::string> waiting_;
};

} // namespace tavrin
