#pragma once

#include <QtGlobal>

namespace tmu {

// A JSON number that remembers whether the file held an integer or a
// floating-point value, so it is written back in the same form.
struct Num {
    bool is_int = false;
    qint64 i = 0;
    double d = 0.0;

    Num() = default;
    Num(double v)
        : is_int(false)
        , d(v)
    {
    }
    static Num integer(qint64 v)
    {
        Num n;
        n.is_int = true;
        n.i = v;
        return n;
    }

    double value() const { return is_int ? double(i) : d; }

    // Exact equality, kind included (10 and 10.0 differ for the file).
    bool same(const Num &o) const
    {
        return is_int == o.is_int && (is_int ? i == o.i : (d == o.d || (d != d && o.d != o.d)));
    }
    bool operator==(const Num &o) const { return same(o); }
};

} // namespace tmu
