#pragma once
// What deserves a popup, apart from how it is shown. Per pass, the first few genuinely new
// updates are announced one by one; the rest are told in one summary at the pass's end, so
// a pass that finds a thousand never floods the desktop. The ledger still holds them all.
#include <mutex>

namespace kanvio {

class BurstAnnouncer {
public:
    // Updates of one pass announced one by one before the rest go into the summary.
    static constexpr int ONE_BY_ONE = 5;

    explicit BurstAnnouncer(int one_by_one = ONE_BY_ONE) : _one_by_one(one_by_one) {}

    // One genuinely new update of the pass, in the pass's order: true when it gets a popup
    // of its own, false when the summary will count it.
    bool take();
    // The pass ended (every pass ends, also one stopped halfway): how many updates the
    // summary names, 0 when no summary is due. The next pass counts from nothing.
    int end_pass();

private:
    std::mutex _mutex; // passes never overlap, but they run on more than one thread
    int _one_by_one;
    int _seen = 0;
};

} // namespace kanvio
