#include "UnitCircle.h"

namespace {

double const quarterPi = 0.78539816339744830962;

// Taylor series of sine and cosine, nested from the highest term (x^23, x^22)
// down, for |x| <= pi/4, where the first omitted term is below 1e-25.
double sinePolynomial(double x) {
  double const x2 = x * x;
  double t = 1.0;
  for (int m = 11; m >= 1; --m) t = 1.0 - x2 / double((2 * m) * (2 * m + 1)) * t;
  return x * t;
}

double cosinePolynomial(double x) {
  double const x2 = x * x;
  double t = 1.0;
  for (int m = 11; m >= 1; --m) t = 1.0 - x2 / double((2 * m - 1) * (2 * m)) * t;
  return t;
}

}  // namespace

CosSin unitCircle(long long k, long long n) {
  // The angle in steps of pi / (4n): 8n steps to the circle, 2n to a quadrant.
  long long const steps = (k % n) * 8;
  long long const quadrant = steps / (2 * n);
  long long const rest = steps % (2 * n);
  double c, s;
  if (rest <= n) {
    double const x = double(rest) * (quarterPi / double(n));
    c = cosinePolynomial(x);
    s = sinePolynomial(x);
  } else {
    double const x = double(2 * n - rest) * (quarterPi / double(n));
    c = sinePolynomial(x);
    s = cosinePolynomial(x);
  }
  switch (quadrant) {
    case 0: return {c, s};
    case 1: return {-s, c};
    case 2: return {-c, -s};
    default: return {s, -c};
  }
}
