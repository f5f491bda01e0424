/*
 * Hands each libFuzzer input to the shared protocol fuzz entry.
 */
#include "tests/fuzz/ProtocolFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ozmProtocolFuzzOneInput(data, size);
}
