#pragma once
// Numbers in files are written with ".", whatever the user's locale: while an
// object of this class lives, the C library of this thread reads and writes
// numbers by the C locale (the program runs under the user's locale, where
// strtod would stop at "." under a Russian one). Only this thread is affected.
#include <clocale>
#include <locale.h>

class CNumericLocale {
public:
    CNumericLocale() : c_(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE)))
    {
        if (c_)
            previous_ = uselocale(c_);
    }
    ~CNumericLocale()
    {
        if (c_) {
            uselocale(previous_);
            freelocale(c_);
        }
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t c_;
    locale_t previous_ = nullptr;
};
