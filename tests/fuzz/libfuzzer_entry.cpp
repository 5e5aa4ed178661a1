// libFuzzer's entry into one target, named by MIVORA_FUZZ_TARGET when it is built.
#include "tests/fuzz/fuzz_targets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MIVORA_FUZZ_TARGET(QByteArrayView(data, qsizetype(size)));
    return 0;
}
