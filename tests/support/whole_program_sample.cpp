// A program for the check of run_whole_program.py: one test passes, one is skipped with a reason,
// one crashes the program when VELMORA_SAMPLE_CRASH is set, and one comes after it.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Sample, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(Sample, IsSkipped) { GTEST_SKIP() << "sem o serviço de exemplo"; }

TEST(Sample, CrashesWhenAsked) {
    if (std::getenv("VELMORA_SAMPLE_CRASH")) std::abort();
}

TEST(Sample, RunsAfterTheCrash) { SUCCEED(); }
