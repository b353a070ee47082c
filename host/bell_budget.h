// How often a host rings for the keys it refuses: every one, up to eight in
// a row; a flood beyond that (a key held down, a paste, `yes` at a prompt)
// rings four times per second.  Both hosts keep one for their console.
#pragma once

namespace linechop {

struct BellBudget {
    double bells = 8;         // the bells that may ring now
    long long countedNs = 0;  // when they were last counted (monotonic)
};

// Whether a bell may ring at `nowNs`; one that may is spent.
bool TakeBell(BellBudget& budget, long long nowNs);

}  // namespace linechop
