// Built only by the test RoomsIncludes.WrongWayFailsToBuild, which expects it not to
// compile: the store sits below the poller and cannot see its headers.
#include "core/poll/poller.hpp"
#include "core/store/db.hpp"

int store_probe_wrong_way() {
    return 0;
}
