#pragma once

// An in-process notification bus, main thread only: post by name with a user-info
// object; observers are called synchronously in the order they were added.

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tavrin {

struct Notification {
    std::string name;
    nlohmann::json userInfo = nlohmann::json::object();
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // Removes its observer when the last copy is destroyed or reset.
    class Observation {
    public:
        Observation() = default;
        void reset() { token_.reset(); }
        explicit operator bool() const { return token_ != nullptr; }

    private:
        friend class NotificationCenter;
        std::shared_ptr<void> token_;
    };

    static NotificationCenter& defaultCenter();

    [[nodiscard]] Observation observe(const std::string& name, Handler handler);
    void post(const std::string& name, nlohmann::json userInfo = nlohmann::json::object());

private:
    struct Entry {
        std::string name;
        Handler handler;
    };
    std::map<std::uint64_t, Entry> observers_;
    std::uint64_t nextID_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tavrin
