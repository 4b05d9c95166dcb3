#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

// The rules of a marketplace for the given hosts, one object for every scanner that runs with them at the same
// time. Rules hold only settings and compiled patterns and are read-only once made (a pattern's match data belongs
// to the calling thread), so sharing is safe; two hundred Mobile queries would otherwise compile, JIT-compile and
// keep two hundred copies of the same patterns. Once the last scanner lets go, the next one makes them afresh.
template <typename Rules, typename... Hosts> std::shared_ptr<const Rules> sharedRules(const Hosts&... hosts)
{
    static std::mutex lock;
    static std::map<QStringList, std::weak_ptr<const Rules>> made;
    const QStringList key{hosts...};
    const std::lock_guard guard(lock);
    std::weak_ptr<const Rules>& slot = made[key];
    std::shared_ptr<const Rules> rules = slot.lock();
    if (!rules) {
        rules = std::make_shared<const Rules>(hosts...);
        slot = rules;
    }
    return rules;
}
