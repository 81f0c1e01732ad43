/*
 * Keeps observers in a map keyed by a rising id, so walking the map visits them in the order they
 * were added. The token given to an observer erases its entry on release.
 */
#include "Support/NotificationCenter.hpp"

#include <vector>

namespace tavrin {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Observation NotificationCenter::observe(const std::string& name, Handler handler)
{
    const std::uint64_t id = nextID_++;
    observers_.emplace(id, Entry{name, std::move(handler)});
    Observation observation;
    // A token may outlive the center; the weak pointer then fails to lock and the erase is
    // skipped.
    std::weak_ptr<bool> alive = alive_;
    observation.token_ = std::shared_ptr<void>(nullptr, [this, id, alive](void*) {
        if (alive.lock()) {
            observers_.erase(id);
        }
    });
    return observation;
}

void NotificationCenter::post(const std::string& name, nlohmann::json userInfo)
{
    const Notification notification{name, std::move(userInfo)};
    // Observers may add or remove observers while being called: work on a snapshot of
    // ids and skip those removed meanwhile.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, entry] : observers_) {
        if (entry.name == name) {
            ids.push_back(id);
        }
    }
    for (const std::uint64_t id : ids) {
        const auto it = observers_.find(id);
        if (it != observers_.end()) {
            // Called through a copy, since the handler may release its own observation and erase
            // the entry while running.
            Handler handler = it->second.handler;
            handler(notification);
        }
    }
}

} // namespace tavrin
