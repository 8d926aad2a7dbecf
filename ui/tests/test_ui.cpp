/*
 * Checks that the global Application and Screen objects exist without any set-up by the test.
 */
#include "ui/Forms.h"

#include <gtest/gtest.h>

TEST(Framework, ApplicationAndScreenExist)
{
    ASSERT_NE(Application, nullptr);
    ASSERT_NE(Screen, nullptr);
}
