#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <type_traits>
#include <utility>

// Single-slot callbacks between controllers are std::function fields of the object that calls them. Whoever
// installs one must take it away again when it goes, but only while the slot still holds its own callback: a
// later controller may have replaced it meanwhile. These helpers remember the owner inside the
// slot's callback, so that question can be answered, and so a callback left behind does nothing once its owner
// is gone.
//
//     installOwned(deskSync.onSongCreated, this, [this](const QString &uid, const QString &name) { … });
//     …
//     clearOwned(deskSync.onSongCreated, this); // in dispose() or the destructor

template <typename Signature>
class OwnedCallback;

template <typename R, typename... Args>
class OwnedCallback<R(Args...)> final {
public:
    using Function = std::function<R(Args...)>;

    OwnedCallback(QObject *owner, Function fn) : m_owner(owner), m_fn(std::move(fn)) {}

    // Runs the owner's callback while the owner lives. A callback that answers a value answers a default one once
    // its owner is gone.
    R operator()(Args... args) const
    {
        if constexpr (std::is_void_v<R>) {
            if (m_owner && m_fn)
                m_fn(args...);
        } else {
            if (m_owner && m_fn)
                return m_fn(args...);
            return R{};
        }
    }

    [[nodiscard]] bool ownedBy(const QObject *owner) const { return owner && m_owner.data() == owner; }

private:
    QPointer<QObject> m_owner;
    Function m_fn;
};

// Puts fn into the slot, in place of whatever was there, as owner's callback.
template <typename R, typename... Args, typename F>
void installOwned(std::function<R(Args...)> &slot, QObject *owner, F &&fn)
{
    slot = OwnedCallback<R(Args...)>(owner, std::function<R(Args...)>(std::forward<F>(fn)));
}

// Whether the slot holds owner's callback now.
template <typename R, typename... Args>
[[nodiscard]] bool holdsOwned(const std::function<R(Args...)> &slot, const QObject *owner)
{
    const auto *own = slot.template target<OwnedCallback<R(Args...)>>();
    return own && own->ownedBy(owner);
}

// Takes owner's callback out of the slot and answers true; a slot that holds someone else's callback stays as it
// is.
template <typename R, typename... Args>
bool clearOwned(std::function<R(Args...)> &slot, const QObject *owner)
{
    auto *own = slot.template target<OwnedCallback<R(Args...)>>();
    if (!own || !own->ownedBy(owner))
        return false;
    slot = nullptr;
    return true;
}
