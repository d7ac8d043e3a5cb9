// The maths tables and scalar helpers.
//
// The maths module is the first module library open opens: it builds the
// square-root tables that the table square roots below read, and nothing may
// call those before it is open. Angles are in degrees.
#pragma once

#include <cstdint>

// Sine and cosine of an angle in degrees: the angle is scaled by pi/180 held
// as a float, and the function is evaluated beyond float precision, so the
// result is the float nearest the true value of that scaled angle.
float zt_sin_degrees(float degrees);
float zt_cos_degrees(float degrees);

// Table square root of *x, good to about eleven significant bits. The sign
// bit is ignored; +0.0 gives 0.0.
float zt_fast_sqrt(const float* x);

// Square root of a 16.16 value, in 16.16 (0 for 0, 256 for 1/65536).
int32_t zt_fixed_sqrt(uint32_t n);

// Reads one decimal number from text and, when it was converted, stores it
// as 16.16 rounded to nearest (0x80000000 when out of range). Returns the
// number of converted fields (0 or 1).
int32_t zt_read_fixed(const char* text, int32_t* out);

double zt_fabs(double v);
double zt_double_add(double a, double b);
double zt_double_subtract(double a, double b);
double zt_double_multiply(double a, double b);
double zt_double_divide(double a, double b);

// out = a * b for 4x4 matrices of 16.16 values stored row by row; each entry
// is the sum of four 64-bit products shifted right by 16, low 32 bits kept.
// out may be a or b. Returns out.
int32_t* zt_fixed_matrix_multiply(const int32_t a[16], const int32_t b[16], int32_t out[16]);

// Test access to the tables: the odd and even float square-root tables (2048
// entries each, stored as float bits less the exponent bias they are
// rebased by) and the fixed-point table (3073 entries). Null while the module
// is closed.
const uint32_t* zt_math_sqrt_table();
const uint32_t* zt_math_fixed_sqrt_table();
