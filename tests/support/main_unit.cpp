// Test programs linked with the library's static core run the library's
// attach step themselves, as the DLL's entry point would.
#include <gtest/gtest.h>

#include "globals.h"

int main(int argc, char **argv)
{
    AttachLibrary(GetModuleHandleA(0));
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    DetachLibrary();
    return result;
}
