#pragma once

// The test suite runs every bench once with MIVORA_BENCH_QUICK set, to show that it starts
// from the build as built and runs through. Its figures mean nothing then: each measure takes
// one short round.

#include <QtGlobal>

namespace bench {

inline bool quick()
{
    static const bool quickRun = qEnvironmentVariableIsSet("MIVORA_BENCH_QUICK");
    return quickRun;
}

// A count or a duration: `full` in a real run, `quickValue` in the suite's quick one.
inline int fullOrQuick(int full, int quickValue)
{
    return quick() ? quickValue : full;
}

}  // namespace bench
