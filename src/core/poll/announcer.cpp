#include "core/poll/announcer.hpp"

namespace kanvio {

bool BurstAnnouncer::take() {
    std::lock_guard lock(_mutex);
    return ++_seen <= _one_by_one;
}

int BurstAnnouncer::end_pass() {
    std::lock_guard lock(_mutex);
    const int rest = _seen > _one_by_one ? _seen - _one_by_one : 0;
    _seen = 0;
    return rest;
}

} // namespace kanvio
