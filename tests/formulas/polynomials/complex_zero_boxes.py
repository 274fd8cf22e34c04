# Makes the table of ComplexZeros.RandomPolynomialsMatchNumericZeros (run by
# hand, never by the build): random integer polynomials of degree up to 16,
# some times a Gaussian-integer quadratic or an integer linear factor, some
# factors squared; each distinct factor's zeros found numerically at 50
# digits and sorted into the boxes the isolation reports.
import random
import sympy as sp

x = sp.symbols('x')
random.seed(60118)
TINY = sp.Float('1e-35', 50)


def key(z):
    re, im = sp.re(z), sp.im(z)
    if im < -TINY:
        return None  # the conjugate is counted
    fr, fi = sp.floor(re), sp.floor(im)
    re_int = abs(re - sp.Integer(round(re))) < TINY
    im_int = abs(im - sp.Integer(round(im))) < TINY
    if abs(im) < TINY:
        r = round(re)
        return (r, r, 0, 0) if re_int else (int(fr), int(fr) + 1, 0, 0)
    if re_int and im_int:
        return (round(re), round(re), round(im), round(im))
    if im_int:
        c = int(sp.ceiling(re))
        return (c - 1, c, round(im), round(im))
    if re_int:
        c = int(sp.ceiling(im))
        return (round(re), round(re), c - 1, c)
    return (int(fr), int(fr) + 1, int(fi), int(fi) + 1)


rows = []
while len(rows) < 32:
    factors = []
    deg = random.randint(1, 14)
    low = [random.randint(-9, 9) for _ in range(deg)]
    f = sp.Poly(random.randint(1, 5) * x**deg + sum(c * x**i for i, c in enumerate(low)), x)
    if f.degree() < 1 or sp.gcd(f, f.diff(x)).degree() > 0:
        continue
    factors.append([f, 1])
    if random.random() < 0.5:
        a, b = random.randint(-3, 3), random.randint(1, 3)
        factors.append([sp.Poly(x**2 - 2 * a * x + a * a + b * b, x), 1])
    if random.random() < 0.3:
        factors.append([sp.Poly(x - random.randint(-4, 4), x), 1])
    if random.random() < 0.4:
        factors[random.randrange(len(factors))][1] = 2
    total = sum(p.degree() * m for p, m in factors)
    if total > 16:
        continue
    prod = sp.Poly(1, x)
    for p, m in factors:
        prod *= p**m
    if sp.gcd(prod, prod.diff(x)).degree() != sum(p.degree() * (m - 1) for p, m in factors):
        continue  # factors not coprime
    boxes = {}
    for p, m in factors:
        for z in sp.Poly(p, x).nroots(n=50, maxsteps=200):
            k = key(z)
            if k is not None:
                boxes[k] = boxes.get(k, 0) + m
    coeffs = list(reversed(prod.all_coeffs()))
    text = " ".join("(%d,%d,%d,%d):%d" % (k + (n,)) for k, n in sorted(boxes.items()))
    rows.append('        {{%s}, "{%s}"},' % (", ".join(str(c) for c in coeffs), text))
print("\n".join(rows))
