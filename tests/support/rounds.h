// The seeded rounds of the model tests. Every round draws from a generator
// of its own, seeded from the test's seed and the round's number, so that
// one round can be run alone: QUIMBREL_TEST_ROUND=N runs round N and no
// other. A failure inside a round names the round and the command that
// reruns it.
#ifndef QUIMBREL_TESTS_ROUNDS_H
#define QUIMBREL_TESTS_ROUNDS_H

#include <gtest/gtest.h>
#include <random>
#include <string>

typedef std::mt19937 Rng;

Rng RoundRng(unsigned seed, int round);

// Narrows [*first, *end) to the round QUIMBREL_TEST_ROUND names, if it
// names one; true when every round is to run.
bool SelectRounds(int rounds, int *first, int *end);

// What every failure inside a round says besides its own message.
std::string RoundTrace(unsigned seed, int round, int rounds);

// The failures the running test has had so far.
int FailuresSoFar();

// Runs body(rng, round) for rounds 0 to rounds - 1, or the one round
// chosen, and stops after the first round that failed. True when every
// round ran and passed, so that checks over all the rounds (that some
// reached each outcome) are made only then.
template <class Body>
bool ForEachRound(int rounds, unsigned seed, Body body)
{
    int first = 0, end = rounds;
    const bool all = SelectRounds(rounds, &first, &end);
    for (int round = first; round < end; ++round) {
        const testing::ScopedTrace trace(__FILE__, __LINE__, RoundTrace(seed, round, rounds));
        const int failures = FailuresSoFar();
        Rng rng = RoundRng(seed, round);
        body(rng, round);
        if (FailuresSoFar() != failures)
            return false;
    }
    return all;
}

#endif
