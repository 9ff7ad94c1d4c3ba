/*
 * Runs all registered tests between CoInitialize and CoUninitialize, returning their result.
 */
#include <gtest/gtest.h>
#include <ole2.h>

int main(int argc, char **argv)
{
    CoInitialize(0);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
