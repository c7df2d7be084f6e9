#include "platform/FocusTracker.h"

#include <algorithm>

namespace platform {

namespace {
template<class Listeners>
class Subscription : public FocusSubscription
{
public:
    Subscription(std::weak_ptr<Listeners> listeners, int id) : m_listeners(std::move(listeners)), m_id(id) {}
    ~Subscription() override
    {
        if (const auto listeners = m_listeners.lock())
            std::erase_if(listeners->entries, [this](const auto &entry) { return entry.first == m_id; });
    }

private:
    std::weak_ptr<Listeners> m_listeners;
    int m_id;
};
} // namespace

std::unique_ptr<FocusSubscription> FocusTracker::subscribe(Listener listener)
{
    const int id = m_listeners->nextId++;
    m_listeners->entries.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
    return std::make_unique<Subscription<Listeners>>(m_listeners, id);
}

void FocusTracker::notifyFocusMoved(const FocusState &state)
{
    // A listener may unsubscribe itself or others while being called: call a snapshot, and skip
    // the ones gone meanwhile.
    const auto snapshot = m_listeners->entries;
    for (const auto &[id, listener] : snapshot) {
        const bool stillThere = std::any_of(m_listeners->entries.begin(), m_listeners->entries.end(),
                                            [id = id](const auto &entry) { return entry.first == id; });
        if (stillThere)
            (*listener)(state);
    }
}

} // namespace platform
