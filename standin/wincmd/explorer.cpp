// The stand-in for Windows' explorer. It only records its arguments; the real
// one answers 1 even when it opened the window, and so does this one.
//
//   explorer /select,<path>

#include "WincmdState.h"

using namespace tamsel::standin;

int main(int argc, char **argv)
{
    return WincmdState::run(QStringLiteral("explorer"), argc, argv,
                            [](const WincmdState &, const QStringList &) { return 1; });
}
