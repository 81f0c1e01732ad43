#pragma once

// The outcome of an asynchronous operation: a value or the exception it failed with.
// Operations that finish later take a Completion and call it exactly once; reading
// value() of a failure rethrows the original exception, so callers handle both with
// one try block, as they would for a synchronous call.

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <variant>

namespace tavrin {

template <typename T> class Result {
public:
    Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}

    static Result failure(std::exception_ptr error) { return Result(std::move(error)); }
    template <typename E> static Result failure(E error)
    {
        return Result(std::make_exception_ptr(std::move(error)));
    }
    // Runs `work` and keeps what it returns or throws.
    template <typename F> static Result capture(F&& work)
    {
        try {
            return Result(std::forward<F>(work)());
        } catch (...) {
            return failure(std::current_exception());
        }
    }

    bool hasValue() const { return storage_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    const T& value() const&
    {
        rethrowIfFailed();
        return std::get<0>(storage_);
    }
    T value() &&
    {
        rethrowIfFailed();
        return std::move(std::get<0>(storage_));
    }
    std::exception_ptr error() const { return hasValue() ? nullptr : std::get<1>(storage_); }

private:
    explicit Result(std::exception_ptr error) : storage_(std::in_place_index<1>, std::move(error))
    {
    }
    void rethrowIfFailed() const
    {
        if (!hasValue()) {
            std::rethrow_exception(std::get<1>(storage_));
        }
    }
    std::variant<T, std::exception_ptr> storage_;
};

template <> class Result<void> {
public:
    Result() = default;

    static Result success() { return Result(); }
    static Result failure(std::exception_ptr error) { return Result(std::move(error)); }
    template <typename E> static Result failure(E error)
    {
        return Result(std::make_exception_ptr(std::move(error)));
    }
    template <typename F> static Result capture(F&& work)
    {
        try {
            std::forward<F>(work)();
            return Result();
        } catch (...) {
            return failure(std::current_exception());
        }
    }

    bool hasValue() const { return error_ == nullptr; }
    explicit operator bool() const { return hasValue(); }
    void value() const
    {
        if (error_) {
            std::rethrow_exception(error_);
        }
    }
    std::exception_ptr error() const { return error_; }

private:
    explicit Result(std::exception_ptr error) : error_(std::move(error)) {}
    std::exception_ptr error_;
};

template <typename T> using Completion = std::function<void(Result<T>)>;

// The text a person reads for a failure: its own description, else `fallback`.
inline std::string errorDescription(const std::exception_ptr& error, const std::string& fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return fallback;
    }
}

} // namespace tavrin
