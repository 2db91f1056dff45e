// The same probe the right way round (the store uses the configuration): it must build, so
// that the wrong-way probe fails for its include and nothing else.
#include "core/config/config.hpp"
#include "core/store/db.hpp"

int store_probe_right_way() {
    return 0;
}
