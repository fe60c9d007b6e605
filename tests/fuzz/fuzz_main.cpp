/* fuzz_main.cpp -- the libFuzzer entry of one fuzz binary: sets the process
 * up once and hands every input to the target body named by FUZZ_ENTRY
 * (a compile definition of the binary). */
#include "fuzz_support.h"

#ifndef FUZZ_ENTRY
#error "FUZZ_ENTRY names the target body, e.g. FuzzScanner"
#endif

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::SetUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FUZZ_ENTRY(data, size);
}
