// Death-test helper: the engine writes its fatal messages to standard output, so the child process of a death test
// sends standard output to standard error, where the death test matches the message.
#ifndef QIV_TESTS_FATAL_CHECK_H
#define QIV_TESTS_FATAL_CHECK_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#define EXPECT_FATAL(statement, regex)                                                                                 \
    EXPECT_EXIT(                                                                                                       \
        {                                                                                                              \
            fflush(stdout);                                                                                            \
            dup2(2, 1);                                                                                                \
            statement;                                                                                                 \
        },                                                                                                             \
        ::testing::ExitedWithCode(1), regex)

#endif
