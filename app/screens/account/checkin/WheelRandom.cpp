#include "screens/account/checkin/WheelRandom.h"

#include <algorithm>
#include <cmath>

namespace tamsel {

WheelRandom::WheelRandom() : m_engine(std::random_device{}()) {}

WheelRandom::WheelRandom(quint64 seed) : m_engine(seed) {}

double WheelRandom::uniform()
{
    // The top 53 bits as a double: the same numbers from the same seed everywhere,
    // which the standard distributions do not promise.
    return double(m_engine() >> 11) * 0x1.0p-53;
}

int WheelRandom::between(int low, int high)
{
    const int span = high - low + 1;
    return low + std::min(span - 1, int(std::floor(uniform() * span)));
}

}  // namespace tamsel
