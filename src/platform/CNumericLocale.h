#pragma once
// Numbers in files are written and read with ".", whatever the user's locale:
// while an object of this class lives, the C library of this thread reads and
// writes numbers by the C locale (libraries that print or parse through
// printf/strtod would write "1,5" or stop at "." under a Russian locale).
// Only this thread's locale changes; the window thread keeps its own.
#include <clocale>
#include <locale.h>

class CNumericLocale {
public:
    CNumericLocale()
    {
        locale_t base = duplocale(uselocale(static_cast<locale_t>(nullptr)));
        c_ = base ? newlocale(LC_NUMERIC_MASK, "C", base) : static_cast<locale_t>(nullptr);
        if (!c_ && base)
            freelocale(base);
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
    locale_t c_ = static_cast<locale_t>(nullptr);
    locale_t previous_ = static_cast<locale_t>(nullptr);
};
