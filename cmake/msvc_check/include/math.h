// math.h as the Windows SDK declares it: Wine's, with the few functions it leaves out, and the
// long double functions as inline calls of the double ones (long double is double on Windows),
// which libc++'s <cmath> names.
#pragma once

#include_next <math.h>

// What the Universal C runtime has and Wine's header does not declare.
#ifdef __cplusplus
extern "C" {
#endif
// The runtime's own declarations, given C linkage so that the names match its exports. nexttoward
// and nexttowardf take a long double, which on Windows has the same representation as double.
double __cdecl erfc(double);
float __cdecl erfcf(float);
double __cdecl fma(double, double, double);
double __cdecl nan(const char*);
double __cdecl nexttoward(double, long double);
float __cdecl nexttowardf(float, long double);
#ifdef __cplusplus
}
#endif

// Defines the long double form of `name` by pasting an l onto it. The arguments are cast to double
// as the `arguments` list says, and the double result converts back to long double. For example,
// THERMAL_LONG_DOUBLE_OF(pow, (long double x, long double y), ((double)x, (double)y)) defines
// powl(x, y) as (long double)pow((double)x, (double)y).
#define THERMAL_LONG_DOUBLE_OF(name, parameters, arguments) \
    static __inline long double name##l parameters { return (long double)name arguments; }
// The same pasting for functions whose result is not floating. Their double form's result is
// returned as `result` unchanged, so lroundl returns lround's long.
#define THERMAL_LONG_DOUBLE_AS(result, name, parameters, arguments) \
    static __inline result name##l parameters { return name arguments; }

// Each line's first list is the new function's parameters and the second the call's arguments.
// Pointer and integer arguments, such as frexp's exponent, remquo's quotient and nan's tag, pass
// through with no cast. The functions are static __inline, so every file that includes this header
// gets its own copy, and the link sees no duplicate symbols.
THERMAL_LONG_DOUBLE_OF(acosh, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(acos, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(asinh, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(asin, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(atanh, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(atan, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(cbrt, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(ceil, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(cosh, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(cos, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(erfc, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(erf, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(exp2, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(exp, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(expm1, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(fabs, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(floor, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(lgamma, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(log10, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(log1p, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(log2, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(logb, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(log, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(nearbyint, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(rint, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(round, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(sinh, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(sin, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(sqrt, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(tanh, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(tan, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(tgamma, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(trunc, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_OF(atan2, (long double x, long double y), ((double)x, (double)y))
THERMAL_LONG_DOUBLE_OF(copysign, (long double x, long double y), ((double)x, (double)y))
THERMAL_LONG_DOUBLE_OF(fdim, (long double x, long double y), ((double)x, (double)y))
THERMAL_LONG_DOUBLE_OF(fmax, (long double x, long double y), ((double)x, (double)y))
THERMAL_LONG_DOUBLE_OF(fmin, (long double x, long double y), ((double)x, (double)y))
THERMAL_LONG_DOUBLE_OF(fmod, (long double x, long double y), ((double)x, (double)y))
THERMAL_LONG_DOUBLE_OF(hypot, (long double x, long double y), ((double)x, (double)y))
THERMAL_LONG_DOUBLE_OF(nextafter, (long double x, long double y), ((double)x, (double)y))
THERMAL_LONG_DOUBLE_OF(pow, (long double x, long double y), ((double)x, (double)y))
THERMAL_LONG_DOUBLE_OF(remainder, (long double x, long double y), ((double)x, (double)y))
THERMAL_LONG_DOUBLE_OF(fma, (long double x, long double y, long double z), ((double)x, (double)y, (double)z))
THERMAL_LONG_DOUBLE_OF(frexp, (long double x, int* exponent), ((double)x, exponent))
THERMAL_LONG_DOUBLE_OF(ldexp, (long double x, int exponent), ((double)x, exponent))
THERMAL_LONG_DOUBLE_OF(nexttoward, (long double x, long double y), ((double)x, (double)y))
THERMAL_LONG_DOUBLE_OF(remquo, (long double x, long double y, int* quotient), ((double)x, (double)y, quotient))
THERMAL_LONG_DOUBLE_OF(scalbln, (long double x, long exponent), ((double)x, exponent))
THERMAL_LONG_DOUBLE_OF(scalbn, (long double x, int exponent), ((double)x, exponent))
THERMAL_LONG_DOUBLE_OF(nan, (const char* tag), (tag))
THERMAL_LONG_DOUBLE_AS(int, ilogb, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_AS(long, lrint, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_AS(long, lround, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_AS(long long, llrint, (long double x), ((double)x))
THERMAL_LONG_DOUBLE_AS(long long, llround, (long double x), ((double)x))

static __inline long double modfl(long double x, long double* whole) {
    // modfl has two outputs, so it is written out by hand. modf needs a double*, so the whole part
    // lands in a local double first and is then copied out. For example, modfl(3.75L, &w) gets
    // 0.75 from modf(3.75, &whole_part) and stores 3.0 in w.
    double whole_part;
    const double fraction = modf((double)x, &whole_part);
    *whole = whole_part;
    return fraction;
}

#undef THERMAL_LONG_DOUBLE_OF
#undef THERMAL_LONG_DOUBLE_AS
