/*
 * Backs the round helpers: a generator per round from seed and round number, the
 * QUIMBREL_TEST_ROUND choice, the rerun trace, and the failure count ForEachRound compares around
 * each round.
 */
#include "rounds.h"

#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <sstream>

Rng RoundRng(unsigned seed, int round)
{
    // Both values feed seed_seq, so round 3 draws the same numbers alone as after rounds 0 to 2.
    std::seed_seq seq{ seed, (unsigned)round };
    return Rng(seq);
}

bool SelectRounds(int rounds, int *first, int *end)
{
    const char *text = getenv("QUIMBREL_TEST_ROUND");
    if (!text || !*text)
        return true;
    char *stop = nullptr;
    const long round = strtol(text, &stop, 10);
    *first = *end = 0;
    // Text such as "3x" or a negative number fails; first equals end, so no round runs.
    if (*stop || round < 0) {
        ADD_FAILURE() << "QUIMBREL_TEST_ROUND=" << text << " names no round";
    } else if (round >= rounds) {
        printf("QUIMBREL_TEST_ROUND=%ld: this test has rounds 0 to %d, none ran\n", round, rounds - 1);
    } else {
        *first = (int)round;
        *end = *first + 1;
    }
    // False whenever the variable is set, so checks over all rounds are skipped.
    return false;
}

// The name CTest knows the program by: its file name without ".exe".
static std::string ProgramName()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string name = path;
    // With no separator, npos + 1 wraps to 0 and keeps the whole name.
    name = name.substr(name.find_last_of("\\/") + 1);
    return name.substr(0, name.rfind('.'));
}

std::string RoundTrace(unsigned seed, int round, int rounds)
{
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::ostringstream os;
    os << "round " << round << " of " << rounds << " (seed " << seed << "); run it alone with\n  QUIMBREL_TEST_ROUND="
       << round << " GTEST_FILTER='" << test->test_suite_name() << "." << test->name()
       << "' ctest --test-dir build/x86_64 -R '^" << ProgramName() << "$' --output-on-failure";
    return os.str();
}

int FailuresSoFar()
{
    const testing::TestResult *result = testing::UnitTest::GetInstance()->current_test_info()->result();
    int failures = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        failures += result->GetTestPartResult(i).failed();
    return failures;
}
