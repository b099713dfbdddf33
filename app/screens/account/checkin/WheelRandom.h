#pragma once

#include <QtGlobal>

#include <random>

namespace tamsel {

// The lucky wheel's one source of chance: decoys, the winning position and the
// extra turns. Seeded, a run can be replayed exactly.
class WheelRandom {
public:
    // A fresh seed from the system.
    WheelRandom();
    explicit WheelRandom(quint64 seed);

    // Uniform in [0, 1).
    double uniform();
    // Uniform from `low` to `high`, both included.
    int between(int low, int high);

private:
    std::mt19937_64 m_engine;
};

}  // namespace tamsel
