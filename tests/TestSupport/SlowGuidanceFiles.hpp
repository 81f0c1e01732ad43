#pragma once

// Stands for a slow file system under a terminal folder's preparation for agents: each
// preparation holds its thread at its start until the test lets it go (or a long while
// passes), counting how many run at once, on which threads and for which folders.

#include "Application/Window/TerminalAgentGuidance.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin::testing {

class SlowGuidanceFiles {
public:
    SlowGuidanceFiles()
    {
        TerminalAgentGuidance::setFileWorkObserverForTesting(
            [state = state_](const std::filesystem::path& folder) {
                std::unique_lock lock(state->mutex);
                state->threads.push_back(std::this_thread::get_id());
                state->folders.push_back(folder);
                state->mostAtOnce = std::max(state->mostAtOnce, ++state->inside);
                state->changed.notify_all();
                state->changed.wait_for(lock, std::chrono::seconds(5),
                                        [&] { return state->isOpen; });
                --state->inside;
            });
    }
    ~SlowGuidanceFiles()
    {
        open();
        TerminalAgentGuidance::setFileWorkObserverForTesting(nullptr);
    }
    SlowGuidanceFiles(const SlowGuidanceFiles&) = delete;
    SlowGuidanceFiles& operator=(const SlowGuidanceFiles&) = delete;

    // Lets every held preparation go, and every later one through.
    void open()
    {
        std::lock_guard lock(state_->mutex);
        state_->isOpen = true;
        state_->changed.notify_all();
    }
    int inside() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->inside;
    }
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->threads;
    }
    int mostAtOnce() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->mostAtOnce;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool isOpen = false;
        int inside = 0;
        int mostAtOnce = 0;
        std::vector<std::filesystem::path> folders;
        std::vector<std::thread::id> threads;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace tavrin::testing
