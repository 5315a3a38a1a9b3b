// The scroll position of the CLI log list, without the widget: the CLI tab
// attaches its list (a way to jump to the end) and reports position changes;
// the state's listener decides whether to jump.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace quavin {

class ScrollController {
public:
    // The list view attaches itself; detach() when it goes away.
    void attach(std::function<void()> jumpToMaxScrollExtent) {
        jump_ = std::move(jumpToMaxScrollExtent);
    }
    void detach() { jump_ = nullptr; }
    bool hasClients() const { return static_cast<bool>(jump_); }
    void jumpToMaxScrollExtent() const {
        if (jump_) jump_();
    }

    void addListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
    // Called by the list view whenever its scroll position or extent changes.
    void notifyPositionChanged() const {
        for (const auto& listener : listeners_) listener();
    }

private:
    std::function<void()> jump_;
    std::vector<std::function<void()>> listeners_;
};

}  // namespace quavin
