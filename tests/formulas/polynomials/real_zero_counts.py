# Writes the table of distinct real zeros in closed intervals that
# sturm_test.cpp holds. Run by hand (python3 with sympy); nothing in the build
# runs it. Polynomials are square-free, of degree 1 to 12, with some integer
# zeros placed so that interval ends hit zeros.
import random
from sympy import Poly, symbols, gcd, diff

x = symbols('x')
random.seed(20261219)
rows = []
while len(rows) < 120:
    degree = random.randint(1, 12)
    p = Poly(1, x)
    placed = random.randint(0, min(3, degree))
    for r in random.sample(range(-5, 6), placed):
        p = p * Poly(x - r, x)
    rest = degree - placed
    if rest > 0:
        coeffs = [random.randint(-30, 30) for _ in range(rest)] + [random.choice([-3, -2, -1, 1, 2, 3])]
        p = p * Poly(list(reversed(coeffs)), x)
    if p.degree() < 1 or gcd(p, p.diff(x)).degree() > 0:
        continue
    for _ in range(3):
        a = random.randint(-8, 7)
        b = random.randint(a + 1, 8)
        n = p.count_roots(a, b)
        low_first = list(reversed(p.all_coeffs()))
        rows.append((low_first, a, b, n))
for c, a, b, n in rows[:120]:
    print('    {{%s}, %d, %d, %d},' % (', '.join(str(v) for v in c), a, b, n))
