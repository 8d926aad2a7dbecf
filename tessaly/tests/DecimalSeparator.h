// The user's decimal separator set for the time of a test, the old one back afterwards (also when
// the test fails). Programs started meanwhile read it: tests using this take the CTest lock
// `decimal-separator`.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

class TDecimalSeparator {
public:
    explicit TDecimalSeparator(const char* separator)
    {
        GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, FOld, sizeof FOld);
        EXPECT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator));
    }
    TDecimalSeparator(const TDecimalSeparator&) = delete;
    TDecimalSeparator& operator=(const TDecimalSeparator&) = delete;
    ~TDecimalSeparator() { SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, FOld); }

private:
    char FOld[8] = {};
};
